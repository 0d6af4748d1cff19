/*
 * Raises three counters together and writes them to the labels on every call of Forward.
 */
#include "game/level/test_something.h"

#include <string>

void test_something::Forward() {
    first += kStep;
    second += kStep;
    third += kStep;
    const int counters[] = {first, second, third};
    // The counters repeat along the row, so the fourth label shows the first counter again. Empty
    // entries are skipped but still take their turn.
    for (size_t i = 0; i < Buttons_text.size(); ++i)
        if (Buttons_text[i]) Buttons_text[i]->text = "Test " + std::to_string(counters[i % 3]);
}

void test_something::describe(wh::TypeBuilder<test_something>& t) {
    t.field("Buttons_text", &test_something::Buttons_text);
    t.field("first", &test_something::first);
    t.field("second", &test_something::second);
    t.field("third", &test_something::third);
    t.op("Forward", &test_something::Forward);
}

namespace {
const bool kRegistered =
    wh::registerType<test_something>("test_something", &test_something::describe);
}  // namespace
