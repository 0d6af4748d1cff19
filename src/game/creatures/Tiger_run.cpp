/*
 * Steers the predator's agent after the wolf. Entry caches the agent and the wolf, updates refresh
 * the target and compare the distance, and exit halts the agent.
 */
#include "game/creatures/Tiger_run.h"

#include "game/creatures/CreatureSteps.h"

namespace {
using creatures::distanceToAnimal;
}  // namespace

void Tiger_run::onStateEnter(wh::Animator& animator, const wh::StateInfo& /*state*/) {
    Agent = animator.object().getComponent<wh::NavMeshAgent>();
    player = creatures::findTagged(animator.world(), "Player");
    if (Agent) Agent->speed = 7;
}

void Tiger_run::onStateUpdate(wh::Animator& animator, const wh::StateInfo& /*state*/) {
    if (!player) return;
    // Set anew each frame because the wolf moves.
    if (Agent) Agent->SetDestination(player->transform().position());
    const float d = distanceToAnimal(player, animator);
    // Between 3.5 and 10 neither flag changes and the chase goes on; at 3.2 Attack is set, at 12
    // Run is cleared.
    if (d > 10) animator.setBool("Run", false);
    if (d < 3.5f) animator.setBool("Attack", true);
}

void Tiger_run::onStateExit(wh::Animator& /*animator*/, const wh::StateInfo& /*state*/) {
    if (Agent) Agent->SetDestination(Agent->transform().position());
}

void Tiger_run::describe(wh::TypeBuilder<Tiger_run>& t) {
    t.base<wh::StateMachineBehaviour>();
    t.field("Agent", &Tiger_run::Agent);
    t.field("player", &Tiger_run::player);
}

namespace {
const bool kRegistered = wh::registerType<Tiger_run>("Tiger_run", &Tiger_run::describe);
}  // namespace
