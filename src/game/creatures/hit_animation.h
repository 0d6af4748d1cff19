// An animal's hit state: it clears the hit flag; a hit reaction of 0.6 s or more sends the
// animal into flight.
#pragma once

#include "platform/animation.h"

class hit_animation : public wh::StateMachineBehaviour {
  public:
    static void describe(wh::TypeBuilder<hit_animation>& t);
    float timer = 0;

    void onStateEnter(wh::Animator& animator, const wh::StateInfo& state) override;
    void onStateUpdate(wh::Animator& animator, const wh::StateInfo& state) override;
    void onStateExit(wh::Animator& animator, const wh::StateInfo& state) override;
};
