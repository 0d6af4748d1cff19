// The UI toolkit: screen canvases, rectangles laid out by anchors, images, text labels,
// buttons, sliders and toggles, typed UI events bound in scene data, and pointer routing for
// several pointers at once.
//
// Sections (search for "// ==="):
//   === Geometry     rects, frames, screen-to-local conversion
//   === Events       typed events whose bindings are checked against the value they carry
//   === Pointers     pointer event data and the handler interface game components mix in
//   === Layout       Canvas, RectTransform, CanvasGroup
//   === Graphics     Graphic, Image, Text, rich-text runs
//   === Controls     Selectable, Button, Slider, Toggle, ToggleGroup
//   === System       UISystem: the screen, the pointer queue, raycasts, the draw list
//
// Coordinates. Screen positions are pixels with the origin at the bottom-left corner of the
// screen and y up; the front end turns its window coordinates into these. Canvas units are
// screen pixels divided by the canvas scale, so a layout made for 1920x1080 keeps its shape on
// other screens. Every canvas is an overlay over the whole screen, so there is no camera in
// screen-to-local conversion: the press camera of pointer events is always null.
//
// Everything here runs on the main thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine.h"

namespace wh {

class Canvas;
class RectTransform;
class Graphic;
class UISystem;

// === Geometry ===============================================================================

// An axis-aligned rectangle.
struct Rect {
    Vec2 min{0};
    Vec2 max{0};
    Vec2 size() const { return max - min; }
    Vec2 center() const { return (min + max) * 0.5f; }
    float width() const { return max.x - min.x; }
    float height() const { return max.y - min.y; }
    bool contains(Vec2 p) const {
        return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y;
    }
};

// Where a UI element is: its local space (origin at its pivot, in canvas units scaled by the
// local scales on the way down) mapped onto the screen, and its rect in that local space.
struct RectFrame {
    Vec2 origin{0};  // the pivot, in screen pixels
    Vec2 scale{1};   // screen pixels per local unit
    Rect local;      // the element's rect around its pivot, in local units

    Rect screen() const;
    Vec2 toLocal(Vec2 screenPoint) const { return (screenPoint - origin) / scale; }
    Vec2 toScreen(Vec2 localPoint) const { return origin + localPoint * scale; }
};

// The frame of any object: under a Canvas it is laid out by the RectTransforms on the way
// down (an object without one takes its parent's rect); outside any canvas it is the whole
// screen at scale 1.
RectFrame frameOf(const SceneObject& obj);

// The point of the screen as a local point of the rect (relative to its pivot, in its local
// units). `camera` is the press camera of the event; canvases are overlays, so it is null and
// not used. False only when the rect is scaled to nothing.
bool screenPointToLocalPointInRectangle(const RectTransform& rect, Vec2 screenPoint,
                                        const Component* camera, Vec2& localPoint);

// === Events =================================================================================

namespace detail {
// Reads bindings as EventBindings does, then checks that every binding without a written
// "arg" names an operation that takes the value the event carries (`kind`; None for events
// without a value), so that a joystick bound to an operation taking a bool fails the load.
void readUIEvent(EventBindings& b, ArgKind kind, const json& j, LoadContext& ctx);
}  // namespace detail

// An event that carries a value of type T (bool, int, float, std::string, Vec2) or nothing
// (T = void). Scene data binds it to operations; code adds listeners, which run after the
// bindings. A binding without "arg" receives the event's value.
template <class T = void>
class UIEvent {
  public:
    static constexpr ArgKind kind = detail::ArgTraits<T>::kind;
    void invoke(const T& value) const { bindings_.invoke(Arg(std::in_place_type<T>, value)); }
    void addListener(std::function<void(const T&)> f) {
        bindings_.addListener([f = std::move(f)](const Arg& a) { f(detail::convertArg<T>(a)); });
    }
    void removeAllListeners() { bindings_.removeAllListeners(); }
    EventBindings& bindings() { return bindings_; }
    const EventBindings& bindings() const { return bindings_; }

  private:
    EventBindings bindings_;
};

template <>
class UIEvent<void> {
  public:
    static constexpr ArgKind kind = ArgKind::None;
    void invoke() const { bindings_.invoke(); }
    void addListener(std::function<void()> f) {
        bindings_.addListener([f = std::move(f)](const Arg&) { f(); });
    }
    void removeAllListeners() { bindings_.removeAllListeners(); }
    EventBindings& bindings() { return bindings_; }
    const EventBindings& bindings() const { return bindings_; }

  private:
    EventBindings bindings_;
};

template <class T>
struct FieldCodec<UIEvent<T>> {
    static constexpr const char* name = "event";
    static json write(const UIEvent<T>& e) { return detail::writeBindings(e.bindings()); }
    static void read(UIEvent<T>& e, const json& j, LoadContext& ctx) {
        detail::readUIEvent(e.bindings(), UIEvent<T>::kind, j, ctx);
    }
};

namespace detail {
// Enumerations of this kind read from their names in scene data ("radial360") or from their
// number, and are written as names.
template <class E, const auto& Names>
struct NamedEnumCodec {
    static constexpr const char* name = "enum";
    static json write(E v) {
        auto i = static_cast<size_t>(v);
        return i < std::size(Names) ? json(Names[i]) : json(static_cast<int>(v));
    }
    static void read(E& v, const json& j, LoadContext& ctx) {
        if (j.is_string()) {
            const auto s = j.get<std::string>();
            for (size_t i = 0; i < std::size(Names); ++i)
                if (s == Names[i]) {
                    v = static_cast<E>(i);
                    return;
                }
        } else if (j.is_number_integer()) {
            auto i = j.get<int64_t>();
            if (i >= 0 && i < static_cast<int64_t>(std::size(Names))) {
                v = static_cast<E>(i);
                return;
            }
        }
        std::string all;
        for (const char* n : Names) all += (all.empty() ? "" : ", ") + std::string(n);
        ctx.error("expected one of: " + all);
    }
};
}  // namespace detail

// === Pointers ===============================================================================

// Which notifications a pointer handler takes (PointerHandler::pointerEvents).
enum PointerEventKind : uint32_t {
    kPointerDown = 1u << 0,
    kPointerUp = 1u << 1,
    kPointerClick = 1u << 2,
    kBeginDrag = 1u << 3,
    kDrag = 1u << 4,
    kEndDrag = 1u << 5,
    kAllPointerEvents = (1u << 6) - 1,
};

struct PointerEventData {
    int pointerId = 0;
    Vec2 position{0};       // screen pixels, at this event
    Vec2 delta{0};          // screen pixels moved since the previous event of this pointer
    Vec2 pressPosition{0};  // screen pixels, where the pointer went down
    // The camera of the press: null, because every canvas is a screen overlay.
    const Component* pressEventCamera = nullptr;
    bool dragging = false;  // a drag has begun since the press
};

// Mixed into a Component (class Joystick : public Component, public PointerHandler) to receive
// pointer notifications. A press goes to the topmost raycast target under the pointer and
// bubbles up from its object, through the parents, to the first enabled component that takes
// that notification; press, click and drag are looked up that way each on its own, at the
// press. Then:
//   onPointerDown   at the press, to the press handler
//   onBeginDrag     at the first move after the press, to the drag handler, then
//   onDrag          at every move, to the drag handler
//   onPointerUp     at the release, to the press handler, wherever the pointer is then
//   onPointerClick  at the release, to the click handler, if the pointer is released over an
//                   element whose click handler is the same one
//   onEndDrag       at the release, after the above, if a drag began
class PointerHandler {
  public:
    virtual ~PointerHandler() = default;
    // The notifications this handler takes (PointerEventKind bits). A handler that takes only
    // drags lets presses bubble on to its parents.
    virtual uint32_t pointerEvents() const { return kAllPointerEvents; }
    virtual void onPointerDown(const PointerEventData& /*e*/) {}
    virtual void onPointerUp(const PointerEventData& /*e*/) {}
    virtual void onPointerClick(const PointerEventData& /*e*/) {}
    virtual void onBeginDrag(const PointerEventData& /*e*/) {}
    virtual void onDrag(const PointerEventData& /*e*/) {}
    virtual void onEndDrag(const PointerEventData& /*e*/) {}
};

// === Layout =================================================================================

// A screen overlay: the root of a UI hierarchy. It covers the whole screen and scales its
// content so that a layout made for the reference resolution fits the screen.
class Canvas : public Component {
  public:
    static void describe(TypeBuilder<Canvas>& t);
    // Canvases with a higher order are drawn later, on top, and take presses first; among
    // equal orders the later one in the hierarchy is on top.
    int sortOrder = 0;
    // Scale with the screen: screen size / reference resolution, blended between width (0)
    // and height (1) in log space, so that a screen twice as wide and half as high keeps
    // scale 1 at 0.5. Otherwise the constant scaleFactor.
    bool scaleWithScreenSize = true;
    Vec2 referenceResolution{1920, 1080};
    float matchWidthOrHeight = 0.5f;
    float scaleFactor = 1;

    // Screen pixels per canvas unit for the current screen.
    float scale() const;
    // The canvas covers the screen: its frame, with the pivot at the screen's centre.
    RectFrame frame() const;

    void onEnable() override;
    void onDisable() override;
};

// Places a UI element inside its parent's rect. The anchors are fractions of the parent's
// rect (min = max: a point; apart: the element stretches with the parent); the pivot is a
// fraction of the element's own rect; anchoredPosition is where the pivot sits relative to the
// anchors (their point taken at the pivot's fraction); sizeDelta is the size beyond the
// anchors' span (the size itself for point anchors). All in canvas units. The object's
// Transform localScale (x, y) scales the element about its pivot; its position and rotation
// are not used by the layout.
class RectTransform : public Component {
  public:
    static void describe(TypeBuilder<RectTransform>& t);
    Vec2 anchorMin{0.5f, 0.5f};
    Vec2 anchorMax{0.5f, 0.5f};
    Vec2 pivot{0.5f, 0.5f};
    Vec2 anchoredPosition{0};
    Vec2 sizeDelta{100, 100};

    RectFrame frame() const { return frameOf(object()); }
    // The rect in local units around the pivot, as laid out now.
    Rect rect() const { return frame().local; }
    Rect screenRect() const { return frame().screen(); }
};

// Fades and locks a whole branch of UI: alpha multiplies the colours of every graphic below
// (for drawing); interactable false makes every control below refuse input; blocksRaycasts
// false lets presses pass through every graphic below.
class CanvasGroup : public Component {
  public:
    static void describe(TypeBuilder<CanvasGroup>& t);
    float alpha = 1;
    bool interactable = true;
    bool blocksRaycasts = true;
};

// === Graphics ===============================================================================

// Something drawn in a rect; a raycast target takes presses. Its enable switch shows and
// hides it (a disabled graphic is neither drawn nor hit).
class Graphic : public Component {
  public:
    static void describe(TypeBuilder<Graphic>& t);
    Color color{1, 1, 1, 1};
    bool raycastTarget = true;
};

class Image : public Graphic {
  public:
    enum class Type { Simple, Filled };
    enum class FillMethod { Horizontal, Vertical, Radial360 };
    std::string sprite;  // a sprite name; empty draws a plain rect of the colour
    Type type = Type::Simple;
    FillMethod fillMethod = FillMethod::Horizontal;

    // Filled images draw this much of themselves: 0..1, always clamped.
    float fillAmount() const { return fillAmount_; }
    void setFillAmount(float amount);

    void onCreate() override;

    static void describe(TypeBuilder<Image>& t);

  private:
    float fillAmount_ = 1;
};
inline constexpr const char* kImageTypeNames[] = {"simple", "filled"};
inline constexpr const char* kFillMethodNames[] = {"horizontal", "vertical", "radial360"};
template <>
struct FieldCodec<Image::Type> : detail::NamedEnumCodec<Image::Type, kImageTypeNames> {};
template <>
struct FieldCodec<Image::FillMethod> : detail::NamedEnumCodec<Image::FillMethod, kFillMethodNames> {
};

// A text label. The text is kept as written, rich-text markup included (<color=#ff0000>,
// <color=red>, <b>, <i>, <size=40>); parseRichText splits it for drawing. Labels do not take
// presses unless raycastTarget is set, so that a caption over a button or a drag area does not
// swallow them.
class Text : public Graphic {
  public:
    static void describe(TypeBuilder<Text>& t);
    enum class Alignment {
        UpperLeft,
        UpperCenter,
        UpperRight,
        MiddleLeft,
        MiddleCenter,
        MiddleRight,
        LowerLeft,
        LowerCenter,
        LowerRight
    };
    std::string text;
    int fontSize = 36;  // canvas units
    Alignment alignment = Alignment::UpperLeft;
    bool richText = true;

    Text() { raycastTarget = false; }
};
inline constexpr const char* kAlignmentNames[] = {"upperLeft",  "upperCenter",  "upperRight",
                                                  "middleLeft", "middleCenter", "middleRight",
                                                  "lowerLeft",  "lowerCenter",  "lowerRight"};
template <>
struct FieldCodec<Text::Alignment> : detail::NamedEnumCodec<Text::Alignment, kAlignmentNames> {};

// One run of text with the same look, pointing into the parsed text.
struct TextRun {
    std::string_view text;
    Color color{1};
    int size = 0;
    bool bold = false;
    bool italic = false;
};
// Splits rich text into runs (markup removed). Unknown or malformed tags stay as text; an
// unclosed tag lasts to the end. `out` is cleared first.
void parseRichText(std::string_view text, Color baseColor, int baseSize, std::vector<TextRun>& out);
// The text with its markup removed.
std::string plainText(std::string_view text);

// === Controls ===============================================================================

// A control that can be switched off for input.
class Selectable : public Component, public PointerHandler {
  public:
    static void describe(TypeBuilder<Selectable>& t);
    bool interactable = true;
    // Interactable, active and enabled, and under no CanvasGroup that refuses input.
    bool isInteractable() const;
};

class Button : public Selectable {
  public:
    static void describe(TypeBuilder<Button>& t);
    UIEvent<> onClick;
    // The click as a tap makes it: nothing when not interactable.
    void press();

    uint32_t pointerEvents() const override { return kPointerClick; }
    void onPointerClick(const PointerEventData& e) override;
};

// A value between minValue and maxValue, dragged along its track. The track is the parent of
// handleRect (else of fillRect, else the slider itself); the fill's anchors and the handle's
// anchors follow the value.
class Slider : public Selectable {
  public:
    enum class Direction { LeftToRight, RightToLeft, BottomToTop, TopToBottom };
    float minValue = 0;
    float maxValue = 1;
    bool wholeNumbers = false;
    Direction direction = Direction::LeftToRight;
    Ref<RectTransform> fillRect;
    Ref<RectTransform> handleRect;
    UIEvent<float> onValueChanged;

    float value() const { return value_; }
    // Clamped to the range (and rounded with wholeNumbers); listeners hear of a change only.
    void setValue(float v);
    void setValueWithoutNotify(float v);
    // 0..1 along the range.
    float normalizedValue() const;

    void onCreate() override;
    uint32_t pointerEvents() const override { return kPointerDown | kDrag; }
    void onPointerDown(const PointerEventData& e) override;
    void onDrag(const PointerEventData& e) override;

    static void describe(TypeBuilder<Slider>& t);

  private:
    float clampValue(float v) const;
    void set(float v, bool notify);
    void updateVisuals();
    void followPointer(Vec2 screenPoint);
    float value_ = 0;
    float grabOffset_ = 0;  // along the track, when the handle itself was pressed
};
inline constexpr const char* kSliderDirectionNames[] = {"leftToRight", "rightToLeft", "bottomToTop",
                                                        "topToBottom"};
template <>
struct FieldCodec<Slider::Direction>
    : detail::NamedEnumCodec<Slider::Direction, kSliderDirectionNames> {};

class Toggle;

// Toggles of one group exclude each other: switching one on switches the others off.
class ToggleGroup : public Component {
  public:
    static void describe(TypeBuilder<ToggleGroup>& t);
    // Whether a tap may switch off the toggle that is on, leaving none on.
    bool allowSwitchOff = false;
    bool anyTogglesOn() const;

  private:
    friend class Toggle;
    std::vector<Ref<Toggle>> members_;
};

// On or off, switched by a tap. Its check graphic is enabled exactly while it is on.
class Toggle : public Selectable {
  public:
    Ref<Graphic> graphic;
    Ref<ToggleGroup> group;
    UIEvent<bool> onValueChanged;

    bool isOn() const { return isOn_; }
    // Switching it (from code or by a tap) notifies the listeners when the value changes;
    // switching it on switches the others of its group off.
    void setIsOn(bool on);
    void setIsOnWithoutNotify(bool on);
    // What a tap does: nothing when not interactable.
    void tap();

    void onCreate() override;
    void onEnable() override;
    void onDisable() override;
    uint32_t pointerEvents() const override { return kPointerClick; }
    void onPointerClick(const PointerEventData& e) override;

    static void describe(TypeBuilder<Toggle>& t);

  private:
    void set(bool on, bool notify);
    void joinGroup();
    void leaveGroup();
    bool isOn_ = false;
    Ref<ToggleGroup> joined_;  // the group it is listed in, while enabled
};

// === System =================================================================================

enum class PointerPhase { Down, Move, Up };

// The world's UI: the screen, the canvases, and the pointers. Pointer input is queued (by the
// front end, scenarios and tests alike) and routed in the frame's input phase, so that the
// controls' outputs are written before the frame hooks read them.
class UISystem : public WorldSystem {
  public:
    static constexpr int kMaxPointers = 10;

    // Screen size in pixels: 1920x1080 unless set.
    void setScreenSize(Vec2 size);
    Vec2 screenSize() const { return screen_; }

    // A pointer event for the input phase of the frame `afterFrames` frames from the next
    // one. Events of one frame are routed in the order queued.
    void queuePointer(int pointerId, PointerPhase phase, Vec2 screenPos, int afterFrames = 0);
    bool isPointerDown(int pointerId) const;
    // The event data of a pointer that is still down and whose press went to `handler`, or
    // null. A control that game code let go can take up a finger that never lifted.
    const PointerEventData* heldOn(const Component& handler) const;

    // The topmost raycast target under a screen point, or null.
    Graphic* raycast(Vec2 screenPoint) const;
    // Every graphic to draw, in drawing order (back to front), with its screen rect and the
    // alpha of the canvas groups above it.
    void forEachGraphic(const std::function<void(Graphic&, const Rect&, float alpha)>& f) const;

    void input() override;
    void onSceneUnloading() override;

  private:
    friend class Canvas;
    struct Queued {
        int id;
        PointerPhase phase;
        Vec2 pos;
        int afterFrames;
    };
    struct Pointer {
        int id = 0;
        bool down = false;
        PointerEventData data;
        Ref<Component> press;  // handler of down and up
        Ref<Component> click;  // handler of click
        Ref<Component> drag;   // handler of drags
    };
    void route(const Queued& q);
    void sortCanvases() const;
    Pointer* pointer(int id);

    Vec2 screen_{1920, 1080};
    std::vector<Queued> queue_;
    std::vector<Canvas*> canvases_;        // enabled ones, in no order
    mutable std::vector<Canvas*> sorted_;  // drawing order, rebuilt when asked
    std::array<Pointer, kMaxPointers> pointers_;
};

}  // namespace wh
