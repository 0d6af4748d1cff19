/*
 * Drives the on-screen joystick with queued pointer events and compares two results: the move
 * value that reaches the input state and the position of the knob. A queued event needs a stepped
 * frame before its effect can be checked, while a direct OnPointerUp call takes effect at once.
 * Offsets in pixels equal canvas units here, because the fixture's canvas scale is 1.
 */
#include "game/player/UIVirtualJoystick.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/game/player/wolf_fixture.h"

namespace {

using Joystick = wolf_test::WolfTest;

// Per axis the output is the offset / 200 * 2.5, so 80 pixels give 1. The knob sits at 50 times
// that value cut to length 1, untouched by inversion and multiplier: {80, 40} gives (1, 0.5),
// hence the output (-2, -1) but a knob at about (44.7, 22.4).
TEST_F(Joystick, OutputScalesWithTheContainerAndOnlyTheKnobIsClamped) {
    struct Case {
        wh::Vec2 offset;  // pixels from the container's pivot (200 x 200 units at scale 1)
        bool invertX, invertY;
        float multiplier;
        wh::Vec2 output, knob;
    } cases[] = {
        {{80, 0}, false, false, 1, {1, 0}, {50, 0}},  // 0.4 of the width: full deflection
        {{0, 40}, false, false, 1, {0, 0.5f}, {0, 25}},
        {{160, 0}, false, false, 1, {2, 0}, {50, 0}},  // farther out: more, knob held
        {{-80, 80}, false, false, 1, {-1, 1}, {-50 / std::sqrt(2.0f), 50 / std::sqrt(2.0f)}},
        {{80, 40}, true, true, 2, {-2, -1}, {50 * 2 / std::sqrt(5.0f), 50 / std::sqrt(5.0f)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset.x << ", " << c.offset.y);
        load();
        joystick->invertXOutputValue = c.invertX;
        joystick->invertYOutputValue = c.invertY;
        joystick->magnitudeMultiplier = c.multiplier;
        // Pressed at the pivot, dragged to the offset (which may lie outside the container).
        pointer(wh::PointerPhase::Down, wolf_test::kJoystickCentre);
        step();
        EXPECT_EQ(input->move, (wh::Vec2{0, 0}));
        pointer(wh::PointerPhase::Move, wolf_test::kJoystickCentre + c.offset);
        step();
        EXPECT_NEAR(input->move.x, c.output.x, 1e-5);
        EXPECT_NEAR(input->move.y, c.output.y, 1e-5);
        EXPECT_NEAR(knob->anchoredPosition.x, c.knob.x, 1e-4);
        EXPECT_NEAR(knob->anchoredPosition.y, c.knob.y, 1e-4);

        pointer(wh::PointerPhase::Up, wolf_test::kJoystickCentre + c.offset);
        step();
        EXPECT_EQ(input->move, (wh::Vec2{0, 0}));
        EXPECT_EQ(knob->anchoredPosition, (wh::Vec2{0, 0}));
    }
}

TEST_F(Joystick, DragFollowsTheFingerAndReleaseWritesZeroOnce) {
    load();
    int zeros = 0;
    // Neither the press at (20, 0) nor the drag puts out a zero, so the count reflects releases
    // alone.
    joystick->joystickOutputEvent.addListener(
        [&](const wh::Vec2& v) { zeros += v == wh::Vec2{0}; });
    pointer(wh::PointerPhase::Down, wolf_test::kJoystickCentre + wh::Vec2{20, 0});
    step();
    pointer(wh::PointerPhase::Move, wolf_test::kJoystickCentre + wh::Vec2{0, -60});
    step();
    // Output follows the current position, -60 / 80 = -0.75; the 20 pixels of the press must leave
    // nothing in x.
    EXPECT_NEAR(input->move.y, -0.75f, 1e-6);
    EXPECT_EQ(input->move.x, 0.0f);
    pointer(wh::PointerPhase::Up, wolf_test::kJoystickCentre + wh::Vec2{0, -60});
    step();
    EXPECT_EQ(zeros, 1);
    // Released by game code: the same, without a pointer.
    joystick->OnPointerUp();
    EXPECT_EQ(zeros, 2);
    EXPECT_EQ(input->move, (wh::Vec2{0, 0}));
}

TEST_F(Joystick, WorksWithoutAKnob) {
    load();
    // The output must not depend on the handle. The fixture's `knob` still points at the scene's
    // rect, which now stays at rest.
    joystick->handleRect = nullptr;
    pointer(wh::PointerPhase::Down, wolf_test::kJoystickCentre + wh::Vec2{0, 80});
    step();
    EXPECT_EQ(input->move, (wh::Vec2{0, 1}));
    EXPECT_EQ(knob->anchoredPosition, (wh::Vec2{0, 0}));
    joystick->OnPointerUp();
    EXPECT_EQ(input->move, (wh::Vec2{0, 0}));
}

}  // namespace
