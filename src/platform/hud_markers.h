// Navigation markers: an icon on the HUD for a scene object, drawn over the object when it
// is on screen, or at the screen's edge pointing toward it when it is not, with its distance.
// The world keeps the markers and says where each goes; the desktop front end draws them.
//
// The kind also keeps what makes a blow felt, from facts every world has: a marker's bar
// that falls (the slider it mirrors lost value: the animal was struck) and a part that swings
// out from where it rests and back (a paw). Both are brought up to date in the visibility
// phase, after the hits and the animation of the frame, from game time alone, so that
// headless runs see the same feedback the window shows.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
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
    // Metres on the ground between the marked object and the focus (the wolf) within which
    // the marker shows its in-reach look; 0: never.
    float reach = 0;
    // The object marked, when not the marker's own (a circle kept elsewhere in the scene
    // that marks an animal); none: its own object.
    ObjectRef target;

    // Read-only, kept by the world: the bar's last normalised value (-1 before it is first
    // seen); the part it just lost, held for a moment at the old value and then sinking to
    // the bar; when it last fell (game time) and how often.
    float barValue = -1;
    float barTrail = -1;
    double barFellAt = -1e9;
    int barFalls = 0;

    const SceneObject& marked() const { return target ? *target : object(); }
    Vec3 worldPoint() const { return marked().transform().position() + offset; }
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
    float gap = 8;  // pixels kept free between an icon and a keep-out rect or another icon
    // The way the focus faces (on the ground; zero: any way counts as in front), and how far
    // off it, in degrees either side, a marked object still counts as in front: a paw
    // reaches ahead, so an animal beside the wolf is near but not in reach.
    Vec3 focusForward{0};
    float frontAngle = 35;
};

// One marker to draw.
struct LaidOutMarker {
    const NavigationMarker* marker = nullptr;
    MarkerPlacement at;    // `position` moved clear of the keep-out rects
    bool engaged = false;  // the first one laid out, drawn strongest
    float focusDistance = 0;
    float groundDistance = 0;  // metres on the ground between the marked object and the focus
    bool near = false;         // within the marker's `reach` of the focus, whichever way
    bool inReach = false;      // near, and in front of the focus
    // Marks an object that a marker laid out before it marks too: drawn round that one's
    // icon, in the same place, without a label of its own.
    bool overlay = false;
    int order = 0;  // its place among the enabled markers
};

// Moves a square of half size `radius` centred on `p` to the nearest place on the screen
// where it covers none of `rects`, trying each side of each rect it meets; false when there
// is none within the screen.
bool clearOfRects(Vec2& p, float radius, const std::vector<Rect>& rects, Vec2 screen);

// A label box to place: `box` is where it wants to go (beside its icon). Laid out in order,
// each one keeps clear of the boxes placed before it, of `blocked` and of the screen's edges:
// where it meets one it is moved just past it its `away` way, at most `maxStack` times, and
// is left off (`shown` false) when it still meets something or has moved more than
// `maxShift` pixels from where it wanted to go.
// A label may move another way than down: an arrow at the bottom edge stacks its labels
// upward, one at a side edge inward (`away` is one of the four axis directions).
struct LabelBox {
    Rect box;
    bool shown = false;
    Vec2 away{0, -1};
};
void stackLabels(std::vector<LabelBox>& labels, const std::vector<Rect>& blocked, Vec2 screen,
                 int maxStack = 2, float maxShift = INFINITY);

// A part that swings out and back (a paw): the world keeps how far out it went, so the HUD
// can show the reach of every swing, and whether a marker's bar fell while it was out (the
// swing landed). It rests where it stood, in its parent's space, when first enabled.
class ReachMarker : public Component {
  public:
    static void describe(TypeBuilder<ReachMarker>& t);
    float minSwing = 0.5f;    // metres from its rest before the part counts as swung out
    float radius = 0.3f;      // metres: the part's own size, added to the reach shown
    Color color{1, 1, 1, 1};  // the front end's mark of a swing that landed nothing

    static constexpr float kRestTolerance = 0.02f;  // metres: nearer than this it rests

    // Read-only, kept by the world. A swing lasts from the part's leaving its rest to its
    // coming back; `swings` counts those that went `minSwing` out (`extended`).
    bool swinging = false;
    bool extended = false;
    int swings = 0;
    // The farthest point of the current or last swing in the parent's space, and its
    // distance on the parent's ground plane from the parent's origin (metres).
    Vec3 reachPoint{0};
    float reach = 0;
    double swungAt = -1e9;  // game time the current or last swing began
    double endedAt = -1e9;  // game time it came back (-1e9 while out)
    bool landed = false;    // a marker's bar fell during it

    // The rest point in the parent's space.
    Vec3 rest() const { return rest_; }
    void onEnable() override;
    void onDisable() override;

  private:
    friend class HudMarkerSystem;
    Vec3 rest_{0};
    bool restKnown_ = false;
};

// A marker's bar that fell, kept a moment after the marker itself may be switched off (the
// blow that kills switches the animal's marker off in the same frame).
struct BarFall {
    ObjectRef object;  // the marked object
    float from = 0, to = 0;
    double time = -1e9;  // game time
};

// The enabled markers, in the order they were enabled.
class HudMarkerSystem : public WorldSystem {
  public:
    // How long a bar's lost part stays at the old value, and how fast it then sinks (of
    // the bar's whole length per second).
    static constexpr double kTrailHold = 0.45;
    static constexpr float kTrailSink = 1.2f;
    static constexpr size_t kFalls = 8;

    HudMarkerSystem() {
        markers_.reserve(32);
        reaches_.reserve(8);
    }
    const std::vector<NavigationMarker*>& markers() const { return markers_; }
    const std::vector<ReachMarker*>& reachMarkers() const { return reaches_; }
    // The last falls of any bar, newest first: `back` 0 is the newest; null past them.
    const BarFall* fall(size_t back) const;
    size_t fallCount() const { return fallsTotal_; }

    // The bars' falls and trails, the swings: after the frame's hits and animation.
    void visibility() override;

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
    friend class ReachMarker;
    void watchBar(NavigationMarker& m, double now, float dt);
    std::vector<NavigationMarker*> markers_;
    std::vector<ReachMarker*> reaches_;
    std::array<BarFall, kFalls> falls_{};
    size_t fallsTotal_ = 0;
    double lastTime_ = -1;
    mutable std::vector<Rect> blocked_;  // the layout's scratch, kept to allocate once
};

}  // namespace wh
