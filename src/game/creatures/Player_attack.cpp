#include "game/creatures/Player_attack.h"

namespace {
const bool kRegistered = wh::registerType<Player_attack>(
    "Player_attack",
    [](wh::TypeBuilder<Player_attack>& t) { t.base<wh::StateMachineBehaviour>(); });
}  // namespace
