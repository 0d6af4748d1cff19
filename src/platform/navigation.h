// Navigation: a navigation mesh built when a scene loads, and agents that walk on it.
//
// Sections (search for "// ==="):
//   === Geometry     the triangles a mesh is built from, and where they come from
//   === Settings     the scene's "navigation" settings
//   === Agents       NavMeshAgent, the component that walks its object over the mesh
//   === System       the world's navigation: the mesh, its crowd of agents, path queries
//
// A scene whose settings hold a "navigation" object gets a mesh at load, built from the
// triangles of the world's geometry source (the physics kind registers the colliders')
// plus any geometry the settings give themselves. Agents move in the navigation phase of the
// frame (after the animation controllers, before the late-frame hooks). Everything here runs
// on the main thread; only the mesh build uses worker threads, and it joins them before it
// returns.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/engine.h"

namespace wh {

// === Geometry ===============================================================================

// World-space triangles. A triangle's front is the side from which its corners run
// counter-clockwise (the usual front-face order); only triangles marked walkable whose front
// faces up within the mesh's slope limit are ground. Every other triangle is an obstacle:
// agents keep out of the space it occupies.
struct NavGeometry {
    std::vector<float> verts;             // x, y, z of each vertex
    std::vector<int> tris;                // three vertex indices per triangle
    std::vector<unsigned char> walkable;  // per triangle: 1 ground, 0 obstacle

    size_t vertexCount() const { return verts.size() / 3; }
    size_t triangleCount() const { return tris.size() / 3; }
    void clear();
    int addVertex(Vec3 p);
    void addTriangle(int a, int b, int c, bool isWalkable);
    // A box with its faces outward. Walkable, its top is ground (a platform, or a ramp when
    // tilted); otherwise it is an obstacle.
    void addBox(Vec3 center, Vec3 size, Quat rotation, bool isWalkable);
    // A height grid of countX × countZ samples `spacing` apart, starting at `origin` (its x and
    // z; heights are added to origin.y). heights[z * countX + x].
    void addHeightGrid(Vec3 origin, float spacing, int countX, int countZ,
                       std::span<const float> heights, bool isWalkable = true);
    void append(const NavGeometry& other);
};

// Fills the geometry of the world's current scene. Called at scene load, once the scene's
// objects are in the world and every field is set, before any creation hook has run: a source
// reads components from the objects themselves rather than from what their hooks register.
using NavGeometrySource = std::function<void(World&, NavGeometry&)>;

// The geometry source of every world: set once at start-up (static initialisation) by the
// kind that owns the scene's shapes, and not changed after. A world may use another one of its
// own (NavigationSystem::setGeometrySource).
void registerNavGeometrySource(NavGeometrySource source);

// Where a world keeps built meshes between runs, one file per scene, keyed by a hash of the
// input geometry and settings so that a changed scene rebuilds: the world's
// WorldConfig::cacheDir, else $XDG_CACHE_HOME/wolfhunt, else ~/.cache/wolfhunt.
std::filesystem::path navMeshCacheDir(const World& world);

// === Settings ===============================================================================

// An axis-aligned box before its rotation: a ground platform or ramp (walkable) or an
// obstacle.
struct NavBox {
    Vec3 position{0};
    Vec3 size{1};
    Quat rotation{1, 0, 0, 0};
    bool walkable = false;
    template <class V>
    void visit(V& v) {
        v("position", position);
        v("size", size);
        v("rotation", rotation);
        v("walkable", walkable);
    }
};

// Triangles written in the scene: flat lists of coordinates and indices.
struct NavSceneGeometry {
    std::vector<float> vertices;  // x, y, z, x, y, z, ...
    std::vector<int> triangles;   // a, b, c, ...
    std::vector<int> walkable;    // one 0 or 1 per triangle; empty: all walkable
    template <class V>
    void visit(V& v) {
        v("vertices", vertices);
        v("triangles", triangles);
        v("walkable", walkable);
    }
};

// The scene's settings.navigation. Lengths in metres, angles in degrees, unless noted.
struct NavMeshSettings {
    float agentRadius = 0.5f;  // how far the mesh keeps from walls and obstacles
    float agentHeight = 2.0f;  // the clearance an agent needs
    float agentClimb = 0.4f;   // the highest step an agent walks up
    float agentMaxSlope = 45;  // the steepest walkable ground
    float cellSize = 0.3f;     // horizontal resolution of the build
    float cellHeight = 0.2f;   // vertical resolution of the build
    // Cells along a side of one tile; tiles build in parallel. 0: one tile for everything.
    int tileSize = 64;
    float regionMinSize = 8;              // cells (square root of the area): smaller islands go
    float regionMergeSize = 20;           // cells: smaller regions merge into their neighbours
    float edgeMaxLength = 12;             // longest polygon edge along a wall; 0: no limit
    float edgeMaxError = 1.3f;            // cells: how far a simplified wall strays from the voxels
    float detailSampleDistance = 6;       // cells between height samples, 0.9 to 100
    float detailSampleMaxError = 1;       // cell heights: how far the surface may stray
    std::string partition = "watershed";  // "watershed", "monotone" (fast) or "layers"
    int maxAgents = 128;                  // the crowd's first capacity; it grows when full
    // Agents steering round each other: "none" (they only push each other apart), "low",
    // "medium" or "high", each dearer than the last ("low" adds about 0.3 µs an agent).
    std::string avoidance = "none";
    bool cache = true;            // keep the built mesh in the cache directory
    bool collectGeometry = true;  // take the geometry source's triangles
    int threads = 0;              // build threads; 0: one per core, at most 16
    // Paths planned at once per frame; past that, the crowd plans them over the next frames.
    int plansPerFrame = 32;
    NavSceneGeometry geometry;  // triangles of the scene's own
    std::vector<NavBox> boxes;  // boxes of the scene's own

    template <class V>
    void visit(V& v) {
        v("agentRadius", agentRadius);
        v("agentHeight", agentHeight);
        v("agentClimb", agentClimb);
        v("agentMaxSlope", agentMaxSlope);
        v("cellSize", cellSize);
        v("cellHeight", cellHeight);
        v("tileSize", tileSize);
        v("regionMinSize", regionMinSize);
        v("regionMergeSize", regionMergeSize);
        v("edgeMaxLength", edgeMaxLength);
        v("edgeMaxError", edgeMaxError);
        v("detailSampleDistance", detailSampleDistance);
        v("detailSampleMaxError", detailSampleMaxError);
        v("partition", partition);
        v("maxAgents", maxAgents);
        v("avoidance", avoidance);
        v("cache", cache);
        v("collectGeometry", collectGeometry);
        v("threads", threads);
        v("plansPerFrame", plansPerFrame);
        v("geometry", geometry);
        v("boxes", boxes);
    }

    // Reads and checks a "navigation" object; reports every problem through the context.
    static NavMeshSettings read(const json& j, LoadContext& ctx);
};

// === Agents =================================================================================

class NavigationSystem;

// Walks its object over the navigation mesh toward a destination, turning it toward its
// motion (yaw only). An agent with no destination never moves its object: it follows the
// object when something else moves it. Disabled, it leaves the crowd and its object stays
// where it is; enabled again, it rejoins at its object's position and, if it had a destination,
// sets out for it from there (ResetPath forgets a destination).
class NavMeshAgent : public Component {
  public:
    static void describe(TypeBuilder<NavMeshAgent>& t);
    // --- Set in scene data or by the game ---
    float speed = 3.5f;          // top speed, m/s
    float acceleration = 8;      // m/s², also the braking toward the stopping distance
    float angularSpeed = 120;    // the fastest turn toward its motion, degrees/s
    float stoppingDistance = 0;  // it comes to rest this far along its path from the end
    float radius = 0.5f;         // for keeping apart from other agents
    float height = 2;
    float baseOffset = 0;    // the object's height above the mesh surface
    bool isStopped = false;  // stands still and keeps its path
    // Where it is going. Writing the field (from scene data or a scenario) is the same as
    // SetDestination in the next navigation phase; the origin at start counts as none.
    Vec3 destination{0};

    // --- Kept up to date by the navigation ---
    float remainingDistance = 0;  // along the path to its end; 0 with no destination
    Vec3 velocity{0};             // m/s; exactly zero when at rest
    bool hasPath = false;         // it has a destination it is going to or has reached
    bool pathPending = false;     // the path is still being planned
    bool pathPartial = false;     // the destination is out of reach: it goes to the nearest point
    bool isOnNavMesh = false;     // it is in the crowd, on the mesh

    // Plans a path at once (over a per-frame budget, the crowd plans it over a few frames and
    // pathPending says so). An unreachable destination sends it to the nearest point it can
    // reach. False when there is no mesh near the destination or the agent is off the mesh.
    bool SetDestination(Vec3 target);
    // Forgets the destination; it stops where it is.
    void ResetPath();
    // Moves the agent and its object to the nearest point of the mesh and forgets its path.
    bool Warp(Vec3 position);
    // The corners of the path still ahead, ending at the path's end (empty with no path).
    std::span<const Vec3> pathCorners() const;

    void onEnable() override;
    void onDisable() override;

  private:
    friend class NavigationSystem;
    enum class Phase : uint8_t { Idle, Moving, Arrived };
    // What the navigation's passes read every frame, on one cache line after the public fields.
    int crowdIndex_ = -1;
    Phase phase_ = Phase::Idle;
    bool appliedStopped_ = false;
    bool wantsPath_ = false;   // a destination was asked for and not given up
    bool hasCorners_ = false;  // corners_ is not empty
    Vec3 appliedDestination_{0};
    Vec3 syncedPosition_{0};     // the object's position as the agent last left it
    uint32_t pathLastPoly_ = 0;  // which corridor the corners were taken from
    Vec3 pathTarget_{0};
    // The first corner not yet passed, and its length to the path's end.
    Vec3 nextCornerPos_{0};
    float nextLength_ = 0;

    // The path's corners from its start and the length from each to the end, read only when
    // the agent passes a corner; nextCorner_ indexes both.
    std::vector<Vec3> corners_;
    std::vector<float> lengthToEnd_;
    uint32_t nextCorner_ = 0;
    bool warnedOffMesh_ = false;
    NavigationSystem* system_ = nullptr;
};

// === System =================================================================================

class NavigationSystem : public WorldSystem {
  public:
    NavigationSystem();
    ~NavigationSystem() override;

    void checkSettings(const json& settings, LoadContext& ctx) override;
    void onSceneLoaded(const json& settings) override;
    void navigate(float dt) override;

    // Builds the mesh from the geometry source (when the settings say so) and the settings'
    // own geometry, replacing the current mesh; agents rejoin on the new one. `cacheName`
    // names the cache file (the scene's name). False, with a log line, when nothing walkable
    // came out of it.
    bool build(const NavMeshSettings& settings, std::string_view cacheName);
    // No mesh: agents leave the crowd and stay where they are.
    void clear();
    // This world's geometry source in place of the registered one (empty: the registered one).
    void setGeometrySource(NavGeometrySource source) { source_ = std::move(source); }

    bool hasNavMesh() const;
    const NavMeshSettings& settings() const { return settings_; }
    // The last build's wall time, geometry collection included, in seconds.
    double lastBuildSeconds() const { return lastBuildSeconds_; }
    bool lastBuildFromCache() const { return lastBuildFromCache_; }
    int tileCount() const;
    int polygonCount() const;

    // The nearest point of the mesh within maxDistance (horizontally; twice that vertically).
    std::optional<Vec3> samplePosition(Vec3 position, float maxDistance);
    // The corners of a path from one point to another, the first and last included; to the
    // nearest reachable point when `to` is out of reach (then `partial` is set). False when
    // either end is off the mesh.
    bool findPath(Vec3 from, Vec3 to, std::vector<Vec3>& corners, bool* partial = nullptr);
    // The mesh's surface as triangles (three points each), for drawing it.
    void meshTriangles(std::vector<Vec3>& out) const;

    const std::vector<NavMeshAgent*>& agents() const { return agents_; }
    int crowdCapacity() const;

  private:
    friend class NavMeshAgent;
    struct Impl;
    void addAgent(NavMeshAgent& a);
    void removeAgent(NavMeshAgent& a);
    bool joinCrowd(NavMeshAgent& a, Vec3 position);
    void leaveCrowd(NavMeshAgent& a);
    bool setDestination(NavMeshAgent& a, Vec3 target);
    void resetPath(NavMeshAgent& a);
    bool warp(NavMeshAgent& a, Vec3 position);
    // `t`: the agent's own transform, passed in by the per-frame loops from `transforms_`.
    void followObject(NavMeshAgent& a, const Transform& t);
    void arrive(NavMeshAgent& a);
    void refreshCorners(NavMeshAgent& a);
    static void clearCorners(NavMeshAgent& a);
    static void passToCorner(NavMeshAgent& a, size_t k);  // k: a corner of its list
    // How many agents ahead the per-frame loops ask for an agent's memory.
    static constexpr size_t kAhead = 4;
    void prefetchAgent(size_t i) const;
    void updateRemaining(NavMeshAgent& a);
    void writeBack(NavMeshAgent& a, Transform& t, float dt);
    void growCrowd();

    std::unique_ptr<Impl> impl_;
    NavGeometrySource source_;
    NavMeshSettings settings_;
    std::vector<NavMeshAgent*> agents_;
    // The agents' transforms, in the same order: the per-frame loops read them from here
    // rather than through each agent's first cache line.
    std::vector<Transform*> transforms_;
    double lastBuildSeconds_ = 0;
    bool lastBuildFromCache_ = false;
};

}  // namespace wh
