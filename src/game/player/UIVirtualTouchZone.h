// An on-screen area that measures a drag from where the finger went down. The output is the
// drag's direction, at most length 1 (clampToMagnitude is kept for the scenes but not used: the
// limit always applies). The handle marks the press point and shows only while pressed.
#pragma once

#include "platform/engine.h"
#include "platform/ui.h"

class UIVirtualTouchZone : public wh::Component, public wh::PointerHandler {
  public:
    static void describe(wh::TypeBuilder<UIVirtualTouchZone>& t);
    wh::Ref<wh::RectTransform> containerRect;
    wh::Ref<wh::RectTransform> handleRect;  // optional
    bool clampToMagnitude = false;
    float magnitudeMultiplier = 1.0f;
    bool invertXOutputValue = false;
    bool invertYOutputValue = false;
    wh::Vec2 pointerDownPosition{0};     // local point of the press in containerRect
    wh::Vec2 currentPointerPosition{0};  // local point of the last drag step
    wh::UIEvent<wh::Vec2> touchZoneOutputEvent;

    void onStart() override;
    uint32_t pointerEvents() const override {
        return wh::kPointerDown | wh::kDrag | wh::kPointerUp;
    }
    void onPointerDown(const wh::PointerEventData& e) override;
    void onDrag(const wh::PointerEventData& e) override;
    void onPointerUp(const wh::PointerEventData& e) override;

  private:
    void OutputPointerEventValue(wh::Vec2 pointerPosition);
    void UpdateHandleRectPosition(wh::Vec2 newPosition);
    void SetObjectActiveState(wh::SceneObject& target, bool newState);
    wh::Vec2 ApplyInversionFilter(wh::Vec2 position) const;
};
