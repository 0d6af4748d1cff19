// A prop that shatters when one of the wolf's colliders tagged "Hand" touches it: its box
// collider (the trigger that noticed the touch) goes off, every piece (a rigid body held still
// until then) is let go and pushed away from the point of contact, the breaking sound plays,
// and the prop is removed `dissappearAfter` seconds later.
//
// The push is (prop position − point of contact) × `forceToApply`, the same for every piece,
// not normalised: it grows with the distance between the touch and the prop's centre.
#pragma once

#include <vector>

#include "platform/audio.h"
#include "platform/engine.h"
#include "platform/physics.h"

class Destructible : public wh::Component {
  public:
    std::vector<wh::Ref<wh::Rigidbody>> rigidBodies;  // the pieces, in search order; at start
    float forceToApply = 1;                           // impulse per unit of distance
    float dissappearAfter = 3;                        // seconds from the break to the removal
    wh::Ref<wh::AudioSource> audioSource;             // the breaking sound; at start

    void onCreate() override;
    void onStart() override;
    void onTriggerEnter(wh::Collider& other) override;

    wh::Routine IEDestruct(wh::Vec3 playerPosition);

    bool broken() const { return broken_; }

    static void describe(wh::TypeBuilder<Destructible>& t);

  private:
    // A prop without its box collider has nothing to switch off; it still breaks only once.
    bool broken_ = false;
};
