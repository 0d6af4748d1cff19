/*
 * Builds navigation meshes from boxes, triangles or scene files, then checks the mesh, its cache
 * file and the agents that walk on it. Most tests use a fixture that owns a world: they build a
 * mesh first, add agents at set positions, give them destinations and step the world in equal
 * frames. Results are read from the agents' own state between frames: position, velocity,
 * remaining distance and the path flags. Tests that need other settings, a cache folder or a
 * separate geometry source make a world of their own. Log output goes to a capturing sink, so
 * messages can be checked as well.
 */
#include "platform/navigation.h"

#include <DetourNavMesh.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/navigation_build.h"
#include "tests/support/nav_terrain.h"
#include "tests/support/temp_assets.h"

using namespace wh;

namespace {

// One fixed step for the whole file. The turning and braking tests derive their per-frame limits
// from it, so 30 frames are one second everywhere.
constexpr float kDt = 1.0f / 30.0f;

// Log lines of the test, so that expected warnings stay out of the output and can be checked.
struct LogCapture {
    std::vector<std::string> lines;
    LogCapture() {
        // The sink keeps a pointer to this object, so a capture must stay where it was constructed
        // until its destructor takes the sink away.
        log::setSink([this](log::Level, std::string_view t) { lines.emplace_back(t); });
    }
    ~LogCapture() { log::resetSink(); }
    bool contains(std::string_view s) const {
        for (const auto& l : lines)
            if (l.find(s) != std::string::npos) return true;
        return false;
    }
};

// The position is the centre and the size is the full extent, not half of it: a centre at y = 1
// with height 2 reaches from 0 to 2. Angles are in degrees.
NavBox box(Vec3 center, Vec3 size, bool walkable, Vec3 euler = Vec3(0)) {
    NavBox b;
    b.position = center;
    b.size = size;
    b.rotation = quatFromEuler(euler);
    b.walkable = walkable;
    return b;
}

// Flat ground from -half to +half on x and z, its top at y = 0.
NavMeshSettings flatGround(float half = 20) {
    NavMeshSettings s;
    // Without the cache each build really runs, and no test can pick up a mesh written by another
    // one.
    s.cache = false;
    s.collectGeometry = false;
    // A centre at -0.5 and a height of 1 put the top at 0. The default half of 20 gives a slab 40
    // m by 40 m.
    s.boxes.push_back(box({0, -0.5f, 0}, {2 * half, 1, 2 * half}, true));
    return s;
}

float pathLength(const std::vector<Vec3>& corners) {
    float d = 0;
    // Starts at 1 and looks back, so an empty list or a single corner gives 0 without the index
    // wrapping round.
    for (size_t i = 1; i < corners.size(); ++i) d += glm::distance(corners[i - 1], corners[i]);
    return d;
}

// Leaves out y, so a small height difference between the agent and a goal given at ground level
// does not count.
float flatDistance(Vec3 a, Vec3 b) {
    return glm::length(Vec2(a.x - b.x, a.z - b.z));
}

class NavigationTest : public ::testing::Test {
  protected:
    // Declared before the world, so it is destroyed after it and still catches what the world logs
    // while it shuts down.
    LogCapture logs;
    World world;
    // Bound to the system inside world, so it has to stay declared below it.
    NavigationSystem& nav = *world.system<NavigationSystem>();

    void build(const NavMeshSettings& s) { ASSERT_TRUE(nav.build(s, "test")); }

    NavMeshAgent& agentAt(Vec3 p, std::string name = "Agent") {
        // The position is set before the component is added, so the agent joins the mesh at p and
        // not at the object's initial place.
        SceneObject& o = world.createObject(std::move(name));
        o.transform().setPosition(p);
        return o.addComponent<NavMeshAgent>();
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) world.step(kDt);
    }
    // Steps until the agent has come to rest at its destination; the number of frames, or -1.
    int untilArrived(NavMeshAgent& a, int limit = 900) {
        for (int i = 0; i < limit; ++i) {
            // Steps before it checks, so the result is at least 1 and callers can test for more
            // than 0, even when the agent was already standing.
            world.step(kDt);
            // Being within the stopping distance is not enough, since the agent may still be
            // braking there. Rest means a velocity of exactly zero, not merely a small one.
            if (!a.pathPending && a.hasPath && a.remainingDistance <= a.stoppingDistance &&
                a.velocity == Vec3(0))
                return i + 1;
        }
        return -1;
    }
};

// --- The mesh ---

TEST(NavGeometryTest, WhatCountsAsGround) {
    struct Case {
        const char* what;
        NavGeometry geometry;
        bool built;
    };
    // Makes a 20 m by 20 m quad that rises along x. At 30 degrees t is about 0.577, so the edges
    // lie at y = -5.77 and +5.77.
    auto quad = [](bool up, bool walkable, float tiltDeg) {
        NavGeometry g;
        const float t = std::tan(glm::radians(tiltDeg));
        const int a = g.addVertex({-10, -10 * t, -10}), b = g.addVertex({-10, -10 * t, 10});
        const int c = g.addVertex({10, 10 * t, 10}), d = g.addVertex({10, 10 * t, -10});
        if (up) {
            // The winding decides which side is up. On the level quad the edges a-b (0, 0, 20) and
            // a-c (20, 0, 20) have the cross product (0, 400, 0), which points upward.
            g.addTriangle(a, b, c, walkable);
            g.addTriangle(a, c, d, walkable);
        } else {
            // Swapping the last two vertices turns the normal over, so the same surface now faces
            // down.
            g.addTriangle(a, c, b, walkable);
            g.addTriangle(a, d, c, walkable);
        }
        return g;
    };
    std::vector<Case> cases = {
        {"a level quad facing up", quad(true, true, 0), true},
        {"the same quad facing down (a ceiling)", quad(false, true, 0), false},
        {"a level quad marked as an obstacle", quad(true, false, 0), false},
        {"a 30 degree slope", quad(true, true, 30), true},
        {"a 60 degree slope, past the 45 degree limit", quad(true, true, 60), false},
    };
    LogCapture logs;
    for (auto& c : cases) {
        // A new world for each case, so a mesh built by an earlier case cannot make a failed build
        // look good.
        World world;
        // The source refers to the loop's case by reference, which holds because it is used by the
        // build within the same iteration.
        world.system<NavigationSystem>()->setGeometrySource(
            [&](World&, NavGeometry& out) { out.append(c.geometry); });
        NavMeshSettings s;
        s.cache = false;
        // A build that finds no ground to walk on returns false, so the cases can be told apart by
        // the result alone.
        EXPECT_EQ(world.system<NavigationSystem>()->build(s, "test"), c.built) << c.what;
    }
}

TEST_F(NavigationTest, ObstaclesAreKeptOutOfAtAgentRadius) {
    NavMeshSettings s = flatGround();
    // Covers -3 to 3 on x and z and stands on the ground from y = 0 to 2.
    s.boxes.push_back(box({0, 1, 0}, {6, 2, 6}, false));
    build(s);
    EXPECT_GT(nav.polygonCount(), 0);
    EXPECT_GT(nav.lastBuildSeconds(), 0);

    // Inside the box the nearest point of the mesh is outside it, an agent radius away.
    auto p = nav.samplePosition({0.5f, 0, 0}, 5);
    ASSERT_TRUE(p);
    // The larger of |x| and |z| is a point's distance from the centre as a square measures it, so
    // 3 is the box's side. The 0.35 allows for the mesh edge falling on whole cells.
    EXPECT_GE(std::max(std::abs(p->x), std::abs(p->z)), 3 + s.agentRadius - 0.35f);

    std::vector<Vec3> corners;
    // Starts as true, so the check below also proves that findPath writes the flag.
    bool partial = true;
    ASSERT_TRUE(nav.findPath({-10, 0, 0}, {10, 0, 0}, corners, &partial));
    EXPECT_FALSE(partial);
    EXPECT_GT(corners.size(), 2u) << "a straight line would cross the box";
    // The straight line is 20 m. Even hugging the bare box from (-10, 0) by (-3, 3) and (3, 3) to
    // (10, 0) takes 7.62 + 6 + 7.62 = 21.2 m.
    EXPECT_GT(pathLength(corners), 20.5f);
    for (Vec3 c : corners) EXPECT_GE(std::max(std::abs(c.x), std::abs(c.z)), 3.0f);

    std::vector<Vec3> tris;
    nav.meshTriangles(tris);
    // The list holds three points per triangle, so more than 6 means more than two triangles:
    // ground with a hole in it cannot be a single quad.
    EXPECT_GT(tris.size(), 6u);
    EXPECT_EQ(tris.size() % 3, 0u);
}

TEST_F(NavigationTest, SceneSettingsBuildTheMeshAndFieldsSendAgents) {
    test::TempAssets assets;
    assets.scene("field", R"({
      "settings": {"navigation": {"cache": false, "agentRadius": 0.4,
          "boxes": [{"position": [0, -0.5, 0], "size": [30, 1, 30], "walkable": true},
                    {"position": [0, 1, 0], "size": [4, 2, 4]}]}},
      "objects": [{"name": "Sheep", "position": [-8, 0, 0],
                   "components": [{"type": "NavMeshAgent", "speed": 5,
                                   "stoppingDistance": 0.5, "destination": [8, 0, 0]}]}]
    })");
    // A second world beside the fixture's. The log sink is shared, so logs receives this world's
    // messages too.
    World w(WorldConfig{assets.dir(), 1});
    // Loading returns the list of errors, and an empty list means success.
    ASSERT_TRUE(w.loadSceneNow("field").empty());
    auto& n = *w.system<NavigationSystem>();
    EXPECT_TRUE(n.hasNavMesh());
    EXPECT_FALSE(n.lastBuildFromCache());
    EXPECT_TRUE(logs.contains("navigation: mesh for \"field\" built in"));
    auto* agent = w.findByName("Sheep")->getComponent<NavMeshAgent>();
    ASSERT_TRUE(agent);
    EXPECT_TRUE(agent->isOnNavMesh);
    // Before the first step the velocity is still zero, so i == 0 lets the loop begin; after that
    // it ends once the agent stands. The other loops of this form work the same way.
    for (int i = 0; i < 300 && (i == 0 || agent->velocity != Vec3(0)); ++i) w.step(kDt);
    EXPECT_LE(agent->remainingDistance, 0.5f);
    // The last leg is a straight line, so the agent should stand about 0.5 m short of the goal,
    // measured directly.
    EXPECT_NEAR(flatDistance(agent->transform().position(), {8, 0, 0}), 0.5f, 0.1f);

    // The same numbers the probes read, through the registry.
    const FieldInfo* f = agent->type().field("remainingDistance");
    ASSERT_TRUE(f);
    // The registry must read the live member of this agent, so both ways have to give the same
    // number.
    EXPECT_FLOAT_EQ(f->get(agent).get<float>(), agent->remainingDistance);
    const ProbeRootFn* root = findProbeRoot("navigation");
    ASSERT_TRUE(root);
    std::string error;
    EXPECT_EQ((*root)(w, "built", error), json(true));
    EXPECT_EQ((*root)(w, "agents", error), json(1));

    // A scene without navigation settings has no mesh.
    assets.scene("bare", R"({"objects": []})");
    // Loaded into the same world, so this shows that the earlier scene's mesh is dropped and not
    // carried over.
    ASSERT_TRUE(w.loadSceneNow("bare").empty());
    EXPECT_FALSE(n.hasNavMesh());
}

TEST_F(NavigationTest, BadSettingsNameTheirPlace) {
    struct Case {
        const char* navigation;
        const char* pointer;
        const char* message;
    };
    // Each case pairs a faulty value with the JSON pointer to it and a fragment of the message.
    // The pointer goes as deep as the fault: with three vertices the valid indices are 0 to 2, so
    // triangles [0, 1, 3] is reported at /triangles/2, the place of the 3. A list of the wrong
    // length is reported at the list itself.
    const Case cases[] = {
        {R"("flat")", "/settings/navigation", "expected an object"},
        {R"({"agentRadius": -1})", "/settings/navigation/agentRadius", "expected 0 to 10"},
        {R"({"cellSize": "big"})", "/settings/navigation/cellSize", "expected a number"},
        {R"({"agentMaxSlope": 95})", "/settings/navigation/agentMaxSlope", "found 95"},
        {R"({"tileSize": 5})", "/settings/navigation/tileSize", "16 to 4096"},
        {R"({"partition": "quick"})", "/settings/navigation/partition", "\"monotone\""},
        {R"({"avoidance": "best"})", "/settings/navigation/avoidance", "\"low\""},
        {R"({"agentRadus": 1})", "/settings/navigation/agentRadus", "unknown field"},
        {R"({"geometry": {"vertices": [0, 0, 0, 1, 0], "triangles": []}})",
         "/settings/navigation/geometry/vertices", "multiple of 3"},
        {R"({"geometry": {"vertices": [0,0,0, 1,0,0, 0,0,1], "triangles": [0, 1, 3]}})",
         "/settings/navigation/geometry/triangles/2", "out of range"},
        {R"({"geometry": {"vertices": [0,0,0, 1,0,0, 0,0,1], "triangles": [0, 2, 1],
             "walkable": [1, 0]}})",
         "/settings/navigation/geometry/walkable", "one 0 or 1 per triangle"},
        {R"({"boxes": [{"size": [1, 0, 1]}]})", "/settings/navigation/boxes/0/size", "above 0"},
        {R"({"boxes": [{"position": [1, 2]}]})", "/settings/navigation/boxes/0/position",
         "3 numbers"},
    };
    test::TempAssets assets;
    for (const auto& c : cases) {
        assets.scene("bad", std::string(R"({"settings": {"navigation": )") + c.navigation +
                                R"(}, "objects": []})");
        World w(WorldConfig{assets.dir(), 1});
        auto errors = w.loadSceneNow("bad");
        // Exactly one error: a bad value must not set off others. This has to be an ASSERT,
        // because the lines below index errors[0].
        ASSERT_EQ(errors.size(), 1u) << c.navigation;
        EXPECT_EQ(errors[0].pointer, c.pointer) << c.navigation;
        EXPECT_NE(errors[0].message.find(c.message), std::string::npos)
            << c.navigation << ": " << errors[0].message;
        EXPECT_NE(errors[0].file.find("bad.json"), std::string::npos);
    }
}

// A world whose navigation caches its meshes in a folder of its own, and a small scene to cache.
struct CachedWorld {
    // Must stay above world, whose initializer reads the folder. It is also destroyed after the
    // world, so the folder outlives its user.
    test::TempAssets cacheDir;
    // A lambda called on the spot, so that one field of the config can be set inside a member
    // initializer.
    World world{[this] {
        WorldConfig config;
        config.cacheDir = cacheDir.dir();
        return config;
    }()};
    NavigationSystem& nav = *world.system<NavigationSystem>();
    NavMeshSettings scene() const {
        NavMeshSettings s = flatGround();
        s.cache = true;
        // The obstacle is added last, which the cache test relies on when it moves boxes.back().
        s.boxes.push_back(box({0, 1, 0}, {4, 2, 4}, false));
        return s;
    }
};

TEST_F(NavigationTest, TheCacheServesAnUnchangedSceneAndRebuildsAChangedOne) {
    CachedWorld c;
    // Hides the fixture's nav, and the lambda below hides its build, so that the rest of the test
    // works on the world with the cache.
    NavigationSystem& nav = c.nav;
    auto build = [&](const NavMeshSettings& settings) { ASSERT_TRUE(nav.build(settings, "test")); };
    NavMeshSettings s = c.scene();
    const test::TempAssets& cacheDir = c.cacheDir;
    build(s);
    EXPECT_FALSE(nav.lastBuildFromCache());
    const int polygons = nav.polygonCount();
    // The file name comes from the name given to build, here "test".
    const auto file = cacheDir.dir() / "navmesh-test.bin";
    EXPECT_TRUE(std::filesystem::exists(file));

    build(s);
    EXPECT_TRUE(nav.lastBuildFromCache());
    // The mesh that was read must match the one that was built, not merely load.
    EXPECT_EQ(nav.polygonCount(), polygons);
    EXPECT_TRUE(logs.contains("read from the cache"));

    // Moves the obstacle from x = 0 to 5. The first build after it must ignore the old file, and
    // the second shows that the new mesh was stored in its place.
    s.boxes.back().position.x = 5;  // the scene changed
    build(s);
    EXPECT_FALSE(nav.lastBuildFromCache());
    build(s);
    EXPECT_TRUE(nav.lastBuildFromCache());

    // The boxes are the same as before, so only the radius can make the stored mesh stale.
    s.agentRadius = 0.8f;  // so did its settings
    build(s);
    EXPECT_FALSE(nav.lastBuildFromCache());

    // A damaged file is rebuilt over.
    auto size = std::filesystem::file_size(file);
    // Half the file is gone, so the build has to notice, make the mesh anew and write a whole
    // file, which the last build then reads.
    std::filesystem::resize_file(file, size / 2);
    build(s);
    EXPECT_FALSE(nav.lastBuildFromCache());
    build(s);
    EXPECT_TRUE(nav.lastBuildFromCache());
}

// Damage of every kind, including a file whose checksum was made to match again: each is
// found before Detour sees the tiles, logged, discarded and built over, never a crash.
TEST_F(NavigationTest, ADamagedCacheIsDiscardedAndRebuilt) {
    CachedWorld c;
    NavigationSystem& nav = c.nav;
    auto build = [&](const NavMeshSettings& settings) { ASSERT_TRUE(nav.build(settings, "test")); };
    NavMeshSettings s = c.scene();
    const test::TempAssets& cacheDir = c.cacheDir;
    build(s);
    const auto file = cacheDir.dir() / "navmesh-test.bin";
    auto read = [&] {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // The undamaged bytes. Each case is made from a copy of them, and each rebuilt file is
    // compared with them.
    const std::string good = read();
    // Where things are: the header (magic, version, hash), the mesh's parameters, the tile
    // count, then the first tile's size and its header.
    const size_t params = 8 + 4 + 8, firstTile = params + sizeof(dtNavMeshParams) + 4 + 4;
    // The last 8 bytes are the checksum of everything before them. Writing it again after a change
    // lets the file pass that test, so the checks behind it are reached.
    auto reseal = [](std::string b) {
        const uint64_t sum = navbuild::checksum(std::string_view(b).substr(0, b.size() - 8));
        std::memcpy(b.data() + b.size() - 8, &sum, 8);
        return b;
    };
    // Takes the bytes by value, so good itself is never changed and calls can be nested.
    auto setInt = [](std::string b, size_t at, int v) {
        std::memcpy(b.data() + at, &v, 4);
        return b;
    };
    struct Case {
        const char* what;
        std::string bytes;
        const char* why;
    };
    int polys = 0, verts = 0;
    // In Detour's tile header the polygon count is at byte 24 and the vertex count at byte 28.
    std::memcpy(&polys, good.data() + firstTile + 24, 4);
    std::memcpy(&verts, good.data() + firstTile + 28, 4);
    // The vertices follow the header at 12 bytes each, three floats, and the polygons come after
    // them.
    const size_t firstPoly = firstTile + sizeof(dtMeshHeader) + 12 * static_cast<size_t>(verts);
    std::string flipped = good;
    // The header is 100 bytes long, so these 40 bytes are the start of the vertices. The checksum
    // is left as it was and no longer matches.
    for (size_t i = firstTile + 100; i < firstTile + 140; ++i)
        flipped[i] = static_cast<char>(~flipped[i]);
    // The first two cases fail at the checksum; the others are resealed and must be caught by a
    // check of the contents. A polygon starts with a 4-byte link, so firstPoly + 4 overwrites its
    // first two vertex indices with 0x7fff each. At params + 20 is the largest number of tiles,
    // raised to 1 << 30.
    const Case cases[] = {
        {"tile bytes flipped", flipped, "checksum"},
        {"cut short", good.substr(0, good.size() / 2), "checksum"},
        {"a tile's vertex count changed", reseal(setInt(good, firstTile + 28, 100000)), "tile 0"},
        {"a tile's polygon count changed", reseal(setInt(good, firstTile + 24, polys + 1)),
         "tile 0"},
        {"a polygon's vertex out of range", reseal(setInt(good, firstPoly + 4, 0x7fff7fff)),
         "tile 0"},
        {"huge mesh parameters", reseal(setInt(good, params + 20, 1 << 30)), "parameters"},
        {"a tile size beyond the file", reseal(setInt(good, firstTile - 4, 1 << 30)), "cut short"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The temporary stream is closed at the end of this statement, so the bytes are on disk
        // before build reads them.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
        // Emptied for each case, so a message from the one before cannot satisfy the checks below.
        logs.lines.clear();
        build(s);
        EXPECT_FALSE(nav.lastBuildFromCache());
        EXPECT_TRUE(logs.contains("is damaged")) << (logs.lines.empty() ? "" : logs.lines[0]);
        EXPECT_TRUE(logs.contains(c.why));
        // Compares whole files, so it also requires that building the same scene twice gives the
        // same bytes.
        EXPECT_EQ(read(), good);  // built over with the same mesh
        build(s);
        EXPECT_TRUE(nav.lastBuildFromCache());
    }

    // A tile that is only a header, every count zero: no vertices to copy, nothing to check.
    int tileSize = 0;
    std::memcpy(&tileSize, good.data() + firstTile - 4, 4);
    std::string header = good.substr(firstTile, sizeof(dtMeshHeader));
    // Sets the nine integers from byte 24 up to 60 to zero, beginning with the polygon and vertex
    // counts; the rest of the header stays valid.
    for (size_t at = 24; at < 24 + 4 * 9; at += 4) header = setInt(header, at, 0);
    // Puts the file together again: everything up to the first tile with its size now that of a
    // bare header, then the header, then all that followed the original tile. The old checksum at
    // the end is replaced by reseal.
    const std::string emptyTile =
        reseal(setInt(good.substr(0, firstTile), firstTile - 4, static_cast<int>(header.size())) +
               header + good.substr(firstTile + static_cast<size_t>(tileSize)));
    std::ofstream(file, std::ios::binary | std::ios::trunc) << emptyTile;
    logs.lines.clear();
    build(s);
    // Accepting the tile and rejecting it are both allowed. What counts is that the build succeeds
    // and does one or the other.
    EXPECT_TRUE(nav.lastBuildFromCache() || logs.contains("is damaged"));
}

// --- Agents ---

TEST_F(NavigationTest, AgentsWalkAroundObstaclesWithTheRemainingDistanceShrinking) {
    NavMeshSettings s = flatGround();
    s.boxes.push_back(box({0, 1, 0}, {6, 2, 6}, false));
    build(s);
    // Starting at z = 0.3 and not 0 makes one way round the box shorter, so the choice is not a
    // tie.
    NavMeshAgent& a = agentAt({-12, 0, 0.3f});
    ASSERT_TRUE(a.isOnNavMesh);
    ASSERT_TRUE(a.SetDestination({12, 0, 0}));
    // Planned at once: the whole way round the box is known before the first frame.
    EXPECT_TRUE(a.hasPath);
    EXPECT_FALSE(a.pathPending);
    // The straight line is about 24.0 m, and round the bare box it is already 9.4 + 6 + 9.5 = 24.9
    // m, so this tells the two apart.
    EXPECT_GT(a.remainingDistance, 24.5f);
    const auto corners = a.pathCorners();
    ASSERT_FALSE(corners.empty());
    EXPECT_NEAR(glm::distance(corners.back(), Vec3(12, 0, 0)), 0, 0.05f);

    float last = a.remainingDistance;
    for (int i = 0; i < 600 && (a.velocity != Vec3(0) || i == 0); ++i) {
        world.step(kDt);
        const Vec3 p = a.transform().position();
        ASSERT_FALSE(std::abs(p.x) < 3 && std::abs(p.z) < 3) << "walked through the box";
        // Compared with the frame before, so a slow growth over many frames is allowed only within
        // 0.02 m each.
        EXPECT_LE(a.remainingDistance, last + 0.02f) << "frame " << i;
        last = a.remainingDistance;
        // The remaining distance is the length of the path ahead.
        std::vector<Vec3> ahead{a.transform().position()};
        // The agent's own position comes first in the list, so the stretch to the next corner is
        // counted as well.
        for (Vec3 q : a.pathCorners()) ahead.push_back(q);
        EXPECT_NEAR(a.remainingDistance, pathLength(ahead), 0.3f) << "frame " << i;
    }
    EXPECT_EQ(a.remainingDistance, 0);
    EXPECT_NEAR(glm::distance(a.transform().position(), Vec3(12, 0, 0)), 0, 0.06f);
    // It turned toward its motion: it faces along +x at the end.
    EXPECT_GT(a.transform().forward().x, 0.7f);
}

// Each frame an agent turns about the vertical toward its motion, the shorter way, by at most
// angularSpeed * dt, and no further than to face it; under a turned parent too. Checked frame by
// frame against the turn worked out from the angle.
TEST_F(NavigationTest, AgentsTurnTowardTheirMotionAtTheirAngularSpeed) {
    build(flatGround());
    auto& turned = world.createObject("Turned");
    turned.transform().setEulerAngles({0, 40, 0});
    // At 120 degrees per second a frame allows 4 degrees. The goal at (0.3, 0, 10) is only 1.7
    // degrees off, so it is faced within one frame, while a quarter turn takes 23.
    const struct {
        const char* what;
        float startYaw;  // degrees, 0 faces +z
        Vec3 goal;       // from the start
        float angularSpeed;
        bool underParent;
    } cases[] = {
        {"ahead", 0, {0, 0, 10}, 120, false},
        {"slightly off: within one frame's turn", 0, {0.3f, 0, 10}, 120, false},
        {"a quarter turn to the right", 0, {10, 0, 0}, 120, false},
        {"a quarter turn to the left", 0, {-10, 0, 0}, 90, false},
        {"right about", 0, {0, 0, -10}, 200, false},
        {"not turning", 30, {10, 0, 0}, 0, false},
        {"under a turned parent", -40, {-10, 0, 4}, 120, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The starts lie 4 m apart along x, from -14 for the first case to 10 for the seventh.
        const Vec3 start(-14 + 4.f * static_cast<float>(n), 0, -10);
        NavMeshAgent& a = agentAt(start, "Agent" + std::to_string(n++));
        if (c.underParent) a.object().setParent(&turned);
        a.transform().setRotation(quatFromEuler({0, c.startYaw, 0}));
        a.angularSpeed = c.angularSpeed;
        ASSERT_TRUE(a.SetDestination(start + c.goal));
        const float step = glm::radians(c.angularSpeed) * kDt;
        const float startHeading = a.transform().eulerAngles().y;
        for (int i = 0; i < 240; ++i) {
            const Vec3 before = a.transform().forward();
            world.step(kDt);
            const Vec3 v = a.velocity;
            const Vec3 after = a.transform().forward();
            EXPECT_NEAR(after.y, 0, 1e-5f);
            // At 0.05 m/s or less the direction of motion means little, so the agent must keep its
            // heading. The same holds for an agent that may not turn at all.
            if (v.x * v.x + v.z * v.z <= 0.05f * 0.05f || c.angularSpeed == 0) {
                EXPECT_NEAR(glm::distance(after, before), 0, 1e-6f) << "frame " << i;
                continue;
            }
            // The signed angle from the old heading to the motion, positive from +z toward +x: (0,
            // 0, 1) to (1, 0, 0) gives +90 degrees. atan2 needs no unit vectors and stays within
            // half a turn, which makes it the shorter way.
            const float want =
                std::atan2(before.z * v.x - before.x * v.z, before.x * v.x + before.z * v.z);
            const float got = std::atan2(before.z * after.x - before.x * after.z,
                                         before.x * after.x + before.z * after.z);
            // With a 4 degree step, an agent 90 degrees off turns by 4, and one that is 2 degrees
            // off turns by 2 and does not swing past.
            EXPECT_NEAR(got, std::clamp(want, -step, step), 2e-4f) << "frame " << i;
        }
        if (c.angularSpeed == 0) {
            EXPECT_NEAR(a.transform().eulerAngles().y, startHeading, 1e-3f);
        } else {
            // Walking still or arrived: it faces the way it went.
            const Vec3 way = glm::normalize(a.transform().position() - start);
            // A dot product above 0.99 is an angle of less than about 8 degrees.
            EXPECT_GT(glm::dot(a.transform().forward(), Vec3(way.x, 0, way.z)), 0.99f);
        }
        // Removed before the next case, so that no agent has to steer round one left over.
        world.destroy(a.object());
    }
}

TEST_F(NavigationTest, AgentsComeToRestWithinTheirStoppingDistanceAndStay) {
    struct Case {
        float stoppingDistance;
        float speed;
    };
    const Case cases[] = {{0, 3.5f}, {1, 3.5f}, {3, 3.5f}, {3, 7}, {0.5f, 7}};
    build(flatGround());
    int n = 0;
    for (const auto& c : cases) {
        // Each case has its own lane, 5 m from the next, and a run of 25 m, from x = -15 to 10.
        const Vec3 start(-15, 0, -12 + 5.0f * static_cast<float>(n));
        const Vec3 goal = start + Vec3(25, 0, 0);
        NavMeshAgent& a = agentAt(start, "Agent" + std::to_string(n++));
        a.speed = c.speed;
        a.stoppingDistance = c.stoppingDistance;
        a.SetDestination(goal);
        SCOPED_TRACE("stopping distance " + std::to_string(c.stoppingDistance) + ", speed " +
                     std::to_string(c.speed));
        // It brakes for the stopping distance: no faster than its acceleration allows, up
        // to the last frame before it stands.
        float lastSpeed = 0, hardest = 0;
        for (int i = 0; i < 900 && (i == 0 || a.velocity != Vec3(0)); ++i) {
            world.step(kDt);
            const float speed = glm::length(a.velocity);
            // The loss of speed in one frame divided by its length: from 3.5 to 3.2 m/s is 0.3 *
            // 30 = 9 m/s². Only the hardest braking is kept.
            if (speed < lastSpeed) hardest = std::max(hardest, (lastSpeed - speed) / kDt);
            lastSpeed = speed;
        }
        EXPECT_LE(hardest, a.acceleration * 1.01f);
        // The agent already stands here, so this mainly confirms that it is at rest inside its
        // stopping distance with no path pending.
        ASSERT_GT(untilArrived(a), 0);
        const float d = flatDistance(a.transform().position(), goal);
        // The two bounds form a band: for a stopping distance of 1 the agent must stand 0.9 to
        // 1.06 m from the goal, so it may neither overrun nor give up early.
        EXPECT_LE(d, c.stoppingDistance + 0.06f);
        EXPECT_GE(d, c.stoppingDistance - 0.1f);
        EXPECT_LE(a.remainingDistance, c.stoppingDistance);
        // At rest: not one coordinate changes over many frames.
        const Vec3 rest = a.transform().position();
        const float remaining = a.remainingDistance;
        for (int i = 0; i < 150; ++i) {
            world.step(kDt);
            // Compared exactly, since even a tiny drift per frame would add up while the agent
            // seems to stand.
            ASSERT_EQ(a.transform().position(), rest) << "frame " << i;
            ASSERT_EQ(a.velocity, Vec3(0));
            ASSERT_EQ(a.remainingDistance, remaining);
        }
        // Arriving does not clear the path; the tests that expect it gone call ResetPath or Warp
        // first.
        EXPECT_TRUE(a.hasPath);
        a.object().setActive(false);
    }
}

TEST_F(NavigationTest, ADestinationAtItsOwnPositionStopsItAtOnce) {
    build(flatGround());
    NavMeshAgent& a = agentAt({-10, 0, 0});
    a.SetDestination({10, 0, 0});
    frames(30);
    // The agent has to be moving here, or the zero velocity below would prove nothing.
    ASSERT_GT(glm::length(a.velocity), 1);
    a.SetDestination(a.transform().position());
    // Read before any further step: SetDestination itself stops the agent and does not leave it to
    // the next frame.
    EXPECT_EQ(a.velocity, Vec3(0));
    EXPECT_EQ(a.remainingDistance, 0);
    const Vec3 p = a.transform().position();
    frames(10);
    EXPECT_EQ(a.transform().position(), p);
}

TEST_F(NavigationTest, AStoppedAgentStandsKeepsItsPathAndGoesOn) {
    build(flatGround());
    NavMeshAgent& a = agentAt({-10, 0, 0});
    a.SetDestination({10, 0, 0});
    frames(20);
    a.isStopped = true;
    // One frame lets the stop take effect; the position after it is the one that must hold.
    frames(1);
    const Vec3 p = a.transform().position();
    const float remaining = a.remainingDistance;
    for (int i = 0; i < 60; ++i) {
        world.step(kDt);
        ASSERT_EQ(a.transform().position(), p);
        ASSERT_EQ(a.velocity, Vec3(0));
    }
    EXPECT_TRUE(a.hasPath);
    EXPECT_FLOAT_EQ(a.remainingDistance, remaining);
    // Shows that the agent was halted well short of its goal, so the kept path is a real one.
    EXPECT_GT(remaining, 5);
    a.isStopped = false;
    ASSERT_GT(untilArrived(a), 0);
    EXPECT_NEAR(flatDistance(a.transform().position(), {10, 0, 0}), 0, 0.06f);
}

TEST_F(NavigationTest, ADisabledAgentStaysAndRejoinsWhereItsObjectIs) {
    build(flatGround());
    NavMeshAgent& a = agentAt({-10, 0, 0});
    a.SetDestination({10, 0, 0});
    frames(20);
    a.setEnabled(false);
    // Checked without a step in between: disabling takes the agent off the mesh at once, and
    // enabling below puts it back at once.
    EXPECT_FALSE(a.isOnNavMesh);
    const Vec3 p = a.transform().position();
    frames(30);
    EXPECT_EQ(a.transform().position(), p);

    // Moved while disabled, it rejoins there and goes on to its destination from there.
    a.transform().setPosition({0, 0, 8});
    a.setEnabled(true);
    EXPECT_TRUE(a.isOnNavMesh);
    EXPECT_TRUE(a.hasPath);
    // From (0, 8) to (10, 0) on x and z is about 12.8 m. From the place where it was disabled the
    // distance would be different.
    EXPECT_NEAR(a.remainingDistance, glm::length(Vec2(10, -8)), 0.05f);
    frames(1);
    // One frame covers less than 0.2 m, so a jump back to the old place would show here.
    EXPECT_LT(glm::distance(a.transform().position(), Vec3(0, 0, 8)), 0.2f);
    ASSERT_GT(untilArrived(a), 0);
    EXPECT_NEAR(flatDistance(a.transform().position(), {10, 0, 0}), 0, 0.06f);

    // Without a destination it stays where it rejoined.
    a.ResetPath();
    // The path is cleared first, since an agent that still has a destination sets off again when
    // enabled.
    a.setEnabled(false);
    a.transform().setPosition({-4, 0, -4});
    a.setEnabled(true);
    EXPECT_FALSE(a.hasPath);
    EXPECT_EQ(a.remainingDistance, 0);
    frames(30);
    EXPECT_EQ(a.transform().position(), Vec3(-4, 0, -4));
}

TEST_F(NavigationTest, WarpMovesAgentAndObjectAndForgetsThePath) {
    build(flatGround());
    NavMeshAgent& a = agentAt({-10, 0, 0});
    a.SetDestination({10, 0, 0});
    frames(10);
    ASSERT_TRUE(a.Warp({5, 3, 5}));  // above the ground: it lands on the mesh
    EXPECT_NEAR(glm::distance(a.transform().position(), Vec3(5, 0, 5)), 0, 0.05f);
    EXPECT_FALSE(a.hasPath);
    EXPECT_EQ(a.velocity, Vec3(0));
    const Vec3 p = a.transform().position();
    frames(20);
    EXPECT_EQ(a.transform().position(), p);
    // The ground ends at 20 m, far from this point. The failed call must leave the object where it
    // was, and the walk below shows that the agent still works.
    EXPECT_FALSE(a.Warp({100, 0, 100}));  // no mesh there: nothing changes
    EXPECT_EQ(a.transform().position(), p);
    a.SetDestination({5, 0, -5});
    ASSERT_GT(untilArrived(a), 0);
    EXPECT_NEAR(flatDistance(a.transform().position(), {5, 0, -5}), 0, 0.06f);
}

TEST_F(NavigationTest, AnUnreachableDestinationSendsItToTheNearestReachablePoint) {
    struct Case {
        const char* what;
        std::vector<NavBox> shapes;
        Vec3 start, destination;
        Vec3 expected;  // the nearest reachable point
    };
    // The mesh stops an agent radius short of an edge, so the expected points are set back by this
    // much.
    const float r = NavMeshSettings{}.agentRadius;
    // The first ground ends at x = -2, so the nearest point to (8, 3) is straight across at z = 3.
    // The ledge covers 10 to 18 on x and z; from (12, 15) its side at x = 10 is 2 m away and the
    // others 3 m or more, so the agent should wait there.
    const Case cases[] = {
        {"another island 4 m away",
         {box({-7, -0.5f, 0}, {10, 1, 10}, true), box({7, -0.5f, 0}, {10, 1, 10}, true)},
         {-9, 0, 1},
         {8, 0, 3},
         {-2 - r, 0, 3}},
        {"a ledge too high to climb (1 m, the climb is 0.4 m)",
         {box({0, -0.5f, 0}, {40, 1, 40}, true), box({14, 0.5f, 14}, {8, 1, 8}, true)},
         {-15, 0, -15},
         {12, 1, 15},
         {10 - r, 0, 15}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NavGeometry g;
        for (const auto& b : c.shapes) g.addBox(b.position, b.size, b.rotation, b.walkable);
        World w;
        w.system<NavigationSystem>()->setGeometrySource(
            [&](World&, NavGeometry& out) { out.append(g); });
        auto& n = *w.system<NavigationSystem>();
        NavMeshSettings s;
        s.cache = false;
        ASSERT_TRUE(n.build(s, "test"));
        auto& o = w.createObject("Agent");
        o.transform().setPosition(c.start);
        auto& a = o.addComponent<NavMeshAgent>();
        ASSERT_TRUE(a.SetDestination(c.destination));
        EXPECT_TRUE(a.pathPartial);
        EXPECT_TRUE(a.hasPath);
        for (int i = 0; i < 900 && (i == 0 || a.velocity != Vec3(0)); ++i) w.step(kDt);
        const Vec3 p = a.transform().position();
        EXPECT_NEAR(glm::distance(p, c.expected), 0, 0.45f);  // the edge lies on whole cells
        // On a partial path the distance counts to the reachable end and not to the destination,
        // so it does come down to 0.
        EXPECT_EQ(a.remainingDistance, 0);
        // The destination keeps what was asked for, even though the agent stands elsewhere.
        EXPECT_EQ(a.destination, c.destination);
        std::vector<Vec3> corners;
        bool partial = false;
        ASSERT_TRUE(n.findPath(c.start, c.destination, corners, &partial));
        EXPECT_TRUE(partial);
        // The path query and the agent must agree on the same nearest point.
        EXPECT_NEAR(glm::distance(corners.back(), p), 0, 0.06f);
        for (int i = 0; i < 60; ++i) w.step(kDt);
        EXPECT_EQ(a.transform().position(), p);
    }
}

TEST_F(NavigationTest, AnAgentWithoutADestinationFollowsItsObject) {
    build(flatGround());
    NavMeshAgent& idle = agentAt({0, 0, 0}, "Wolf");
    // Moved by someone else (a character mover) every frame: the agent never fights it.
    for (int i = 1; i <= 30; ++i) {
        // Moves 0.2 m a frame, or 6 m/s. The exact comparison below fails if the agent pulls its
        // object back even slightly.
        idle.transform().setPosition({0.2f * static_cast<float>(i), 0, 0});
        world.step(kDt);
        ASSERT_EQ(idle.transform().position(), Vec3(0.2f * static_cast<float>(i), 0, 0));
        ASSERT_EQ(idle.velocity, Vec3(0));
    }
    // A teleport too.
    idle.transform().setPosition({-6, 0, 6});
    frames(2);
    EXPECT_EQ(idle.transform().position(), Vec3(-6, 0, 6));
    // Its path starts where the object is now.
    idle.SetDestination({-6, 0, -6});
    // From z = 6 to z = -6 is 12 m. A path from a stale position would have another length.
    EXPECT_NEAR(idle.remainingDistance, 12, 0.05f);
    frames(1);
    EXPECT_NEAR(idle.transform().position().x, -6, 0.01f);
    EXPECT_LT(idle.transform().position().z, 6);
    idle.ResetPath();
    EXPECT_EQ(idle.remainingDistance, 0);
    EXPECT_FALSE(idle.hasPath);

    // Another agent walking into it does not shove its object either.
    const Vec3 p = idle.transform().position();
    // The walker's line passes only 0.1 m beside the standing agent, close enough to push it if
    // that were possible.
    NavMeshAgent& walker = agentAt(p + Vec3(-6, 0, 0.1f), "Walker");
    walker.SetDestination(p + Vec3(6, 0, 0));
    for (int i = 0; i < 150; ++i) {
        world.step(kDt);
        ASSERT_EQ(idle.transform().position(), p) << "frame " << i;
    }
    // Nor its place in the crowd: sent off, it sets out from where its object stands.
    idle.SetDestination(p + Vec3(0, 0, 8));
    // A shove that moved only the agent's hidden place in the crowd would show up here as a
    // distance other than 8.
    EXPECT_NEAR(idle.remainingDistance, 8, 0.05f);
    world.step(kDt);
    EXPECT_LT(glm::distance(idle.transform().position(), p), 0.1f);
}

TEST_F(NavigationTest, AChasedTargetIsFollowedAsItMoves) {
    build(flatGround());
    NavMeshAgent& chaser = agentAt({-15, 0, -10});
    chaser.speed = 5;
    chaser.stoppingDistance = 1.5f;
    Vec3 target(-5, 0, 5);
    for (int i = 0; i < 300; ++i) {
        target.x += 1.5f * kDt;         // walks along +x at 1.5 m/s
        // Renewing the destination must not cost the chaser its speed. In 10 s the target walks 15
        // m, from x = -5 to 10, and the chaser has to catch up and keep up.
        chaser.SetDestination(target);  // renewed every frame
        world.step(kDt);
    }
    EXPECT_LT(flatDistance(chaser.transform().position(), target), 1.5f + 0.3f);
}

TEST_F(NavigationTest, APathPlannedOverFramesReportsTheDistanceStillToGo) {
    NavMeshSettings s = flatGround();
    s.plansPerFrame = 0;  // every path goes through the crowd's queue
    s.boxes.push_back(box({0, 1, 0}, {2, 2, 30}, false));  // a wall across the way
    build(s);
    NavMeshAgent& a = agentAt({-10, 0, 0});
    ASSERT_TRUE(a.SetDestination({10, 0, 0}));
    EXPECT_TRUE(a.pathPending);
    // Not the length of a partial corridor: at least the straight line to the destination.
    EXPECT_GE(a.remainingDistance, 20 - 0.01f);
    // With the loop condition below, this keeps the loop from ending before a pending path has
    // been seen.
    bool sawPending = false;
    float planned = 0;
    for (int i = 0; i < 30 && (a.pathPending || !sawPending); ++i) {
        sawPending |= a.pathPending;
        if (a.pathPending) {
            EXPECT_GE(a.remainingDistance,
                      flatDistance(a.transform().position(), {10, 0, 0}) - 0.01f);
        }
        world.step(kDt);
        // Read after each step, so when the loop ends it holds the distance from the frame in
        // which the plan was finished.
        planned = a.remainingDistance;
    }
    ASSERT_FALSE(a.pathPending);
    // Round the wall's end, 15 m off the straight line.
    EXPECT_GT(planned, 2 * std::sqrt(10.0f * 10 + 15 * 15) - 1);
    ASSERT_GT(untilArrived(a, 1200), 0);
    EXPECT_NEAR(flatDistance(a.transform().position(), {10, 0, 0}), 0, 0.06f);
}

TEST_F(NavigationTest, AThousandAgentsShareOneCrowd) {
    NavMeshSettings s = flatGround(60);
    // Far below the 1000 agents added, so the capacity has to grow while others are already in the
    // crowd.
    s.maxAgents = 64;  // it grows as they join
    build(s);
    std::vector<NavMeshAgent*> agents;
    for (int i = 0; i < 1000; ++i) {
        // Forty agents to a row, 2.5 m apart: x runs from -50 to 47.5 and z over 25 rows from -50
        // to 10. With 30 m to walk the last row ends at z = 40, still on the ground.
        const float x = -50 + static_cast<float>(i % 40) * 2.5f;
        const float z = -50 + static_cast<float>(i / 40) * 2.5f;
        NavMeshAgent& a = agentAt({x, 0, z}, "A" + std::to_string(i));
        a.radius = 0.4f;
        a.stoppingDistance = 0.5f;
        // The pointers are used until the end of the test, so adding further agents must not move
        // the earlier components.
        agents.push_back(&a);
    }
    EXPECT_GE(nav.crowdCapacity(), 1000);
    for (auto* a : agents) a->SetDestination(a->transform().position() + Vec3(0, 0, 30));
    int arrived = 0;
    for (int f = 0; f < 600 && arrived < 1000; ++f) {
        world.step(kDt);
        // Counted afresh each frame, since a neighbour may set an agent that has arrived moving
        // again.
        arrived = 0;
        for (auto* a : agents)
            arrived += !a->pathPending && a->velocity == Vec3(0) &&
                       a->remainingDistance <= a->stoppingDistance;
    }
    EXPECT_EQ(arrived, 1000);
    for (auto* a : agents) ASSERT_TRUE(a->isOnNavMesh);
}

TEST_F(NavigationTest, RunsRepeatBitForBit) {
    // Makes a world, a mesh and agents of its own on each call, so the second run inherits nothing
    // from the first.
    auto run = [] {
        World w;
        auto& n = *w.system<NavigationSystem>();
        NavMeshSettings s = flatGround();
        s.boxes.push_back(box({0, 1, 0}, {4, 2, 4}, false));
        n.build(s, "test");
        std::vector<NavMeshAgent*> agents;
        for (int i = 0; i < 12; ++i) {
            auto& o = w.createObject("A");
            o.transform().setPosition({-12, 0, static_cast<float>(i) - 6});
            agents.push_back(&o.addComponent<NavMeshAgent>());
            // Starts and goals are mirrored, z from i - 6 to 6 - i, so the agents cross each
            // other's way and meet the box, and steering among them is part of what must repeat.
            agents.back()->SetDestination({12, 0, 6 - static_cast<float>(i)});
        }
        std::vector<Vec3> out;
        for (int f = 0; f < 200; ++f) {
            w.step(kDt);
            for (auto* a : agents) out.push_back(a->transform().position());
        }
        return out;
    };
    // Compares all 200 * 12 = 2400 positions exactly, so a difference in any frame fails and not
    // only one at the end.
    EXPECT_EQ(run(), run());
}

TEST(NavigationBuild, TheHillyLevelBuildsAndAgentsCrossIt) {
    LogCapture logs;
    const NavGeometry level = test::hillyLevel(120, 1, 20);
    World world;
    world.system<NavigationSystem>()->setGeometrySource(
        [&](World&, NavGeometry& out) { out.append(level); });
    auto& nav = *world.system<NavigationSystem>();
    NavMeshSettings s;
    s.cache = false;
    ASSERT_TRUE(nav.build(s, "hills"));
    // More than one tile, so the long path below also tests that neighbouring tiles are joined.
    EXPECT_GT(nav.tileCount(), 1);
    auto& o = world.createObject("Goat");
    // The height comes from the level's own function, which sets the agent on the surface to begin
    // with.
    o.transform().setPosition({10, test::hillHeight(10, 10), 10});
    auto& a = o.addComponent<NavMeshAgent>();
    ASSERT_TRUE(a.isOnNavMesh);
    ASSERT_TRUE(a.SetDestination({110, test::hillHeight(110, 100), 100}));
    EXPECT_FALSE(a.pathPartial);
    // At most 100 s for a way of about 135 m in a straight line, from (10, 10) to (110, 100).
    for (int i = 0; i < 3000 && (i == 0 || a.velocity != Vec3(0)); ++i) world.step(kDt);
    const Vec3 p = a.transform().position();
    EXPECT_LT(flatDistance(p, {110, 0, 100}), 0.1f);
    // It walks on the surface of the hills, not through them.
    EXPECT_NEAR(p.y, test::hillHeight(p.x, p.z), 0.4f);
}

}  // namespace
