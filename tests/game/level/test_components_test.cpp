// The two bench pieces that ship with the game's code but in none of its scenes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "game/level/script_for_testing.h"
#include "game/level/test_something.h"
#include "platform/render.h"
#include "platform/ui.h"
#include "tests/support/temp_assets.h"

using namespace wh;

// Follows the width of a line through four full presses. Pointer events are only queued by the
// test and take effect in the next step, so each event is followed by a frame.
TEST(script_for_testing, EachPressGivesBothEndsOneNewWidthInItsRange) {
    test::TempAssets assets;
    assets.scene("s", R"({"objects": [{"name": "Line", "components": [
        {"type": "LineRenderer", "positions": [[0, 0, 0], [1, 0, 0]]},
        {"type": "script_for_testing", "miniwidth": 0.2, "max_width": 0.6}]}]})");
    World w{WorldConfig{assets.dir(), 7}};
    ASSERT_TRUE(w.loadSceneNow("s").empty());
    auto& line = *w.findByPath("/Line")->getComponent<LineRenderer>();
    auto* ui = w.system<UISystem>();
    w.step(1.0f / 60);
    // The starting width of 0.1 lies below the range of 0.2 to 0.6, so the first press cannot pass
    // unnoticed.
    EXPECT_FLOAT_EQ(line.startWidth, 0.1f);  // nothing pressed yet

    float last = line.startWidth;
    for (int press = 0; press < 4; ++press) {
        ui->queuePointer(0, PointerPhase::Down, {100, 100});
        w.step(1.0f / 60);
        EXPECT_GE(line.startWidth, 0.2f);
        EXPECT_LE(line.startWidth, 0.6f);
        EXPECT_EQ(line.endWidth, line.startWidth);
        EXPECT_NE(line.startWidth, last) << press;
        last = line.startWidth;
        w.step(1.0f / 60);  // held: no new width
        EXPECT_EQ(line.startWidth, last);
        // The release needs a frame of its own; otherwise the next Down would not be seen as a new
        // press.
        ui->queuePointer(0, PointerPhase::Up, {100, 100});
        w.step(1.0f / 60);
    }
}

TEST(test_something, ForwardRaisesTheCountersByFourAndRelabelsTheRow) {
    test::TempAssets assets;
    assets.scene("s",
                 R"({"objects": [{"name": "Ui", "components": [{"type": "Canvas"}], "children": [
        {"name": "A", "components": [{"type": "RectTransform"}, {"type": "Text"}]},
        {"name": "B", "components": [{"type": "RectTransform"}, {"type": "Text"}]},
        {"name": "C", "components": [{"type": "RectTransform"}, {"type": "Text"}]}]},
      {"name": "Screen", "components": [{"type": "test_something",
        "Buttons_text": ["/Ui/A", "/Ui/B", "/Ui/C"], "second": 1}]}]})");
    World w{WorldConfig{assets.dir(), 1}};
    ASSERT_TRUE(w.loadSceneNow("s").empty());
    auto& screen = *w.findByPath("/Screen")->getComponent<test_something>();
    // Called by name and checked without a frame in between, so counters and labels must change
    // within the call. From 0, 1 and 0, two calls adding 4 each give 8, 9 and 8.
    screen.call("Forward");
    screen.call("Forward");
    EXPECT_EQ(screen.first, 8);
    EXPECT_EQ(screen.second, 9);
    EXPECT_EQ(screen.third, 8);
    // Labels pair with counters by position: the second entry of Buttons_text shows second, the
    // third shows third.
    EXPECT_EQ(w.findByPath("/Ui/B")->getComponent<Text>()->text, "Test 9");
    EXPECT_EQ(w.findByPath("/Ui/C")->getComponent<Text>()->text, "Test 8");
}

// Searches the raw text of the files directly inside the scenes directory, without going into
// subdirectories. A directory that does not exist makes the iterator throw, so the test cannot
// pass by looking at nothing.
TEST(test_components, NoShippedSceneHoldsThem) {
    for (const auto& entry : std::filesystem::directory_iterator(
             std::filesystem::path(WH_TEST_DIR) / "../assets/scenes")) {
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        // The quotes belong to the search, so only the complete JSON string matches and not a
        // longer name that contains it.
        EXPECT_EQ(text.str().find("\"script_for_testing\""), std::string::npos) << entry.path();
        EXPECT_EQ(text.str().find("\"test_something\""), std::string::npos) << entry.path();
    }
}
