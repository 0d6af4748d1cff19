// A dead animal: its agent is switched off for good.
#pragma once

#include "platform/animation.h"
#include "platform/engine.h"
#include "platform/navigation.h"

class Death : public wh::StateMachineBehaviour {
  public:
    static void describe(wh::TypeBuilder<Death>& t);
    wh::Ref<wh::NavMeshAgent> agent;

    void onStateEnter(wh::Animator& animator, const wh::StateInfo& state) override;
    void onStateUpdate(wh::Animator& animator, const wh::StateInfo& state) override;
};
