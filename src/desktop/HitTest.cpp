/*
 * Works out what is topmost at a window point, an ad surface, the game's UI or the open world, and
 * lists the things that can be clicked with a point for each. A point is asked of the ad surfaces
 * first and of the UI only when no ad answers. The listing samples every candidate's rectangle
 * through those same hit tests, so a listed point agrees with what a click there would find.
 * Window boxes have y growing downwards while UI rectangles have it growing upwards, and the
 * tester converts between the two.
 */
#include "desktop/HitTest.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace wh::desktop {

using ads::AdPosition;

// The box starts centred on the top edge, so each case changes only what differs. With W = 1280
// and a scaled width of 320, x starts at 480, and TopRight moves it to 960.
Box AdsLayout::banner(const ads::BannerSurface& b) const {
    const float w = b.size.width * dp, h = b.size.height * dp;
    float x = (W - w) / 2, y = 0;
    switch (b.position) {
        case AdPosition::Top:
            break;
        case AdPosition::Bottom:
            y = H - h;
            break;
        case AdPosition::TopLeft:
            x = 0;
            break;
        case AdPosition::TopRight:
            x = W - w;
            break;
        case AdPosition::BottomLeft:
            x = 0;
            y = H - h;
            break;
        case AdPosition::BottomRight:
            x = W - w;
            y = H - h;
            break;
        case AdPosition::Center:
            y = (H - h) / 2;
            break;
    }
    return {x, y, x + w, y + h};
}

// For W = 1280, H = 720 and dp = 1 this gives x 618 to 662 and y 652 to 696.
Box AdsLayout::closeButton() const {
    const float s = 44 * dp;
    const float y1 = H - 24 * dp;
    return {(W - s) / 2, y1 - s, (W + s) / 2, y1};
}

// The 90% caps keep the form inside a small window. For W = 1280, H = 720 and dp = 1 it is 440 by
// 220, at x 420 to 860 and y 250 to 470.
Box AdsLayout::dialog() const {
    const float w = std::min(W * 0.9f, 440 * dp), h = std::min(H * 0.9f, 220 * dp);
    return {(W - w) / 2, (H - h) / 2, (W + w) / 2, (H + h) / 2};
}

// Accept starts at 55% of the form's width and refuse ends at 45%, which leaves a tenth between
// them. In a form at x 420 to 860 with dp = 1, refuse covers 440 to 618 and accept 662 to 840.
Box AdsLayout::accept() const {
    Box d = dialog();
    return {d.x0 + d.w() * 0.55f, d.y1 - 60 * dp, d.x1 - 20 * dp, d.y1 - 20 * dp};
}

Box AdsLayout::refuse() const {
    Box d = dialog();
    return {d.x0 + 20 * dp, d.y1 - 60 * dp, d.x0 + d.w() * 0.45f, d.y1 - 20 * dp};
}

// A full-height panel on the right edge that takes at most half the width. With W = 1280 and dp =
// 1 it begins at x = 980.
Box AdsLayout::inspector() const {
    return {W - std::min(300 * dp, W * 0.5f), 0, W, H};
}

Box AdsLayout::inspectorClose() const {
    Box p = inspector();
    return {p.x0 + 20 * dp, p.y1 - 56 * dp, p.x1 - 20 * dp, p.y1 - 16 * dp};
}

// Takes a point in UI coordinates, not window ones. Graphics that are no raycast targets count
// too, since the question is what is seen. The walk is not cut short: once `shown` is set, the
// remaining calls just return.
bool uiShownAt(World& world, Vec2 p) {
    auto* ui = world.system<UISystem>();
    if (!ui) return false;
    bool shown = false;
    ui->forEachGraphic([&](Graphic& g, const Rect& r, float alpha) {
        // Both alphas multiply: 0.1 on the graphic under 0.1 from the walk gives 0.01, which
        // counts as not drawn.
        if (shown || !r.contains(p) || g.color.a * alpha < 0.02f) return;
        if (auto* t = dynamic_cast<Text*>(&g); t && t->text.empty()) return;
        if (auto* img = dynamic_cast<Image*>(&g);
            img && img->type == Image::Type::Filled && img->fillAmount() <= 0)
            return;
        shown = true;
    });
    return shown;
}

// Climbs from the graphic's own object through its parents, so a label inside a button resolves to
// the button. The nearest object with a live, enabled handler wins; null means that nothing up the
// chain takes presses. The caller does not own the result.
Component* pointerHandlerOf(Graphic& g) {
    for (SceneObject* o = &g.object(); o; o = o->parent())
        for (const auto& c : o->components())
            if (!c->destroyed() && c->isActiveAndEnabled() &&
                dynamic_cast<PointerHandler*>(c.get()))
                return c.get();
    return nullptr;
}

// Scales to the UI's screen size and turns y over. In a 1280x720 window with a 1920x1080 UI
// screen, (640, 180) becomes (960, 810). The lower bound of 1 avoids dividing by zero for a window
// without size.
Vec2 HitTester::toUi(float x, float y) const {
    auto* ui = world.system<UISystem>();
    const Vec2 screen = ui ? ui->screenSize() : Vec2(windowW, windowH);
    return {x / std::max(windowW, 1.f) * screen.x, (1.f - y / std::max(windowH, 1.f)) * screen.y};
}

// The reverse of toUi. Because y turns over, the rectangle's max.y gives the top edge of the box:
// with the same sizes, UI y 810 to 1080 becomes window y 0 to 180.
Box HitTester::toWindow(const Rect& r) const {
    auto* ui = world.system<UISystem>();
    const Vec2 screen = ui ? ui->screenSize() : Vec2(windowW, windowH);
    const float sx = windowW / std::max(screen.x, 1.f), sy = windowH / std::max(screen.y, 1.f);
    return {r.min.x * sx, windowH - r.max.y * sy, r.max.x * sx, windowH - r.min.y * sy};
}

// The result may point into `scratch`, so the caller must keep that alive as long as it uses the
// pointer. Surfaces set on the tester take precedence and leave `scratch` untouched.
const ads::Surfaces* HitTester::adSurfaces(ads::Surfaces& scratch) const {
    if (surfaces) return surfaces;
    auto* sdk = world.system<ads::Ads>();
    if (!sdk || !sdk->available()) return nullptr;
    scratch = sdk->surfaces();
    return &scratch;
}

Hit HitTester::adAt(float x, float y) const {
    Hit h;
    ads::Surfaces scratch;
    const ads::Surfaces* shown = adSurfaces(scratch);
    if (!shown) return h;
    const ads::Surfaces& s = *shown;
    const AdsLayout L(windowW, windowH);
    // The topmost surface first: the consent form, the inspector, a full-screen ad, banners
    // (the newest over the older).
    if (s.consentForm) {
        // The form is modal: a point outside its dialog still reports ConsentForm, so nothing
        // beneath can be hit.
        h.kind = L.accept().contains(x, y)   ? HitKind::ConsentAccept
                 : L.refuse().contains(x, y) ? HitKind::ConsentRefuse
                                             : HitKind::ConsentForm;
        return h;
    }
    // Unlike the form, the inspector takes only points inside its panel; others go on to the
    // surfaces below.
    if (s.inspector && L.inspector().contains(x, y)) {
        h.kind = L.inspectorClose().contains(x, y) ? HitKind::InspectorClose : HitKind::Inspector;
        return h;
    }
    if (s.fullScreen) {
        // A full-screen ad takes every point that gets this far. Until it is closable, the close
        // button's area counts as plain ad.
        h.kind = s.fullScreen->closable && L.closeButton().contains(x, y) ? HitKind::FullScreenClose
                                                                          : HitKind::FullScreen;
        return h;
    }
    // Hidden or unloaded banners are passed over, so a point in their box reaches whatever lies
    // under it.
    for (auto it = s.banners.rbegin(); it != s.banners.rend(); ++it)
        if (!it->hidden && it->loaded && L.banner(*it).contains(x, y)) {
            h.kind = HitKind::Banner;
            h.bannerId = it->id;
            h.rectangle = it->size == ads::AdSize::MediumRectangle();
            return h;
        }
    return h;
}

Hit HitTester::uiAt(float x, float y) const {
    Hit h;
    auto* ui = world.system<UISystem>();
    if (!ui) return h;
    const Vec2 p = toUi(x, y);
    // Where nothing of the UI is drawn a mouse is over the open world, even above a raycast
    // target that draws nothing (the touch look-drag area).
    if (!uiShownAt(world, p)) return h;
    // UiShown stands when something is drawn here but the raycast finds no target. Ui means that a
    // target was found, though its handler may still be null.
    h.kind = HitKind::UiShown;
    if (Graphic* g = ui->raycast(p)) {
        h.kind = HitKind::Ui;
        h.graphic = g;
        h.handler = pointerHandlerOf(*g);
    }
    return h;
}

Hit HitTester::at(float x, float y) const {
    Hit h = adAt(x, y);
    if (h.kind != HitKind::World) return h;
    return uiAt(x, y);
}

namespace {

// A target's rect is looked at on a grid of this many cells a side.
constexpr int kGrid = 12;

// Prefers the text of an active direct child, so a button whose child reads "Play" is labelled
// "Play". Deeper descendants are not searched; the object's own text and then its name are the
// fallbacks.
std::string labelOf(SceneObject& o) {
    for (SceneObject* c : o.children())
        if (c->activeInHierarchy())
            if (auto* t = c->getComponent<Text>(); t && t->isActiveAndEnabled() && !t->text.empty())
                return t->text;
    if (auto* t = o.getComponent<Text>(); t && !t->text.empty()) return t->text;
    return o.name();
}

bool visible(Graphic& g, float alpha) {
    if (g.color.a * alpha < 0.02f) return false;
    if (auto* img = dynamic_cast<Image*>(&g);
        img && img->type == Image::Type::Filled && img->fillAmount() <= 0)
        return false;
    return true;
}

// Fills in the uncovered share and the point of a target from its cells: `mine(x, y)` tells
// whether the target is top-most at a point.
template <class Mine>
void findUncovered(Target& t, Mine mine) {
    bool good[kGrid][kGrid];
    int count = 0;
    for (int j = 0; j < kGrid; ++j)
        for (int i = 0; i < kGrid; ++i) {
            // Samples are taken at cell centres: a rectangle from x = 100 to 220 has cells 10
            // wide, sampled at 105, 115 and so on up to 215.
            const float x = t.rect.x0 + (i + 0.5f) * t.rect.w() / kGrid;
            const float y = t.rect.y0 + (j + 0.5f) * t.rect.h() / kGrid;
            good[j][i] = mine(x, y);
            count += good[j][i];
        }
    // 36 good cells of 144 give 0.25. With none, the share is 0 and the point is left unset;
    // listTargets drops such a target.
    t.uncovered = static_cast<float>(count) / (kGrid * kGrid);
    if (count == 0) return;
    // The largest 4-connected group of uncovered cells, and its cell nearest the group's
    // centre (so the point lies in the group even when the group is not convex).
    int group[kGrid][kGrid] = {};
    int best = 0, bestSize = 0, groups = 0;
    for (int j = 0; j < kGrid; ++j)
        for (int i = 0; i < kGrid; ++i) {
            if (!good[j][i] || group[j][i]) continue;
            ++groups;
            int size = 0;
            // A cell is marked with its group when pushed, not when popped, so it enters the stack
            // at most once and one slot per cell is enough.
            int stack[kGrid * kGrid][2], top = 0;
            stack[top][0] = i, stack[top][1] = j, ++top;
            group[j][i] = groups;
            while (top) {
                --top;
                const int ci = stack[top][0], cj = stack[top][1];
                ++size;
                const int n[4][2] = {{ci + 1, cj}, {ci - 1, cj}, {ci, cj + 1}, {ci, cj - 1}};
                for (const auto& [ni, nj] : n)
                    if (ni >= 0 && nj >= 0 && ni < kGrid && nj < kGrid && good[nj][ni] &&
                        !group[nj][ni]) {
                        group[nj][ni] = groups;
                        stack[top][0] = ni, stack[top][1] = nj, ++top;
                    }
            }
            // Groups are numbered from 1, as 0 marks cells not in any group. At least one good
            // cell exists here, so `best` is a real group and the division by `bestSize` below is
            // never by zero. On equal sizes the first group found stays.
            if (size > bestSize) bestSize = size, best = groups;
        }
    float cx = 0, cy = 0;
    for (int j = 0; j < kGrid; ++j)
        for (int i = 0; i < kGrid; ++i)
            if (group[j][i] == best) cx += i, cy += j;
    cx /= bestSize, cy /= bestSize;
    float bestD = 1e9f;
    for (int j = 0; j < kGrid; ++j)
        for (int i = 0; i < kGrid; ++i)
            if (group[j][i] == best) {
                const float d = (i - cx) * (i - cx) + (j - cy) * (j - cy);
                // Ties keep the first cell. With the whole grid free the mean is 5.5 and cell (5,
                // 5) wins, so a rectangle from x = 100 to 220 gets x = 155.
                if (d < bestD) {
                    bestD = d;
                    t.x = std::round(t.rect.x0 + (i + 0.5f) * t.rect.w() / kGrid);
                    t.y = std::round(t.rect.y0 + (j + 0.5f) * t.rect.h() / kGrid);
                }
            }
}

}  // namespace

// Ads come before UI controls in `out`, whose old content is discarded. The targets hold raw
// handler pointers, so they must not be followed after those components are gone.
void listTargets(const HitTester& tester, std::vector<Target>& out) {
    out.clear();
    const AdsLayout L(tester.windowW, tester.windowH);
    auto add = [&](const char* kind, std::string label, Box rect, auto mine,
                   Component* handler = nullptr, uint64_t bannerId = 0) {
        Target t;
        t.handler = handler;
        t.bannerId = bannerId;
        t.kind = kind;
        t.label = std::move(label);
        t.rect = rect;
        // A part beyond the window's edge cannot be clicked.
        findUncovered(t, [&](float x, float y) {
            return x >= 0 && y >= 0 && x < tester.windowW && y < tester.windowH && mine(x, y);
        });
        // Rounded only after the sampling, which works on the exact rectangle.
        t.rect = {std::round(rect.x0), std::round(rect.y0), std::round(rect.x1),
                  std::round(rect.y1)};
        if (t.uncovered > 0) out.push_back(std::move(t));
    };
    // `k` is captured by value because the returned lambda outlives this call.
    auto adKindAt = [&](HitKind k) {
        return [&tester, k](float x, float y) { return tester.adAt(x, y).kind == k; };
    };
    ads::Surfaces scratch;
    if (const ads::Surfaces* shown = tester.adSurfaces(scratch)) {
        const ads::Surfaces& s = *shown;
        for (const auto& b : s.banners) {
            if (b.hidden || !b.loaded) continue;
            const uint64_t id = b.id;
            const bool rect = b.size == ads::AdSize::MediumRectangle();
            // The id is compared as well as the kind, so cells under a newer overlapping banner
            // count as covered.
            add(
                "ad", rect ? "rectangle" : "banner", L.banner(b),
                [&tester, id](float x, float y) {
                    Hit h = tester.adAt(x, y);
                    return h.kind == HitKind::Banner && h.bannerId == id;
                },
                nullptr, id);
        }
        if (s.fullScreen) {
            // The close button's cells report FullScreenClose, so the ad's own point never falls
            // on the button.
            add("ad", "full-screen", Box{0, 0, L.W, L.H}, adKindAt(HitKind::FullScreen));
            if (s.fullScreen->closable)
                add("ad-close", "close", L.closeButton(), adKindAt(HitKind::FullScreenClose));
        }
        if (s.consentForm) {
            add("consent-accept", "Accept", L.accept(), adKindAt(HitKind::ConsentAccept));
            add("consent-refuse", "Refuse", L.refuse(), adKindAt(HitKind::ConsentRefuse));
        }
        if (s.inspector)
            add("inspector-close", "Close", L.inspectorClose(), adKindAt(HitKind::InspectorClose));
    }
    auto* ui = tester.world.system<UISystem>();
    if (!ui) return;
    // The controls: raycast targets that are drawn and whose presses a control takes. One
    // target per control, the rect of its own graphic (or the first one found under it).
    std::vector<std::pair<Component*, Rect>> controls;
    ui->forEachGraphic([&](Graphic& g, const Rect& r, float alpha) {
        if (!g.raycastTarget || !visible(g, alpha)) return;
        Component* h = pointerHandlerOf(g);
        if (!h) return;
        for (auto& [c, rect] : controls)
            if (c == h) {
                // A child graphic may be met before the control's own; the own rectangle then
                // replaces it, while the control keeps its place in the list.
                if (&h->object() == &g.object()) rect = r;
                return;
            }
        controls.emplace_back(h, r);
    });
    for (auto& [handler, rect] : controls) {
        // A plain copy for the lambda to capture: structured bindings cannot be captured before
        // C++20.
        Component* h = handler;
        add(
            "ui", labelOf(h->object()), tester.toWindow(rect),
            [&tester, h](float x, float y) {
                Hit hit = tester.at(x, y);
                return hit.kind == HitKind::Ui && hit.handler == h;
            },
            h);
    }
}

// Repeats the conditions listTargets samples with, so a new kind needs a case in both places. A
// non-zero bannerId tells a banner from a full-screen ad, as both have the kind "ad".
bool topMostAt(const HitTester& tester, const Target& t, float x, float y) {
    const Hit h = tester.at(x, y);
    if (t.kind == "ui") return h.kind == HitKind::Ui && h.handler == t.handler;
    if (t.kind == "ad")
        return t.bannerId ? h.kind == HitKind::Banner && h.bannerId == t.bannerId
                          : h.kind == HitKind::FullScreen;
    if (t.kind == "ad-close") return h.kind == HitKind::FullScreenClose;
    if (t.kind == "consent-accept") return h.kind == HitKind::ConsentAccept;
    if (t.kind == "consent-refuse") return h.kind == HitKind::ConsentRefuse;
    if (t.kind == "inspector-close") return h.kind == HitKind::InspectorClose;
    return false;
}

// Keeps a target's earlier point while it still hits the same target, so the point does not jump
// when the rectangle or its cover changes a little. Only x and y are carried over; the rectangle
// and uncovered share stay fresh. The old handler pointers are compared, never followed.
void keepPoints(const HitTester& tester, const std::vector<Target>& before,
                std::vector<Target>& now) {
    for (Target& t : now)
        for (const Target& b : before)
            if (b.kind == t.kind && b.label == t.label && b.handler == t.handler &&
                b.bannerId == t.bannerId && topMostAt(tester, t, b.x, b.y)) {
                t.x = b.x;
                t.y = b.y;
                break;
            }
}

std::string targetsJson(double gameTime, const std::vector<Target>& targets) {
    auto quoted = [](const std::string& s) {
        std::string q = "\"";
        for (char c : s) {
            if (c == '"' || c == '\\') {
                q += '\\';
                q += c;
            } else if (static_cast<unsigned char>(c) < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                q += buf;
            } else {
                q += c;
            }
        }
        return q + "\"";
    };
    char buf[160];
    std::snprintf(buf, sizeof buf, "{\"t\": %.3f, \"targets\": [", gameTime);
    std::string line = buf;
    for (size_t i = 0; i < targets.size(); ++i) {
        const Target& t = targets[i];
        if (i) line += ", ";
        line += "{\"kind\": " + quoted(t.kind) + ", \"label\": " + quoted(t.label);
        // Only numbers go through the fixed buffer; the kind and label, whose length is not
        // bounded, are appended to the string directly.
        std::snprintf(buf, sizeof buf,
                      ", \"x\": %.0f, \"y\": %.0f, \"rect\": [%.0f, %.0f, %.0f, %.0f]}", t.x, t.y,
                      t.rect.x0, t.rect.y0, t.rect.x1, t.rect.y1);
        line += buf;
    }
    return line + "]}";
}

}  // namespace wh::desktop
