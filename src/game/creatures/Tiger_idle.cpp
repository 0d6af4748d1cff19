/*
 * Watches for the wolf while the predator stands, and raises the animator flag for the chase or
 * for the patrol. Both tests run on every update and neither excludes the other, so Run and Walk
 * can be set in the same frame.
 */
#include "game/creatures/Tiger_idle.h"

#include "game/creatures/CreatureSteps.h"

namespace {
using creatures::distanceToAnimal;
using creatures::frameTime;
}  // namespace

void Tiger_idle::onStateEnter(wh::Animator& animator, const wh::StateInfo& /*state*/) {
    time = 0;
    player = creatures::findTagged(animator.world(), "Player");
}

void Tiger_idle::onStateUpdate(wh::Animator& animator, const wh::StateInfo& /*state*/) {
    // At exactly chasingrange the chase starts.
    if (distanceToAnimal(player, animator) <= chasingrange) animator.setBool("Run", true);
    time += frameTime(animator);
    if (time > 3) animator.setBool("Walk", true);
}

void Tiger_idle::describe(wh::TypeBuilder<Tiger_idle>& t) {
    t.base<wh::StateMachineBehaviour>();
    t.field("time", &Tiger_idle::time);
    t.field("player", &Tiger_idle::player);
    t.field("chasingrange", &Tiger_idle::chasingrange);
}

namespace {
const bool kRegistered = wh::registerType<Tiger_idle>("Tiger_idle", &Tiger_idle::describe);
}  // namespace
