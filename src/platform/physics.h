// Physics on Bullet: colliders, rigid bodies, trigger and collision notifications, sphere and
// ray queries, the capsule character mover, the terrain height field, and the scene's walkable
// and obstacle geometry for navigation.
//
// Sections (search for "// ==="):
//   === Layers          layer masks and the scene's layer names
//   === Colliders       Collider and its shapes: box, sphere, capsule, mesh, terrain
//   === Rigid bodies    Rigidbody: mass, kinematic flag, forces and impulses
//   === Notifications   Collision, MoverHit, RaycastHit
//   === Mover           CharacterController: collide-and-slide capsule
//   === System          PhysicsSystem: the step, queries, settings
//   === Navigation      collectNavGeometry
//
// Scene settings (all optional):
//   "layers":  ["Default", "Player", "Ground", ...]       index = layer number, at most 32
//   "physics": {"gravity": [0, -9.81, 0],
//               "ignore": [["Player", "Ghost"], ...]}      pairs of layers that never meet
//
// Ownership. A collider belongs to the nearest enabled Rigidbody or CharacterController on its
// object or an ancestor (the nearer one wins; a CharacterController owns itself). Colliders of
// one owner never meet each other. A collider with no owner is static: it may still be moved by
// moving its object, but two static colliders never touch, trigger or collide.
//
// One physics step (PhysicsSystem::fixedStep, phase 4 of the frame):
//   1. structural changes since the last step are applied (colliders and bodies switched on or
//      off, shapes whose fields changed, kinematic flags that changed);
//   2. kinematic bodies, movers and every collider that is not part of a dynamic body's shape
//      are placed where their objects are, if those moved; a dynamic body whose object was
//      moved by code is teleported there; pending forces and impulses are applied;
//   3. Bullet steps once by the fixed step;
//   4. dynamic bodies write their pose back to their objects, and velocity fields are updated;
//   5. contacts are compared with the previous step's and the notifications are sent: first
//      every trigger exit, then every trigger enter, then every collision start. Within each
//      group the order is that of the pair (the earlier-created collider first, then the other,
//      in creation order); for each pair the earlier-created collider's object is told first.
//      Trigger pairs whose objects have no component with trigger hooks are not tested.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/engine.h"

namespace wh {

class Rigidbody;
class CharacterController;
class PhysicsSystem;

namespace physics_detail {
struct ColliderSlot;
struct BodySlot;
struct Impl;
}  // namespace physics_detail

// === Layers =================================================================================

inline constexpr int kLayerCount = 32;

// A set of layers, one bit per layer number. In scene data: a layer name, a list of names (or
// numbers), "Everything", "Nothing", or the bits as an integer.
struct LayerMask {
    uint32_t bits = 0;

    static constexpr LayerMask everything() { return {0xffffffffu}; }
    static constexpr LayerMask nothing() { return {0}; }
    static constexpr LayerMask of(int layer) {
        return {layer >= 0 && layer < kLayerCount ? 1u << layer : 0u};
    }
    constexpr bool contains(int layer) const {
        return layer >= 0 && layer < kLayerCount && (bits >> layer) & 1u;
    }
    constexpr LayerMask operator|(LayerMask o) const { return {bits | o.bits}; }
    constexpr bool empty() const { return bits == 0; }
    bool operator==(const LayerMask&) const = default;
};

// The layer number of a name in the current scene's settings.layers ("Default" is always 0),
// or -1 when there is none of that name.
int layerByName(const World& world, std::string_view name);
// The same, from a settings object (used while a scene is being read).
int layerByName(const json& settings, std::string_view name);
// A mask of the named layers; an unknown name is logged and left out.
LayerMask layerMask(const World& world, std::initializer_list<std::string_view> names);

template <>
struct FieldCodec<LayerMask> {
    static constexpr const char* name = "layerMask";
    static json write(const LayerMask& m) { return m.bits; }
    static void read(LayerMask& m, const json& j, LoadContext& ctx);
};

// === Colliders ==============================================================================

// What navigation makes of a collider (see collectNavGeometry). In scene data a string:
// "auto", "walkable", "obstacle" or "none".
enum class NavArea { Auto, Walkable, Obstacle, None };

template <>
struct FieldCodec<NavArea> {
    static constexpr const char* name = "navArea";
    static json write(NavArea a);
    static void read(NavArea& a, const json& j, LoadContext& ctx);
};

// A world-space axis-aligned box.
struct Bounds {
    Vec3 min{0};
    Vec3 max{0};
    Vec3 center() const { return (min + max) * 0.5f; }
    Vec3 size() const { return max - min; }
    bool contains(Vec3 p) const {
        return glm::all(glm::greaterThanEqual(p, min)) && glm::all(glm::lessThanEqual(p, max));
    }
    bool intersects(const Bounds& o) const {
        return glm::all(glm::lessThanEqual(min, o.max)) && glm::all(glm::lessThanEqual(o.min, max));
    }
};

// World-space triangles for navigation; see collectNavGeometry.
struct NavTriangleSink {
    std::vector<float>& verts;
    std::vector<int>& tris;
    std::vector<unsigned char>& walkable;
    unsigned char area = 0;  // 1 walkable, 0 obstacle: written for every triangle added
    int addVertex(Vec3 p);
    void addTriangle(int a, int b, int c);
};

// The shape's own numbers, compared every step to see whether it must be rebuilt.
struct ShapeKey {
    float p[6] = {0, 0, 0, 0, 0, 0};
    uint32_t version = 0;
    bool operator==(const ShapeKey&) const = default;
};

// The base of every collider. Abstract; the shapes below derive from it. Fields common to all:
// `isTrigger` (a volume that reports enter and exit instead of blocking), `center` (the shape's
// offset from its object's origin, in the object's local space), `navArea`; and the component's
// own `enabled` switch. The object's layer is the collider's layer.
class Collider : public Component {
  public:
    static void describe(TypeBuilder<Collider>& t);
    // The fields the physics step reads every frame share the collider's second cache line.
    Vec3 center{0};
    bool isTrigger = false;
    NavArea navArea = NavArea::Auto;

    // The rigid body this collider belongs to, or null (also null when a CharacterController
    // is nearer than any Rigidbody).
    Rigidbody* attachedRigidbody() const;
    // The owner: the nearest enabled Rigidbody or CharacterController on the object or an
    // ancestor; null for a static collider.
    Component* owner() const;
    // World-space box around the shape, from the object's current transform.
    Bounds bounds() const;

    void onEnable() override;
    void onDisable() override;

    // --- For the shapes and the physics system ---
    enum class Shape { Box, Sphere, Capsule, Mesh, Terrain };
    virtual Shape shape() const = 0;
    virtual ShapeKey shapeKey() const = 0;
    // Bounds of the shape in the object's local space, `center` included, before scale.
    virtual Bounds localBounds() const = 0;
    // Appends the shape in world space, given the object's world matrix.
    virtual void navTriangles(const glm::mat4& toWorld, NavTriangleSink& out) const = 0;
    bool convex() const { return shape() != Shape::Mesh && shape() != Shape::Terrain; }
    // Rebuilds the physics shape at the next use (after changing a mesh or a terrain, or
    // reparenting the object under another body).
    void markChanged();

  private:
    friend class PhysicsSystem;
    friend class CharacterController;
    friend struct physics_detail::Impl;
    physics_detail::ColliderSlot* slot_ = nullptr;
    uint32_t registration_ = 0;  // counts registrations, so that stale notifications are dropped
};

class BoxCollider : public Collider {
  public:
    static void describe(TypeBuilder<BoxCollider>& t);
    Vec3 size{1};  // metres along local x, y, z
    Shape shape() const override { return Shape::Box; }
    ShapeKey shapeKey() const override;
    Bounds localBounds() const override;
    void navTriangles(const glm::mat4& toWorld, NavTriangleSink& out) const override;
};

class SphereCollider : public Collider {
  public:
    static void describe(TypeBuilder<SphereCollider>& t);
    float radius = 0.5f;  // metres; the object's largest scale axis scales it
    Shape shape() const override { return Shape::Sphere; }
    ShapeKey shapeKey() const override;
    Bounds localBounds() const override;
    void navTriangles(const glm::mat4& toWorld, NavTriangleSink& out) const override;
};

// Upright along the object's local Y axis.
class CapsuleCollider : public Collider {
  public:
    static void describe(TypeBuilder<CapsuleCollider>& t);
    float radius = 0.5f;  // metres; scaled by the larger of the object's x and z scale
    float height = 2;     // metres, end to end (at least 2 × radius); scaled by the y scale
    Shape shape() const override { return Shape::Capsule; }
    ShapeKey shapeKey() const override;
    Bounds localBounds() const override;
    void navTriangles(const glm::mat4& toWorld, NavTriangleSink& out) const override;
};

// A triangle list in the object's local space. Static or kinematic only: on a dynamic body it
// follows the body without adding to its shape or mass.
struct MeshData {
    std::vector<Vec3> vertices;
    std::vector<int> triangles;  // three vertex indices per triangle
};
template <>
struct FieldCodec<MeshData> {
    static constexpr const char* name = "mesh";
    static json write(const MeshData& m);
    static void read(MeshData& m, const json& j, LoadContext& ctx);
};

class MeshCollider : public Collider {
  public:
    static void describe(TypeBuilder<MeshCollider>& t);
    MeshData mesh;  // scene: {"vertices": [[x,y,z], ...], "triangles": [0, 1, 2, ...]}
    Shape shape() const override { return Shape::Mesh; }
    ShapeKey shapeKey() const override;
    Bounds localBounds() const override;
    void navTriangles(const glm::mat4& toWorld, NavTriangleSink& out) const override;
    // Call after changing `mesh` at run time.
    void rebuild();

  private:
    uint32_t version_ = 0;
};

// A terrain: a square grid of heights over an area, given outright or described as hills plus
// seeded noise. Scene data:
//   "terrain": {"size": [200, 200], "resolution": 129, "base": 0,
//               "heights": [...],                 resolution² values, row by row along +z
//               "hills": [{"centre": [x, z], "radius": 30, "height": 8}, ...],
//               "noise": {"amplitude": 0.5, "scale": 12, "seed": 7, "octaves": 3}}
// Without "heights" the grid is base + hills + noise. Hill centres are x/z metres from the
// terrain's centre (its object's position plus `center`); the grid spans size/2 either side.
// Explicit heights are read when the shape changes: call rebuild() after editing them.
// The object's rotation and scale do not apply to a terrain.
struct TerrainHill {
    Vec2 centre{0};
    float radius = 10;
    float height = 1;
};
struct TerrainNoise {
    float amplitude = 0;  // metres, peak to mean
    float scale = 10;     // metres, the size of the largest bumps
    int seed = 1;
    int octaves = 1;  // each one half the size and half the height of the one before
};
struct TerrainDesc {
    Vec2 size{100, 100};  // metres along x and z
    int resolution = 33;  // samples along each side, 2 to 4097
    float base = 0;
    std::vector<float> heights;
    std::vector<TerrainHill> hills;
    TerrainNoise noise;
};
template <>
struct FieldCodec<TerrainDesc> {
    static constexpr const char* name = "terrain";
    static json write(const TerrainDesc& t);
    static void read(TerrainDesc& t, const json& j, LoadContext& ctx);
};

class TerrainCollider : public Collider {
  public:
    static void describe(TypeBuilder<TerrainCollider>& t);
    TerrainDesc terrain;

    Shape shape() const override { return Shape::Terrain; }
    ShapeKey shapeKey() const override;
    Bounds localBounds() const override;
    void navTriangles(const glm::mat4& toWorld, NavTriangleSink& out) const override;

    // World height of the ground at world (x, z), on the same triangles that physics and
    // navigation use (each cell is split along the diagonal from its +x,−z corner to its
    // −x,+z corner). Outside the grid, the height at the nearest edge.
    float heightAt(float x, float z) const;
    // The upward surface normal there.
    Vec3 normalAt(float x, float z) const;
    // The grid: resolution() × resolution() heights relative to the object's height, row by
    // row along +z, each row along +x; sample (i, j) lies at origin() + (i·cell().x, h,
    // j·cell().y).
    const std::vector<float>& heights() const;
    int resolution() const;
    Vec2 cell() const;
    Vec3 origin() const;  // world position of sample (0, 0) at height 0
    // Call after changing `terrain` at run time.
    void rebuild();

  private:
    void ensureGrid() const;
    mutable std::vector<float> grid_;
    mutable ShapeKey gridKey_;  // the description the grid was made from
    mutable bool built_ = false;
    uint32_t version_ = 0;
};

// === Rigid bodies ===========================================================================

// How a force given to addForce is applied.
enum class ForceMode {
    Force,           // newtons, over one physics step
    Acceleration,    // m/s², over one physics step, whatever the mass
    Impulse,         // newton-seconds, at once
    VelocityChange,  // m/s, at once, whatever the mass
};

// A body simulated by Bullet (dynamic), or moved by its object and pushing dynamic bodies
// aside (kinematic). Its shape is the compound of the convex non-trigger colliders it owns.
// The centre of mass is the volume-weighted centre of those shapes.
class Rigidbody : public Component {
  public:
    static void describe(TypeBuilder<Rigidbody>& t);
    float mass = 1;             // kilograms
    float drag = 0;             // per second: velocity falls by about drag × dt each step
    float angularDrag = 0.05f;  // per second
    bool useGravity = true;
    bool isKinematic = false;     // moved by its object; forces do nothing
    bool freezeRotation = false;  // the simulation does not turn it
    Vec3 velocity{0};             // m/s, world; read after each step, set to change it
    Vec3 angularVelocity{0};      // rad/s, world

    // Forces and impulses act at the next physics step, on a dynamic body (a body made
    // dynamic before that step counts). A sleeping body is woken.
    void addForce(Vec3 force, ForceMode mode = ForceMode::Force);
    void addImpulse(Vec3 impulse) { addForce(impulse, ForceMode::Impulse); }
    // At a world point: also turns the body about its centre of mass.
    void addForceAtPosition(Vec3 force, Vec3 worldPoint, ForceMode mode = ForceMode::Force);
    void addTorque(Vec3 torque, ForceMode mode = ForceMode::Force);
    bool isSleeping() const;
    void wakeUp();
    Vec3 worldCenterOfMass() const;

    void onEnable() override;
    void onDisable() override;

  private:
    friend class PhysicsSystem;
    friend class Collider;
    friend struct physics_detail::Impl;
    physics_detail::BodySlot* slot_ = nullptr;
    Vec3 pendingImpulse_{0};  // newton-seconds, for the next step
    Vec3 pendingAngularImpulse_{0};
    bool pending_ = false;
};

// === Notifications ==========================================================================

// A contact that started, as told to onCollision of the components of each side's object
// (and of the object of the side's rigid body, when that is another object).
struct Collision {
    Collider* collider = nullptr;      // the other side
    Collider* thisCollider = nullptr;  // the side being told
    Rigidbody* rigidbody = nullptr;    // the other side's body, if any
    Vec3 point{0};                     // world
    Vec3 normal{0};                    // unit, from the other side toward this one
    Vec3 relativeVelocity{0};          // the other side's velocity minus this side's, m/s
    SceneObject& gameObject() const { return collider->object(); }
    Transform& transform() const { return collider->transform(); }
};

// A collider that a CharacterController ran into during Move, as told to onMoverHit of the
// components of the mover's object. Each collider once per Move, in the order they were hit.
struct MoverHit {
    CharacterController* controller = nullptr;
    Collider* collider = nullptr;
    Vec3 point{0};   // world, on the collider's surface
    Vec3 normal{0};  // unit, the surface's, toward the mover
    // Unit direction the mover was going in when it met the collider: the sideways part of the
    // Move (or its slide along a wall) for what it ran into, straight down or up for what the
    // vertical part met. A wolf pressed to the ground while walking into a crate meets the
    // crate going sideways and the ground going down.
    Vec3 moveDirection{0};
    float moveLength = 0;  // length of the whole Move, metres
    Rigidbody* rigidbody() const { return collider->attachedRigidbody(); }
    SceneObject& gameObject() const { return collider->object(); }
};

struct RaycastHit {
    Collider* collider = nullptr;
    Vec3 point{0};
    Vec3 normal{0};
    float distance = 0;
};

// Whether queries see trigger volumes.
enum class QueryTriggers { Ignore, Collide };

// === Mover ==================================================================================

// The sides a Move touched.
enum CollisionFlags : int {
    kCollidedNone = 0,
    kCollidedSides = 1,
    kCollidedAbove = 2,
    kCollidedBelow = 4,
};

// An upright capsule moved by Move, not by the simulation. It is a collider too: triggers see
// it, dynamic bodies are blocked by it, and colliders on its object and below it belong to it.
// The capsule keeps `skinWidth` of its outside as a cushion: it is swept with a capsule that
// much thinner (and shorter at both ends) and held that far from what it touches, so the full
// capsule rests on the ground and against walls.
class CharacterController : public Collider {
  public:
    static void describe(TypeBuilder<CharacterController>& t);
    float radius = 0.5f;             // metres
    float height = 2;                // metres, end to end
    float skinWidth = 0.08f;         // metres; at most half the radius
    float stepOffset = 0.3f;         // metres: the tallest step it walks up
    float slopeLimit = 45;           // degrees: steeper surfaces are walls
    float minMoveDistance = 0.001f;  // metres: shorter moves do nothing
    Vec3 velocity{0};                // m/s: the last Move's actual displacement over its frame time
    bool isGrounded = false;         // the last Move ended standing on something
    int collisionFlags = 0;          // CollisionFlags of the last Move

    // Moves by `displacement` (metres, world) at once: collide and slide against everything
    // solid it does not own, climbing steps up to stepOffset and treating slopes above
    // slopeLimit as walls; a mover that stood on the ground follows it down slopes and steps.
    // Reports the colliders hit to onMoverHit, and a contact start with a rigid body to the
    // body's object. Returns the CollisionFlags.
    int Move(Vec3 displacement);

    Shape shape() const override { return Shape::Capsule; }
    ShapeKey shapeKey() const override;
    Bounds localBounds() const override;
    void navTriangles(const glm::mat4& toWorld, NavTriangleSink& out) const override;

  private:
    friend struct physics_detail::Impl;
    bool inMove_ = false;
    std::vector<Handle> lastHits_;  // colliders with a rigid body touched by the last Move
};

// Counts the physics notifications its object receives. Scenarios and the debug overlay read
// it; scene data can use it where no component of its own listens.
class ContactCounter : public Component {
  public:
    static void describe(TypeBuilder<ContactCounter>& t);
    int enters = 0;
    int exits = 0;
    int collisions = 0;
    int moverHits = 0;
    std::string lastOther;  // object name of the last collider it heard of

    void onTriggerEnter(Collider& other) override;
    void onTriggerExit(Collider& other) override;
    void onCollision(const Collision& c) override;
    void onMoverHit(const MoverHit& h) override;
};

// === System =================================================================================

class PhysicsSystem : public WorldSystem {
  public:
    PhysicsSystem();
    ~PhysicsSystem() override;

    void checkSettings(const json& settings, LoadContext& ctx) override;
    void onSceneLoaded(const json& settings) override;
    void onSceneUnloading() override;
    void fixedStep(float dt) override;

    Vec3 gravity() const;
    void setGravity(Vec3 g);
    bool layersCollide(int a, int b) const;
    // Takes effect for pairs that meet afterwards.
    void setLayersCollide(int a, int b, bool collide);

    // Queries see colliders where the last step (or syncTransforms) left them, and colliders
    // switched on since at their objects' current places. Results come in creation order.
    // Every collider touching the sphere, into `out` (cleared first). Returns the count.
    size_t overlapSphere(Vec3 centre, float radius, LayerMask mask, std::vector<Collider*>& out,
                         QueryTriggers triggers = QueryTriggers::Ignore);
    bool checkSphere(Vec3 centre, float radius, LayerMask mask,
                     QueryTriggers triggers = QueryTriggers::Ignore);
    // The nearest hit along the ray within maxDistance (direction need not be unit).
    bool raycast(Vec3 origin, Vec3 direction, float maxDistance, RaycastHit& hit,
                 LayerMask mask = LayerMask::everything(),
                 QueryTriggers triggers = QueryTriggers::Ignore);
    // The nearest collider a sphere of `radius` touches when swept from `origin` along
    // `direction` (need not be unit) for up to maxDistance; hit.distance is how far its centre
    // got and hit.point is that centre. Colliders the sphere already overlaps at the start are
    // not reported.
    bool sphereCast(Vec3 origin, float radius, Vec3 direction, float maxDistance, RaycastHit& hit,
                    LayerMask mask = LayerMask::everything(),
                    QueryTriggers triggers = QueryTriggers::Ignore);
    // Places every collider where its object is now, without stepping.
    void syncTransforms();

    // What the last step cost, for benchmarks.
    struct Profile {
        double syncMs = 0;      // applying changes and placing colliders
        double simulateMs = 0;  // inside Bullet
        double contactsMs = 0;  // comparing contacts
        double notifyMs = 0;    // the hooks
        int colliders = 0;
        int bodies = 0;
        int touchingPairs = 0;
        uint64_t steps = 0;  // steps so far
    };
    const Profile& lastProfile() const;

  private:
    friend class Collider;
    friend class Rigidbody;
    friend class CharacterController;
    std::unique_ptr<physics_detail::Impl> impl_;
};

// The world's physics system.
PhysicsSystem& physics(World& world);

// === Navigation =============================================================================

// World-space triangles of the scene's colliders for building a navigation mesh: every enabled
// collider on an active object, in scene order. Per collider, navArea decides: "walkable" and
// "obstacle" as written; "none" is left out; "auto" makes a TerrainCollider walkable, any other
// static solid collider an obstacle, and leaves out triggers, movers and colliders that belong
// to a body or a mover. Boxes and meshes are exact, spheres and capsules approximated, terrains
// their grid. Triangles wind so that (b − a) × (c − a) points out of the solid (up, for ground).
// `walkable` gets one value per triangle: 1 walkable, 0 obstacle. The vectors are cleared first.
// It reads the components themselves (enabled flags, bodies and movers above), so it gives the
// same answer at scene load, before any hook has run, as later.
void collectNavGeometry(World& world, std::vector<float>& verts, std::vector<int>& tris,
                        std::vector<unsigned char>& walkable);

}  // namespace wh
