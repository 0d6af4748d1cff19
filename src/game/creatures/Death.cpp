/*
 * Disables the navigation agent on entry and again on every update, so one enabled elsewhere
 * meanwhile is switched off at the next update. Without an agent nothing happens.
 */
#include "game/creatures/Death.h"

void Death::onStateEnter(wh::Animator& animator, const wh::StateInfo& /*state*/) {
    agent = animator.object().getComponent<wh::NavMeshAgent>();
    if (agent) agent->setEnabled(false);
}

void Death::onStateUpdate(wh::Animator& /*animator*/, const wh::StateInfo& /*state*/) {
    if (agent) agent->setEnabled(false);
}

void Death::describe(wh::TypeBuilder<Death>& t) {
    t.base<wh::StateMachineBehaviour>();
    t.field("agent", &Death::agent);
}

namespace {
const bool kRegistered = wh::registerType<Death>("Death", &Death::describe);
}  // namespace
