// Lets the wolf shove loose physics bodies it runs into: the character mover only blocks them,
// so this gives each one it meets sideways an impulse along the horizontal part of the move.
#pragma once

#include "platform/engine.h"
#include "platform/physics.h"

class BasicRigidBodyPush : public wh::Component {
  public:
    static void describe(wh::TypeBuilder<BasicRigidBodyPush>& t);
    wh::LayerMask pushLayers;
    bool canPush = false;
    float strength = 1.1f;  // impulse per contact, newton-seconds

    void PushRigidBodies(const wh::MoverHit& hit);

    void onMoverHit(const wh::MoverHit& hit) override;
};
