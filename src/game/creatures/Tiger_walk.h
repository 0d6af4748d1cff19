// The predator patrolling: it roars once at the camera, chases a wolf closer than
// `chasingrange` and stops after 14 s.
#pragma once

#include <vector>

#include "platform/animation.h"
#include "platform/engine.h"
#include "platform/navigation.h"

class Tiger_walk : public wh::StateMachineBehaviour {
  public:
    static void describe(wh::TypeBuilder<Tiger_walk>& t);
    float timer = 0;
    wh::Ref<wh::NavMeshAgent> agent;
    wh::ObjectRef player;
    float chasingrange = 8;
    float Tiger_range = 8;  // 0 after the roar
    wh::ObjectRef Camera;
    std::vector<wh::ObjectRef> waypoint;  // the own waypoints are added at every entry

    void onStateEnter(wh::Animator& animator, const wh::StateInfo& state) override;
    void onStateUpdate(wh::Animator& animator, const wh::StateInfo& state) override;
    void onStateExit(wh::Animator& animator, const wh::StateInfo& state) override;
};
