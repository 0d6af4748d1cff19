// Steps shared by the animals' state behaviours: finding the patrol points, the speed easing on
// entering a moving state, picking a random waypoint and telling whether the agent has arrived.
#pragma once

#include <string_view>
#include <vector>

#include "platform/animation.h"
#include "platform/engine.h"
#include "platform/navigation.h"

namespace creatures {

// The transform of the first object with that tag, or none.
wh::ObjectRef findTagged(wh::World& world, std::string_view tag);

// Distance between an object's world position and a point; a missing object counts as far away
// so that a scene without a camera or wolf never raises an alarm.
float distanceTo(const wh::ObjectRef& obj, wh::Vec3 from);

// Objects tagged "Waypoint" whose parent is named like `animal`, appended to `out`.
void addOwnWaypoints(const wh::SceneObject& animal, std::vector<wh::ObjectRef>& out);
// The children of the object tagged "Waypoints", replacing `out`.
void collectSharedWaypoints(wh::World& world, std::vector<wh::ObjectRef>& out);

// 80 % of the way from the agent's speed to the target speed.
void easeSpeed(wh::NavMeshAgent& agent, float target);

// Sends the agent to one waypoint picked uniformly; nothing when the list is empty.
void goToRandom(wh::World& world, wh::NavMeshAgent& agent,
                const std::vector<wh::ObjectRef>& points);

bool arrived(const wh::NavMeshAgent& agent);
// The frame time a state behaviour's hooks advance by.
float frameTime(const wh::Animator& a);
// Distance from the animated object to another object (infinite when it is gone).
float distanceToAnimal(const wh::ObjectRef& obj, const wh::Animator& a);
// The creature record created last has no health left.
bool recordDead();
// The engagement is over for the engagement system (its Allow and First_time cleared).
void clearEngagement();

// "label" followed by the number, as the animals' debug lines read. Built in place, since some
// of these lines are written every frame; a label longer than the buffer is cut.
class LabelledNumber {
  public:
    LabelledNumber(std::string_view label, float value);
    operator std::string_view() const { return {buf_, len_}; }

  private:
    char buf_[96];
    size_t len_ = 0;
};

}  // namespace creatures
