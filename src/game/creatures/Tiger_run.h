// The predator running at the wolf: it attacks below 3.5 m and gives up beyond 10 m.
#pragma once

#include "platform/animation.h"
#include "platform/engine.h"
#include "platform/navigation.h"

class Tiger_run : public wh::StateMachineBehaviour {
  public:
    static void describe(wh::TypeBuilder<Tiger_run>& t);
    wh::Ref<wh::NavMeshAgent> Agent;
    wh::ObjectRef player;

    void onStateEnter(wh::Animator& animator, const wh::StateInfo& state) override;
    void onStateUpdate(wh::Animator& animator, const wh::StateInfo& state) override;
    void onStateExit(wh::Animator& animator, const wh::StateInfo& state) override;
};
