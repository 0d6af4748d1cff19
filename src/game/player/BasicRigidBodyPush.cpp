/*
 * Filters mover contacts by switch, body, layer and direction, and gives what passes a single
 * impulse.
 */
#include "game/player/BasicRigidBodyPush.h"

void BasicRigidBodyPush::onMoverHit(const wh::MoverHit& hit) {
    if (canPush) PushRigidBodies(hit);
}

void BasicRigidBodyPush::PushRigidBodies(const wh::MoverHit& hit) {
    wh::Rigidbody* body = hit.rigidbody();
    // Contacts without a body have nothing to push, and kinematic bodies do not respond to forces.
    if (body == nullptr || body->isKinematic) return;

    if (!pushLayers.contains(body->object().layer())) return;

    // Landing on a body presses it into the ground rather than pushing it away.
    if (hit.moveDirection.y < -0.3f) return;

    // Not normalised again, so a sloping move pushes less: direction (0.6, -0.2, 0) at strength
    // 1.1 gives 0.66 along x.
    const wh::Vec3 pushDir{hit.moveDirection.x, 0.0f, hit.moveDirection.z};
    body->addForce(pushDir * strength, wh::ForceMode::Impulse);
}

void BasicRigidBodyPush::describe(wh::TypeBuilder<BasicRigidBodyPush>& t) {
    t.field("pushLayers", &BasicRigidBodyPush::pushLayers);
    t.field("canPush", &BasicRigidBodyPush::canPush);
    t.field("strength", &BasicRigidBodyPush::strength);
}

namespace {
const bool kRegistered =
    wh::registerType<BasicRigidBodyPush>("BasicRigidBodyPush", &BasicRigidBodyPush::describe);
}  // namespace
