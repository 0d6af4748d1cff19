// The runtime core: handles, maths, the registry, components, scene objects and the frame.
// Scene data (loading, templates, paths, codecs) is in scene.cpp.
#include "platform/engine.h"

#include "platform/block_pool.h"
#include "platform/prefs.h"

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

namespace wh {

// === Maths ==================================================================================

Quat quatFromEuler(Vec3 d) {
    // Angles come in as degrees. The product below acts on a vector from right to left: first the
    // turn about forward, then about right, then about up. eulerFromQuat takes apart exactly this
    // order, so the two must change together.
    Vec3 r = glm::radians(d);
    Quat qx = glm::angleAxis(r.x, kRight);
    Quat qy = glm::angleAxis(r.y, kUp);
    Quat qz = glm::angleAxis(r.z, kForward);
    return glm::normalize(qy * qx * qz);
}

namespace {
// Brings any finite angle into [0, 360). fmod keeps the sign of its input, so -30 stays -30 and
// becomes 330. A tiny negative angle such as -1e-9 rounds to exactly 360 when 360 is added; the
// last test turns that into 0.
float wrap360(float a) {
    a = std::fmod(a, 360.f);
    if (a < 0) a += 360.f;
    if (a >= 360.f) a -= 360.f;
    return a;
}
}  // namespace

// Reads the angles back out of the rotation matrix. Pitch comes from asin and so lies within a
// quarter turn either way before wrapping: a pitch of -30 is returned as 330, and a pitch of 120
// comes back as 60 with yaw and roll half a turn away. The rotation is the same, the three numbers
// need not be those that went in.
Vec3 eulerFromQuat(const Quat& qIn) {
    Quat q = glm::normalize(qIn);
    // For R = Ry * Rx * Rz: m12 = -sin(x); see quatFromEuler.
    glm::mat3 m = glm::mat3_cast(q);
    // glm is column-major: m[col][row].
    float sx = -m[2][1];
    // Rounding can leave the element slightly beyond 1, where asin would give NaN.
    sx = std::clamp(sx, -1.f, 1.f);
    float x = std::asin(sx);
    float y, z;
    if (std::abs(sx) < 0.9999f) {
        y = std::atan2(m[2][0], m[2][2]);
        z = std::atan2(m[0][1], m[1][1]);
    } else {
        // Gimbal lock: put the whole turn into yaw.
        y = std::atan2(-m[0][2], m[0][0]);
        // With pitch at 90 only the difference of yaw and roll can be told, so yaw 30 and roll 10
        // come back as yaw 20 and roll 0. The branch takes over at about 89.2 degrees, where both
        // arguments of the other atan2 calls get close to zero.
        z = 0;
    }
    return {wrap360(glm::degrees(x)), wrap360(glm::degrees(y)), wrap360(glm::degrees(z))};
}

// The shortest signed turn, in (-180, 180]. From 350 to 10 the difference is -340, which becomes
// 20; from 10 to 350 it is 340, which becomes -20. An exact half turn comes out as +180 whichever
// way it was asked for.
float deltaAngle(float from, float to) {
    float d = std::fmod(to - from, 360.f);
    if (d > 180.f) d -= 360.f;
    if (d <= -180.f) d += 360.f;
    return d;
}

// One step of a critically damped spring towards the target. The spring's speed lives in velocity
// between calls, so a caller must pass the same variable each frame and leave it alone; a fresh
// zero every frame would make the motion start from rest each time.
float smoothDamp(float current, float target, float& velocity, float smoothTime, float dt,
                 float maxSpeed) {
    // Keeps the division for omega finite when a caller passes zero or a negative time.
    smoothTime = std::max(0.0001f, smoothTime);
    float omega = 2.f / smoothTime;
    float x = omega * dt;
    float e = 1.f / (1.f + x + 0.48f * x * x + 0.235f * x * x * x);
    float change = current - target;
    float original = target;
    float maxChange = maxSpeed * smoothTime;
    // The speed limit works by shortening the distance the spring sees. From 0 to 100 with
    // maxSpeed 10 and smoothTime 0.5, maxChange is 5, change goes from -100 to -5, and the working
    // target becomes 5. The real target is kept in original for the overshoot test.
    change = std::clamp(change, -maxChange, maxChange);
    target = current - change;
    float temp = (velocity + omega * change) * dt;
    velocity = (velocity - omega * temp) * e;
    float out = target + (change + temp) * e;
    // Never overshoot the target.
    if ((original - current > 0.f) == (out > original)) {
        // The test above holds when the result has passed the target in the direction of travel,
        // or when there was no distance to cover. As out is now the target itself, the speed ends
        // at 0; the check on dt keeps a zero-length frame from dividing zero by zero.
        out = original;
        velocity = dt > 0 ? (out - original) / dt : 0.f;
    }
    return out;
}

float smoothDampAngle(float current, float target, float& velocity, float smoothTime, float dt,
                      float maxSpeed) {
    // Moves the target to the equivalent angle nearest to current: for 350 towards 10 it becomes
    // 370, so the motion crosses 360 and does not run back through 180. The result is not wrapped
    // and may leave the range 0 to 360.
    target = current + deltaAngle(current, target);
    return smoothDamp(current, target, velocity, smoothTime, dt, maxSpeed);
}

float lerpClamped(float a, float b, float t) {
    return a + (b - a) * std::clamp(t, 0.f, 1.f);
}

// === Handles ================================================================================

Handle HandleTable::alloc(void* p, HandleKind kind) {
    // Takes the most recently freed slot before growing the table. The generation is not changed
    // here: release and retire raised it when the slot was emptied, so the new handle already
    // differs from any given out earlier for the same index.
    uint32_t i;
    if (!free_.empty()) {
        i = free_.back();
        free_.pop_back();
    } else {
        i = static_cast<uint32_t>(slots_.size());
        slots_.emplace_back();
    }
    slots_[i].ptr = p;
    slots_[i].kind = kind;
    return {this, i, slots_[i].generation};
}

namespace {
// Guards the two lists below and nothing more. Slots inside a table are changed without a lock, so
// one table must not be used from two threads at once.
std::mutex g_tablesMutex;
// Tables of ended worlds are kept for reuse and not freed, because a handle holds a pointer to its
// table. A handle that outlives its world then still points at a real table and is found stale by
// its generation.
std::vector<std::unique_ptr<HandleTable>>& retiredTables() {
    static std::vector<std::unique_ptr<HandleTable>> v;
    return v;
}
std::vector<std::unique_ptr<HandleTable>>& liveTables() {
    static std::vector<std::unique_ptr<HandleTable>> v;
    return v;
}
}  // namespace

// Ownership sits in the live list; the caller gets a plain pointer and gives the table back
// through retire.
HandleTable* HandleTable::acquire() {
    std::lock_guard lock(g_tablesMutex);
    auto& retired = retiredTables();
    std::unique_ptr<HandleTable> t;
    if (!retired.empty()) {
        t = std::move(retired.back());
        retired.pop_back();
    } else {
        t = std::make_unique<HandleTable>();
    }
    HandleTable* raw = t.get();
    liveTables().push_back(std::move(t));
    return raw;
}

void HandleTable::retire(HandleTable* table) {
    // Ends every handle still open, so that the next world to use this table cannot be reached
    // through them. Slots that are already empty are skipped since they are in the free list, and
    // adding them again would hand one slot to two owners. Index 0 is left out here and in
    // release.
    for (uint32_t i = 1; i < table->slots_.size(); ++i) {
        Slot& s = table->slots_[i];
        if (!s.ptr) continue;
        s.ptr = nullptr;
        // When the counter wraps round it goes on at 1, so a reused slot does not get generation
        // 0.
        if (++s.generation == 0) s.generation = 1;
        table->free_.push_back(i);
    }
    // The slots are cleared before the table enters the retired list, because from that moment
    // another thread may acquire it.
    std::lock_guard lock(g_tablesMutex);
    auto& live = liveTables();
    auto it = std::find_if(live.begin(), live.end(), [&](auto& t) { return t.get() == table; });
    // Move first, then erase: the list entry is empty by the time it goes, so the table itself
    // survives. The table must be one that acquire returned and that has not been retired yet, as
    // the search result is used directly.
    retiredTables().push_back(std::move(*it));
    live.erase(it);
}

// Handles of another table, with index 0 or out of range, or already stale are ignored. That makes
// a second release of the same handle harmless: the first one raised the generation, so the second
// no longer matches and the slot is not put in the free list twice.
void HandleTable::release(Handle h) {
    if (h.table != this || h.index == 0 || h.index >= slots_.size()) return;
    Slot& s = slots_[h.index];
    if (s.generation != h.generation) return;
    s.ptr = nullptr;
    if (++s.generation == 0) s.generation = 1;
    free_.push_back(h.index);
}

namespace detail {
// The slot comes from the table of the object's own world, so the world must be known before a
// handle is asked for; attachComponent sets it first for that reason.
Handle allocHandle(SceneObject* o) {
    return o->world().handles().alloc(o, HandleKind::Object);
}

Handle allocHandle(Component* c) {
    return c->world().handles().alloc(c, HandleKind::Component);
}

void throwNullReference(const char* what) {
    throw NullReference(std::string("null reference: the ") + what +
                        " this refers to is missing or destroyed");
}
}  // namespace detail

ObjectRef::ObjectRef(const SceneObject* obj) {
    // A null object leaves the reference in its default state.
    if (obj) h_ = obj->handle();
}

// === Registry ===============================================================================

const char* argKindName(ArgKind k) {
    switch (k) {
        case ArgKind::None:
            return "none";
        case ArgKind::Int:
            return "int";
        case ArgKind::Float:
            return "float";
        case ArgKind::String:
            return "string";
        case ArgKind::Bool:
            return "bool";
        case ArgKind::Vec2:
            return "vec2";
        case ArgKind::Object:
            return "object";
        case ArgKind::Component:
            return "component";
        case ArgKind::Event:
            return "event data";
    }
    return "?";
}

const FieldInfo* ComponentType::field(std::string_view n) const {
    // Searches from the type itself up through its bases, so a field of a derived type hides one
    // of the same name in a base. The result points into the type's own list and stays good only
    // while that list is not changed.
    for (const ComponentType* t = this; t; t = t->base)
        for (const auto& f : t->fields)
            if (f.name == n) return &f;
    return nullptr;
}

const OperationInfo* ComponentType::operation(std::string_view n) const {
    for (const ComponentType* t = this; t; t = t->base)
        for (const auto& o : t->operations)
            if (o.name == n) return &o;
    return nullptr;
}

// A type counts as its own subtype. The test follows the base links, which finishRegistration
// sets, so it gives full answers only after the types concerned have registered.
bool ComponentType::isA(const ComponentType& other) const {
    for (const ComponentType* t = this; t; t = t->base)
        if (t == &other) return true;
    return false;
}

// Compares registered names only; an alias that Registry::find would accept does not match here.
bool ComponentType::isA(std::string_view typeName) const {
    for (const ComponentType* t = this; t; t = t->base)
        if (t->name == typeName) return true;
    return false;
}

Registry& Registry::instance() {
    // Built on first use, so types may register while other files are still running their static
    // initialisers, in whatever order those come.
    static Registry r;
    return r;
}

// A registered name wins over an alias of the same spelling. Aliases are followed for one step: if
// "a" stands for "b" and "b" is itself only an alias, looking up "a" gives null.
const ComponentType* Registry::find(std::string_view name) const {
    auto it = byName_.find(std::string(name));
    if (it != byName_.end()) return it->second.get();
    auto al = aliases_.find(std::string(name));
    if (al == aliases_.end()) return nullptr;
    it = byName_.find(al->second);
    return it == byName_.end() ? nullptr : it->second.get();
}

void Registry::addAlias(std::string alias, std::string_view target) {
    // The target is not checked, so an alias may be set up before its type registers. Adding the
    // same alias again replaces the earlier target.
    aliases_[std::move(alias)] = std::string(target);
}

const ComponentType* Registry::find(std::type_index t) const {
    auto it = byType_.find(t);
    return it == byType_.end() ? nullptr : it->second;
}

// Types are held by pointer, so the address returned here stays the same as the map grows.
// byType_, the base links and each component's type_ rely on that.
ComponentType& Registry::add(std::string name, std::type_index t) {
    if (byName_.count(name)) throw std::logic_error("component type registered twice: " + name);
    auto owned = std::make_unique<ComponentType>();
    owned->name = name;
    owned->cppType = t;
    ComponentType& ref = *owned;
    byName_.emplace(std::move(name), std::move(owned));
    byType_[t] = &ref;
    return ref;
}

std::vector<const ComponentType*> Registry::all() const {
    std::vector<const ComponentType*> v;
    for (const auto& [n, t] : byName_) v.push_back(t.get());
    // Sorted by name so that the result does not depend on the order of the map or of
    // registration.
    std::sort(v.begin(), v.end(), [](auto* a, auto* b) { return a->name < b->name; });
    return v;
}

namespace {
// Bases may register after the types derived from them (static initialisation order across
// files is unspecified), so links are made when either side arrives.
std::vector<std::pair<ComponentType*, std::type_index>>& pendingBases() {
    static std::vector<std::pair<ComponentType*, std::type_index>> v;
    return v;
}
}  // namespace

// Notes the new type's base, if it has one (void stands for none), then goes over all waiting
// links, not just the new one. If a derived type registers first, its pair stays in the list; when
// the base arrives later, with no base of its own, this same walk finds it and completes the
// derived type.
void detail::finishRegistration(ComponentType& t, std::type_index base) {
    auto& reg = Registry::instance();
    if (base != typeid(void)) pendingBases().emplace_back(&t, base);
    auto& pend = pendingBases();
    for (auto it = pend.begin(); it != pend.end();) {
        if (const ComponentType* b = reg.find(it->second)) {
            it->first->base = b;
            it->first->hooks |= b->hooks;
            // erase already returns the next entry, so the iterator is moved on only in the other
            // branch.
            it = pend.erase(it);
        } else {
            ++it;
        }
    }
}

const ComponentType* findType(std::string_view name) {
    return Registry::instance().find(name);
}

// --- Arguments ---

namespace detail {
// Conversions here are lenient: a value of a kind that does not fit gives 0 and no error. Floats
// lose their fraction towards zero, so 2.9 gives 2 and -2.9 gives -2.
int argToInt(const Arg& a) {
    if (auto* i = std::get_if<int>(&a)) return *i;
    if (auto* f = std::get_if<float>(&a)) return static_cast<int>(*f);
    if (auto* b = std::get_if<bool>(&a)) return *b ? 1 : 0;
    return 0;
}
// An animation event counts as its floatParameter, so an operation taking a number can be bound to
// an event directly. A bool is not converted and gives 0.
float argToFloat(const Arg& a) {
    if (auto* f = std::get_if<float>(&a)) return *f;
    if (auto* i = std::get_if<int>(&a)) return static_cast<float>(*i);
    if (auto* e = std::get_if<AnimationEvent>(&a)) return e->floatParameter;
    return 0.f;
}
// Only bool and int carry a truth value here; anything else, a float included, is false.
bool argToBool(const Arg& a) {
    if (auto* b = std::get_if<bool>(&a)) return *b;
    if (auto* i = std::get_if<int>(&a)) return *i != 0;
    return false;
}
// Text is not made out of numbers: an int or float argument gives an empty string.
std::string argToString(const Arg& a) {
    if (auto* s = std::get_if<std::string>(&a)) return *s;
    if (auto* e = std::get_if<AnimationEvent>(&a)) return e->stringParameter;
    return {};
}
Vec2 argToVec2(const Arg& a) {
    if (auto* v = std::get_if<Vec2>(&a)) return *v;
    return Vec2(0);
}
// A component argument stands for the object it sits on. A reference that no longer resolves gives
// null, so callers have to test the result.
SceneObject* argToObject(const Arg& a) {
    if (auto* o = std::get_if<ObjectRef>(&a)) return o->get();
    if (auto* c = std::get_if<Ref<Component>>(&a))
        if (auto* comp = c->get()) return &comp->object();
    return nullptr;
}
Component* argToComponent(const Arg& a) {
    if (auto* c = std::get_if<Ref<Component>>(&a)) return c->get();
    return nullptr;
}
const AnimationEvent& argToEvent(const Arg& a) {
    // The result is a reference, either into the argument or to this shared empty event. It must
    // not be kept longer than the argument lives.
    static const AnimationEvent none{};
    if (auto* e = std::get_if<AnimationEvent>(&a)) return *e;
    return none;
}
}  // namespace detail

void EventBindings::invoke(const Arg& value) const {
    // A binding may set off the same event again, directly or through others, which would recurse
    // without end. The inner call is refused and logged with the first target, if that still
    // exists, and the outer call carries on.
    if (running_) {
        const Component* first = entries_.empty() ? nullptr : entries_.front().target.get();
        log::error(
            "bindings called again while they run (a binding that leads back to its own "
            "event" +
            (first ? ", calling " + detail::componentPath(first) : std::string()) + "): refused");
        return;
    }
    running_ = true;
    // Clears the flag on every way out, an exception from a listener included; otherwise the event
    // would refuse all later calls.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{running_};
    for (const auto& e : entries_) {
        Component* c = e.target.get();
        // An entry whose target is gone, or whose operation was not found, is passed over without
        // a message, so the remaining entries still run.
        if (!c || !e.op) continue;
        // A dynamic entry receives the value the event was raised with, the others the argument
        // stored with the binding.
        const Arg& a = e.dynamic ? value : e.arg;
        c->world().guarded(*c, e.op->name.c_str(), [&] { e.op->call(c, a); });
    }
    // Listeners run after all bound entries and outside guarded, so an exception from one reaches
    // the caller of invoke and the listeners after it are not called.
    for (const auto& l : listeners_) l(value);
}

// === Random =================================================================================

void Random::reseed(uint64_t seed) {
    // splitmix64 spreads any seed, 0 included, over the generator's state.
    auto mix = [&seed] {
        // The capture is by reference, so each call moves the seed on and the two state words come
        // from different inputs. The mixing steps can be undone, so different inputs give
        // different words and at most one of them is 0. That matters because a xorshift generator
        // with an all-zero state would return 0 forever.
        uint64_t z = (seed += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    };
    s_[0] = mix();
    s_[1] = mix();
}

uint32_t Random::next() {
    // xorshift128+
    uint64_t s1 = s_[0];
    // The state words swap roles: the old second word becomes the first, and a scrambled mix of
    // both becomes the second. The same seed and the same number of draws therefore give the same
    // value again, so an added draw shifts everything after it. The result takes the upper half of
    // the sum, as the low bits of this generator are its weakest.
    const uint64_t s0 = s_[1];
    s_[0] = s0;
    s1 ^= s1 << 23;
    s_[1] = s1 ^ s0 ^ (s1 >> 17) ^ (s0 >> 26);
    return static_cast<uint32_t>((s_[1] + s0) >> 32);
}

// Both ends can occur: the divisor is the largest 32-bit number, so a draw of that number gives
// exactly 1. Code that turns this into an index has to allow for that, or use the int form of
// range.
float Random::value() {
    return static_cast<float>(next() / 4294967295.0);
}

float Random::range(float min, float max) {
    return min + (max - min) * value();
}

// The upper end is left out, unlike in the float form. For range(3, 7) the span is 4, and a draw
// of 10 gives 3 + 10 % 4 = 5. An empty or reversed range returns min without drawing, so the
// sequence of later numbers does not move.
int Random::range(int min, int maxExclusive) {
    if (maxExclusive <= min) return min;
    uint32_t span = static_cast<uint32_t>(maxExclusive - min);
    return min + static_cast<int>(next() % span);
}

// === Sequences ==============================================================================

void WaitSeconds::await_suspend(Routine::handle_type h) const noexcept {
    auto& p = h.promise();
    // Measured in game time, which step scales by timeScale, so a wait stands still while the
    // scale is 0.
    p.wakeTime = p.world->time().time + static_cast<double>(seconds);
    // Even a wait of 0 seconds lasts until the next frame. Without this, a sequence started in a
    // frame hook would be resumed by runSequences in the same frame.
    p.wakeFrame = p.world->time().frameCount + 1;
}

void NextFrame::await_suspend(Routine::handle_type h) const noexcept {
    auto& p = h.promise();
    // A time that has already passed, so that the frame count alone decides and the sequence goes
    // on even while game time stands still.
    p.wakeTime = 0;
    p.wakeFrame = p.world->time().frameCount + 1;
}

// One running sequence. Entries are held by pointer, so one stays in place while a sequence starts
// others and the list grows. Stopping just sets cancelled; the coroutine frame itself is destroyed
// in runSequences or with the world.
struct World::RoutineEntry {
    Routine::handle_type handle;
    // Used to match entries to a component; whether the component still exists is decided by
    // ownerHandle.
    Component* owner = nullptr;
    Handle ownerHandle;
    RoutineId id;
    std::string name;
    bool running = false;
    bool cancelled = false;
};

// A delayed or repeating call. Unlike routine entries these are stored by value, so a reference to
// one must not be held across an operation that may schedule another. An interval of 0 means once
// a frame, below 0 means once.
struct World::CallEntry {
    Component* owner = nullptr;
    Handle ownerHandle;
    std::string op;
    double due = 0;
    float interval = -1;  // < 0: once
    uint64_t order = 0;
    bool cancelled = false;
};

// === Components =============================================================================

bool Component::isActiveAndEnabled() const {
    return enabled_ && !destroyed_ && object_->activeInHierarchy();
}

void Component::setEnabled(bool on) {
    if (enabled_ == on || destroyed_) return;
    enabled_ = on;
    // On an inactive object only the flag changes, and runActivation reads it later. The test of
    // created_ covers an object that is marked active while its activation hooks are still to
    // come: going live here would send onEnable before onCreate.
    if (object_->activeInHierarchy() && object_->created_) world_->componentLive(*this, on);
}

RoutineId Component::startRoutine(Routine routine, std::string_view name) {
    return world_->startRoutine(*this, std::move(routine), name);
}

RoutineId Component::startRoutine(std::string_view operation) {
    const OperationInfo* op = type_->operation(operation);
    // Plain operations are refused, since calling one would run it at once and leave nothing to
    // stop later.
    if (!op || !op->isSequence) {
        log::error("startRoutine: " + type_->name + " has no sequence \"" + std::string(operation) +
                   "\"");
        return {};
    }
    // The operation's call passes no id back, so it is worked out from the counter.
    // World::startRoutine takes its number before running the first stretch, so the sequence
    // started here has the value seen before the call, and any it starts in turn get higher ones.
    // An unchanged counter means the start was refused, and an empty id is returned.
    uint64_t before = world_->nextRoutineId_;
    op->call(this, {});
    return world_->nextRoutineId_ != before ? RoutineId{before} : RoutineId{};
}

void Component::stopRoutine(RoutineId id) {
    // World::stopRoutines takes an empty id as "no filter", so without this test an empty id would
    // stop all sequences of the component.
    if (id) world_->stopRoutines(this, id, {});
}
void Component::stopRoutine(std::string_view name) {
    world_->stopRoutines(this, {}, name);
}
void Component::stopAllRoutines() {
    world_->stopRoutines(this, {}, {});
}

void Component::invoke(std::string_view op, float delay) {
    world_->scheduleCall(*this, op, delay, -1);
}
void Component::invokeRepeating(std::string_view op, float delay, float interval) {
    // A negative interval would mark the call as one that runs once; raising it to 0 keeps it
    // repeating, once per frame.
    world_->scheduleCall(*this, op, delay, std::max(interval, 0.f));
}
void Component::cancelInvoke() {
    world_->cancelCalls(this, {});
}
void Component::cancelInvoke(std::string_view op) {
    // An empty name would match every call of this component in cancelCalls.
    if (!op.empty()) world_->cancelCalls(this, op);
}
bool Component::isInvoking(std::string_view op) const {
    return world_->hasCall(this, op);
}

// True means that the operation exists and was called. It says nothing about the outcome, as the
// call runs through guarded.
bool Component::call(std::string_view operation, const Arg& arg) {
    const OperationInfo* op = type_->operation(operation);
    if (!op) {
        log::error(type_->name + " has no operation \"" + std::string(operation) + "\"");
        return false;
    }
    world_->guarded(*this, op->name.c_str(), [&] { op->call(this, arg); });
    return true;
}

// === Scene objects ==========================================================================

glm::mat4 Transform::localToWorld() const {
    // Translate * rotate * scale, written out: the rotation's columns scaled, the position as
    // the last column (a third of the work of the three products, and this runs for every
    // renderer every frame).
    glm::mat4 m = glm::mat4_cast(localRot_);
    m[0] *= localScale_.x;
    m[1] *= localScale_.y;
    m[2] *= localScale_.z;
    m[3] = glm::vec4(localPos_, 1);
    // Climbs to the root on each call and stores nothing, so the cost grows with depth. A caller
    // needing the matrix several times should keep it.
    if (auto* p = parent()) return p->localToWorld() * m;
    return m;
}

Vec3 Transform::parentedPosition() const {
    // Needs a parent; there is no test here.
    return parent()->transformPoint(localPos_);
}

Quat Transform::parentedRotation() const {
    // Normalised again because the rounding of repeated products slowly takes a quaternion away
    // from unit length.
    return glm::normalize(parent()->rotation() * localRot_);
}

// Multiplies the scales along the chain axis by axis and leaves rotations out. With a turned child
// below an unevenly scaled parent the true shape is skewed, and three numbers can only approximate
// it.
Vec3 Transform::lossyScale() const {
    if (auto* p = parent()) return p->lossyScale() * localScale_;
    return localScale_;
}

// The point is given in world space but stored relative to the parent, so the result depends on
// where the parent is now; a later move of the parent carries this object along.
void Transform::setPosition(Vec3 p) {
    if (auto* par = parent())
        localPos_ = par->inverseTransformPoint(p);
    else
        localPos_ = p;
    touch();
}

void Transform::setRotation(Quat q) {
    // Solves parent * local = q for the local part, hence the inverse on the left.
    if (auto* par = parent())
        localRot_ = glm::normalize(glm::inverse(par->rotation()) * q);
    else
        localRot_ = glm::normalize(q);
    touch();
}

void Transform::setPositionAndRotation(Vec3 p, Quat q) {
    if (auto* par = parent()) {
        localPos_ = par->inverseTransformPoint(p);
        localRot_ = glm::normalize(glm::inverse(par->rotation()) * q);
    } else {
        localPos_ = p;
        localRot_ = glm::normalize(q);
    }
    touch();
}

// A move of an ancestor changes this object's place in the world without touching its own stamp,
// so the newest stamp of the whole chain is taken. setParent touches the transform too, so a move
// under an ancestor with older stamps is still noticed.
uint64_t Transform::worldChangeStamp() const {
    uint64_t latest = changed_;
    for (const SceneObject* o = object_->parent_; o; o = o->parent_)
        latest = std::max(latest, o->transform_.changed_);
    return latest;
}

void Transform::lookAt(Vec3 target, Vec3 worldUp) {
    Vec3 d = target - position();
    // Compares the squared length: a target closer than about a millionth of a unit gives no
    // usable direction, and the rotation stays as it is.
    if (glm::dot(d, d) < 1e-12f) return;
    d = glm::normalize(d);
    // glm's quatLookAt looks down -Z; our forward is +Z.
    if (std::abs(glm::dot(d, glm::normalize(worldUp))) > 0.9999f) worldUp = kForward;
    // The line above has replaced worldUp if it lay almost along the view direction, since the
    // cross product of two parallel vectors gives no sideways axis.
    setRotation(glm::quatLookAtLH(d, worldUp));
}

void Transform::rotate(Vec3 eulerDegrees) {
    // The turn is multiplied on the right, so it is about the object's own axes as they stand now,
    // not those of the parent.
    localRot_ = glm::normalize(localRot_ * quatFromEuler(eulerDegrees));
    touch();
}

SceneObject::~SceneObject() = default;

void SceneObject::setLayer(int l) {
    // Setting the same layer again is not counted, so an unchanged layerChanges_ means that no
    // layer changed.
    if (l == layer_) return;
    layer_ = l;
    ++world_->layerChanges_;
}

void* SceneObject::operator new(std::size_t bytes) {
    return detail::poolAllocate(bytes);
}
// The pool needs the same size that it was asked for. For a component deleted through its base
// class, the language supplies the size of the real type, provided the destructor is virtual.
void SceneObject::operator delete(void* block, std::size_t bytes) noexcept {
    detail::poolRelease(block, bytes);
}
void* Component::operator new(std::size_t bytes) {
    return detail::poolAllocate(bytes);
}
void Component::operator delete(void* block, std::size_t bytes) noexcept {
    detail::poolRelease(block, bytes);
}

void SceneObject::attachComponent(std::unique_ptr<Component> c, const ComponentType& type) {
    Component& comp = *c;
    // World, object and type are filled in before anything else, because the handle, the
    // registration and the hooks below all read them.
    comp.world_ = world_;
    comp.object_ = this;
    comp.type_ = &type;
    // Counted per object; destroyComponentNow takes the count down again.
    if (type.hooks & kHookBecameInvisible) ++becameInvisibleHooks_;
    components_.push_back(std::move(c));
    comp.handle_ = detail::allocHandle(&comp);
    // A component of an object that is not placed gets its owner and handle here, but no serial
    // number, no notice to the systems and no hooks.
    if (placed_) {
        world_->registerComponent(comp);
        for (auto& s : world_->systems_) s->componentAdded(comp);
        // If the object is marked active but its turn in runActivation has not come, the hooks are
        // left to that loop. Otherwise they run now, and enabled_ is read after onCreate so that
        // the hook can switch its own component off.
        if (activeInHierarchy_ && created_) {
            world_->guarded(comp, "onCreate", [&] { comp.onCreate(); });
            comp.created_ = true;
            if (comp.enabled_) world_->componentLive(comp, true);
        }
    }
}

Component& SceneObject::addComponent(const ComponentType& type) {
    if (!type.create) throw std::logic_error("cannot add abstract component type " + type.name);
    auto r = type.create();
    auto* c = dynamic_cast<Component*>(r.get());
    if (!c) throw std::logic_error(type.name + " is not a component");
    // Ownership is let go only after the cast has succeeded, so an object of the wrong kind is
    // still freed when the exception leaves.
    r.release();
    attachComponent(std::unique_ptr<Component>(c), type);
    return *c;
}

// The first match in the order of attachment, derived types included. Components already destroyed
// stay in the list until collectGarbage and are skipped; disabled ones are returned.
Component* SceneObject::getComponent(const ComponentType& type) const {
    for (const auto& c : components_)
        if (!c->destroyed_ && c->type_->isA(type)) return c.get();
    return nullptr;
}

void SceneObject::setActive(bool on) {
    if (active_ == on || destroyed_) return;
    active_ = on;
    // An unplaced object only remembers the flag.
    if (!placed_) return;
    bool parentActive = parent_ ? parent_->activeInHierarchy_ : true;
    bool was = activeInHierarchy_;
    bool now = parentActive && on;
    // Under an inactive parent the effective state stays off, so no hook runs; markActive reads
    // the stored flag when the parent comes on.
    if (was == now) return;
    if (now)
        world_->objectActivated(*this);
    else
        world_->objectDeactivated(*this);
}

void SceneObject::setParent(SceneObject* parent, bool keepWorldPosition) {
    if (parent == parent_ || parent == this) return;
    for (SceneObject* p = parent; p; p = p->parent_)
        if (p == this) return;  // would make a cycle
    // Taken before the links change, since all three are worked out through the old parent.
    Vec3 wp = transform_.position();
    Quat wr = transform_.rotation();
    Vec3 ws = transform_.lossyScale();
    // The object stands in exactly one list: its parent's children, the kept roots or the scene
    // roots. parent_ and persistent_ say which, so the entry is removed while both still have
    // their old values.
    auto& from =
        parent_ ? parent_->children_ : (persistent_ ? world_->keptRoots_ : world_->sceneRoots_);
    from.erase(std::remove(from.begin(), from.end(), this), from.end());
    parent_ = parent;
    transform_.touch();  // a new chain above it, whether or not the local values change
    if (parent) {
        parent->children_.push_back(this);
        // The mark belongs to roots only. A kept object that is put under a parent and later
        // released from it therefore comes back as an ordinary scene root.
        persistent_ = false;
    } else if (placed_) {
        world_->sceneRoots_.push_back(this);
    }
    if (keepWorldPosition) {
        transform_.setPosition(wp);
        transform_.setRotation(wr);
        Vec3 ps = parent ? parent->transform_.lossyScale() : Vec3(1);
        // Divides out the new parent's scale: a world scale of 2 under a parent of scale 4 gives a
        // local scale of 0.5. The lower bound prevents a division by zero under a parent flattened
        // to scale 0.
        transform_.setLocalScale(ws / glm::max(ps, Vec3(1e-6f)));
    }
    if (!placed_) return;
    bool now = active_ && (!parent || parent->activeInHierarchy_);
    // Hooks run only if the effective state differs, so a move between two active parents sends no
    // onDisable or onEnable.
    if (now != activeInHierarchy_) {
        if (now)
            world_->objectActivated(*this);
        else
            world_->objectDeactivated(*this);
    }
}

// Follows the path one level of children per name: "a/b" is the child b of the child a. Inactive
// objects are found as well, the first of several equal names wins, and an empty path returns the
// object itself.
SceneObject* SceneObject::find(std::string_view path) const {
    const SceneObject* cur = this;
    while (!path.empty() && cur) {
        size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        const SceneObject* next = nullptr;
        for (auto* c : cur->children_)
            if (c->name_ == part) {
                next = c;
                break;
            }
        cur = next;
    }
    return const_cast<SceneObject*>(cur);
}

int SceneObject::siblingIndex() const {
    const auto& list =
        parent_ ? parent_->children_ : (persistent_ ? world_->keptRoots_ : world_->sceneRoots_);
    auto it = std::find(list.begin(), list.end(), this);
    // -1 when the object is in no list, as with a root that is not placed.
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

std::string SceneObject::path() const {
    return detail::objectPath(this);
}

// === World ==================================================================================

namespace {
struct SystemKind {
    std::type_index type;
    SystemOrder order;
    std::function<std::unique_ptr<WorldSystem>()> make;
};
// Kept sorted by order, so that a world makes its systems in frame order.
std::vector<SystemKind>& systemKinds() {
    static std::vector<SystemKind> v;
    return v;
}
}  // namespace

const char* systemOrderName(SystemOrder o) {
    switch (o) {
        case SystemOrder::Audio:
            return "Audio";
        case SystemOrder::AppServices:
            return "AppServices";
        case SystemOrder::Input:
            return "Input";
        case SystemOrder::Physics:
            return "Physics";
        case SystemOrder::Animation:
            return "Animation";
        case SystemOrder::Navigation:
            return "Navigation";
        case SystemOrder::UI:
            return "UI";
        case SystemOrder::Tween:
            return "Tween";
        case SystemOrder::Camera:
            return "Camera";
        case SystemOrder::Ads:
            return "Ads";
        case SystemOrder::Particles:
            return "Particles";
        case SystemOrder::Render:
            return "Render";
        case SystemOrder::HudMarkers:
            return "HudMarkers";
    }
    return "?";
}

void registerSystem(std::type_index type, SystemOrder order,
                    std::function<std::unique_ptr<WorldSystem>()> make) {
    auto& kinds = systemKinds();
    // Finds the place that keeps the list sorted, which is also where an equal order would stand.
    // Each order can thus be taken once, and a second kind claiming it throws. Worlds make their
    // systems when they are constructed, so a kind registered later is missing from the worlds
    // that exist already.
    auto at = std::lower_bound(kinds.begin(), kinds.end(), order,
                               [](const SystemKind& k, SystemOrder o) { return k.order < o; });
    if (at != kinds.end() && at->order == order)
        throw std::logic_error(std::string("two system kinds registered at place ") +
                               systemOrderName(order));
    kinds.insert(at, {type, order, std::move(make)});
}

std::vector<SystemOrder> registeredSystemOrder() {
    std::vector<SystemOrder> v;
    for (const auto& k : systemKinds()) v.push_back(k.order);
    return v;
}

std::filesystem::path defaultAssetDir() {
    // The environment variable comes first and is not checked for existence. Next is the installed
    // layout, found from the running program, so /opt/x/bin/game looks in
    // /opt/x/bin/../share/wolfhunt/assets; it counts only if it has a scenes directory. The
    // directory set at build time is the last resort.
    if (const char* env = std::getenv("WOLFHUNT_ASSETS"); env && *env) return env;
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        auto installed = exe.parent_path() / "../share/wolfhunt/assets";
        if (std::filesystem::is_directory(installed / "scenes", ec)) return installed;
    }
    return WH_ASSET_DIR;
}

World::World(WorldConfig config)
    : config_(std::move(config)),
      handles_(HandleTable::acquire()),
      random_(config_.seed),
      lastSave_(std::chrono::steady_clock::now()) {
    if (config_.assetDir.empty()) config_.assetDir = defaultAssetDir();
    prefs_ = config_.prefs;
    // Without a store from the caller the world makes one in memory, so the rest of the code can
    // use prefs_ without a null test, but nothing written there outlives the world.
    if (!prefs_) {
        ownPrefs_ = PrefsStore::inMemory();
        prefs_ = ownPrefs_.get();
    }
    for (auto& k : systemKinds()) {
        auto s = k.make();
        // Set after construction, so a system's constructor cannot use its world yet.
        s->world_ = this;
        systemsByType_[k.type] = s.get();
        systems_.push_back(std::move(s));
    }
}

World::~World() {
    // Everything goes, kept objects too; hooks run as for any destruction. The root lists are
    // emptied first, so that destroying many roots stays linear.
    auto all = roots();
    sceneRoots_.clear();
    keptRoots_.clear();
    for (auto* r : all) destroyNow(*r);
    // The entries hold bare coroutine handles, which do not free their frames by themselves.
    for (auto& e : routines_)
        if (e->handle) e->handle.destroy();
    routines_.clear();
    // The order matters: objects go while the systems still exist, preferences are saved after the
    // last hooks that may write them, and the handle table is given up at the very end because
    // each destruction releases handles into it.
    collectGarbage();
    systems_.clear();
    savePrefsNow();
    HandleTable::retire(handles_);
}

void World::savePrefsNow() {
    prefs_->flush();
    lastSave_ = std::chrono::steady_clock::now();
}

// Batched: a flush costs a commit and an fsync, so a game writing a key every frame pays it a
// few times a second at most, and a frame that changed nothing pays nothing.
void World::savePrefsIfDue() {
    if (!prefs_->dirty()) return;
    const auto now = std::chrono::steady_clock::now();
    // Real time, not game time, so a paused or slowed game still saves.
    if (now - lastSave_ < std::chrono::duration<double>(kSaveInterval)) return;
    prefs_->flush();
    lastSave_ = now;
}

SceneObject& World::createObject(std::string name, SceneObject* parent) {
    auto owned = std::unique_ptr<SceneObject>(new SceneObject(*this));
    SceneObject& obj = *owned;
    obj.name_ = std::move(name);
    obj.handle_ = detail::allocHandle(&obj);
    obj.placed_ = true;
    objects_.push_back(std::move(owned));
    if (parent) {
        obj.parent_ = parent;
        parent->children_.push_back(&obj);
    } else {
        sceneRoots_.push_back(&obj);
    }
    // No component is attached yet, so no hook runs. What this does is mark the object active and
    // created, which lets attachComponent run the hooks of each component as it is added.
    if (!parent || parent->activeInHierarchy_) objectActivated(obj);
    return obj;
}

void World::registerComponent(Component& c) {
    // Serial numbers only rise, so comparing two of them gives creation order. The hook lists and
    // runPendingStarts sort by them.
    c.serial_ = nextSerial_++;
    if (c.type_->hooks & kHookTrigger) ++triggerListenerChanges_;
}

void World::componentLive(Component& c, bool live) {
    // Repeated calls with the same state do nothing, so callers may go over all components of an
    // object without checking which have been handled.
    if (c.live_ == live) return;
    c.live_ = live;
    if (c.type_->hooks) listHooks(c, live);
    if (live) {
        guarded(c, "onEnable", [&] { c.onEnable(); });
        // forEachWithHook passes over components that have not started. One without a start hook
        // would wait for nothing, so it counts as started at once.
        if (!c.started_ && (c.type_->hooks & kHookStart) == 0) c.started_ = true;
        // A component switched off and on before its start lands in this list twice;
        // runPendingStarts drops the second entry by testing started_.
        if (!c.started_) pendingStart_.push_back(&c);
    } else {
        guarded(c, "onDisable", [&] { c.onDisable(); });
        // A component switched off keeps its sequences and delayed calls: they belong to it for
        // as long as its object is active. Only the object's deactivation or destruction (or the
        // component's own) ends them.
        if (!c.object_->activeInHierarchy_) endOwnedWork(c);
    }
}

// Creation hooks for objects becoming active in their hierarchy for the first time, then
// enable hooks, depth-first. The whole newly active set is marked first, so that hooks see
// the hierarchy as it will be (a look-up in a creation hook finds objects later in the scene).
World::OrderScratch::OrderScratch(World& w)
    : w_(w),
      list_(w.orderDepth_ < w.orderScratch_.size() ? w.orderScratch_[w.orderDepth_]
                                                   : w.orderScratch_.emplace_back()) {
    // Hooks may activate further objects while an outer activation is still going over its list.
    // Each depth gets a list of its own, so the inner one cannot clear the outer one's, and the
    // lists keep their room for later use.
    ++w_.orderDepth_;
    list_.clear();
}

void World::activateTrees(std::span<SceneObject* const> roots) {
    OrderScratch scratch(*this);
    std::vector<SceneObject*>& order = scratch.list();
    // A root below an inactive parent is left out; it is reached through markActive when that
    // parent comes on.
    for (auto* r : roots)
        if (!r->parent_ || r->parent_->activeInHierarchy_) markActive(*r, order);
    runActivation(order);
}

// The hooks for objects already marked active, in the order they were marked.
void World::runActivation(const std::vector<SceneObject*>& order) {
    for (auto* o : order) {
        // A hook run earlier in this list may have destroyed or deactivated the object.
        if (o->destroyed_ || !o->activeInHierarchy_) continue;
        bool first = !o->created_;
        o->created_ = true;
        // Index loop: a hook may add components to its own object.
        for (size_t i = 0; i < o->components_.size(); ++i) {
            Component& c = *o->components_[i];
            if (c.destroyed_) continue;
            if (first || !c.created_) {
                c.created_ = true;
                guarded(c, "onCreate", [&] { c.onCreate(); });
                if (!o->activeInHierarchy_) break;
            }
            // Read after onCreate, which may have disabled or destroyed its own component. If a
            // nested activation has already made it live, componentLive returns early and there is
            // no second onEnable.
            if (c.enabled_ && !c.destroyed_) componentLive(c, true);
            if (!o->activeInHierarchy_) break;
        }
    }
}

void World::objectActivated(SceneObject& root) {
    SceneObject* one[] = {&root};
    activateTrees(one);
}

void World::markActive(SceneObject& o, std::vector<SceneObject*>& order) {
    // Stops at an object switched off by its own flag, so nothing below it is marked. An object is
    // added before its children, which gives parents their hooks first.
    if (!o.active_ || o.destroyed_ || o.activeInHierarchy_) return;
    o.activeInHierarchy_ = true;
    order.push_back(&o);
    for (auto* ch : o.children_) markActive(*ch, order);
}

void World::markInactive(SceneObject& o, std::vector<SceneObject*>& order) {
    if (!o.activeInHierarchy_) return;
    o.activeInHierarchy_ = false;
    order.push_back(&o);
    for (auto* ch : o.children_) markInactive(*ch, order);
}

void World::objectDeactivated(SceneObject& root) {
    OrderScratch scratch(*this);
    std::vector<SceneObject*>& order = scratch.list();
    // The whole tree is marked inactive before any onDisable runs. componentLive tests that mark
    // to decide whether sequences and delayed calls end along with the component, so marking later
    // would leave them running.
    markInactive(root, order);
    for (auto* o : order)
        for (size_t i = 0; i < o->components_.size(); ++i) componentLive(*o->components_[i], false);
}

void World::endOwnedWork(const Component& c) {
    stopRoutines(&c, {}, {});
    cancelCalls(&c, {});
}

void World::destroy(SceneObject& obj, float delay) {
    if (obj.destroyed_) return;
    if (delay > 0) {
        // Due in game time. A reference is stored, not a pointer, so an object destroyed earlier
        // by other means is simply not found when the time comes.
        timedDestroys_.emplace_back(time_.time + delay, ObjectRef(&obj));
        return;
    }
    destroyNow(obj);
}

void World::destroy(Component& c) {
    if (!c.destroyed_) destroyComponentNow(c);
}

void World::destroyComponentNow(Component& c) {
    if (c.live_) componentLive(c, false);
    // onDisable alone does not end this work if the object stays active, so it is ended here in
    // either case.
    endOwnedWork(c);
    // A component that never had its onCreate gets no onDestroy either. The hook still sees a
    // valid handle and object; both the mark and the release follow it.
    if (c.created_) guarded(c, "onDestroy", [&] { c.onDestroy(); });
    c.destroyed_ = true;
    if (c.type_->hooks & kHookTrigger) ++triggerListenerChanges_;
    if (c.type_->hooks & kHookBecameInvisible) --c.object_->becameInvisibleHooks_;
    detail::releaseHandle(c.handle_);
    // The memory stays until collectGarbage, so pointers held by loops further up remain readable
    // for now.
    garbage_ = true;
}

void World::destroyNow(SceneObject& obj) {
    if (obj.destroyed_) return;
    // Children first, so that a parent's onDestroy still finds them gone. They leave the
    // parent's list all at once afterwards: one by one, a parent of many children would cost
    // the square of their number.
    auto children = obj.children_;
    // While this is set, the children do not take themselves out of the parent's list, which is
    // cleared in one go below. The loop goes over a copy, so hooks that change the list do not
    // disturb it.
    obj.dying_ = true;
    for (auto* ch : children) destroyNow(*ch);
    obj.dying_ = false;
    if (obj.activeInHierarchy_) {
        obj.activeInHierarchy_ = false;
        for (auto& c : obj.components_) componentLive(*c, false);
    }
    for (auto& c : obj.components_)
        if (!c->destroyed_) destroyComponentNow(*c);
    obj.destroyed_ = true;
    if (!obj.parent_ || !obj.parent_->dying_) {
        auto& from =
            obj.parent_ ? obj.parent_->children_ : (obj.persistent_ ? keptRoots_ : sceneRoots_);
        from.erase(std::remove(from.begin(), from.end(), &obj), from.end());
    }
    obj.parent_ = nullptr;
    obj.children_.clear();
    // References to the object turn null from here on, though its memory is freed only by
    // collectGarbage.
    detail::releaseHandle(obj.handle_);
    garbage_ = true;
}

void World::keepAcrossLoads(SceneObject& objIn) {
    // Only roots can be kept, so the request moves up to the topmost ancestor and the whole tree
    // is kept with it. List and flag change together because setParent, siblingIndex and
    // destroyNow use the flag to choose the list.
    SceneObject* obj = &objIn;
    while (obj->parent_) obj = obj->parent_;
    if (obj->persistent_ || obj->destroyed_) return;
    sceneRoots_.erase(std::remove(sceneRoots_.begin(), sceneRoots_.end(), obj), sceneRoots_.end());
    keptRoots_.push_back(obj);
    obj->persistent_ = true;
}

void World::collectGarbage() {
    // The hook lists drop their left entries before any component's memory goes.
    for (size_t k = 0; k < kHookLists; ++k) compactHookList(k);
    // This must not run during a hook walk: compactHookList leaves a list alone while it is being
    // walked, and pointers to freed components would stay in it.
    if (!garbage_) return;
    garbage_ = false;
    pendingStart_.erase(std::remove_if(pendingStart_.begin(), pendingStart_.end(),
                                       [](Component* c) { return c->destroyed_; }),
                        pendingStart_.end());
    // Destroyed objects are skipped since they take their components with them when they are
    // erased below.
    for (auto& o : objects_) {
        if (o->destroyed_) continue;
        auto& cs = o->components_;
        cs.erase(std::remove_if(cs.begin(), cs.end(), [](auto& c) { return c->destroyed_; }),
                 cs.end());
    }
    objects_.erase(
        std::remove_if(objects_.begin(), objects_.end(), [](auto& o) { return o->destroyed_; }),
        objects_.end());
}

std::vector<SceneObject*> World::roots() const {
    std::vector<SceneObject*> r = sceneRoots_;
    r.insert(r.end(), keptRoots_.begin(), keptRoots_.end());
    return r;
}

// Depth first, in scene order; false when the visitor asked to stop. A plain recursive
// function: look-ups run inside frames, and a recursive std::function would allocate.
bool World::walkObjects(SceneObject& o, const std::function<bool(SceneObject&)>& f,
                        bool includeInactive) {
    // Everything below an inactive object is inactive too, so the whole branch can be skipped.
    if (!includeInactive && !o.activeInHierarchy_) return true;
    if (!f(o)) return false;
    for (auto* c : o.children_)
        if (!walkObjects(*c, f, includeInactive)) return false;
    return true;
}

void World::forEachObject(const std::function<bool(SceneObject&)>& f, bool includeInactive) const {
    // Scene roots come before kept ones, so a look-up prefers the scene's object when both match.
    // The walk goes over the lists themselves, so a visitor must not create, destroy or move
    // objects.
    for (auto* r : sceneRoots_)
        if (!walkObjects(*r, f, includeInactive)) return;
    for (auto* r : keptRoots_)
        if (!walkObjects(*r, f, includeInactive)) return;
}

SceneObject* World::findWithTag(std::string_view tag) const {
    SceneObject* found = nullptr;
    forEachObject(
        [&](SceneObject& o) {
            if (o.tag_ == tag) found = &o;
            return !found;
        },
        false);
    return found;
}

// Appends to the caller's list without clearing it, so a list can be reused or filled with several
// tags.
void World::findAllWithTag(std::string_view tag, std::vector<SceneObject*>& out) const {
    forEachObject(
        [&](SceneObject& o) {
            if (o.tag_ == tag) out.push_back(&o);
            return true;
        },
        false);
}

SceneObject* World::findByName(std::string_view name) const {
    SceneObject* found = nullptr;
    forEachObject(
        [&](SceneObject& o) {
            if (o.name_ == name) found = &o;
            return !found;
        },
        false);
    return found;
}

// The first match depth first, in scene order. With includeInactive unset only active objects are
// searched, but a disabled component on an active object is still found.
Component* World::findComponent(const ComponentType& type, bool includeInactive) const {
    Component* found = nullptr;
    forEachObject(
        [&](SceneObject& o) {
            found = o.getComponent(type);
            return !found;
        },
        includeInactive);
    return found;
}

void World::sendFocus(bool hasFocus) {
    // Saved before the hooks run; what they write in onFocus waits for the next save that is due.
    if (!hasFocus) savePrefsNow();
    forEachWithHook(kHookFocus,
                    [&](Component& c) { guarded(c, "onFocus", [&] { c.onFocus(hasFocus); }); });
}

// --- Sequences and delayed calls ---

RoutineId World::startRoutine(Component& owner, Routine routine, std::string_view name) {
    if (!routine) return {};
    if (owner.destroyed_ || !owner.object().activeInHierarchy()) {
        // Like a real engine: an inactive object cannot start sequences.
        log::error("startRoutine: " + owner.type().name + " on inactive object " +
                   owner.object().path() + " cannot start \"" + std::string(name) + "\"");
        return {};
    }
    auto e = std::make_unique<RoutineEntry>();
    // The entry takes over the coroutine frame, which is then destroyed by hand when the entry is
    // dropped. The world is set before the first resume because the waits read it from the
    // promise.
    e->handle = routine.release();
    e->handle.promise().world = this;
    e->owner = &owner;
    e->ownerHandle = owner.handle();
    e->id = RoutineId{nextRoutineId_++};
    e->name = std::string(name);
    RoutineId id = e->id;
    RoutineEntry* raw = e.get();
    routines_.push_back(std::move(e));
    // Run it now, up to its first wait.
    raw->running = true;
    // A sequence may start another one while it runs, so the outer promise is remembered and put
    // back afterwards.
    auto* prev = current_;
    current_ = &raw->handle.promise();
    raw->handle.resume();
    current_ = prev;
    raw->running = false;
    auto& p = raw->handle.promise();
    if (p.error) {
        try {
            std::rethrow_exception(p.error);
        } catch (const std::exception& ex) {
            log::error("sequence \"" + raw->name + "\" of " + owner.type().name + ": " + ex.what());
        }
        raw->cancelled = true;
    }
    // An entry that ended during its first stretch is only marked. The caller still gets its id,
    // and runSequences removes it later.
    if (p.finished) raw->cancelled = true;
    return id;
}

void World::stopRoutines(const Component* owner, RoutineId id, std::string_view name) {
    // Entries must belong to the owner; id and name narrow the choice further, and an empty one is
    // no restriction. Entries are only marked, because a sequence may stop itself, and a coroutine
    // frame must not be destroyed while it is executing.
    for (auto& e : routines_) {
        if (e->cancelled || e->owner != owner) continue;
        if (id && e->id != id) continue;
        if (!name.empty() && e->name != name) continue;
        e->cancelled = true;
    }
}

void World::runSequences() {
    // The count is taken once. Sequences started during this pass have already run up to their
    // first wait and are not looked at until the next frame.
    size_t n = routines_.size();
    for (size_t i = 0; i < n; ++i) {
        RoutineEntry* e = routines_[i].get();
        if (e->cancelled) continue;
        if (!detail::resolveHandle(e->ownerHandle, HandleKind::Component)) {
            e->cancelled = true;
            continue;
        }
        auto& p = e->handle.promise();
        if (time_.frameCount < p.wakeFrame) continue;
        // The small margin absorbs rounding in the summed frame times, which could otherwise delay
        // a wake-up by a whole frame.
        if (time_.time + 1e-9 < p.wakeTime) continue;
        e->running = true;
        current_ = &p;
        e->handle.resume();
        current_ = nullptr;
        e->running = false;
        if (p.error) {
            try {
                std::rethrow_exception(p.error);
            } catch (const std::exception& ex) {
                log::error("sequence \"" + e->name + "\" of " + e->owner->type().name + ": " +
                           ex.what());
            }
            e->cancelled = true;
        }
        if (p.finished) e->cancelled = true;
    }
    // Drop the ended ones; none is running here.
    auto it = std::remove_if(routines_.begin(), routines_.end(), [](auto& e) {
        if (!e->cancelled || e->running) return false;
        // Destroyed here, before remove_if moves a later entry over this one.
        e->handle.destroy();
        return true;
    });
    routines_.erase(it, routines_.end());
}

void World::scheduleCall(Component& owner, std::string_view op, float delay, float interval) {
    // Checked now so that a wrong name is reported where it was asked for. The entry keeps the
    // name, and step looks it up again when the call is due.
    if (!owner.type().operation(op)) {
        log::error(owner.type().name + " has no operation \"" + std::string(op) +
                   "\" to call later");
        return;
    }
    CallEntry e;
    e.owner = &owner;
    e.ownerHandle = owner.handle();
    e.op = std::string(op);
    // A negative delay counts as 0. A call asked for with delay 0 in onFrame runs in the same
    // frame, since delayed calls come after the frame hooks; one asked for in onLateFrame waits
    // for the next frame.
    e.due = time_.time + std::max(0.f, delay);
    e.interval = interval;
    e.order = nextCallOrder_++;
    calls_.push_back(std::move(e));
}

void World::cancelCalls(const Component* owner, std::string_view op) {
    for (auto& e : calls_)
        if (e.owner == owner && (op.empty() || e.op == op)) e.cancelled = true;
}

bool World::hasCall(const Component* owner, std::string_view op) const {
    for (const auto& e : calls_)
        if (!e.cancelled && e.owner == owner && (op.empty() || e.op == op)) return true;
    return false;
}

// A component joins the lists of its hooks when it becomes live and leaves them when it stops
// being live. Leaving only marks the entry (a walk may be going over the list, and a scene
// unloading thousands of components should not shift the list for each one); the marked
// entries go at the next compaction, before a walk or at the end of the frame. Joining puts
// the entry at its place in creation order; a walk in progress that has passed that place
// moves along with it, so each entry is visited at most once.
void World::listHooks(Component& c, bool live) {
    for (size_t k = 0; k < kHookLists; ++k) {
        if (!(c.type_->hooks & kWalkedHooks[k])) continue;
        HookList& list = hookLists_[k];
        // listed_ has one bit for each list, so eight lists are the most it can record.
        const auto bit = static_cast<uint8_t>(1u << k);
        if (!live) {
            ++list.left;
            continue;
        }
        if (c.listed_ & bit) {  // left earlier and not compacted away yet: live again in place
            --list.left;
            continue;
        }
        c.listed_ |= bit;
        auto& items = list.items;
        auto at = items.end();
        // Usually the component is the newest and goes at the end. The search is needed only when
        // an older one goes live after newer ones.
        if (!items.empty() && items.back()->serial_ > c.serial_)
            at = std::upper_bound(items.begin(), items.end(), c.serial_,
                                  [](uint64_t s, const Component* e) { return s < e->serial_; });
        const auto index = static_cast<size_t>(at - items.begin());
        items.insert(at, &c);
        // Keeps every walk on its current entry. With a walk at 5, an insertion at 3 moves that
        // entry to 6, and the position follows, so it is not visited twice; an insertion at 6 lies
        // ahead and will be visited. Nested walks over the same list are reached through outer.
        for (HookList::Walk* w = list.walk; w; w = w->outer)
            if (index <= w->at) ++w->at;
    }
}

void World::compactHookList(size_t k) {
    HookList& list = hookLists_[k];
    // Removing entries would shift the positions that walks hold, so a list in use is left for a
    // later call.
    if (list.left == 0 || list.walk) return;
    const auto bit = static_cast<uint8_t>(1u << k);
    auto& items = list.items;
    items.erase(std::remove_if(items.begin(), items.end(),
                               [bit](Component* c) {
                                   if (c->live_) return false;
                                   // Without clearing the bit, listHooks would take the component
                                   // for one still in the list and not add it when it goes live
                                   // again.
                                   c->listed_ &= static_cast<uint8_t>(~bit);
                                   return true;
                               }),
                items.end());
    list.left = 0;
}

// In creation order, to the components live and started when their turn comes: one switched
// off by an earlier hook of the walk is passed over, one switched on is visited if its place
// is still ahead. Components created during the walk wait for the next frame.
template <class F>
void World::forEachWithHook(uint32_t hook, F&& f) {
    // The hook must be one of kWalkedHooks, as the search below has no other end.
    size_t k = 0;
    while (kWalkedHooks[k] != hook) ++k;
    compactHookList(k);
    HookList& list = hookLists_[k];
    const uint64_t madeBefore = nextSerial_;
    // Walks form a chain from inner to outer, so that listHooks can correct them all. Done takes
    // this one off again even when an exception passes through.
    HookList::Walk walk{0, list.walk};
    list.walk = &walk;
    struct Done {
        HookList& l;
        HookList::Walk& w;
        ~Done() { l.walk = w.outer; }
    } done{list, walk};
    // The size is read anew on each turn because hooks can add entries.
    for (; walk.at < list.items.size(); ++walk.at) {
        Component* c = list.items[walk.at];
        if (c->serial_ >= madeBefore) break;  // in creation order: the rest are newer still
        if (!c->live_ || !c->started_) continue;
        f(*c);
    }
}

void World::runPendingStarts() {
    // Starts may activate more objects; those start in the same phase. The two lists trade
    // places each round, so that both keep their room and a frame that starts a component
    // allocates nothing.
    for (int round = 0; round < 64 && !pendingStart_.empty(); ++round) {
        std::vector<Component*>& batch = startBatch_;
        // Components that go live during these hooks are added to pendingStart_, not to the batch
        // being walked. After 64 rounds the rest stays there for the next frame, so starts that
        // keep creating more cannot hang the program.
        batch.swap(pendingStart_);
        std::sort(batch.begin(), batch.end(),
                  [](Component* a, Component* b) { return a->serial_ < b->serial_; });
        for (Component* c : batch) {
            if (c->destroyed_ || c->started_) continue;
            if (!c->live_) continue;  // starts when it is next enabled
            // Set before the hook, so a second entry for the same component later in the batch is
            // skipped.
            c->started_ = true;
            guarded(*c, "onStart", [&] { c->onStart(); });
        }
        batch.clear();
    }
}

void World::step(float dt) {
    // Written as a negated comparison so that NaN is refused as well.
    if (!(dt >= 0) || !std::isfinite(dt))
        throw std::invalid_argument("World::step needs a finite, non-negative frame time");
    // The scratch lists and the time are shared by the whole frame, so a hook must not begin
    // another one.
    if (inStep_) throw std::logic_error("World::step called from inside a frame");
    struct InStep {
        bool& f;
        explicit InStep(bool& b) : f(b) { f = true; }
        ~InStep() { f = false; }
    } inStep(inStep_);
    using Clock = std::chrono::steady_clock;
    auto mark = Clock::now();
    auto lap = [&mark](double& into) {
        auto now = Clock::now();
        into = std::chrono::duration<double, std::milli>(now - mark).count();
        mark = now;
    };
    // 1. A requested scene load.
    if (pendingScene_) {
        std::string name = std::move(*pendingScene_);
        // Cleared before loading, so that a scene requested by a hook of the new scene is kept and
        // loaded at the next step.
        pendingScene_.reset();
        savePrefsNow();  // what the old scene wrote is kept whatever the new one does
        auto errors = loadSceneNow(name);
        if (!errors.empty()) {
            for (auto& e : errors) log::error(e.toString());
            lastLoadErrors_ = std::move(errors);
        }
    }

    lap(profile_.load);
    // Time moves on after the load, so creation hooks run by the load still see the previous
    // frame's time and count.
    time_.unscaledDeltaTime = dt;
    time_.deltaTime = dt * time_.timeScale;
    time_.time += time_.deltaTime;
    time_.unscaledTime += dt;
    ++time_.frameCount;

    // 2. Input.
    for (auto& s : systems_) s->input();
    lap(profile_.input);

    // 3. Start hooks.
    runPendingStarts();
    lap(profile_.start);

    // 4. Physics in fixed steps; after a stall at most a few, and the rest is dropped.
    physicsAccumulator_ += time_.deltaTime;
    const double fixed = time_.fixedDeltaTime;
    int steps = 0;
    // With a fixed step of 0.02 and a frame of 0.05 this runs twice and carries 0.01 over to the
    // next frame. After a stall of a full second it runs 8 times, and the 0.84 left over is
    // dropped below, so the next frames do not each spend 8 steps catching up.
    while (physicsAccumulator_ + 1e-9 >= fixed && steps < 8) {
        for (auto& s : systems_) s->fixedStep(static_cast<float>(fixed));
        physicsAccumulator_ -= fixed;
        ++steps;
    }
    if (steps == 8 && physicsAccumulator_ > fixed) physicsAccumulator_ = 0;
    lap(profile_.physics);

    // 5. Frame hooks.
    forEachWithHook(kHookFrame, [&](Component& c) { guarded(c, "onFrame", [&] { c.onFrame(); }); });
    lap(profile_.frame);

    // 6. Delayed calls that are due (by due time, then by when they were asked for), then
    //    timed sequences that are due (in the order they were started).
    {
        std::vector<size_t>& due = dueScratch_;
        due.clear();
        for (size_t i = 0; i < calls_.size(); ++i)
            if (!calls_[i].cancelled && calls_[i].due <= time_.time + 1e-9) due.push_back(i);
        // Sorts positions, not the entries themselves. They stay valid during the batch because
        // new calls go at the end of calls_ and cancelled ones are erased only after it.
        std::sort(due.begin(), due.end(), [&](size_t a, size_t b) {
            if (calls_[a].due != calls_[b].due) return calls_[a].due < calls_[b].due;
            return calls_[a].order < calls_[b].order;
        });
        for (size_t i : due) {
            // Index access: a call may schedule more, which can move the vector.
            if (calls_[i].cancelled) continue;  // cancelled by an earlier call of this batch
            // Handle and name are copied out because the operation may schedule a call and move
            // the vector under them.
            Handle owner = calls_[i].ownerHandle;
            std::string op = calls_[i].op;
            // Settled before the operation runs, so that it can cancel its own repetition. The
            // next time is counted from the previous due time, not from now, so a repetition does
            // not drift with the frame length: due at 1.0 with interval 0.5, it is next due at 1.5
            // even if this frame is at 1.03.
            if (calls_[i].interval >= 0)
                calls_[i].due += std::max<double>(calls_[i].interval, 1e-6);
            else
                calls_[i].cancelled = true;
            auto* c = static_cast<Component*>(detail::resolveHandle(owner, HandleKind::Component));
            // A call whose object is inactive at its due time is lost, not put off; a repeating
            // entry remains and tries again at its next time.
            if (c && c->object().activeInHierarchy()) c->call(op);
        }
        calls_.erase(std::remove_if(calls_.begin(), calls_.end(),
                                    [](const CallEntry& e) { return e.cancelled; }),
                     calls_.end());
    }
    runSequences();
    lap(profile_.sequences);

    // 7. Animation controllers.
    for (auto& s : systems_) s->animate(time_.deltaTime);
    lap(profile_.animation);
    // 8. Navigation agents.
    for (auto& s : systems_) s->navigate(time_.deltaTime);
    lap(profile_.navigation);

    // 9. Late-frame hooks.
    forEachWithHook(kHookLateFrame,
                    [&](Component& c) { guarded(c, "onLateFrame", [&] { c.onLateFrame(); }); });
    lap(profile_.late);

    // 10. Visibility and became-invisible hooks, then destructions that are due.
    for (auto& s : systems_) s->visibility();
    if (!timedDestroys_.empty()) {
        // The due objects are collected first, because destruction hooks may ask for more delayed
        // destructions and so change timedDestroys_.
        std::vector<ObjectRef> now;
        auto it = std::remove_if(timedDestroys_.begin(), timedDestroys_.end(), [&](auto& p) {
            if (p.first > time_.time + 1e-9) return false;
            now.push_back(p.second);
            return true;
        });
        timedDestroys_.erase(it, timedDestroys_.end());
        for (auto& r : now)
            if (auto* o = r.get()) destroyNow(*o);
    }
    // Freed only here, at the end of the frame, so raw pointers taken by earlier phases stay
    // readable through the frame even if their object was destroyed.
    collectGarbage();
    savePrefsIfDue();
    lap(profile_.end);
}

}  // namespace wh

namespace wh {

// === Tooling hooks ==========================================================================

namespace {
// One table for each type F, built on first use so that registration can happen during static
// initialisation.
template <class F>
std::unordered_map<std::string, F>& hookTable() {
    static std::unordered_map<std::string, F> m;
    return m;
}
template <class F>
const F* findHook(std::string_view key) {
    auto& m = hookTable<F>();
    auto it = m.find(std::string(key));
    return it == m.end() ? nullptr : &it->second;
}
// The wrappers give each kind of hook its own type and so its own table. Without them, two kinds
// sharing one function type would share their keys as well.
struct ComponentProbeTag {
    ComponentProbeFn fn;
};
struct StepFnTag {
    ScenarioStepFn fn;
};
struct SettingFnTag {
    ScenarioSettingFn fn;
};
}  // namespace

void registerProbeRoot(std::string root, ProbeRootFn fn) {
    // Registering a key again replaces the function, here and in the other register functions
    // below. Pointers from a find call stay valid as the table grows, since an unordered_map does
    // not move its elements; after a replacement they lead to the new function.
    hookTable<ProbeRootFn>()[std::move(root)] = std::move(fn);
}
const ProbeRootFn* findProbeRoot(std::string_view root) {
    return findHook<ProbeRootFn>(root);
}

void registerComponentProbe(std::string typeName, ComponentProbeFn fn) {
    hookTable<ComponentProbeTag>()[std::move(typeName)] = {std::move(fn)};
}
const ComponentProbeFn* findComponentProbe(std::string_view typeName) {
    auto* t = findHook<ComponentProbeTag>(typeName);
    return t ? &t->fn : nullptr;
}

void registerScenarioStep(std::string key, ScenarioStepFn fn) {
    hookTable<StepFnTag>()[std::move(key)] = {std::move(fn)};
}
const ScenarioStepFn* findScenarioStep(std::string_view key) {
    auto* t = findHook<StepFnTag>(key);
    return t ? &t->fn : nullptr;
}
std::vector<std::string> scenarioStepKeys() {
    std::vector<std::string> v;
    for (auto& [k, f] : hookTable<StepFnTag>()) v.push_back(k);
    // The table has no fixed order, so the keys are sorted to make the list the same on every run.
    std::sort(v.begin(), v.end());
    return v;
}

void registerScenarioSetting(std::string key, ScenarioSettingFn fn) {
    hookTable<SettingFnTag>()[std::move(key)] = {std::move(fn)};
}
const ScenarioSettingFn* findScenarioSetting(std::string_view key) {
    auto* t = findHook<SettingFnTag>(key);
    return t ? &t->fn : nullptr;
}

}  // namespace wh
