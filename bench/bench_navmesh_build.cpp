// The navigation mesh of a level the game's size: a 300 × 300 m height field of hills with 100
// boxes on it (180,000 input triangles), at the default settings (0.3 m cells, 64-cell tiles).
// The level load budget is 150 ms with everything else the load does.
//
//   BM_BuildFresh/threads:N   a full build with N build threads (0: one per core, at most 16)
//   BM_BuildFresh/partition   the same with each region partitioning
//   BM_LoadCached             an unchanged scene: hash the input, read the cache file
//
// Counters: polygons and tiles of the mesh; ms, the median wall time of one build.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/log.h"
#include "platform/navigation.h"
#include "tests/support/nav_terrain.h"

namespace fs = std::filesystem;

namespace {

const wh::NavGeometry& level() {
    static const wh::NavGeometry g = wh::test::hillyLevel();
    return g;
}

void useLevel(wh::NavigationSystem& nav) {
    nav.setGeometrySource([](wh::World&, wh::NavGeometry& out) { out.append(level()); });
}

void quietLog() {
    wh::log::setSink([](wh::log::Level l, std::string_view text) {
        if (l != wh::log::Level::Info)
            std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    });
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

void report(benchmark::State& state, wh::NavigationSystem& nav, std::vector<double>& times) {
    state.counters["polygons"] = nav.polygonCount();
    state.counters["tiles"] = nav.tileCount();
    state.counters["ms"] = median(times);
}

void BM_BuildFresh(benchmark::State& state, std::string partition) {
    quietLog();
    wh::World world;
    auto& nav = *world.system<wh::NavigationSystem>();
    useLevel(nav);
    wh::NavMeshSettings s;
    s.cache = false;
    s.threads = static_cast<int>(state.range(0));
    s.partition = partition;
    std::vector<double> times;
    for (auto _ : state) {
        if (!nav.build(s, "bench")) {
            state.SkipWithError("the build failed");
            return;
        }
        times.push_back(nav.lastBuildSeconds() * 1000);
    }
    report(state, nav, times);
}

void BM_LoadCached(benchmark::State& state) {
    quietLog();
    std::string tmpl = (fs::temp_directory_path() / "wh-bench-nav-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    wh::WorldConfig config;
    config.cacheDir = tmpl;
    wh::World world(config);
    auto& nav = *world.system<wh::NavigationSystem>();
    useLevel(nav);
    wh::NavMeshSettings s;
    nav.build(s, "bench");  // fills the cache
    std::vector<double> times;
    for (auto _ : state) {
        nav.build(s, "bench");
        if (!nav.lastBuildFromCache()) {
            state.SkipWithError("the cache was not used");
            break;
        }
        times.push_back(nav.lastBuildSeconds() * 1000);
    }
    report(state, nav, times);
    std::error_code ec;
    fs::remove_all(tmpl, ec);
}

BENCHMARK_CAPTURE(BM_BuildFresh, watershed, std::string("watershed"))
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_BuildFresh, monotone, std::string("monotone"))
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_LoadCached)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
