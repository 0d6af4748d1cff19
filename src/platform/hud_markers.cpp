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
    auto* hm = world().system<HudMarkerSystem>();
    // The blow that switches the marker off (a kill) is still a fall of its bar.
    hm->watchBar(*this, world().time().time, 0);
    auto& v = hm->markers_;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

void ReachMarker::onEnable() {
    if (!restKnown_) {
        rest_ = transform().localPosition();
        restKnown_ = true;
    }
    world().system<HudMarkerSystem>()->reaches_.push_back(this);
}

void ReachMarker::onDisable() {
    auto& v = world().system<HudMarkerSystem>()->reaches_;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
    swinging = false;
}

const BarFall* HudMarkerSystem::fall(size_t back) const {
    if (back >= std::min(fallsTotal_, kFalls)) return nullptr;
    return &falls_[(fallsTotal_ - 1 - back) % kFalls];
}

void HudMarkerSystem::watchBar(NavigationMarker& m, double now, float dt) {
    const Slider* bar = m.bar.get();
    if (!bar) return;
    const float v = std::clamp(bar->normalizedValue(), 0.f, 1.f);
    if (m.barValue < 0) {
        m.barValue = m.barTrail = v;
        return;
    }
    if (v < m.barValue - 1e-5f) {
        // The lost part starts at the higher of the old value and what was still showing.
        m.barTrail = std::max(m.barTrail, m.barValue);
        m.barFellAt = now;
        ++m.barFalls;
        falls_[fallsTotal_ % kFalls] = {&m.marked(), m.barValue, v, now};
        ++fallsTotal_;
        for (ReachMarker* r : reaches_)
            if (r->swinging) r->landed = true;
    } else if (now - m.barFellAt >= kTrailHold) {
        m.barTrail = std::max(v, m.barTrail - kTrailSink * dt);
    }
    m.barTrail = std::max(m.barTrail, v);
    m.barValue = v;
}

void HudMarkerSystem::visibility() {
    const double now = world().time().time;
    const float dt = lastTime_ < 0 ? 0.f : static_cast<float>(now - lastTime_);
    lastTime_ = now;
    for (ReachMarker* r : reaches_) {
        // A swing lasts from the part's leaving its rest (a blow may land as it starts) to
        // its coming back; it counts once it has gone `minSwing` out.
        const Vec3 p = r->transform().localPosition();
        const float away = glm::length(p - r->rest_);
        const bool out = away > ReachMarker::kRestTolerance;
        if (out && !r->swinging) {
            r->swinging = true;
            r->extended = false;
            r->swungAt = now;
            r->endedAt = -1e9;
            r->landed = false;
            r->reach = 0;
        }
        if (!r->swinging) continue;
        if (away > r->minSwing && !r->extended) {
            r->extended = true;
            ++r->swings;
        }
        // Measured in the parent's space, where the part's own rest is; the parent's
        // ground plane is its x-z plane.
        const float ground = glm::length(Vec2(p.x, p.z));
        if (ground > r->reach) {
            r->reach = ground;
            r->reachPoint = p;
        }
        if (!out) {
            r->swinging = false;
            r->endedAt = now;
        }
    }
    // After the swings, so that a blow landing as a paw leaves its rest counts for it.
    for (NavigationMarker* m : markers_) watchBar(*m, now, dt);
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
    t.field("reach", &NavigationMarker::reach);
    t.field("target", &NavigationMarker::target);
    t.probe("barValue", &NavigationMarker::barValue);
    t.probe("barTrail", &NavigationMarker::barTrail);
    t.probe("barFalls", &NavigationMarker::barFalls);
}

void ReachMarker::describe(TypeBuilder<ReachMarker>& t) {
    t.field("minSwing", &ReachMarker::minSwing);
    t.field("radius", &ReachMarker::radius);
    t.field("color", &ReachMarker::color);
    t.probe("swinging", &ReachMarker::swinging);
    t.probe("swings", &ReachMarker::swings);
    t.probe("extended", &ReachMarker::extended);
    t.probe("reach", &ReachMarker::reach);
    t.probe("reachPoint", &ReachMarker::reachPoint);
    t.probe("landed", &ReachMarker::landed);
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
                 int maxStack, float maxShift) {
    const Rect whole{{0, 0}, screen};
    auto meets = [&](const Rect& box, size_t upTo, Rect& hit) {
        if (box.min.x < whole.min.x || box.max.x > whole.max.x || box.min.y < whole.min.y ||
            box.max.y > whole.max.y) {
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
        const Vec2 wanted = l.box.min;
        Rect hit;
        for (int tries = 0; tries <= maxStack; ++tries) {
            if (!meets(l.box, i, hit)) {
                // Too far from its icon, a label would be read as another's.
                l.shown = glm::length(l.box.min - wanted) <= maxShift;
                break;
            }
            // Just past what it met, its own way (y grows upward), keeping its size.
            if (l.box.height() <= 0 || l.box.width() <= 0) break;
            const Vec2 a = l.away;
            const float shift = a.y < 0   ? l.box.max.y - hit.min.y
                                : a.y > 0 ? hit.max.y - l.box.min.y
                                : a.x < 0 ? l.box.max.x - hit.min.x
                                          : hit.max.x - l.box.min.x;
            if (shift <= 0) break;
            l.box.min += a * shift;
            l.box.max += a * shift;
        }
    }
}

void HudMarkerSystem::layout(const Camera& camera, Vec2 screen, Vec3 focus,
                             const MarkerLayoutRules& rules,
                             std::vector<LaidOutMarker>& out) const {
    out.clear();
    for (size_t i = 0; i < markers_.size(); ++i) {
        const NavigationMarker* m = markers_[i];
        LaidOutMarker l;
        l.marker = m;
        l.order = static_cast<int>(i);
        l.focusDistance = glm::length(m->worldPoint() - focus);
        const Vec3 d = m->marked().transform().position() - focus;
        l.groundDistance = glm::length(Vec2(d.x, d.z));
        l.near = m->reach > 0 && l.groundDistance <= m->reach;
        l.inReach = l.near;
        const Vec2 ahead(rules.focusForward.x, rules.focusForward.z);
        if (l.near && glm::length(ahead) > 1e-6f && l.groundDistance > 1e-4f) {
            const float c = glm::dot(glm::normalize(ahead), Vec2(d.x, d.z) / l.groundDistance);
            l.inReach = c >= std::cos(glm::radians(rules.frontAngle));
        }
        out.push_back(l);
    }
    // Ties (two markers of one object) go to the one enabled first: an animal's own marker
    // before a circle shown over it later.
    std::sort(out.begin(), out.end(), [](const LaidOutMarker& a, const LaidOutMarker& b) {
        if (a.focusDistance != b.focusDistance) return a.focusDistance < b.focusDistance;
        return a.order < b.order;
    });
    const size_t keep = std::min(out.size(), static_cast<size_t>(1 + std::max(rules.nearest, 0)));
    // Icons keep clear of the HUD and of the icons placed before them (two arrows toward
    // animals in one direction would otherwise sit on each other at the edge), with a gap,
    // so that an icon moved beside the mission list does not stick to its edge.
    const float gap = std::max(rules.gap, 0.f);
    blocked_.clear();
    if (rules.keepOut)
        for (const Rect& r : *rules.keepOut)
            blocked_.push_back({r.min - Vec2(gap), r.max + Vec2(gap)});
    size_t kept = 0, primaries = 0;
    for (size_t i = 0; i < out.size() && primaries < keep; ++i) {
        LaidOutMarker l = out[i];
        // A second marker of an object already laid out goes round that one's icon.
        const LaidOutMarker* same = nullptr;
        for (size_t k = 0; k < kept; ++k)
            if (!out[k].overlay && &out[k].marker->marked() == &l.marker->marked()) same = &out[k];
        if (same) {
            l.at = same->at;
            l.engaged = same->engaged;
            l.overlay = true;
            out[kept++] = l;
            continue;
        }
        l.at = l.marker->placement(camera, screen);
        if (!l.at.onScreen && !l.marker->showOffScreen) continue;
        if (!clearOfRects(l.at.position, rules.iconRadius, blocked_, screen)) continue;
        blocked_.push_back(square(l.at.position, rules.iconRadius + gap));
        l.engaged = primaries == 0;
        ++primaries;
        out[kept++] = l;
    }
    out.resize(kept);
}

namespace {
const bool kRegistered =
    registerType<NavigationMarker>("NavigationMarker", &NavigationMarker::describe);
const bool kReachRegistered = registerType<ReachMarker>("ReachMarker", &ReachMarker::describe);
}  // namespace

}  // namespace wh
