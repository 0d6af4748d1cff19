// What the media kinds cost a frame: culling many renderers against the cameras, mixing a
// full set of voices, and a level-like frame with the follow rig, a cut-in, effects, markers
// and sound. Each frame is a whole World::step, so the core's own frame work is included.
//
// Counters: allocs_per_frame is the number of heap allocations made by the frames measured
// (after a warm-up), divided by the frames: it should read 0 in steady state.
#include <benchmark/benchmark.h>

#include <functional>
#include <string>

#include "bench/support/alloc_counter.h"
#include "platform/audio.h"
#include "platform/camera.h"
#include "platform/hud_markers.h"
#include "platform/particles.h"
#include "platform/render.h"
#include "tests/support/frame_loop.h"

namespace {

using namespace wh;

constexpr float kDt = 1.f / 60.f;

Camera& addCamera(World& w, const char* name, bool main) {
    auto& o = w.createObject(name);
    if (main) o.setTag("MainCamera");
    return o.addComponent<Camera>();
}

// Objects on a grid around the origin, half of them in front of the main camera.
void addRenderers(World& w, int count) {
    for (int i = 0; i < count; ++i) {
        auto& o = w.createObject("R" + std::to_string(i));
        float x = static_cast<float>(i % 50) * 4 - 100;
        float z = static_cast<float>(i / 50) * 4 - 100;
        o.transform().setPosition({x, 0, z});
        o.transform().setEulerAngles({0, static_cast<float>(i * 37 % 360), 0});
        o.addComponent<MeshRenderer>().mesh = MeshRef(std::string(i % 2 ? "tree" : "rock"));
    }
}

void measure(benchmark::State& state, World& w, const std::function<void(int)>& perFrame) {
    int frame = 0;  // counted from the first warm-up frame
    wh::test::timeFrames(state, wh::bench::allocations, 120, [&] {
        perFrame(frame++);
        w.step(kDt);
    });
}

void BM_Culling(benchmark::State& state) {
    World w;
    Camera& main = addCamera(w, "Main", true);
    addCamera(w, "Second", false).transform().setEulerAngles({0, 180, 0});
    addRenderers(w, static_cast<int>(state.range(0)));
    measure(state, w, [&](int f) {
        // The camera turns, so renderers keep entering and leaving the view.
        main.transform().setEulerAngles({10, static_cast<float>(f % 360), 0});
    });
    state.counters["renderers"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_Culling)->Arg(500)->Arg(2000)->Arg(8000)->Unit(benchmark::kMicrosecond);

void BM_FullMixer(benchmark::State& state) {
    World w;
    auto* audio = w.system<AudioSystem>();
    audio->registerClip("bench_short", 0.2f);
    audio->registerClip("bench_long", 30.f);
    auto& music = w.createObject("Music").addComponent<AudioSource>();
    music.clip = AudioClipRef(std::string("bench_long"));
    music.loop = true;
    music.Play();
    auto& fx = w.createObject("Fx").addComponent<AudioSource>();
    const AssetRef shortClip{"bench_short"};
    measure(state, w, [&](int) {
        // Keep the mixer full: voices run out and are replaced every frame.
        while (audio->voices().size() < AudioSystem::kMaxVoices) fx.PlayOneShot(shortClip);
    });
}
BENCHMARK(BM_FullMixer)->Unit(benchmark::kMicrosecond);

void BM_LevelFrame(benchmark::State& state) {
    World w;
    Camera& cam = addCamera(w, "Cam", true);
    cam.object().addComponent<AudioListener>();
    auto& wolf = w.createObject("Wolf");
    wolf.addComponent<SkinnedMeshRenderer>();
    auto& rig = w.createObject("Rig").addComponent<FollowCamera>();
    rig.follow = ObjectRef(&wolf);
    w.system<CameraSystem>()->setGroundHeightQuery(
        [](World&, float, float) -> std::optional<float> { return 0.f; });
    addRenderers(w, 1000);
    for (int i = 0; i < 12; ++i) {
        auto& animal = w.createObject("Animal" + std::to_string(i));
        animal.transform().setPosition({static_cast<float>(i * 8 - 48), 0, 30});
        animal.addComponent<SkinnedMeshRenderer>().mesh = MeshRef(std::string("sheep_body"));
        animal.addComponent<NavigationMarker>();
        animal.addComponent<AudioSource>();
    }
    auto& rain = w.createObject("Rain").addComponent<ParticleSystem>();
    rain.followMainCamera = true;
    auto& cutObj = w.createObject("CutIn");
    cutObj.setActive(false);
    auto& cut = cutObj.addComponent<Cutscene>();
    cut.keys = {{0, {0, 2, 5}, {0, 1, 0}}, {2, {3, 2, 5}, {0, 1, 0}}};
    auto* hud = w.system<HudMarkerSystem>();
    std::vector<HudMarkerSystem::Placed> placed;
    placed.reserve(32);
    measure(state, w, [&](int f) {
        wolf.transform().translate({0, 0, kDt * 2});
        wolf.transform().setEulerAngles({5, static_cast<float>(f % 360), 0});
        // A cut-in every 4 s, shown for 2.5 s.
        if (f % 240 == 0) cutObj.setActive(true);
        if (f % 240 == 150) cutObj.setActive(false);
        hud->place(cam, {1920, 1080}, placed);  // as the front end does every frame
    });
}
BENCHMARK(BM_LevelFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
