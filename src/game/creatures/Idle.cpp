/*
 * Ends an animal's standing state through animator flags, by camera distance or by time. Entry
 * finds the camera and restarts the clock, and each update then tests both. Entry does not reset
 * Tiger_range, so a spent alarm stays spent.
 */
#include "game/creatures/Idle.h"

#include "game/creatures/CreatureSteps.h"
#include "platform/log.h"

namespace {
using creatures::distanceToAnimal;
using creatures::frameTime;
}  // namespace

void Idle::onStateEnter(wh::Animator& animator, const wh::StateInfo& /*state*/) {
    time = 0;
    Camera = creatures::findTagged(animator.world(), "MainCamera");
}

void Idle::onStateUpdate(wh::Animator& animator, const wh::StateInfo& /*state*/) {
    const float d = distanceToAnimal(Camera, animator);
    if (d < Tiger_range) {
        animator.setBool("Idle", false);
        animator.setBool("getHit", true);
        wh::log::info(creatures::LabelledNumber("Camera distance: ", d));
        // No distance is below 0, so the test above cannot pass again.
        Tiger_range = 0;
    }
    time += frameTime(animator);
    if (time > 12) animator.setBool("Walk", true);
}

void Idle::describe(wh::TypeBuilder<Idle>& t) {
    t.base<wh::StateMachineBehaviour>();
    t.field("time", &Idle::time);
    t.field("Tiger_range", &Idle::Tiger_range);
    t.field("Camera", &Idle::Camera);
}

namespace {
const bool kRegistered = wh::registerType<Idle>("Idle", &Idle::describe);
}  // namespace
