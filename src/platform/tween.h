// Tweens: values of UI elements and transforms moved over time, defined in scene data and
// driven by id.
//
// A `Tween` component (also named `TweenAnimation` in scene data) moves one property of one
// object from a value to another over a duration, after a delay, with an ease, looping if
// asked. Code and scene bindings drive it directly (its operations) or every tween of an id at
// once through the world's `TweenSystem`: `play`, `restart`, `pause`, `playBackwards`,
// `playForward`, `complete`, `kill`. A tween without an id is addressed by its target object.
//
// Timing. Tweens advance in the animation phase of the frame (after the frame hooks, delayed
// calls and timed sequences, before the late-frame hooks) by the scaled frame time. A tween
// started during a frame before that update does not advance in that frame: as with a wait,
// its time counts from the next one, so a 1 s tween started at game time t reaches its end in
// the first frame whose game time is at least t + 1. Starting applies the start value at once.
//
// Everything here runs on the main thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/engine.h"
#include "platform/ui.h"

namespace wh {

// === Eases ==================================================================================

enum class Ease {
    Linear,
    InQuad,
    OutQuad,
    InOutQuad,
    InCubic,
    OutCubic,
    InOutCubic,
    InSine,
    OutSine,
    InOutSine,
    InBack,
    OutBack,
    InOutBack,
    InBounce,
    OutBounce,
    InOutBounce,
};
inline constexpr const char* kEaseNames[] = {"linear",    "inQuad",    "outQuad",    "inOutQuad",
                                             "inCubic",   "outCubic",  "inOutCubic", "inSine",
                                             "outSine",   "inOutSine", "inBack",     "outBack",
                                             "inOutBack", "inBounce",  "outBounce",  "inOutBounce"};
template <>
struct FieldCodec<Ease> : detail::NamedEnumCodec<Ease, kEaseNames> {};

// The eased fraction for a linear fraction t in 0..1: 0 at 0 and 1 at 1 for every ease; the
// back eases overshoot in between.
float evaluateEase(Ease e, float t);

// === Tween ==================================================================================

enum class TweenProperty {
    AnchoredPosition,  // the target's RectTransform, [x, y]
    LocalPosition,     // [x, y, z]
    LocalScale,        // [x, y, z], or one number for all three
    LocalRotation,     // Euler degrees [x, y, z], each interpolated on its own (0 to 360 spins)
    Color,             // the target's Graphic, a colour
    Alpha,             // the alpha of the target's Graphic colour, a number
    CanvasGroupAlpha,  // the target's CanvasGroup alpha, a number
};
inline constexpr const char* kTweenPropertyNames[] = {
    "anchoredPosition", "localPosition", "localScale", "localRotation", "color", "alpha",
    "canvasGroupAlpha"};
template <>
struct FieldCodec<TweenProperty> : detail::NamedEnumCodec<TweenProperty, kTweenPropertyNames> {};

enum class LoopType { Restart, Yoyo };
inline constexpr const char* kLoopTypeNames[] = {"restart", "yoyo"};
template <>
struct FieldCodec<LoopType> : detail::NamedEnumCodec<LoopType, kLoopTypeNames> {};

// A tween end value as written: a number, [x, y], [x, y, z], a colour ("#rrggbb", [r, g, b]
// or [r, g, b, a]); `size` is how many numbers were given (0: none).
struct TweenValue {
    Vec4 v{0};
    int size = 0;
};
template <>
struct FieldCodec<TweenValue> {
    static constexpr const char* name = "tween value";
    static json write(const TweenValue& t);
    static void read(TweenValue& t, const json& j, LoadContext& ctx);
};

class Tween : public Component {
  public:
    enum class State { Idle, Playing, Paused, Finished };

    std::string id;    // empty: addressed by its target object
    ObjectRef target;  // none: this object
    TweenProperty property = TweenProperty::LocalPosition;
    TweenValue from;  // none: the target's value when the tween is created
    TweenValue to;
    bool relative = false;  // `to` is added to the start value
    float duration = 1;     // seconds of one loop
    float delay = 0;        // seconds before it moves, at every start that includes it
    Ease ease = Ease::OutQuad;
    int loops = 1;  // how many times it runs; -1: for ever
    LoopType loopType = LoopType::Restart;
    bool autoPlay = true;          // starts when first enabled
    bool restartOnEnable = false;  // starts again every time it is enabled
    UIEvent<> onComplete;          // when it reaches either end and stops

    // From where it stands: an idle tween starts (with its delay), a paused one goes on in its
    // direction; a playing or finished one is left as it is.
    void play();
    // From its beginning, forward, with its delay unless told otherwise. Applies the start
    // value at once.
    void restart(bool includeDelay = true);
    void pause();
    // Toward the start, from where it stands, without delay. At the start already: finished.
    void playBackwards();
    // Toward the end, from where it stands. An idle tween starts as with play.
    void playForward();
    // Jumps to the end it is heading for (for endless loops: the end of the current loop) and
    // finishes.
    void complete();
    // Stops where it stands and becomes idle, so that the next play starts it afresh.
    void kill();

    State state() const { return state_; }
    const char* stateName() const;
    int starts() const { return starts_; }
    // Where it is between from (0) and to (1), before easing.
    float position() const;
    bool isBackwards() const { return backwards_; }
    SceneObject* targetObject() const;

    void onCreate() override;
    void onEnable() override;
    void onDisable() override;

    // The tween system's update: `frame` is the frame being played.
    void advance(float dt, uint64_t frame);

    static void describe(TypeBuilder<Tween>& t);

  private:
    void begin(bool includeDelay);
    double totalTime() const;
    Vec4 readTarget() const;
    void apply();
    void finish();
    void restartOp() { restart(true); }
    void restartWithoutDelay() { restart(false); }

    State state_ = State::Idle;
    bool backwards_ = false;
    bool enabledOnce_ = false;
    double elapsed_ = 0;  // seconds into the loops
    double delayLeft_ = 0;
    int starts_ = 0;
    uint64_t startFrame_ = UINT64_MAX;
    Vec4 created_{0};  // the target's value at creation: the start without `from`
    Vec4 start_{0}, end_{0};
    Component* holder() const;
    // The graphic, rect or group the property lives on, and what it was looked up for.
    mutable Ref<Component> holder_;
    mutable TweenProperty holderProperty_ = TweenProperty::LocalPosition;
    mutable const SceneObject* holderObject_ = nullptr;
};

// The same component, as scene data and the game's fields call it.
using TweenAnimation = Tween;

// === Tween system ===========================================================================

enum class TweenOp {
    Play,
    Restart,
    RestartWithoutDelay,
    Pause,
    PlayBackwards,
    PlayForward,
    Complete,
    Kill
};

// Every enabled tween of the world, updated each frame, and the operations on all tweens of an
// id (or of a target object, for tweens without id). An operation that reaches no tween logs a
// warning and does nothing.
class TweenSystem : public WorldSystem {
  public:
    // Returns how many tweens it reached.
    int apply(std::string_view id, TweenOp op);
    int apply(const SceneObject& target, TweenOp op);

    int play(std::string_view id) { return apply(id, TweenOp::Play); }
    int restart(std::string_view id, bool includeDelay = true) {
        return apply(id, includeDelay ? TweenOp::Restart : TweenOp::RestartWithoutDelay);
    }
    int pause(std::string_view id) { return apply(id, TweenOp::Pause); }
    int playBackwards(std::string_view id) { return apply(id, TweenOp::PlayBackwards); }
    int playForward(std::string_view id) { return apply(id, TweenOp::PlayForward); }
    int complete(std::string_view id) { return apply(id, TweenOp::Complete); }
    int kill(std::string_view id) { return apply(id, TweenOp::Kill); }
    int play(const SceneObject& t) { return apply(t, TweenOp::Play); }
    int restart(const SceneObject& t, bool includeDelay = true) {
        return apply(t, includeDelay ? TweenOp::Restart : TweenOp::RestartWithoutDelay);
    }
    int pause(const SceneObject& t) { return apply(t, TweenOp::Pause); }
    int playBackwards(const SceneObject& t) { return apply(t, TweenOp::PlayBackwards); }
    int playForward(const SceneObject& t) { return apply(t, TweenOp::PlayForward); }
    int complete(const SceneObject& t) { return apply(t, TweenOp::Complete); }
    int kill(const SceneObject& t) { return apply(t, TweenOp::Kill); }

    // The enabled tweens of an id, or of a target object, in the order they were enabled.
    void find(std::string_view id, std::vector<Tween*>& out) const;
    void find(const SceneObject& target, std::vector<Tween*>& out) const;

    void animate(float dt) override;
    // Tweens are checked once the new scene's fields are set: a property its target cannot
    // take, or values of the wrong shape, stop the load.
    void checkSettings(const json& settings, LoadContext& ctx) override;

  private:
    friend class Tween;
    void add(Tween& t);
    void remove(Tween& t);
    template <class Match>
    int applyMatching(Match&& match, TweenOp op, const std::string& what);

    std::vector<Tween*> tweens_;  // enabled ones; null where one left during the update
    std::vector<Ref<Tween>> scratch_;
    bool updating_ = false;
    bool holes_ = false;
};

}  // namespace wh
