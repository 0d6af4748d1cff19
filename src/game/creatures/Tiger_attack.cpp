/*
 * Runs the predator's attack: each update faces the wolf, then strikes or resumes the chase by
 * distance. Exit reads shared hunting state, the death record before the caps hit flag, to choose
 * what follows.
 */
#include "game/creatures/Tiger_attack.h"

#include "game/creatures/CreatureSteps.h"
#include "game/hunting/caps.h"

namespace {
using creatures::clearEngagement;
using creatures::distanceToAnimal;
using creatures::frameTime;
using creatures::recordDead;
}  // namespace

void Tiger_attack::onStateEnter(wh::Animator& animator, const wh::StateInfo& /*state*/) {
    player = creatures::findTagged(animator.world(), "Player");
    timer = 0;
}

void Tiger_attack::onStateUpdate(wh::Animator& animator, const wh::StateInfo& /*state*/) {
    if (!player) return;
    const wh::Vec3 wolf = player->transform().position();
    wh::Transform& self = animator.transform();
    // Aiming at the wolf's x and z but the animal's own height keeps it from tilting.
    self.lookAt(wh::Vec3(wolf.x, self.position().y, wolf.z));
    timer += frameTime(animator);
    const float d = distanceToAnimal(player, animator);
    if (d < 3 && Hit) {
        Hit = false;
        if (auto* wolfAnimator = player->getComponent<wh::Animator>())
            wolfAnimator->setTrigger("Hitget");
    }
    // Between 3 and 3.5, say at 3.2, it neither strikes nor leaves, so small moves do not flip the
    // state.
    if (d > 3.5f) {
        animator.setBool("Attack", false);
        animator.setBool("Run", true);
    }
    if (timer > 1) Hit = true;
}

void Tiger_attack::onStateExit(wh::Animator& animator, const wh::StateInfo& /*state*/) {
    // Death comes first: the return skips the getHit step once recordDead() holds.
    if (recordDead()) {
        clearEngagement();
        return;
    }
    if (caps::instance && caps::instance->Hit) {
        animator.setBool("Attack", false);
        animator.setBool("getHit", true);
    }
}

void Tiger_attack::describe(wh::TypeBuilder<Tiger_attack>& t) {
    t.base<wh::StateMachineBehaviour>();
    t.field("player", &Tiger_attack::player);
    t.field("timer", &Tiger_attack::timer);
    t.field("Hit", &Tiger_attack::Hit);
}

namespace {
const bool kRegistered = wh::registerType<Tiger_attack>("Tiger_attack", &Tiger_attack::describe);
}  // namespace
