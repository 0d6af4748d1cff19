// The options menu saves on every frame: it writes both volume sliders and flushes after each.
// These measure what that costs the frame, on the disk the temp directory lives on (set TMPDIR
// to measure another one).
//
// Each benchmark runs in several repetitions; read the median rows. Besides the mean time per
// frame, the counters give the distribution of single frames: p50_us, p99_us and max_us, and
// ckpt_us, the median frame that ended with a WAL checkpoint (0 when none happened).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "game/menu/PrefKeys.h"
#include "platform/log.h"
#include "platform/prefs.h"

namespace fs = std::filesystem;

namespace {

enum class Sliders { Still, OneDragged, BothDragged };

double percentile(std::vector<double>& v, double p) {
    if (v.empty()) return 0.0;
    const auto k = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1));
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
    return v[k];
}

void menuFrame(benchmark::State& state, Sliders sliders) {
    std::string tmpl = (fs::temp_directory_path() / "wh-bench-prefs-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    const fs::path dir = tmpl;
    std::vector<double> frames;
    std::vector<double> checkpointFrames;
    {
        auto store = wh::PrefsStore::open(dir);
        if (!store->persistent()) {
            state.SkipWithError("could not open a save file");
            return;
        }
        float audio = wh::keys::kAudioVolumeMenuDefault;
        float music = wh::keys::kMusicVolumeMenuDefault;
        store->setFloat(wh::keys::kAudioVolume, audio);
        store->setFloat(wh::keys::kMusicVolume, music);
        store->flush();
        frames.reserve(1 << 16);

        int frame = 0;
        for (auto _ : state) {
            if (sliders != Sliders::Still) audio = static_cast<float>(frame % 1000) / 1000.0f;
            if (sliders == Sliders::BothDragged) music = 1.0f - audio;
            const auto checkpoints = store->stats().checkpoints;
            const auto t0 = std::chrono::steady_clock::now();

            store->setFloat(wh::keys::kAudioVolume, audio);
            store->flush();
            store->setFloat(wh::keys::kMusicVolume, music);
            store->flush();

            const std::chrono::duration<double, std::micro> took =
                std::chrono::steady_clock::now() - t0;
            frames.push_back(took.count());
            if (store->stats().checkpoints != checkpoints) checkpointFrames.push_back(took.count());
            ++frame;
        }
        state.counters["commits/frame"] = static_cast<double>(store->stats().commits - 1) /
                                          static_cast<double>(std::max(frame, 1));
    }
    state.counters["p50_us"] = percentile(frames, 0.5);
    state.counters["p99_us"] = percentile(frames, 0.99);
    state.counters["max_us"] = percentile(frames, 1.0);
    state.counters["ckpt_us"] = percentile(checkpointFrames, 0.5);
    std::error_code ec;
    fs::remove_all(dir, ec);
}

void configure(benchmark::internal::Benchmark* b) {
    b->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
}

BENCHMARK_CAPTURE(menuFrame, unchanged, Sliders::Still)->Apply(configure);
BENCHMARK_CAPTURE(menuFrame, one_slider_dragged, Sliders::OneDragged)->Apply(configure);
BENCHMARK_CAPTURE(menuFrame, both_sliders_dragged, Sliders::BothDragged)->Apply(configure);

}  // namespace

BENCHMARK_MAIN();
