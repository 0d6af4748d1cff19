#include "game/level/Destructible.h"

#include "platform/log.h"

void Destructible::onCreate() {
    // Both belong to a prop; without them it breaks silently, or (no box) still only once.
    if (!getComponent<wh::AudioSource>())
        wh::log::warning("breakable prop " + object().path() +
                         ": no audio source, breaks silently");
    if (!getComponent<wh::BoxCollider>())
        wh::log::warning("breakable prop " + object().path() +
                         ": no box collider to notice a touch");
}

void Destructible::onStart() {
    audioSource = getComponent<wh::AudioSource>();
    std::vector<wh::Rigidbody*> bodies;
    object().getComponentsInChildren<wh::Rigidbody>(bodies, true);
    rigidBodies.assign(bodies.begin(), bodies.end());
}

void Destructible::onTriggerEnter(wh::Collider& other) {
    if (!other.object().compareTag("Hand") || broken_) return;
    broken_ = true;
    if (auto* box = getComponent<wh::BoxCollider>()) box->setEnabled(false);
    wh::log::info("prop broken: " + object().name());
    // The point of contact is taken now, by value: nothing of the toucher is kept.
    startRoutine(IEDestruct(other.transform().position()), "IEDestruct");
}

wh::Routine Destructible::IEDestruct(wh::Vec3 playerPosition) {
    const wh::Vec3 push = (transform().position() - playerPosition) * forceToApply;
    for (const wh::Ref<wh::Rigidbody>& body : rigidBodies) {
        if (audioSource) audioSource->Play();  // from its start: one audible sound
        if (!body) continue;
        body->isKinematic = false;
        body->addImpulse(push);
    }
    co_await wh::NextFrame{};
    world().destroy(object(), dissappearAfter);
}

void Destructible::describe(wh::TypeBuilder<Destructible>& t) {
    t.field("rigidBodies", &Destructible::rigidBodies);
    t.field("forceToApply", &Destructible::forceToApply);
    t.field("dissappearAfter", &Destructible::dissappearAfter);
    t.field("audioSource", &Destructible::audioSource);
}

namespace {
const bool kRegistered = wh::registerType<Destructible>("Destructible", &Destructible::describe);
}  // namespace
