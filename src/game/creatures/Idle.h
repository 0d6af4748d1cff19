// An animal standing: the camera coming close alarms it once; after 12 s it starts to wander.
#pragma once

#include "platform/animation.h"
#include "platform/engine.h"

class Idle : public wh::StateMachineBehaviour {
  public:
    static void describe(wh::TypeBuilder<Idle>& t);
    float time = 0;
    float Tiger_range = 8;  // 0 once the alarm has fired
    wh::ObjectRef Camera;

    void onStateEnter(wh::Animator& animator, const wh::StateInfo& state) override;
    void onStateUpdate(wh::Animator& animator, const wh::StateInfo& state) override;
};
