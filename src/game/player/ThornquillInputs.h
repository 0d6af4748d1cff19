// The wolf's input state: what the locomotion reads every frame. Two kinds of writer fill it:
// the platform's player-input component on the same object (keyboard, mouse, gamepad), whose
// action notifications arrive as OnMove / OnLook / OnJump / OnSprint, and the on-screen
// controls through the HUD's forwarder (UICanvasControllerInput), which call the *Input
// operations. A value stays until the next writer changes it.
//
// Attack and pause are actions too, so that a key, a click on the open world or a pad button
// reaches the game in the input phase like every other input. They hold no state here: a
// press invokes the output event, which the scene binds to the wolf's attack and the HUD's
// pause, as it binds the on-screen buttons.
#pragma once

#include "platform/engine.h"
#include "platform/ui.h"

class ThornquillInputs : public wh::Component {
  public:
    static void describe(wh::TypeBuilder<ThornquillInputs>& t);
    wh::Vec2 move{0};  // x to the right, y forward
    wh::Vec2 look{0};  // x turns the camera's yaw, y its pitch
    bool jump = false;
    bool sprint = false;
    bool analogMovement = false;     // the locomotion scales its speed by the length of move
    bool cursorLocked = true;        // applied whenever the application's focus changes
    bool cursorInputForLook = true;  // false: look values of the player-input component are dropped

    static wh::Ref<ThornquillInputs> instance;

    wh::Ref<wh::Image> sprintButton;  // tinted grey while sprint is on
    wh::UIEvent<> attackOutputEvent;  // a press of the attack action
    wh::UIEvent<> pauseOutputEvent;   // a press of the pause action

    // Action notifications of the player-input component.
    void OnMove(wh::Vec2 value);
    void OnLook(wh::Vec2 value);
    void OnJump(bool pressed);
    void OnSprint(bool pressed);
    void OnAttack(bool pressed);
    void OnPause(bool pressed);

    void MoveInput(wh::Vec2 newMoveDirection);
    void LookInput(wh::Vec2 newLookDirection);
    void JumpInput(bool newJumpState);
    void SprintInput(bool newSprintState);

    void SetCursorState(bool newState);
    void ToggleSprint();

    void onCreate() override;
    void onFocus(bool hasFocus) override;
};
