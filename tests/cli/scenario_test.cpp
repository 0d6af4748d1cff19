/*
 * Runs small scenario files through cli::runScenario and argument lists through cli::main, then
 * checks the exit status and the text they leave. Scenario tests write their scene and scenario
 * into a temporary asset directory and go through runFile, which captures both output streams in
 * strings. The status separates the outcomes: 0 for success, 1 for an expectation that did not
 * hold, 2 for a scenario, file or command line that cannot be used. The command-line tests build a
 * writable argv, and one hands cli::main a callback in place of the game to see the parsed
 * options.
 */
#include "cli/Scenario.h"

#include <gtest/gtest.h>

#include <sstream>

#include "cli/Cli.h"
#include "platform/prefs.h"
#include "tests/support/temp_assets.h"

using namespace wh;

namespace {

struct RunResult {
    int status;
    std::string out, err;
};

// Each call has its own options and streams, so nothing printed by one run shows up in the next.
// Left at their defaults, the asset directory is an empty path and no data directory is set.
RunResult runFile(const std::filesystem::path& file, const std::filesystem::path& assets = {},
                  std::optional<std::filesystem::path> dataDir = std::nullopt) {
    cli::ScenarioOptions o;
    o.file = file;
    o.assetDir = assets;
    o.dataDir = dataDir;
    std::ostringstream out, err;
    int status = cli::runScenario(o, out, err);
    return {status, out.str(), err.str()};
}

std::filesystem::path coreScenario() {
    return std::filesystem::path(WH_TEST_DIR) / "scenarios" / "core.json";
}

}  // namespace

TEST(Scenario, SameScenarioTwicePrintsTheSameBytes) {
    RunResult a = runFile(coreScenario());
    RunResult b = runFile(coreScenario());
    ASSERT_EQ(a.status, 0) << a.err;
    // Without this, two runs that printed nothing would compare equal below and the test would
    // pass for no reason.
    EXPECT_FALSE(a.out.empty());
    EXPECT_EQ(a.out, b.out);
}

TEST(Scenario, FailuresAndErrorsHaveTheirOwnStatus) {
    test::TempAssets assets;
    assets.scene("s", R"({"objects": [{"name": "A", "components": [{"type": "HookCounter"}]}]})");
    struct Case {
        const char* scenario;
        int status;
        const char* words;
    };
    // Only the first case ends with 1: its step ran and the value differed. In the others the
    // scenario or its scene could not be used, which gives 2. The last text breaks off after 15
    // characters, counting the trailing space, where a key is due, hence column 15.
    const Case cases[] = {
        {R"({"scene": "s", "frames": 2, "steps": [{"at": 0, "expect": {"/A.active": false}}]})", 1,
         "step 0 (t=0): expected /A.active = false, got true"},
        {R"({"scene": "s", "frames": 2, "steps": [{"at": 0, "probe": ["/B.active"]}]})", 2,
         "step 0 (t=0): \"/B.active\": no object at \"/B\""},
        {R"({"scene": "s", "frames": 2, "steps": [{"at": 0, "call": "/A:HookCounter.Nope"}]})", 2,
         "has no operation \"Nope\""},
        {R"({"scene": "s", "frames": 2, "steps": [{"at": 0, "jump": 1}]})", 2,
         "unknown step \"jump\""},
        {R"({"scene": "s", "frames": 2, "steps": [{"probe": []}]})", 2,
         "needs \"at\" or \"every\""},
        {R"({"scene": "s", "until": 1, "steps": [{"at": 5, "probe": []}]})", 2, "after the end"},
        {R"({"scene": "s", "frames": 2, "colour": 1})", 2, "/colour: unknown key"},
        {R"({"scene": "s"})", 2, "needs \"until\""},
        {R"({"scene": "nope", "frames": 1})", 2, "cannot open"},
        {R"({"scene": "s", "frames": 1, "prefs": {"K": "x"}})", 2, "/prefs/K"},
        {R"({"scene": "s", )", 2,
         "sc.json: line 1, column 15: syntax error while parsing object key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        auto file = assets.write("sc.json", c.scenario);
        RunResult r = runFile(file, assets.dir());
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
    }
}

TEST(Scenario, ProbesFollowReferencesAndSetWritesThroughPaths) {
    test::TempAssets assets;
    // With playOnEnable false the timeline waits for the call to Play in the scenario. The key
    // then switches Door off 0.1 s after that call.
    assets.scene("s", R"({"objects": [
        {"name": "T", "components": [{"type": "ActivationTimeline", "playOnEnable": false,
                                      "keys": [{"at": 0.1, "target": "/Door", "active": false}]}]},
        {"name": "Door", "tag": "Exit", "components": [{"type": "HookCounter"}]}]})");
    // Steps due at the same time run in the order listed: the probe at 0 comes before the set of
    // the position, so it prints zeros and not 1, 2, 3. By 0.2 the key at 0.1 has fired, and the
    // inactive Door must still be found, read and written through its paths.
    auto file = assets.write("sc.json", R"({"scene": "s", "frames": 20, "steps": [
        {"at": 0, "probe": [":ActivationTimeline.keys.length", "#Exit.position", "#Exit:HookCounter.object.tag"]},
        {"at": 0, "set": "/Door.position", "value": [1, 2, 3]},
        {"at": 0, "set": "/Door:HookCounter.pings", "value": 4},
        {"at": 0, "call": "/T:ActivationTimeline.Play"},
        {"at": 0.2, "expect": {"/Door.active": false, "/Door.position.y": 2, "/Door:HookCounter.pings": 4,
                               "/Door:HookCounter.enabled": true}},
        {"at": 0.2, "set": "/Door:HookCounter.enabled", "value": false},
        {"at": 0.25, "expect": {"/Door:HookCounter.enabled": false}}
    ]})");
    RunResult r = runFile(file, assets.dir());
    EXPECT_EQ(r.status, 0) << r.err;
    // The whole output is compared, so this also shows that sets, calls and expectations that hold
    // print nothing: the one line comes from the one probe.
    EXPECT_EQ(r.out,
              "{\"t\":0.0,\"frame\":0,\"values\":{\":ActivationTimeline.keys.length\":1,"
              "\"#Exit.position\":[0.0,0.0,0.0],\"#Exit:HookCounter.object.tag\":\"Exit\"}}\n");
}

TEST(Scenario, UsesItsOwnDataDirectory) {
    test::TempAssets assets;
    assets.scene("s", R"({"objects": []})");
    // Count comes from the scenario's starting prefs and Mission_id from a step during the run, so
    // both ways of writing a preference are covered.
    auto file = assets.write("sc.json", R"({"scene": "s", "frames": 1, "prefs": {"Count": 3},
        "steps": [{"at": 0, "set": "prefs.Mission_id", "value": 2}]})");
    auto data = assets.dir() / "data";
    RunResult r = runFile(file, assets.dir(), data);
    ASSERT_EQ(r.status, 0) << r.err;
    // Opened on the same directory after the run has returned, so the values found here must have
    // outlived it.
    auto store = PrefsStore::open(data);
    EXPECT_EQ(store->getInt("Count"), 3);
    EXPECT_EQ(store->getInt("Mission_id"), 2);
}

TEST(CommandLine, BadArgumentsAreUsageErrors) {
    // The arguments are taken by value because argv needs writable char pointers. They point into
    // args, which lives until the lambda returns, after cli::main is done with them.
    auto run = [](std::vector<std::string> args) {
        std::vector<char*> argv;
        static std::string name = "wolfhunt";
        argv.push_back(name.data());
        for (auto& a : args) argv.push_back(a.data());
        // cli::main is given no streams here, so the process's own are captured. Each capture must
        // be ended before the next call starts one, as GoogleTest allows only one per stream at a
        // time. The standard output is dropped to keep the help and version text out of the test
        // log.
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        int status = cli::main(static_cast<int>(argv.size()), argv.data());
        testing::internal::GetCapturedStdout();
        std::string err = testing::internal::GetCapturedStderr();
        return std::make_pair(status, err);
    };
    struct Case {
        std::vector<std::string> args;
        const char* words;  // in the error
    };
    // "--data-dir" alone lacks its argument while "--data-dir=" gives an empty one, and the two
    // have different messages. 2147483648 is one more than the largest 32-bit int, and 1e400 is
    // beyond a double.
    const Case usageErrors[] = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"fly"}, "unknown command fly"},
        {{"run"}, "run needs exactly one scenario file"},
        {{"--data-dir"}, "--data-dir needs DIR"},
        {{"--data-dir="}, "--data-dir needs a directory"},
        {{"validate"}, "validate needs at least one file"},
        {{"--window", "10x10"}, "--window needs a size such as 1280x720"},
        {{"--screenshot-at", "2"}, "--screenshot-at needs SECONDS FILE.png"},
        {{"--hunts", "2.5"}, "--hunts needs a whole number"},
        // Beyond an int, or not a finite number at all: once converted out of range.
        {{"--hunts", "2147483648"}, "--hunts needs a whole number"},
        {{"--hunts", "1e10"}, "--hunts needs a whole number"},
        {{"--hunts", "inf"}, "--hunts needs a whole number"},
        {{"--quit-after", "-1"}, "--quit-after needs SECONDS"},
        {{"--quit-after", "nan"}, "--quit-after needs SECONDS"},
        {{"--screenshot-at", "1e400", "a.png"}, "--screenshot-at needs SECONDS and FILE.png"},
        {{"run", "a.json", "--fullscreen"}, "window options go with the game, not run"},
    };
    for (const auto& c : usageErrors) {
        SCOPED_TRACE(c.args[0]);
        auto [status, err] = run(c.args);
        EXPECT_EQ(status, 2);
        EXPECT_NE(err.find(c.words), std::string::npos) << err;
        // A usage error must also show the usage text, besides naming the bad argument.
        EXPECT_NE(err.find("usage: wolfhunt"), std::string::npos);
    }
    EXPECT_EQ(run({"--version"}).first, 0);
    EXPECT_EQ(run({"--help", "--bogus"}).first, 0) << "help answers before the rest is read";
    test::TempAssets assets;
    auto bad =
        assets.scene("bad", R"({"objects": [{"name": "A", "components": [{"type": "X"}]}]})");
    // The command line is correct here and the file is at fault, so the error gives the file and
    // the place in it, and no usage text is asked for.
    auto [status, err] = run({"validate", bad.string()});
    EXPECT_EQ(status, 2);
    EXPECT_NE(err.find("bad.json:/objects/0/components/0/type: unknown component type"),
              std::string::npos)
        << err;
}

TEST(CommandLine, OptionsReachTheGame) {
    // Covers a value as its own argument, a value joined with "=", a flag without a value and an
    // option that takes two values. The program name is included, since this list becomes argv as
    // it stands.
    std::vector<std::string> args = {
        "wolfhunt", "--window", "800x600",          "--data-dir=/tmp/d", "--demo", "--hunts",
        "3",        "--scene",  "Werewolf_gamplay", "--screenshot-at",   "1.5",    "s.png"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    // Stays empty unless the callback runs, which tells "never called" apart from "called with
    // default options".
    std::optional<cli::GameOptions> seen;
    int status =
        cli::main(static_cast<int>(argv.size()), argv.data(), [&](const cli::GameOptions& g) {
            seen = g;
            return 7;
        });
    // 7 is neither the success nor the error status used above, so seeing it here shows that the
    // callback's result is passed on unchanged.
    EXPECT_EQ(status, 7);
    // Has to stop the test on failure, because the lines below dereference seen. The size check
    // before screenshots[0] does so for the same reason.
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->width, 800);
    EXPECT_EQ(seen->height, 600);
    EXPECT_EQ(seen->dataDir, std::filesystem::path("/tmp/d"));
    EXPECT_TRUE(seen->demo);
    EXPECT_EQ(seen->hunts, 3);
    EXPECT_EQ(seen->scene, "Werewolf_gamplay");
    ASSERT_EQ(seen->screenshots.size(), 1u);
    EXPECT_DOUBLE_EQ(seen->screenshots[0].first, 1.5);
    EXPECT_EQ(seen->screenshots[0].second, "s.png");
    // Not among the arguments, so it must keep its default.
    EXPECT_FALSE(seen->fullscreen);
}
