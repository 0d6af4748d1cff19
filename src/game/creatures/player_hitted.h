// The wolf's hit reaction: each entry drains the health bar once by `Player_f`; an empty bar
// kills the wolf.
#pragma once

#include "platform/animation.h"
#include "platform/engine.h"

class player_hitted : public wh::StateMachineBehaviour {
  public:
    static void describe(wh::TypeBuilder<player_hitted>& t);
    wh::ObjectRef player;
    float Player_f = 0.06f;

    void onStateEnter(wh::Animator& animator, const wh::StateInfo& state) override;
    // Runs on the HUD, so that it outlives the wolf's hit state.
    wh::Routine DecreaseFillAmount();
};
