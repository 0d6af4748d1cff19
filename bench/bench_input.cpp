// Device input through the queue in steady play: each frame the front end reports a few
// controls (stick, mouse, a button now and then) to one player whose object has a listener
// with the four "On..." operations. Reports time and heap allocations per frame.
#include <benchmark/benchmark.h>

#include "bench/support/alloc_counter.h"
#include "platform/app.h"
#include "platform/engine.h"
#include "platform/input.h"
#include "tests/support/frame_loop.h"

namespace {

class Listener : public wh::Component {
  public:
    wh::Vec2 move{0}, look{0};
    bool jump = false, sprint = false;
    void OnMove(wh::Vec2 v) { move = v; }
    void OnLook(wh::Vec2 v) { look = v; }
    void OnJump(bool b) { jump = b; }
    void OnSprint(bool b) { sprint = b; }
};
const bool kRegistered = wh::registerType<Listener>("BenchInputListener", [](auto& t) {
    t.op("OnMove", &Listener::OnMove);
    t.op("OnLook", &Listener::OnLook);
    t.op("OnJump", &Listener::OnJump);
    t.op("OnSprint", &Listener::OnSprint);
});

void BM_InputFrame(benchmark::State& state) {
    const int eventsPerFrame = static_cast<int>(state.range(0));
    wh::World w;
    auto& wolf = w.createObject("Wolf");
    wolf.addComponent<wh::PlayerInput>();
    wolf.addComponent<Listener>();
    auto& sys = *w.system<wh::InputSystem>();
    int frame = 0;
    auto feed = [&] {
        const float s = static_cast<float>(frame % 7) * 0.1f;
        for (int i = 0; i < eventsPerFrame; ++i) {
            switch (i % 4) {
                case 0:
                    sys.queueControl(wh::InputDevice::Keyboard, "wasd", wh::Vec2(s, 1));
                    break;
                case 1:
                    sys.queueControl(wh::InputDevice::Mouse, "delta", wh::Vec2(s * 3, -s));
                    break;
                case 2:
                    sys.queueControl(wh::InputDevice::Keyboard, "space",
                                     wh::Vec2(frame % 20 == 0 ? 1.f : 0.f, 0));
                    break;
                default:
                    sys.queueAction(wh::InputDevice::Keyboard, "sprint", frame % 60 < 30);
                    break;
            }
        }
        ++frame;
    };
    wh::test::timeFrames(state, wh::bench::allocations, 120, [&] {
        feed();
        w.step(1.f / 60.f);
    });
    state.counters["events_per_frame"] = eventsPerFrame;
}
BENCHMARK(BM_InputFrame)->Arg(4)->Arg(32)->Unit(benchmark::kMicrosecond);

// The ad SDK's question from another thread, with the headless device.
void BM_AppQueries(benchmark::State& state) {
    wh::World w;
    auto& app = *w.system<wh::AppServices>();
    long long before = wh::bench::allocations();
    for (auto _ : state) {
        benchmark::DoNotOptimize(app.reachability());
        benchmark::DoNotOptimize(app.systemMemoryMB());
        benchmark::DoNotOptimize(app.localNow());
    }
    state.counters["allocs_per_query"] = benchmark::Counter(
        static_cast<double>(wh::bench::allocations() - before) / state.iterations());
}
BENCHMARK(BM_AppQueries);

}  // namespace

BENCHMARK_MAIN();
