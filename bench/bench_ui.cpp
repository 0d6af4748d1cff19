// The UI and tweens per frame: many tweens playing, a held pointer dragging a control, and a
// tap (press, raycast, release, click) on a HUD of a few hundred elements. Reports time and
// heap allocations per frame.
//
// Measured (release, this machine): 1,000 tweens about 65 us a frame, 100 about 6 us; a drag
// frame on a HUD of 400 elements 2.6 us; a tap there (two raycasts) about 25 us; 0 allocations
// per frame in each.
#include <benchmark/benchmark.h>

#include "bench/support/alloc_counter.h"
#include "platform/tween.h"
#include "platform/ui.h"
#include "tests/support/frame_loop.h"

namespace {

// What an on-screen stick does with a drag: the local point in its rect, out through an event.
class BenchStick : public wh::Component, public wh::PointerHandler {
  public:
    wh::UIEvent<wh::Vec2> output;
    uint32_t pointerEvents() const override {
        return wh::kPointerDown | wh::kDrag | wh::kPointerUp;
    }
    void onDrag(const wh::PointerEventData& e) override {
        wh::Vec2 local;
        if (wh::screenPointToLocalPointInRectangle(*getComponent<wh::RectTransform>(), e.position,
                                                   e.pressEventCamera, local))
            output.invoke(local / 100.f);
    }
};
const bool kStick = wh::registerType<BenchStick>("BenchStick");

wh::SceneObject& element(wh::World& w, wh::SceneObject& parent, wh::Vec2 corner, wh::Vec2 size) {
    auto& o = w.createObject("E", &parent);
    auto& rt = o.addComponent<wh::RectTransform>();
    rt.anchorMin = rt.anchorMax = rt.pivot = wh::Vec2(0);
    rt.anchoredPosition = corner;
    rt.sizeDelta = size;
    o.addComponent<wh::Image>();
    return o;
}

// A HUD: `n` small images in rows over the screen, each in its own panel.
wh::SceneObject& hud(wh::World& w, int n) {
    auto& canvas = w.createObject("Canvas");
    canvas.addComponent<wh::Canvas>();
    for (int i = 0; i < n; ++i) {
        auto& panel = element(w, canvas, {(i % 20) * 96.f, (i / 20) * 60.f}, {90, 50});
        element(w, panel, {5, 5}, {40, 40});
    }
    return canvas;
}

void BM_TweensPlaying(benchmark::State& state) {
    wh::World w;
    auto& canvas = hud(w, static_cast<int>(state.range(0)));
    int i = 0;
    for (auto* panel : canvas.children()) {
        auto& t = panel->addComponent<wh::Tween>();
        t.property = i % 2 ? wh::TweenProperty::AnchoredPosition : wh::TweenProperty::Alpha;
        t.to =
            i % 2 ? wh::TweenValue{wh::Vec4(10, 20, 0, 0), 2} : wh::TweenValue{wh::Vec4(0.2f), 1};
        t.ease = static_cast<wh::Ease>(i % 16);
        t.loops = -1;
        t.loopType = wh::LoopType::Yoyo;
        t.duration = 0.5f + 0.01f * static_cast<float>(i % 50);
        t.onCreate();
        t.restart();
        ++i;
    }
    wh::test::timeFrames(state, wh::bench::allocations, 120, [&] { w.step(1.f / 60.f); });
    state.counters["tweens"] = static_cast<double>(i);
}
BENCHMARK(BM_TweensPlaying)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_PointerDragFrame(benchmark::State& state) {
    wh::World w;
    auto& canvas = hud(w, static_cast<int>(state.range(0)));
    auto& stick = element(w, canvas, {100, 100}, {400, 400});
    auto& s = stick.addComponent<BenchStick>();
    wh::Vec2 last(0);
    s.output.addListener([&](const wh::Vec2& v) { last = v; });
    auto& ui = *w.system<wh::UISystem>();
    ui.queuePointer(1, wh::PointerPhase::Down, {300, 300});
    w.step(1.f / 60.f);
    float x = 0;
    auto frame = [&] {
        x = x > 150 ? -150 : x + 3;
        ui.queuePointer(1, wh::PointerPhase::Move, {300 + x, 300});
        w.step(1.f / 60.f);
    };
    wh::test::timeFrames(state, wh::bench::allocations, 120, frame);
    benchmark::DoNotOptimize(last);
}
BENCHMARK(BM_PointerDragFrame)->Arg(200)->Unit(benchmark::kMicrosecond);

void BM_TapFrame(benchmark::State& state) {
    wh::World w;
    auto& canvas = hud(w, static_cast<int>(state.range(0)));
    int clicks = 0;
    auto& button = canvas.children().back()->addComponent<wh::Button>();
    button.onClick.addListener([&] { ++clicks; });
    const wh::Vec2 at =
        canvas.children().back()->getComponent<wh::RectTransform>()->screenRect().center();
    auto& ui = *w.system<wh::UISystem>();
    auto frame = [&] {
        ui.queuePointer(0, wh::PointerPhase::Down, at);
        ui.queuePointer(0, wh::PointerPhase::Up, at);
        w.step(1.f / 60.f);
    };
    wh::test::timeFrames(state, wh::bench::allocations, 120, frame);
    state.counters["elements"] = static_cast<double>(state.range(0) * 2);
    if (clicks == 0) state.SkipWithError("the taps did not click");
}
BENCHMARK(BM_TapFrame)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
