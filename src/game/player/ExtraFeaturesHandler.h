// Lets the wolf lie down when the player leaves it standing: after WaitingTimeToSleep seconds
// of game time without a late frame at a mover speed of 0.1 m/s or more it sets the animation
// bool "Tired", and it clears it at the first such frame. The speed includes the vertical part,
// so a wolf falling or jumping in place stays up.
#pragma once

#include "platform/animation.h"
#include "platform/engine.h"
#include "platform/physics.h"

class ExtraFeaturesHandler : public wh::Component {
  public:
    static void describe(wh::TypeBuilder<ExtraFeaturesHandler>& t);
    bool CanSleep = false;
    wh::Ref<wh::Animator> PlayerAnimator;
    float WaitingTimeToSleep = 0;  // s

    wh::ObjectRef thisTransform;
    wh::Ref<wh::CharacterController> CC;

    bool startCountingToSleep = false;
    float _waitToSleep = 0;  // game time at which the wolf falls asleep

    void onStart() override;
    void onLateFrame() override;
};
