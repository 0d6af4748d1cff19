// Navigation: geometry helpers, the scene's settings, the world's mesh and crowd, the agents.
//
// Sections (search for "// ==="):
//   === Geometry     NavGeometry's shapes and the process-wide source
//   === Settings     reading and checking settings.navigation
//   === Mesh         building, caching and replacing the mesh and its crowd
//   === Agents       joining and leaving the crowd, destinations, arrival, following
//   === Frame        the navigation phase
//   === Registration component type, system, probes
//
// The crowd (Detour's) steers agents along their corridors; what it lacks is added here:
//   - Paths are planned at once with a query of our own, so that a destination set in a
//     frame hook has its path (and its remaining distance) before the next look at it. Past
//     a budget of plans per frame the crowd's own queue plans the rest over a few frames.
//   - The remaining distance is the length of the whole string-pulled path. The crowd only
//     knows its next four corners, and while a path is still being planned its corridor holds
//     a partial path: its length there is not the distance to go, so the distance from the
//     partial path's end to the destination is added.
//   - The crowd has no stopping distance: it slows near the end of its path and would creep
//     on. Agents brake so as to come to rest at their stopping distance, and on arrival
//     their move target is reset and their velocity zeroed, so that they stand still instead
//     of hunting for the exact end point.
//   - Agents at rest (no destination, arrived, stopped) are taken out of the crowd's
//     steering and movement but stay in it as neighbours: others collide with them, nothing
//     pushes them, and they cost next to nothing.
//   - An agent moved by something else follows its object: a small move slides its crowd
//     position along the mesh and keeps its path; a large one (a teleport) and a disabled
//     agent leave the crowd and join again, with their path planned anew.
#include "platform/navigation.h"

#include <DetourCommon.h>
#include <DetourCrowd.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>
#include <DetourPathQueue.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/block_pool.h"
#include "platform/navigation_build.h"

namespace wh {

// === Geometry ===============================================================================

void NavGeometry::clear() {
    verts.clear();
    tris.clear();
    walkable.clear();
}

int NavGeometry::addVertex(Vec3 p) {
    verts.insert(verts.end(), {p.x, p.y, p.z});
    return static_cast<int>(vertexCount() - 1);
}

void NavGeometry::addTriangle(int a, int b, int c, bool isWalkable) {
    tris.insert(tris.end(), {a, b, c});
    walkable.push_back(isWalkable ? 1 : 0);
}

void NavGeometry::addBox(Vec3 center, Vec3 size, Quat rotation, bool isWalkable) {
    const Vec3 h = size * 0.5f;
    int v[8];
    for (int i = 0; i < 8; ++i) {
        Vec3 local((i & 1) ? h.x : -h.x, (i & 2) ? h.y : -h.y, (i & 4) ? h.z : -h.z);
        v[i] = addVertex(center + rotation * local);
    }
    // Corner indices: bit 0 is +x, bit 1 is +y, bit 2 is +z. Each face is turned so that its
    // front faces out of the box.
    const int faces[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4},
                             {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
    auto at = [&](int i) {
        return Vec3(verts[static_cast<size_t>(v[i]) * 3], verts[static_cast<size_t>(v[i]) * 3 + 1],
                    verts[static_cast<size_t>(v[i]) * 3 + 2]);
    };
    for (const auto& f : faces) {
        const Vec3 a = at(f[0]), b = at(f[1]), c = at(f[2]), d = at(f[3]);
        const Vec3 faceCenter = (a + b + c + d) * 0.25f;
        const Vec3 n = glm::cross(b - a, c - a);
        if (glm::dot(n, faceCenter - center) >= 0) {
            addTriangle(v[f[0]], v[f[1]], v[f[2]], isWalkable);
            addTriangle(v[f[0]], v[f[2]], v[f[3]], isWalkable);
        } else {
            addTriangle(v[f[0]], v[f[2]], v[f[1]], isWalkable);
            addTriangle(v[f[0]], v[f[3]], v[f[2]], isWalkable);
        }
    }
}

void NavGeometry::addHeightGrid(Vec3 origin, float spacing, int countX, int countZ,
                                std::span<const float> heights, bool isWalkable) {
    if (countX < 2 || countZ < 2 ||
        heights.size() < static_cast<size_t>(countX) * static_cast<size_t>(countZ))
        return;
    const int base = static_cast<int>(vertexCount());
    verts.reserve(verts.size() + static_cast<size_t>(countX * countZ) * 3);
    for (int z = 0; z < countZ; ++z)
        for (int x = 0; x < countX; ++x)
            addVertex({origin.x + static_cast<float>(x) * spacing,
                       origin.y + heights[static_cast<size_t>(z * countX + x)],
                       origin.z + static_cast<float>(z) * spacing});
    tris.reserve(tris.size() + static_cast<size_t>((countX - 1) * (countZ - 1)) * 6);
    for (int z = 0; z + 1 < countZ; ++z)
        for (int x = 0; x + 1 < countX; ++x) {
            const int v00 = base + z * countX + x, v10 = v00 + 1;
            const int v01 = v00 + countX, v11 = v01 + 1;
            addTriangle(v00, v01, v10, isWalkable);
            addTriangle(v10, v01, v11, isWalkable);
        }
}

void NavGeometry::append(const NavGeometry& other) {
    const int base = static_cast<int>(vertexCount());
    verts.insert(verts.end(), other.verts.begin(), other.verts.end());
    tris.reserve(tris.size() + other.tris.size());
    for (int i : other.tris) tris.push_back(i + base);
    walkable.insert(walkable.end(), other.walkable.begin(), other.walkable.end());
    // A source that left walkable short means obstacles for the rest.
    walkable.resize(triangleCount(), 0);
}

namespace {
NavGeometrySource& registeredSource() {
    static NavGeometrySource s;
    return s;
}
}  // namespace

void registerNavGeometrySource(NavGeometrySource source) {
    registeredSource() = std::move(source);
}

// === Settings ===============================================================================

namespace {

struct Range {
    const char* key;
    float NavMeshSettings::*field;
    float min, max;
    bool minOpen;  // the minimum itself is not allowed
};

const Range kRanges[] = {
    {"agentRadius", &NavMeshSettings::agentRadius, 0, 10, false},
    {"agentHeight", &NavMeshSettings::agentHeight, 0, 20, true},
    {"agentClimb", &NavMeshSettings::agentClimb, 0, 10, false},
    {"agentMaxSlope", &NavMeshSettings::agentMaxSlope, 0, 89.9f, false},
    {"cellSize", &NavMeshSettings::cellSize, 0.02f, 5, false},
    {"cellHeight", &NavMeshSettings::cellHeight, 0.01f, 5, false},
    {"regionMinSize", &NavMeshSettings::regionMinSize, 0, 1000, false},
    {"regionMergeSize", &NavMeshSettings::regionMergeSize, 0, 1000, false},
    {"edgeMaxLength", &NavMeshSettings::edgeMaxLength, 0, 1000, false},
    {"edgeMaxError", &NavMeshSettings::edgeMaxError, 0.1f, 20, false},
    {"detailSampleDistance", &NavMeshSettings::detailSampleDistance, 0.9f, 100, false},
    {"detailSampleMaxError", &NavMeshSettings::detailSampleMaxError, 0, 100, false},
};

std::string numberText(float f) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", static_cast<double>(f));
    return buf;
}

bool oneOf(const std::string& s, std::initializer_list<const char*> names, std::string& list) {
    list.clear();
    bool found = false;
    for (const char* n : names) {
        if (!list.empty()) list += ", ";
        list += std::string("\"") + n + "\"";
        found |= s == n;
    }
    return found;
}

void checkGeometry(const NavSceneGeometry& g, LoadContext& ctx) {
    if (g.vertices.size() % 3 != 0) {
        LoadContext::Push p(ctx, "vertices");
        ctx.error("expected x, y, z for each vertex: a multiple of 3 numbers, found " +
                  std::to_string(g.vertices.size()));
    }
    if (g.triangles.size() % 3 != 0) {
        LoadContext::Push p(ctx, "triangles");
        ctx.error("expected three indices for each triangle: a multiple of 3, found " +
                  std::to_string(g.triangles.size()));
    }
    const auto nv = static_cast<int64_t>(g.vertices.size() / 3);
    for (size_t i = 0; i < g.triangles.size(); ++i)
        if (g.triangles[i] < 0 || g.triangles[i] >= nv) {
            LoadContext::Push p(ctx, "triangles");
            LoadContext::Push pi(ctx, std::to_string(i));
            ctx.error("vertex index " + std::to_string(g.triangles[i]) + " out of range (" +
                      std::to_string(nv) + " vertices)");
            break;
        }
    if (!g.walkable.empty() && g.walkable.size() != g.triangles.size() / 3) {
        LoadContext::Push p(ctx, "walkable");
        ctx.error("expected one 0 or 1 per triangle (" + std::to_string(g.triangles.size() / 3) +
                  "), found " + std::to_string(g.walkable.size()));
    }
    for (size_t i = 0; i < g.walkable.size(); ++i)
        if (g.walkable[i] != 0 && g.walkable[i] != 1) {
            LoadContext::Push p(ctx, "walkable");
            LoadContext::Push pi(ctx, std::to_string(i));
            ctx.error("expected 0 (obstacle) or 1 (ground)");
            break;
        }
}

}  // namespace

NavMeshSettings NavMeshSettings::read(const json& j, LoadContext& ctx) {
    NavMeshSettings s;
    if (!j.is_object()) {
        ctx.error("expected an object of navigation settings");
        return s;
    }
    FieldCodec<NavMeshSettings>::read(s, j, ctx);
    for (const Range& r : kRanges) {
        const float v = s.*r.field;
        if (!j.contains(r.key)) continue;
        if (v < r.min || v > r.max || (r.minOpen && v <= r.min)) {
            LoadContext::Push p(ctx, r.key);
            ctx.error(std::string("expected ") + (r.minOpen ? "more than " : "") +
                      numberText(r.min) + (r.minOpen ? " and up to " : " to ") + numberText(r.max) +
                      ", found " + numberText(v));
        }
    }
    auto intRange = [&](const char* key, int v, int min, int max, const char* what) {
        if (j.contains(key) && (v < min || v > max)) {
            LoadContext::Push p(ctx, key);
            ctx.error(std::string("expected ") + what);
        }
    };
    intRange("tileSize", s.tileSize == 0 ? 16 : s.tileSize, 16, 4096,
             "0 (one tile) or 16 to 4096 cells");
    intRange("maxAgents", s.maxAgents, 1, 65536, "1 to 65536 agents");
    intRange("threads", s.threads, 0, 64, "0 (one per core) to 64 threads");
    intRange("plansPerFrame", s.plansPerFrame, 0, 100000, "0 or more plans");
    std::string names;
    if (!oneOf(s.partition, {"watershed", "monotone", "layers"}, names)) {
        LoadContext::Push p(ctx, "partition");
        ctx.error("expected one of " + names);
    }
    if (!oneOf(s.avoidance, {"none", "low", "medium", "high"}, names)) {
        LoadContext::Push p(ctx, "avoidance");
        ctx.error("expected one of " + names);
    }
    if (s.cellHeight > 0 && s.agentHeight < s.cellHeight && j.contains("agentHeight")) {
        LoadContext::Push p(ctx, "agentHeight");
        ctx.error("an agent must be at least one cell high (cellHeight)");
    }

    {
        LoadContext::Push pg(ctx, "geometry");
        checkGeometry(s.geometry, ctx);
    }
    {
        LoadContext::Push pb(ctx, "boxes");
        for (size_t i = 0; i < s.boxes.size(); ++i) {
            const Vec3 sz = s.boxes[i].size;
            if (!(sz.x > 0 && sz.y > 0 && sz.z > 0)) {
                LoadContext::Push pi(ctx, std::to_string(i));
                LoadContext::Push ps(ctx, "size");
                ctx.error("expected three sizes above 0");
            }
        }
    }
    return s;
}

// === Mesh ===================================================================================

namespace {

constexpr int kMaxPath = 256;      // polygons in a path; the crowd's corridors hold as many
constexpr int kQueryNodes = 4096;  // search nodes of our own path queries
constexpr float kPlacement[3] = {2, 4, 2};         // how far an agent or a target may be off
constexpr float kWidePlacement[3] = {20, 50, 20};  // ...before giving up on a destination
constexpr float kArriveTolerance = 0.05f;          // closer than this to the end is there
constexpr float kFollowLimit = 1.0f;               // larger moves of an object are teleports
constexpr float kMinBrakeSpeed = 0.1f;             // braking never creeps slower than this
constexpr float kTurnMinSpeed = 0.05f;             // slower than this it keeps its heading

struct MeshDeleter {
    void operator()(dtNavMesh* p) const { dtFreeNavMesh(p); }
};
struct QueryDeleter {
    void operator()(dtNavMeshQuery* p) const { dtFreeNavMeshQuery(p); }
};
struct CrowdDeleter {
    void operator()(dtCrowd* p) const { dtFreeCrowd(p); }
};

inline Vec3 toVec(const float* p) {
    return {p[0], p[1], p[2]};
}
inline float dist2(const float* a, const float* b) {
    return dtVdistSqr(a, b);
}

bool isPending(const dtCrowdAgent& ag) {
    return ag.targetState == DT_CROWDAGENT_TARGET_REQUESTING ||
           ag.targetState == DT_CROWDAGENT_TARGET_WAITING_FOR_QUEUE ||
           ag.targetState == DT_CROWDAGENT_TARGET_WAITING_FOR_PATH;
}

}  // namespace

// The turn of one frame at most: angleAxis(±step, up) for the last step asked for, so that
// the agents of a crowd, which mostly share their angular speed, compute it once a frame.
struct TurnLimit {
    float step = -1;  // radians; none yet
    float cosStep = 1, halfCos = 1, halfSin = 0;
    void set(float s) {
        if (s == step) return;
        step = s;
        cosStep = std::cos(s);
        halfCos = std::cos(s * 0.5f);
        halfSin = std::sin(s * 0.5f);
    }
};

struct NavigationSystem::Impl {
    std::unique_ptr<dtNavMesh, MeshDeleter> mesh;
    std::unique_ptr<dtNavMeshQuery, QueryDeleter> query;
    std::unique_ptr<dtCrowd, CrowdDeleter> crowd;
    int capacity = 0;
    float maxAgentRadius = 1;
    int tiles = 0, polygons = 0;
    dtQueryFilter filter;
    unsigned char updateFlags = 0;
    std::vector<NavMeshAgent*> byIndex;  // crowd slot -> agent
    TurnLimit turn;
    // Scratch space of the queries, sized once.
    std::vector<dtPolyRef> path = std::vector<dtPolyRef>(kMaxPath);
    std::vector<float> straight = std::vector<float>((kMaxPath + 1) * 3);
    std::vector<unsigned char> straightFlags = std::vector<unsigned char>(kMaxPath + 1);
    std::vector<dtPolyRef> straightRefs = std::vector<dtPolyRef>(kMaxPath + 1);
    std::vector<dtPolyRef> around = std::vector<dtPolyRef>(kQueryNodes);
    uint64_t planFrame = ~0ull;
    int plansThisFrame = 0;
    // Recast lays the surface detail one cell height above the voxels' tops, so the mesh
    // floats that much over the ground it was built from. Points go up by it into the mesh
    // and down by it out of it.
    float lift = 0;

    Vec3 out(const float* p) const { return {p[0], p[1] - lift, p[2]}; }

    dtCrowdAgent* agent(const NavMeshAgent& a) {
        return a.crowdIndex_ >= 0 ? crowd->getEditableAgent(a.crowdIndex_) : nullptr;
    }

    // The nearest polygon to a world point, and the point on it (in the mesh's heights).
    bool nearest(Vec3 p, const float* extents, dtPolyRef& ref, float onMesh[3]) {
        const float c[3] = {p.x, p.y + lift, p.z};
        ref = 0;
        if (!query || dtStatusFailed(query->findNearestPoly(c, extents, &filter, &ref, onMesh)))
            return false;
        return ref != 0;
    }

    // Plans a path into `path` and returns its polygon count (0: none). When the end is out of
    // reach, `end` becomes the reachable point nearest to it and `partial` is set.
    int plan(dtPolyRef startRef, const float* startPos, dtPolyRef endRef, float* end,
             bool& partial) {
        int n = 0;
        query->findPath(startRef, endRef, startPos, end, &filter, path.data(), &n, kMaxPath);
        partial = n > 0 && path[static_cast<size_t>(n - 1)] != endRef;
        if (!partial) return n;
        // The search gives up at the polygon whose entry point looked nearest, which with
        // large polygons can be well off the nearest reachable point: look over everything
        // reachable that could be nearer.
        const dtPolyRef gaveUp = path[static_cast<size_t>(n - 1)];
        float best[3];
        query->closestPointOnPoly(gaveUp, end, best, nullptr);
        float bestDistance = dtVdist(best, end);
        dtPolyRef bestRef = gaveUp;
        int found = 0;
        query->findPolysAroundCircle(startRef, startPos, dtVdist(startPos, end) + bestDistance,
                                     &filter, around.data(), nullptr, nullptr, &found,
                                     static_cast<int>(around.size()));
        for (int i = 0; i < found; ++i) {
            float p[3];
            query->closestPointOnPoly(around[static_cast<size_t>(i)], end, p, nullptr);
            const float d = dtVdist(p, end);
            if (d < bestDistance - 1e-3f) {
                bestDistance = d;
                bestRef = around[static_cast<size_t>(i)];
                dtVcopy(best, p);
            }
        }
        if (bestRef != gaveUp) {
            query->findPath(startRef, bestRef, startPos, best, &filter, path.data(), &n, kMaxPath);
            if (n == 0 || path[static_cast<size_t>(n - 1)] != bestRef) {
                // Not reachable after all within a path's length: keep what the search found.
                query->findPath(startRef, endRef, startPos, end, &filter, path.data(), &n,
                                kMaxPath);
                if (n == 0) return 0;
                query->closestPointOnPoly(path[static_cast<size_t>(n - 1)], end, best, nullptr);
            }
        }
        dtVcopy(end, best);
        return n;
    }

    dtCrowdAgentParams params(const NavMeshAgent& a) const {
        dtCrowdAgentParams p;
        std::memset(&p, 0, sizeof(p));
        p.radius = std::max(a.radius, 0.01f);
        p.height = std::max(a.height, 0.01f);
        p.maxAcceleration = std::max(a.acceleration, 0.0f);
        p.maxSpeed = a.isStopped ? 0 : std::max(a.speed, 0.0f);
        // A small range keeps the per-agent cost down: neighbours and walls are looked up
        // within a few radii.
        p.collisionQueryRange = std::max(p.radius * 4, 1.5f);
        p.pathOptimizationRange = std::max(p.radius * 20, 5.0f);
        p.separationWeight = 0;
        p.updateFlags = updateFlags;
        p.obstacleAvoidanceType = 0;
        p.queryFilterType = 0;
        p.userData = nullptr;
        return p;
    }

    bool makeCrowd(int cap) {
        std::unique_ptr<dtCrowd, CrowdDeleter> c(dtAllocCrowd());
        if (!c || !c->init(cap, maxAgentRadius, mesh.get())) return false;
        return install(std::move(c), cap);
    }

    bool install(std::unique_ptr<dtCrowd, CrowdDeleter> c, int cap) {
        crowd = std::move(c);
        capacity = cap;
        byIndex.assign(static_cast<size_t>(cap), nullptr);
        return true;
    }
};

namespace {

void configureAvoidance(dtCrowd& crowd, const std::string& quality) {
    dtObstacleAvoidanceParams p = *crowd.getObstacleAvoidanceParams(0);
    p.velBias = 0.5f;
    p.adaptiveDivs = 5;
    p.adaptiveRings = 2;
    p.adaptiveDepth = 1;
    if (quality == "medium") {
        p.adaptiveDepth = 2;
    } else if (quality == "high") {
        p.adaptiveDivs = 7;
        p.adaptiveRings = 3;
        p.adaptiveDepth = 3;
    }
    crowd.setObstacleAvoidanceParams(0, &p);
}

}  // namespace

NavigationSystem::NavigationSystem() : impl_(std::make_unique<Impl>()) {}

NavigationSystem::~NavigationSystem() {
    for (auto* a : agents_) {
        a->crowdIndex_ = -1;
        a->system_ = nullptr;
    }
}

void NavigationSystem::checkSettings(const json& settings, LoadContext& ctx) {
    auto it = settings.find("navigation");
    if (it == settings.end()) return;
    LoadContext::Push p(ctx, "navigation");
    NavMeshSettings::read(*it, ctx);
}

void NavigationSystem::onSceneLoaded(const json& settings) {
    auto it = settings.find("navigation");
    if (it == settings.end() || !it->is_object()) {
        clear();
        return;
    }
    std::vector<LoadError> errors;
    LoadContext ctx;
    ctx.world = &world();
    ctx.errors = &errors;
    NavMeshSettings s = NavMeshSettings::read(*it, ctx);
    build(s, world().sceneName());
}

bool NavigationSystem::hasNavMesh() const {
    return impl_->mesh != nullptr;
}

int NavigationSystem::tileCount() const {
    return impl_->tiles;
}

int NavigationSystem::polygonCount() const {
    return impl_->polygons;
}

int NavigationSystem::crowdCapacity() const {
    return impl_->capacity;
}

void NavigationSystem::clear() {
    for (auto* a : agents_) leaveCrowd(*a);
    impl_->crowd.reset();
    impl_->query.reset();
    impl_->mesh.reset();
    impl_->capacity = 0;
    impl_->tiles = impl_->polygons = 0;
    impl_->byIndex.clear();
}

bool NavigationSystem::build(const NavMeshSettings& s, std::string_view cacheName) {
    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    clear();
    settings_ = s;

    NavGeometry geometry;
    if (s.collectGeometry) {
        const NavGeometrySource& source = source_ ? source_ : registeredSource();
        if (source) source(world(), geometry);
        geometry.walkable.resize(geometry.triangleCount(), 0);
    }
    {
        NavGeometry own;
        own.verts = s.geometry.vertices;
        own.tris = s.geometry.triangles;
        own.walkable.assign(own.triangleCount(), 1);
        for (size_t i = 0; i < s.geometry.walkable.size() && i < own.walkable.size(); ++i)
            own.walkable[i] = s.geometry.walkable[i] ? 1 : 0;
        for (const auto& b : s.boxes) own.addBox(b.position, b.size, b.rotation, b.walkable);
        geometry.append(own);
    }
    // Indices from a source are checked here; the scene's own were checked at load.
    const auto nv = static_cast<int>(geometry.vertexCount());
    size_t dropped = 0;
    for (size_t t = 0; t < geometry.triangleCount(); ++t) {
        int* tri = &geometry.tris[t * 3];
        if (tri[0] < 0 || tri[0] >= nv || tri[1] < 0 || tri[1] >= nv || tri[2] < 0 ||
            tri[2] >= nv) {
            tri[0] = tri[1] = tri[2] = 0;
            geometry.walkable[t] = 0;
            ++dropped;
        }
    }
    if (dropped)
        log::error("navigation: " + std::to_string(dropped) +
                   " triangles of the geometry source name vertices it does not have; left out");

    navbuild::BuildStats stats;
    std::string error;
    const uint64_t hash = navbuild::inputHash(geometry, s);
    const auto file = navbuild::cachePath(navMeshCacheDir(world()), cacheName);
    dtNavMesh* mesh = nullptr;
    lastBuildFromCache_ = false;
    if (s.cache && geometry.triangleCount() > 0) {
        std::string damage;
        mesh = navbuild::loadCached(file, hash, stats, damage);
        lastBuildFromCache_ = mesh != nullptr;
        if (!damage.empty()) {
            std::error_code ec;
            std::filesystem::remove(file, ec);
            log::warning("navigation: the mesh cache " + file.string() + " is damaged (" + damage +
                         "); discarded, the mesh is built again");
        }
    }
    if (!mesh) {
        mesh = navbuild::build(geometry, s, stats, error);
        if (mesh && s.cache && !navbuild::saveCached(file, hash, *mesh))
            log::warning("navigation: could not write the mesh cache " + file.string());
    }
    Impl& m = *impl_;
    if (mesh) {
        m.mesh.reset(mesh);
        m.query.reset(dtAllocNavMeshQuery());
        if (!m.query || dtStatusFailed(m.query->init(mesh, kQueryNodes))) {
            error = "out of memory for path queries";
            m.query.reset();
            m.mesh.reset();
        }
    }
    if (m.mesh) {
        m.tiles = stats.tiles;
        m.polygons = stats.polygons;
        m.maxAgentRadius = std::max(1.0f, s.agentRadius);
        m.lift = s.cellHeight;
        // No visibility optimisation: its ray cast every frame was the largest single cost of
        // an agent (about 1 µs of 2.4 on the hilly level), and paths planned in full with our
        // own query need little straightening; the topology pass (one agent per frame) stays.
        m.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_TOPO;
        if (s.avoidance != "none") m.updateFlags |= DT_CROWD_OBSTACLE_AVOIDANCE;
        const int cap = std::max(s.maxAgents, static_cast<int>(agents_.size()));
        if (!m.makeCrowd(cap)) {
            error = "out of memory for the crowd";
            m.query.reset();
            m.mesh.reset();
        } else {
            configureAvoidance(*m.crowd, s.avoidance);
        }
    }
    lastBuildSeconds_ = std::chrono::duration<double>(Clock::now() - t0).count();
    char ms[32];
    std::snprintf(ms, sizeof ms, "%.1f ms", lastBuildSeconds_ * 1000);
    if (!m.mesh) {
        log::error("navigation: no mesh for \"" + std::string(cacheName) + "\": " + error);
        return false;
    }
    log::info("navigation: mesh for \"" + std::string(cacheName) + "\" " +
              (lastBuildFromCache_ ? "read from the cache" : "built") + " in " + ms + ": " +
              std::to_string(m.tiles) + " tiles, " + std::to_string(m.polygons) + " polygons, " +
              std::to_string(geometry.triangleCount()) + " input triangles" +
              (lastBuildFromCache_ ? "" : ", " + std::to_string(stats.threads) + " threads"));
    for (auto* a : agents_) joinCrowd(*a, a->transform().position());
    return true;
}

std::optional<Vec3> NavigationSystem::samplePosition(Vec3 position, float maxDistance) {
    const float ext[3] = {maxDistance, maxDistance * 2, maxDistance};
    dtPolyRef ref;
    float p[3];
    if (!impl_->nearest(position, ext, ref, p)) return std::nullopt;
    return impl_->out(p);
}

bool NavigationSystem::findPath(Vec3 from, Vec3 to, std::vector<Vec3>& corners, bool* partial) {
    corners.clear();
    if (partial) *partial = false;
    Impl& m = *impl_;
    dtPolyRef startRef, endRef;
    float s[3], e[3];
    if (!m.nearest(from, kPlacement, startRef, s) || !m.nearest(to, kWidePlacement, endRef, e))
        return false;
    bool cut = false;
    const int n = m.plan(startRef, s, endRef, e, cut);
    if (n == 0) return false;
    if (partial) *partial = cut;
    int ns = 0;
    m.query->findStraightPath(s, e, m.path.data(), n, m.straight.data(), m.straightFlags.data(),
                              m.straightRefs.data(), &ns, kMaxPath + 1, 0);
    for (int i = 0; i < ns; ++i) corners.push_back(m.out(&m.straight[static_cast<size_t>(i) * 3]));
    return ns > 0;
}

void NavigationSystem::meshTriangles(std::vector<Vec3>& out) const {
    out.clear();
    const dtNavMesh* mesh = impl_->mesh.get();
    if (!mesh) return;
    for (int i = 0; i < mesh->getMaxTiles(); ++i) {
        const dtMeshTile* tile = mesh->getTile(i);
        if (!tile || !tile->header) continue;
        for (int p = 0; p < tile->header->polyCount; ++p) {
            const dtPoly& poly = tile->polys[p];
            if (poly.getType() == DT_POLYTYPE_OFFMESH_CONNECTION) continue;
            const dtPolyDetail& pd = tile->detailMeshes[p];
            for (int t = 0; t < pd.triCount; ++t) {
                const unsigned char* tri = &tile->detailTris[(pd.triBase + t) * 4];
                for (int k = 0; k < 3; ++k) {
                    const float* v =
                        tri[k] < poly.vertCount
                            ? &tile->verts[poly.verts[tri[k]] * 3]
                            : &tile->detailVerts[(pd.vertBase + tri[k] - poly.vertCount) * 3];
                    out.push_back(impl_->out(v));
                }
            }
        }
    }
}

// === Agents =================================================================================

void NavigationSystem::addAgent(NavMeshAgent& a) {
    a.system_ = this;
    // Room for a long path's corners, so that planning in the frame allocates nothing.
    a.corners_.reserve(64);
    a.lengthToEnd_.reserve(64);
    agents_.push_back(&a);
    transforms_.push_back(&a.transform());
    a.syncedPosition_ = a.transform().position();
    a.appliedStopped_ = a.isStopped;
    if (impl_->crowd) joinCrowd(a, a.syncedPosition_);
}

void NavigationSystem::removeAgent(NavMeshAgent& a) {
    // The destination is kept: enabled again, the agent sets out for it from wherever its
    // object is then.
    const bool wanted = a.wantsPath_;
    leaveCrowd(a);
    resetPath(a);
    a.wantsPath_ = wanted;
    const auto at = std::find(agents_.begin(), agents_.end(), &a);
    if (at == agents_.end()) return;
    transforms_.erase(transforms_.begin() + (at - agents_.begin()));
    agents_.erase(at);
}

bool NavigationSystem::joinCrowd(NavMeshAgent& a, Vec3 position) {
    Impl& m = *impl_;
    a.syncedPosition_ = position;
    if (!m.crowd) return false;
    dtPolyRef ref;
    float p[3];
    if (!m.nearest(position - Vec3(0, a.baseOffset, 0), kPlacement, ref, p)) {
        if (!a.warnedOffMesh_)
            log::warning("navigation: the agent on " + a.object().path() +
                         " is not on the navigation mesh; it waits until its object is moved "
                         "onto it");
        a.warnedOffMesh_ = true;
        return false;
    }
    dtCrowdAgentParams params = m.params(a);
    int idx = m.crowd->addAgent(p, &params);
    if (idx < 0) {
        growCrowd();
        idx = m.crowd->addAgent(p, &params);
        if (idx < 0) return false;
    }
    a.crowdIndex_ = idx;
    m.byIndex[static_cast<size_t>(idx)] = &a;
    a.isOnNavMesh = true;
    a.warnedOffMesh_ = false;
    if (a.wantsPath_) {
        a.phase_ = NavMeshAgent::Phase::Idle;
        const Vec3 target = a.destination;
        a.appliedDestination_ = target + Vec3(1);  // never equal: plan anew
        setDestination(a, target);
    }
    return true;
}

void NavigationSystem::leaveCrowd(NavMeshAgent& a) {
    Impl& m = *impl_;
    if (a.crowdIndex_ >= 0 && m.crowd) {
        m.crowd->removeAgent(a.crowdIndex_);
        m.byIndex[static_cast<size_t>(a.crowdIndex_)] = nullptr;
    }
    a.crowdIndex_ = -1;
    a.isOnNavMesh = false;
    a.velocity = Vec3(0);
    a.pathPending = false;
}

void NavigationSystem::growCrowd() {
    Impl& m = *impl_;
    const int cap = std::max(16, m.capacity * 2);
    std::unique_ptr<dtCrowd, CrowdDeleter> fresh(dtAllocCrowd());
    if (!fresh || !fresh->init(cap, m.maxAgentRadius, m.mesh.get())) {
        log::error("navigation: out of memory growing the crowd to " + std::to_string(cap));
        return;
    }
    configureAvoidance(*fresh, settings_.avoidance);
    std::vector<NavMeshAgent*> old = m.byIndex;
    std::vector<NavMeshAgent*> moved(static_cast<size_t>(cap), nullptr);
    for (size_t i = 0; i < old.size(); ++i) {
        NavMeshAgent* a = old[i];
        if (!a) continue;
        const dtCrowdAgent* src = m.crowd->getAgent(static_cast<int>(i));
        dtCrowdAgentParams params = src->params;
        const int idx = fresh->addAgent(src->npos, &params);
        if (idx < 0) {
            a->crowdIndex_ = -1;
            a->isOnNavMesh = false;
            continue;
        }
        dtCrowdAgent* dst = fresh->getEditableAgent(idx);
        dtVcopy(dst->vel, src->vel);
        if (src->corridor.getPathCount() > 0)
            dst->corridor.setCorridor(src->corridor.getTarget(), src->corridor.getPath(),
                                      src->corridor.getPathCount());
        if (src->targetState == DT_CROWDAGENT_TARGET_VALID) {
            dst->targetState = DT_CROWDAGENT_TARGET_VALID;
            dst->targetRef = src->targetRef;
            dtVcopy(dst->targetPos, src->targetPos);
        } else if (isPending(*src)) {
            fresh->requestMoveTarget(idx, src->targetRef, src->targetPos);
        }
        a->crowdIndex_ = idx;
        moved[static_cast<size_t>(idx)] = a;
    }
    m.crowd = std::move(fresh);
    m.capacity = cap;
    m.byIndex = std::move(moved);
    log::info("navigation: the crowd grew to " + std::to_string(cap) + " agents");
}

bool NavigationSystem::setDestination(NavMeshAgent& a, Vec3 target) {
    Impl& m = *impl_;
    const bool same = a.appliedDestination_ == target && a.wantsPath_;
    a.destination = target;
    a.appliedDestination_ = target;
    a.wantsPath_ = true;
    dtCrowdAgent* ag = m.agent(a);
    if (!ag) return false;
    if (same && (a.hasPath || a.pathPending)) return true;
    followObject(a, a.transform());
    ag = m.agent(a);
    if (!ag) return false;

    dtPolyRef endRef;
    float end[3];
    if (!m.nearest(target, kPlacement, endRef, end) &&
        !m.nearest(target, kWidePlacement, endRef, end)) {
        log::warning("navigation: no mesh near the destination of the agent on " +
                     a.object().path());
        return false;
    }
    const int idx = a.crowdIndex_;
    // A target that moved a little (a chased object) drags the corridor's end along.
    bool dragged = false;
    if (a.phase_ != NavMeshAgent::Phase::Idle && !isPending(*ag) && ag->corridor.getPathCount() &&
        dist2(end, ag->corridor.getTarget()) < 1.0f) {
        ag->corridor.moveTargetPosition(end, m.query.get(), &m.filter);
        if (dist2(end, ag->corridor.getTarget()) < 1e-4f) {
            ag->targetRef = ag->corridor.getLastPoly();
            dtVcopy(ag->targetPos, ag->corridor.getTarget());
            ag->targetState = DT_CROWDAGENT_TARGET_VALID;
            a.pathPartial = false;
            dragged = true;
        }
    }
    if (m.planFrame != world().time().frameCount) {
        m.planFrame = world().time().frameCount;
        m.plansThisFrame = 0;
    }
    if (dragged) {
        // The corridor is planned already.
    } else if (m.plansThisFrame < settings_.plansPerFrame) {
        ++m.plansThisFrame;
        bool partial = false;
        const int n = m.plan(ag->corridor.getFirstPoly(), ag->npos, endRef, end, partial);
        if (n == 0) {
            log::warning("navigation: no path for the agent on " + a.object().path());
            return false;
        }
        const dtPolyRef last = m.path[static_cast<size_t>(n - 1)];
        a.pathPartial = partial;
        ag->corridor.setCorridor(end, m.path.data(), n);
        ag->boundary.reset();
        ag->partial = false;
        // The nearest reachable point becomes the crowd's target: with the true one it would
        // replan every second near the end of a path that cannot get closer.
        ag->targetRef = last;
        dtVcopy(ag->targetPos, end);
        ag->targetState = DT_CROWDAGENT_TARGET_VALID;
        ag->targetReplan = false;
        ag->targetPathqRef = DT_PATHQ_INVALID;
        ag->targetReplanTime = 0;
    } else {
        m.crowd->requestMoveTarget(idx, endRef, end);
        a.pathPartial = false;
    }
    a.phase_ = NavMeshAgent::Phase::Moving;
    a.hasPath = true;
    a.pathPending = isPending(*ag);
    refreshCorners(a);
    updateRemaining(a);
    if (!a.pathPending && !a.isStopped &&
        a.remainingDistance <= std::max(a.stoppingDistance, kArriveTolerance))
        arrive(a);
    return true;
}

void NavigationSystem::resetPath(NavMeshAgent& a) {
    Impl& m = *impl_;
    if (dtCrowdAgent* ag = m.agent(a)) {
        m.crowd->resetMoveTarget(a.crowdIndex_);
        dtVset(ag->vel, 0, 0, 0);
        dtVset(ag->nvel, 0, 0, 0);
    }
    a.phase_ = NavMeshAgent::Phase::Idle;
    a.wantsPath_ = false;
    a.hasPath = a.pathPending = a.pathPartial = false;
    a.remainingDistance = 0;
    a.velocity = Vec3(0);
    clearCorners(a);
}

bool NavigationSystem::warp(NavMeshAgent& a, Vec3 position) {
    Impl& m = *impl_;
    dtPolyRef ref;
    float p[3];
    if (!m.crowd || !m.nearest(position - Vec3(0, a.baseOffset, 0), kPlacement, ref, p))
        return false;
    leaveCrowd(a);
    resetPath(a);
    Transform& t = a.transform();
    t.setPosition(m.out(p) + Vec3(0, a.baseOffset, 0));
    const bool ok = joinCrowd(a, t.position());
    a.syncedPosition_ = t.position();
    return ok;
}

void NavigationSystem::followObject(NavMeshAgent& a, const Transform& t) {
    Impl& m = *impl_;
    const Vec3 pos = t.position();
    if (pos == a.syncedPosition_) return;
    if (a.crowdIndex_ < 0) {
        joinCrowd(a, pos);
        return;
    }
    a.syncedPosition_ = pos;
    dtCrowdAgent* ag = m.agent(a);
    const Vec3 base = pos - Vec3(0, a.baseOffset - m.lift, 0);
    const float target[3] = {base.x, base.y, base.z};
    if (dist2(target, ag->npos) < kFollowLimit * kFollowLimit) {
        ag->corridor.movePosition(target, m.query.get(), &m.filter);
        dtVcopy(ag->npos, ag->corridor.getPos());
        if (a.phase_ == NavMeshAgent::Phase::Arrived) {
            refreshCorners(a);
            updateRemaining(a);
        }
        return;
    }
    // A teleport: the crowd's agent goes and a new one comes where the object is.
    leaveCrowd(a);
    joinCrowd(a, pos);
}

void NavigationSystem::arrive(NavMeshAgent& a) {
    Impl& m = *impl_;
    dtCrowdAgent* ag = m.agent(a);
    if (!ag) return;
    m.crowd->resetMoveTarget(a.crowdIndex_);
    dtVset(ag->vel, 0, 0, 0);
    dtVset(ag->nvel, 0, 0, 0);
    ag->desiredSpeed = 0;
    if (a.stoppingDistance < kArriveTolerance) {
        // Close enough to count as there: stand on the end itself.
        ag->corridor.movePosition(ag->corridor.getTarget(), m.query.get(), &m.filter);
        dtVcopy(ag->npos, ag->corridor.getPos());
        const float d = std::sqrt(dist2(ag->npos, ag->corridor.getTarget()));
        a.remainingDistance = d < 1e-3f ? 0 : d;
        clearCorners(a);
        a.corners_.push_back(m.out(ag->corridor.getTarget()));
        a.lengthToEnd_.push_back(0);
        passToCorner(a, 0);
    }
    a.phase_ = NavMeshAgent::Phase::Arrived;
    a.pathPending = false;
    writeBack(a, a.transform(), 0);  // where it stands now, without turning
    a.velocity = Vec3(0);
}

void NavigationSystem::clearCorners(NavMeshAgent& a) {
    a.corners_.clear();
    a.lengthToEnd_.clear();
    a.nextCorner_ = 0;
    a.nextCornerPos_ = Vec3(0);
    a.nextLength_ = 0;
    a.hasCorners_ = false;
}

void NavigationSystem::passToCorner(NavMeshAgent& a, size_t k) {
    a.nextCorner_ = static_cast<uint32_t>(k);
    a.nextCornerPos_ = a.corners_[k];
    a.nextLength_ = a.lengthToEnd_[k];
    a.hasCorners_ = true;
}

void NavigationSystem::refreshCorners(NavMeshAgent& a) {
    Impl& m = *impl_;
    clearCorners(a);
    const dtCrowdAgent* ag = m.agent(a);
    if (!ag || ag->corridor.getPathCount() == 0) return;
    const dtPathCorridor& c = ag->corridor;
    a.pathLastPoly_ = c.getLastPoly();
    a.pathTarget_ = m.out(c.getTarget());
    int ns = 0;
    m.query->findStraightPath(ag->npos, c.getTarget(), c.getPath(), c.getPathCount(),
                              m.straight.data(), m.straightFlags.data(), m.straightRefs.data(), &ns,
                              kMaxPath + 1, 0);
    // The first point is where the agent stands.
    for (int i = 1; i < ns; ++i)
        a.corners_.push_back(m.out(&m.straight[static_cast<size_t>(i) * 3]));
    if (a.corners_.empty()) a.corners_.push_back(a.pathTarget_);
    a.lengthToEnd_.resize(a.corners_.size());
    float sum = 0;
    for (size_t i = a.corners_.size(); i-- > 0;) {
        a.lengthToEnd_[i] = sum;
        if (i > 0) sum += glm::distance(a.corners_[i], a.corners_[i - 1]);
    }
    passToCorner(a, 0);
}

void NavigationSystem::updateRemaining(NavMeshAgent& a) {
    Impl& m = *impl_;
    const dtCrowdAgent* ag = m.agent(a);
    if (!ag) return;
    const dtPathCorridor& c = ag->corridor;
    if (!a.hasCorners_ || c.getLastPoly() != a.pathLastPoly_ ||
        glm::distance(m.out(c.getTarget()), a.pathTarget_) > 1e-3f)
        refreshCorners(a);
    if (!a.hasCorners_) {
        a.remainingDistance = 0;
        return;
    }
    // The crowd's next corner tells how far along the agent is; a corner it does not know
    // means the corridor changed under it.
    if (ag->ncorners > 0 && ag->targetState == DT_CROWDAGENT_TARGET_VALID) {
        const Vec3 next = m.out(ag->cornerVerts);
        if (glm::distance(a.nextCornerPos_, next) > 1e-3f) {
            size_t k = a.nextCorner_ + 1;
            while (k < a.corners_.size() && glm::distance(a.corners_[k], next) > 1e-3f) ++k;
            if (k < a.corners_.size())
                passToCorner(a, k);
            else
                refreshCorners(a);
        }
    }
    float d = glm::distance(m.out(ag->npos), a.nextCornerPos_) + a.nextLength_;
    // A corridor still being planned ends short of the destination.
    if (isPending(*ag)) d += glm::distance(toVec(c.getTarget()), toVec(ag->targetPos));
    a.remainingDistance = d;
}

namespace {
// The agent's rotation after this frame's turn about the vertical toward its motion v, by the
// shorter way and by at most angularSpeed * dt; false when it keeps its heading (too slow to
// turn, no turning, or facing the motion already). A turn that fits in the frame ends facing
// the motion: the half-way vector of heading and motion gives it without an angle.
bool turnTowardMotion(const NavMeshAgent& a, const Transform& t, Vec3 v, float dt, TurnLimit& limit,
                      Quat& out) {
    const float flat2 = v.x * v.x + v.z * v.z;
    if (!(flat2 > kTurnMinSpeed * kTurnMinSpeed) || !(a.angularSpeed > 0) || !(dt > 0))
        return false;
    const Quat r = t.rotation();
    const Vec3 f = r * kForward;
    // Positive cross turns +z toward +x.
    const float cross = f.z * v.x - f.x * v.z;
    const float dot = f.x * v.x + f.z * v.z;
    if (!(std::abs(cross) > 1e-5f * std::sqrt(flat2) || dot < 0)) return false;
    limit.set(glm::radians(a.angularSpeed) * dt);
    const float lengths = std::sqrt(flat2 * (f.x * f.x + f.z * f.z));  // |heading| |motion|
    Quat turn;
    if (limit.step < glm::pi<float>() && dot < limit.cosStep * lengths) {
        // Further than a frame's turn: the whole step, to the side of the motion.
        // As angleAxis makes it, zeros signed alike, so that the clamped turn is the same to
        // the bit.
        const float sn = std::signbit(cross) ? -limit.halfSin : limit.halfSin;
        turn = Quat(limit.halfCos, 0.f * sn, sn, 0.f * sn);
    } else if (lengths + dot > 1e-6f * lengths) {
        // (1 + cos, sin) of the angle points at half of it.
        turn = glm::normalize(Quat(lengths + dot, 0, cross, 0));
    } else {
        turn = Quat(0, 0, std::signbit(cross) ? -1.f : 1.f, 0);  // right about
    }
    out = turn * r;
    return true;
}
}  // namespace

void NavigationSystem::writeBack(NavMeshAgent& a, Transform& t, float dt) {
    Impl& m = *impl_;
    const dtCrowdAgent* ag = m.agent(a);
    if (!ag) return;
    const Vec3 p = m.out(ag->npos) + Vec3(0, a.baseOffset, 0);
    const Vec3 v = toVec(ag->vel);
    a.velocity = v;
    const bool moves = p != a.syncedPosition_;
    Quat r;
    const bool turns = turnTowardMotion(a, t, v, dt, m.turn, r);
    if (moves && turns)
        t.setPositionAndRotation(p, r);
    else if (moves)
        t.setPosition(p);
    else if (turns)
        t.setRotation(r);
    if (moves) a.syncedPosition_ = t.position();
}

// === Frame ==================================================================================

void NavigationSystem::prefetchAgent(size_t i) const {
    // The agent's fields and its object's transform line; the crowd's own records lie in
    // order and come in by themselves.
    detail::prefetch(agents_[i], sizeof(NavMeshAgent));
    detail::prefetch(transforms_[i]);
}

void NavigationSystem::navigate(float dt) {
    Impl& m = *impl_;
    if (!m.crowd) return;
    using Phase = NavMeshAgent::Phase;

    // Before the crowd moves: what others did to the agents since the last frame.
    const size_t count = agents_.size();
    for (size_t i = 0; i < count; ++i) {
        if (i + kAhead < count) prefetchAgent(i + kAhead);
        NavMeshAgent& a = *agents_[i];
        followObject(a, *transforms_[i]);
        if (a.destination != a.appliedDestination_) setDestination(a, a.destination);
        dtCrowdAgent* ag = m.agent(a);
        if (!ag) continue;
        if (a.isStopped != a.appliedStopped_) {
            a.appliedStopped_ = a.isStopped;
            if (a.isStopped) {
                dtVset(ag->vel, 0, 0, 0);
                dtVset(ag->nvel, 0, 0, 0);
                dtVset(ag->dvel, 0, 0, 0);
            }
        }
        float top = std::max(a.speed, 0.0f);
        if (a.phase_ == Phase::Moving && !a.pathPending) {
            // Brake so as to stop where the stopping distance begins: the speed from which
            // this frame's step and then braking at full deceleration just fill the room left.
            const float room = std::max(a.remainingDistance - a.stoppingDistance, 0.0f);
            const float decel = std::max(a.acceleration, 0.01f);
            const float brake = decel * (std::sqrt(dt * dt + 2 * room / decel) - dt);
            top = std::min(top, std::max(brake, std::min(kMinBrakeSpeed, top)));
        }
        ag->params.maxSpeed = a.isStopped ? 0 : top;
        // The last stretch goes straight: avoidance keeps an agent a radius off the mesh's
        // edge, so a destination at the edge (the nearest point to one out of reach) would
        // never be reached.
        ag->params.updateFlags = m.updateFlags;
        if (a.phase_ == Phase::Moving &&
            a.remainingDistance <= a.stoppingDistance + 2 * a.radius + 0.5f)
            ag->params.updateFlags &= static_cast<unsigned char>(~DT_CROWD_OBSTACLE_AVOIDANCE);
        ag->params.maxAcceleration = std::max(a.acceleration, 0.0f);
        ag->params.radius = std::max(a.radius, 0.01f);
        ag->params.height = std::max(a.height, 0.01f);
        // An agent at rest leaves the crowd's steering and moving: it is still a neighbour to
        // collide with, but it is not pushed and costs next to nothing. Most of a level's
        // animals stand most of the time.
        const bool rest = (a.phase_ != Phase::Moving || a.isStopped) && !a.pathPending;
        if (rest && ag->state == DT_CROWDAGENT_STATE_WALKING) {
            ag->state = DT_CROWDAGENT_STATE_INVALID;
            a.velocity = Vec3(0);
            dtVset(ag->vel, 0, 0, 0);
            dtVset(ag->nvel, 0, 0, 0);
            dtVset(ag->dvel, 0, 0, 0);
        } else if (!rest && ag->state == DT_CROWDAGENT_STATE_INVALID) {
            ag->state = DT_CROWDAGENT_STATE_WALKING;
            ag->boundary.reset();
        }
    }

    m.crowd->update(dt, nullptr);

    for (size_t i = 0; i < count; ++i) {
        if (i + kAhead < count) prefetchAgent(i + kAhead);
        NavMeshAgent& a = *agents_[i];
        dtCrowdAgent* ag = m.agent(a);
        if (!ag || a.phase_ != Phase::Moving) continue;
        if (ag->targetState == DT_CROWDAGENT_TARGET_FAILED) {
            log::warning("navigation: no path for the agent on " + a.object().path());
            resetPath(a);
            continue;
        }
        const bool wasPending = a.pathPending;
        a.pathPending = isPending(*ag);
        if (wasPending && !a.pathPending && ag->corridor.getLastPoly() != ag->targetRef) {
            // The crowd planned it and found the destination out of reach.
            a.pathPartial = true;
            ag->targetRef = ag->corridor.getLastPoly();
            dtVcopy(ag->targetPos, ag->corridor.getTarget());
        }
        if (a.isStopped && !a.pathPending) continue;
        updateRemaining(a);
        if (!a.pathPending && a.remainingDistance <= std::max(a.stoppingDistance, kArriveTolerance))
            arrive(a);
        writeBack(a, *transforms_[i], dt);
    }
}

// === Component ==============================================================================

void NavMeshAgent::onEnable() {
    if (auto* s = world().system<NavigationSystem>()) s->addAgent(*this);
}

void NavMeshAgent::onDisable() {
    if (system_) system_->removeAgent(*this);
    system_ = nullptr;
}

bool NavMeshAgent::SetDestination(Vec3 target) {
    if (system_) return system_->setDestination(*this, target);
    destination = target;
    appliedDestination_ = target;
    wantsPath_ = true;
    return false;
}

void NavMeshAgent::ResetPath() {
    appliedDestination_ = destination;
    if (system_)
        system_->resetPath(*this);
    else
        wantsPath_ = false;
}

bool NavMeshAgent::Warp(Vec3 position) {
    if (system_) return system_->warp(*this, position);
    transform().setPosition(position);
    return false;
}

std::span<const Vec3> NavMeshAgent::pathCorners() const {
    if (!hasPath || corners_.empty()) return {};
    const size_t k = std::min<size_t>(nextCorner_, corners_.size() - 1);
    return std::span<const Vec3>(corners_).subspan(k);
}

// === Registration ===========================================================================

void NavMeshAgent::describe(TypeBuilder<NavMeshAgent>& t) {
    t.field("speed", &NavMeshAgent::speed);
    t.field("acceleration", &NavMeshAgent::acceleration);
    t.field("angularSpeed", &NavMeshAgent::angularSpeed);
    t.field("stoppingDistance", &NavMeshAgent::stoppingDistance);
    t.field("radius", &NavMeshAgent::radius);
    t.field("height", &NavMeshAgent::height);
    t.field("baseOffset", &NavMeshAgent::baseOffset);
    t.field("isStopped", &NavMeshAgent::isStopped);
    t.field("destination", &NavMeshAgent::destination);
    t.field("remainingDistance", &NavMeshAgent::remainingDistance);
    t.field("velocity", &NavMeshAgent::velocity);
    t.field("hasPath", &NavMeshAgent::hasPath);
    t.field("pathPending", &NavMeshAgent::pathPending);
    t.field("pathPartial", &NavMeshAgent::pathPartial);
    t.field("isOnNavMesh", &NavMeshAgent::isOnNavMesh);
    t.op("ResetPath", &NavMeshAgent::ResetPath);
}

namespace {

const bool kAgent = registerType<NavMeshAgent>("NavMeshAgent", &NavMeshAgent::describe);

const SystemRegistration<NavigationSystem> kSystem(SystemOrder::Navigation);

// ":NavMeshAgent.corners": the path still ahead, for scenarios and bug reports.
const bool kCornersProbe = [] {
    registerComponentProbe("NavMeshAgent",
                           [](Component& c, std::string_view key) -> std::optional<json> {
                               if (key != "corners") return std::nullopt;
                               json out = json::array();
                               for (Vec3 p : static_cast<NavMeshAgent&>(c).pathCorners())
                                   out.push_back(toJson(p));
                               return out;
                           });
    return true;
}();

// "navigation.built", "navigation.polygons", "navigation.tiles", "navigation.agents",
// "navigation.buildMs", "navigation.fromCache".
const bool kProbeRoot = [] {
    registerProbeRoot(
        "navigation",
        [](World& w, std::string_view rest, std::string& error) -> std::optional<json> {
            auto* s = w.system<NavigationSystem>();
            if (!s) {
                error = "no navigation";
                return std::nullopt;
            }
            if (rest == "built") return json(s->hasNavMesh());
            if (rest == "polygons") return json(s->polygonCount());
            if (rest == "tiles") return json(s->tileCount());
            if (rest == "agents") return json(s->agents().size());
            if (rest == "buildMs") return json(s->lastBuildSeconds() * 1000);
            if (rest == "fromCache") return json(s->lastBuildFromCache());
            error = "navigation has built, polygons, tiles, agents, buildMs and fromCache";
            return std::nullopt;
        });
    return true;
}();

}  // namespace

}  // namespace wh
