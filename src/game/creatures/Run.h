// An animal in flight: it runs between its own waypoints for 5 s, then stops where it is.
#pragma once

#include <vector>

#include "platform/animation.h"
#include "platform/engine.h"
#include "platform/navigation.h"

class Run : public wh::StateMachineBehaviour {
  public:
    static void describe(wh::TypeBuilder<Run>& t);
    float timer = 0;
    wh::Ref<wh::NavMeshAgent> agent;
    std::vector<wh::ObjectRef> waypoint;

    void onStateEnter(wh::Animator& animator, const wh::StateInfo& state) override;
    void onStateUpdate(wh::Animator& animator, const wh::StateInfo& state) override;
    void onStateExit(wh::Animator& animator, const wh::StateInfo& state) override;
};
