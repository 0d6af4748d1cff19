#include "game/creatures/Dealth.h"

#include "game/creatures/CreatureSteps.h"
#include "platform/physics.h"

void Dealth::onStateEnter(wh::Animator& animator, const wh::StateInfo& /*state*/) {
    Camera = creatures::findTagged(animator.world(), "Camera");
    if (!Camera) return;
    if (auto* c = Camera->getComponent<wh::Collider>()) c->setEnabled(false);
}

namespace {
const bool kRegistered = wh::registerType<Dealth>("Dealth", [](wh::TypeBuilder<Dealth>& t) {
    t.base<wh::StateMachineBehaviour>();
    t.field("Camera", &Dealth::Camera);
});
}  // namespace
