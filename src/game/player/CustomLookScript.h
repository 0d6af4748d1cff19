// The look-drag area: every drag step turns the pointer's movement since the previous step,
// scaled by the sensitivity slider, into a look value. The last value stays in effect until
// the next step, and the end of the drag writes (0, 0). The area takes only drags, so a press
// on it passes on to whatever lies beneath.
#pragma once

#include "platform/engine.h"
#include "platform/ui.h"

class CustomLookScript : public wh::Component, public wh::PointerHandler {
  public:
    static void describe(wh::TypeBuilder<CustomLookScript>& t);
    wh::UIEvent<wh::Vec2> outputEvent;

    // Does what a drag step does; for code that forwards presses here.
    void OnPointerDown(const wh::PointerEventData& e);

    uint32_t pointerEvents() const override { return wh::kDrag | wh::kEndDrag; }
    void onDrag(const wh::PointerEventData& e) override;
    void onEndDrag(const wh::PointerEventData& e) override;

    wh::Ref<wh::Slider> slider;  // its value is the look sensitivity
};
