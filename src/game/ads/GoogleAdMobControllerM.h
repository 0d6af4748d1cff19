// The game's ad controller: gathers consent, starts the ad SDK, picks the ad unit ids, owns
// every ad of the run (banner, rectangle banner, interstitial, rewarded, app-open) and offers
// the operations through which the screens show and hide ads. The first controller created
// lives on across every scene load and is published in `Instance`; one arriving later with
// another scene removes its own object, and so does every controller on a device without the
// SDK (`--ads off`). Every caller checks `Present()` first, so the game runs the same without.
//
// Threads. The SDK calls back on its own worker thread. No callback touches the controller
// there: each hands its whole work, in the order it was delivered, to the SDK's main-thread
// executor, so status lines, labels, events, fields and the next loads all happen on the main
// thread, in the frame after the delivery. Only the app-state handler writes its log line on
// the worker (the log is safe from any thread).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ads.h"
#include "platform/app.h"
#include "platform/engine.h"
#include "platform/ui.h"

namespace wh {
inline constexpr const char* kAdPositionFieldNames[] = {
    "top", "bottom", "top-left", "top-right", "bottom-left", "bottom-right", "center"};
template <>
struct FieldCodec<ads::AdPosition>
    : detail::NamedEnumCodec<ads::AdPosition, kAdPositionFieldNames> {};
}  // namespace wh

// The ad unit ids of one platform.
struct AdsIds {
    std::string AppId;     // kept with the record; nothing reads it
    std::string BannerId;  // the banner and the rectangle banner
    std::string InterstitialId;
    std::string RewardedId;
    std::string AppOpenId;

    template <class V>
    void visit(V& v) {
        v("AppId", AppId);
        v("BannerId", BannerId);
        v("InterstitialId", InterstitialId);
        v("RewardedId", RewardedId);
        v("AppOpenId", AppOpenId);
    }
};

// A parameterless event of the controller; nothing in the game listens today.
struct AdEvent {
    std::vector<std::function<void()>> listeners;
    void addListener(std::function<void()> f) { listeners.push_back(std::move(f)); }
    void invoke() const {
        for (const auto& f : listeners) f();
    }
};

class GoogleAdMobControllerM : public wh::Component {
  public:
    static void describe(wh::TypeBuilder<GoogleAdMobControllerM>& t);
    static wh::Ref<GoogleAdMobControllerM> Instance;

    // --- Scene data ---
    AdsIds AndroidIds;
    wh::ads::AdPosition BannerAdPosition = wh::ads::AdPosition::Top;
    wh::ads::AdPosition RecBannerAdPosition = wh::ads::AdPosition::Top;
    bool TestAds = false;
    bool ShowBannerFromGameLaunching = false;
    bool IsAppOpenAd = false;
    int RamRangeToRestrictAds = 1024;  // megabytes
    wh::Ref<wh::Text> BannerStatusText, InterstitialStatusText, RewardedStatusText;
    wh::TemplateRef DummyRewardedAd;

    // --- State ---
    static constexpr std::chrono::hours APPOPEN_TIMEOUT{4};
    std::optional<wh::LocalTime> appOpenExpireTime;
    std::shared_ptr<wh::ads::BannerView> bannerView, recBannerView;
    std::shared_ptr<wh::ads::FullScreenAd> interstitialAd, rewardedAd, appOpenAd;
    AdEvent OnAdLoadedEvent, OnAdFailedToLoadEvent, OnAdOpeningEvent, OnAdClosedEvent;
    // Declared for listeners to come; nothing raises them.
    AdEvent OnAdFailedToShowEvent, OnUserEarnedRewardEvent;
    wh::ObjectRef dummyRewardedAd;

    // The ids every request uses: the test ids of test mode, or the live record itself.
    const AdsIds& currentIds() const { return *currentIds_; }

    void onCreate() override;
    void onStart() override;
    void onDestroy() override;

    void OnConsentInfoUpdated(const wh::ads::MaybeError& error);
    void HandleInitCompleteAction(const wh::ads::InitializationStatus& status);
    wh::ads::AdRequest CreateAdRequest() const;
    void PrintStatus(const std::string& message);
    void OpenAdInspector();

    void RequestBannerAd();
    void ShowBanner();
    void HideBanner();
    void DestroyBannerAd();
    void RequestRectBannerAd();
    void ShowRectBanner();
    void HideRectBanner();

    void RequestAndLoadInterstitialAd();
    void ShowInterstitialAd();
    void DestroyInterstitialAd();
    void RequestAndLoadRewardedAd();
    void ShowRewardedAd();
    wh::Routine ShowTestingRewardedTestAd();
    void ButtonClicked();
    void GrantRewards();

    bool IsAppOpenAdAvailable() const;
    void OnAppStateChanged(wh::AppState state);
    void RequestAndLoadAppOpenAd();
    void DestroyAppOpenAd();
    void ShowAppOpenAd();

    // Whether a live controller exists: `Instance` set and its object not destroyed.
    static bool Present();

    // The ad break the game's screens run (their `ShowAdRoutine`), in two halves around its
    // one-second wait: with a network, the loading panel is shown (false without one: the
    // break ends there); after the wait it is hidden, and the interstitial and, if asked, the
    // rectangle banner are shown, each only when a controller is there.
    static bool AdBreakBegins(wh::World& world, const wh::ObjectRef& loadingPanel);
    static void AdBreakEnds(const wh::ObjectRef& loadingPanel, bool rectBanner);

  private:
    // Hands `work` to the main thread, to run during the next frame if the controller still
    // lives. Made on the main thread; called from any thread (it touches no controller).
    struct MainHandle {
        wh::ads::Ads* sdk;
        wh::Ref<GoogleAdMobControllerM> self;
        void operator()(std::function<void(GoogleAdMobControllerM&)> work) const;
    };
    MainHandle mainHandle() const;
    static void appStateChanged(const MainHandle& on, wh::AppState state);
    void PostInitialisation();
    bool belowMemoryGate() const;
    void label(wh::Ref<wh::Text>& text, const std::string& value);
    void subscribeBanner(wh::ads::BannerView& view, bool rect);
    void subscribeFullScreen(wh::ads::FullScreenAd& ad, wh::ads::Format format);
    void held(std::shared_ptr<wh::ads::FullScreenAd>& field,
              std::shared_ptr<wh::ads::FullScreenAd> ad);
    wh::ads::Ads& sdk() const;

    bool IsPrint = false;
    AdsIds ownIds_;  // test ids, or the empty record until the SDK has started
    AdsIds* currentIds_ = &ownIds_;
    wh::Ref<GoogleAdMobControllerM> self_;
    uint64_t appStateSubscription_ = 0;
};
