// What a frame of the hunting level costs headless: the whole Werewolf_gamplay scene (terrain,
// forest, fifteen animals with their agents and markers, the wolf with its mover, controller,
// animator and camera rig, the HUD with its timer and mission list), stepped at 60 Hz while the
// wolf walks a wide circle. Each iteration is one World::step, so physics, animation,
// navigation, tweens, culling and the game's hooks are all in it.
//
// The wolf is driven two ways: through the player-input actions (move held, a steady look turn),
// and through the HUD as a finger would, the joystick held and the look area dragged.
//
// Counters: the world step's median and 99th percentile (p50_ms, p99_ms; the benchmark's time
// is the mean), the shares of the step in the physics and navigation phases, and
// allocs_per_frame, the heap allocations of the measured frames (after a warm-up) divided by the
// frames.
//
// The third case is the game being played: every animal patrolling and the demo hunting them
// through the on-screen controls (engagements, strikes, kill sequences, the completion panels
// and the level reloaded for the next hunt), ten minutes of game time. Only the world's step is
// timed; the demo's own look at the world before each frame is not.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <vector>

#include "bench/support/alloc_counter.h"
#include "cli/Demo.h"
#include "platform/engine.h"
#include "platform/input.h"
#include "platform/prefs.h"
#include "platform/ui.h"

namespace {

using namespace wh;

constexpr float kDt = 1.f / 60.f;

struct Level {
    Level() {
        auto errors = w.loadSceneNow("Werewolf_gamplay");
        for (const auto& e : errors) std::fprintf(stderr, "%s\n", e.toString().c_str());
        ok = errors.empty();
    }
    std::unique_ptr<PrefsStore> store = PrefsStore::inMemory();
    World w{WorldConfig{{}, 1, store.get()}};
    bool ok = false;
};

// Each frame's world step timed on its own: the mean is the benchmark's time; p50_ms and
// p99_ms are the median and the 99th percentile; physics_share and navigation_share the parts
// of the step in those two phases (Bullet and Detour with the runtime's own work around them).
template <class BeforeFrame>
void measureSteps(benchmark::State& state, World& w, BeforeFrame&& beforeFrame) {
    for (int i = 0; i < 300; ++i) {  // warm-up: starts, first paths, lists grown
        beforeFrame();
        w.step(kDt);
    }
    std::vector<double> ms;
    ms.reserve(1 << 20);
    double physics = 0, navigation = 0, total = 0;
    const long long before = wh::bench::allocations();
    for (auto _ : state) {
        beforeFrame();
        const auto t0 = std::chrono::steady_clock::now();
        w.step(kDt);
        const auto t1 = std::chrono::steady_clock::now();
        const double s = std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(s);
        if (ms.size() < ms.capacity()) ms.push_back(s * 1e3);
        const auto& p = w.lastProfile();
        physics += p.physics;
        navigation += p.navigation;
        total += p.total();
    }
    const auto frames = static_cast<double>(state.iterations());
    state.counters["allocs_per_frame"] =
        frames > 0 ? static_cast<double>(wh::bench::allocations() - before) / frames : 0;
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) {
        return ms[static_cast<size_t>(q * static_cast<double>(ms.size() - 1))];
    };
    state.counters["p50_ms"] = at(0.5);
    state.counters["p99_ms"] = at(0.99);
    if (total > 0) {
        state.counters["physics_share"] = physics / total;
        state.counters["navigation_share"] = navigation / total;
    }
}

void measure(benchmark::State& state, World& w) {
    measureSteps(state, w, [] {});
}

// Move held forward, the camera turning half a degree a frame: a circle of about 4 m.
void BM_LevelWalkingByInput(benchmark::State& state) {
    Level l;
    if (!l.ok) return state.SkipWithError("Werewolf_gamplay did not load");
    auto* input = l.w.system<InputSystem>();
    input->queueAction(InputDevice::Keyboard, "move", Vec2(0, 1));
    input->queueAction(InputDevice::Mouse, "look", Vec2(0.5f, 0));
    measure(state, l.w);
}
BENCHMARK(BM_LevelWalkingByInput)->Unit(benchmark::kMicrosecond)->UseManualTime();

// The same walk from the HUD: a finger holds the joystick forward and another drags the look
// area a few pixels every frame, so pointer routing and the controls' events run each frame.
void BM_LevelWalkingByTouch(benchmark::State& state) {
    Level l;
    if (!l.ok) return state.SkipWithError("Werewolf_gamplay did not load");
    auto* ui = l.w.system<UISystem>();
    const Vec2 stick(250, 230 + 120);  // the joystick's centre, pushed fully forward
    ui->queuePointer(0, PointerPhase::Down, stick - Vec2(0, 60));
    ui->queuePointer(0, PointerPhase::Move, stick, 1);
    ui->queuePointer(1, PointerPhase::Down, Vec2(1400, 500));
    int frame = 0;
    measureSteps(state, l.w, [&] {
        ui->queuePointer(1, PointerPhase::Move,
                         Vec2(1400.f + static_cast<float>(frame++ % 2), 500));
    });
}
BENCHMARK(BM_LevelWalkingByTouch)->Unit(benchmark::kMicrosecond)->UseManualTime();

// Ten minutes of the demo hunting, from a fresh save. Figures: the mean frame (the benchmark's
// time), the median, the 99th percentile and the worst frame; the kills made; allocations per
// frame over the frames that load no scene and are at least a second past the last load.
void BM_LevelDemoHunting(benchmark::State& state) {
    Level l;
    if (!l.ok) return state.SkipWithError("Werewolf_gamplay did not load");
    std::ostringstream events;
    cli::Demo demo(l.w, events, 0);
    std::vector<double> ms;
    ms.reserve(static_cast<size_t>(state.max_iterations));
    long long steadyAllocs = 0, steadyFrames = 0, loads = 0;
    int sinceLoad = 0;
    for (auto _ : state) {
        demo.beforeFrame();
        const long long a0 = wh::bench::allocations();
        const auto t0 = std::chrono::steady_clock::now();
        l.w.step(kDt);
        const auto t1 = std::chrono::steady_clock::now();
        const long long allocs = wh::bench::allocations() - a0;
        const double s = std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(s);
        ms.push_back(s * 1e3);
        if (l.w.lastProfile().load > 0.1) {  // milliseconds: a scene was loaded
            ++loads;
            sinceLoad = 0;
        } else if (++sinceLoad > 60) {
            steadyAllocs += allocs;
            ++steadyFrames;
        }
    }
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) {
        return ms[static_cast<size_t>(q * static_cast<double>(ms.size() - 1))];
    };
    state.counters["p50_ms"] = at(0.5);
    state.counters["p99_ms"] = at(0.99);
    state.counters["max_ms"] = ms.back();
    state.counters["kills"] = demo.kills();
    state.counters["scene_loads"] = static_cast<double>(loads);
    state.counters["allocs_per_frame"] =
        steadyFrames ? static_cast<double>(steadyAllocs) / static_cast<double>(steadyFrames) : 0;
}
BENCHMARK(BM_LevelDemoHunting)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(36000);

}  // namespace

BENCHMARK_MAIN();
