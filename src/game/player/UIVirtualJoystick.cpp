/*
 * Turns a pointer on the joystick area into a move value and slides the handle along with it.
 * Press and drag share one path: the screen point becomes a local point, is scaled by the area's
 * size, inverted where configured and sent out. A release sends zero and centres the handle, and a
 * pointer still held after a release made from code can be sent through the drag path again.
 */
#include "game/player/UIVirtualJoystick.h"

#include <cmath>

#include <glm/geometric.hpp>

namespace {
// The vector shortened to maxLength when longer, direction kept.
wh::Vec2 clampMagnitude(wh::Vec2 v, float maxLength) {
    const float sq = glm::dot(v, v);
    if (sq > maxLength * maxLength) return v / std::sqrt(sq) * maxLength;
    return v;
}
}  // namespace

void UIVirtualJoystick::onStart() {
    if (handleRect) UpdateHandleRectPosition(wh::Vec2{0});
}

void UIVirtualJoystick::onPointerDown(const wh::PointerEventData& e) {
    onDrag(e);
}

void UIVirtualJoystick::onDrag(const wh::PointerEventData& e) {
    wh::Vec2 position{0};
    wh::screenPointToLocalPointInRectangle(*containerRect, e.position, e.pressEventCamera,
                                           position);
    position = ApplySizeDelta(position);
    // Keeps the handle within joystickRange of the centre: (3, 4) has length 5 and becomes (0.6,
    // 0.8).
    const wh::Vec2 clampedPosition = clampMagnitude(position, 1);
    OutputPointerEventValue(ApplyInversionFilter(position));
    if (handleRect) UpdateHandleRectPosition(clampedPosition * joystickRange);
}

void UIVirtualJoystick::onPointerUp(const wh::PointerEventData& /*e*/) {
    OnPointerUp();
}

void UIVirtualJoystick::ResumeHeldPointer() {
    const auto* ui = world().system<wh::UISystem>();
    if (const wh::PointerEventData* held = ui ? ui->heldOn(*this) : nullptr) {
        // Copied first, because onDrag invokes bound handlers while the original belongs to the UI
        // system.
        const wh::PointerEventData e = *held;
        onDrag(e);
    }
}

void UIVirtualJoystick::OnPointerUp() {
    // The input state keeps its last value until the next write, so without this zero the wolf
    // would walk on.
    OutputPointerEventValue(wh::Vec2{0});
    if (handleRect) UpdateHandleRectPosition(wh::Vec2{0});
}

wh::Vec2 UIVirtualJoystick::ApplySizeDelta(wh::Vec2 position) const {
    const wh::Vec2 size = containerRect->sizeDelta;
    // In an area 200 wide, a local x of 40 gives 0.5 and 80 gives 1. Neither side of the area may
    // be zero.
    return wh::Vec2{position.x / size.x * 2.5f, position.y / size.y * 2.5f};
}

wh::Vec2 UIVirtualJoystick::ApplyInversionFilter(wh::Vec2 position) const {
    if (invertXOutputValue) position.x = -position.x;
    if (invertYOutputValue) position.y = -position.y;
    return position;
}

void UIVirtualJoystick::OutputPointerEventValue(wh::Vec2 pointerPosition) {
    joystickOutputEvent.invoke(pointerPosition * magnitudeMultiplier);
}

void UIVirtualJoystick::UpdateHandleRectPosition(wh::Vec2 newPosition) {
    handleRect->anchoredPosition = newPosition;
}

void UIVirtualJoystick::describe(wh::TypeBuilder<UIVirtualJoystick>& t) {
    t.field("containerRect", &UIVirtualJoystick::containerRect);
    t.field("handleRect", &UIVirtualJoystick::handleRect);
    t.field("joystickRange", &UIVirtualJoystick::joystickRange);
    t.field("magnitudeMultiplier", &UIVirtualJoystick::magnitudeMultiplier);
    t.field("invertXOutputValue", &UIVirtualJoystick::invertXOutputValue);
    t.field("invertYOutputValue", &UIVirtualJoystick::invertYOutputValue);
    t.field("joystickOutputEvent", &UIVirtualJoystick::joystickOutputEvent);
    t.op("OnPointerUp", &UIVirtualJoystick::OnPointerUp);
}

namespace {
const bool kRegistered =
    wh::registerType<UIVirtualJoystick>("UIVirtualJoystick", &UIVirtualJoystick::describe);
}  // namespace
