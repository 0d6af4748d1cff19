// The predator attacking: it strikes the wolf within 3 m, re-armed every frame once it has
// been 1 s in the state.
#pragma once

#include "platform/animation.h"
#include "platform/engine.h"

class Tiger_attack : public wh::StateMachineBehaviour {
  public:
    static void describe(wh::TypeBuilder<Tiger_attack>& t);
    wh::ObjectRef player;
    float timer = 0;
    bool Hit = true;  // the strike is armed; kept across entries

    void onStateEnter(wh::Animator& animator, const wh::StateInfo& state) override;
    void onStateUpdate(wh::Animator& animator, const wh::StateInfo& state) override;
    void onStateExit(wh::Animator& animator, const wh::StateInfo& state) override;
};
