/*
 * Picks one random width per pointer press and gives it to both ends of the line.
 */
#include "game/level/script_for_testing.h"

#include "platform/ui.h"

void script_for_testing::onStart() {
    if (!line) line = getComponent<wh::LineRenderer>();
}

void script_for_testing::onFrame() {
    auto* ui = world().system<wh::UISystem>();
    // Without a UI system the pointer counts as up.
    const bool down = ui && ui->isPointerDown(0);
    const bool pressed = down && !wasDown_;
    // Stored before the early return, so a pointer held down counts as one press, even while there
    // is no line.
    wasDown_ = down;
    if (!pressed || !line) return;
    const float width = world().random().range(miniwidth, max_width);
    line->startWidth = width;
    line->endWidth = width;
}

void script_for_testing::describe(wh::TypeBuilder<script_for_testing>& t) {
    t.field("line", &script_for_testing::line);
    t.field("miniwidth", &script_for_testing::miniwidth);
    t.field("max_width", &script_for_testing::max_width);
}

namespace {
const bool kRegistered =
    wh::registerType<script_for_testing>("script_for_testing", &script_for_testing::describe);
}  // namespace
