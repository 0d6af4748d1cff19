// What loading a scene costs as it grows: N empty root objects, and N objects under one parent,
// each loaded into a fresh world and destroyed with it. Both are linear in the number of
// objects, so the time per object (the ns_per_object counter) stays flat from 10,000 to 80,000.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/engine.h"

namespace {

using namespace wh;

// A throw-away asset folder holding one scene of `count` empty objects.
struct SceneFile {
    SceneFile(int count, bool nested) {
        std::random_device rd;
        dir = std::filesystem::temp_directory_path() / ("wolfhunt-bench-" + std::to_string(rd()));
        std::filesystem::create_directories(dir / "scenes");
        std::string s =
            nested ? R"({"objects": [{"name": "Root", "children": [)" : R"({"objects": [)";
        for (int i = 0; i < count; ++i)
            s += std::string(i ? "," : "") + "{\"name\": \"O" + std::to_string(i % 100) + "\"}";
        s += nested ? "]}]}" : "]}";
        std::ofstream(dir / "scenes" / "big.json") << s;
    }
    ~SceneFile() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::filesystem::path dir;
};

void load(benchmark::State& state, bool nested) {
    const int count = static_cast<int>(state.range(0));
    SceneFile file(count, nested);
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        {
            World w(WorldConfig{file.dir, 1});
            auto errors = w.loadSceneNow("big");
            if (!errors.empty()) state.SkipWithError(errors[0].toString().c_str());
        }  // the world's end destroys every object: part of the cost
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["ns_per_object"] =
        seconds * 1e9 / (static_cast<double>(state.iterations()) * count);
}

void BM_LoadRoots(benchmark::State& state) {
    load(state, false);
}
void BM_LoadChildren(benchmark::State& state) {
    load(state, true);
}

BENCHMARK(BM_LoadRoots)->Arg(10000)->Arg(40000)->Arg(80000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadChildren)->Arg(10000)->Arg(40000)->Arg(80000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
