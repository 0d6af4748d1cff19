/*
 * On-screen values reach the input state within the same call; nothing is queued or smoothed on
 * the way. Look values go to LookInput and not OnLook, so they arrive even while
 * cursorInputForLook is false. The static entry finds its target through the instance set in
 * onCreate, so it must not be called before a component exists, and thornquillInputs has to be
 * bound before any value is forwarded.
 */
#include "game/player/UICanvasControllerInput.h"

wh::Ref<UICanvasControllerInput> UICanvasControllerInput::instance;
wh::Vec2 UICanvasControllerInput::lookVector{0};

void UICanvasControllerInput::onCreate() {
    instance = this;
}

void UICanvasControllerInput::VirtualMoveInput(wh::Vec2 virtualMoveDirection) {
    thornquillInputs->MoveInput(virtualMoveDirection);
}

void UICanvasControllerInput::VirtualLookInput(wh::Vec2 virtualLookDirection) {
    thornquillInputs->LookInput(virtualLookDirection);
}

void UICanvasControllerInput::VirtualJumpInput(bool virtualJumpState) {
    thornquillInputs->JumpInput(virtualJumpState);
}

void UICanvasControllerInput::VirtualSprintInput(bool virtualSprintState) {
    thornquillInputs->SprintInput(virtualSprintState);
}

void UICanvasControllerInput::StaticLookInput(float x, float y) {
    // Only this path records the value; VirtualLookInput leaves lookVector unchanged.
    lookVector = wh::Vec2{x, y};
    instance->thornquillInputs->LookInput(lookVector);
}

void UICanvasControllerInput::describe(wh::TypeBuilder<UICanvasControllerInput>& t) {
    t.field("thornquillInputs", &UICanvasControllerInput::thornquillInputs);
    t.staticProbe("instance", &UICanvasControllerInput::instance);
    t.staticField("lookVector", &UICanvasControllerInput::lookVector);
    t.op("VirtualMoveInput", &UICanvasControllerInput::VirtualMoveInput);
    t.op("VirtualLookInput", &UICanvasControllerInput::VirtualLookInput);
    t.op("VirtualJumpInput", &UICanvasControllerInput::VirtualJumpInput);
    t.op("VirtualSprintInput", &UICanvasControllerInput::VirtualSprintInput);
    // The registered name belongs to the static function, but the wrapper is bound to it, so a
    // caller by name passes one vector: (3, -1) arrives as x = 3, y = -1.
    t.op("StaticLookInput", &UICanvasControllerInput::StaticLookInputByName);
}

namespace {
const bool kRegistered = wh::registerType<UICanvasControllerInput>(
    "UICanvasControllerInput", &UICanvasControllerInput::describe);
}  // namespace
