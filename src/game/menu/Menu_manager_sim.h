// The main menu. For now only the flag that the level sets on its way back, so that the menu
// opens on its main panel; the menu itself (its panels, level buttons, volumes, reset and
// links) comes with its own work.
#pragma once

class Menu_manager_sim {
  public:
    static bool IsOpenMenuPanel;
};
