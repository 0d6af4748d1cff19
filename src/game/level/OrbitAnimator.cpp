/*
 * Sizes the marker from its distance to `_target` late in the frame. onStart has to store the
 * marker's own object first, as onLateFrame does nothing without it.
 */
#include "game/level/OrbitAnimator.h"

#include <glm/geometric.hpp>

void OrbitAnimator::onStart() {
    thisTransfrorm = wh::ObjectRef(&object());
}

void OrbitAnimator::onLateFrame() {
    // No target (never set, or gone): the marker keeps the scale it has.
    if (!_target || !thisTransfrorm) return;
    wh::Transform& self = thisTransfrorm->transform();
    currentDistance = glm::distance(self.position(), _target->transform().position());
    // 40 units give 10; 100 give 25, cut to 20; 8 give 2, raised to 5.
    float scale = currentDistance * kScalePerUnit;
    if (scale > kMaxScale) scale = kMaxScale;
    if (scale < kMinScale) scale = kMinScale;
    // A local scale: a scaled parent still multiplies it.
    self.setLocalScale(wh::Vec3(scale));
}

void OrbitAnimator::describe(wh::TypeBuilder<OrbitAnimator>& t) {
    t.field("_target", &OrbitAnimator::_target);
    t.field("currentDistance", &OrbitAnimator::currentDistance);
    t.field("thisTransfrorm", &OrbitAnimator::thisTransfrorm);
}

namespace {
const bool kRegistered = wh::registerType<OrbitAnimator>("OrbitAnimator", &OrbitAnimator::describe);
}  // namespace
