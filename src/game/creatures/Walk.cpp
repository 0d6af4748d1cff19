/*
 * Lets an animal wander between random waypoints until its time is up or the camera comes near.
 * Entry rebuilds the waypoint list and sets the first target, updates send the agent on at each
 * arrival, and exit halts it.
 */
#include "game/creatures/Walk.h"

#include "game/creatures/CreatureSteps.h"

namespace {
using creatures::distanceToAnimal;
using creatures::frameTime;
}  // namespace

void Walk::onStateEnter(wh::Animator& animator, const wh::StateInfo& /*state*/) {
    agent = animator.object().getComponent<wh::NavMeshAgent>();
    timer = 0;
    if (agent) creatures::easeSpeed(*agent, 2.0f);
    // Cleared before filling, or the list would grow by a full set on each entry.
    waypoint.clear();
    creatures::addOwnWaypoints(animator.object(), waypoint);
    Camera = creatures::findTagged(animator.world(), "MainCamera");
    if (agent) creatures::goToRandom(animator.world(), *agent, waypoint);
}

void Walk::onStateUpdate(wh::Animator& animator, const wh::StateInfo& /*state*/) {
    if (agent && creatures::arrived(*agent))
        creatures::goToRandom(animator.world(), *agent, waypoint);
    timer += frameTime(animator);
    if (timer > 7) animator.setBool("Walk", false);
    // After the alarm the range is 0, which no distance is below, so later entries cannot raise it
    // again.
    if (distanceToAnimal(Camera, animator) < Tiger_range) {
        animator.setBool("Walk", false);
        animator.setTrigger("Run");
        Tiger_range = 0;
    }
}

void Walk::onStateExit(wh::Animator& /*animator*/, const wh::StateInfo& /*state*/) {
    if (agent) agent->SetDestination(agent->transform().position());
}

void Walk::describe(wh::TypeBuilder<Walk>& t) {
    t.base<wh::StateMachineBehaviour>();
    t.field("timer", &Walk::timer);
    t.field("agent", &Walk::agent);
    t.field("waypoint", &Walk::waypoint);
    t.field("Tiger_range", &Walk::Tiger_range);
    t.field("Camera", &Walk::Camera);
}

namespace {
const bool kRegistered = wh::registerType<Walk>("Walk", &Walk::describe);
}  // namespace
