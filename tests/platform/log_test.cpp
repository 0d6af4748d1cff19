/*
 * Captures log text through a replacement sink to check what still arrives while logging is
 * switched off.
 */
#include "platform/log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(Log, SwitchSilencesInfoButNeverErrorsOrReports) {
    std::vector<std::string> lines;
    wh::log::setSink([&](wh::log::Level, std::string_view t) { lines.emplace_back(t); });
    wh::log::info("<color=red>one</color>");
    wh::log::setEnabled(false);
    wh::log::info("two");
    wh::log::warning("three");
    wh::log::error("four");
    wh::log::report("five");
    // Still arrives, unlike the plain warning above.
    wh::log::report("six", wh::log::Level::Warning);
    wh::log::setEnabled(true);
    // The sink captures lines by reference, so it must not outlive this test.
    wh::log::resetSink();
    EXPECT_EQ(lines, (std::vector<std::string>{"<color=red>one</color>", "four", "five", "six"}));
}
