// Internals of the physics kind, shared by physics*.cpp. Not for the game.
#pragma once

#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "platform/block_pool.h"
#include "platform/physics.h"

namespace wh::physics_detail {

// --- Conversions ---

inline btVector3 bt(Vec3 v) {
    return {v.x, v.y, v.z};
}
inline btQuaternion bt(Quat q) {
    return {q.x, q.y, q.z, q.w};
}
inline Vec3 glmv(const btVector3& v) {
    return {v.x(), v.y(), v.z()};
}
inline Quat glmq(const btQuaternion& q) {
    return {q.w(), q.x(), q.y(), q.z()};
}
// For a unit quaternion, as every pose's rotation is: its matrix without Bullet's division by
// the squared length.
inline btTransform bt(Vec3 p, Quat q) {
    const glm::mat3 m = glm::mat3_cast(q);  // m[column][row]
    return btTransform(btMatrix3x3(m[0][0], m[1][0], m[2][0], m[0][1], m[1][1], m[2][1], m[0][2],
                                   m[1][2], m[2][2]),
                       bt(p));
}
// The same for no turn, without building the matrix.
inline btTransform unturned(Vec3 p) {
    return btTransform(btMatrix3x3(1, 0, 0, 0, 1, 0, 0, 0, 1), bt(p));
}

// A world pose composed from the local transforms up the parents (position, rotation and
// the lossy scale), without building matrices.
struct Pose {
    Vec3 pos{0};
    Quat rot{1, 0, 0, 0};
    Vec3 scale{1};
    bool operator==(const Pose& o) const {
        return pos == o.pos && rot == o.rot && scale == o.scale;
    }
};
Pose worldPose(const SceneObject& obj);

// A child's pose from its parent's: an unturned, unscaled child (the usual) keeps the parent's
// rotation and scale as they are.
inline void composeChild(Pose& p, const Transform& child) {
    p.pos = p.pos + p.rot * (p.scale * child.localPosition());
    if (child.localRotation() != Quat(1, 0, 0, 0))
        p.rot = glm::normalize(p.rot * child.localRotation());
    if (child.localScale() != Vec3(1)) p.scale = p.scale * child.localScale();
}

// Whether the object's world pose may have changed since the world's transform clock read
// `since`: its transform or an ancestor's was written (or given a new parent) after it.
inline bool movedSince(const SceneObject& obj, uint64_t since) {
    return obj.transform().worldChangeStamp() > since;
}

// --- What Bullet's user pointers lead to ---

enum class Kind : uint8_t {
    Static,     // no owner
    Kinematic,  // moved by its object: a kinematic body's colliders, a mover's, triggers of
                // a dynamic body, concave shapes of a dynamic body
    Dynamic,    // a dynamic body's compound
};

struct Proxy {
    enum class Type : uint8_t { Collider, Body };
    explicit Proxy(Type t) : type(t) {}
    // Slots lie side by side in memory, for the step's walks over them.
    static void* operator new(std::size_t bytes) { return detail::poolAllocate(bytes); }
    static void operator delete(void* block, std::size_t bytes) noexcept {
        detail::poolRelease(block, bytes);
    }
    Type type;
    Kind kind = Kind::Static;
    bool trigger = false;
    bool mover = false;    // a CharacterController's own capsule
    bool inert = false;    // a body without solid colliders: meets nothing
    bool terrain = false;  // a height field: movers sweep it with their feet only
    bool heard = true;     // its object (or, for a body, a child's) hears of triggers
    int layer = 0;
    const void* owner = nullptr;  // colliders of one owner never meet; null when static
};

struct BodySlot;
struct ColliderSlot;
// The mover whose own collider the slot is, or null.
CharacterController* controllerOf(const ColliderSlot& s);

// The Bullet shape of one collider and the data it points into.
struct ShapeHolder {
    std::unique_ptr<btCollisionShape> shape;
    std::unique_ptr<btTriangleIndexVertexArray> meshInterface;
    std::vector<btScalar> meshVerts;
    std::vector<int> meshIndices;
    float volume = 0;     // m³, for the centre of mass of bodies
    Vec3 worldOffset{0};  // added to a terrain's place: Bullet centres its height range
};

// The fields every step reads come first, on whole cache lines: the sync walks every slot.
struct alignas(64) ColliderSlot : Proxy {
    ColliderSlot() : Proxy(Type::Collider) {}
    // How far into a slot the sync reads: up to and with `builtLayer`. Kept here, with the
    // order of the fields it depends on.
    static constexpr std::size_t kSyncedBytes = 192;
    // The collider and its object: the step reads the collider's fields (its second cache
    // line) but never its first (the vtable), telling shapes apart by `shapeKind`.
    Collider* collider = nullptr;
    const SceneObject* host = nullptr;
    // Owner, found in the hierarchy: a Rigidbody's slot, or the mover that owns it.
    BodySlot* body = nullptr;
    std::unique_ptr<btCollisionObject> object;  // when on its own
    bool placed = false;      // in the Bullet world, on its own or in a body's compound
    bool inCompound = false;  // a child of body's compound, at childIndex
    bool rigid = false;       // object is a kinematic btRigidBody (a kinematic body's solid)
    bool builtTrigger = false;
    Collider::Shape shapeKind = Collider::Shape::Box;  // a mover's collider is its own: `mover`
    // For a rigid one: the Bullet step before which it last moved (its interpolation
    // transform then holds where it was at the step before), and the step whose velocity
    // it was last given.
    uint64_t movedStep = 0;
    Pose pose;  // on its own: the object's pose it was last placed at
    // What it was built from, to see changes.
    ShapeKey key;
    Vec3 builtCenter{0};
    Vec3 builtScale{1};
    int builtLayer = 0;

    int childIndex = -1;
    uint32_t order = 0;  // the component's creation order
    uint64_t velocityStep = 0;
    uint32_t registration = 0;
    bool dead = false;  // its collider left; freed at the next flush
    CharacterController* moverOwner = nullptr;
    std::shared_ptr<ShapeHolder> shape;  // shared with colliders of the same primitive shape
    Pose relPose;                        // in a compound: pose relative to the body's object
};

// A kinematic body's solid collider goes into Bullet as a kinematic btRigidBody, so that the
// dynamic bodies it runs into feel its motion (see Impl::place).
inline bool isRigidSolid(const ColliderSlot& s) {
    return s.kind == Kind::Kinematic && !s.trigger && s.body != nullptr;
}

// As with colliders, the fields every step reads first.
struct alignas(64) BodySlot : Proxy {
    BodySlot() : Proxy(Type::Body) {}
    Rigidbody* rb = nullptr;
    const SceneObject* object = nullptr;  // rb's object, kept here for the sync's walk
    bool dead = false;                    // its Rigidbody left; freed at the next flush
    bool dynamic = false;  // built as a dynamic body (else its colliders are kinematic)
    bool dirty = true;     // its compound must be rebuilt
    bool hasKinematicPos = false;
    std::unique_ptr<btRigidBody> body;
    Vec3 lastKinematicPos{0};
    uint64_t framePoseSync = 0;
    Pose framePose;  // its object's pose, found while placing its colliders

    uint32_t order = 0;
    std::unique_ptr<btCompoundShape> compound;
    std::unique_ptr<btSphereShape> emptyShape;  // the shape of a body without solid colliders
    std::vector<ColliderSlot*> children;        // compound children, by child index
    std::vector<std::shared_ptr<ShapeHolder>> retired;  // shapes the old compound still holds
    Vec3 comOffset{0};  // centre of mass in the object's frame (rotation only, no scale)

    // What was applied, to see changes.
    float builtMass = -1;
    float builtDrag = -1;
    float builtAngularDrag = -1;
    int builtGravity = -1;
    int builtFreeze = -1;
    Vec3 gravityUsed{0};
    Pose written;               // the object's pose after the last write-back
    uint64_t writtenStamp = 0;  // the world's transform clock when `written` was taken
    Vec3 writtenVelocity{0};
    Vec3 writtenAngularVelocity{0};
};

// A pair of colliders that touch, keyed by their creation orders (lower first).
struct PairEntry {
    uint64_t key = 0;
    ColliderSlot* a = nullptr;  // the earlier-created one
    ColliderSlot* b = nullptr;
    float distance = 0;  // deepest contact: negative is penetration
    Vec3 point{0};
    Vec3 normal{0};  // from b toward a
    bool trigger = false;
};

struct Event {
    enum class Type : uint8_t { Exit, Enter, Collision };
    Type type;
    Ref<Collider> a, b;
    uint32_t regA = 0, regB = 0;
    Vec3 point{0};
    Vec3 normal{0};  // from b toward a
};

struct Impl;

// Bullet's world without its step over every object to work out kinematic bodies' velocities
// from how they moved: only a kinematic body a dynamic one touches needs one, and the solver
// below works it out for those alone (the same way), as it meets them.
struct Dynamics : btDiscreteDynamicsWorld {
    using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;
    void saveKinematicState(btScalar) override {}
};

struct Solver : btSequentialImpulseConstraintSolver {
    Impl* impl = nullptr;

  protected:
    void convertContacts(btPersistentManifold** manifolds, int count,
                         const btContactSolverInfo& info) override;
};

// Bullet's dispatcher, knowing the physics it works for (its near callback needs it).
struct Dispatcher : btCollisionDispatcher {
    using btCollisionDispatcher::btCollisionDispatcher;
    Impl* impl = nullptr;
};

// Decides which broadphase pairs Bullet looks at: the rules of ownership, layers and kinds.
struct PairFilter : btOverlapFilterCallback {
    const std::array<uint32_t, kLayerCount>* ignore = nullptr;
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override;
};

inline const Proxy* proxyOf(const btCollisionObject* o) {
    return o ? static_cast<const Proxy*>(o->getUserPointer()) : nullptr;
}

bool proxiesMeet(const Proxy& a, const Proxy& b, const std::array<uint32_t, kLayerCount>& ignore);

// What a proxy's kind, trigger, hearing and inertness allow it to meet, kept in Bullet's own
// broadphase proxy as its filter group (one bit: its class) and mask (the classes it may meet),
// so that the pair filter turns most pairs away without reaching the proxies. Ownership and
// layers are left to proxiesMeet.
struct FilterBits {
    int group = 0;
    int mask = 0;
};
FilterBits filterBits(const Proxy& p);
// Brings a placed object's filter bits in line with its proxy (after its hearing changed).
void refreshFilterBits(btCollisionObject& o);
// Whether any component of the object has trigger hooks.
bool hearsTriggers(const SceneObject& obj);

struct Impl {
    explicit Impl(PhysicsSystem& s) : system(s) {}
    PhysicsSystem& system;

    // A fresh Bullet world per scene.
    std::unique_ptr<btDefaultCollisionConfiguration> config;
    std::unique_ptr<Dispatcher> dispatcher;
    std::unique_ptr<btDbvtBroadphase> broadphase;
    std::unique_ptr<Solver> solver;
    std::unique_ptr<Dynamics> dynamics;
    uint64_t bulletSteps = 0;  // steps Bullet took in this world
    PairFilter filter;

    Vec3 gravity{0, -9.81f, 0};
    std::array<uint32_t, kLayerCount> ignore{};  // bit b of ignore[a]: layers a and b never meet

    std::vector<std::unique_ptr<ColliderSlot>> slots;  // in registration order
    std::vector<std::unique_ptr<BodySlot>> bodies;
    std::vector<BodySlot*> dynamicBodies;  // those built dynamic, found at each flush
    std::vector<ColliderSlot*> terrains;   // placed terrains, for the mover's own sweep
    bool structureDirty = false;           // something must be placed or rebuilt
    bool ownershipDirty = false;  // a body or mover came or went: owners must be found again
    bool deadSlots = false;       // slots and bodies to free at the next flush
    bool deadBodies = false;

    std::vector<PairEntry> touching;  // sorted by key
    std::vector<PairEntry> current;
    std::vector<Event> events;  // exits, then enters, then collision starts
    std::vector<Event> enters;
    std::vector<Event> collisions;

    // The mover's probes, reused by every Move.
    std::unique_ptr<btCollisionObject> moverProbe;

    // Queries.
    std::unique_ptr<btSphereShape> querySphere;
    std::unique_ptr<btCollisionObject> queryObject;
    std::vector<ColliderSlot*> queryHits;

    PhysicsSystem::Profile profile;
    uint64_t syncCount = 0;
    uint64_t syncedStamp = 0;      // the world's transform clock at the last sync
    uint64_t stepSyncedStamp = 0;  // ... at the last step's sync

    void createWorld();
    void destroyWorld();
    void clearBullet();  // drops every Bullet object; slots and bodies stay, to be placed again

    // Structure.
    void addCollider(Collider& c);
    void removeCollider(Collider& c);
    void addBody(Rigidbody& rb);
    void removeBody(Rigidbody& rb);
    void flush();
    void findOwner(ColliderSlot& s);
    void unplace(ColliderSlot& s);
    void place(ColliderSlot& s);
    void rebuildBody(BodySlot& b);
    void dropBody(BodySlot& b);  // removes its Bullet body; the compound children are unplaced
    std::shared_ptr<ShapeHolder> buildShape(const Collider& c, Vec3 scale);
    // Boxes, spheres and capsules of the same kind and size share one Bullet shape (a herd of
    // a thousand has two), which nothing changes once built; meshes and terrains have their own.
    struct PrimitiveKey {  // the dimensions' bits: a NaN size is a size like any other here
        int kind = 0;
        uint32_t a = 0, b = 0, c = 0;
        auto operator<=>(const PrimitiveKey&) const = default;
    };
    std::map<PrimitiveKey, std::weak_ptr<ShapeHolder>> primitives;
    size_t primitivesSwept = 0;  // the map's size after its last sweep of expired entries
    void recordBuild(ColliderSlot& s, Vec3 scale);
    bool changedSinceBuild(const ColliderSlot& s, Vec3 scale) const;
    bool fieldsChanged(const ColliderSlot& s) const;  // all but the scale
    static ShapeKey currentKey(const ColliderSlot& s);
    void compact();

    // The step.
    void sync(float dt, bool stepping);
    void applyBodyParams(BodySlot& b);
    void writeBack();
    void gatherContacts();
    void dispatchEvents();
    void notify(Collider& self, Collider& other, Event::Type type, const Event& e);
    bool entryFromPoint(ColliderSlot* a, ColliderSlot* b, const btManifoldPoint& pt,
                        PairEntry& e) const;

    // Hearing: see physics.cpp.
    uint64_t seenListenerChanges = ~uint64_t(0);
    // The world's layer changes at the last sync: only when they moved on does the sync read
    // each collider's object for its layer.
    uint64_t seenLayerChanges = ~uint64_t(0);
    bool layersChanged = true;
    std::vector<btCollisionObject*> newlyHeard;
    std::vector<btBroadphaseProxy*> nearProxies;
    std::vector<PairEntry> seeds;
    void refreshHearing();
    void addHeardPairs(btCollisionObject& obj);
    void seedTouching(const btCollisionObject& o0, const btCollisionObject& o1);

    // Trigger pairs whose overlap is worked out here rather than by Bullet: Touching fills the
    // entry; Bullet means the pair is left to Bullet's contact manifolds.
    enum class PairTest { Bullet, Apart, Touching };
    PairTest testOwnPair(const btCollisionObject* o0, const btCollisionObject* o1,
                         PairEntry& e) const;
    // The near callback's share: true when the pair was dealt with (and, touching, recorded).
    bool quickTrigger(const btCollisionObject* o0, const btCollisionObject* o1);
    ColliderSlot* colliderOf(const btCollisionObject* o, int index) const;
    Vec3 velocityAt(const ColliderSlot& s, Vec3 point) const;
    const std::array<uint32_t, kLayerCount>& ignoreMatrix() const { return ignore; }
    bool layersMeet(int a, int b) const {
        return a < 0 || b < 0 || a >= kLayerCount || b >= kLayerCount || !((ignore[a] >> b) & 1u);
    }
};

// The shape's transform in world space for a collider on its own, from its object's pose.
btTransform standaloneTransform(const ColliderSlot& s, const Pose& pose);
// Scaled dimensions of a mover's capsule: radius and full height.
void moverDims(const CharacterController& cc, Vec3 scale, float& radius, float& height);

}  // namespace wh::physics_detail
