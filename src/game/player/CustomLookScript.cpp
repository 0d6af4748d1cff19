/*
 * Sends look values to the listeners of `outputEvent`, reading the slider afresh at each step so
 * that a new sensitivity applies even in mid-drag.
 */
#include "game/player/CustomLookScript.h"

void CustomLookScript::OnPointerDown(const wh::PointerEventData& e) {
    onDrag(e);
}

void CustomLookScript::onDrag(const wh::PointerEventData& e) {
    const float sensitivity = slider->value();
    // A movement of (10, -4) at sensitivity 0.5 sends (5, -2).
    outputEvent.invoke(wh::Vec2{e.delta.x * sensitivity, e.delta.y * sensitivity});
}

void CustomLookScript::onEndDrag(const wh::PointerEventData& /*e*/) {
    outputEvent.invoke(wh::Vec2{0});
}

void CustomLookScript::describe(wh::TypeBuilder<CustomLookScript>& t) {
    t.field("slider", &CustomLookScript::slider);
    t.field("outputEvent", &CustomLookScript::outputEvent);
}

namespace {
const bool kRegistered =
    wh::registerType<CustomLookScript>("CustomLookScript", &CustomLookScript::describe);
}  // namespace
