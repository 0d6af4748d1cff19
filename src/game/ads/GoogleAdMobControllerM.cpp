#include "game/ads/GoogleAdMobControllerM.h"

wh::Ref<GoogleAdMobControllerM> GoogleAdMobControllerM::Instance;

void GoogleAdMobControllerM::onCreate() {
    if (Instance && !Instance->object().destroyed()) {
        world().destroy(object());
        return;
    }
    Instance = this;
    world().keepAcrossLoads(object());
}

bool GoogleAdMobControllerM::Present() {
    return Instance && !Instance->object().destroyed();
}

void GoogleAdMobControllerM::ShowInterstitialAd() {
    wh::log::info("GoogleAdMobControllerM.ShowInterstitialAd: no ad SDK connected, nothing shown");
}

void GoogleAdMobControllerM::ShowRewardedAd() {
    wh::log::info("GoogleAdMobControllerM.ShowRewardedAd: no ad SDK connected, nothing shown");
}

void GoogleAdMobControllerM::ShowRectBanner() {
    wh::log::info("GoogleAdMobControllerM.ShowRectBanner: no ad SDK connected, nothing shown");
}

void GoogleAdMobControllerM::HideRectBanner() {
    wh::log::info("GoogleAdMobControllerM.HideRectBanner: no ad SDK connected, nothing to hide");
}

void GoogleAdMobControllerM::describe(wh::TypeBuilder<GoogleAdMobControllerM>& t) {
    t.staticProbe("Instance", &GoogleAdMobControllerM::Instance);
    t.op("ShowInterstitialAd", &GoogleAdMobControllerM::ShowInterstitialAd);
    t.op("ShowRewardedAd", &GoogleAdMobControllerM::ShowRewardedAd);
    t.op("ShowRectBanner", &GoogleAdMobControllerM::ShowRectBanner);
    t.op("HideRectBanner", &GoogleAdMobControllerM::HideRectBanner);
}

namespace {
const bool kRegistered = wh::registerType<GoogleAdMobControllerM>(
    "GoogleAdMobControllerM", &GoogleAdMobControllerM::describe);
}  // namespace
