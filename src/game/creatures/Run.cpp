/*
 * Drives a fleeing animal's navigation agent for one stay in the state. Entry prepares speed,
 * clock and waypoints, updates pick the next target on arrival, and exit halts the agent.
 */
#include "game/creatures/Run.h"

#include "game/creatures/CreatureSteps.h"

namespace {
using creatures::frameTime;
}  // namespace

void Run::onStateEnter(wh::Animator& animator, const wh::StateInfo& /*state*/) {
    agent = animator.object().getComponent<wh::NavMeshAgent>();
    if (agent) creatures::easeSpeed(*agent, 5.3f);
    timer = 0;
    // Emptied first, or each entry would add the same waypoints again.
    waypoint.clear();
    creatures::addOwnWaypoints(animator.object(), waypoint);
    if (agent) creatures::goToRandom(animator.world(), *agent, waypoint);
}

void Run::onStateUpdate(wh::Animator& animator, const wh::StateInfo& /*state*/) {
    // A dead animal gets no new target, yet its timer still runs.
    if (!animator.getBool("Death") && agent && creatures::arrived(*agent))
        creatures::goToRandom(animator.world(), *agent, waypoint);
    timer += frameTime(animator);
    if (timer > 5) animator.setBool("Run", false);
}

void Run::onStateExit(wh::Animator& animator, const wh::StateInfo& /*state*/) {
    // The agent's own position as target ends its travel.
    if (!animator.getBool("Death") && agent) agent->SetDestination(agent->transform().position());
}

void Run::describe(wh::TypeBuilder<Run>& t) {
    t.base<wh::StateMachineBehaviour>();
    t.field("timer", &Run::timer);
    t.field("agent", &Run::agent);
    t.field("waypoint", &Run::waypoint);
}

namespace {
const bool kRegistered = wh::registerType<Run>("Run", &Run::describe);
}  // namespace
