// A careless player over the level and the menu: the stick, looking, jumping, sprinting,
// biting and pausing at random, taps and short drags anywhere on the screen, and the other
// scene every game minute. Nothing may crash or report a runtime error, and memory must stay
// flat; the resident size is printed once a game minute.
//
// WH_SOAK_MINUTES sets the game time (2 by default, a few seconds' worth; an hour under the
// sanitizers: `WH_SOAK_MINUTES=60 ./build/asan/tests/wolfhunt_tests --gtest_filter='Soak*'`).
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "platform/engine.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/ui.h"

using namespace wh;

namespace {

long residentKb() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

int soakMinutes() {
    const char* v = std::getenv("WH_SOAK_MINUTES");
    const int m = v ? std::atoi(v) : 0;
    return m > 0 ? m : 2;
}

TEST(Soak, RandomInputOverTheLevelAndTheMenuKeepsMemoryFlat) {
    int runtimeErrors = 0;
    log::setSink([&](log::Level level, std::string_view) {
        if (level == log::Level::Error) ++runtimeErrors;
    });
    auto store = PrefsStore::inMemory();
    World w{WorldConfig{{}, 7, store.get()}};
    ASSERT_TRUE(w.loadSceneNow("Werewolf_gamplay").empty());
    std::mt19937 rng(11);
    auto chance = [&](double p) { return std::uniform_real_distribution<>(0, 1)(rng) < p; };
    auto unit = [&] { return std::uniform_real_distribution<float>(-1, 1)(rng); };
    const char* buttons[] = {"jump", "sprint", "attack", "pause"};
    const char* scenes[] = {"Menu_bar", "Werewolf_gamplay"};

    const int minutes = soakMinutes();
    const int frames = minutes * 60 * 60;
    std::vector<long> kb;
    for (int f = 0; f < frames; ++f) {
        auto* input = w.system<InputSystem>();
        auto* ui = w.system<UISystem>();
        if (f % 20 == 0) input->queueAction(InputDevice::Keyboard, "move", Vec2(unit(), unit()));
        if (f % 15 == 0) input->queueAction(InputDevice::Mouse, "look", Vec2(unit(), unit()) * 4.f);
        if (chance(0.03))
            input->queueAction(InputDevice::Keyboard, buttons[rng() % 4], chance(0.5));
        if (chance(0.02)) {
            // A tap, or a short drag, anywhere on the reference screen.
            const Vec2 at((unit() + 1) * 960, (unit() + 1) * 540);
            const int id = static_cast<int>(rng() % 3);
            ui->queuePointer(id, PointerPhase::Down, at);
            if (chance(0.3))
                ui->queuePointer(id, PointerPhase::Move, at + Vec2(unit(), unit()) * 200.f, 2);
            ui->queuePointer(id, PointerPhase::Up, at, 4);
        }
        if (f > 0 && f % (60 * 60) == 0) w.loadScene(scenes[(f / (60 * 60)) % 2]);
        w.step(1.f / 60);
        if (f % 3600 == 0) kb.push_back(residentKb());
    }
    kb.push_back(residentKb());
    log::resetSink();

    std::string figures;
    for (size_t i = 0; i < kb.size(); ++i)
        figures += (i ? ", " : "") + std::to_string(kb[i] / 1024) + " MB";
    std::printf("soak: %d minutes of game time, resident at each minute: %s\n", minutes,
                figures.c_str());
    EXPECT_EQ(runtimeErrors, 0) << "a hook raised a runtime error";
    // The first minute has built every cache; after it the size may wander, not climb. The
    // margin covers the sanitizers' own quarantines.
    ASSERT_GE(kb.size(), 2u);
    EXPECT_LT(kb.back() - kb[1], 256 * 1024) << figures;
}

}  // namespace
