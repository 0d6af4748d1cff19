/*
 * Small helpers with which state behaviours find objects, steer agents and read or reset the
 * hunt's shared records. They keep no state of their own: lists and agents belong to the caller,
 * and both singletons are tested before use.
 */
#include "game/creatures/CreatureSteps.h"

#include "game/hunting/EnemyDetectionAndAttackSystem.h"
#include "game/hunting/Herbi_enemies.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include <glm/geometric.hpp>

namespace creatures {

wh::ObjectRef findTagged(wh::World& world, std::string_view tag) {
    return wh::ObjectRef(world.findWithTag(tag));
}

float distanceTo(const wh::ObjectRef& obj, wh::Vec3 from) {
    if (!obj) return std::numeric_limits<float>::infinity();
    return glm::distance(obj->transform().position(), from);
}

void addOwnWaypoints(const wh::SceneObject& animal, std::vector<wh::ObjectRef>& out) {
    // Straight into the list, with no list of every waypoint in between: states are entered
    // during play, and that list would be a fresh allocation each time.
    animal.world().forEachObject(
        [&](wh::SceneObject& p) {
            const wh::SceneObject* parent = p.parent();
            // Parents are matched by name, so animals with the same name share their points.
            // Calling this twice on an uncleared list adds each point twice.
            if (p.compareTag("Waypoint") && parent && parent->name() == animal.name())
                out.emplace_back(&p);
            return true;
        },
        false);
}

void collectSharedWaypoints(wh::World& world, std::vector<wh::ObjectRef>& out) {
    // Cleared before the lookup, so a scene without the root leaves an empty list rather than
    // points from an earlier entry.
    out.clear();
    wh::SceneObject* root = world.findWithTag("Waypoints");
    if (!root) return;
    for (wh::SceneObject* c : root->children()) out.emplace_back(c);
}

void easeSpeed(wh::NavMeshAgent& agent, float target) {
    // One call does not reach the target: from 1 towards 2.5 it gives 1 + 1.5 * 0.8 = 2.2.
    agent.speed = agent.speed + (target - agent.speed) * 0.8f;
}

void goToRandom(wh::World& world, wh::NavMeshAgent& agent,
                const std::vector<wh::ObjectRef>& points) {
    if (points.empty()) return;
    // The index is used unchecked, so the upper bound must be exclusive: 3 points allow 0 to 2.
    const int i = world.random().range(0, static_cast<int>(points.size()));
    // If the chosen point no longer exists, the agent keeps its former destination.
    if (const wh::SceneObject* p = points[static_cast<size_t>(i)].get())
        agent.SetDestination(p->transform().position());
}

bool arrived(const wh::NavMeshAgent& agent) {
    return agent.remainingDistance <= agent.stoppingDistance;
}

LabelledNumber::LabelledNumber(std::string_view label, float value) {
    const int n = std::snprintf(buf_, sizeof buf_, "%.*s%g", static_cast<int>(label.size()),
                                label.data(), static_cast<double>(value));
    // snprintf returns the untruncated length, so 120 is cut to the 95 characters stored; an error
    // gives an empty text.
    len_ = n < 0 ? 0 : std::min(static_cast<size_t>(n), sizeof buf_ - 1);
}

bool recordDead() {
    return Herbi_enemies::instance && Herbi_enemies::instance->Hp <= 0;
}

void clearEngagement() {
    if (auto* s = EnemyDetectionAndAttackSystem::instance.get()) {
        s->Allow = false;
        s->First_time = false;
    }
}

float frameTime(const wh::Animator& a) {
    return a.world().time().deltaTime;
}

float distanceToAnimal(const wh::ObjectRef& obj, const wh::Animator& a) {
    return distanceTo(obj, a.transform().position());
}

}  // namespace creatures
