// What animation controllers cost a frame: N animated characters, each with a locomotion blend
// tree whose clips carry footstep events, crossfades between states driven by their parameters,
// and a state behaviour on every state.
//
// Counters: us_per_frame (the world step alone, which here is nearly all animation; the time
// column also holds the parameter writes), ns_per_animator, footsteps (events heard over the
// whole run, to show that they fire), and allocs_per_frame, heap allocations made by
// steady-state frames (the target is 0: a frame allocates nothing).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "bench/support/alloc_counter.h"
#include "platform/animation.h"

namespace {

// Keeps time in its state, as the game's behaviours do.
class BenchTimer : public wh::StateMachineBehaviour {
  public:
    float time = 0;
    void onStateEnter(wh::Animator&, const wh::StateInfo&) override { time = 0; }
    void onStateUpdate(wh::Animator& a, const wh::StateInfo&) override {
        time += a.world().time().deltaTime;
    }
};

class BenchFeet : public wh::Component {
  public:
    int steps = 0;
    void OnFootstep(wh::AnimationEvent e) {
        if (e.weight > 0.5f) ++steps;
    }
};

const bool kRegistered = [] {
    wh::registerType<BenchTimer>("BenchTimer", [](wh::TypeBuilder<BenchTimer>& t) {
        t.base<wh::StateMachineBehaviour>();
        t.field("time", &BenchTimer::time);
    });
    wh::registerType<BenchFeet>("BenchFeet", [](wh::TypeBuilder<BenchFeet>& t) {
        t.op("OnFootstep", &BenchFeet::OnFootstep);
    });
    return true;
}();

const char* kController = R"({
  "parameters": {"Speed": "float", "MotionSpeed": {"type": "float", "default": 1},
                 "Jump": "bool", "attack": "trigger"},
  "clips": {
    "Idle": {"length": 2, "loop": true},
    "Walk": {"length": 1, "loop": true, "events": [
      {"time": 0.2, "call": "OnFootstep"}, {"time": 0.7, "call": "OnFootstep"}]},
    "Run": {"length": 0.6, "loop": true, "events": [
      {"time": 0.1, "call": "OnFootstep"}, {"time": 0.4, "call": "OnFootstep"}]},
    "Jump": {"length": 0.8},
    "Attack": {"length": 0.9}
  },
  "states": [
    {"name": "Move", "speedParameter": "MotionSpeed",
     "blend": {"parameter": "Speed", "clips": [{"clip": "Idle", "threshold": 0},
       {"clip": "Walk", "threshold": 2}, {"clip": "Run", "threshold": 6}]},
     "behaviours": [{"type": "BenchTimer"}],
     "transitions": [
       {"to": "Jump", "duration": 0.1, "conditions": [{"parameter": "Jump", "mode": "true"}]},
       {"to": "Attack", "duration": 0.1, "conditions": [{"parameter": "attack"}]}]},
    {"name": "Jump", "clip": "Jump", "behaviours": [{"type": "BenchTimer"}],
     "transitions": [{"to": "Move", "duration": 0.2,
       "conditions": [{"parameter": "Jump", "mode": "false"}]}]},
    {"name": "Attack", "clip": "Attack", "behaviours": [{"type": "BenchTimer"}],
     "transitions": [{"to": "Move", "exitTime": 0.9, "duration": 0.15}]}
  ]
})";

void animators(benchmark::State& state) {
    namespace fs = std::filesystem;
    const int n = static_cast<int>(state.range(0));
    fs::path dir = fs::temp_directory_path() / ("wh-bench-animation-" + std::to_string(::getpid()));
    fs::create_directories(dir / "controllers");
    std::ofstream(dir / "controllers" / "walker.json") << kController;
    {
        wh::World world(wh::WorldConfig{dir, 1});
        std::vector<wh::Animator*> all;
        for (int i = 0; i < n; ++i) {
            auto& o = world.createObject("Walker" + std::to_string(i));
            o.addComponent<BenchFeet>();
            auto& a = o.addComponent<wh::Animator>();
            if (!a.setController("walker")) {
                state.SkipWithError("controller did not load");
                return;
            }
            all.push_back(&a);
        }
        const int speed = wh::Animator::stringToHash("Speed");
        const int jump = wh::Animator::stringToHash("Jump");
        const int attack = wh::Animator::stringToHash("attack");
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> speeds(0, 7);
        // Game code writes parameters every frame; each character changes its mind now and then.
        auto drive = [&](uint64_t frame) {
            for (int i = 0; i < n; ++i) {
                wh::Animator& a = *all[i];
                if ((frame + i) % 90 == 0) a.setFloat(speed, speeds(rng));
                a.setBool(jump, (frame + 3 * i) % 240 < 20);
                if ((frame + 7 * i) % 300 == 0) a.setTrigger(attack);
            }
        };
        uint64_t frame = 0;
        for (; frame < 600; ++frame) {  // warm up past every state and crossfade
            drive(frame);
            world.step(1.f / 60);
        }
        long long allocs = 0, frames = 0;
        double seconds = 0;
        for (auto _ : state) {
            drive(frame++);
            long long before = wh::bench::allocations();
            auto t0 = std::chrono::steady_clock::now();
            world.step(1.f / 60);
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            allocs += wh::bench::allocations() - before;
            ++frames;
        }
        if (frames > 0) {
            state.counters["allocs_per_frame"] = static_cast<double>(allocs) / frames;
            state.counters["us_per_frame"] = seconds * 1e6 / frames;
            state.counters["ns_per_animator"] = seconds * 1e9 / frames / n;
            long steps = 0;
            for (auto* a : all) steps += a->getComponent<BenchFeet>()->steps;
            state.counters["footsteps"] = static_cast<double>(steps);
        }
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace

BENCHMARK(animators)->Arg(1)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
