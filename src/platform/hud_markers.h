// Navigation markers: an icon on the HUD for a scene object, drawn over the object when it
// is on screen, or at the screen's edge pointing toward it when it is not, with its distance.
// The world keeps the markers and says where each goes; the desktop front end draws them.
#pragma once

#include <string>
#include <vector>

#include "platform/camera.h"
#include "platform/engine.h"
#include "platform/ui.h"

namespace wh {

// Where a marker goes on a screen, in pixels from the bottom-left corner, y up.
struct MarkerPlacement {
    bool onScreen = false;  // over the object itself
    Vec2 position{0};       // the icon's centre
    // Off screen: the direction from the screen's centre toward the object, in degrees
    // counter-clockwise from the right (0 right, 90 up, 180 left, -90 down), for an arrow.
    float angle = 0;
    float distance = 0;   // metres from the camera to the object
    bool behind = false;  // the object is behind the camera
};

// A point on the screen with `edgePadding` pixels kept free along each side is on screen;
// otherwise the marker sits where the line from the screen's centre toward the point meets
// the padded edge. A point behind the camera is never on screen: its marker points the way
// the camera would have to turn, and a point straight behind points down.
MarkerPlacement placeMarker(const Camera& camera, Vec3 worldPoint, Vec2 screen, float edgePadding);

class NavigationMarker : public Component {
  public:
    static void describe(TypeBuilder<NavigationMarker>& t);
    std::string icon = "marker";  // the front end's icon name
    Color color{1, 1, 1, 1};
    std::string text;  // optional label beside the icon
    bool showDistance = true;
    Vec3 offset{0, 2, 0};       // metres above (or beside) the object's position, world axes
    float edgePadding = 48;     // pixels kept free at the screen's edges
    bool showOffScreen = true;  // else only drawn while the object is on screen
    // Optional: a bar under the icon, drawn while the object is on screen, filled to this
    // slider's normalised value (a health slider elsewhere on the HUD, mirrored over the head).
    Ref<Slider> bar;

    Vec3 worldPoint() const { return transform().position() + offset; }
    MarkerPlacement placement(const Camera& camera, Vec2 screen) const;

    void onEnable() override;
    void onDisable() override;
};

// What a crowded HUD keeps: the engaged marker, the nearest few, each clear of the HUD's own
// panels and controls, with labels that never overlap.
struct MarkerLayoutRules {
    // Besides the engaged marker (the one nearest the focus point, the object the camera
    // follows), this many of the nearest are drawn; the rest are left off.
    int nearest = 3;
    float iconRadius = 21;  // pixels: the icon's half size, kept clear of `keepOut`
    // Screen rects (pixels, y up) that no icon or label may cover: the mission list, the
    // joystick, the buttons, the timer.
    const std::vector<Rect>* keepOut = nullptr;
};

// One marker to draw.
struct LaidOutMarker {
    const NavigationMarker* marker = nullptr;
    MarkerPlacement at;    // `position` moved clear of the keep-out rects
    bool engaged = false;  // the first one laid out, drawn strongest
    float focusDistance = 0;
};

// Moves a square of half size `radius` centred on `p` to the nearest place on the screen
// where it covers none of `rects`, trying each side of each rect it meets; false when there
// is none within the screen.
bool clearOfRects(Vec2& p, float radius, const std::vector<Rect>& rects, Vec2 screen);

// A label box to place: `box` is where it wants to go (below its icon). Laid out in order,
// each one keeps clear of the boxes placed before it, of `blocked` and of the screen's edges:
// where it meets one it is stacked just below it, at most `maxStack` times, and is left off
// (`shown` false) when it still meets something.
struct LabelBox {
    Rect box;
    bool shown = false;
};
void stackLabels(std::vector<LabelBox>& labels, const std::vector<Rect>& blocked, Vec2 screen,
                 int maxStack = 2);

// The enabled markers, in the order they were enabled.
class HudMarkerSystem : public WorldSystem {
  public:
    HudMarkerSystem() { markers_.reserve(32); }
    const std::vector<NavigationMarker*>& markers() const { return markers_; }

    struct Placed {
        const NavigationMarker* marker;
        MarkerPlacement at;
    };
    // The placement of every marker to draw for this camera and screen (`out` is cleared).
    void place(const Camera& camera, Vec2 screen, std::vector<Placed>& out) const;
    // The markers to draw, engaged one first, then by distance from `focus`; each moved
    // clear of the rules' keep-out rects, or left off where it cannot be (`out` is cleared).
    void layout(const Camera& camera, Vec2 screen, Vec3 focus, const MarkerLayoutRules& rules,
                std::vector<LaidOutMarker>& out) const;

  private:
    friend class NavigationMarker;
    std::vector<NavigationMarker*> markers_;
    mutable std::vector<Rect> blocked_;  // the layout's scratch, kept to allocate once
};

}  // namespace wh
