/*
 * Works out where the HUD markers of scene objects go on a screen. A marker puts itself on the
 * world system's list while it is enabled, and the system turns its world point into a pixel
 * position, over the object or on a padded edge. One route returns these placements as they are;
 * the other also ranks markers by distance from a focus point, keeps the nearest and moves their
 * icons off blocked rects. Label stacking is a separate pass that works on plain boxes and knows
 * nothing of markers.
 */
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
    // Capped at half the shorter side so that `half` cannot go negative: on an 800 by 600 screen a
    // padding of 400 becomes 300, which leaves `half` at (100, 0).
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
        // The offset in the camera's own axes. It is not divided by depth, so `d` is a direction
        // and not a pixel offset, which is enough because `k` rescales it below.
        Vec3 c = glm::inverse(t.rotation()) * (worldPoint - t.position());
        float th = std::tan(glm::radians(camera.fieldOfView) * 0.5f);
        // The field of view is taken as vertical, so the horizontal half extent follows from the
        // aspect ratio: at 1600 by 900 it is about 1.78 times `th`.
        float tw = th * screen.x / screen.y;
        d = {c.x / tw * centre.x, c.y / th * centre.y};
        // Without a usable direction atan2 would give 0 and the arrow would point right.
        if (glm::length(d) < 1e-4f) d = {0, -1};
    }
    m.angle = glm::degrees(std::atan2(d.y, d.x));
    // Along d from the centre until the padded edge.
    float k = INFINITY;
    // The smaller factor belongs to the edge met first. With `half` (752, 402) and `d` (1504, 201)
    // the factors are 0.5 and 2, so the marker stops on the right edge. Components near zero are
    // skipped, since they never reach their edge.
    if (std::abs(d.x) > 1e-6f) k = std::min(k, half.x / std::abs(d.x));
    if (std::abs(d.y) > 1e-6f) k = std::min(k, half.y / std::abs(d.y));
    // Neither component was usable. Infinity times zero would be NaN, so the marker stays at the
    // centre.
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
    // The system holds bare pointers, so a marker has to be off the list before it is destroyed.
    // The others keep their order.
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

bool overlaps(const Rect& a, const Rect& b) {
    // Strict comparisons: rects that only share an edge do not overlap, which lets a label sit
    // flush under another.
    return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y;
}

Rect square(Vec2 c, float r) {
    return {c - Vec2(r), c + Vec2(r)};
}

bool coversAny(const Rect& box, const std::vector<Rect>& rects) {
    for (const Rect& r : rects)
        if (overlaps(box, r)) return true;
    return false;
}

}  // namespace

bool clearOfRects(Vec2& p, float radius, const std::vector<Rect>& rects, Vec2 screen) {
    auto inside = [&](Vec2 q) {
        return q.x - radius >= 0 && q.x + radius <= screen.x && q.y - radius >= 0 &&
               q.y + radius <= screen.y;
    };
    if (!coversAny(square(p, radius), rects)) return true;
    // One step out of a rect may land in the next one (the mission list above the joystick):
    // the candidates are each side of every rect, and the nearest free one wins.
    bool found = false;
    Vec2 best{0};
    float bestDistance = INFINITY;
    for (const Rect& r : rects) {
        // Each candidate sets the square flush against one side. With `p` (50, 50), radius 10 and
        // a rect from (30, 45) to (60, 80), the moves are 30 left, 20 right, 15 down and 40 up, so
        // down wins if it is free.
        const Vec2 sides[4] = {{r.min.x - radius, p.y},
                               {r.max.x + radius, p.y},
                               {p.x, r.min.y - radius},
                               {p.x, r.max.y + radius}};
        for (Vec2 q : sides) {
            float d = glm::length(q - p);
            // The slightly smaller square keeps rounding from turning a flush edge into an overlap
            // with the rect just left.
            if (d >= bestDistance || !inside(q) || coversAny(square(q, radius * 0.999f), rects))
                continue;
            best = q;
            bestDistance = d;
            found = true;
        }
    }
    // When nothing fits, `p` keeps its old value.
    if (found) p = best;
    return found;
}

void stackLabels(std::vector<LabelBox>& labels, const std::vector<Rect>& blocked, Vec2 screen,
                 int maxStack) {
    const Rect whole{{0, 0}, screen};
    auto meets = [&](const Rect& box, size_t upTo, Rect& hit) {
        if (box.min.x < whole.min.x || box.max.x > whole.max.x || box.min.y < whole.min.y ||
            box.max.y > whole.max.y) {
            // Reporting the box itself makes the caller drop it by its own height. That can bring
            // a box back from above the top edge, but never from past a side or the bottom.
            hit = box;
            return true;
        }
        for (const Rect& r : blocked)
            if (overlaps(box, r)) {
                hit = r;
                return true;
            }
        for (size_t i = 0; i < upTo; ++i)
            if (labels[i].shown && overlaps(box, labels[i].box)) {
                hit = labels[i].box;
                return true;
            }
        return false;
    };
    for (size_t i = 0; i < labels.size(); ++i) {
        LabelBox& l = labels[i];
        l.shown = false;
        Rect hit;
        // With `maxStack` 2 a box is tested where it starts and after each of two moves. The move
        // after the last failed test has no effect on the result, as `shown` stays false.
        for (int tries = 0; tries <= maxStack; ++tries) {
            if (!meets(l.box, i, hit)) {
                l.shown = true;
                break;
            }
            // Below what it met (y grows upward), keeping its own height.
            const float h = l.box.height();
            // A box from y 100 to 120 that meets one from 90 to 110 drops by 30, to 70 to 90, with
            // its top on the other's bottom edge.
            const float drop = l.box.max.y - hit.min.y;
            if (drop <= 0 || h <= 0) break;
            l.box.min.y -= drop;
            l.box.max.y -= drop;
        }
    }
}

void HudMarkerSystem::layout(const Camera& camera, Vec2 screen, Vec3 focus,
                             const MarkerLayoutRules& rules,
                             std::vector<LaidOutMarker>& out) const {
    out.clear();
    for (const NavigationMarker* m : markers_) {
        LaidOutMarker l;
        l.marker = m;
        l.focusDistance = glm::length(m->worldPoint() - focus);
        out.push_back(l);
    }
    std::sort(out.begin(), out.end(), [](const LaidOutMarker& a, const LaidOutMarker& b) {
        return a.focusDistance < b.focusDistance;
    });
    // One engaged marker plus the nearest few, a negative count being taken as none. The cut comes
    // before placement, so a marker skipped below is not replaced by a farther one.
    const size_t keep = std::min(out.size(), static_cast<size_t>(1 + std::max(rules.nearest, 0)));
    // Icons keep clear of the HUD and of the icons placed before them (two arrows toward
    // animals in one direction would otherwise sit on each other at the edge).
    blocked_.clear();
    if (rules.keepOut)
        blocked_.insert(blocked_.end(), rules.keepOut->begin(), rules.keepOut->end());
    size_t kept = 0;
    for (size_t i = 0; i < keep; ++i) {
        LaidOutMarker l = out[i];
        l.at = l.marker->placement(camera, screen);
        if (!l.at.onScreen && !l.marker->showOffScreen) continue;
        if (!clearOfRects(l.at.position, rules.iconRadius, blocked_, screen)) continue;
        blocked_.push_back(square(l.at.position, rules.iconRadius));
        // Tied to the nearest marker and not to the first one kept: if the nearest is skipped, no
        // marker is engaged.
        l.engaged = i == 0;
        // Compacts in place. `kept` never passes `i`, so no entry is overwritten before it has
        // been read.
        out[kept++] = l;
    }
    out.resize(kept);
}

namespace {
const bool kRegistered =
    registerType<NavigationMarker>("NavigationMarker", &NavigationMarker::describe);
}  // namespace

}  // namespace wh
