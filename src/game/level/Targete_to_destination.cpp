/*
 * Steers a guide to `Car` and removes it on arrival or at the end of its lifetime. onFrame ages
 * it, passes the goal to the agent through goTo, turns it and measures the distance left; takeAway
 * then parks or destroys it.
 */
#include "game/level/Targete_to_destination.h"

#include <glm/geometric.hpp>

#include "platform/audio.h"

void Targete_to_destination::onStart() {
    world().time().timeScale = 1;
    wh::AudioListener::setPause(world(), false);
    trail = getComponent<wh::NavMeshAgent>();
    if (trail && Car) goTo(Car->transform().position());
}

void Targete_to_destination::Go() {
    age = 0;
    // Forgetting the last goal makes goTo ask the agent again even if the target has not moved.
    hasAsked_ = false;
    if (!trail) trail = getComponent<wh::NavMeshAgent>();
    if (trail && Car) goTo(Car->transform().position());
}

void Targete_to_destination::goTo(wh::Vec3 goal) {
    // A placed goal is asked for again on any change. After a refusal, a target moving 0.3 units a
    // frame in a straight line is asked for again on the fourth frame, at 1.2 units.
    if (hasAsked_ && (placed_ ? goal == asked_ : glm::distance(goal, asked_) < 1)) return;
    placed_ = trail->SetDestination(goal);
    asked_ = goal;
    hasAsked_ = true;
}

void Targete_to_destination::takeAway() {
    if (parkOnArrival)
        object().setActive(false);
    else
        world().destroy(object());
}

void Targete_to_destination::onFrame() {
    age += world().time().deltaTime;
    // Tested before the target, so a guide without one still expires.
    if (lifetime > 0 && age >= lifetime) return takeAway();
    // A target destroyed or never set: nothing to run to.
    if (!Car) return;
    const wh::Vec3 goal = Car->transform().position();
    if (trail) {
        goTo(goal);
        trail->transform().lookAt(goal);
    } else {
        transform().lookAt(goal);
    }
    if (glm::distance(transform().position(), goal) < distance) takeAway();
}

void Targete_to_destination::describe(wh::TypeBuilder<Targete_to_destination>& t) {
    t.field("Car", &Targete_to_destination::Car);
    t.field("trail", &Targete_to_destination::trail);
    t.field("distance", &Targete_to_destination::distance);
    t.field("lifetime", &Targete_to_destination::lifetime);
    t.field("age", &Targete_to_destination::age);
    t.field("parkOnArrival", &Targete_to_destination::parkOnArrival);
    t.op("Go", &Targete_to_destination::Go);
}

namespace {
const bool kRegistered = wh::registerType<Targete_to_destination>(
    "Targete_to_destination", &Targete_to_destination::describe);
}  // namespace
