/*
 * Turns a drag over a UI rectangle into movement output. A press stores the origin, each drag step
 * subtracts that origin, limits, inverts and scales the difference and sends it, and the release
 * clears both points. A press therefore has to come before a drag, or the drag is measured from
 * (0, 0).
 */
#include "game/player/UIVirtualTouchZone.h"

#include <cmath>

#include <glm/geometric.hpp>

void UIVirtualTouchZone::onStart() {
    if (handleRect) SetObjectActiveState(handleRect->object(), false);
}

void UIVirtualTouchZone::onPointerDown(const wh::PointerEventData& e) {
    wh::screenPointToLocalPointInRectangle(*containerRect, e.position, e.pressEventCamera,
                                           pointerDownPosition);
    if (handleRect) {
        SetObjectActiveState(handleRect->object(), true);
        UpdateHandleRectPosition(pointerDownPosition);
    }
}

void UIVirtualTouchZone::onDrag(const wh::PointerEventData& e) {
    wh::screenPointToLocalPointInRectangle(*containerRect, e.position, e.pressEventCamera,
                                           currentPointerPosition);
    wh::Vec2 positionDelta = currentPointerPosition - pointerDownPosition;
    const float sq = glm::dot(positionDelta, positionDelta);
    // A drag of (3, 4) has sq 25 and becomes (0.6, 0.8); one of (0.3, 0.4) stays as it is. The
    // test also keeps a zero drag from dividing by zero. The multiplier comes later, so the final
    // length can reach magnitudeMultiplier.
    if (sq > 1) positionDelta /= std::sqrt(sq);
    positionDelta = ApplyInversionFilter(positionDelta);
    OutputPointerEventValue(positionDelta * magnitudeMultiplier);
}

void UIVirtualTouchZone::onPointerUp(const wh::PointerEventData& /*e*/) {
    pointerDownPosition = wh::Vec2{0};
    currentPointerPosition = wh::Vec2{0};
    // Listeners get no further drag step after the release, so this zero is what ends the last
    // direction sent.
    OutputPointerEventValue(wh::Vec2{0});
    if (handleRect) {
        SetObjectActiveState(handleRect->object(), false);
        UpdateHandleRectPosition(wh::Vec2{0});
    }
}

void UIVirtualTouchZone::OutputPointerEventValue(wh::Vec2 pointerPosition) {
    touchZoneOutputEvent.invoke(pointerPosition);
}

// Needs a handleRect; both callers test it first.
void UIVirtualTouchZone::UpdateHandleRectPosition(wh::Vec2 newPosition) {
    handleRect->anchoredPosition = newPosition;
}

void UIVirtualTouchZone::SetObjectActiveState(wh::SceneObject& target, bool newState) {
    target.setActive(newState);
}

wh::Vec2 UIVirtualTouchZone::ApplyInversionFilter(wh::Vec2 position) const {
    if (invertXOutputValue) position.x = -position.x;
    if (invertYOutputValue) position.y = -position.y;
    return position;
}

void UIVirtualTouchZone::describe(wh::TypeBuilder<UIVirtualTouchZone>& t) {
    t.field("containerRect", &UIVirtualTouchZone::containerRect);
    t.field("handleRect", &UIVirtualTouchZone::handleRect);
    t.field("clampToMagnitude", &UIVirtualTouchZone::clampToMagnitude);
    t.field("magnitudeMultiplier", &UIVirtualTouchZone::magnitudeMultiplier);
    t.field("invertXOutputValue", &UIVirtualTouchZone::invertXOutputValue);
    t.field("invertYOutputValue", &UIVirtualTouchZone::invertYOutputValue);
    t.field("pointerDownPosition", &UIVirtualTouchZone::pointerDownPosition);
    t.field("currentPointerPosition", &UIVirtualTouchZone::currentPointerPosition);
    t.field("touchZoneOutputEvent", &UIVirtualTouchZone::touchZoneOutputEvent);
}

namespace {
const bool kRegistered =
    wh::registerType<UIVirtualTouchZone>("UIVirtualTouchZone", &UIVirtualTouchZone::describe);
}  // namespace
