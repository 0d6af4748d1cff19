// An animal wandering between its own waypoints for 7 s; the camera coming close sends it running.
#pragma once

#include <vector>

#include "platform/animation.h"
#include "platform/engine.h"
#include "platform/navigation.h"

class Walk : public wh::StateMachineBehaviour {
  public:
    static void describe(wh::TypeBuilder<Walk>& t);
    float timer = 0;
    wh::Ref<wh::NavMeshAgent> agent;
    std::vector<wh::ObjectRef> waypoint;
    float Tiger_range = 8;
    wh::ObjectRef Camera;

    void onStateEnter(wh::Animator& animator, const wh::StateInfo& state) override;
    void onStateUpdate(wh::Animator& animator, const wh::StateInfo& state) override;
    void onStateExit(wh::Animator& animator, const wh::StateInfo& state) override;
};
