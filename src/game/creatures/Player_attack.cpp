/*
 * Registers Player_attack by name at static initialization, describing its base class and no
 * fields.
 */
#include "game/creatures/Player_attack.h"

void Player_attack::describe(wh::TypeBuilder<Player_attack>& t) {
    t.base<wh::StateMachineBehaviour>();
}

namespace {
const bool kRegistered = wh::registerType<Player_attack>("Player_attack", &Player_attack::describe);
}  // namespace
