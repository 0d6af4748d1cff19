// An on-screen button with two outputs: its held state (true at the press, false at the
// release: the jump control) and its click (the sprint toggle).
#pragma once

#include "platform/engine.h"
#include "platform/ui.h"

class UIVirtualButton : public wh::Component, public wh::PointerHandler {
  public:
    static void describe(wh::TypeBuilder<UIVirtualButton>& t);
    wh::UIEvent<bool> buttonStateOutputEvent;
    wh::UIEvent<> buttonClickOutputEvent;

    void OutputButtonStateValue(bool buttonState);
    void OutputButtonClickEvent();

    uint32_t pointerEvents() const override {
        return wh::kPointerDown | wh::kPointerUp | wh::kPointerClick;
    }
    void onPointerDown(const wh::PointerEventData& e) override;
    void onPointerUp(const wh::PointerEventData& e) override;
    void onPointerClick(const wh::PointerEventData& e) override;
};
