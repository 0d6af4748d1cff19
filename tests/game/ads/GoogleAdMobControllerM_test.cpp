#include "game/ads/GoogleAdMobControllerM.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/level/Gameplay_UI.h"
#include "platform/app.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "tests/support/temp_assets.h"

using namespace wh;

namespace {

// The controller's lines, in order, while it lives.
struct AdCalls {
    AdCalls() {
        log::setSink([this](log::Level, std::string_view text) {
            constexpr std::string_view kPrefix = "GoogleAdMobControllerM.";
            if (text.substr(0, kPrefix.size()) != kPrefix) return;
            std::string_view op = text.substr(kPrefix.size());
            calls.emplace_back(op.substr(0, op.find(':')));
        });
    }
    ~AdCalls() { log::resetSink(); }
    std::vector<std::string> calls;
};

// A level with the HUD (and what its hooks need) and, if asked, an ad controller.
std::string level(bool withController) {
    std::string s = R"({"objects": [
      {"name": "Wolf"},
      {"name": "Music", "components": [{"type": "AudioSource", "playOnAwake": false}]},
      {"name": "Click", "components": [{"type": "AudioSource", "playOnAwake": false}]},
      {"name": "Screen", "components": [{"type": "Canvas"}], "children": [
        {"name": "Timer", "components": [{"type": "RectTransform"}, {"type": "Text"}]},
        {"name": "Fillbar", "components": [{"type": "RectTransform"}, {"type": "Image"}]},
        {"name": "Pause", "active": false, "components": [{"type": "RectTransform"}]},
        {"name": "Loading", "active": false, "components": [{"type": "RectTransform"}]},
        {"name": "AdLoading", "active": false, "components": [{"type": "RectTransform"}]}]},
      {"name": "HUD", "components": [{"type": "Gameplay_UI", "According_to_levels": 900,
        "playerTransform": "/Wolf", "Audio": "/Music", "Button_sound": "/Click",
        "Allign_time": "/Screen/Timer", "Fillbar": "/Screen/Fillbar", "pause_panel": "/Screen/Pause",
        "Loading": "/Screen/Loading", "AdLoadingPanel": "/Screen/AdLoading"}]})";
    if (withController)
        s += R"(, {"name": "Ads", "components": [{"type": "GoogleAdMobControllerM"}]})";
    return s + "]}";
}

struct Game {
    Game() {
        assets.scene("with_ads", level(true));
        assets.scene("without_ads", level(false));
    }
    void load(const char* scene) {
        w.loadScene(scene);
        w.step(1.0f / 60);
    }
    void seconds(float s) {
        for (int i = 0, n = static_cast<int>(s * 60 + 0.5f); i < n; ++i) w.step(1.0f / 60);
    }
    Gameplay_UI& hud() { return *w.findByPath("/HUD")->getComponent<Gameplay_UI>(); }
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

    g.load("with_ads");  // the same level again, with its own controller
    EXPECT_EQ(GoogleAdMobControllerM::Instance.get(), first);
    std::vector<GoogleAdMobControllerM*> live;
    g.w.findComponents(live);
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live[0], first);
    EXPECT_FALSE(kept->destroyed());

    g.load("without_ads");
    EXPECT_EQ(GoogleAdMobControllerM::Instance.get(), first);
}

TEST(GoogleAdMobControllerM, TheHudsAdBreaksAskForTheirAdsInOrder) {
    Game g;
    AdCalls ads;
    g.load("with_ads");

    g.hud().pause_game();
    EXPECT_TRUE(g.hud().AdLoadingPanel->activeSelf());
    g.seconds(0.9f);
    EXPECT_TRUE(ads.calls.empty());
    g.seconds(0.2f);
    EXPECT_FALSE(g.hud().AdLoadingPanel->activeSelf());
    EXPECT_EQ(ads.calls, (std::vector<std::string>{"ShowInterstitialAd", "ShowRectBanner"}));

    ads.calls.clear();
    g.hud().Unpause_screen();
    g.hud().Free_coins();
    EXPECT_EQ(ads.calls, (std::vector<std::string>{"HideRectBanner", "ShowRewardedAd"}));

    // Leaving for the menu: the banner goes at once, the break asks only for the interstitial,
    // and the banner is hidden again as the menu loads.
    ads.calls.clear();
    g.hud().Menu_onclick_attach();
    g.seconds(3.1f);
    EXPECT_EQ(ads.calls,
              (std::vector<std::string>{"HideRectBanner", "ShowInterstitialAd", "HideRectBanner"}));
}

TEST(GoogleAdMobControllerM, WithoutANetworkOrAControllerNoAdIsAskedFor) {
    AdCalls ads;
    {
        Game g;
        g.load("with_ads");
        g.w.system<AppServices>()->overrideReachability(NetworkReachability::NotReachable);
        g.hud().pause_game();
        EXPECT_FALSE(g.hud().AdLoadingPanel->activeSelf());
        g.hud().Free_coins();
        g.seconds(1.5f);
        EXPECT_TRUE(ads.calls.empty());
    }

    // Online without a controller: the panel comes and goes, and nothing else happens.
    Game bare;
    bare.load("without_ads");
    ASSERT_FALSE(GoogleAdMobControllerM::Present());
    bare.hud().pause_game();
    EXPECT_TRUE(bare.hud().AdLoadingPanel->activeSelf());
    bare.seconds(1.1f);
    EXPECT_FALSE(bare.hud().AdLoadingPanel->activeSelf());
    bare.hud().Unpause_screen();
    bare.hud().Free_coins();
    EXPECT_TRUE(ads.calls.empty());
}

}  // namespace
