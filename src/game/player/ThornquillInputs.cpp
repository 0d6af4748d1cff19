/*
 * Action notifications end in the same plain setters that the on-screen controls call, so the last
 * write before the controller's next read wins, whichever device made it. Filtering happens one
 * step earlier, in the On... handlers, and a direct setter call skips it. Attack and pause take
 * another path: their events are invoked inside the notification itself, without waiting for the
 * controller's frame update.
 */
#include "game/player/ThornquillInputs.h"

#include "platform/input.h"

wh::Ref<ThornquillInputs> ThornquillInputs::instance;

void ThornquillInputs::onCreate() {
    // The component created last takes over the static reference.
    instance = this;
}

void ThornquillInputs::OnMove(wh::Vec2 value) {
    MoveInput(value);
}

void ThornquillInputs::OnLook(wh::Vec2 value) {
    // A dropped value leaves look as it was instead of zeroing it. LookInput called directly is
    // not subject to this flag.
    if (cursorInputForLook) LookInput(value);
}

void ThornquillInputs::OnJump(bool pressed) {
    JumpInput(pressed);
}

void ThornquillInputs::OnSprint(bool pressed) {
    SprintInput(pressed);
}

void ThornquillInputs::OnAttack(bool pressed) {
    // A call with false invokes nothing, so a press followed by its release gives one attack, not
    // two.
    if (pressed) attackOutputEvent.invoke();
}

void ThornquillInputs::OnPause(bool pressed) {
    if (pressed) pauseOutputEvent.invoke();
}

void ThornquillInputs::MoveInput(wh::Vec2 newMoveDirection) {
    move = newMoveDirection;
}

void ThornquillInputs::LookInput(wh::Vec2 newLookDirection) {
    look = newLookDirection;
}

// The controller also writes this field: it sets jump to false on frames spent in the air. A
// button held through a jump therefore needs another notification before it can start the next
// one.
void ThornquillInputs::JumpInput(bool newJumpState) {
    jump = newJumpState;
}

void ThornquillInputs::SprintInput(bool newSprintState) {
    sprint = newSprintState;
}

// Focus comes back both ways (a phone's notification shade, a desktop alt-tab): the lock is
// re-applied either way so that the cursor is never left in the other state.
void ThornquillInputs::onFocus(bool /*hasFocus*/) {
    SetCursorState(cursorLocked);
}

void ThornquillInputs::SetCursorState(bool newState) {
    // In a world without an input system the request is dropped, while cursorLocked keeps its
    // value for the next focus change.
    if (auto* input = world().system<wh::InputSystem>()) input->setCursorLocked(newState);
}

// Exactly one of the two colour writes runs per call, so sprintButton has to be bound. From sprint
// false, the first call sets it true and tints the image to half grey; the second sets it false
// and restores white.
void ThornquillInputs::ToggleSprint() {
    const bool wasOn = sprint;
    sprint = !wasOn;
    if (wasOn && !sprint) sprintButton->color = wh::Color{1, 1, 1, 1};
    if (sprint) sprintButton->color = wh::Color{0.5f, 0.5f, 0.5f, 1};
}

void ThornquillInputs::describe(wh::TypeBuilder<ThornquillInputs>& t) {
    t.field("move", &ThornquillInputs::move);
    t.field("look", &ThornquillInputs::look);
    t.field("jump", &ThornquillInputs::jump);
    t.field("sprint", &ThornquillInputs::sprint);
    t.field("analogMovement", &ThornquillInputs::analogMovement);
    t.field("cursorLocked", &ThornquillInputs::cursorLocked);
    t.field("cursorInputForLook", &ThornquillInputs::cursorInputForLook);
    t.staticProbe("instance", &ThornquillInputs::instance);
    t.field("sprintButton", &ThornquillInputs::sprintButton);
    t.field("attackOutputEvent", &ThornquillInputs::attackOutputEvent);
    t.field("pauseOutputEvent", &ThornquillInputs::pauseOutputEvent);
    t.op("OnMove", &ThornquillInputs::OnMove);
    t.op("OnLook", &ThornquillInputs::OnLook);
    t.op("OnJump", &ThornquillInputs::OnJump);
    t.op("OnSprint", &ThornquillInputs::OnSprint);
    t.op("OnAttack", &ThornquillInputs::OnAttack);
    t.op("OnPause", &ThornquillInputs::OnPause);
    t.op("MoveInput", &ThornquillInputs::MoveInput);
    t.op("LookInput", &ThornquillInputs::LookInput);
    t.op("JumpInput", &ThornquillInputs::JumpInput);
    t.op("SprintInput", &ThornquillInputs::SprintInput);
    t.op("SetCursorState", &ThornquillInputs::SetCursorState);
    t.op("ToggleSprint", &ThornquillInputs::ToggleSprint);
}

namespace {
const bool kRegistered =
    wh::registerType<ThornquillInputs>("ThornquillInputs", &ThornquillInputs::describe);
}  // namespace
