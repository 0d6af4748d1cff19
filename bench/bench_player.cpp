// What the wolf costs a frame: the level's wolf (mover, player input, input state, the game's
// animation controller, navigation agent, controller, push, idle sleep) on flat ground with a
// HUD joystick, steered around a circle with the camera turning, sprint toggled now and then.
// `actions` also attacks every two seconds (a timed sequence each time).
//
// Counters: us_per_frame (the inputs and the whole world step: physics with the mover's sweeps,
// the wolf's hooks, animation), allocs_per_frame (heap allocations in steady-state frames; the
// target is 0 for locomotion; an accepted attack starts a timed sequence, one allocation), and
// footsteps heard.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "bench/support/alloc_counter.h"
#include "game/level/Gameplay_UI.h"
#include "game/player/ExtraFeaturesHandler.h"
#include "game/player/ThirdPersonController.h"
#include "game/player/ThornquillInputs.h"
#include "platform/audio.h"
#include "platform/engine.h"
#include "tests/support/wolf_scene.h"

namespace {

// The wolf's tests' level on wider ground, with the game's controller, the touch scheme, idle
// sleep and pushing on.
std::string sceneText() {
    wh::test::WolfScene s;
    s.groundSize = 200;
    s.controller = "wolf";
    s.controlScheme = "Touch";
    s.agent.clear();
    s.sleep = R"("CanSleep": true, "WaitingTimeToSleep": 5)";
    s.push = R"("canPush": true)";
    return wh::test::wolfSceneText(s);
}

void wolf(benchmark::State& state) {
    namespace fs = std::filesystem;
    const bool actions = state.range(0) != 0;
    fs::path dir = fs::temp_directory_path() / ("wh-bench-player-" + std::to_string(::getpid()));
    fs::create_directories(dir / "controllers");
    fs::create_directories(dir / "scenes");
    fs::copy_file(wh::defaultAssetDir() / "controllers" / "wolf.json",
                  dir / "controllers" / "wolf.json", fs::copy_options::overwrite_existing);
    std::ofstream(dir / "scenes" / "bench_wolf.json") << sceneText();
    {
        wh::World world(wh::WorldConfig{dir, 1});
        auto errors = world.loadSceneNow("bench_wolf");
        if (!errors.empty()) {
            state.SkipWithError(errors.front().toString().c_str());
            return;
        }
        wh::SceneObject* w = world.findByPath("/Wolf");
        auto* tpc = w->getComponent<ThirdPersonController>();
        auto* input = w->getComponent<ThornquillInputs>();
        auto* audio = world.system<wh::AudioSystem>();
        const int footstep = audio->clipIndex("footstep");

        // Round and round, the camera turning, sprinting one part of every ten seconds.
        auto drive = [&](uint64_t frame) {
            const float t = static_cast<float>(frame) / 60.0f;
            input->move = wh::Vec2{std::sin(t * 0.5f), std::cos(t * 0.5f)};
            input->look = wh::Vec2{20.0f, std::sin(t) * 5.0f};
            input->sprint = frame % 600 < 200;
            if (actions && frame % 120 == 0) tpc->Attack();
        };
        world.step(1.f / 60);  // creation and start hooks
        uint64_t frame = 1;
        for (; frame < 600; ++frame) {
            drive(frame);
            world.step(1.f / 60);
        }
        const int steps0 = audio->startsOf(footstep);
        long long allocs = 0, frames = 0;
        double seconds = 0;
        for (auto _ : state) {
            // The inputs and presses are counted too: they stand for the input phase.
            long long before = wh::bench::allocations();
            auto t0 = std::chrono::steady_clock::now();
            drive(frame++);
            world.step(1.f / 60);
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            allocs += wh::bench::allocations() - before;
            ++frames;
        }
        if (frames > 0) {
            state.counters["allocs_per_frame"] = static_cast<double>(allocs) / frames;
            state.counters["us_per_frame"] = seconds * 1e6 / frames;
            state.counters["footsteps"] = audio->startsOf(footstep) - steps0;
        }
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace

BENCHMARK(wolf)->ArgName("actions")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
