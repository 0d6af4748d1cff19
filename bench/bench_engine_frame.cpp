// The runtime core's own cost per frame: objects with frame and late-frame hooks, a few timed
// sequences and delayed calls, no physics. Reports time and heap allocations per frame.
#include <benchmark/benchmark.h>

#include "bench/support/alloc_counter.h"
#include "platform/core_components.h"
#include "platform/engine.h"
#include "tests/support/frame_loop.h"

namespace {

void buildWorld(wh::World& w, int objects) {
    for (int i = 0; i < objects; ++i) {
        auto& o = w.createObject("O" + std::to_string(i));
        auto& child = w.createObject("C", &o);
        o.addComponent<wh::HookCounter>();
        child.addComponent<wh::HookCounter>();
        if (i % 10 == 0) {
            auto& t = o.addComponent<wh::ActivationTimeline>();
            t.loop = true;
            t.keys = {{0.5f, wh::ObjectRef(&child), false}, {1.0f, wh::ObjectRef(&child), true}};
            t.startRoutine(t.Play(), "Play");
            o.getComponent<wh::HookCounter>()->invokeRepeating("Ping", 0.1f, 0.1f);
        }
    }
}

void BM_EngineFrame(benchmark::State& state) {
    wh::World w;
    buildWorld(w, static_cast<int>(state.range(0)));
    wh::test::timeFrames(state, wh::bench::allocations, 120, [&] { w.step(1.f / 60.f); });
    state.counters["components"] = static_cast<double>(state.range(0) * 2.1);
}
BENCHMARK(BM_EngineFrame)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
