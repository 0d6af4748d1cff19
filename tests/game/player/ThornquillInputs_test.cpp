/*
 * Checks how on-screen controls, queued device actions and focus changes reach the player's input
 * state, in a world that every test loads for itself. Queued events take effect when a frame is
 * stepped, whereas calls on the canvas forwarder write the state at once. The look value stays as
 * last written, and later checks build on that.
 */
#include "game/player/ThornquillInputs.h"

#include <gtest/gtest.h>

#include "platform/input.h"
#include "tests/game/player/wolf_fixture.h"

namespace {

using Inputs = wolf_test::WolfTest;

TEST_F(Inputs, SprintButtonTogglesSprintAndItsTint) {
    load();
    auto* button = world->findByPath("/HUD/Sprint")->getComponent<wh::Image>();
    const wh::Color white{1, 1, 1, 1}, grey{0.5f, 0.5f, 0.5f, 1};
    // Three taps cover on, off and on again; the tint must turn grey with sprint on and return to
    // white with it off.
    for (bool expected : {true, false, true}) {
        world->system<wh::UISystem>()->queuePointer(0, wh::PointerPhase::Down,
                                                    wolf_test::kSprintCentre);
        world->system<wh::UISystem>()->queuePointer(0, wh::PointerPhase::Up,
                                                    wolf_test::kSprintCentre, 1);
        step();
        step();
        EXPECT_EQ(input->sprint, expected);
        EXPECT_EQ(button->color, expected ? grey : white);
    }
}

TEST_F(Inputs, DeviceInputReachesTheStateAndLookCanBeDropped) {
    load();
    auto* devices = world->system<wh::InputSystem>();
    devices->queueAction(wh::InputDevice::Keyboard, "move", wh::Vec2{0, 1});
    devices->queueAction(wh::InputDevice::Keyboard, "jump", true);
    devices->queueAction(wh::InputDevice::Mouse, "look", wh::Vec2{4, -2});
    step();
    EXPECT_EQ(input->move, (wh::Vec2{0, 1}));
    EXPECT_TRUE(input->jump);
    EXPECT_EQ(input->look, (wh::Vec2{4, -2}));

    // Off: device look values are dropped; the on-screen forwarder still writes them.
    input->cursorInputForLook = false;
    // The look value still holds {4, -2} from the first half, so a {9, 9} that got through would
    // show.
    devices->queueAction(wh::InputDevice::Mouse, "look", wh::Vec2{9, 9});
    step();
    EXPECT_EQ(input->look, (wh::Vec2{4, -2}));
    world->findByPath("/HUD")->getComponent<UICanvasControllerInput>()->VirtualLookInput({1, 2});
    EXPECT_EQ(input->look, (wh::Vec2{1, 2}));
    UICanvasControllerInput::StaticLookInput(3, 4);
    EXPECT_EQ(input->look, (wh::Vec2{3, 4}));
    // By name (a binding, a scenario): the pair travels as one 2D value.
    ASSERT_TRUE(world->findByPath("/HUD")->getComponent<UICanvasControllerInput>()->call(
        "StaticLookInput", wh::Vec2{5, 6}));
    EXPECT_EQ(input->look, (wh::Vec2{5, 6}));
    EXPECT_EQ(UICanvasControllerInput::lookVector, (wh::Vec2{5, 6}));
}

TEST_F(Inputs, FocusAppliesTheCursorLockEitherWay) {
    load();
    auto* devices = world->system<wh::InputSystem>();
    for (bool focus : {false, true}) {
        // Unlocked before each pass, since the first one leaves the lock on and the second would
        // then succeed even if the focus event did nothing.
        devices->setCursorLocked(false);
        world->sendFocus(focus);
        EXPECT_TRUE(devices->cursorLocked()) << "focus " << focus;
    }
    // The loop leaves the lock on, so the false below shows that a focus event also applies the
    // unlocked setting.
    input->cursorLocked = false;
    world->sendFocus(false);
    EXPECT_FALSE(devices->cursorLocked());
}

}  // namespace
