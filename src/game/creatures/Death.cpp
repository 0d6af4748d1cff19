#include "game/creatures/Death.h"

#include "game/creatures/CreatureSteps.h"

namespace {
[[maybe_unused]] float frameTime(const wh::Animator& a) {
    return a.world().time().deltaTime;
}
[[maybe_unused]] float distanceToAnimal(const wh::ObjectRef& obj, const wh::Animator& a) {
    return creatures::distanceTo(obj, a.transform().position());
}
}  // namespace

void Death::onStateEnter([[maybe_unused]] wh::Animator& animator, const wh::StateInfo& /*state*/) {
    agent = animator.object().getComponent<wh::NavMeshAgent>();
    if (agent) agent->setEnabled(false);
}

void Death::onStateUpdate([[maybe_unused]] wh::Animator& animator, const wh::StateInfo& /*state*/) {
    if (agent) agent->setEnabled(false);
}

namespace {
const bool kRegistered = wh::registerType<Death>("Death", [](wh::TypeBuilder<Death>& t) {
    t.base<wh::StateMachineBehaviour>();
    t.field("agent", &Death::agent);
});
}  // namespace
