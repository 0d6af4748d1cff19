// What it costs to get the hunting level to its first frame inside the process: a new world,
// the Werewolf_gamplay scene loaded, one frame stepped; with the navigation mesh read from a
// warm cache, and with the cache emptied before each start so the mesh is built. The reload is
// what restart and next hunt do: the same world loads the scene again and steps a frame.
//
// The whole process (loader, libraries, save file) is timed from outside, see the README:
//   /usr/bin/time -v ./build/default/wolfhunt run START.json
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/engine.h"
#include "platform/log.h"
#include "platform/prefs.h"

namespace {

using namespace wh;

constexpr float kDt = 1.f / 60.f;

std::filesystem::path cacheDir() {
    static const auto dir = std::filesystem::temp_directory_path() /
                            ("wolfhunt-start-cache-" + std::to_string(::getpid()));
    return dir;
}

bool startLevel(World& w) {
    auto errors = w.loadSceneNow("Werewolf_gamplay");
    for (const auto& e : errors) std::fprintf(stderr, "%s\n", e.toString().c_str());
    if (!errors.empty()) return false;
    w.step(kDt);
    return true;
}

void firstFrame(benchmark::State& state, bool warmCache) {
    log::setEnabled(false);
    auto store = PrefsStore::inMemory();
    {
        // Fills the cache the warm starts read.
        World w{WorldConfig{{}, 1, store.get(), cacheDir()}};
        if (!startLevel(w)) return state.SkipWithError("Werewolf_gamplay did not load");
    }
    std::unique_ptr<World> w;
    for (auto _ : state) {
        // The last start's teardown and the emptying of the cache are not part of a start.
        state.PauseTiming();
        w.reset();
        if (!warmCache) std::filesystem::remove_all(cacheDir());
        state.ResumeTiming();
        w = std::make_unique<World>(WorldConfig{{}, 1, store.get(), cacheDir()});
        if (!startLevel(*w)) return state.SkipWithError("Werewolf_gamplay did not load");
    }
}

void BM_LevelFirstFrameWarmCache(benchmark::State& state) {
    firstFrame(state, true);
}
BENCHMARK(BM_LevelFirstFrameWarmCache)->Unit(benchmark::kMillisecond);

void BM_LevelFirstFrameColdCache(benchmark::State& state) {
    firstFrame(state, false);
}
BENCHMARK(BM_LevelFirstFrameColdCache)->Unit(benchmark::kMillisecond);

// Restart and next hunt: the world stays, the scene is loaded again.
void BM_LevelReload(benchmark::State& state) {
    log::setEnabled(false);
    auto store = PrefsStore::inMemory();
    World w{WorldConfig{{}, 1, store.get(), cacheDir()}};
    if (!startLevel(w)) return state.SkipWithError("Werewolf_gamplay did not load");
    for (auto _ : state)
        if (!startLevel(w)) return state.SkipWithError("Werewolf_gamplay did not reload");
}
BENCHMARK(BM_LevelReload)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(cacheDir());
    return 0;
}
