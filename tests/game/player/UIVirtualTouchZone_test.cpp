/*
 * Drives the look zone with a press, a drag and a release, stepping a frame after each. The look
 * value comes from the drag relative to the press point, not to the zone's pivot. The handle is
 * shown at the press point while the pointer is down, and the release hides it and zeroes the look
 * value and both stored positions.
 */
#include "game/player/UIVirtualTouchZone.h"

#include <gtest/gtest.h>

#include "tests/game/player/wolf_fixture.h"

namespace {

using TouchZone = wolf_test::WolfTest;

// The cut to length 1 comes before the multiplier, so the result can be longer: {-300, 400}
// becomes (-0.6, 0.8), and inverted in x and doubled (1.2, 1.6).
TEST_F(TouchZone, OutputIsTheDragDirectionAtMostLengthOne) {
    struct Case {
        wh::Vec2 drag;  // pixels from the press point
        bool invertX, invertY;
        float multiplier;
        wh::Vec2 output;
    } cases[] = {
        {{300, 0}, false, false, 1, {1, 0}},
        {{0.5f, 0.25f}, false, false, 1, {0.5f, 0.25f}},  // shorter than 1: as it is
        {{0, -200}, false, true, 1, {0, 1}},
        {{-300, 400}, true, false, 2, {1.2f, 1.6f}},
    };
    // Off the pivot, so that the handle's expected {-100, 50} differs from its resting {0, 0}.
    const wh::Vec2 press = wolf_test::kLookCentre + wh::Vec2{-100, 50};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.drag.x << ", " << c.drag.y);
        load();
        // Looked up again for each case, because load() replaces the world and pointers into the
        // old one dangle.
        auto* zone = world->findComponent<UIVirtualTouchZone>();
        auto* dot = world->findByPath("/HUD/Look/Dot");
        ASSERT_NE(dot, nullptr);
        EXPECT_FALSE(dot->activeSelf());
        zone->invertXOutputValue = c.invertX;
        zone->invertYOutputValue = c.invertY;
        zone->magnitudeMultiplier = c.multiplier;

        pointer(wh::PointerPhase::Down, press);
        step();
        EXPECT_TRUE(dot->activeSelf());
        EXPECT_EQ(dot->getComponent<wh::RectTransform>()->anchoredPosition, (wh::Vec2{-100, 50}));
        pointer(wh::PointerPhase::Move, press + c.drag);
        step();
        EXPECT_NEAR(input->look.x, c.output.x, 1e-5);
        EXPECT_NEAR(input->look.y, c.output.y, 1e-5);
        // The handle stays at the press point.
        EXPECT_EQ(dot->getComponent<wh::RectTransform>()->anchoredPosition, (wh::Vec2{-100, 50}));

        pointer(wh::PointerPhase::Up, press + c.drag);
        step();
        EXPECT_EQ(input->look, (wh::Vec2{0, 0}));
        EXPECT_FALSE(dot->activeSelf());
        EXPECT_EQ(dot->getComponent<wh::RectTransform>()->anchoredPosition, (wh::Vec2{0, 0}));
        EXPECT_EQ(zone->pointerDownPosition, (wh::Vec2{0, 0}));
    }
}

}  // namespace
