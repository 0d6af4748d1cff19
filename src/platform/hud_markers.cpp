#include "platform/hud_markers.h"

#include <algorithm>
#include <cmath>

namespace wh {

namespace {
const SystemRegistration<HudMarkerSystem> kSystem(SystemOrder::HudMarkers);
}  // namespace

MarkerPlacement placeMarker(const Camera& camera, Vec3 worldPoint, Vec2 screen, float edgePadding) {
    MarkerPlacement m;
    const Transform& t = camera.transform();
    m.distance = glm::length(worldPoint - t.position());

    const Vec2 centre = screen * 0.5f;
    const float pad = std::clamp(edgePadding, 0.f, std::min(centre.x, centre.y));
    const Vec2 half = centre - Vec2(pad);

    const Vec3 s = camera.worldToScreenPoint(worldPoint, screen);
    Vec2 d;
    if (s.z > 0) {
        Vec2 p{s.x, s.y};
        if (p.x >= pad && p.x <= screen.x - pad && p.y >= pad && p.y <= screen.y - pad) {
            m.onScreen = true;
            m.position = p;
            return m;
        }
        d = p - centre;
    } else {
        // Behind: the projection mirrors the point through the centre, so take the
        // direction from the camera's own axes instead, scaled as the screen scales them.
        m.behind = true;
        Vec3 c = glm::inverse(t.rotation()) * (worldPoint - t.position());
        float th = std::tan(glm::radians(camera.fieldOfView) * 0.5f);
        float tw = th * screen.x / screen.y;
        d = {c.x / tw * centre.x, c.y / th * centre.y};
        if (glm::length(d) < 1e-4f) d = {0, -1};
    }
    m.angle = glm::degrees(std::atan2(d.y, d.x));
    // Along d from the centre until the padded edge.
    float k = INFINITY;
    if (std::abs(d.x) > 1e-6f) k = std::min(k, half.x / std::abs(d.x));
    if (std::abs(d.y) > 1e-6f) k = std::min(k, half.y / std::abs(d.y));
    if (!std::isfinite(k)) k = 0;
    m.position = centre + d * k;
    return m;
}

MarkerPlacement NavigationMarker::placement(const Camera& camera, Vec2 screen) const {
    return placeMarker(camera, worldPoint(), screen, edgePadding);
}

void NavigationMarker::onEnable() {
    world().system<HudMarkerSystem>()->markers_.push_back(this);
}

void NavigationMarker::onDisable() {
    auto& v = world().system<HudMarkerSystem>()->markers_;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

void HudMarkerSystem::place(const Camera& camera, Vec2 screen, std::vector<Placed>& out) const {
    out.clear();
    for (const NavigationMarker* m : markers_) {
        MarkerPlacement p = m->placement(camera, screen);
        if (!p.onScreen && !m->showOffScreen) continue;
        out.push_back({m, p});
    }
}

void NavigationMarker::describe(TypeBuilder<NavigationMarker>& t) {
    t.field("icon", &NavigationMarker::icon);
    t.field("color", &NavigationMarker::color);
    t.field("text", &NavigationMarker::text);
    t.field("showDistance", &NavigationMarker::showDistance);
    t.field("offset", &NavigationMarker::offset);
    t.field("edgePadding", &NavigationMarker::edgePadding);
    t.field("showOffScreen", &NavigationMarker::showOffScreen);
    t.field("bar", &NavigationMarker::bar);
}

namespace {
const bool kRegistered =
    registerType<NavigationMarker>("NavigationMarker", &NavigationMarker::describe);
}  // namespace

}  // namespace wh
