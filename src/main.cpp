#include <chrono>
#include <cstdio>
#include <iostream>

#include "cli/Cli.h"
#include "desktop/Desktop.h"
#include "platform/engine.h"
#include "platform/input.h"
#include "platform/prefs.h"

namespace {

// Without a display: a short run of the level headless, the wolf walking ahead, so that the
// game shows it works. Nothing of the player's save is touched.
int headlessRun() {
    auto store = wh::PrefsStore::inMemory();
    wh::prefs::setCurrent(store.get());
    wh::World world;
    auto errors = world.loadSceneNow("Werewolf_gamplay");
    if (!errors.empty()) {
        for (auto& e : errors) std::cerr << e.toString() << "\n";
        wh::prefs::setCurrent(nullptr);
        return 2;
    }
    wh::SceneObject* wolf = world.findWithTag("Player");
    wh::Vec3 from = wolf ? wolf->transform().position() : wh::Vec3(0);
    auto t0 = std::chrono::steady_clock::now();
    const int frames = 600;
    for (int i = 0; i < frames; ++i) {
        if (i == 1)
            if (auto* input = world.system<wh::InputSystem>())
                input->queueAction(wh::InputDevice::Keyboard, "move", wh::Vec2(0.3f, 1));
        world.step(1.f / 60.f);
    }
    double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    wolf = world.findWithTag("Player");
    wh::Vec3 to = wolf ? wolf->transform().position() : wh::Vec3(0);
    std::printf(
        "headless: %d frames of %s in %.0f ms; the wolf walked from (%.1f, %.1f) to (%.1f, %.1f)\n",
        frames, world.sceneName().c_str(), ms, from.x, from.z, to.x, to.z);
    wh::prefs::setCurrent(nullptr);
    return 0;
}

int playGame(const wh::cli::GameOptions& g) {
    if (!wh::desktop::displayAvailable()) {
        std::cout
            << "wolfhunt: no display, so no window; playing 10 s of the level headless instead\n";
        return headlessRun();
    }
    wh::desktop::DesktopOptions o;
    o.width = g.width;
    o.height = g.height;
    o.fullscreen = g.fullscreen;
    o.dataDir = g.dataDir;
    o.screenshotAt = g.screenshotAt;
    o.screenshotFile = g.screenshotFile;
    o.quitAfter = g.quitAfter;
    o.scenario = g.scenario;
    o.firstScene = g.scene;
    return wh::desktop::runDesktop(o);
}

}  // namespace

int main(int argc, char** argv) {
    return wh::cli::main(argc, argv, playGame);
}
