// The HUD's forwarder: the on-screen controls' output events are bound to these operations in
// the scene, and each passes its value on to the wolf's input state.
#pragma once

#include "game/player/ThornquillInputs.h"
#include "platform/engine.h"

class UICanvasControllerInput : public wh::Component {
  public:
    static void describe(wh::TypeBuilder<UICanvasControllerInput>& t);
    wh::Ref<ThornquillInputs> thornquillInputs;

    static wh::Ref<UICanvasControllerInput> instance;
    static wh::Vec2 lookVector;  // the last value given to StaticLookInput

    void VirtualMoveInput(wh::Vec2 virtualMoveDirection);
    void VirtualLookInput(wh::Vec2 virtualLookDirection);
    void VirtualJumpInput(bool virtualJumpState);
    void VirtualSprintInput(bool virtualSprintState);

    // For code outside the HUD that has a look delta of its own.
    static void StaticLookInput(float x, float y);
    // StaticLookInput for calls by name and bindings, which carry one value: (x, y).
    void StaticLookInputByName(wh::Vec2 xy) { StaticLookInput(xy.x, xy.y); }

    void onCreate() override;
};
