// Animation controllers: per-character state machines over named parameters, with clips and
// 1-D blend trees that only keep time (nothing is skinned here), crossfades, state behaviours
// and animation events.
//
// A controller is a data file, assets/controllers/NAME.json (docs/kinds/animation.md has the
// format). The `Animator` component plays one; every animator gets its own parameter values,
// its own state and its own instances of the controller's state behaviours. The world's
// AnimationSystem advances every enabled animator in the animate phase of the frame, in the
// order the animators were created.
//
// One frame of an animator (Animator::update):
//   1. state-exit hooks of states left through play() since the last frame
//   2. the state-enter hook of a current state that has not been entered yet (the default
//      state on the first frame, a state jumped to with play())
//   3. time advances for the current state and, during a crossfade, the next one; animation
//      events whose time was passed fire, in time order
//   4. a crossfade that has run its duration ends: the state-exit hook of the state left
//   5. when no crossfade runs, one transition may start: any-state transitions first, then the
//      current state's, in the order written. The state-enter hook of the target runs when the
//      crossfade starts; with a duration of 0 the old state's exit hook runs just before it
//   6. state-update hooks of the states that were current before this frame and still are (both
//      states during a crossfade); a state gets no update in the frame it is entered or left
// A crossfade is not interrupted: while it runs no transition is looked at, and triggers stay
// set until a transition that tests them is taken.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_set>
#include <vector>

#include "platform/engine.h"

namespace wh {

class Animator;
class StateMachineBehaviour;

enum class ParameterType : uint8_t { Float, Int, Bool, Trigger };
const char* parameterTypeName(ParameterType t);

// === Controller assets ======================================================================
// A controller as read from its file; shared, unchanged, by every animator that plays it.

struct ParameterDef {
    std::string name;
    int hash = 0;
    ParameterType type = ParameterType::Float;
    float defaultFloat = 0;
    int defaultInt = 0;
    bool defaultBool = false;
};

struct EventDef {
    float time = 0;  // seconds into the clip, 0 to its length
    std::string call;
    float floatArg = 0;
    int intArg = 0;
    std::string stringArg;
    Arg stringValue;  // stringArg, ready to pass to an operation that takes a string
};

// One key of a transform curve: a local position (metres) or a local rotation at a time
// (seconds into the clip).
struct PositionKey {
    float time = 0;
    Vec3 value{0};
};
struct RotationKey {
    float time = 0;
    Quat value{1, 0, 0, 0};
};

// A clip's curve for one object below the animated one: its position keys, its rotation keys,
// or both, in time order. `target` indexes ControllerAsset::curveTargets.
struct CurveDef {
    int target = 0;
    size_t firstPosition = 0, positionCount = 0;  // into ControllerAsset::positionKeys
    size_t firstRotation = 0, rotationCount = 0;  // into ControllerAsset::rotationKeys
};

// The shortest clip a controller may have: a loop shorter than this would pass thousands of
// times in one frame.
inline constexpr float kMinClipLength = 0.001f;  // s

struct ClipDef {
    std::string name;
    float length = 1;  // seconds, at least kMinClipLength
    bool loop = false;
    size_t firstEvent = 0, eventCount = 0;  // into ControllerAsset::events, sorted by time
    size_t firstCurve = 0, curveCount = 0;  // into ControllerAsset::curves
};

struct ConditionDef {
    enum class Mode : uint8_t { True, False, Greater, Less, Equals, NotEqual, Set };
    int parameter = 0;
    Mode mode = Mode::Set;
    float threshold = 0;  // float parameters
    int value = 0;        // int parameters
};

struct TransitionDef {
    int to = 0;
    std::vector<ConditionDef> conditions;  // all must hold
    std::optional<float> exitTime;         // normalized
    float duration = 0;                    // crossfade, seconds
    float offset = 0;                      // normalized time the target starts at
    bool canTransitionToSelf = true;       // any-state transitions only
};

struct BehaviourDef {
    const ComponentType* type = nullptr;
    struct Field {
        const FieldInfo* info;
        json value;
        std::vector<std::string> pointer;  // in the controller file
    };
    std::vector<Field> fields;
};

struct StateDef {
    std::string name;
    int hash = 0;
    int clip = -1;  // a single clip, or -1
    // A 1-D blend tree: clips over a float parameter, thresholds increasing.
    int blendParameter = -1;
    std::vector<std::pair<int, float>> blend;  // clip, threshold
    float speed = 1;
    int speedParameter = -1;  // a float parameter that multiplies the speed, or -1
    std::vector<BehaviourDef> behaviours;
    std::vector<TransitionDef> transitions;
};

struct ControllerAsset {
    std::string file;
    std::vector<ParameterDef> parameters;
    std::vector<ClipDef> clips;
    std::vector<EventDef> events;
    // Transform curves: the paths of the objects they move (below the animated object,
    // "Paws/Left"), each once, and every clip's curves and keys.
    std::vector<std::string> curveTargets;
    std::vector<CurveDef> curves;
    std::vector<PositionKey> positionKeys;
    std::vector<RotationKey> rotationKeys;
    std::vector<StateDef> states;
    std::vector<TransitionDef> anyState;
    int defaultState = 0;
    size_t behaviourCount = 0;

    int findParameter(int hash) const;
    int findState(std::string_view name) const;
};

// Reads and checks a controller document; null with errors appended when it is broken. `file`
// names it in the errors.
std::shared_ptr<const ControllerAsset> parseController(const json& doc, const std::string& file,
                                                       std::vector<LoadError>& errors);

// === Animator ===============================================================================

// What a state behaviour and a caller of getCurrentState() see of a playing state.
struct StateInfo {
    std::string_view name;  // empty when there is no such state (no crossfade, no controller)
    int nameHash = 0;       // Animator::stringToHash(name)
    // Time in the state divided by its length: 0 on entry, 1 after one pass, 2.5 in the middle
    // of the third loop. Keeps growing past 1 for clips that do not loop.
    float normalizedTime = 0;
    float length = 0;  // seconds of one pass at speed 1 (weighted over a blend tree's clips)
    float speed = 1;   // the state's speed times its speed parameter, if it has one
    bool loop = false;
    explicit operator bool() const { return !name.empty(); }
    bool isName(std::string_view n) const { return !name.empty() && name == n; }
};

// A handler attached to a state of a controller. Each animator makes its own instance of every
// behaviour of its controller, with the field values written in the controller file; the
// game's behaviours derive from this and register with wh::registerType like components:
//
//   class Idle : public wh::StateMachineBehaviour {
//     public:
//       static void describe(wh::TypeBuilder<Idle>& t) {
//           t.base<wh::StateMachineBehaviour>();
//           t.field("Tiger_range", &Idle::Tiger_range);
//       }
//       void onStateUpdate(wh::Animator& a, const wh::StateInfo&) override { ... }
//   };
//   const bool kRegistered = wh::registerType<Idle>("Idle", &Idle::describe);
//
// Hooks run in the animate phase (see the frame above). The animator gives the object, its
// transform and the world (animator.object(), animator.transform(), animator.world()).
class StateMachineBehaviour : public Reflected {
  public:
    virtual void onStateEnter(Animator& /*animator*/, const StateInfo& /*state*/) {}
    virtual void onStateUpdate(Animator& /*animator*/, const StateInfo& /*state*/) {}
    virtual void onStateExit(Animator& /*animator*/, const StateInfo& /*state*/) {}
};

// A controller named in scene data: the asset name, and the loaded controller once the field
// has been read (the scene load reports a missing or broken controller as a load error).
struct ControllerRef : AssetRef {
    std::shared_ptr<const ControllerAsset> asset;
};

template <>
struct FieldCodec<ControllerRef> {
    static constexpr const char* name = "controller";
    static json write(const ControllerRef& r) {
        return r.name.empty() ? json(nullptr) : json(r.name);
    }
    static void read(ControllerRef& r, const json& j, LoadContext& ctx);
};

class Animator : public Component {
  public:
    static void describe(TypeBuilder<Animator>& t);
    Animator();
    ~Animator() override;

    // --- Scene data ---
    ControllerRef controller;  // assets/controllers/NAME.json
    float speed = 1;           // multiplies every state's speed; below 0 counts as 0

    // A stable 32-bit hash of a name (FNV-1a), the id under which a parameter or a state can be
    // addressed. Equal in every run and on every machine.
    static int stringToHash(std::string_view name);

    // Loads and plays a controller from the world's asset folder (code-made animators). False
    // (and log lines naming the file and place) when it is missing or broken.
    bool setController(std::string_view name);
    bool hasController() const { return ensure(); }
    // The weight of clip `index` of a state's blend tree at the parameter's present value.
    float blendWeight(std::string_view state, size_t index) const;

    // --- Parameters ---
    // A parameter the controller does not have is reported once per name and reads as 0/false.
    // Bool and trigger parameters share their storage and accept either kind of call:
    // setBool(trigger, true) raises the trigger, getBool(trigger) tells whether it is set,
    // setTrigger(bool) sets the bool. Float and int parameters only take their own kind.
    void setFloat(std::string_view name, float v) { setFloat(stringToHash(name), v, name); }
    void setFloat(int id, float v) { setFloat(id, v, {}); }
    float getFloat(std::string_view name) const { return getFloat(stringToHash(name), name); }
    float getFloat(int id) const { return getFloat(id, {}); }
    void setInteger(std::string_view name, int v) { setInteger(stringToHash(name), v, name); }
    void setInteger(int id, int v) { setInteger(id, v, {}); }
    int getInteger(std::string_view name) const { return getInteger(stringToHash(name), name); }
    int getInteger(int id) const { return getInteger(id, {}); }
    void setBool(std::string_view name, bool v) { setBool(stringToHash(name), v, name); }
    void setBool(int id, bool v) { setBool(id, v, {}); }
    bool getBool(std::string_view name) const { return getBool(stringToHash(name), name); }
    bool getBool(int id) const { return getBool(id, {}); }
    void setTrigger(std::string_view name) { setBool(stringToHash(name), true, name); }
    void setTrigger(int id) { setBool(id, true, {}); }
    void resetTrigger(std::string_view name) { setBool(stringToHash(name), false, name); }
    void resetTrigger(int id) { setBool(id, false, {}); }
    bool hasParameter(std::string_view name) const;
    std::optional<ParameterType> parameterType(std::string_view name) const;
    // A parameter's value for probes: a number for float and int, true/false for the others.
    std::optional<json> parameterJson(std::string_view name) const;

    // --- States ---
    StateInfo getCurrentState() const;
    StateInfo getNextState() const;  // the state a crossfade leads to; empty when none runs
    bool isInTransition() const;
    // 0 to 1 through a crossfade; 0 when none runs.
    float transitionProgress() const;
    bool hasState(std::string_view name) const;
    // Jumps to a state at a normalized time, without a crossfade, ending any crossfade. The
    // state counts as current at once; the exit hooks of the states left and the enter hook of
    // the new one run in the next animate phase. False (and a log line) for an unknown state.
    bool play(std::string_view stateName, float normalizedTime = 0);

    // One frame of dt seconds, as the animate phase runs it (see the top of this file). Does
    // nothing while the animator is disabled or its object inactive.
    void update(float dt);

    // Operations for scene bindings and scenarios.
    void Play(std::string state) { play(state); }
    void SetTrigger(std::string name) { setTrigger(name); }
    void ResetTrigger(std::string name) { resetTrigger(name); }

    void onCreate() override;
    void onEnable() override;
    void onDisable() override;

  private:
    friend class AnimationSystem;
    struct Slot {
        int state = -1;
        double time = 0;  // normalized
        double prev = 0;  // normalized, before this frame's advance
        bool entered = false;
        uint64_t enteredTick = 0;
    };
    struct ParamValue {
        float f = 0;
        int i = 0;
        bool b = false;  // bools and triggers
    };

    // The instance is made on first use, which may be a read: from the asset named by
    // `controller` once it is loaded. False without a controller.
    bool ensure() const {
        if (asset_ && asset_ == controller.asset) return true;
        return const_cast<Animator*>(this)->build();
    }
    bool build();
    int findParam(int id, std::string_view name) const;  // -1 when missing (reported once)
    void setFloat(int id, float v, std::string_view name);
    float getFloat(int id, std::string_view name) const;
    void setInteger(int id, int v, std::string_view name);
    int getInteger(int id, std::string_view name) const;
    void setBool(int id, bool v, std::string_view name);
    bool getBool(int id, std::string_view name) const;
    void reportOnce(int id, std::string_view name, const std::string& problem) const;

    StateInfo info(const Slot& s) const;
    float stateLength(const StateDef& st) const;
    float stateSpeed(const StateDef& st) const;
    struct Blend {
        size_t lower = 0;
        float upper = 0;
    };
    Blend blendAt(const StateDef& st) const;
    const TransitionDef* pickTransition() const;
    bool conditionsHold(const TransitionDef& t) const;
    bool exitTimePassed(const TransitionDef& t, const Slot& s) const;
    // These return false when a hook or an event changed the animator under them (play(), a
    // new controller, disabled, destroyed): the frame ends there.
    void step(float dt);
    bool advance(Slot& s, float dt, float stateWeight);
    // Poses the objects the clips' curves move from the states' times and weights.
    void applyCurves();
    void addCurves(const Slot& s, float stateWeight);
    void addClipCurves(const ClipDef& clip, double normalizedTime, float weight);
    void bindCurveTargets();
    void restoreCurveTargets();
    bool fireEvents(const ClipDef& clip, double from, double to, float weight);
    void dispatch(size_t event, float weight, float clipTime);
    bool startTransition(const TransitionDef& t);
    bool enter(Slot& s);
    bool exit(Slot& s);
    bool updateHooks(const Slot& s);
    template <class F>
    bool callBehaviours(const Slot& s, const char* hook, F&& f);
    bool unchanged(uint64_t generation) const {
        return generation_ == generation && isActiveAndEnabled();
    }

    std::shared_ptr<const ControllerAsset> asset_;  // what the instance was built from
    std::vector<ParamValue> params_;
    std::vector<std::unique_ptr<StateMachineBehaviour>> behaviours_;  // states' in order
    std::vector<size_t> behaviourStart_;                              // per state
    std::vector<Arg> eventArgs_;  // an AnimationEvent per event, filled in before each call
    // The objects the curves move, per ControllerAsset::curveTargets: their pose when bound
    // (what a clip without a curve for them shows) and this frame's weighted sums.
    struct CurveTarget {
        ObjectRef object;
        Vec3 restPosition{0};
        Quat restRotation{1, 0, 0, 0};
        Vec3 position{0};
        glm::vec4 rotation{0};
        float positionWeight = 0, rotationWeight = 0;
    };
    std::vector<CurveTarget> curveTargets_;
    Slot current_, next_;
    float fadeElapsed_ = 0, fadeDuration_ = 0;
    Slot pendingExit_[2];
    int pendingExits_ = 0;
    uint64_t tick_ = 0;
    uint64_t generation_ = 0;  // bumped by play() and rebuilds
    uint64_t builds_ = 0;
    mutable std::unordered_set<int> reported_;  // parameters already reported (missing, kind)
    std::vector<bool> reportedEvents_;          // events already reported as unheard
    mutable bool reportedNoController_ = false;
    std::string triedName_;  // a controller name that failed to load: not tried again
    bool registered_ = false;
};

// The probe keys of an animator: "state" (the current state's name), "normalizedTime",
// "inTransition", "nextState", or a parameter's name. Nothing for anything else.
std::optional<json> animatorProbe(const Animator& animator, std::string_view key);

// === What the game writes ===================================================================
// Game types declare which animation parameters they write, how, and on whose animator, so that
// `wolfhunt validate` can report a controller whose parameter types disagree with the code: a
// bool held on a trigger (a transition takes it at once, and it reads false while the code holds
// it true), a trigger fired at a bool (it stays set). The runtime itself accepts either call on
// either kind.

enum class ParameterUse : uint8_t {
    Float,
    Int,
    Bool,     // set and meant to hold: read back, or cleared again by the writer's side
    Trigger,  // fired for a transition to take
    Flag,     // raised or cleared where a bool and a trigger serve alike
};
const char* parameterUseName(ParameterUse u);

struct ParameterWrite {
    std::string parameter;
    ParameterUse use = ParameterUse::Float;
    // Whose animator: the writer's own when void (a behaviour's, or the one on a component's
    // object); else the animator on an object that carries a component of this type.
    std::type_index on{typeid(void)};
};

// A write on the writer's own animator, and one on the animator of an object with a `Target`.
inline ParameterWrite writes(std::string parameter, ParameterUse use) {
    return {std::move(parameter), use, typeid(void)};
}
template <class Target>
ParameterWrite writesOn(std::string parameter, ParameterUse use) {
    return {std::move(parameter), use, typeid(Target)};
}

// Declares the writes of the component or behaviour type `writer` (added to earlier ones).
void declareParameterWrites(std::type_index writer, std::vector<ParameterWrite> list);
template <class Writer>
bool declareParameterWrites(std::vector<ParameterWrite> list) {
    declareParameterWrites(typeid(Writer), std::move(list));
    return true;
}

// Checks the controller `asset` (named `name`) against the declared writes that reach it: those
// of its states' behaviours, and, for each object of the scenes in `sceneDir` that plays it,
// those of the components on that object and the writes aimed at one of them. Errors point at
// the controller's parameter (or where one is missing, at "parameters").
void checkParameterWrites(const ControllerAsset& asset, std::string_view name,
                          const std::filesystem::path& sceneDir, std::vector<LoadError>& errors);

// The world-wide part: the controller cache and the animate phase.
class AnimationSystem : public WorldSystem {
  public:
    void animate(float dt) override;

    // The controller NAME of the world's asset folder, loaded once per world. Null with the
    // errors (file and JSON pointer) appended when it is missing or broken.
    std::shared_ptr<const ControllerAsset> controller(std::string_view name,
                                                      std::vector<LoadError>& errors);
    size_t animatorCount() const { return animators_.size(); }

  private:
    friend class Animator;
    void add(Animator& a);
    void remove(Animator& a);

    std::vector<Animator*> animators_;  // creation order; null where one left mid-phase
    std::vector<Animator*> joining_;    // enabled during the phase; join after it
    bool running_ = false;
    bool holes_ = false;
    std::vector<std::pair<std::string, std::shared_ptr<const ControllerAsset>>> cache_;
};

}  // namespace wh
