/*
 * Each pointer callback becomes one event invocation at once, and no held state is stored here.
 * The handlers go through the two Output operations, which are also registered by name, so both
 * routes reach the same listeners.
 */
#include "game/player/UIVirtualButton.h"

void UIVirtualButton::onPointerDown(const wh::PointerEventData& /*e*/) {
    OutputButtonStateValue(true);
}

void UIVirtualButton::onPointerUp(const wh::PointerEventData& /*e*/) {
    OutputButtonStateValue(false);
}

void UIVirtualButton::onPointerClick(const wh::PointerEventData& /*e*/) {
    // The click invokes only its own event; the held state is left to the press and release
    // handlers.
    OutputButtonClickEvent();
}

void UIVirtualButton::OutputButtonStateValue(bool buttonState) {
    buttonStateOutputEvent.invoke(buttonState);
}

void UIVirtualButton::OutputButtonClickEvent() {
    buttonClickOutputEvent.invoke();
}

void UIVirtualButton::describe(wh::TypeBuilder<UIVirtualButton>& t) {
    t.field("buttonStateOutputEvent", &UIVirtualButton::buttonStateOutputEvent);
    t.field("buttonClickOutputEvent", &UIVirtualButton::buttonClickOutputEvent);
    t.op("OutputButtonStateValue", &UIVirtualButton::OutputButtonStateValue);
    t.op("OutputButtonClickEvent", &UIVirtualButton::OutputButtonClickEvent);
}

namespace {
const bool kRegistered =
    wh::registerType<UIVirtualButton>("UIVirtualButton", &UIVirtualButton::describe);
}  // namespace
