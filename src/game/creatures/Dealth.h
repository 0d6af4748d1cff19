// On entering, switches off the collider of the first detection object (tag "Camera") in the scene.
#pragma once

#include "platform/animation.h"
#include "platform/engine.h"

class Dealth : public wh::StateMachineBehaviour {
  public:
    static void describe(wh::TypeBuilder<Dealth>& t);
    wh::ObjectRef Camera;

    void onStateEnter(wh::Animator& animator, const wh::StateInfo& state) override;
};
