// Hostile scenarios: each stops before the first frame with status 2 and an error naming the
// file and the place in it; none aborts, and none runs without end.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "cli/Scenario.h"
#include "tests/support/temp_assets.h"

using namespace wh;

namespace {

// The brackets balance, so nested(2) is "[[]]" and well-formed JSON. A case that uses it can
// therefore only be refused for its depth, not for a syntax error.
std::string nested(int depth) {
    return std::string(static_cast<size_t>(depth), '[') +
           std::string(static_cast<size_t>(depth), ']');
}

}  // namespace

TEST(ScenarioHostile, BadFieldsAndEndlessRunsAreErrorsWithTheirPlace) {
    test::TempAssets assets;
    // One object, A, with one Button is enough for the cases below: they address it as "/A.active"
    // and "/A:Button.press", so a failure comes from the bad field and not from a missing target.
    assets.scene("s", R"({"objects": [{"name": "A", "components": [{"type": "Button"}]}]})");
    struct Case {
        std::string scenario;
        const char* words;
    };
    // The steps array and the root object stay open here. Each case that starts with head appends
    // one step and then closes both with "]}", which is why its errors point at /steps/0.
    const std::string head = R"({"scene": "s", "frames": 2, "steps": [)";
    // The words are matched as a substring of the error text. Columns count from 1 and name the
    // last character of the offending number: in the first case 1e999 fills columns 22 to 26, so
    // the place is column 26.
    const Case cases[] = {
        {R"({"scene": "s", "dt": 1e999, "frames": 1})",
         "sc.json:/dt: line 1, column 26: number overflow"},
        {R"({"scene": "s", "frames": 1, "steps": [{"at": 0, "probe": [1e999]}]})",
         "sc.json:/steps/0/probe/0: line 1, column 63: number overflow"},
        {head + R"({"at": 0, "expect": {"/A.active": true}, "tol": "x"}]})", "/steps/0/tol"},
        {head + R"({"at": "0", "probe": []}]})", "/steps/0/at"},
        {head + R"({"at": [0], "probe": []}]})", "/steps/0/at"},
        {head + R"({"every": 0.1, "at": "x", "probe": []}]})", "/steps/0/at"},
        {head + R"({"every": 0.1, "until": [1], "probe": []}]})", "/steps/0/until"},
        {head + R"({"every": 0.1, "until": "x", "probe": []}]})", "/steps/0/until"},
        {head + R"({"every": 1e-300, "probe": ["frame"]}]})", "/steps/0/every"},
        {R"({"scene": "s", "until": 10000, "steps": [{"every": 0.001, "probe": ["frame"]}]})",
         "/steps/0/every: the step would run more than a million times"},
        // Five steps just under a million runs each: within each bound alone, not in all.
        {R"({"scene": "s", "until": 999, "steps": [)" +
             [] {
                 // With "until" 999 and "every" 0.001 each step runs about 999000 times, under the
                 // million allowed to one step. Four of them come to about 3996000, still under
                 // 4000000, and the fifth, index 4, takes the sum to about 4995000, so the error
                 // must name /steps/4.
                 std::string steps;
                 for (int i = 0; i < 5; ++i)
                     steps +=
                         std::string(i ? ", " : "") + R"({"every": 0.001, "probe": ["frame"]})";
                 return steps;
             }() +
             "]}",
         "/steps/4: the steps up to this one would run more than 4000000 times in all"},
        {R"({"scene": "s", "dt": 1e-30, "until": 1})", "/dt"},
        {R"({"scene": "s", "until": 1e300})",
         "/until: the run would take more than 1000000 frames"},
        {R"({"scene": "s", "frames": 18446744073709551615})", "/frames"},
        {R"({"scene": "s", "frames": 2000000})", "/frames"},
        {R"({"scene": "s", "seed": -1, "frames": 1})", "/seed"},
        {R"({"scene": "s", "frames": 1, "prefs": {"K": 1e300}})",
         "/prefs/K: the number 1e+300 is beyond the range of a float"},
        {R"({"scene": "s", "frames": 1, "prefs": {"K": {"float": 1e300}}})",
         "/prefs/K: the number 1e+300 is beyond the range of a float"},
        {R"({"scene": "s", "frames": 1, "prefs": {"K": 4294967297}})",
         "/prefs/K: the integer 4294967297 is beyond the range of an int"},
        {head + R"({"at": 0, "set": "prefs.K", "value": 18446744073709551615}]})",
         "step 0 (t=0): the integer 18446744073709551615 is beyond the range of an int"},
        {head + R"({"at": 0, "call": "/A:Button.press", "arg": )" + nested(100000) + "}]}",
         "nested deeper than 128 levels"},
        {head + R"({"at": 0, "set": "prefs.K", "value": )" + nested(100000) + "}]}",
         "nested deeper than 128 levels"},
        {head + R"({"at": 0, "expect": {"/A.active": )" + nested(100000) + "}}]}",
         "nested deeper than 128 levels"},
        {head + R"({"at": 0, "probe": ["/A[99999999999].active"]}]})",
         "no object at \"/A[99999999999]\""},
        // Once accepted and then nothing happened, with status 0.
        {head + R"({"at": 0, "input": "keyboard/w", "value": true}]})",
         "no player of the scene binds \"keyboard/w\""},
        {head + R"({"at": 0, "load": "Nowhere"}]})", "no scene \"Nowhere\""},
    };
    for (const auto& c : cases) {
        // Cut to 200 characters because the nested cases are over 200000 characters long and would
        // flood the log of a failure.
        SCOPED_TRACE(c.scenario.substr(0, 200));
        auto file = assets.write("sc.json", c.scenario);
        cli::ScenarioOptions o;
        o.file = file;
        o.assetDir = assets.dir();
        std::ostringstream out, err;
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(cli::runScenario(o, out, err), 2) << err.str();
        EXPECT_NE(err.str().find(c.words), std::string::npos) << err.str();
        // A refusal that is correct but comes only after grinding through the steps or frames
        // fails here, since the clock covers the whole call, parsing included.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
    }
}

// Everything the probes print counts against one budget for the run: past it, the run stops
// with an error naming it (here a small budget; the default is 256 MiB).
TEST(ScenarioHostile, PrintedOutputHasOneBudgetForTheRun) {
    test::TempAssets assets;
    assets.scene("s", R"({"objects": [{"name": "A"}]})");
    // Ten seconds at one run every 0.01 s makes about 1000 runs for each step, so even a few bytes
    // a run take the two together far past 4096.
    auto file = assets.write("sc.json", R"({"scene": "s", "until": 10, "steps": [
        {"every": 0.01, "probe": ["frame", "/A.position"]},
        {"every": 0.01, "probe": ["time"]}]})");
    cli::ScenarioOptions o;
    o.file = file;
    o.assetDir = assets.dir();
    o.maxPrintedBytes = 4096;
    std::ostringstream out, err;
    EXPECT_EQ(cli::runScenario(o, out, err), 2);
    // Lines printed before the stop may remain, but the total must never pass the budget. The size
    // therefore has to be checked before a line is written, not after.
    EXPECT_LE(out.str().size(), 4096u);
    // The message must give the configured number, 4096, which shows that the option and not the
    // default was in force.
    EXPECT_NE(err.str().find("the probes would print more than 4096 bytes in all"),
              std::string::npos)
        << err.str();
}
