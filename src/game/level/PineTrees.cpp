/*
 * Turns a collision into a timed fall. onCollision filters by tag and starts Fall, which releases,
 * pushes and hides the tree across two waits. onCreate only warns of a missing body or parent;
 * Fall tests for them again and skips the step concerned.
 */
#include "game/level/PineTrees.h"

#include "platform/log.h"

void PineTrees::onCreate() {
    if (!object().parent())
        wh::log::warning("falling tree " + object().path() +
                         ": no parent to hide, the fallen tree stays");
    if (!rb) wh::log::warning("falling tree " + object().path() + ": no body to fall with");
}

void PineTrees::onCollision(const wh::Collision& collision) {
    if (!collision.gameObject().compareTag("Player")) return;
    ++falls_;
    // Fall outlives this call, so it gets a copied direction rather than the collision itself.
    startRoutine(Fall(wh::ObjectRef(&collision.gameObject()), collision.transform().forward()),
                 "Fall");
}

wh::Routine PineTrees::Fall(wh::ObjectRef collider, wh::Vec3 forwardAtHit) {
    co_await wh::WaitSeconds{kFallDelay};
    // Read after the delay: a wolf that has turned meanwhile pushes the way it faces now.
    const wh::Vec3 forward = collider ? collider->transform().forward() : forwardAtHit;
    if (rb) {
        // Released first, because a kinematic body does not respond to impulses.
        rb->isKinematic = false;
        rb->addForceAtPosition(kPush * forward, transform().position() + kPushAbove,
                               wh::ForceMode::Impulse);
    }
    if (brokensound) brokensound->Play();
    co_await wh::WaitSeconds{kHideDelay};
    if (wh::SceneObject* parent = object().parent()) parent->setActive(false);
}

void PineTrees::describe(wh::TypeBuilder<PineTrees>& t) {
    t.field("rb", &PineTrees::rb);
    t.field("brokensound", &PineTrees::brokensound);
}

namespace {
const bool kRegistered = wh::registerType<PineTrees>("PineTrees", &PineTrees::describe);
}  // namespace
