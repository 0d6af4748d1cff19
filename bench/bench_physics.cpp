// The physics load of the hunting field: flat ground 200 × 200 m, 40 static boxes, the wolf's
// mover moving every frame with its ground probe and a 5 m trigger sphere riding along, and N
// animals, each a kinematic capsule body moved every frame (as navigation will move them) with
// a child trigger sphere of 1 m. Navigation itself is not in these figures: the animals are
// moved along circles by a stand-in component.
//
// Counters per frame (60 Hz frames, 50 Hz physics): the mean frame time is the benchmark's
// time; allocs is heap allocations per frame in steady state; sync_ms, sim_ms, contacts_ms and
// notify_ms are the parts of physics per frame (sim is inside Bullet, which includes the
// trigger overlap tests of our near callback; the rest is ours); pairs is the number of
// touching pairs the last step compared.
//
// BM_Move and BM_GroundProbe time one CharacterController.Move and one sphere probe on flat
// ground among the boxes; BM_MoveOnTerrain the move over a rolling terrain.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "bench/support/alloc_counter.h"
#include "platform/log.h"
#include "platform/physics.h"

using namespace wh;

namespace {

constexpr float kFrame = 1.f / 60;

// Walks the wolf round a wide circle, probing the ground first, as the locomotion does.
class WolfWalker : public Component {
  public:
    CharacterController* cc = nullptr;
    float angle = 0;
    int grounded = 0;
    void onFrame() override {
        float dt = world().time().deltaTime;
        Vec3 p = transform().position();
        if (physics(world()).checkSphere(p + Vec3(0, 0.14f, 0), 0.28f, LayerMask::of(1)))
            ++grounded;
        angle += dt * 0.1f;
        Vec3 dir(std::cos(angle), 0, std::sin(angle));
        cc->Move(dir * 5.3f * dt + Vec3(0, (-2 - 15 * dt) * dt, 0));
    }
};

// Stands in for the navigation agent: moves its animal along a small circle.
class Circler : public Component {
  public:
    Vec3 centre{0};
    float radius = 3, phase = 0, speed = 0.5f;
    void onFrame() override {
        phase += speed * world().time().deltaTime;
        transform().setPosition(centre + Vec3(std::cos(phase), 0, std::sin(phase)) * radius);
    }
};

const bool kRegistered = [] {
    registerType<WolfWalker>("WolfWalker");
    registerType<Circler>("Circler");
    return true;
}();

struct Field {
    std::unique_ptr<World> world;
    CharacterController* wolf = nullptr;
};

Field buildField(int animals) {
    Field f;
    f.world = std::make_unique<World>(WorldConfig{{}, 7});
    World& w = *f.world;
    SceneObject& ground = w.createObject("Ground");
    ground.setLayer(1);
    ground.transform().setPosition({0, -0.5f, 0});
    ground.addComponent<BoxCollider>().size = {200, 1, 200};
    for (int i = 0; i < 40; ++i) {
        SceneObject& b = w.createObject("Rock");
        b.setLayer(1);
        b.transform().setPosition(
            {w.random().range(-90.f, 90.f), 1, w.random().range(-90.f, 90.f)});
        b.transform().setLocalEulerAngles({0, w.random().range(0.f, 90.f), 0});
        b.addComponent<BoxCollider>().size = {w.random().range(1.f, 4.f), 2,
                                              w.random().range(1.f, 4.f)};
    }
    SceneObject& wolf = w.createObject("Wolf");
    wolf.setLayer(2);
    wolf.transform().setPosition({0, 0, -40});
    auto& cc = wolf.addComponent<CharacterController>();
    cc.radius = 0.4f;
    cc.height = 1.2f;
    cc.center = {0, 0.6f, 0};
    auto& sphere = wolf.addComponent<SphereCollider>();
    sphere.radius = 5;
    sphere.isTrigger = true;
    wolf.addComponent<WolfWalker>().cc = &cc;
    f.wolf = &cc;
    for (int i = 0; i < animals; ++i) {
        SceneObject& a = w.createObject("Animal");
        a.setLayer(3);
        auto& c = a.addComponent<Circler>();
        c.centre = {w.random().range(-95.f, 95.f), 0, w.random().range(-95.f, 95.f)};
        c.phase = w.random().range(0.f, 6.28f);
        a.transform().setPosition(c.centre);
        auto& cap = a.addComponent<CapsuleCollider>();
        cap.radius = 0.4f;
        cap.height = 1.4f;
        cap.center = {0, 0.7f, 0};
        a.addComponent<Rigidbody>().isKinematic = true;
        SceneObject& eye = w.createObject("Detection", &a);
        eye.transform().setLocalPosition({0, 0.7f, 0});
        auto& t = eye.addComponent<SphereCollider>();
        t.radius = 1;
        t.isTrigger = true;
    }
    return f;
}

void BM_HuntingField(benchmark::State& state) {
    log::setEnabled(false);
    Field f = buildField(static_cast<int>(state.range(0)));
    World& w = *f.world;
    for (int i = 0; i < 120; ++i) w.step(kFrame);  // settle: first contacts, capacities
    long long frames = 0;
    long long allocBefore = bench::allocations();
    const auto& p = physics(w).lastProfile();
    double sync = 0, sim = 0, contacts = 0, notify = 0;
    uint64_t steps = p.steps;
    for (auto _ : state) {
        w.step(kFrame);
        ++frames;
        if (p.steps != steps) {
            steps = p.steps;
            sync += p.syncMs;
            sim += p.simulateMs;
            contacts += p.contactsMs;
            notify += p.notifyMs;
        }
    }
    long long allocs = bench::allocations() - allocBefore;
    double n = static_cast<double>(frames);
    state.counters["allocs"] = static_cast<double>(allocs) / n;
    state.counters["sync_ms"] = sync / n;
    state.counters["sim_ms"] = sim / n;
    state.counters["contacts_ms"] = contacts / n;
    state.counters["notify_ms"] = notify / n;
    state.counters["pairs"] = p.touchingPairs;
    log::setEnabled(true);
}
BENCHMARK(BM_HuntingField)->Arg(15)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// Building the field and its first step (every collider placed), then tearing it down.
void BM_FieldLoadAndUnload(benchmark::State& state) {
    log::setEnabled(false);
    double first = 0, teardown = 0;
    for (auto _ : state) {
        Field f = buildField(static_cast<int>(state.range(0)));
        auto t0 = std::chrono::steady_clock::now();
        f.world->step(kFrame);
        auto t1 = std::chrono::steady_clock::now();
        f.world.reset();
        auto t2 = std::chrono::steady_clock::now();
        first += std::chrono::duration<double, std::milli>(t1 - t0).count();
        teardown += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    state.counters["first_step_ms"] = first / static_cast<double>(state.iterations());
    state.counters["teardown_ms"] = teardown / static_cast<double>(state.iterations());
    log::setEnabled(true);
}
BENCHMARK(BM_FieldLoadAndUnload)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_Move(benchmark::State& state) {
    Field f = buildField(100);
    World& w = *f.world;
    for (int i = 0; i < 10; ++i) w.step(kFrame);
    CharacterController& cc = *f.wolf;
    float angle = 0;
    long long allocBefore = bench::allocations();
    long long n = 0;
    for (auto _ : state) {
        angle += 0.002f;
        Vec3 dir(std::cos(angle), 0, std::sin(angle));
        cc.Move(dir * 0.09f + Vec3(0, -0.037f, 0));
        ++n;
    }
    state.counters["allocs"] =
        static_cast<double>(bench::allocations() - allocBefore) / static_cast<double>(n);
    state.counters["grounded"] = cc.isGrounded;
}
BENCHMARK(BM_Move)->Unit(benchmark::kMicrosecond);

// The same walk over a rolling terrain (200 × 200 m, 129 samples a side, hills and noise).
void BM_MoveOnTerrain(benchmark::State& state) {
    World w(WorldConfig{{}, 7});
    SceneObject& ground = w.createObject("Ground");
    auto& t = ground.addComponent<TerrainCollider>();
    t.terrain.size = {200, 200};
    t.terrain.resolution = 129;
    t.terrain.hills = {{{20, 20}, 30, 6}, {{-40, 10}, 20, 3}};
    t.terrain.noise = {0.4f, 8, 3, 3};
    SceneObject& wolf = w.createObject("Wolf");
    wolf.transform().setPosition({0, t.heightAt(0, 0) + 0.2f, 0});
    auto& cc = wolf.addComponent<CharacterController>();
    cc.radius = 0.4f;
    cc.height = 1.2f;
    cc.center = {0, 0.6f, 0};
    for (int i = 0; i < 20; ++i) cc.Move({0, -0.05f, 0});
    float angle = 0;
    long long n = 0, grounded = 0;
    double error = 0;
    for (auto _ : state) {
        angle += 0.005f;  // a circle of 18 m
        Vec3 dir(std::cos(angle), 0, std::sin(angle));
        cc.Move(dir * 0.09f + Vec3(0, -0.037f, 0));
        grounded += cc.isGrounded;
        Vec3 p = wolf.transform().position();
        error = std::max(error, static_cast<double>(std::abs(p.y - t.heightAt(p.x, p.z))));
        ++n;
    }
    state.counters["grounded_share"] = static_cast<double>(grounded) / static_cast<double>(n);
    // The pivot stands off the ground under it on slopes (the capsule's round end touches
    // the slope beside it); this bounds how far.
    state.counters["max_height_error_m"] = error;
}
BENCHMARK(BM_MoveOnTerrain)->Unit(benchmark::kMicrosecond);

void BM_GroundProbe(benchmark::State& state) {
    Field f = buildField(100);
    World& w = *f.world;
    w.step(kFrame);
    PhysicsSystem& ps = physics(w);
    Vec3 p = f.wolf->transform().position();
    bool hit = false;
    for (auto _ : state) {
        hit = ps.checkSphere(p + Vec3(0, 0.14f, 0), 0.28f, LayerMask::of(1));
        benchmark::DoNotOptimize(hit);
    }
    state.counters["hit"] = hit;
}
BENCHMARK(BM_GroundProbe)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
