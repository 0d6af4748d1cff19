/*
 * Times the predator's recoil and hands it back to the attack through animator flags. If
 * recordDead() holds on exit, it also switches a toggle on and clears the engagement.
 */
#include "game/creatures/Tiger_hit.h"

#include "game/creatures/CreatureSteps.h"
#include "game/hunting/Herbi_enemies.h"
#include "platform/log.h"

namespace {
using creatures::clearEngagement;
using creatures::frameTime;
using creatures::recordDead;
}  // namespace

void Tiger_hit::onStateEnter(wh::Animator& /*animator*/, const wh::StateInfo& /*state*/) {
    timer = 0;
}

void Tiger_hit::onStateUpdate(wh::Animator& animator, const wh::StateInfo& /*state*/) {
    timer += frameTime(animator);
    // Clearing getHit below makes this pass once per hit, although timer stays past 1.
    if (timer >= 1 && animator.getBool("getHit")) {
        wh::log::info(creatures::LabelledNumber("hit:", timer));
        animator.setBool("getHit", false);
        animator.setBool("Attack", true);
        wh::log::info("Hiiittttttttttedd");
    }
}

void Tiger_hit::onStateExit(wh::Animator& /*animator*/, const wh::StateInfo& /*state*/) {
    if (!recordDead()) return;
    // A true recordDead() must imply that Herbi_enemies::instance exists, since it is dereferenced
    // here.
    if (Herbi_enemies::instance->toggles) Herbi_enemies::instance->toggles->setIsOn(true);
    clearEngagement();
}

void Tiger_hit::describe(wh::TypeBuilder<Tiger_hit>& t) {
    t.base<wh::StateMachineBehaviour>();
    t.field("timer", &Tiger_hit::timer);
}

namespace {
const bool kRegistered = wh::registerType<Tiger_hit>("Tiger_hit", &Tiger_hit::describe);
}  // namespace
