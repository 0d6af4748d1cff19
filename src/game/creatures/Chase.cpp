/*
 * Steers an animal's agent while the state is active: at the player inside vision, otherwise to a
 * random patrol point once the agent stands still. Entry fetches the agent, player and points that
 * the updates rely on. The updates only raise the Attack and Walk flags and never clear them, so
 * leaving vision does not reset Attack here.
 */
#include "game/creatures/Chase.h"

#include <glm/geometric.hpp>
#include "game/creatures/CreatureSteps.h"
#include "platform/log.h"

void Chase::onStateEnter(wh::Animator& animator, const wh::StateInfo& /*state*/) {
    agent = animator.object().getComponent<wh::NavMeshAgent>();
    player = creatures::findTagged(animator.world(), "Player");
    if (agent) creatures::easeSpeed(*agent, 2.5f);
    creatures::collectSharedWaypoints(animator.world(), waypoint);
    if (agent) creatures::goToRandom(animator.world(), *agent, waypoint);
}

void Chase::onStateUpdate(wh::Animator& animator, const wh::StateInfo& /*state*/) {
    if (!agent || !player) return;
    const wh::Vec3 wolf = player->transform().position();
    distancetoplayer = wolf - agent->transform().position();
    const float d = glm::length(distancetoplayer);
    if (d <= vision) {
        wh::log::info(creatures::LabelledNumber("magnitude:", d));
        agent->SetDestination(wolf);
        if (!animator.getBool("Attack")) {
            wh::log::info("Attack");
            animator.setBool("Attack", true);
        }
        return;
    }
    // A moving agent keeps its destination, so after the player leaves vision it first runs on to
    // the last position set above. A new patrol point is picked only at exactly zero speed.
    if (glm::length(agent->velocity) == 0.0f) {
        wh::log::info("Stopped, Moving to Old patrol point");
        agent->isStopped = false;
        creatures::goToRandom(animator.world(), *agent, waypoint);
        if (!animator.getBool("Walk")) {
            wh::log::info("Walk");
            animator.setBool("Walk", true);
        }
    }
}

void Chase::describe(wh::TypeBuilder<Chase>& t) {
    t.base<wh::StateMachineBehaviour>();
    t.field("vision", &Chase::vision);
    t.field("agent", &Chase::agent);
    t.field("player", &Chase::player);
    t.field("distancetoplayer", &Chase::distancetoplayer);
    t.field("waypoint", &Chase::waypoint);
}

namespace {
const bool kRegistered = wh::registerType<Chase>("Chase", &Chase::describe);
}  // namespace
