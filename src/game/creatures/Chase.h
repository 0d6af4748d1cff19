// An animal going for the wolf within `vision`; farther away it goes back to the shared patrol
// points.
#pragma once

#include <vector>

#include "platform/animation.h"
#include "platform/engine.h"
#include "platform/navigation.h"

class Chase : public wh::StateMachineBehaviour {
  public:
    static void describe(wh::TypeBuilder<Chase>& t);
    float vision = 20;
    wh::Ref<wh::NavMeshAgent> agent;
    wh::ObjectRef player;
    wh::Vec3 distancetoplayer{0};
    std::vector<wh::ObjectRef> waypoint;

    void onStateEnter(wh::Animator& animator, const wh::StateInfo& state) override;
    void onStateUpdate(wh::Animator& animator, const wh::StateInfo& state) override;
};
