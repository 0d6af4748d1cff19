// The hunting field: the platform kinds alone (no game code) under the level's kind of load.
//
// Flat ground 200 x 200 m with 40 static 2 m boxes; the wolf, a character mover (r 0.5 m,
// h 2 m, gravity -15 m/s²), walks at 5 m/s along the tangent of a 30 m circle round the origin,
// counter-clockwise seen from above, probing the ground with a sphere (r 0.28 m, 0.14 m above its
// feet) every frame, a 5 m trigger sphere riding along; N animals, each a capsule body
// (r 0.4 m, h 1.2 m) with a child trigger sphere of 1 m, steered by a navigation agent (r 0.4 m,
// 2 m/s, 8 m/s², stopping distance 0.5 m) between four waypoints of its own. Frames of 1/60 s:
// 60 to warm up, then 3,600 counted.
//
//   bench_hunting_field            N = 15, 100 and 1000
//   bench_hunting_field --n N      one size
//
// One JSON line per N: n, frames, seconds, fps, enters, exits, arrivals, navmesh_build_s,
// allocs_per_frame, and the shares of the frame spent in physics, navigation and the rest.
#include <unistd.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/alloc_counter.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/navigation.h"
#include "platform/physics.h"

using namespace wh;

namespace {

constexpr float kFrame = 1.f / 60;
constexpr int kWarmUp = 60;
constexpr int kCounted = 3600;

// x = (1664525 x + 1013904223) mod 2^32, u = x / 2^32.
struct Lcg {
    uint32_t x;
    double u() {
        x = 1664525u * x + 1013904223u;
        return x / 4294967296.0;
    }
};

struct Counts {
    long enters = 0, exits = 0, arrivals = 0;
};
Counts g_counts;

// The wolf's sphere counts what meets it; only animals' spheres are on the layer it sees.
class WolfSense : public Component {
  public:
    void onTriggerEnter(Collider&) override { ++g_counts.enters; }
    void onTriggerExit(Collider&) override { ++g_counts.exits; }
};

class WolfWalk : public Component {
  public:
    CharacterController* mover = nullptr;
    float vertical = 0;
    int grounded = 0;
    void onFrame() override {
        const float dt = world().time().deltaTime;
        Vec3 p = transform().position();
        bool onGround =
            physics(world()).checkSphere(p + Vec3(0, 0.14f, 0), 0.28f, LayerMask::of(0));
        grounded += onGround;
        if (onGround && vertical < 0) vertical = -2;
        vertical += -15 * dt;
        Vec3 radial(p.x, 0, p.z);
        if (glm::dot(radial, radial) < 1e-6f) radial = Vec3(1, 0, 0);
        Vec3 tangent = glm::normalize(glm::cross(kUp, glm::normalize(radial)));
        mover->Move(tangent * 5.f * dt + Vec3(0, vertical * dt, 0));
    }
};

class Patrol : public Component {
  public:
    NavMeshAgent* agent = nullptr;
    Vec3 points[4];
    Lcg* choices = nullptr;
    void onFrame() override {
        if (agent->remainingDistance <= agent->stoppingDistance && !agent->pathPending) {
            ++g_counts.arrivals;
            int k = std::min(3, static_cast<int>(choices->u() * 4));
            agent->SetDestination(points[k]);
        }
    }
};

const bool kRegistered = [] {
    registerType<WolfSense>("BenchWolfSense");
    registerType<WolfWalk>("BenchWolfWalk");
    registerType<Patrol>("BenchPatrol");
    return true;
}();

struct Field {
    std::unique_ptr<World> world;
    std::vector<Vec3> boxes;
    Lcg choices{777};
    double buildSeconds = 0;
};

bool insideGrownBox(const std::vector<Vec3>& boxes, double x, double z) {
    for (const Vec3& b : boxes)
        if (std::abs(x - b.x) <= 2.0 && std::abs(z - b.z) <= 2.0) return true;  // 1 m + 1 m
    return false;
}

// Layers: 0 ground and boxes, 1 the wolf, 2 the animals' bodies, 3 the animals' spheres.
std::unique_ptr<Field> build(int n, const std::filesystem::path& assets) {
    auto f = std::make_unique<Field>();
    f->world = std::make_unique<World>(WorldConfig{assets, 1});
    World& w = *f->world;
    auto errors = w.loadSceneNow("hunting_field");
    if (!errors.empty()) {
        for (auto& e : errors) std::fprintf(stderr, "%s\n", e.toString().c_str());
        std::exit(2);
    }
    Lcg rng{12345};
    for (int i = 0; i < 40; ++i) {
        double x = -90 + 180 * rng.u(), z = -90 + 180 * rng.u();
        f->boxes.emplace_back(static_cast<float>(x), 1.f, static_cast<float>(z));
    }
    // The boxes are in the scene file too, where the same generator put them, so that the
    // navigation mesh is built round them at load.

    SceneObject& wolf = w.createObject("Wolf");
    wolf.setLayer(1);
    wolf.transform().setPosition({30, 0, 0});
    auto& cc = wolf.addComponent<CharacterController>();
    cc.radius = 0.5f;
    cc.height = 2.0f;
    cc.center = {0, 1, 0};
    SceneObject& sense = w.createObject("Sense", &wolf);
    sense.setLayer(1);
    auto& sphere = sense.addComponent<SphereCollider>();
    sphere.radius = 5;
    sphere.isTrigger = true;
    sense.addComponent<WolfSense>();
    wolf.addComponent<WolfWalk>().mover = &cc;

    for (int i = 0; i < n; ++i) {
        Vec3 wp[4];
        for (auto& p : wp) {
            double x, z;
            do {
                x = -95 + 190 * rng.u();
                z = -95 + 190 * rng.u();
            } while (insideGrownBox(f->boxes, x, z));
            p = Vec3(static_cast<float>(x), 0, static_cast<float>(z));
        }
        SceneObject& a = w.createObject("Animal");
        a.setLayer(2);
        a.transform().setPosition(wp[0]);
        auto& cap = a.addComponent<CapsuleCollider>();
        cap.radius = 0.4f;
        cap.height = 1.2f;
        cap.center = {0, 0.6f, 0};
        a.addComponent<Rigidbody>().isKinematic = true;
        SceneObject& eye = w.createObject("Sphere", &a);
        eye.setLayer(3);
        eye.transform().setLocalPosition({0, 0.6f, 0});
        auto& t = eye.addComponent<SphereCollider>();
        t.radius = 1;
        t.isTrigger = true;
        auto& agent = a.addComponent<NavMeshAgent>();
        agent.radius = 0.4f;
        agent.speed = 2;
        agent.acceleration = 8;
        agent.stoppingDistance = 0.5f;
        auto& patrol = a.addComponent<Patrol>();
        patrol.agent = &agent;
        std::copy(std::begin(wp), std::end(wp), patrol.points);
        patrol.choices = &f->choices;
    }
    f->buildSeconds = w.system<NavigationSystem>()->lastBuildSeconds();
    return f;
}

void writeScene(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir / "scenes");
    // The 40 boxes, at the places the generator gives (the same sequence as build()).
    Lcg rng{12345};
    std::string objects =
        R"({"name": "Ground", "position": [0, -0.5, 0], "components": [)"
        R"({"type": "BoxCollider", "size": [200, 1, 200], "navArea": "walkable"}]})";
    for (int i = 0; i < 40; ++i) {
        double x = -90 + 180 * rng.u(), z = -90 + 180 * rng.u();
        objects += R"(, {"name": "Box", "tag": "Box", "position": [)" + std::to_string(x) +
                   ", 1, " + std::to_string(z) +
                   R"(], "components": [{"type": "BoxCollider", "size": [2, 2, 2]}]})";
    }
    std::string scene = R"({"settings": {"layers": ["Default", "Wolf", "Animal", "Sense"],
        "physics": {"ignore": [["Sense", "Sense"], ["Sense", "Animal"], ["Wolf", "Animal"]]},
        "navigation": {"agentRadius": 0.4, "agentHeight": 1.2, "agentClimb": 0.4,
                       "agentMaxSlope": 45, "cellSize": 0.3, "cellHeight": 0.2, "cache": false,
                       "maxAgents": 1024}},
        "objects": [)" + objects +
                        "]}";
    FILE* out = std::fopen((dir / "scenes" / "hunting_field.json").c_str(), "w");
    std::fputs(scene.c_str(), out);
    std::fclose(out);
}

void run(int n, const std::filesystem::path& assets) {
    g_counts = {};
    auto f = build(n, assets);
    World& w = *f->world;
    for (int i = 0; i < kWarmUp; ++i) w.step(kFrame);
    g_counts = {};
    double physicsMs = 0, navigationMs = 0, totalMs = 0;
    long long allocBefore = bench::allocations();
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kCounted; ++i) {
        w.step(kFrame);
        const auto& p = w.lastProfile();
        physicsMs += p.physics;
        navigationMs += p.navigation;
        totalMs += p.total();
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    long long allocs = bench::allocations() - allocBefore;
    double rest = std::max(0.0, totalMs - physicsMs - navigationMs);
    std::printf(
        "{\"n\": %d, \"frames\": %d, \"seconds\": %.4f, \"fps\": %.1f, \"ms_per_frame\": %.4f, "
        "\"enters\": %ld, \"exits\": %ld, \"arrivals\": %ld, \"navmesh_build_s\": %.4f, "
        "\"allocs_per_frame\": %.3f, \"physics_share\": %.3f, \"navigation_share\": %.3f, "
        "\"rest_share\": %.3f}\n",
        n, kCounted, seconds, kCounted / seconds, seconds * 1000 / kCounted, g_counts.enters,
        g_counts.exits, g_counts.arrivals, f->buildSeconds, static_cast<double>(allocs) / kCounted,
        physicsMs / totalMs, navigationMs / totalMs, rest / totalMs);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> sizes = {15, 100, 1000};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--n") == 0 && i + 1 < argc) {
            sizes = {std::atoi(argv[++i])};
            if (sizes[0] <= 0) {
                std::fprintf(stderr, "bench_hunting_field: --n needs a positive count\n");
                return 2;
            }
        } else {
            std::fprintf(stderr, "usage: bench_hunting_field [--n N]\n");
            return 2;
        }
    }
    log::setEnabled(false);
    auto dir =
        std::filesystem::temp_directory_path() / ("wolfhunt-field-" + std::to_string(::getpid()));
    writeScene(dir);
    for (int n : sizes) run(n, dir);
    std::filesystem::remove_all(dir);
    return 0;
}
