// Thirty minutes of the hunting level with every guide spawner running: the whole
// Werewolf_gamplay scene stepped at 60 Hz while the wolf walks a circle near the start, its
// level timer stretched past the run so that the level does not fail half-way.
//
// Figures, each over the minute that ends at 1, 10 and 30 minutes of game time:
//   guides_Nmin      guides of all spawners in the level at that moment
//   frame_us_Nmin    the mean world step, microseconds of this thread's processor time (the
//                    machine is shared: wall time would count other programs' turns)
//   allocs_Nmin      heap allocations per frame
// frame_us_best, the least a minute took (from the second minute on), and frame_ratio_best,
// that over the same figure of the run without guides (every spawner switched off before its
// start).
//
// BM_WorldGuidesCostPaired repeats the comparison in short runs taken in turn, for a ratio the
// machine's other load does not tilt. The cases: the level as shipped (the guides arrive and
// vanish), the level without guides, and the level with every spawner's target lifted off the mesh,
// so that no guide can arrive and each spawner holds its cap.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "bench/support/alloc_counter.h"
#include "game/level/Destroy_after_reached.h"
#include "game/level/Gameplay_UI.h"
#include "platform/engine.h"
#include "platform/input.h"
#include "platform/prefs.h"

namespace {

using namespace wh;

constexpr float kDt = 1.f / 60.f;
constexpr int kPerMinute = 60 * 60;
constexpr int kMinutes = 30;
constexpr int kMarks[] = {1, 10, 30};

enum class Guides { Shipped, None, Unreachable };

struct Minute {
    int guides = 0;
    double frameUs = 0;
    double allocs = 0;
    World::FrameProfile phases;  // summed over the minute, milliseconds
};

double threadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

int liveGuides(World& w) {
    std::vector<Destroy_after_reached*> spawners;
    w.findComponents(spawners, true);
    int n = 0;
    for (auto* s : spawners) n += s->liveGuides();
    return n;
}

// Runs the level for 30 minutes and returns every minute.
bool run(Guides guides, std::vector<Minute>& out, int minutes = kMinutes) {
    auto store = PrefsStore::inMemory();
    World w{WorldConfig{{}, 1, store.get()}};
    auto errors = w.loadSceneNow("Werewolf_gamplay");
    for (const auto& e : errors) std::fprintf(stderr, "%s\n", e.toString().c_str());
    if (!errors.empty()) return false;
    if (auto* hud = w.findComponent<Gameplay_UI>()) hud->According_to_levels = 3600;
    std::vector<Destroy_after_reached*> spawners;
    w.findComponents(spawners, true);
    SceneObject& offTheMesh = w.createObject("OffTheMesh");
    offTheMesh.transform().setPosition({0, 80, 0});
    for (auto* s : spawners) {
        if (guides == Guides::None) s->setEnabled(false);
        if (guides == Guides::Unreachable) s->target = &offTheMesh;
    }

    auto* input = w.system<InputSystem>();
    input->queueAction(InputDevice::Keyboard, "move", Vec2(0, 1));
    input->queueAction(InputDevice::Mouse, "look", Vec2(0.5f, 0));

    out.clear();
    for (int minute = 0; minute < minutes; ++minute) {
        const long long allocsBefore = wh::bench::allocations();
        const double t0 = threadSeconds();
        Minute m;
        for (int i = 0; i < kPerMinute; ++i) {
            w.step(kDt);
            const World::FrameProfile& p = w.lastProfile();
            m.phases.physics += p.physics;
            m.phases.frame += p.frame;
            m.phases.sequences += p.sequences;
            m.phases.animation += p.animation;
            m.phases.navigation += p.navigation;
            m.phases.late += p.late;
            m.phases.end += p.end;
        }
        const double t1 = threadSeconds();
        m.guides = liveGuides(w);
        m.frameUs = (t1 - t0) * 1e6 / kPerMinute;
        m.allocs = static_cast<double>(wh::bench::allocations() - allocsBefore) / kPerMinute;
        out.push_back(m);
    }
    return true;
}

// The least processor time a minute took from the second minute on: other programs on the
// machine only ever add to a minute, so the least is the steadiest figure to compare.
double bestFrameUs(const std::vector<Minute>& ms) {
    double best = 1e30;
    for (size_t i = 1; i < ms.size(); ++i) best = std::min(best, ms[i].frameUs);
    return best;
}

void report(benchmark::State& state, const std::vector<Minute>& ms) {
    for (int mark : kMarks) {
        const Minute& m = ms[static_cast<size_t>(mark - 1)];
        const std::string at = std::to_string(mark) + "min";
        state.counters["guides_" + at] = m.guides;
        state.counters["frame_us_" + at] = m.frameUs;
        state.counters["allocs_" + at] = m.allocs;
    }
    state.counters["frame_us_best"] = bestFrameUs(ms);
    // Where the last minute went, microseconds a frame, phase by phase (wall time).
    const World::FrameProfile& p = ms.back().phases;
    const double perFrameUs = 1000.0 / kPerMinute;
    state.counters["physics_us"] = p.physics * perFrameUs;
    state.counters["hooks_us"] = (p.frame + p.late) * perFrameUs;
    state.counters["sequences_us"] = p.sequences * perFrameUs;
    state.counters["animation_us"] = p.animation * perFrameUs;
    state.counters["navigation_us"] = p.navigation * perFrameUs;
    state.counters["end_us"] = p.end * perFrameUs;
}

std::vector<Minute> g_withoutGuides;

void BM_WorldWithoutGuides(benchmark::State& state) {
    for (auto _ : state)
        if (!run(Guides::None, g_withoutGuides)) return state.SkipWithError("no level");
    report(state, g_withoutGuides);
}

void BM_WorldGuidesArriving(benchmark::State& state) {
    std::vector<Minute> ms;
    for (auto _ : state)
        if (!run(Guides::Shipped, ms)) return state.SkipWithError("no level");
    report(state, ms);
    if (!g_withoutGuides.empty())
        state.counters["frame_ratio_best"] = bestFrameUs(ms) / bestFrameUs(g_withoutGuides);
}

void BM_WorldGuidesUnreachable(benchmark::State& state) {
    std::vector<Minute> ms;
    for (auto _ : state)
        if (!run(Guides::Unreachable, ms)) return state.SkipWithError("no level");
    report(state, ms);
    if (!g_withoutGuides.empty())
        state.counters["frame_ratio_best"] = bestFrameUs(ms) / bestFrameUs(g_withoutGuides);
}

// The same comparison, paired: short runs without and with guides in turn, five of each, and
// the least minute of each kind. Whatever else the machine is doing falls on both kinds alike.
void BM_WorldGuidesCostPaired(benchmark::State& state) {
    double none = 1e30, guides = 1e30;
    std::vector<Minute> ms;
    for (auto _ : state)
        for (int round = 0; round < 5; ++round) {
            if (!run(Guides::None, ms, 4)) return state.SkipWithError("no level");
            none = std::min(none, bestFrameUs(ms));
            if (!run(Guides::Shipped, ms, 4)) return state.SkipWithError("no level");
            guides = std::min(guides, bestFrameUs(ms));
        }
    state.counters["frame_us_none"] = none;
    state.counters["frame_us_guides"] = guides;
    state.counters["frame_ratio"] = guides / none;
}

}  // namespace

BENCHMARK(BM_WorldGuidesCostPaired)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_WorldWithoutGuides)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_WorldGuidesArriving)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_WorldGuidesUnreachable)->Unit(benchmark::kSecond)->Iterations(1);

BENCHMARK_MAIN();
