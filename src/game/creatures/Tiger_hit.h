// The predator recoiling from a hit: it attacks again 1 s later.
#pragma once

#include "platform/animation.h"

class Tiger_hit : public wh::StateMachineBehaviour {
  public:
    static void describe(wh::TypeBuilder<Tiger_hit>& t);
    float timer = 0;

    void onStateEnter(wh::Animator& animator, const wh::StateInfo& state) override;
    void onStateUpdate(wh::Animator& animator, const wh::StateInfo& state) override;
    void onStateExit(wh::Animator& animator, const wh::StateInfo& state) override;
};
