/*
 * Moves the predator between random waypoints while it watches two objects, the camera and the
 * wolf. Entry looks both up and sets the first target; updates check the camera before the wolf
 * and the time limit; exit halts the agent.
 */
#include "game/creatures/Tiger_walk.h"

#include "game/creatures/CreatureSteps.h"

namespace {
using creatures::distanceToAnimal;
using creatures::frameTime;
}  // namespace

void Tiger_walk::onStateEnter(wh::Animator& animator, const wh::StateInfo& /*state*/) {
    agent = animator.object().getComponent<wh::NavMeshAgent>();
    player = creatures::findTagged(animator.world(), "Player");
    Camera = creatures::findTagged(animator.world(), "MainCamera");
    timer = 0;
    if (agent) creatures::easeSpeed(*agent, 2.0f);
    creatures::addOwnWaypoints(animator.object(), waypoint);
    if (agent) creatures::goToRandom(animator.world(), *agent, waypoint);
}

void Tiger_walk::onStateUpdate(wh::Animator& animator, const wh::StateInfo& /*state*/) {
    // A new target is chosen only on arrival, so the current leg is finished first.
    if (agent && creatures::arrived(*agent))
        creatures::goToRandom(animator.world(), *agent, waypoint);
    timer += frameTime(animator);
    if (distanceToAnimal(Camera, animator) < Tiger_range) {
        animator.setBool("Walk", false);
        animator.setTrigger("roar");
        // With the range at 0 no distance passes the test, and onStateEnter does not restore it,
        // so the roar is not repeated.
        Tiger_range = 0;
        // Leaves out the chase and time tests for this frame, so a roar is not mixed with Run.
        return;
    }
    if (distanceToAnimal(player, animator) < chasingrange) animator.setBool("Run", true);
    if (timer > 14) animator.setBool("Walk", false);
}

void Tiger_walk::onStateExit(wh::Animator& /*animator*/, const wh::StateInfo& /*state*/) {
    if (agent) agent->SetDestination(agent->transform().position());
}

void Tiger_walk::describe(wh::TypeBuilder<Tiger_walk>& t) {
    t.base<wh::StateMachineBehaviour>();
    t.field("timer", &Tiger_walk::timer);
    t.field("agent", &Tiger_walk::agent);
    t.field("player", &Tiger_walk::player);
    t.field("chasingrange", &Tiger_walk::chasingrange);
    t.field("Tiger_range", &Tiger_walk::Tiger_range);
    t.field("Camera", &Tiger_walk::Camera);
    t.field("waypoint", &Tiger_walk::waypoint);
}

namespace {
const bool kRegistered = wh::registerType<Tiger_walk>("Tiger_walk", &Tiger_walk::describe);
}  // namespace
