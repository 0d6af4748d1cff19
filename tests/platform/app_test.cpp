/*
 * Exercises the application services of a World: the device's clock, network and memory, the
 * opening of links, and the focus, background and quit state. Some tests call the services
 * directly on a World; others pass JSON through runScenario and judge the exit status and the
 * captured output. The headless device advances its clock only with stepped frames, so times can
 * be compared as exact strings. Device source, link launcher and log sink are set through free
 * functions and outlive a single World, so a test that replaces one puts it back before it ends,
 * or later tests would inherit it.
 */
#include "platform/app.h"

#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/Scenario.h"
#include "tests/support/temp_assets.h"

using namespace wh;

namespace {

// The game side of the services, as the menu and the ad controller use them.
class AppUser : public Component {
  public:
    // Focus changes in the order they arrive. The background test also pushes application states
    // here, so one list shows the order across both channels.
    std::vector<std::string> heard;
    std::string link;
    void onFocus(bool f) override { heard.push_back(f ? "focus" : "unfocus"); }
    void Quit() { world().system<AppServices>()->quit(); }
    void Open() { world().system<AppServices>()->openURL(link); }
};

// Runs during static initialisation, before the tests. Scenes and scenarios find the component by
// these strings, as in "/U:AppUser.Open", so renaming one here breaks the JSON below.
const bool kRegistered = registerType<AppUser>("AppUser", [](TypeBuilder<AppUser>& t) {
    t.field("link", &AppUser::link);
    t.op("Quit", &AppUser::Quit);
    t.op("Open", &AppUser::Open);
});

// Collects log lines for the test's lifetime.
struct LogCapture {
    std::vector<std::string> lines;
    LogCapture() {
        // The sink holds a raw `this`, so the capture must stay where it was built: a copy or move
        // would leave the sink writing to the old object.
        log::setSink([this](log::Level, std::string_view t) { lines.emplace_back(t); });
    }
    ~LogCapture() { log::resetSink(); }
    // Matches a substring within one line; words split over two log lines are not found.
    bool has(std::string_view words) const {
        for (const auto& l : lines)
            if (l.find(words) != std::string::npos) return true;
        return false;
    }
};

struct RunResult {
    // The tests below expect 0 for a scenario that ran with its expectations met and 2 for one
    // refused because of its contents.
    int status;
    std::string out, err;
};

// Writes the scenario beside the assets and runs it in this process, with both streams captured. A
// second call with the same assets reuses the name sc.json, so scenarios run one after another,
// not side by side.
RunResult runScenario(const test::TempAssets& assets, const std::string& text) {
    auto file = assets.write("sc.json", text);
    cli::ScenarioOptions o;
    o.file = file;
    o.assetDir = assets.dir();
    std::ostringstream out, err;
    int status = cli::runScenario(o, out, err);
    return {status, out.str(), err.str()};
}

LocalTime at(const char* text) {
    auto t = parseLocalTime(text);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one. A bad text is reported and the caller goes on with a default
    // time.
    EXPECT_TRUE(t) << text;
    return t.value_or(LocalTime{});
}

}  // namespace

TEST(AppClock, ReadsAndWritesLocalTimes) {
    const char* good[] = {"2026-12-23T10:00:00", "2024-02-29T23:59:59", "2026-01-01T00:00:00.5",
                          "2026-01-01T00:00:00.123"};
    for (const char* t : good) {
        SCOPED_TRACE(t);
        auto v = parseLocalTime(t);
        ASSERT_TRUE(v);
        std::string back = formatLocalTime(*v);
        // Fractions are written with three digits and whole seconds with none: ".5" comes back as
        // ".500", while ".123" and "10:00:00" come back unchanged.
        EXPECT_EQ(back, std::string(t) + (std::string_view(t).ends_with(".5") ? "00" : ""));
    }
    // Near misses of the accepted form: days missing from the calendar (2025 is no leap year),
    // hour 24, minute 60, a zone suffix, a space for the "T", a missing time, and a fraction of no
    // digits or more than three.
    const char* bad[] = {"2026-02-30T10:00:00",
                         "2025-02-29T10:00:00",
                         "2026-13-01T10:00:00",
                         "2026-12-23T24:00:00",
                         "2026-12-23T10:60:00",
                         "2026-12-23T10:00:00Z",
                         "2026-12-23T10:00:00+01:00",
                         "2026-12-23 10:00:00",
                         "2026-12-23",
                         "2026-12-23T10:00:00.1234",
                         "2026-12-23T10:00:00.",
                         "tomorrow",
                         ""};
    for (const char* t : bad) EXPECT_FALSE(parseLocalTime(t)) << t;
}

TEST(AppDevice, HeadlessDeviceIsFixedAndAdvancesWithFrames) {
    World w;
    auto& app = *w.system<AppServices>();
    EXPECT_EQ(app.reachability(), kHeadlessNetwork);
    EXPECT_EQ(app.systemMemoryMB(), kHeadlessMemoryMB);
    EXPECT_EQ(formatLocalTime(app.localNow()), kHeadlessClock);
    for (int i = 0; i < 30; ++i) w.step(0.05f);
    // 30 frames of 0.05 s add 1.5 s to a clock that starts at 12:00:00.
    EXPECT_EQ(formatLocalTime(app.localNow()), "2026-01-01T12:00:01.500");

    // An override starts now and moves on with unscaled time, whatever the time scale.
    app.overrideClock(at("2026-12-31T23:59:59"));
    w.time().timeScale = 0;
    w.step(0.5f);
    w.step(0.75f);
    // 23:59:59 plus 0.5 s and 0.75 s is 1.25 s later, which carries into the new year at 0.250 s.
    // With the time scale at 0, a clock fed by scaled time would still read 23:59:59.
    EXPECT_EQ(formatLocalTime(app.localNow()), "2027-01-01T00:00:00.250");
    app.overrideReachability(NetworkReachability::NotReachable);
    app.overrideSystemMemory(1023);
    EXPECT_EQ(app.reachability(), NetworkReachability::NotReachable);
    EXPECT_EQ(app.systemMemoryMB(), 1023);
}

TEST(AppDevice, TheMachinesNetworkIsItsBestInterface) {
    const unsigned upRunning = IFF_UP | IFF_RUNNING;
    using A = InterfaceAddress;
    struct Case {
        std::vector<A> addrs;
        NetworkReachability expected;
    };
    // An interface counts only when it is up, running, not loopback and has an IPv4 or IPv6
    // address. Among those that count, a local network wins over a mobile one even when listed
    // second; in the last case wlan0 has no flags set, so ppp0 decides.
    const Case cases[] = {
        {{}, NetworkReachability::NotReachable},
        {{A{"lo", upRunning | IFF_LOOPBACK, AF_INET}}, NetworkReachability::NotReachable},
        {{A{"eth0", IFF_UP, AF_INET}}, NetworkReachability::NotReachable},       // no carrier
        {{A{"eth0", upRunning, AF_PACKET}}, NetworkReachability::NotReachable},  // no address
        {{A{"eth0", upRunning, AF_INET6}}, NetworkReachability::ReachableViaLocalAreaNetwork},
        {{A{"wwan0", upRunning, AF_INET}}, NetworkReachability::ReachableViaCarrierDataNetwork},
        {{A{"wwan0", upRunning, AF_INET}, A{"wlan0", upRunning, AF_INET}},
         NetworkReachability::ReachableViaLocalAreaNetwork},
        {{A{"ppp0", upRunning, AF_INET}, A{"wlan0", 0, AF_INET}},
         NetworkReachability::ReachableViaCarrierDataNetwork},
    };
    for (const auto& c : cases) EXPECT_EQ(reachabilityOf(c.addrs), c.expected);

    EXPECT_GT(systemMemoryMB(), 0);
    World w;
    // The World already exists when the source changes, so its services have to follow the switch
    // instead of keeping what they found at construction.
    setDeviceSource(DeviceSource::System);
    EXPECT_EQ(w.system<AppServices>()->systemMemoryMB(), systemMemoryMB());
    auto now = w.system<AppServices>()->localNow();
    // Restored before the last check. `now` was read while the system source was active, and the
    // five seconds allow for the time between the two clock readings.
    setDeviceSource(DeviceSource::Headless);
    EXPECT_LT(std::chrono::abs(now - systemLocalNow()), std::chrono::seconds(5));
}

TEST(AppDevice, ScenarioDeviceSettingOverridesAndRefusesBadValues) {
    test::TempAssets assets;
    assets.scene("s", R"({"objects": []})");
    // With frames of 0.25 s, the step at 0.5 comes two frames after the start, so the overridden
    // clock must have moved by exactly half a second.
    RunResult r = runScenario(assets, R"({"scene": "s", "dt": 0.25, "until": 1,
        "device": {"network": "mobile", "memory_mb": 3000, "clock": "2026-12-23T10:00:00"},
        "steps": [{"at": 0, "expect": {"app.network": "mobile", "app.memory_mb": 3000,
                                       "app.clock": "2026-12-23T10:00:00"}},
                  {"at": 0.5, "expect": {"app.clock": "2026-12-23T10:00:00.500"}}]})");
    EXPECT_EQ(r.status, 0) << r.err;

    struct Case {
        const char* device;
        const char* words;
    };
    const Case bad[] = {
        {R"({"network": "wifi"})", "/device: /network: expected \"none\", \"mobile\" or \"local\""},
        {R"({"network": 1})", "/network"},
        {R"({"memory_mb": 0})", "/memory_mb: expected a whole number of megabytes"},
        {R"({"memory_mb": 2.5})", "/memory_mb"},
        {R"({"memory_mb": "4GB"})", "/memory_mb"},
        {R"({"clock": "2026-02-30T10:00:00"})", "/clock: expected a local date and time"},
        {R"({"clock": "2026-12-23T10:00:00Z"})", "/clock"},
        {R"({"battery": 5})", "/battery: unknown device key"},
        {R"("phone")", "a device is an object"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.device);
        // The device text is spliced in as raw JSON, so a case may be any value, including the
        // bare string "phone" that is not an object at all.
        RunResult b = runScenario(
            assets, std::string(R"({"scene": "s", "frames": 1, "device": )") + c.device + "}");
        EXPECT_EQ(b.status, 2);
        EXPECT_NE(b.err.find(c.words), std::string::npos) << b.err;
    }
}

TEST(AppLinks, OnlyWebAndNamedStoreLinksPass) {
    // Stands in for a scene's storeSchemes. Web schemes pass without being listed; other schemes
    // must be named here, and case does not matter, as "MARKET" shows.
    const std::vector<std::string> stores = {"market"};
    const char* allowed[] = {
        "https://example.com",
        "http://example.com/privacy-policy.html",
        "HTTPS://Example.com:8443/a/b?x=1&y=2#top",
        "https://[2001:db8::1]/x",
        "https://example.com/a%20b",
        "market://details?id=com.example.game",
        "MARKET://search?q=pub:Example",
    };
    // An empty string means the link is accepted; otherwise the result is the reason for refusal.
    for (const char* u : allowed) EXPECT_EQ(checkLink(u, stores), "") << u;

    struct Case {
        const char* url;
        const char* words;
    };
    const Case refused[] = {
        {"", "empty"},
        {"file:///etc/passwd", "scheme \"file\""},
        {"javascript:alert(1)", "'('"},
        {"javascript://x", "scheme \"javascript\""},
        {"store://app/123", "scheme \"store\""},  // a store scheme the settings do not name
        {"https://example.com/a b", "space"},
        {"https://example.com/\nx", "control character"},
        {"https://example.com/\x7f", "control character"},
        {"https://example.com/\xc3\xa9", "outside ASCII"},
        {"https://example.com/$(touch /tmp/x)", "'$'"},
        {"https://example.com/`id`", "'`'"},
        {"https://example.com/;rm", "';'"},
        {"https://example.com/|cat", "'|'"},
        {"https://example.com/\"x", "'\"'"},
        {"https://example.com/'x", "'''"},
        {"https://example.com/a\\b", "'\\'"},
        {"https://example.com/%zz", "two hex digits"},
        {"https://example.com/%4", "two hex digits"},
        {"https://user@example.com/", "names a user"},
        {"https:example.com", "needs \"//\""},
        {"https://", "no valid host"},
        {"https://-oProxy=x/", "no valid host"},
        {"https://example.com:99999/", "no valid host"},
        {"market:", "needs \"//\" and a target"},
        {"-https://example.com", "no scheme"},
        {"//example.com", "no scheme"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.url);
        std::string why = checkLink(c.url, stores);
        EXPECT_NE(why.find(c.words), std::string::npos) << why;
    }
    // The prefix alone is 20 characters, so this link is 20 over kMaxLinkLength although each of
    // its characters is allowed.
    EXPECT_NE(
        checkLink(std::string("https://example.com/") + std::string(kMaxLinkLength, 'a'), stores),
        "");
}

TEST(AppLinks, OpenURLRecordsWhatItAcceptsAndLogsWhatItRefuses) {
    test::TempAssets assets;
    assets.scene("menu", R"({"settings": {"app": {"storeSchemes": ["market"]}},
        "objects": [{"name": "Menu", "components": [{"type": "AppUser"}]}]})");
    assets.scene("level", R"({"objects": []})");
    World w(WorldConfig{assets.dir()});
    ASSERT_TRUE(w.loadSceneNow("menu").empty());
    auto& app = *w.system<AppServices>();
    LogCapture log;
    int launched = 0;
    // Replaces the real opener, so no program starts. The comma expression counts the call and
    // then reports success. It holds `launched` by reference and must be removed before that
    // variable goes out of scope.
    setLinkLauncher([&](const std::string&) { return ++launched, true; });
    EXPECT_TRUE(app.openURL("market://details?id=com.example.game"));
    EXPECT_TRUE(app.openURL("https://example.com/privacy"));
    EXPECT_FALSE(app.openURL("file:///etc/passwd"));
    EXPECT_FALSE(app.openURL("https://x.com/\x1b[2J"));
    setLinkLauncher(nullptr);
    EXPECT_EQ(app.openedLinks(), (std::vector<std::string>{"market://details?id=com.example.game",
                                                           "https://example.com/privacy"}));
    // Two of four calls reach the launcher: refused links are stopped before it and are missing
    // from openedLinks as well.
    EXPECT_EQ(launched, 2);
    EXPECT_TRUE(log.has("openURL: refused \"file:///etc/passwd\": the scheme \"file\""));
    // The escape byte must show up in the log as the four characters \x1b, not as a raw byte that
    // a terminal would act on.
    EXPECT_TRUE(log.has("refused \"https://x.com/\\x1b[2J\""));

    // Store links are a scene's own choice.
    ASSERT_TRUE(w.loadSceneNow("level").empty());
    // This link passed under "menu". "level" names no store schemes, so loading it must replace
    // the earlier list, not add to it.
    EXPECT_FALSE(app.openURL("market://details?id=com.example.game"));
}

TEST(AppLinks, BadApplicationSettingsNameThePlace) {
    struct Case {
        const char* settings;
        const char* where;
    };
    const Case cases[] = {
        {R"({"app": {"storeSchemes": ["file"]}})", "/settings/app/storeSchemes/0"},
        {R"({"app": {"storeSchemes": "market"}})", "/settings/app/storeSchemes"},
        {R"({"app": {"runInBackground": "no"}})", "/settings/app/runInBackground"},
        {R"({"app": {"links": []}})", "/settings/app/links"},
        {R"({"app": []})", "/settings/app"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        test::TempAssets assets;
        assets.scene("s", std::string(R"({"settings": )") + c.settings + R"(, "objects": []})");
        World w(WorldConfig{assets.dir()});
        auto errors = w.loadSceneNow("s");
        // ASSERT, because errors[0] is read next. Exactly one error also shows that a bad setting
        // does not trigger follow-up errors.
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].pointer, c.where) << errors[0].toString();
    }
}

TEST(AppLinks, TheLauncherPassesTheLinkAsOneArgumentWithoutAShell) {
    test::TempAssets dir;
    // The recorder finds its output path in the environment, which a child inherits when it
    // starts, so the variable must be set before the launch.
    const auto out = dir.dir() / "argv.txt";
    // Each command embedded in the link would create this file, so its absence at the end shows
    // that none of them ran.
    const auto canary = dir.dir() / "pwned";
    ::setenv("WH_ARGV_OUT", out.c_str(), 1);
    LinkLauncher launch = spawnLinkLauncher(std::string(WH_BINARY_DIR) + "/argv_recorder");
    // Straight to the launcher, past checkLink: even then no shell sees it.
    const std::string nasty = "https://x.com/a b;touch " + canary.string() + " $(touch " +
                              canary.string() + ")'\"`touch " + canary.string() + "`";
    ASSERT_TRUE(launch(nasty));
    // Reaping never blocks: poll until the child has ended.
    for (int i = 0; i < 500 && reapLinkOpeners() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The loop above gives up after about 500 × 10 ms = 5 s. Zero here means the child has ended,
    // so its output file is complete before it is read.
    EXPECT_EQ(reapLinkOpeners(), 0);
    ::unsetenv("WH_ARGV_OUT");
    std::ifstream in(out);
    std::string count, arg;
    std::getline(in, count);
    std::getline(in, arg);
    // The recorder writes the argument count and then the argument. Splitting the link at its
    // spaces would give a count above 1.
    EXPECT_EQ(count, "1");
    EXPECT_EQ(arg, nasty);
    EXPECT_FALSE(std::filesystem::exists(canary));

    LogCapture log;
    EXPECT_FALSE(spawnLinkLauncher(dir.dir().string() + "/no-such-opener")("https://x.com"));
    EXPECT_TRUE(log.has("cannot start"));
}

// A link nothing can open is a failure the player hears of, whether the opener cannot start
// or starts and gives up (as an opener does on a machine with no browser); one that opens is
// not.
TEST(AppLinks, ALinkNothingOpensIsCountedAsAFailure) {
    struct Case {
        const char* what;
        std::string opener;
        bool accepted;
        bool failed;
    };
    // `true` and `false` are the standard utilities that exit with 0 and 1. Both start, so openURL
    // accepts the link in both cases and only the exit status tells them apart; the missing
    // program already fails at the start.
    const Case cases[] = {
        {"opens", "true", true, false},
        {"the opener gives up", "false", true, true},
        {"no opener", "/nonexistent/opener", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        World w;
        auto& app = *w.system<AppServices>();
        LogCapture log;
        setLinkLauncher(spawnLinkLauncher(c.opener));
        EXPECT_EQ(app.openURL("https://example.com/privacy"), c.accepted);
        for (int i = 0; i < 500 && reapLinkOpeners() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // An opener's exit status is known only once it has been reaped, so the order is poll, run
        // a frame, then read the counters.
        w.step(1.f / 60);
        setLinkLauncher(nullptr);
        // Each case has a fresh World, so the count starts at zero. A link openURL turned down for
        // want of an opener counts just like one whose opener gave up later.
        EXPECT_EQ(app.linkFailures(), c.failed ? 1u : 0u);
        EXPECT_EQ(app.lastFailedLink(), c.failed ? "https://example.com/privacy" : "");
    }
}

TEST(AppState, BackgroundLosesFocusThenNotifiesAndForegroundReverses) {
    World w;
    auto& user = w.createObject("U").addComponent<AppUser>();
    auto& app = *w.system<AppServices>();
    std::vector<std::string>& heard = user.heard;
    auto sub =
        app.appStateNotifier().subscribe([&](AppState s) { heard.push_back(appStateName(s)); });

    app.enterBackground();
    app.enterBackground();  // already there: nothing
    // The second enterBackground adds nothing, and focus is lost before the state is announced;
    // coming back, below, the order is reversed.
    EXPECT_EQ(heard, (std::vector<std::string>{"unfocus", "background"}));
    EXPECT_EQ(app.state(), AppState::Background);
    EXPECT_FALSE(app.hasFocus());
    heard.clear();
    app.enterForeground();
    EXPECT_EQ(heard, (std::vector<std::string>{"foreground", "focus"}));

    // Focus alone does not move the application, and a background move sends no second
    // focus loss.
    heard.clear();
    app.setFocus(false);
    app.enterBackground();
    // The "unfocus" comes from setFocus; enterBackground then adds only "background", as focus was
    // already gone.
    EXPECT_EQ(heard, (std::vector<std::string>{"unfocus", "background"}));

    // Unsubscribed listeners hear nothing more, also when one leaves from its own callback.
    heard.clear();
    // Declared before subscribing because the callback needs the id that subscribe returns, and
    // reads it by reference when it is called.
    AppStateNotifier::Subscription self = 0;
    self = app.appStateNotifier().subscribe([&](AppState) {
        heard.push_back("once");
        app.appStateNotifier().unsubscribe(self);
    });
    app.appStateNotifier().unsubscribe(sub);
    app.enterForeground();
    app.enterBackground();
    // Coming to the foreground calls the listener, which removes itself, and then gives focus.
    // Going back yields only "unfocus": no listener is left to hear the state, while the component
    // still hears focus.
    EXPECT_EQ(heard, (std::vector<std::string>{"once", "focus", "unfocus"}));
    EXPECT_EQ(app.appStateNotifier().subscribers(), 0u);
}

TEST(AppState, ScenarioStepsAndProbesDriveTheServices) {
    test::TempAssets assets;
    assets.scene("s", R"({"settings": {"app": {"runInBackground": false}}, "objects": [
        {"name": "U", "components": [{"type": "AppUser", "link": "https://example.com/rate"}]}]})");
    // With runInBackground false, losing focus suspends the game although its state stays
    // "foreground". Scenario steps go on meanwhile, and the trip to the background and back at 0.2
    // restores the focus taken away at 0.1.
    RunResult r = runScenario(assets, R"({"scene": "s", "dt": 0.1, "until": 5, "steps": [
        {"at": 0, "expect": {"app.focused": true, "app.state": "foreground", "app.runInBackground": false,
                             "app.suspended": false, "app.opened": [], "app.quit": false}},
        {"at": 0.1, "focus": false},
        {"at": 0.1, "expect": {"app.focused": false, "app.suspended": true, "app.state": "foreground"}},
        {"at": 0.2, "app": "background"},
        {"at": 0.2, "app": "foreground"},
        {"at": 0.2, "expect": {"app.focused": true, "app.state": "foreground"}},
        {"at": 0.3, "call": "/U:AppUser.Open"},
        {"at": 0.3, "expect": {"app.opened.length": 1, "app.opened.0": "https://example.com/rate"}},
        {"at": 1.0, "call": "/U:AppUser.Quit"},
        {"at": 1.0, "expect": {"app.quit": true}},
        {"at": 1.0, "probe": ["time"]},
        {"at": 1.5, "probe": ["time"]}
    ]})");
    EXPECT_EQ(r.status, 0) << r.err;
    // The run ends with the frame in which the game quit: nothing after it.
    EXPECT_NE(r.out.find("\"time\":1.0"), std::string::npos) << r.out;
    // The scenario may run until 5, so without the quit at 1.0 the second probe would have printed
    // its time.
    EXPECT_EQ(r.out.find("1.5"), std::string::npos) << r.out;

    // An unknown state, a focus value that is no boolean, an unknown probe and an index past the
    // end of the empty list of opened links are each refused.
    const char* bad[] = {R"({"at": 0, "app": "sleep"})", R"({"at": 0, "focus": "yes"})",
                         R"({"at": 0, "probe": ["app.battery"]})",
                         R"({"at": 0, "probe": ["app.opened.3"]})"};
    for (const char* step : bad) {
        SCOPED_TRACE(step);
        RunResult b = runScenario(
            assets, std::string(R"({"scene": "s", "frames": 1, "steps": [)") + step + "]}");
        EXPECT_EQ(b.status, 2) << b.err;
    }
}

TEST(AppState, OtherThreadsReadTheServicesWhileTheWorldRuns) {
    // Run under the tsan preset to see races; elsewhere it checks the values stay sane.
    World w;
    auto& app = *w.system<AppServices>();
    std::atomic<bool> stop{false};
    // The reader counts surprises here instead of using EXPECT, and the main thread checks the
    // total after the join.
    std::atomic<int> odd{0};
    // From here to the join nothing may leave the test early, such as an ASSERT: destroying a
    // thread that is still joinable ends the whole process.
    std::thread reader([&] {
        auto first = app.localNow();
        while (!stop.load()) {
            // Steps only add time, so the clock may repeat a value but never fall below the first
            // reading. The memory overrides run from 1000 to 1199, so zero or less would be a
            // wrong read.
            if (app.localNow() < first) odd.fetch_add(1);
            if (app.systemMemoryMB() <= 0) odd.fetch_add(1);
            (void)app.reachability();
            (void)app.quitRequested();
        }
    });
    for (int i = 0; i < 200; ++i) {
        w.step(0.01f);
        app.overrideSystemMemory(1000 + i);
        app.overrideReachability(i % 2 ? NetworkReachability::NotReachable
                                       : NetworkReachability::ReachableViaLocalAreaNetwork);
    }
    app.quit();
    // Must come before the join, as the reader loops until it sees the flag. The quit is requested
    // earlier so that it can happen while the reader is still polling.
    stop.store(true);
    reader.join();
    EXPECT_EQ(odd.load(), 0);
}
