// The runtime core: scene objects, transforms, components and their hooks, scenes and
// templates, time, random numbers, timed sequences, delayed calls, calls by name and the
// field and operation registry that scene data, bindings and probes go through.
//
// Sections (search for "// ==="):
//   === Maths            vector types and the few helpers every kind shares
//   === Handles          safe references to objects and components
//   === Sequences        timed sequences as coroutines
//   === Registry         component and behaviour types, their fields and operations
//   === Components       the component base and its hooks (the lifecycle is documented here)
//   === Scene objects    SceneObject and Transform
//   === World            scenes, the frame, look-ups, systems
//
// A world and everything in it is used from one thread, its own (the main thread of the game).
// Worlds share only what nothing changes after start-up (the registries filled at static
// initialisation), so several can run at once on threads of their own.
#pragma once

#include <chrono>
#include <coroutine>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <variant>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <nlohmann/json.hpp>

#include "platform/log.h"

namespace wh {

using json = nlohmann::json;

// === Maths ==================================================================================

using Vec2 = glm::vec2;
using Vec3 = glm::vec3;
using Vec4 = glm::vec4;
using Quat = glm::quat;
using Color = glm::vec4;  // r, g, b, a in 0..1

// Y is up, the forward axis is +Z, angles in degrees where the game sees them.
inline constexpr Vec3 kUp{0, 1, 0};
inline constexpr Vec3 kForward{0, 0, 1};
inline constexpr Vec3 kRight{1, 0, 0};

// Rotation from Euler angles in degrees, applied Z, then X, then Y (roll, pitch, yaw), so that
// a yaw of 90 turns +Z toward +X.
Quat quatFromEuler(Vec3 degrees);
// Euler angles in degrees, each in [0, 360).
Vec3 eulerFromQuat(const Quat& q);
// The shortest difference between two angles in degrees, in (-180, 180].
float deltaAngle(float from, float to);
// Critically damped smoothing toward a target (the usual spring used for camera and turn
// smoothing). `velocity` carries state between calls; smoothTime in seconds.
float smoothDamp(float current, float target, float& velocity, float smoothTime, float dt,
                 float maxSpeed = INFINITY);
// As smoothDamp, for angles in degrees along the shorter arc.
float smoothDampAngle(float current, float target, float& velocity, float smoothTime, float dt,
                      float maxSpeed = INFINITY);
// Linear interpolation with t clamped to 0..1.
float lerpClamped(float a, float b, float t);

// === Handles ================================================================================

class World;
class SceneObject;
class Component;
class Transform;
class Collider;
struct Collision;
struct MoverHit;

// Objects and components are reached through generation-checked slots, so a reference kept
// after its target is destroyed reads as none instead of dangling. Each world owns the slots of
// its own objects and components; a handle names its table, so a reference resolves without
// knowing its world, and two worlds on two threads share nothing. A slot knows whether it holds
// an object or a component, and a handle resolved as the other kind reads as none. A reference
// that outlives its world (a static singleton of the game) reads as none too: a world's table
// is not freed but handed, every slot's generation moved on, to the next world made.
class HandleTable;
enum class HandleKind : uint8_t { Object, Component };

struct Handle {
    HandleTable* table = nullptr;
    uint32_t index = 0;
    uint32_t generation = 0;  // 0: none
    bool operator==(const Handle&) const = default;
};

class HandleTable {
  public:
    HandleTable() : slots_(1) {}  // index 0 is never handed out
    HandleTable(const HandleTable&) = delete;
    HandleTable& operator=(const HandleTable&) = delete;

    // A table for a new world: one a destroyed world gave back, else a new one. Thread-safe.
    static HandleTable* acquire();
    // Releases every slot still in use and keeps the table for the next world. Thread-safe.
    static void retire(HandleTable* table);

    Handle alloc(void* p, HandleKind kind);
    void release(Handle h);
    void* resolve(Handle h, HandleKind kind) const {
        if (h.index >= slots_.size()) return nullptr;
        const Slot& s = slots_[h.index];
        return s.generation == h.generation && s.kind == kind ? s.ptr : nullptr;
    }
    // Slots in use, for tests.
    size_t live() const { return slots_.size() - 1 - free_.size(); }

  private:
    struct Slot {
        void* ptr = nullptr;
        uint32_t generation = 1;
        HandleKind kind = HandleKind::Object;
    };
    std::vector<Slot> slots_;
    std::vector<uint32_t> free_;
};

namespace detail {
inline void* resolveHandle(Handle h, HandleKind kind) {
    return h.table ? h.table->resolve(h, kind) : nullptr;
}
Handle allocHandle(SceneObject* o);
Handle allocHandle(Component* c);
inline void releaseHandle(Handle h) {
    if (h.table) h.table->release(h);
}
[[noreturn]] void throwNullReference(const char* what);
}  // namespace detail

// Thrown by `->` on a reference that reads as none. The world catches it around every hook
// call and reports it as a runtime error naming the component and hook; the frame goes on.
struct NullReference : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A safe reference to a scene object.
class ObjectRef {
  public:
    ObjectRef() = default;
    ObjectRef(std::nullptr_t) {}
    ObjectRef(const SceneObject* obj);
    SceneObject* get() const {
        return static_cast<SceneObject*>(detail::resolveHandle(h_, HandleKind::Object));
    }
    SceneObject* operator->() const {
        if (auto* o = get()) return o;
        detail::throwNullReference("scene object");
    }
    SceneObject& operator*() const { return *operator->(); }
    explicit operator bool() const { return get() != nullptr; }
    bool operator==(const ObjectRef& o) const { return get() == o.get(); }
    Handle handle() const { return h_; }

  private:
    Handle h_;
};

// A safe reference to a component of type T (or of a type derived from it).
template <class T>
class Ref {
  public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(const T* c);
    template <class U>
    requires std::is_base_of_v<T, U> Ref(const Ref<U>& other) : h_(other.handle()) {}

    T* get() const {
        return static_cast<T*>(
            static_cast<Component*>(detail::resolveHandle(h_, HandleKind::Component)));
    }
    T* operator->() const {
        if (auto* c = get()) return c;
        detail::throwNullReference("component");
    }
    T& operator*() const { return *operator->(); }
    explicit operator bool() const { return get() != nullptr; }
    bool operator==(const Ref& o) const { return get() == o.get(); }
    Handle handle() const { return h_; }
    // A handle of a component of type T; any other handle gives none.
    static Ref fromHandle(Handle h);

  private:
    Handle h_;
};

// === Sequences ==============================================================================

// A timed sequence: a coroutine that suspends on waits of game time or of one frame, resumed
// by its world in the sequences phase of the frame. Starting one runs it at once up to its
// first wait. It belongs to the component that started it and ends, without resuming, when
// that component's object is destroyed or deactivated, or when it is stopped; switching the
// component alone off does not end it (nor its delayed calls, which still come when due).
//
//   Routine Gameplay_UI::ShowAdRoutine() {
//       AdLoadingPanel->setActive(true);
//       co_await WaitSeconds{1.5f};
//       ...
//   }
class Routine {
  public:
    struct promise_type;
    using handle_type = std::coroutine_handle<promise_type>;

    struct promise_type {
        double wakeTime = 0;     // game time at which it may go on
        uint64_t wakeFrame = 0;  // frame number at which it may go on
        bool finished = false;
        std::exception_ptr error;
        World* world = nullptr;  // set when started

        Routine get_return_object() { return Routine(handle_type::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept {
            finished = true;
            return {};
        }
        void return_void() {}
        void unhandled_exception() { error = std::current_exception(); }
    };

    Routine() = default;
    explicit Routine(handle_type h) : h_(h) {}
    Routine(Routine&& o) noexcept : h_(std::exchange(o.h_, {})) {}
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            reset();
            h_ = std::exchange(o.h_, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() { reset(); }

    handle_type release() { return std::exchange(h_, {}); }
    explicit operator bool() const { return static_cast<bool>(h_); }

  private:
    void reset() {
        if (h_) h_.destroy();
        h_ = {};
    }
    handle_type h_;
};

// `co_await WaitSeconds{2}`: go on in the first frame whose game time is at least two
// seconds after the wait began. A wait of 0 or less still yields one frame.
struct WaitSeconds {
    float seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::handle_type h) const noexcept;
    void await_resume() const noexcept {}
};

// `co_await NextFrame{}`: go on in the next frame's sequences phase.
struct NextFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::handle_type h) const noexcept;
    void await_resume() const noexcept {}
};

// Identifies a started sequence so that it can be stopped. 0 is none.
struct RoutineId {
    uint64_t value = 0;
    explicit operator bool() const { return value != 0; }
    bool operator==(const RoutineId&) const = default;
};

// === Registry ===============================================================================

// Anything whose fields are set from data and whose operations are called by name:
// components and the state behaviours of animation controllers.
class Reflected {
  public:
    virtual ~Reflected() = default;
};

// The data an animation event carries to the operation it calls.
struct AnimationEvent {
    std::string functionName;
    float floatParameter = 0;
    int intParameter = 0;
    std::string stringParameter;
    // The weight of the clip that fired it: its state's weight in a crossfade times its own
    // weight in a blend tree.
    float weight = 1;
    float time = 0;  // seconds into the clip
};

enum class ArgKind { None, Int, Float, String, Bool, Vec2, Object, Component, Event };
const char* argKindName(ArgKind k);

// An argument of an operation called by name.
using Arg = std::variant<std::monostate, int, float, std::string, bool, Vec2, ObjectRef,
                         Ref<Component>, AnimationEvent>;

struct LoadContext;

// One field of a registered type.
struct FieldInfo {
    std::string name;
    std::string typeName;  // "float", "int", "bool", "string", "vec3", "Ref<Image>", ...
    bool isStatic = false;
    bool readOnly = false;  // probed only: `set` reports an error
    enum class RefKind { None, Object, Component } refKind = RefKind::None;
    std::function<json(const Reflected*)> get;
    // For reference fields: the handle held, so that probe paths can go on through it.
    std::function<Handle(const Reflected*)> ref;
    // Reads a scene value into the field; reports through the context what is wrong.
    std::function<void(Reflected*, const json&, LoadContext&)> set;
};

class ComponentType;

// One operation of a registered type.
struct OperationInfo {
    std::string name;
    ArgKind arg = ArgKind::None;
    std::type_index argType{typeid(void)};  // for component arguments: the C++ type
    bool isSequence = false;                // returns a Routine: calling it by name starts it
    std::function<void(Reflected*, const Arg&)> call;
};

// The registered description of a component or behaviour class.
class ComponentType {
  public:
    std::string name;
    std::type_index cppType{typeid(void)};
    const ComponentType* base = nullptr;
    bool isBehaviour = false;  // a state behaviour rather than a component
    std::function<std::unique_ptr<Reflected>()> create;  // empty for abstract types
    std::vector<FieldInfo> fields;
    std::vector<OperationInfo> operations;
    uint32_t hooks = 0;  // Hook bits the class overrides; saves calling empty hooks

    // Look-ups include the base types' fields and operations.
    const FieldInfo* field(std::string_view n) const;
    const OperationInfo* operation(std::string_view n) const;
    bool isA(const ComponentType& other) const;
    bool isA(std::string_view typeName) const;
};

// The registry of every component and behaviour type, filled by static registration.
class Registry {
  public:
    static Registry& instance();
    const ComponentType* find(std::string_view name) const;
    const ComponentType* find(std::type_index t) const;
    ComponentType& add(std::string name, std::type_index t);
    // Another name for a registered type, accepted wherever type names are read.
    void addAlias(std::string alias, std::string_view target);
    std::vector<const ComponentType*> all() const;

  private:
    std::unordered_map<std::string, std::unique_ptr<ComponentType>> byName_;
    std::unordered_map<std::type_index, ComponentType*> byType_;
    std::unordered_map<std::string, std::string> aliases_;
};

// --- Field codecs: how a C++ field type reads from and writes to scene data ---

// A named template (prefab) of the loaded scenes.
struct TemplateRef {
    std::string name;
    explicit operator bool() const { return !name.empty(); }
};

// A named asset (a clip, a material, a sprite, a controller): the kind that uses it checks
// that it exists.
struct AssetRef {
    std::string name;
    explicit operator bool() const { return !name.empty(); }
};

// Operations bound in scene data to an event: a button's clicks, a cut-in's end, the
// joystick's output. Each entry calls one operation of one component, with the argument
// written in the binding, or, where the binding leaves it out and the operation takes the
// event's own kind of value, with the event's value.
class EventBindings {
  public:
    struct Entry {
        Ref<Component> target;
        const OperationInfo* op = nullptr;
        Arg arg;               // a fixed argument written in the scene
        bool dynamic = false;  // pass the event's value instead
    };
    // Code listeners run after the scene's bindings, in the order they were added.
    void addListener(std::function<void(const Arg&)> f) { listeners_.push_back(std::move(f)); }
    void removeAllListeners() { listeners_.clear(); }
    // A call that reaches the same bindings again while they run is refused with an error
    // line: it would go round without end.
    void invoke(const Arg& value = {}) const;
    std::vector<Entry>& entries() { return entries_; }
    const std::vector<Entry>& entries() const { return entries_; }

  private:
    std::vector<Entry> entries_;
    std::vector<std::function<void(const Arg&)>> listeners_;
    mutable bool running_ = false;
};

template <class T, class = void>
struct FieldCodec;  // specialised below for every supported field type

// A struct used as a field value declares its members once, and is then read and written
// as a JSON object:
//   struct pairenemies { ObjectRef Enemy; ...
//       template <class V> void visit(V& v) { v("Enemy", Enemy); ... } };
struct VisitProbe {
    template <class M>
    void operator()(const char*, M&) {}
};
template <class T>
concept Visitable = requires(T& t, VisitProbe& v) {
    t.visit(v);
};

// Converts a value read from a field into JSON for probes.
template <class T>
json toJson(const T& v) {
    return FieldCodec<T>::write(v);
}

// === Components =============================================================================

// The hooks, in the order the frame calls them (World::step documents the whole frame):
//   onCreate        once, when its object is first active in the hierarchy: at scene load for
//                   active objects (after every object of the scene exists and every field is
//                   set), later when an inactive one is first activated, at once for an
//                   instantiated template. Enabled or not.
//   onEnable        each time it becomes enabled on an active object (after onCreate)
//   onStart         once, before its first frame, if it is enabled then
//   onFrame         every frame, while enabled on an active object
//   onLateFrame     late in every frame, likewise
//   onDisable       each time it stops being enabled on an active object, and before it is
//                   destroyed
//   onBecameInvisible  when its object's renderers stop being seen by every camera
//   onFocus         when the application gains or loses focus
//   onTrigger*, onCollision, onMoverHit   from the physics step and the character mover
//   onDestroy       when it is destroyed
// Among components of one phase the order is creation order.
enum Hook : uint32_t {
    kHookStart = 1u << 0,
    kHookFrame = 1u << 1,
    kHookLateFrame = 1u << 2,
    kHookBecameInvisible = 1u << 3,
    kHookFocus = 1u << 4,
    kHookTrigger = 1u << 5,  // onTriggerEnter or onTriggerExit
};

class Component : public Reflected {
  public:
    Component() = default;
    ~Component() override = default;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    SceneObject& object() const { return *object_; }
    Transform& transform() const;
    World& world() const { return *world_; }
    const ComponentType& type() const { return *type_; }
    Handle handle() const { return handle_; }
    uint64_t creationIndex() const { return serial_; }
    bool destroyed() const { return destroyed_; }

    bool enabled() const { return enabled_; }
    void setEnabled(bool on);
    // Enabled, on an object active in its hierarchy, and not destroyed.
    bool isActiveAndEnabled() const;

    // Look-ups on the same object and its hierarchy.
    template <class T>
    T* getComponent() const;
    template <class T>
    T* getComponentInChildren(bool includeInactive = false) const;

    // Timed sequences.
    RoutineId startRoutine(Routine routine, std::string_view name = {});
    // Calls the operation of that name, which returns a Routine, and starts it.
    RoutineId startRoutine(std::string_view operation);
    void stopRoutine(RoutineId id);
    void stopRoutine(std::string_view name);  // every running sequence of that name
    void stopAllRoutines();

    // Delayed calls of an operation by name. They end as sequences do: with the object's
    // deactivation or destruction, not with the component's switch.
    void invoke(std::string_view operation, float delay);
    void invokeRepeating(std::string_view operation, float delay, float interval);
    void cancelInvoke();  // all of this component's
    void cancelInvoke(std::string_view operation);
    bool isInvoking(std::string_view operation) const;

    // Calls an operation of this component by name. False (and a log line) when it has none.
    bool call(std::string_view operation, const Arg& arg = {});

    // Hooks: see the table above.
    virtual void onCreate() {}
    virtual void onEnable() {}
    virtual void onStart() {}
    virtual void onFrame() {}
    virtual void onLateFrame() {}
    virtual void onDisable() {}
    virtual void onDestroy() {}
    virtual void onBecameInvisible() {}
    virtual void onFocus(bool /*hasFocus*/) {}
    virtual void onTriggerEnter(Collider& /*other*/) {}
    virtual void onTriggerExit(Collider& /*other*/) {}
    virtual void onCollision(const Collision& /*collision*/) {}
    virtual void onMoverHit(const MoverHit& /*hit*/) {}

    // Components of one kind lie side by side in memory, for the systems' walks over them.
    static void* operator new(std::size_t bytes);
    static void operator delete(void* block, std::size_t bytes) noexcept;

  private:
    friend class World;
    friend class SceneObject;
    World* world_ = nullptr;
    SceneObject* object_ = nullptr;
    const ComponentType* type_ = nullptr;
    Handle handle_;
    uint64_t serial_ = 0;
    bool enabled_ = true;
    bool created_ = false;
    bool started_ = false;
    bool live_ = false;  // onEnable has run without a matching onDisable
    bool destroyed_ = false;
    uint8_t listed_ = 0;  // bit k: it has an entry in the world's k-th hook list
};

template <class T>
Ref<T>::Ref(const T* c) {
    if (c) h_ = static_cast<const Component*>(c)->handle();
}

template <class T>
Ref<T> Ref<T>::fromHandle(Handle h) {
    auto* c = static_cast<Component*>(detail::resolveHandle(h, HandleKind::Component));
    return Ref(dynamic_cast<T*>(c));
}

// === Scene objects ==========================================================================

class Transform {
  public:
    Vec3 localPosition() const { return localPos_; }
    Quat localRotation() const { return localRot_; }
    Vec3 localScale() const { return localScale_; }
    void setLocalPosition(Vec3 p) {
        localPos_ = p;
        touch();
    }
    void setLocalRotation(Quat q) {
        localRot_ = glm::normalize(q);
        touch();
    }
    void setLocalScale(Vec3 s) {
        localScale_ = s;
        touch();
    }
    Vec3 localEulerAngles() const { return eulerFromQuat(localRot_); }
    void setLocalEulerAngles(Vec3 deg) {
        localRot_ = quatFromEuler(deg);
        touch();
    }

    Vec3 position() const;
    Quat rotation() const;
    Vec3 lossyScale() const;
    void setPosition(Vec3 p);
    void setRotation(Quat q);
    // Both at once: the same result as setPosition then setRotation.
    void setPositionAndRotation(Vec3 p, Quat q);
    Vec3 eulerAngles() const { return eulerFromQuat(rotation()); }
    void setEulerAngles(Vec3 deg) { setRotation(quatFromEuler(deg)); }

    Vec3 forward() const { return rotation() * kForward; }
    Vec3 right() const { return rotation() * kRight; }
    Vec3 up() const { return rotation() * kUp; }
    void lookAt(Vec3 target, Vec3 worldUp = kUp);
    void translate(Vec3 worldDelta) { setPosition(position() + worldDelta); }
    void rotate(Vec3 eulerDegrees);  // in local space, like turning by a local Euler delta

    glm::mat4 localToWorld() const;
    glm::mat4 worldToLocal() const { return glm::inverse(localToWorld()); }
    Vec3 transformPoint(Vec3 local) const { return Vec3(localToWorld() * Vec4(local, 1)); }
    Vec3 inverseTransformPoint(Vec3 world) const { return Vec3(worldToLocal() * Vec4(world, 1)); }

    SceneObject& object() const { return *object_; }
    Transform* parent() const;

    // Every write of a transform (and every change of its parent) takes the next tick of its
    // world's transform clock (World::transformClock). Something worked out from a world pose
    // at tick T, a renderer's box say, is still good while worldChangeStamp() is at most T.
    uint64_t changeStamp() const { return changed_; }
    // The latest change of this transform or of any of its parents.
    uint64_t worldChangeStamp() const;

  private:
    friend class SceneObject;
    friend class World;
    void touch();
    Vec3 parentedPosition() const;
    Quat parentedRotation() const;
    SceneObject* object_ = nullptr;
    Vec3 localPos_{0};
    Quat localRot_{1, 0, 0, 0};
    Vec3 localScale_{1};
    uint64_t changed_ = 0;
};

class alignas(64) SceneObject {
  public:
    SceneObject(const SceneObject&) = delete;
    SceneObject& operator=(const SceneObject&) = delete;
    ~SceneObject();

    const std::string& name() const { return name_; }
    void setName(std::string n) { name_ = std::move(n); }
    const std::string& tag() const { return tag_; }
    void setTag(std::string t) { tag_ = std::move(t); }
    bool compareTag(std::string_view t) const { return tag_ == t; }
    int layer() const { return layer_; }
    void setLayer(int l);

    bool activeSelf() const { return active_; }
    bool activeInHierarchy() const { return activeInHierarchy_; }
    void setActive(bool on);
    bool destroyed() const { return destroyed_; }

    Transform& transform() { return transform_; }
    const Transform& transform() const { return transform_; }
    SceneObject* parent() const { return parent_; }
    void setParent(SceneObject* parent, bool keepWorldPosition = true);
    const std::vector<SceneObject*>& children() const { return children_; }
    // A child by name, or a descendant by a relative path "A/B".
    SceneObject* find(std::string_view path) const;
    // Index among its parent's children (or among the scene's roots).
    int siblingIndex() const;
    World& world() const { return *world_; }
    Handle handle() const { return handle_; }
    // Template the object was made from, if any.
    const std::string& templateName() const { return template_; }

    // The path from the scene root, "/A/B", with "[i]" after a name that repeats among
    // its siblings.
    std::string path() const;

    // Components.
    template <class T, class... Args>
    T& addComponent(Args&&... args);
    template <class T>
    T* getComponent() const;
    template <class T>
    void getComponents(std::vector<T*>& out) const;
    // Depth-first, in order, this object first.
    template <class T>
    T* getComponentInChildren(bool includeInactive = false) const;
    template <class T>
    void getComponentsInChildren(std::vector<T*>& out, bool includeInactive = false) const;
    template <class T>
    T* getComponentInParent() const;
    Component* getComponent(const ComponentType& type) const;
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }
    Component& addComponent(const ComponentType& type);
    // Whether a component of a type that takes onBecameInvisible is on it (enabled or not):
    // the renderers of the other objects need not be followed from frame to frame.
    bool hasBecameInvisibleHook() const { return becameInvisibleHooks_ != 0; }

    // Objects lie side by side in memory, for the systems' walks over their transforms.
    static void* operator new(std::size_t bytes);
    static void operator delete(void* block, std::size_t bytes) noexcept;

  private:
    friend class World;
    friend class Transform;
    friend class Component;
    explicit SceneObject(World& world) : world_(&world) { transform_.object_ = this; }
    void attachComponent(std::unique_ptr<Component> c, const ComponentType& type);
    void refreshActive(bool parentActive);

    // The transform and the parent first, on one cache line (the object is aligned to one):
    // the systems' per-object loops read these every frame, and little else.
    Transform transform_;
    SceneObject* parent_ = nullptr;
    World* world_;
    Handle handle_;
    int layer_ = 0;
    bool active_ = true;
    bool activeInHierarchy_ = false;  // true once placed in the world and active
    bool created_ = false;            // creation hooks have run
    bool destroyed_ = false;
    bool persistent_ = false;            // survives scene loads
    bool placed_ = false;                // part of the world (not a staged, unloaded object)
    bool dying_ = false;                 // its children are being destroyed with it
    uint32_t becameInvisibleHooks_ = 0;  // its components that take the hook, not destroyed
    std::string name_;
    std::string tag_ = "Untagged";
    std::string template_;
    std::vector<SceneObject*> children_;
    std::vector<std::unique_ptr<Component>> components_;
};

// Inline: the per-object loops of the systems call these for every object every frame.
inline Transform& Component::transform() const {
    return object_->transform();
}
inline Transform* Transform::parent() const {
    return object_->parent_ ? &object_->parent_->transform_ : nullptr;
}
inline Vec3 Transform::position() const {
    return object_->parent_ ? parentedPosition() : localPos_;
}
inline Quat Transform::rotation() const {
    return object_->parent_ ? parentedRotation() : localRot_;
}

// === World ==================================================================================

struct Time {
    float deltaTime = 0;          // scaled seconds of this frame
    float unscaledDeltaTime = 0;  // real frame time
    double time = 0;              // scaled game seconds since the world started
    double unscaledTime = 0;
    float timeScale = 1;           // the global time scale
    float fixedDeltaTime = 0.02f;  // the physics step
    uint64_t frameCount = 0;       // frames completed
};

// One seeded generator per world, so that headless runs repeat bit for bit.
class Random {
  public:
    explicit Random(uint64_t seed = 1) { reseed(seed); }
    void reseed(uint64_t seed);
    uint32_t next();
    float value();                         // [0, 1]
    float range(float min, float max);     // [min, max]
    int range(int min, int maxExclusive);  // [min, max)

  private:
    uint64_t s_[2];
};

// An error in a data file: which file, where in it (a JSON pointer), and what was expected.
struct LoadError {
    std::string file;
    std::string pointer;
    std::string message;
    std::string toString() const;
};

// State of one load: the file, the errors so far, and how references resolve.
struct LoadContext {
    World* world = nullptr;
    std::string file;
    std::vector<std::string> pointer;  // components of the JSON pointer being read
    std::vector<LoadError>* errors = nullptr;
    SceneObject* self = nullptr;                 // the object whose component is being read
    std::vector<SceneObject*>* roots = nullptr;  // the roots of the scene being loaded
    const json* templates = nullptr;             // the templates instances may name

    void error(std::string message);
    std::string currentPointer() const;
    struct Push {
        LoadContext& c;
        Push(LoadContext& ctx, std::string part) : c(ctx) { c.pointer.push_back(std::move(part)); }
        ~Push() { c.pointer.pop_back(); }
    };
    SceneObject* resolveObject(std::string_view path);
};

// A world-wide subsystem of a platform kind (physics, navigation, animation, ...). The world
// makes one of each registered kind and calls it at its place in the frame.
class WorldSystem {
  public:
    virtual ~WorldSystem() = default;
    // A scene's "settings" object, before the scene replaces the old one: each system checks
    // its own key and reports errors through the context (a scene with errors does not load).
    virtual void checkSettings(const json& /*settings*/, LoadContext& /*ctx*/) {}
    // The same settings, once the scene's objects are in the world and before creation hooks.
    virtual void onSceneLoaded(const json& /*settings*/) {}
    // Before the old scene's objects are destroyed.
    virtual void onSceneUnloading() {}
    // A component was added to an object already in the world (not one of a scene or a
    // template being placed), before its creation hook.
    virtual void componentAdded(Component& /*c*/) {}
    // Phase 2: queued input reaches the UI and the player-input components.
    virtual void input() {}
    // Phase 4: one fixed physics step, with its notifications.
    virtual void fixedStep(float /*dt*/) {}
    // Phase 7: animation controllers.
    virtual void animate(float /*dt*/) {}
    // Phase 8: navigation agents.
    virtual void navigate(float /*dt*/) {}
    // Phase 10, first half: visibility.
    virtual void visibility() {}

    World& world() const { return *world_; }

  private:
    friend class World;
    World* world_ = nullptr;
};

// The order of the world's systems inside every phase of the frame (input, fixed steps,
// animation, navigation, visibility, scene loads), written once here: each system kind takes
// its own place, and no two share one.
enum class SystemOrder {
    Audio,        // voices advance before anything this frame starts or stops one
    AppServices,  // the clock, focus and the link openers, before input is read
    Input,        // the device queue reaches the player-input components
    Physics,
    Animation,
    Navigation,
    UI,  // queued pointers reach the canvases after the devices' actions
    Tween,
    Camera,
    Particles,
    Render,
    HudMarkers,
    Ads,  // the ad SDK's deliveries and main-thread actions, after every other system's input
};
const char* systemOrderName(SystemOrder o);

// Registers a system kind at its place in the frame; a place taken twice is a logic_error.
void registerSystem(std::type_index type, SystemOrder order,
                    std::function<std::unique_ptr<WorldSystem>()> make);
template <class S>
struct SystemRegistration {
    explicit SystemRegistration(SystemOrder order) {
        registerSystem(typeid(S), order, [] { return std::make_unique<S>(); });
    }
};
// The registered system kinds in frame order, for tests and the debug overlay.
std::vector<SystemOrder> registeredSystemOrder();

class PrefsStore;

struct WorldConfig {
    std::filesystem::path assetDir;  // holds scenes/ and controllers/; empty: the default
    uint64_t seed = 1;
    // The save the game reads and writes, kept by the caller and outliving the world. Null:
    // the world keeps an in-memory store of its own, and nothing is saved.
    PrefsStore* prefs = nullptr;
    // Where built navigation meshes are kept between runs. Empty: $XDG_CACHE_HOME/wolfhunt,
    // else ~/.cache/wolfhunt.
    std::filesystem::path cacheDir{};
};

// The default asset folder: $WOLFHUNT_ASSETS, else ../share/wolfhunt/assets beside the
// executable, else the source tree's.
std::filesystem::path defaultAssetDir();

class World {
  public:
    explicit World(WorldConfig config = {});
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // --- Scenes ---
    // Loads assets/scenes/NAME.json now. On errors the old scene stays as it is and the
    // errors are returned.
    std::vector<LoadError> loadSceneNow(std::string_view name);
    // Asks for a load at the start of the next frame.
    void loadScene(std::string_view name) { pendingScene_ = std::string(name); }
    const std::string& sceneName() const { return sceneName_; }
    std::filesystem::path scenePath(std::string_view name) const;
    const std::filesystem::path& assetDir() const { return config_.assetDir; }
    const WorldConfig& config() const { return config_; }
    // Errors of the last requested load that failed (the game stays where it is).
    const std::vector<LoadError>& lastLoadErrors() const { return lastLoadErrors_; }
    const json& sceneSettings() const { return settings_; }

    // --- The frame ---
    // One frame of dt real seconds. Order:
    //   1. a requested scene load happens
    //   2. queued input reaches the UI and the player-input components (systems' input)
    //   3. start hooks of enabled components that have not started
    //   4. physics in fixed steps, each followed by its trigger and collision notifications
    //   5. frame hooks
    //   6. delayed calls that are due, then timed sequences that are due
    //   7. animation controllers: transitions, state-behaviour hooks, animation events
    //   8. navigation agents move
    //   9. late-frame hooks
    //  10. became-invisible hooks, then destructions that are due
    void step(float dt);
    Time& time() { return time_; }
    const Time& time() const { return time_; }
    // Where the last frame's time went, phase by phase, in milliseconds (for benchmarks and
    // the debug overlay).
    struct FrameProfile {
        double load = 0, input = 0, start = 0, physics = 0, frame = 0, sequences = 0, animation = 0,
               navigation = 0, late = 0, end = 0;
        double total() const {
            return load + input + start + physics + frame + sequences + animation + navigation +
                   late + end;
        }
    };
    const FrameProfile& lastProfile() const { return profile_; }
    // Moves on whenever a component whose type has trigger hooks joins the world or is
    // destroyed, so that physics can skip trigger pairs no one would hear of.
    uint64_t triggerListenerChanges() const { return triggerListenerChanges_; }
    // Moves on whenever an object's layer is changed, so that physics need not read every
    // collider's object for it each step.
    uint64_t layerChanges() const { return layerChanges_; }
    Random& random() { return random_; }
    // Passes the application's focus to every onFocus hook (main thread, between frames). A
    // loss of focus saves the stored preferences first.
    void sendFocus(bool hasFocus);

    // --- Stored preferences ---
    // The world's save. Written values reach the disk without stalling the game: at the end of
    // a frame in which keys changed, at most every kSaveInterval of real time, and at once at
    // every scene load, loss of focus and move to the background (savePrefsNow). A value written
    // more than twice kSaveInterval ago survives the process being killed.
    PrefsStore& prefs() const { return *prefs_; }
    static constexpr double kSaveInterval = 0.25;  // seconds
    void savePrefsNow();

    // --- Objects ---
    SceneObject& createObject(std::string name, SceneObject* parent = nullptr);
    // A copy of a template of the loaded scenes, placed and created at once. Null (and a
    // log line) when there is no such template.
    SceneObject* instantiate(const TemplateRef& t, SceneObject* parent = nullptr);
    SceneObject* instantiate(const TemplateRef& t, Vec3 position, Quat rotation,
                             SceneObject* parent = nullptr);
    bool hasTemplate(std::string_view name) const;
    // Destroys now (the object and its components read as none at once; their memory goes
    // at the end of the frame) or after a delay in game seconds.
    void destroy(SceneObject& obj, float delay = 0);
    void destroy(Component& c);
    // The object (a root) survives scene loads.
    void keepAcrossLoads(SceneObject& obj);

    // Roots of the current scene, then the roots kept across loads.
    std::vector<SceneObject*> roots() const;
    // Visits every object depth-first in scene order; return false to stop.
    void forEachObject(const std::function<bool(SceneObject&)>& f, bool includeInactive) const;
    SceneObject* findWithTag(std::string_view tag) const;
    void findAllWithTag(std::string_view tag, std::vector<SceneObject*>& out) const;
    SceneObject* findByName(std::string_view name) const;  // first active object so named
    // "/A/B[1]/C" from the scene root.
    SceneObject* findByPath(std::string_view path) const;
    template <class T>
    T* findComponent(bool includeInactive = false) const;
    template <class T>
    void findComponents(std::vector<T*>& out, bool includeInactive = false) const;
    Component* findComponent(const ComponentType& type, bool includeInactive) const;

    // --- Systems ---
    template <class S>
    S* system() const {
        auto it = systemsByType_.find(typeid(S));
        return it == systemsByType_.end() ? nullptr : static_cast<S*>(it->second);
    }

    // --- Internals used by components and sequences ---
    RoutineId startRoutine(Component& owner, Routine routine, std::string_view name);
    void stopRoutines(const Component* owner, RoutineId id, std::string_view name);
    void scheduleCall(Component& owner, std::string_view op, float delay, float interval);
    void cancelCalls(const Component* owner, std::string_view op);
    bool hasCall(const Component* owner, std::string_view op) const;
    // Calls a hook, reporting an exception from it as a runtime error.
    template <class F>
    void guarded(Component& c, const char* hook, F&& f);
    // The routine being resumed right now (for the waits).
    Routine::promise_type* currentRoutine() const { return current_; }
    // The slots behind the references to this world's objects and components.
    HandleTable& handles() { return *handles_; }
    const HandleTable& handles() const { return *handles_; }
    // The tick of the last transform write in this world (see Transform::changeStamp).
    uint64_t transformClock() const { return transformClock_; }

  private:
    static bool walkObjects(SceneObject& o, const std::function<bool(SceneObject&)>& f,
                            bool includeInactive);
    friend class SceneObject;
    friend class Component;
    friend class Transform;
    friend std::vector<LoadError> validateFile(const std::filesystem::path&,
                                               const std::filesystem::path&);
    struct RoutineEntry;
    struct CallEntry;
    struct Staged;

    SceneObject* buildObject(const json& j, SceneObject* parent, LoadContext& ctx, Staged& st);
    bool stageScene(const json& doc, LoadContext& ctx, Staged& st);
    void applyFields(LoadContext& ctx, Staged& st);
    void discard(Staged& st);
    void place(Staged& st, SceneObject* parent);
    void activateTrees(std::span<SceneObject* const> roots);
    void runActivation(const std::vector<SceneObject*>& order);
    static void markActive(SceneObject& o, std::vector<SceneObject*>& order);
    static void markInactive(SceneObject& o, std::vector<SceneObject*>& order);
    SceneObject* instantiateAt(const TemplateRef& t, SceneObject* parent, const Vec3* position,
                               const Quat* rotation);
    void objectActivated(SceneObject& obj);
    void objectDeactivated(SceneObject& obj);
    void componentLive(Component& c, bool live);
    void registerComponent(Component& c);
    void destroyNow(SceneObject& obj);
    void destroyComponentNow(Component& c);
    void collectGarbage();
    void endOwnedWork(const Component& c);
    void unloadCurrentScene();
    void runPendingStarts();
    void runSequences();
    // The components a walked hook goes to: those of the types that override it, live, in
    // creation order. One list per hook the world walks (frame, late frame, focus), so that a
    // frame visits only the few components that take part instead of all of them.
    struct HookList {
        std::vector<Component*> items;  // sorted by creation; left ones stay until compacted
        struct Walk {
            size_t at;    // index of the entry being visited
            Walk* outer;  // a walk of the same list further up the stack
        };
        Walk* walk = nullptr;  // the innermost walk in progress
        size_t left = 0;       // entries whose component is no longer live
    };
    static constexpr uint32_t kWalkedHooks[] = {kHookFrame, kHookLateFrame, kHookFocus};
    static constexpr size_t kHookLists = std::size(kWalkedHooks);
    // The objects an activation or deactivation walks, in order. Their hooks may show or hide
    // more objects, so each level of nesting has a list of its own, kept for its capacity: a
    // frame that shows or hides an object allocates nothing.
    class OrderScratch {
      public:
        explicit OrderScratch(World& w);
        ~OrderScratch() { --w_.orderDepth_; }
        OrderScratch(const OrderScratch&) = delete;
        OrderScratch& operator=(const OrderScratch&) = delete;
        std::vector<SceneObject*>& list() { return list_; }

      private:
        World& w_;
        std::vector<SceneObject*>& list_;
    };
    void listHooks(Component& c, bool live);
    void compactHookList(size_t k);
    template <class F>
    void forEachWithHook(uint32_t hook, F&& f);
    void savePrefsIfDue();

    WorldConfig config_;
    HandleTable* handles_;  // retired when the world goes
    Time time_;
    FrameProfile profile_;
    Random random_;
    std::unique_ptr<PrefsStore> ownPrefs_;
    PrefsStore* prefs_ = nullptr;
    std::chrono::steady_clock::time_point lastSave_;
    double physicsAccumulator_ = 0;
    std::string sceneName_;
    std::optional<std::string> pendingScene_;
    std::vector<LoadError> lastLoadErrors_;
    json settings_ = json::object();
    json templates_ = json::object();
    std::string templatesFile_;

    std::vector<std::unique_ptr<SceneObject>> objects_;  // owned; order of creation
    std::vector<SceneObject*> sceneRoots_;
    std::vector<SceneObject*> keptRoots_;
    std::vector<Component*> pendingStart_;
    std::vector<Component*> startBatch_;  // the starts being run (kept for its capacity)
    std::deque<std::vector<SceneObject*>> orderScratch_;  // by depth; a deque keeps them in place
    size_t orderDepth_ = 0;
    HookList hookLists_[kHookLists];
    std::vector<std::pair<double, ObjectRef>> timedDestroys_;
    bool garbage_ = false;
    bool inStep_ = false;
    uint64_t nextSerial_ = 1;
    uint64_t transformClock_ = 0;
    uint64_t triggerListenerChanges_ = 0;
    uint64_t layerChanges_ = 0;

    std::vector<std::unique_ptr<RoutineEntry>> routines_;
    uint64_t nextRoutineId_ = 1;
    Routine::promise_type* current_ = nullptr;
    std::vector<CallEntry> calls_;
    std::vector<size_t> dueScratch_;
    uint64_t nextCallOrder_ = 1;

    std::vector<std::unique_ptr<WorldSystem>> systems_;
    std::unordered_map<std::type_index, WorldSystem*> systemsByType_;
};

// === Registration ===========================================================================
// Every class describes its fields and operations in a static member `describe`, registered
// once at static initialisation from its .cpp:
//
//   // ThirdPersonController.h, in the class:   static void
//   describe(TypeBuilder<ThirdPersonController>& t);
//   // ThirdPersonController.cpp:
//   void ThirdPersonController::describe(wh::TypeBuilder<ThirdPersonController>& t) {
//       t.field("MoveSpeed", &ThirdPersonController::MoveSpeed);
//       t.probe("_speed", &ThirdPersonController::_speed);  // read by probes, never set
//       t.op("Attack", &ThirdPersonController::Attack);
//   }
//   namespace { const bool kRegistered = wh::registerType<ThirdPersonController>(
//       "ThirdPersonController", &ThirdPersonController::describe); }
//
// Why a member and not a lambda beside the registration: a member may name the class's private
// fields (the state behind a probe, a field set only from scene data), so every class is
// described the same way whatever it keeps private, and the class's own header says that it is
// described. A type with nothing to describe passes no function. (Tests may pass a lambda for
// their own fixture types: it converts to the same function pointer.)

template <class T>
class TypeBuilder;

template <class T>
bool registerType(std::string name, void (*describe)(TypeBuilder<T>&) = nullptr);

// Resolves "Type" to its registered description, or null.
const ComponentType* findType(std::string_view name);

// Limits on what a data file may hold, so that a hostile file ends in an error rather than
// a stack overflow or memory exhaustion: arrays and objects nest at most kMaxJsonDepth deep,
// a file is at most kMaxJsonFileBytes long.
inline constexpr int kMaxJsonDepth = 128;
inline constexpr std::uintmax_t kMaxJsonFileBytes = 64u << 20;

// Reads a whole file into `out`, bounded by the bytes it reads rather than by a size asked
// for beforehand: a device or a pipe given as a file (which have no size) stops at
// `maxBytes` with an error too, and a pipe that sends nothing for kPipeWaitSeconds ends the
// read rather than blocking it for good. A directory is refused. False with `why`.
inline constexpr double kPipeWaitSeconds = 10;
bool readFileBounded(const std::filesystem::path& path, std::uintmax_t maxBytes, std::string& out,
                     std::string& why);

// Reads a JSON data file; a syntax error is reported with its line and column, a number
// beyond a double's range, nesting beyond the limit and a key given twice in one object with
// the JSON pointer.
bool readJsonFile(const std::filesystem::path& path, json& out, std::vector<LoadError>& errors);
// The same for text already in memory; `file` names it in the errors.
bool parseJsonText(std::string_view text, const std::string& file, json& out,
                   std::vector<LoadError>& errors);

// Data files other than scenes (animation controllers, ...) are checked by the kind that reads
// them: `accepts` tells from the file's path and content whether it is one of its files.
struct FileValidator {
    std::string kind;
    std::function<bool(const std::filesystem::path&, const json&)> accepts;
    std::function<void(const std::filesystem::path&, const json&, std::vector<LoadError>&)> check;
};
void registerFileValidator(FileValidator v);
// Checks one data file of any kind: a scene, or a file a kind registered a validator for.
std::vector<LoadError> validateFile(const std::filesystem::path& file,
                                    const std::filesystem::path& assetDir);

// === Tooling hooks ==========================================================================
// Kinds extend the scenario runner (see docs/scenarios.md) with their own probe roots and
// steps, so that the runner itself stays generic.

// A probe root such as "tween" or "audio": called with what follows "ROOT." in a path.
// Returns the value, or nothing with `error` set.
using ProbeRootFn =
    std::function<std::optional<json>(World&, std::string_view rest, std::string& error)>;
void registerProbeRoot(std::string root, ProbeRootFn fn);
const ProbeRootFn* findProbeRoot(std::string_view root);

// Probe keys a kind answers for its component type beyond registered fields, as
// ":Animator.state" or a parameter name; returns nothing when it has no such key.
using ComponentProbeFn = std::function<std::optional<json>(Component&, std::string_view key)>;
void registerComponentProbe(std::string typeName, ComponentProbeFn fn);
const ComponentProbeFn* findComponentProbe(std::string_view typeName);

// A scenario step kind, named by the key that marks it ("click", "pointer", "input", ...).
// Returns false with `error` set when the step cannot be done.
using ScenarioStepFn = std::function<bool(World&, const json& step, std::string& error)>;
void registerScenarioStep(std::string key, ScenarioStepFn fn);
const ScenarioStepFn* findScenarioStep(std::string_view key);
std::vector<std::string> scenarioStepKeys();

// A top-level scenario key handled by a kind ("device"), applied before the first scene loads.
using ScenarioSettingFn = std::function<bool(World&, const json& value, std::string& error)>;
void registerScenarioSetting(std::string key, ScenarioSettingFn fn);
const ScenarioSettingFn* findScenarioSetting(std::string_view key);

}  // namespace wh

#include "platform/engine_impl.h"
