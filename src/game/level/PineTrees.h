// A tree that falls when the wolf (a collider tagged "Player") runs into it: half a second
// later its body is let go and pushed over at 1 unit above its foot, in the direction the
// wolf faces, the trunk cracks if it has a sound, and 2 s after that the tree's group (its
// parent) is hidden. Every collision with the wolf starts another fall; none is ignored.
#pragma once

#include "platform/audio.h"
#include "platform/engine.h"
#include "platform/physics.h"

class PineTrees : public wh::Component {
  public:
    wh::Ref<wh::Rigidbody> rb;             // the tree's body, kinematic until it falls
    wh::Ref<wh::AudioSource> brokensound;  // may be empty: the tree falls silently

    static constexpr float kFallDelay = 0.5f;
    static constexpr float kHideDelay = 2;
    static constexpr float kPush = 5;
    static constexpr wh::Vec3 kPushAbove{0, 1, 0};

    void onCreate() override;
    void onCollision(const wh::Collision& collision) override;

    // The wolf is passed as a safe reference with the way it faced at the collision, which is
    // used if the wolf is gone by the time the tree falls.
    wh::Routine Fall(wh::ObjectRef collider, wh::Vec3 forwardAtHit);

    int falls() const { return falls_; }

    static void describe(wh::TypeBuilder<PineTrees>& t);

  private:
    int falls_ = 0;  // fall sequences started
};
