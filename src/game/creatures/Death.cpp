#include "game/creatures/Death.h"

#include "game/creatures/CreatureSteps.h"

namespace {
using creatures::distanceToAnimal;
using creatures::frameTime;
}  // namespace

void Death::onStateEnter([[maybe_unused]] wh::Animator& animator, const wh::StateInfo& /*state*/) {
    agent = animator.object().getComponent<wh::NavMeshAgent>();
    if (agent) agent->setEnabled(false);
}

void Death::onStateUpdate([[maybe_unused]] wh::Animator& animator, const wh::StateInfo& /*state*/) {
    if (agent) agent->setEnabled(false);
}

void Death::describe(wh::TypeBuilder<Death>& t) {
    t.base<wh::StateMachineBehaviour>();
    t.field("agent", &Death::agent);
}

namespace {
const bool kRegistered = wh::registerType<Death>("Death", &Death::describe);
}  // namespace
