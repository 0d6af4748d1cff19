// Attached to the wolf's attack states; it has no hooks, so it changes nothing.
#pragma once

#include "platform/animation.h"

class Player_attack : public wh::StateMachineBehaviour {
  public:
    static void describe(wh::TypeBuilder<Player_attack>& t);
};
