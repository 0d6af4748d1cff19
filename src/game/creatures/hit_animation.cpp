/*
 * Consumes the getHit flag during an animal's hit reaction and decides on exit whether it flees.
 * The clock started on entry links the two: updates add to it and exit compares it.
 */
#include "game/creatures/hit_animation.h"

#include "game/creatures/CreatureSteps.h"
#include "platform/log.h"

namespace {
using creatures::frameTime;
}  // namespace

void hit_animation::onStateEnter(wh::Animator& /*animator*/, const wh::StateInfo& /*state*/) {
    timer = 0;
}

void hit_animation::onStateUpdate(wh::Animator& animator, const wh::StateInfo& /*state*/) {
    timer += frameTime(animator);
    if (animator.getBool("getHit")) {
        wh::log::info(creatures::LabelledNumber("hit:", timer));
        animator.setBool("getHit", false);
    }
}

void hit_animation::onStateExit(wh::Animator& animator, const wh::StateInfo& /*state*/) {
    // Leaving at 0.4 s sets nothing; from 0.6 s on Run is set unless it already is.
    if (timer >= 0.6f && !animator.getBool("Run")) animator.setBool("Run", true);
}

void hit_animation::describe(wh::TypeBuilder<hit_animation>& t) {
    t.base<wh::StateMachineBehaviour>();
    t.field("timer", &hit_animation::timer);
}

namespace {
const bool kRegistered = wh::registerType<hit_animation>("hit_animation", &hit_animation::describe);
}  // namespace
