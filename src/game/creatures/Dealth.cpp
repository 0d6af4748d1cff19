/*
 * Disables one collider on entry, and nothing here enables it again. The object is looked up
 * afresh each time; if it or its collider is missing, nothing changes.
 */
#include "game/creatures/Dealth.h"

#include "game/creatures/CreatureSteps.h"
#include "platform/physics.h"

void Dealth::onStateEnter(wh::Animator& animator, const wh::StateInfo& /*state*/) {
    Camera = creatures::findTagged(animator.world(), "Camera");
    if (!Camera) return;
    if (auto* c = Camera->getComponent<wh::Collider>()) c->setEnabled(false);
}

void Dealth::describe(wh::TypeBuilder<Dealth>& t) {
    t.base<wh::StateMachineBehaviour>();
    t.field("Camera", &Dealth::Camera);
}

namespace {
const bool kRegistered = wh::registerType<Dealth>("Dealth", &Dealth::describe);
}  // namespace
