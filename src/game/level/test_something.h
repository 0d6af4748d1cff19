// A test screen kept out of the game's scenes: its forward button raises three counters by 4
// and writes them on a row of test buttons' labels.
#pragma once

#include <vector>

#include "platform/engine.h"
#include "platform/ui.h"

class test_something : public wh::Component {
  public:
    std::vector<wh::Ref<wh::Text>> Buttons_text;  // the row's labels
    int first = 0;
    int second = 0;
    int third = 0;

    static constexpr int kStep = 4;

    void Forward();

    static void describe(wh::TypeBuilder<test_something>& t);
};
