// The on-screen movement stick. A press or drag inside the container gives an output measured
// from the container's pivot in units of its size (0.4 of the width is full deflection), and the
// knob follows the finger up to joystickRange. The output itself is not limited to length 1;
// only the knob is. Releasing it, by the finger or by game code through OnPointerUp(), writes
// (0, 0) once and re-centres the knob: halting the wolf relies on that.
#pragma once

#include "platform/engine.h"
#include "platform/ui.h"

class UIVirtualJoystick : public wh::Component, public wh::PointerHandler {
  public:
    static void describe(wh::TypeBuilder<UIVirtualJoystick>& t);
    wh::Ref<wh::RectTransform> containerRect;
    wh::Ref<wh::RectTransform> handleRect;  // optional
    float joystickRange = 50.0f;            // UI units of the knob at full deflection
    float magnitudeMultiplier = 1.0f;
    bool invertXOutputValue = false;
    bool invertYOutputValue = false;
    wh::UIEvent<wh::Vec2> joystickOutputEvent;

    // The release, without pointer data, for game code. A finger still on the stick keeps
    // holding it: see ResumeHeldPointer.
    void OnPointerUp();
    // Outputs again where the finger that still holds the stick is, after game code released
    // it; nothing when no finger holds it.
    void ResumeHeldPointer();

    void onStart() override;
    uint32_t pointerEvents() const override {
        return wh::kPointerDown | wh::kDrag | wh::kPointerUp;
    }
    void onPointerDown(const wh::PointerEventData& e) override;
    void onDrag(const wh::PointerEventData& e) override;
    void onPointerUp(const wh::PointerEventData& e) override;

  private:
    void UpdateHandleRectPosition(wh::Vec2 newPosition);
    wh::Vec2 ApplySizeDelta(wh::Vec2 position) const;
    wh::Vec2 ApplyInversionFilter(wh::Vec2 position) const;
    void OutputPointerEventValue(wh::Vec2 pointerPosition);
};
