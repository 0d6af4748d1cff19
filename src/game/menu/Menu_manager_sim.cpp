#include "game/menu/Menu_manager_sim.h"

bool Menu_manager_sim::IsOpenMenuPanel = false;
