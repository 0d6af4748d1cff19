// What a click at a window point reaches: one answer for the whole desktop, used by the ads
// layer and the UI layer to route presses and by the target report, so that what a test reads
// from here is what a click does.
//
// Everything here is in window points (top-left origin, y down), the units of the window's
// mouse events. The UI counts its own screen pixels from the bottom left; the conversions are
// here too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ads.h"
#include "platform/engine.h"
#include "platform/ui.h"

namespace wh::desktop {

struct Box {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool contains(float x, float y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
    float w() const { return x1 - x0; }
    float h() const { return y1 - y0; }
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};

// Where the ad SDK's surfaces sit in a window. A density-independent ad point is one window
// point: a desktop window is looked at from arm's length like a monitor, not held like a phone,
// so an ad keeps its nominal size instead of growing with the window.
struct AdsLayout {
    float W, H;
    float dp = 1;
    AdsLayout(float w, float h) : W(w), H(h) {}

    Box banner(const ads::BannerSurface& b) const;
    // The full-screen ad's close button: at the bottom centre, where no game control sits in
    // any scene (the corners hold the pause button and the on-screen controls).
    Box closeButton() const;
    Box dialog() const;  // the consent form
    Box accept() const;
    Box refuse() const;
    Box inspector() const;  // a side panel on the right
    Box inspectorClose() const;
};

enum class HitKind {
    World,            // nothing of the UI or the ads: the devices get it
    Ui,               // a UI raycast target (`graphic`; `handler` takes its presses, if any)
    UiShown,          // something of the UI is drawn there but takes no press (a caption, a panel)
    Banner,           // a banner or rectangle (`bannerId`)
    FullScreen,       // the body of a full-screen ad
    FullScreenClose,  // its close button, while it can be closed
    ConsentForm,      // the consent form or the shade around it
    ConsentAccept,
    ConsentRefuse,
    Inspector,
    InspectorClose,
};

struct Hit {
    HitKind kind = HitKind::World;
    uint64_t bannerId = 0;
    bool rectangle = false;  // a Banner hit: the medium rectangle
    Graphic* graphic = nullptr;
    Component* handler = nullptr;  // the pointer handler a press there goes to
    bool isAd() const {
        return kind != HitKind::World && kind != HitKind::Ui && kind != HitKind::UiShown;
    }
};

// The window's size in points and the world it shows.
struct HitTester {
    World& world;
    float windowW, windowH;
    // The ad surfaces to test against; null: the ones the world's ad SDK shows now.
    const ads::Surfaces* surfaces = nullptr;

    Hit at(float x, float y) const;
    // Only the ads' part: World when no ad surface is at the point.
    Hit adAt(float x, float y) const;
    // Only the UI's part.
    Hit uiAt(float x, float y) const;

    Vec2 toUi(float x, float y) const;
    // Whether there are ad surfaces to look at, and what they are (in `scratch` when asked
    // from the SDK).
    const ads::Surfaces* adSurfaces(ads::Surfaces& scratch) const;
    Box toWindow(const Rect& uiRect) const;
};

// Whether anything of the UI is drawn at a UI screen point: a button, a panel, a caption. A
// raycast target that draws nothing (the touch look-drag area) does not count.
bool uiShownAt(World& world, Vec2 uiPoint);
// The component a press on this graphic goes to: the first enabled pointer handler on its
// object or above it, or null.
Component* pointerHandlerOf(Graphic& g);

// Something a player can click and see.
struct Target {
    std::string
        kind;  // "ui", "ad", "ad-close", "consent-accept", "consent-refuse", "inspector-close"
    std::string label;    // a button's text, else its object's name
    Box rect;             // the whole of it, in window points
    float x = 0, y = 0;   // a point where it is top-most: the centre of its largest uncovered part
    float uncovered = 0;  // the share of its rect where it is top-most
    Component* handler = nullptr;  // ui: the control
    uint64_t bannerId = 0;         // ad: the banner or rectangle (0: the full-screen ad)
    bool operator==(const Target& o) const {
        return kind == o.kind && label == o.label && x == o.x && y == o.y && rect.x0 == o.rect.x0 &&
               rect.y0 == o.rect.y0 && rect.x1 == o.rect.x1 && rect.y1 == o.rect.y1;
    }
};

// Every clickable thing on screen with the part of it that is top-most; those fully covered
// are left out. `out` is reused.
void listTargets(const HitTester& t, std::vector<Target>& out);
// Whether the target is what a click at the point reaches.
bool topMostAt(const HitTester& tester, const Target& t, float x, float y);
// Keeps the points of the targets that were listed before where they still reach their
// target, so that an animated button does not make a new report every frame.
void keepPoints(const HitTester& tester, const std::vector<Target>& before,
                std::vector<Target>& now);
// One line of JSON for a target report.
std::string targetsJson(double gameTime, const std::vector<Target>& targets);

}  // namespace wh::desktop
