#include "game/ads/GoogleAdMobControllerM.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "game/level/Gameplay_UI.h"
#include "platform/ads.h"
#include "platform/app.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "tests/support/temp_assets.h"

using namespace wh;
using wh::ads::Format;

namespace {

// A level with the HUD (and what its hooks need) and, if asked, an ad controller with these
// extra fields.
std::string level(bool withController, const std::string& fields = "") {
    std::string s = R"({"templates": {"DummyRewardedAd": {"name": "DummyRewardedAd",
        "components": [{"type": "Canvas"}], "children": [
        {"name": "Panel", "children": [
          {"name": "rewardRemainingTime", "components": [{"type": "RectTransform"}, {"type": "Text", "text": "wait"}]}]},
        {"name": "Close ad btn", "components": [{"type": "RectTransform"}, {"type": "Image"}, {"type": "Button"}]}]}},
     "objects": [
      {"name": "rewardRemainingTime", "components": [{"type": "RectTransform"}, {"type": "Text", "text": "decoy"}]},
      {"name": "Wolf"},
      {"name": "Music", "components": [{"type": "AudioSource", "playOnAwake": false}]},
      {"name": "Click", "components": [{"type": "AudioSource", "playOnAwake": false}]},
      {"name": "Screen", "components": [{"type": "Canvas"}], "children": [
        {"name": "Timer", "components": [{"type": "RectTransform"}, {"type": "Text"}]},
        {"name": "Fillbar", "components": [{"type": "RectTransform"}, {"type": "Image"}]},
        {"name": "Pause", "active": false, "components": [{"type": "RectTransform"}]},
        {"name": "Loading", "active": false, "components": [{"type": "RectTransform"}]},
        {"name": "AdLoading", "active": false, "components": [{"type": "RectTransform"}]},
        {"name": "BannerLabel", "components": [{"type": "RectTransform"}, {"type": "Text", "text": "-"}]},
        {"name": "InterLabel", "components": [{"type": "RectTransform"}, {"type": "Text", "text": "-"}]}]},
      {"name": "HUD", "components": [{"type": "Gameplay_UI", "According_to_levels": 900,
        "playerTransform": "/Wolf", "Audio": "/Music", "Button_sound": "/Click",
        "Allign_time": "/Screen/Timer", "Fillbar": "/Screen/Fillbar", "pause_panel": "/Screen/Pause",
        "Loading": "/Screen/Loading", "AdLoadingPanel": "/Screen/AdLoading"}]})";
    if (withController)
        s += R"(, {"name": "Ads", "components": [{"type": "GoogleAdMobControllerM",
            "TestAds": true, "DummyRewardedAd": "DummyRewardedAd",
            "BannerStatusText": "/Screen/BannerLabel", "InterstitialStatusText": "/Screen/InterLabel")" +
             fields + "}]}";
    return s + "]}";
}

ads::NetworkSettings network(double fill = 1, double latency = 0.5) {
    ads::NetworkSettings s;
    s.fill = fill;
    s.latencyMin = s.latencyMax = latency;
    s.closeAfter = -1;
    return s;
}

struct Game {
    explicit Game(const ads::NetworkSettings& s = network(), const std::string& fields = "") {
        assets.scene("with_ads", level(true, fields));
        assets.scene("without_ads", level(false));
        sdk().configure(s);
    }
    ~Game() { log::setEnabled(true); }
    void load(const char* scene) {
        w.loadScene(scene);
        w.step(1.0f / 60);
    }
    void seconds(float s) {
        for (int i = 0, n = static_cast<int>(s * 60 + 0.5f); i < n; ++i) w.step(1.0f / 60);
    }
    ads::Ads& sdk() { return *w.system<ads::Ads>(); }
    Gameplay_UI& hud() { return *w.findByPath("/HUD")->getComponent<Gameplay_UI>(); }
    GoogleAdMobControllerM& ads() { return *GoogleAdMobControllerM::Instance; }
    int named(std::string_view name) {
        int n = 0;
        w.forEachObject(
            [&](SceneObject& o) {
                n += o.name() == name;
                return true;
            },
            true);
        return n;
    }
    std::unique_ptr<PrefsStore> store = PrefsStore::inMemory();
    test::TempAssets assets;
    World w{WorldConfig{assets.dir(), 1, store.get()}};
};

TEST(GoogleAdMobControllerM, TheFirstControllerLivesOnAndALaterOneRemovesItself) {
    Game g;
    g.load("with_ads");
    GoogleAdMobControllerM* first = GoogleAdMobControllerM::Instance.get();
    ASSERT_NE(first, nullptr);
    SceneObject* kept = &first->object();
    g.seconds(2);
    auto banner = first->bannerView;
    ASSERT_TRUE(banner);

    g.load("with_ads");  // the same level again, with its own controller
    g.seconds(2);
    EXPECT_EQ(GoogleAdMobControllerM::Instance.get(), first);
    std::vector<GoogleAdMobControllerM*> live;
    g.w.findComponents(live);
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live[0], first);
    EXPECT_FALSE(kept->destroyed());
    // Its ads and the SDK's start-up are the first controller's, untouched.
    EXPECT_EQ(first->bannerView, banner);
    EXPECT_EQ(g.sdk().initializations(), 1);
    EXPECT_EQ(g.sdk().bannersCreated(ads::AdSize::Banner()), 1);

    g.load("without_ads");
    EXPECT_EQ(GoogleAdMobControllerM::Instance.get(), first);
}

TEST(GoogleAdMobControllerM, WithoutTheSdkNoControllerLivesAndTheBreaksStillRun) {
    ads::NetworkSettings off = network();
    off.enabled = false;
    Game g(off);
    g.load("with_ads");
    EXPECT_FALSE(GoogleAdMobControllerM::Present());
    EXPECT_EQ(g.named("Ads"), 0);
    EXPECT_TRUE(log::enabled());  // no controller started, so the log stays on
    g.hud().pause_game();
    EXPECT_TRUE(g.hud().AdLoadingPanel->activeSelf());
    g.seconds(1.1f);
    EXPECT_FALSE(g.hud().AdLoadingPanel->activeSelf());
    g.hud().Unpause_screen();
    g.hud().Free_coins();
    EXPECT_EQ(g.sdk().counts(Format::Interstitial).loads, 0);
}

TEST(GoogleAdMobControllerM, TheStartHookSwitchesTheLogOffForGood) {
    Game g;
    std::vector<std::string> lines;
    log::setSink([&](log::Level l, std::string_view t) {
        if (l != log::Level::Error) lines.emplace_back(t);
    });
    g.load("with_ads");
    g.seconds(0.1f);
    EXPECT_FALSE(log::enabled());
    lines.clear();
    g.hud().Menu_onclick_attach();  // writes "menu loading"
    g.ads().GrantRewards();         // writes "rewards Granted"
    g.ads().OnAppStateChanged(AppState::Background);
    g.seconds(0.1f);
    EXPECT_TRUE(lines.empty());
    log::resetSink();
}

TEST(GoogleAdMobControllerM, TheHudsBreaksShowTheInterstitialAndTheRectangleBanner) {
    Game g;
    g.load("with_ads");
    g.seconds(2);  // the SDK has started and the first ads are in
    ASSERT_TRUE(g.ads().interstitialAd);
    ASSERT_TRUE(g.ads().recBannerView);

    g.hud().pause_game();
    EXPECT_TRUE(g.hud().AdLoadingPanel->activeSelf());
    g.seconds(0.9f);
    EXPECT_FALSE(g.sdk().surfaces().fullScreen);
    g.seconds(0.2f);
    EXPECT_FALSE(g.hud().AdLoadingPanel->activeSelf());
    auto s = g.sdk().surfaces();
    ASSERT_TRUE(s.fullScreen);
    EXPECT_EQ(s.fullScreen->format, Format::Interstitial);
    ASSERT_EQ(s.banners.size(), 2u);
    EXPECT_FALSE(s.banners[1].hidden);  // the rectangle banner, made after the banner

    g.sdk().closeFullScreen(true);
    g.hud().Unpause_screen();
    g.seconds(0.1f);
    EXPECT_TRUE(g.sdk().surfaces().banners[1].hidden);
    EXPECT_EQ(g.sdk().counts(Format::Interstitial).loads, 2);  // reloaded on close

    // The free-coins button: a ready rewarded ad shows; its reward reaches the controller on
    // the main thread.
    ASSERT_TRUE(g.ads().rewardedAd);
    g.hud().Free_coins();
    g.seconds(0.2f);
    ASSERT_TRUE(g.sdk().surfaces().fullScreen);
    EXPECT_EQ(g.sdk().surfaces().fullScreen->format, Format::Rewarded);
}

TEST(GoogleAdMobControllerM, StatusLabelsChangeOnlyWithIsPrint) {
    for (bool print : {false, true}) {
        SCOPED_TRACE(print);
        ads::NetworkSettings s = network(0);  // nothing fills: the failure texts
        Game g(s, print ? R"(, "IsPrint": true)" : "");
        g.load("with_ads");
        g.seconds(2);
        auto text = [&](const char* path) {
            return g.w.findByPath(path)->getComponent<Text>()->text;
        };
        EXPECT_EQ(text("/Screen/BannerLabel"),
                  print ? "Banner ad failed to load with error: No fill." : "-");
        EXPECT_EQ(text("/Screen/InterLabel"),
                  print ? "Interstitial ad failed to load with error: No fill." : "-");
    }
}

TEST(GoogleAdMobControllerM, DestroyedAdsLeaveTheirFieldsAndOldRewardedAdsGo) {
    Game g;
    g.load("with_ads");
    g.seconds(2);
    auto& c = g.ads();

    c.DestroyBannerAd();
    EXPECT_FALSE(c.bannerView);
    c.ShowBanner();  // a new banner, not the destroyed one
    EXPECT_EQ(g.sdk().bannersCreated(ads::AdSize::Banner()), 2);
    EXPECT_EQ(g.sdk().surfaces().banners.size(), 2u);  // the new banner and the rectangle

    c.DestroyInterstitialAd();
    EXPECT_FALSE(c.interstitialAd);
    c.ShowInterstitialAd();  // nothing held: a load
    EXPECT_EQ(g.sdk().counts(Format::Interstitial).loads, 2);

    // Shows and reloads of the rewarded ad, and loads on top of loads: one live ad at most.
    for (int i = 0; i < 4; ++i) {
        c.ShowRewardedAd();
        c.RequestAndLoadRewardedAd();
        g.seconds(0.2f);
        g.sdk().closeFullScreen(true);
        g.seconds(1);
        EXPECT_LE(g.sdk().counts(Format::Rewarded).live, 1);
    }
    EXPECT_EQ(g.sdk().counts(Format::Rewarded).live, 1);
    g.seconds(8);
    EXPECT_EQ(g.sdk().counts(Format::Rewarded).live, 1);
    EXPECT_EQ(g.sdk().counts(Format::Interstitial).live, 1);
}

TEST(GoogleAdMobControllerM, OneDummyRewardedAdAndItsOwnLabel) {
    Game g(network(0));  // no rewarded ad ever fills
    g.load("with_ads");
    g.seconds(1);
    g.hud().Free_coins();
    g.seconds(0.2f);
    g.hud().Free_coins();
    EXPECT_EQ(g.named("DummyRewardedAd"), 1);
    ObjectRef dummy = g.ads().dummyRewardedAd;
    ASSERT_TRUE(dummy);
    SceneObject* close = dummy->find("Close ad btn");
    EXPECT_FALSE(close->activeSelf());

    g.load("without_ads");  // a scene change in the dummy's first second
    g.seconds(1);
    ASSERT_TRUE(dummy);
    EXPECT_EQ(dummy->find("Panel/rewardRemainingTime")->getComponent<Text>()->text,
              "Reward Granted");
    EXPECT_EQ(g.w.findByPath("/rewardRemainingTime")->getComponent<Text>()->text, "decoy");
    EXPECT_TRUE(close->activeSelf());
    close->getComponent<Button>()->press();
    g.seconds(0.1f);
    EXPECT_FALSE(dummy);
    EXPECT_FALSE(g.ads().dummyRewardedAd);
    EXPECT_EQ(g.named("DummyRewardedAd"), 0);
}

// The SDK on its real clock delivers whenever it likes while the game makes frames and runs
// its breaks. Under ThreadSanitizer this shows that no callback touches the controller, the
// HUD or the world off the main thread.
TEST(GoogleAdMobControllerMThreads, CallbacksReachTheGameOnlyThroughTheMainThread) {
    ads::NetworkSettings s = network(0.7, 0);
    s.latencyMax = 0.003;
    s.clock = ads::NetworkSettings::Clock::Real;
    s.closeAfter = 0.004;
    s.rewardAfter = 0.002;
    s.showErrors = 0.1;
    Game g(s, R"(, "IsPrint": true, "IsAppOpenAd": true, "ShowBannerFromGameLaunching": true)");
    g.load("with_ads");
    auto* app = g.w.system<AppServices>();
    for (int frame = 0; frame < 600; ++frame) {
        auto& c = g.ads();
        switch (frame % 6) {
            case 0:
                c.ShowInterstitialAd();
                break;
            case 1:
                c.ShowRectBanner();
                break;
            case 2:
                c.ShowRewardedAd();
                break;
            case 3:
                app->enterBackground();
                break;
            case 4:
                app->enterForeground();
                c.HideRectBanner();
                break;
            case 5:
                if (frame % 60 == 5) c.RequestBannerAd();
                break;
        }
        g.w.step(1.0f / 60);
        // Frames at a pace the worker keeps up with, so that every path is taken.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int i = 0; i < 6; ++i) {  // the last replies and the reloads they start
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        g.w.step(1.0f / 60);
    }
    // On a loaded machine the app-open ad may not have been ready at any return: go away and
    // come back until it shows, for at most five seconds (two were once not enough while the
    // whole suite ran beside it).
    for (int i = 0; i < 250 && g.sdk().counts(Format::AppOpen).opened == 0; ++i) {
        app->enterBackground();
        g.w.step(1.0f / 60);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        app->enterForeground();
        g.w.step(1.0f / 60);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GT(g.sdk().counts(Format::Interstitial).opened, 0);
    EXPECT_GT(g.sdk().counts(Format::Rewarded).rewards, 0);
    EXPECT_GT(g.sdk().counts(Format::AppOpen).opened, 0);
    for (Format f : {Format::Interstitial, Format::Rewarded, Format::AppOpen})
        EXPECT_LE(g.sdk().counts(f).live, 1) << ads::formatName(f);
    EXPECT_EQ(g.sdk().surfaces().banners.size(), 2u);
}

}  // namespace
