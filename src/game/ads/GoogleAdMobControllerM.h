// The game's ad controller: the one component through which screens ask for ads. The first
// controller created lives on across every scene load and is published in `Instance`; one
// arriving later with another scene removes its own object. Every caller checks `Instance`
// before a call and skips the ad when there is none, so the game runs the same without it.
//
// Not yet connected to an advertising SDK: the operations the screens call exist under their
// names and write one log line each saying so; they show nothing.
#pragma once

#include "platform/engine.h"

class GoogleAdMobControllerM : public wh::Component {
  public:
    static void describe(wh::TypeBuilder<GoogleAdMobControllerM>& t);
    static wh::Ref<GoogleAdMobControllerM> Instance;

    void onCreate() override;

    void ShowInterstitialAd();
    void ShowRewardedAd();
    void ShowRectBanner();
    void HideRectBanner();

    // Whether a live controller exists: `Instance` set and its object not destroyed.
    static bool Present();
};
