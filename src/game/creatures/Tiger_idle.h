// The predator standing: the wolf within `chasingrange` starts the chase; after 3 s it walks.
#pragma once

#include "platform/animation.h"
#include "platform/engine.h"

class Tiger_idle : public wh::StateMachineBehaviour {
  public:
    static void describe(wh::TypeBuilder<Tiger_idle>& t);
    float time = 0;
    wh::ObjectRef player;
    float chasingrange = 8;

    void onStateEnter(wh::Animator& animator, const wh::StateInfo& state) override;
    void onStateUpdate(wh::Animator& animator, const wh::StateInfo& state) override;
};
