// Mouse look through the window's own path: SDL mouse events into the devices, the devices into
// the world's input, the level's frames turning the camera target.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "desktop/Devices.h"
#include "game/player/ThirdPersonController.h"
#include "platform/input.h"
#include "platform/log.h"

using namespace wh;
using wh::desktop::Devices;

namespace {

SDL_Event rightButton(bool down) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.type = e.type;
    e.button.button = SDL_BUTTON_RIGHT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = 400;
    e.button.y = 300;
    return e;
}

SDL_Event motion(int dx, int dy) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.type = SDL_MOUSEMOTION;
    e.motion.xrel = dx;
    e.motion.yrel = dy;
    e.motion.state = SDL_BUTTON_RMASK;
    return e;
}

// The shipped level with the desktop's devices on an SDL that has no window (the dummy video
// driver), stepped the way the window steps it: events, then the devices' update, then a frame.
class MouseLook : public ::testing::Test {
  protected:
    void SetUp() override {
        logWasOn = log::enabled();
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        auto errors = world.loadSceneNow("Werewolf_gamplay");
        ASSERT_TRUE(errors.empty()) << errors.front().toString();
        SceneObject* wolf = world.findWithTag("Player");
        ASSERT_NE(wolf, nullptr);
        tpc = wolf->getComponent<ThirdPersonController>();
        ASSERT_NE(tpc, nullptr);
        devices = std::make_unique<Devices>(nullptr);
        for (int i = 0; i < 10; ++i) frame({}, 1.f / 60);
    }
    void TearDown() override {
        devices.reset();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        // The level's ad controller switches the log off for the rest of the run; the tests
        // after this one read it.
        log::setEnabled(logWasOn);
    }
    void frame(const std::vector<SDL_Event>& events, float dt) {
        for (const SDL_Event& e : events) devices->handle(world, e);
        devices->update(world);
        world.step(dt);
    }

    bool logWasOn = true;
    World world;
    ThirdPersonController* tpc = nullptr;
    std::unique_ptr<Devices> devices;
};

// One drag of a fixed total motion, cut into events of `eventPx` pixels (the last one takes
// what is left), `perFrame` of them in each frame of 1/`fps` seconds.
struct Drag {
    const char* name;
    int eventPx;
    int perFrame;
    float fps;
};

TEST_F(MouseLook, TheSameMotionTurnsTheSameWhateverItsEventsAndFrameRate) {
    constexpr int kTotalX = 300, kTotalY = 100;
    const float perPixel = devices->mouseScale;
    const Drag drags[] = {
        {"one big event", 400, 1, 60},
        {"a pixel a frame at 60 Hz", 1, 1, 60},
        {"a pixel a frame at 240 Hz", 1, 1, 240},
        {"many small events a frame at 30 Hz", 3, 7, 30},
        {"uneven events at 144 Hz", 7, 2, 144},
        {"a slow frame rate", 11, 3, 12},
    };
    for (const Drag& d : drags) {
        SCOPED_TRACE(d.name);
        const float yaw0 = tpc->_vantageTargetYaw, pitch0 = tpc->_vantageTargetPitch;
        const float dt = 1.f / d.fps;
        int leftX = kTotalX, leftY = kTotalY;
        std::vector<SDL_Event> events{rightButton(true)};
        while (leftX > 0 || leftY > 0) {
            for (int i = 0; i < d.perFrame && (leftX > 0 || leftY > 0); ++i) {
                // The vertical motion in the same proportion, so both end together.
                const int dx = std::min(d.eventPx, leftX);
                const int dy = std::min((d.eventPx + 2) / 3, leftY);
                events.push_back(motion(dx, dy));
                leftX -= dx;
                leftY -= dy;
            }
            frame(events, dt);
            events.clear();
        }
        frame({rightButton(false)}, dt);
        for (int i = 0; i < 5; ++i) frame({}, dt);  // the look rests again: no more turning
        const float yaw1 = tpc->_vantageTargetYaw;
        for (int i = 0; i < 5; ++i) frame({}, dt);
        EXPECT_FLOAT_EQ(tpc->_vantageTargetYaw, yaw1);
        // What a drag leaves unsent is less than the smallest step the devices send.
        EXPECT_NEAR(yaw1 - yaw0, kTotalX * perPixel, Devices::kMinLookStep);
        EXPECT_NEAR(tpc->_vantageTargetPitch - pitch0, kTotalY * perPixel, Devices::kMinLookStep);
    }
}

TEST_F(MouseLook, MotionWithoutTheRightButtonDoesNotTurn) {
    const float yaw0 = tpc->_vantageTargetYaw;
    for (int i = 0; i < 30; ++i) frame({motion(5, 0)}, 1.f / 60);
    EXPECT_FLOAT_EQ(tpc->_vantageTargetYaw, yaw0);
    // Once the button is down the same motion turns, and stops turning at the release.
    for (int i = 0; i < 30; ++i) frame({rightButton(true), motion(5, 0)}, 1.f / 60);
    frame({rightButton(false)}, 1.f / 60);
    const float turned = tpc->_vantageTargetYaw - yaw0;
    EXPECT_NEAR(turned, 30 * 5 * devices->mouseScale, 1e-3f);
    for (int i = 0; i < 30; ++i) frame({motion(5, 0)}, 1.f / 60);
    EXPECT_FLOAT_EQ(tpc->_vantageTargetYaw - yaw0, turned);
}

}  // namespace
