// What the demo and the scenario step `steer` see of the game: the wolf, the HUD's panels and
// controls, the animals and their health, read through the game's own classes. A renamed class
// or field breaks the build here, not the demo at run time.
//
// Buttons inside the HUD's panels have no field of their own in the game; they are found as a
// person finds them, by the caption they show.
#pragma once

#include <string_view>
#include <vector>

#include "platform/engine.h"
#include "platform/ui.h"

class Gameplay_UI;
class ThirdPersonController;

namespace wh::cli {

class GameView {
  public:
    explicit GameView(World& world) : world_(world) {}

    // The wolf's controller and its object (active or not; null outside the level).
    ThirdPersonController* wolfController() const;
    SceneObject* wolf() const;
    // The wolf takes no steering: its controller is off or frozen (MoveSpeed 0).
    bool wolfHalted() const;

    // The level's HUD, and whether one of its panels (a field of the HUD) is showing.
    Gameplay_UI* hud() const;
    bool showing(ObjectRef Gameplay_UI::*panel) const;
    // The on-screen controls are up (the HUD's joystick canvas is showing).
    bool controlsShowing() const;

    // The joystick's area, where a finger steers; null when the joystick is hidden or absent.
    RectTransform* joystick() const;
    // The on-screen button that makes the wolf attack (bound to its controller).
    SceneObject* attackButton() const;
    // The menu's Play button, when the menu is loaded.
    SceneObject* playButton() const;
    // A button under `root` whose caption reads `caption`, or null.
    SceneObject* buttonCaptioned(SceneObject* root, std::string_view caption) const;
    // The same, in the whole scene.
    SceneObject* buttonCaptioned(std::string_view caption) const;

    // The animals the hunt is about: the attack boxes' list, alive or not, that are showing;
    // when that is empty, every object tagged "Enemy" (the predator, once the prey is gone).
    void huntable(std::vector<SceneObject*>& out) const;
    // An animal's health, or nothing when it has no creature record.
    std::optional<int> health(const SceneObject& animal) const;

  private:
    World& world_;
};

}  // namespace wh::cli
