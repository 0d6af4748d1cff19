/*
 * Runs the ad SDK inside a World whose ad network is set by numbers (fill, latency, error rates,
 * consent answers) and checks which callbacks come, in what order and on which thread. The usual
 * path is to configure the network, make a request, step frames past its latency, then read what
 * the callbacks recorded. Callbacks arrive on a worker thread, so the shared event log is locked,
 * and runOnMainThread carries work back to the frame loop. One test swaps game time for the real
 * clock to let worker and frames interleave freely. The last needs no World and checks how
 * settings are parsed.
 */
#include "platform/ads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/app.h"

using namespace wh;
using namespace wh::ads;

namespace {

constexpr float kDt = 1.0f / 60;

// With the defaults every load fills, and equal latency bounds fix the delay at 0.5 s, which is 30
// frames of kDt. Tests can therefore step to just before or just after a completion.
NetworkSettings network(double fill = 1, double lo = 0.5, double hi = 0.5) {
    NetworkSettings s;
    s.fill = fill;
    s.latencyMin = lo;
    s.latencyMax = hi;
    return s;
}

// What callbacks heard, from whichever thread, with the thread that heard it.
struct Heard {
    // Guards both vectors, since the worker appends while the test's thread reads. add() pushes to
    // both under one lock, so events[i] was heard on threads[i].
    std::mutex m;
    std::vector<std::string> events;
    std::vector<std::thread::id> threads;
    void add(std::string e) {
        std::lock_guard lock(m);
        events.push_back(std::move(e));
        threads.push_back(std::this_thread::get_id());
    }
    // Returns a copy made under the lock, so the caller can compare it while later events still
    // arrive.
    std::vector<std::string> all() {
        std::lock_guard lock(m);
        return events;
    }
    // True as well when nothing was heard, so callers also check the events themselves.
    bool allOffMain(std::thread::id main) {
        std::lock_guard lock(m);
        for (auto t : threads)
            if (t == main) return false;
        return true;
    }
};

// A world with its ad network configured before the first frame, so the requests a test makes meet
// the given settings.
struct AdRun {
    explicit AdRun(const NetworkSettings& s) {
        ads().configure(s);
        w.step(kDt);
    }
    Ads& ads() { return *w.system<Ads>(); }
    void seconds(double s) {
        // Adding 0.5 rounds to the nearest frame, so a product that lands just under a whole
        // number does not lose one: 0.45 s gives 27 frames and 2.1 s gives 126.
        for (int i = 0, n = static_cast<int>(s * 60 + 0.5); i < n; ++i) w.step(kDt);
    }
    World w;
};

// Builds handlers that log each full-screen event as text, so one vector comparison checks both
// content and order. They hold h by reference, so it has to live as long as events can still
// arrive.
FullScreenEvents recordAll(Heard& h) {
    FullScreenEvents ev;
    ev.opened = [&h] { h.add("opened"); };
    ev.closed = [&h] { h.add("closed"); };
    ev.impression = [&h] { h.add("impression"); };
    ev.clicked = [&h] { h.add("clicked"); };
    ev.failedToShow = [&h](const AdError& e) { h.add("failedToShow: " + e.message); };
    ev.paid = [&h](const AdValue& v) { h.add("paid " + v.currencyCode); };
    return ev;
}

TEST(Ads, CompletionsComeOnTheWorkerAfterTheLatencyAndTheExecutorRunsThemOnMain) {
    AdRun r(network(1, 0.5, 0.5));
    Heard h;
    std::shared_ptr<FullScreenAd> ad;
    std::vector<std::string> onMain;
    const auto main = std::this_thread::get_id();
    // The outer callback runs on the worker and only logs there. The assignments to ad and onMain
    // go through the executor, and a is captured by value so the ad stays alive until the main
    // thread takes it.
    r.ads().loadInterstitial("unit", {}, [&](std::shared_ptr<FullScreenAd> a, MaybeError e) {
        h.add(e ? "error" : "loaded");
        r.ads().runOnMainThread([&, a] {
            EXPECT_EQ(std::this_thread::get_id(), main);
            ad = a;
            onMain.push_back("first");
        });
        r.ads().runOnMainThread([&] { onMain.push_back("second"); });
    });
    // 27 frames, three short of the 30 that make 0.5 s, so nothing may have completed. The six
    // frames after the checks bring the total to 33 and carry the load past its latency.
    r.seconds(0.45);
    EXPECT_TRUE(h.all().empty());
    EXPECT_EQ(ad, nullptr);
    r.seconds(0.1);
    EXPECT_EQ(h.all(), std::vector<std::string>{"loaded"});
    EXPECT_TRUE(h.allOffMain(main));
    // Delivered at the frame's start, handed on in the same input phase, in order.
    EXPECT_EQ(onMain, (std::vector<std::string>{"first", "second"}));
    ASSERT_NE(ad, nullptr);
    EXPECT_TRUE(ad->canShow());
    EXPECT_EQ(r.ads().counts(Format::Interstitial).live, 1);
}

TEST(Ads, LoadOutcomesFollowTheNetwork) {
    struct Case {
        const char* what;
        NetworkSettings s;
        std::string unit;
        std::optional<NetworkReachability> reach;
        int code;  // -1: an ad
    };
    NetworkSettings errors = network();
    errors.loadErrors = 1;
    const std::vector<Case> cases = {
        {"full fill", network(1), "u", std::nullopt, -1},
        {"no fill", network(0), "u", std::nullopt, kErrorNoFill},
        {"network errors", errors, "u", std::nullopt, kErrorNetwork},
        {"no unit id", network(1), "", std::nullopt, kErrorInvalidRequest},
        {"offline", network(1), "u", NetworkReachability::NotReachable, kErrorNetwork},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AdRun r(c.s);
        if (c.reach) {
            r.w.system<AppServices>()->overrideReachability(c.reach);
            r.w.step(kDt);
        }
        // Starts at -2, a value no case expects, so a callback that never comes fails the
        // comparison instead of passing for an ad (-1) or an error code.
        std::atomic<int> code{-2};
        bool gotAd = false;
        r.ads().loadRewarded(c.unit, {}, [&](std::shared_ptr<FullScreenAd> a, MaybeError e) {
            code = e ? e->code : -1;
            gotAd = a != nullptr;
        });
        r.seconds(1);
        EXPECT_EQ(code.load(), c.code);
        EXPECT_EQ(gotAd, c.code == -1);
    }
}

// Two fresh worlds with equal settings must give the same list. Each entry pairs the outcome with
// the frame it arrived on, so a change in the fill draws, the latency draws or the delivery order
// shows up.
TEST(Ads, ASeededRunRepeats) {
    auto outcomes = [] {
        AdRun r(network(0.5, 0.2, 2.0));
        std::vector<std::pair<int, uint64_t>> got;  // error code or -1, frame
        for (int i = 0; i < 30; ++i)
            r.ads().loadInterstitial("u", {}, [&](std::shared_ptr<FullScreenAd>, MaybeError e) {
                got.emplace_back(e ? e->code : -1, r.w.time().frameCount);
            });
        // 150 frames, beyond the longest latency of 2.0 s, so all 30 loads have answered before
        // the list is returned.
        r.seconds(2.5);
        return got;
    };
    auto a = outcomes();
    EXPECT_EQ(a.size(), 30u);
    EXPECT_EQ(a, outcomes());
    int filled = 0;
    for (auto& [code, frame] : a) filled += code == -1;
    // With a fill of 0.5 about 15 of the 30 loads should bring an ad. The wide bounds reject a
    // draw that nearly always or nearly never fills, without depending on the exact sequence.
    EXPECT_GT(filled, 5);
    EXPECT_LT(filled, 25);
}

TEST(Ads, AFullScreenAdOpensEarnsClosesAndCannotShowTwice) {
    NetworkSettings s = network();
    // The three times count from show(): the checks below look at 0 s, at 2.1 s once the reward is
    // due, and at 4.1 s, when the ad has closed with no call to closeFullScreen.
    s.rewardAfter = 2;
    s.closeAfter = 4;
    s.closeButtonAfter = 1;
    AdRun r(s);
    Heard h;
    std::shared_ptr<FullScreenAd> ad;
    r.ads().loadRewarded("u", {}, [&](std::shared_ptr<FullScreenAd> a, MaybeError) { ad = a; });
    r.seconds(0.6);
    ASSERT_NE(ad, nullptr);
    // Subscribed before show(), so that the log holds the opening events too.
    ad->subscribe(recordAll(h));
    ad->show([&](const Reward& rw) { h.add("reward " + std::to_string(int(rw.amount))); });
    EXPECT_FALSE(ad->canShow());
    ASSERT_TRUE(r.ads().surfaces().fullScreen);
    EXPECT_FALSE(r.ads().surfaces().fullScreen->closable);
    EXPECT_FALSE(r.ads().closeFullScreen());  // no close button before the reward
    r.seconds(2.1);
    EXPECT_EQ(h.all(), (std::vector<std::string>{"opened", "impression", "paid USD", "reward 10"}));
    EXPECT_TRUE(r.ads().surfaces().fullScreen->closable);
    r.seconds(2);
    EXPECT_FALSE(r.ads().surfaces().fullScreen);
    EXPECT_EQ(h.all().back(), "closed");

    ad->show();
    r.seconds(0.2);
    EXPECT_EQ(h.all().back(), "failedToShow: The ad has already been shown.");
    ad->destroy();
    ad->show();
    r.seconds(0.2);
    EXPECT_EQ(h.all().back(), "failedToShow: The ad has already been shown.");
    EXPECT_EQ(r.ads().counts(Format::Rewarded).live, 0);
    // Three calls to show() but one reward: the refused ones must not earn again.
    EXPECT_EQ(r.ads().counts(Format::Rewarded).rewards, 1);
}

TEST(Ads, BannersShowTheirAdOnlyWhileShownAndGoQuietWhenDestroyed) {
    AdRun r(network());
    Heard h;
    auto view = r.ads().createBanner("u", AdSize::MediumRectangle(), AdPosition::BottomRight);
    BannerEvents ev;
    ev.loaded = [&] { h.add("loaded"); };
    ev.impression = [&] { h.add("impression"); };
    ev.paid = [&](const AdValue&) { h.add("paid"); };
    view->subscribe(ev);
    view->load({});
    // Hidden while the load is still pending. The ad still arrives and reports loaded, but the
    // impression and its payment wait for show().
    view->hide();
    r.seconds(1);
    EXPECT_EQ(h.all(), std::vector<std::string>{"loaded"});  // hidden: no impression
    auto s = r.ads().surfaces();
    ASSERT_EQ(s.banners.size(), 1u);
    EXPECT_TRUE(s.banners[0].loaded);
    EXPECT_TRUE(s.banners[0].hidden);
    EXPECT_EQ(s.banners[0].size, AdSize::MediumRectangle());
    view->show();
    r.seconds(0.2);
    EXPECT_EQ(h.all(), (std::vector<std::string>{"loaded", "impression", "paid"}));
    view->load({});
    // Destroyed with a second load in flight. The following second outlasts its 0.5 s latency, and
    // the count staying at 3 shows that the late answer was dropped.
    view->destroy();
    r.seconds(1);
    EXPECT_EQ(h.all().size(), 3u);
    EXPECT_TRUE(r.ads().surfaces().banners.empty());
    EXPECT_TRUE(view->destroyed());
}

// Each case asks for the consent update and, if that succeeds, for the form from inside the
// update's callback, the order the flow needs. A refusal is not an error: the form reports
// success, yet ads may not be requested.
TEST(Ads, ConsentAnswersAsTheNetworkIsSet) {
    using A = NetworkSettings::Answer;
    struct Case {
        const char* what;
        bool required;
        A answer;
        bool updateError, formError;
        bool updateFails, formFails, canRequest;
        ConsentStatus status;
    };
    const std::vector<Case> cases = {
        {"not required", false, A::Accept, false, false, false, false, true,
         ConsentStatus::NotRequired},
        {"accepted", true, A::Accept, false, false, false, false, true, ConsentStatus::Obtained},
        {"refused", true, A::Refuse, false, false, false, false, false, ConsentStatus::Refused},
        {"update error", true, A::Accept, true, false, true, false, false, ConsentStatus::Unknown},
        {"form error", true, A::Accept, false, true, false, true, false, ConsentStatus::Required},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NetworkSettings s = network();
        s.consentRequired = c.required;
        s.consentAnswer = c.answer;
        s.consentUpdateError = c.updateError;
        s.consentFormError = c.formError;
        AdRun r(s);
        // -1 means the callback has not run, 0 success and 1 an error. After a failed update the
        // form is not asked for, so its value must still be -1.
        std::atomic<int> update{-1}, form{-1};
        r.ads().requestConsentInfoUpdate({}, [&](MaybeError e) {
            update = e ? 1 : 0;
            if (!e)
                r.ads().loadAndShowConsentFormIfRequired([&](MaybeError f) { form = f ? 1 : 0; });
        });
        r.seconds(3);
        EXPECT_EQ(update.load(), c.updateFails ? 1 : 0);
        EXPECT_EQ(form.load(), c.updateFails ? -1 : c.formFails ? 1 : 0);
        EXPECT_EQ(r.ads().canRequestAds(), c.canRequest);
        EXPECT_EQ(r.ads().consentStatus(), c.status);
    }

    // "ask": the form waits for a person.
    NetworkSettings s = network();
    s.consentRequired = true;
    s.consentAnswer = A::Ask;
    AdRun r(s);
    std::atomic<bool> dismissed{false};
    r.ads().requestConsentInfoUpdate({}, [&](MaybeError) {
        r.ads().loadAndShowConsentFormIfRequired([&](MaybeError) { dismissed = true; });
    });
    // Ten seconds is far more than the three the automatic answers were given, so a form still
    // open here is waiting for answerConsent and not just slow.
    r.seconds(10);
    EXPECT_TRUE(r.ads().surfaces().consentForm);
    EXPECT_FALSE(dismissed.load());
    EXPECT_TRUE(r.ads().answerConsent(true));
    r.seconds(0.1);
    EXPECT_TRUE(dismissed.load());
    EXPECT_TRUE(r.ads().canRequestAds());
}

TEST(Ads, TheInspectorReportsWhenItClosesOrFails) {
    for (std::string err : {"", "no inspector on this device"}) {
        SCOPED_TRACE(err);
        NetworkSettings s = network();
        s.inspectorError = err;
        // Keeps an opened inspector from closing by itself, so the run that opens it must see no
        // callback until closeInspector(). The failing run reports through the same callback
        // without the surface showing, and both end with exactly one call.
        s.closeAfter = -1;
        AdRun r(s);
        std::atomic<int> closed{0};
        std::string message;
        r.ads().openAdInspector([&](MaybeError e) {
            ++closed;
            if (e) message = e->message;
        });
        r.seconds(1);
        EXPECT_EQ(r.ads().surfaces().inspector, err.empty());
        if (err.empty()) {
            EXPECT_EQ(closed.load(), 0);
            EXPECT_TRUE(r.ads().closeInspector());
            r.seconds(0.1);
        }
        EXPECT_EQ(closed.load(), 1);
        EXPECT_EQ(message, err);
    }
}

TEST(Ads, TheAppStateNotifierPassesTheWorldsMovesOnFromTheWorker) {
    AdRun r(network());
    Heard h;
    const auto main = std::this_thread::get_id();
    uint64_t sub = r.ads().subscribeAppState(
        [&](AppState st) { h.add(st == AppState::Foreground ? "foreground" : "background"); });
    // Both moves happen before a single step, so the notifier has to pass on each of them in
    // order, not just the final state.
    r.w.system<AppServices>()->enterBackground();
    r.w.system<AppServices>()->enterForeground();
    r.w.step(kDt);
    EXPECT_EQ(h.all(), (std::vector<std::string>{"background", "foreground"}));
    EXPECT_TRUE(h.allOffMain(main));
    r.ads().unsubscribeAppState(sub);
    r.w.system<AppServices>()->enterBackground();
    r.w.step(kDt);
    EXPECT_EQ(h.all().size(), 2u);
}

// The real clock: the worker delivers on its own time while the main thread makes frames and
// calls the SDK. Run under ThreadSanitizer, this checks the SDK's own locking.
TEST(AdsThreads, TheRealClockDeliversFreeOfTheFrames) {
    // Latencies of 0 to 4 ms of real time make completions land at any point within or between
    // frames.
    NetworkSettings s = network(0.8, 0.0, 0.004);
    s.clock = NetworkSettings::Clock::Real;
    // Ads close after 2 ms, so that one shown earlier is soon out of the way of the next.
    s.closeAfter = 0.002;
    s.rewardAfter = 0.001;
    s.closeButtonAfter = 0;
    AdRun r(s);
    Ads& ads = r.ads();
    // Plain ints, because onMain changes only in executor work and shown only in the loop, both on
    // the main thread. The counters below are atomic because the worker raises them.
    int onMain = 0, shown = 0;
    std::atomic<int> loads{0}, filled{0}, bannerReplies{0};
    // Touched only on the main thread, by the executor's work and the loop, so it needs no lock of
    // its own.
    std::vector<std::shared_ptr<FullScreenAd>> held;
    std::shared_ptr<BannerView> banner = ads.createBanner("u", AdSize::Banner(), AdPosition::Top);
    BannerEvents bev;
    bev.loaded = [&] { ++bannerReplies; };
    bev.loadFailed = [&](const AdError&) { ++bannerReplies; };
    banner->subscribe(bev);
    constexpr int kFrames = 400;
    for (int frame = 0; frame < kFrames; ++frame) {
        if (frame % 2 == 0)
            ads.loadInterstitial("u", {}, [&](std::shared_ptr<FullScreenAd> a, MaybeError) {
                ++loads;
                if (!a) return;
                ++filled;
                a->subscribe(FullScreenEvents{});
                ads.runOnMainThread([&, a] {
                    ++onMain;
                    held.push_back(a);
                });
            });
        if (frame % 7 == 0) banner->load({});
        if (frame % 5 == 0 && !held.empty()) {
            if (held.back()->canShow()) {
                held.back()->show();
                ++shown;
            }
            // The oldest ad is destroyed while the newest may be on screen. When only one is held
            // they are the same ad, so an ad can be destroyed right after its show().
            held.front()->destroy();
            held.erase(held.begin());
        }
        (void)ads.surfaces();
        r.w.step(kDt);
        // Frames here take far less than 1/60 s of real time, so a short sleep now and then gives
        // the worker a chance to deliver during the loop.
        if (frame % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Every load is answered once, whenever the worker gets to it.
    for (int i = 0; i < 2000 && loads.load() < kFrames / 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        r.w.step(kDt);
    }
    // loads is raised at the top of the callback, before its executor work is queued. The last
    // answer may be counted with that work still to come, so one more pause and frame let onMain
    // catch up with filled.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    r.w.step(kDt);
    EXPECT_EQ(loads.load(), kFrames / 2);
    EXPECT_EQ(onMain, filled.load());
    // Of 200 loads at a fill of 0.8 about 160 should bring an ad, so more than 100 leaves ample
    // room for chance.
    EXPECT_GT(filled.load(), kFrames / 4);
    EXPECT_GT(bannerReplies.load(), 0);
    EXPECT_GT(shown, 0);
}

// Bad JSON settings must be refused with a message that holds the path of the offending key. The
// second half feeds the command-line form, where one key can set two fields: latency=0.1-3 gives
// the minimum 0.1 and the maximum 3.
TEST(AdsSettings, BadSettingsNameTheKey) {
    struct Case {
        const char* json;
        const char* words;
    };
    const std::vector<Case> cases = {
        {R"({"fill": 1.5})", "/fill: expected a share from 0 to 1"},
        {R"({"latency": [2, 1]})", "/latency: the maximum is below the minimum"},
        {R"({"latency": "slow"})", "/latency: expected seconds or [min, max]"},
        {R"({"consent": {"answer": "maybe"}})", "/consent/answer"},
        {R"({"consent": {"colour": 1}})", "/consent/colour: unknown consent key"},
        {R"({"inspector": 3})", "/inspector: expected \"ok\" or {\"error\": MESSAGE}"},
        {R"({"clock": "sundial"})", "/clock"},
        {R"({"speed": 1})", "/speed: unknown ad network key"},
        {R"([1])", "the ad network is an object"},
    };
    for (const auto& c : cases) {
        NetworkSettings s;
        std::string error;
        EXPECT_FALSE(parseSettings(json::parse(c.json), s, error)) << c.json;
        EXPECT_NE(error.find(c.words), std::string::npos) << c.json << " gave: " << error;
        // Compared with a default-built value, so a refused fill of 1.5 must not have been stored
        // on the way to the error.
        EXPECT_EQ(s.fill, NetworkSettings{}.fill);  // untouched
    }

    NetworkSettings s;
    std::string error;
    ASSERT_TRUE(
        parseCommandLine("fill=0.25,latency=0.1-3,consent=required,answer=ask,seed=7", s, error))
        << error;
    EXPECT_EQ(s.fill, 0.25);
    EXPECT_EQ(s.latencyMin, 0.1);
    EXPECT_EQ(s.latencyMax, 3);
    EXPECT_TRUE(s.consentRequired);
    EXPECT_EQ(s.consentAnswer, NetworkSettings::Answer::Ask);
    EXPECT_EQ(s.seed, 7u);
    ASSERT_TRUE(parseCommandLine("off", s, error));
    EXPECT_FALSE(s.enabled);
    EXPECT_FALSE(parseCommandLine("fill", s, error));
    EXPECT_FALSE(parseCommandLine("fill=lots", s, error));
    // Found by fuzzing the command line: bytes that are not UTF-8 once aborted the game while
    // its error message quoted them.
    EXPECT_FALSE(parseCommandLine("latency=0.\xff\xff\x04,answer=ask", s, error));
    EXPECT_NE(error.find("printable ASCII"), std::string::npos) << error;
    // And a seed of 2^64, once converted out of range.
    EXPECT_FALSE(parseCommandLine("seed=18446744073709551616", s, error));
}

}  // namespace
