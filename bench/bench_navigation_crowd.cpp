// The navigation phase of a frame with many agents on the game-sized hilly level (300 × 300 m,
// 100 boxes): each agent walks to a random point within 25 m and, once there, is sent to the
// next. They start spread over the whole level. Frames of 1/30 s;
// only navigation runs in them.
//
//   BM_Crowd/agents:N/avoidance   N agents with the named avoidance quality
//
// Counters: us_per_frame (mean), p99_us and max_us of single frames, plans_per_frame (new
// destinations a frame), resting (the share of agents standing), us_per_agent, and
// allocs_per_frame (heap allocations in the frames and the new destinations: none expected). The
// per-agent cost is what counts against the 2 ms frame of 1,000 creatures with physics.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/alloc_counter.h"
#include "platform/log.h"
#include "platform/navigation.h"
#include "tests/support/nav_terrain.h"

namespace {

// The terrain is generated on the first call and then shared by every benchmark in the process, so
// later runs don't pay for it again.
const wh::NavGeometry& level() {
    static const wh::NavGeometry g = wh::test::hillyLevel();
    return g;
}

// Partially sorts the caller's vector in place, which changes the order but not the values, so it
// can be called again on the same data. The rank is rounded down: with 300 frames, p = 0.99 gives
// index 296, the fourth largest, and p = 1 gives index 299, the maximum.
double percentile(std::vector<double>& v, double p) {
    if (v.empty()) return 0.0;
    const auto k = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1));
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
    return v[k];
}

// The pause is how many seconds an agent stands at its destination before it gets the next one;
// with 0 it is sent on in the frame its arrival is seen.
void run(benchmark::State& state, const std::string& avoidance, float pause) {
    wh::log::setSink([](wh::log::Level l, std::string_view text) {
        if (l != wh::log::Level::Info)
            std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    });
    {
        // The inner block destroys the world before the log sink is reset, so messages from its
        // teardown still pass through the filter above.
        wh::World world;
        auto& nav = *world.system<wh::NavigationSystem>();
        nav.setGeometrySource([](wh::World&, wh::NavGeometry& out) { out.append(level()); });
        wh::NavMeshSettings s;
        s.cache = false;
        s.avoidance = avoidance;
        s.maxAgents = static_cast<int>(state.range(0));
        nav.build(s, "bench");
        wh::Random& rng = world.random();
        // Draws an offset of up to 25 m on each axis, so a corner of the square is about 35 m
        // away, and clamps it to stay 5 m inside the level: 290 + 20 becomes 295. The height of p
        // is ignored. Points with no mesh within reach are drawn again until one is found.
        auto somewhereNear = [&](wh::Vec3 p) {
            for (;;) {
                const float x = std::clamp(p.x + rng.range(-25.0f, 25.0f), 5.0f, 295.0f);
                const float z = std::clamp(p.z + rng.range(-25.0f, 25.0f), 5.0f, 295.0f);
                if (auto q = nav.samplePosition({x, wh::test::hillHeight(x, z), z}, 2)) return *q;
            }
        };
        std::vector<wh::NavMeshAgent*> agents;
        while (static_cast<int64_t>(agents.size()) < state.range(0)) {
            auto& o = world.createObject("Animal");
            const float x = rng.range(5.0f, 295.0f), z = rng.range(5.0f, 295.0f);
            o.transform().setPosition(somewhereNear({x, 0, z}));
            auto& a = o.addComponent<wh::NavMeshAgent>();
            // An agent that found no mesh is dropped and another is tried, so the list ends with
            // exactly the requested number.
            if (!a.isOnNavMesh) {
                world.destroy(o);
                continue;
            }
            a.stoppingDistance = 0.5f;
            a.speed = 2 + rng.value() * 3;
            a.SetDestination(somewhereNear(o.transform().position()));
            agents.push_back(&a);
        }
        const float dt = 1.0f / 30.0f;
        for (int i = 0; i < 60; ++i) world.step(dt);  // paths planned, everyone under way

        std::vector<double> frames;
        // Reserved before the allocation count starts, so storing the frame times adds nothing to
        // allocs_per_frame.
        frames.reserve(1 << 16);
        long plans = 0;
        std::vector<float> standing(agents.size(), 0);
        long resting = 0;
        const long long allocationsBefore = wh::bench::allocations();
        for (auto _ : state) {
            for (size_t i = 0; i < agents.size(); ++i) {
                auto* a = agents[i];
                // Arrived means a finished path with no more than the stopping distance left; an
                // agent without a path is neither counted as resting nor sent on.
                if (!a->hasPath || a->pathPending || a->remainingDistance > a->stoppingDistance)
                    continue;
                ++resting;
                // A 4 s pause lasts about 120 frames of 1/30 s. With no pause the test fails at
                // once, so each arrival counts as one resting frame and one plan.
                if ((standing[i] += dt) < pause) continue;
                standing[i] = 0;
                a->SetDestination(somewhereNear(a->transform().position()));
                ++plans;
            }
            // Only the step goes into the frame times. The new destinations above are outside
            // them, though their allocations are counted and the benchmark's own time includes
            // them.
            const auto t0 = std::chrono::steady_clock::now();
            world.step(dt);
            frames.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0)
                    .count());
        }
        // Read before the counters are filled, since inserting those allocates too.
        const long long allocations = wh::bench::allocations() - allocationsBefore;
        double sum = 0;
        for (double f : frames) sum += f;
        const double mean = frames.empty() ? 0 : sum / static_cast<double>(frames.size());
        state.counters["us_per_frame"] = mean;
        state.counters["us_per_agent"] = mean / static_cast<double>(agents.size());
        state.counters["p99_us"] = percentile(frames, 0.99);
        state.counters["max_us"] = percentile(frames, 1.0);
        state.counters["plans_per_frame"] =
            static_cast<double>(plans) / static_cast<double>(std::max<size_t>(frames.size(), 1));
        state.counters["allocs_per_frame"] =
            static_cast<double>(allocations) /
            static_cast<double>(std::max<size_t>(frames.size(), 1));
        // The share is taken over agent-frames: 30,000 resting among 1,000 agents in 300 frames
        // gives 0.1.
        state.counters["resting"] =
            static_cast<double>(resting) /
            static_cast<double>(std::max<size_t>(frames.size() * agents.size(), 1));
    }
    wh::log::resetSink();
}

void BM_Crowd(benchmark::State& state, std::string avoidance) {
    run(state, avoidance, 0);
}
void BM_Patrol(benchmark::State& state, std::string avoidance) {
    run(state, avoidance, 4);
}

// The fixed 300 iterations make each run cover 10 s of game time after the warm-up, whatever the
// speed of the machine.
BENCHMARK_CAPTURE(BM_Crowd, none, std::string("none"))
    ->ArgName("agents")
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(300);
BENCHMARK_CAPTURE(BM_Crowd, low, std::string("low"))
    ->ArgName("agents")
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(300);
BENCHMARK_CAPTURE(BM_Crowd, medium, std::string("medium"))
    ->ArgName("agents")
    ->Arg(1000)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(300);
BENCHMARK_CAPTURE(BM_Patrol, none, std::string("none"))
    ->ArgName("agents")
    ->Arg(1000)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(300);
BENCHMARK_CAPTURE(BM_Patrol, low, std::string("low"))
    ->ArgName("agents")
    ->Arg(1000)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(300);

}  // namespace

BENCHMARK_MAIN();
