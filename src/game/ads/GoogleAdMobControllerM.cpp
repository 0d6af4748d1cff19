/*
 * Loads and shows banner, interstitial, rewarded and app-open ads through the world's ads service,
 * with one controller kept across scene loads. Start-up runs in a chain: initialisation (after
 * consent, unless test ads are on), then the choice of unit ids, then the first request for each
 * format. Replies from the service pass through a main-thread handle, which drops the work if the
 * controller has gone by then. Each format keeps its current ad in one field; a request releases
 * the old ad, and closing a full-screen ad requests its successor. The unit ids must be chosen
 * before any request reads them.
 */
#include "game/ads/GoogleAdMobControllerM.h"

#include <cstdio>

#include "platform/log.h"

using wh::ads::AdError;
using wh::ads::AdValue;
using wh::ads::Format;
using wh::ads::FullScreenAd;
using wh::ads::MaybeError;

// Set once by the controller that passes the checks in onCreate. Static callers go through
// Present, which also asks whether the object has been destroyed.
wh::Ref<GoogleAdMobControllerM> GoogleAdMobControllerM::Instance;

namespace {

// The network's published test units.
constexpr const char* kTestBannerId = "ca-app-pub-3940256099942544/6300978111";
constexpr const char* kTestInterstitialId = "ca-app-pub-3940256099942544/1033173712";
constexpr const char* kTestRewardedId = "ca-app-pub-3940256099942544/5224354917";
constexpr const char* kTestAppOpenId = "ca-app-pub-3940256099942544/3419835294";

std::string paidLine(const char* what, const AdValue& v) {
    return std::string(what) + " (currency: " + v.currencyCode +
           ", value: " + std::to_string(v.value);
}

// A number as it prints by default: no trailing zeros, "10" for 10.
std::string numberText(double x) {
    // At 15 significant digits the longest result, such as -1.23456789012345e-308, takes 22
    // characters and the terminator, so 32 bytes hold any finite double.
    char buf[32];
    // Fifteen digits hide the binary tail: 0.1 + 0.2 prints as 0.3 and 2.5 as 2.5. From 1e15
    // upwards the text turns to exponent form, 1e+15.
    std::snprintf(buf, sizeof buf, "%.15g", x);
    return buf;
}

// Searches depth first and returns the first match, or null. The root's own name is not tested,
// and a match deep inside an earlier child wins over a later direct child.
wh::SceneObject* findInside(wh::SceneObject& root, std::string_view name) {
    for (wh::SceneObject* c : root.children()) {
        if (c->name() == name) return c;
        if (wh::SceneObject* f = findInside(*c, name)) return f;
    }
    return nullptr;
}

}  // namespace

// The result is dereferenced unchecked, so the world must hold an Ads service, even on a device
// where available() is false.
wh::ads::Ads& GoogleAdMobControllerM::sdk() const {
    return *world().system<wh::ads::Ads>();
}

// Static callers test this before touching Instance. onCreate uses it too, to turn away a second
// controller.
bool GoogleAdMobControllerM::Present() {
    return Instance && !Instance->object().destroyed();
}

// Returns true once the panel is up, and AdBreakEnds then takes it down. Without a network it
// returns false and leaves the panel untouched, so there is no break to end.
bool GoogleAdMobControllerM::AdBreakBegins(wh::World& world, const wh::ObjectRef& loadingPanel) {
    if (world.system<wh::AppServices>()->reachability() == wh::NetworkReachability::NotReachable)
        return false;
    loadingPanel->setActive(true);
    return true;
}

// The panel is hidden even when no controller exists. With one, an interstitial that is ready is
// shown; otherwise ShowInterstitialAd only starts a load, and this break passes without an ad.
void GoogleAdMobControllerM::AdBreakEnds(const wh::ObjectRef& loadingPanel, bool rectBanner) {
    loadingPanel->setActive(false);
    if (Present()) {
        Instance->ShowInterstitialAd();
        if (rectBanner) Instance->ShowRectBanner();
    }
}

// Carries work from a service callback to the main thread. The controller is tested when the work
// runs, not when it is queued, because it may be destroyed in between; the work is then dropped.
void GoogleAdMobControllerM::MainHandle::operator()(
    std::function<void(GoogleAdMobControllerM&)> work) const {
    // The closure takes its own copy of self instead of the handle's address, since the handle may
    // be gone before the queue gets to it.
    sdk->runOnMainThread([self = self, work = std::move(work)] {
        if (self) work(*self);
    });
}

// Relies on self_, which onCreate sets, so handles are made only after that. Callbacks capture the
// handle in place of a bare this.
GoogleAdMobControllerM::MainHandle GoogleAdMobControllerM::mainHandle() const {
    return {&sdk(), self_};
}

// --- Start-up ---

void GoogleAdMobControllerM::onCreate() {
    // A device without the SDK has no controller; nor does a second one.
    if (!sdk().available() || Present()) {
        // Returning before Instance is assigned leaves the first controller in charge.
        world().destroy(object());
        return;
    }
    // From here on Present() answers true, and a controller created by a later scene removes
    // itself.
    Instance = this;
    self_ = this;
    world().keepAcrossLoads(object());
}

// Test ads initialise at once; live ads first bring the consent information up to date and
// initialise only when that chain allows it. The callbacks copy the status or error, because a
// reference to it might not last until the queued work runs.
void GoogleAdMobControllerM::onStart() {
    if (TestAds) {
        sdk().initialize([on = mainHandle()](const wh::ads::InitializationStatus& status) {
            on([status](GoogleAdMobControllerM& c) { c.HandleInitCompleteAction(status); });
        });
    } else {
        wh::ads::ConsentRequest request;
        request.tagForUnderAgeOfConsent = false;
        sdk().requestConsentInfoUpdate(request, [on = mainHandle()](MaybeError error) {
            on([error](GoogleAdMobControllerM& c) { c.OnConsentInfoUpdated(error); });
        });
    }
    // The subscription does not wait for initialisation. A return to the foreground before an
    // app-open ad has loaded finds none available and shows nothing.
    if (IsAppOpenAd)
        appStateSubscription_ = sdk().subscribeAppState(
            [on = mainHandle()](wh::AppState state) { appStateChanged(on, state); });
    wh::log::setEnabled(false);
}

// Zero stands for no subscription, both when the feature is off and after this call, so a repeated
// call unsubscribes nothing.
void GoogleAdMobControllerM::onDestroy() {
    if (appStateSubscription_) sdk().unsubscribeAppState(appStateSubscription_);
    appStateSubscription_ = 0;
}

// An error ends this start-up path: no form is asked for, initialize is not called and the first
// ads are not requested.
void GoogleAdMobControllerM::OnConsentInfoUpdated(const MaybeError& error) {
    if (error) {
        wh::log::info(error->message);
        return;
    }
    sdk().loadAndShowConsentFormIfRequired([on = mainHandle()](MaybeError formError) {
        on([formError](GoogleAdMobControllerM& c) {
            if (formError) {
                wh::log::info(formError->message);
                return;
            }
            // Asked only after the form step has finished without an error, so that the user's
            // answer counts. On false the service stays uninitialised.
            if (c.sdk().canRequestAds())
                c.sdk().initialize(
                    [on = c.mainHandle()](const wh::ads::InitializationStatus& status) {
                        on([status](GoogleAdMobControllerM& c2) {
                            c2.HandleInitCompleteAction(status);
                        });
                    });
        });
    });
}

// Picks the unit ids whatever the status says; it is not read. This has to come before
// PostInitialisation, whose requests take their ids from currentIds().
void GoogleAdMobControllerM::HandleInitCompleteAction(const wh::ads::InitializationStatus&) {
    if (TestAds) {
        ownIds_.BannerId = kTestBannerId;
        ownIds_.InterstitialId = kTestInterstitialId;
        ownIds_.RewardedId = kTestRewardedId;
        ownIds_.AppOpenId = kTestAppOpenId;
        // The test ids go into a separate set, so the configured AndroidIds keep their values.
        // currentIds_ points at a member in both cases, not at a copy, and stays valid as long as
        // the controller.
        currentIds_ = &ownIds_;
    } else {
        currentIds_ = &AndroidIds;
    }
    mainHandle()([](GoogleAdMobControllerM& c) { c.PostInitialisation(); });
}

// The first request for each format. The rectangular banner is loaded but left hidden, the
// interstitial may be refused by the memory gate, and the app-open ad is asked for only when its
// option is on.
void GoogleAdMobControllerM::PostInitialisation() {
    RequestBannerAd();
    RequestRectBannerAd();
    RequestAndLoadInterstitialAd();
    RequestAndLoadRewardedAd();
    if (IsAppOpenAd) RequestAndLoadAppOpenAd();
}

// The comparison is strict: with a limit of 2048, a device reporting 2048 MB passes and one
// reporting 2047 is held back. Only the interstitial's load and show ask this; banners, rewarded
// and app-open ads do not.
bool GoogleAdMobControllerM::belowMemoryGate() const {
    return world().system<wh::AppServices>()->systemMemoryMB() < RamRangeToRestrictAds;
}

// Every load in the controller takes its request from here, so an option set here would reach all
// formats. For now the request holds only defaults.
wh::ads::AdRequest GoogleAdMobControllerM::CreateAdRequest() const {
    return {};
}

void GoogleAdMobControllerM::PrintStatus(const std::string& message) {
    if (IsPrint) wh::log::info(message);
}

// IsPrint governs the on-screen labels as well as the log: with it off, the texts keep whatever
// the scene gave them. An unassigned text is skipped.
void GoogleAdMobControllerM::label(wh::Ref<wh::Text>& text, const std::string& value) {
    if (IsPrint && text) text->text = value;
}

void GoogleAdMobControllerM::OpenAdInspector() {
    sdk().openAdInspector([on = mainHandle()](MaybeError error) {
        on([error](GoogleAdMobControllerM& c) {
            if (error)
                c.PrintStatus("ad Inspector failed to open with error: " + error->toString());
            else
                c.PrintStatus("Ad Inspector opened successfully.");
        });
    });
}

// --- Banners ---

void GoogleAdMobControllerM::subscribeBanner(wh::ads::BannerView& view, bool rect) {
    // Each handler runs on the main thread; `view` is the one that reported, so that a reply
    // of a view replaced since then changes nothing but its own lines.
    const char* name = rect ? "Rec Banner" : "Banner";
    // The handlers outlive this call, so each takes the handle by value. The name can be kept as a
    // bare pointer because it points at a string literal.
    const MainHandle on = mainHandle();
    wh::ads::BannerEvents ev;
    ev.loaded = [on, name, rect] {
        on([name, rect](GoogleAdMobControllerM& c) {
            c.PrintStatus(std::string(name) + " ad loaded.");
            c.OnAdLoadedEvent.invoke();
            // Only the standard banner writes to the label; the rectangular one shares these
            // handlers and would otherwise overwrite its status.
            if (!rect) c.label(c.BannerStatusText, "banner loaded");
        });
    };
    ev.loadFailed = [on, name, rect](const AdError& e) {
        on([name, rect, e](GoogleAdMobControllerM& c) {
            const std::string line =
                std::string(name) + " ad failed to load with error: " + e.message;
            c.PrintStatus(line);
            c.OnAdFailedToLoadEvent.invoke();
            if (!rect) c.label(c.BannerStatusText, line);
        });
    };
    ev.impression = [on, name] {
        on([name](GoogleAdMobControllerM& c) {
            c.PrintStatus(std::string(name) + " ad recorded an impression.");
        });
    };
    ev.clicked = [on, name] {
        on([name](GoogleAdMobControllerM& c) {
            c.PrintStatus(std::string(name) + " ad recorded a click.");
        });
    };
    ev.fullScreenOpened = [on, name] {
        on([name](GoogleAdMobControllerM& c) {
            c.PrintStatus(std::string(name) + " ad opening.");
            c.OnAdOpeningEvent.invoke();
        });
    };
    ev.fullScreenClosed = [on, name] {
        on([name](GoogleAdMobControllerM& c) {
            c.PrintStatus(std::string(name) + " ad closed.");
            c.OnAdClosedEvent.invoke();
        });
    };
    ev.paid = [on, name](const AdValue& v) {
        on([name, v](GoogleAdMobControllerM& c) {
            c.PrintStatus(paidLine((std::string(name) + " ad received a paid event.").c_str(), v));
        });
    };
    view.subscribe(std::move(ev));
}

// Replaces any earlier banner, destroying it first. The handlers are attached before load is
// called, so that even an immediate reply finds them.
void GoogleAdMobControllerM::RequestBannerAd() {
    if (bannerView) bannerView->destroy();
    bannerView =
        sdk().createBanner(currentIds().BannerId, wh::ads::AdSize::Banner(), BannerAdPosition);
    subscribeBanner(*bannerView, false);
    bannerView->load(CreateAdRequest());
    if (!ShowBannerFromGameLaunching) bannerView->hide();
}

// Once DestroyBannerAd has emptied the field, this requests a new banner rather than calling show
// on the old one.
void GoogleAdMobControllerM::ShowBanner() {
    if (bannerView)
        bannerView->show();
    else
        RequestBannerAd();
}

void GoogleAdMobControllerM::HideBanner() {
    if (bannerView) bannerView->hide();
}

void GoogleAdMobControllerM::DestroyBannerAd() {
    // The field lets go of the view, so that a later show requests a new banner instead of
    // acting on a destroyed one.
    if (bannerView) bannerView->destroy();
    bannerView.reset();
}

void GoogleAdMobControllerM::RequestRectBannerAd() {
    if (recBannerView) recBannerView->destroy();
    // Both banners use the same unit id; the size and the position set them apart.
    recBannerView = sdk().createBanner(currentIds().BannerId, wh::ads::AdSize::MediumRectangle(),
                                       RecBannerAdPosition);
    subscribeBanner(*recBannerView, true);
    recBannerView->load(CreateAdRequest());
    // Hidden whatever ShowBannerFromGameLaunching says: this banner appears only through
    // ShowRectBanner.
    recBannerView->hide();
}

void GoogleAdMobControllerM::ShowRectBanner() {
    if (recBannerView) {
        recBannerView->show();
        return;
    }
    // With no view yet, this call only starts the load, and the view stays hidden until the next
    // call. The line below also brings back a missing standard banner if banners are shown from
    // launch.
    RequestRectBannerAd();
    if (ShowBannerFromGameLaunching && !bannerView) RequestBannerAd();
}

void GoogleAdMobControllerM::HideRectBanner() {
    if (recBannerView) recBannerView->hide();
}

// --- Interstitial and rewarded ads ---

void GoogleAdMobControllerM::subscribeFullScreen(FullScreenAd& ad, Format format) {
    // One set of handlers serves three formats; the name goes into the log lines, and the format
    // decides what closing reloads.
    const std::string name = format == Format::Interstitial ? "Interstitial"
                             : format == Format::Rewarded   ? "Rewarded"
                                                            : "App open";
    const MainHandle on = mainHandle();
    wh::ads::FullScreenEvents ev;
    ev.opened = [on, name] {
        on([name](GoogleAdMobControllerM& c) {
            c.PrintStatus(name + " ad opened.");
            c.OnAdOpeningEvent.invoke();
        });
    };
    // Replaces the handler assigned just above before anything is subscribed, so a single opening
    // handler is registered and the event fires once.
    if (format != Format::AppOpen)  // their opening line reads "opening."
        ev.opened = [on, name] {
            on([name](GoogleAdMobControllerM& c) {
                c.PrintStatus(name + " ad opening.");
                c.OnAdOpeningEvent.invoke();
            });
        };
    // Closing an ad requests the next of its format, so that one can be ready for the next show.
    // The request also destroys the closed ad still in the field, except when the memory gate
    // stops an interstitial request first.
    ev.closed = [on, name, format] {
        on([name, format](GoogleAdMobControllerM& c) {
            c.PrintStatus(name + " ad closed.");
            c.OnAdClosedEvent.invoke();
            if (format == Format::Interstitial) c.RequestAndLoadInterstitialAd();
            if (format == Format::Rewarded) c.RequestAndLoadRewardedAd();
            if (format == Format::AppOpen) c.RequestAndLoadAppOpenAd();
        });
    };
    ev.impression = [on, name] {
        on([name](GoogleAdMobControllerM& c) {
            c.PrintStatus(name + " ad recorded an impression.");
        });
    };
    ev.clicked = [on, name] {
        on([name](GoogleAdMobControllerM& c) { c.PrintStatus(name + " ad recorded a click."); });
    };
    // Only logs. For interstitial and rewarded ads, the next Show call requests a new one if
    // canShow() then answers false.
    ev.failedToShow = [on, name](const AdError& e) {
        on([name, e](GoogleAdMobControllerM& c) {
            c.PrintStatus(name + " ad failed to show with error: " + e.message);
        });
    };
    ev.paid = [on, name](const AdValue& v) {
        on([name, v](GoogleAdMobControllerM& c) {
            c.PrintStatus(paidLine((name + " ad received a paid event.").c_str(), v));
        });
    };
    ad.subscribe(std::move(ev));
}

// Stores a loaded ad in the given field. If loads A and B overlap and B's reply comes last, A is
// destroyed and B kept. The inequality test spares an ad that is already in the field.
void GoogleAdMobControllerM::held(std::shared_ptr<FullScreenAd>& field,
                                  std::shared_ptr<FullScreenAd> ad) {
    // Two loads in flight: the later reply wins, and the one it replaces is let go.
    if (field && field != ad) field->destroy();
    field = std::move(ad);
}

// The gate comes first, so a refused request leaves the current ad alone. Otherwise the field is
// empty while loading, and a show in that time starts a second load, which held() sorts out when
// the replies arrive.
void GoogleAdMobControllerM::RequestAndLoadInterstitialAd() {
    if (belowMemoryGate()) return;
    if (interstitialAd) interstitialAd->destroy();
    interstitialAd.reset();
    sdk().loadInterstitial(currentIds().InterstitialId, CreateAdRequest(),
                           [on = mainHandle()](std::shared_ptr<FullScreenAd> ad, MaybeError error) {
                               on([ad, error](GoogleAdMobControllerM& c) {
                                   std::string line;
                                   // An error is looked at first, then the ad; a reply with
                                   // neither counts as a failure with its own message. Success
                                   // returns early, so the shared lines below report failures
                                   // only.
                                   if (error) {
                                       line = "Interstitial ad failed to load with error: " +
                                              error->message;
                                   } else if (ad) {
                                       c.PrintStatus("Interstitial ad loaded.");
                                       c.label(c.InterstitialStatusText, "Interstitial ad loaded");
                                       c.held(c.interstitialAd, ad);
                                       c.subscribeFullScreen(*ad, Format::Interstitial);
                                       return;
                                   } else {
                                       line = "Interstitial ad failed to load.";
                                   }
                                   c.PrintStatus(line);
                                   c.label(c.InterstitialStatusText, line);
                               });
                           });
}

// Shows a ready ad or else starts loading one. The loaded ad does not open by itself; it waits for
// another call.
void GoogleAdMobControllerM::ShowInterstitialAd() {
    if (belowMemoryGate()) return;
    if (interstitialAd && interstitialAd->canShow())
        interstitialAd->show();
    else
        RequestAndLoadInterstitialAd();
}

void GoogleAdMobControllerM::DestroyInterstitialAd() {
    if (interstitialAd) interstitialAd->destroy();
    interstitialAd.reset();
}

// Works like the interstitial request but without the memory gate, so rewarded ads load on small
// devices too.
void GoogleAdMobControllerM::RequestAndLoadRewardedAd() {
    // The old ad goes before a new one is asked for: nothing else would ever release it.
    if (rewardedAd) rewardedAd->destroy();
    rewardedAd.reset();
    sdk().loadRewarded(currentIds().RewardedId, CreateAdRequest(),
                       [on = mainHandle()](std::shared_ptr<FullScreenAd> ad, MaybeError error) {
                           on([ad, error](GoogleAdMobControllerM& c) {
                               std::string line;
                               if (error) {
                                   line =
                                       "Rewarded ad failed to load with error: " + error->message;
                               } else if (ad) {
                                   c.PrintStatus("Rewarded ad loaded.");
                                   c.label(c.RewardedStatusText, "rewarded ad loaded");
                                   c.held(c.rewardedAd, ad);
                                   c.subscribeFullScreen(*ad, Format::Rewarded);
                                   return;
                               } else {
                                   line = "Rewarded ad failed to load.";
                               }
                               c.PrintStatus(line);
                               c.label(c.RewardedStatusText, line);
                           });
                       });
}

void GoogleAdMobControllerM::ShowRewardedAd() {
    if (rewardedAd && rewardedAd->canShow()) {
        // The reward hangs on this callback and not on the closed event, so closing the ad does
        // not grant anything by itself. Only the amount is copied, as the Reward reference need
        // not last until the queued work runs.
        rewardedAd->show([on = mainHandle()](const wh::ads::Reward& reward) {
            on([amount = reward.amount](GoogleAdMobControllerM& c) {
                c.PrintStatus("Rewarded ad granted a reward: " + numberText(amount));
                c.GrantRewards();
            });
        });
        return;
    }
    // No ad is ready, so one is requested for a later call. With test ads on, the dummy appears
    // meanwhile and grants the reward in its place.
    RequestAndLoadRewardedAd();
    if (TestAds) startRoutine(ShowTestingRewardedTestAd(), "ShowTestingRewardedTestAd");
}

// Plays a dummy rewarded ad: it appears, waits one second, grants the reward and then offers its
// close button. The time scale is set before the check for a running dummy, so every call sets it,
// and it is not put back here.
wh::Routine GoogleAdMobControllerM::ShowTestingRewardedTestAd() {
    world().time().timeScale = 1;
    // One dummy at a time: a second press while it is up changes nothing.
    if (dummyRewardedAd) co_return;
    wh::SceneObject* dummy = world().instantiate(DummyRewardedAd);
    if (!dummy) co_return;
    // It stands for an ad of the SDK, which outlives a scene change: so does the dummy, until
    // its close button goes.
    world().keepAcrossLoads(*dummy);
    // Set before the first wait, so that a second press during that second already finds a dummy
    // and stops.
    dummyRewardedAd = dummy;
    // Held as references, not bare pointers, because both are used again after the wait, when the
    // objects may be gone. Either may also be missing from the dummy, hence the tests.
    wh::ObjectRef label = findInside(*dummy, "rewardRemainingTime");
    wh::ObjectRef close = findInside(*dummy, "Close ad btn");
    if (close) {
        // The button stays hidden until the reward is due, so the player cannot close the dummy
        // early with it.
        close->setActive(false);
        if (auto* button = close->getComponent<wh::Button>())
            button->onClick.addListener([self = self_] {
                if (self) self->ButtonClicked();
            });
    }
    co_await wh::WaitSeconds{1};
    if (!dummyRewardedAd) co_return;  // closed or removed meanwhile
    if (label)
        if (auto* text = label->getComponent<wh::Text>()) text->text = "Reward Granted";
    if (close) close->setActive(true);
    GrantRewards();
    co_await wh::NextFrame{};
}

// Clearing the field lets the next test ad start, and tells a routine still in its wait to stop
// before it grants anything. With no dummy up, nothing happens.
void GoogleAdMobControllerM::ButtonClicked() {
    if (dummyRewardedAd) world().destroy(*dummyRewardedAd);
    dummyRewardedAd = {};
}

// Both the service's reward callback and the dummy end here. It writes a log line and changes no
// game state.
void GoogleAdMobControllerM::GrantRewards() {
    wh::log::info("rewards Granted");
}

// --- App-open ads ---

bool GoogleAdMobControllerM::IsAppOpenAdAvailable() const {
    // The tests run left to right, so neither an empty ad nor an unset expiry is dereferenced. An
    // ad handled at time t can be shown until just before t + APPOPEN_TIMEOUT; at exactly that
    // time it counts as expired.
    return appOpenAd && appOpenAd->canShow() && appOpenExpireTime &&
           world().system<wh::AppServices>()->localNow() < *appOpenExpireTime;
}

void GoogleAdMobControllerM::OnAppStateChanged(wh::AppState state) {
    appStateChanged(mainHandle(), state);
}

// Works from a handle instead of a controller, because the service may report a change after the
// controller has gone. The log line is written on the calling thread; only the show is queued.
// Going to the background is logged and nothing more.
void GoogleAdMobControllerM::appStateChanged(const MainHandle& on, wh::AppState state) {
    wh::log::info(std::string("App State is ") +
                  (state == wh::AppState::Foreground ? "Foreground" : "Background"));
    on([state](GoogleAdMobControllerM& c) {
        if (state == wh::AppState::Foreground) c.ShowAppOpenAd();
    });
}

// Unlike the interstitial and rewarded versions, this requests nothing when no ad is available.
void GoogleAdMobControllerM::ShowAppOpenAd() {
    if (IsAppOpenAdAvailable()) appOpenAd->show();
}

void GoogleAdMobControllerM::RequestAndLoadAppOpenAd() {
    PrintStatus("Requesting App Open ad.");
    if (appOpenAd) DestroyAppOpenAd();
    sdk().loadAppOpen(
        currentIds().AppOpenId, wh::ads::ScreenOrientation::LandscapeLeft, CreateAdRequest(),
        [on = mainHandle()](std::shared_ptr<FullScreenAd> ad, MaybeError error) {
            on([ad, error](GoogleAdMobControllerM& c) {
                if (error) {
                    c.PrintStatus("App open ad failed to load with error: " + error->message);
                } else if (!ad) {
                    c.PrintStatus("App open ad failed to load.");
                } else {
                    c.PrintStatus("App Open ad loaded. Please background the app and return.");
                    c.held(c.appOpenAd, ad);
                    // The lifetime counts from when the reply is handled on the main thread, not
                    // from the request. A failed load leaves the previous expiry in place.
                    c.appOpenExpireTime =
                        c.world().system<wh::AppServices>()->localNow() + APPOPEN_TIMEOUT;
                    c.subscribeFullScreen(*ad, Format::AppOpen);
                }
            });
        });
}

// The expiry time keeps its old value, which has no effect while the field is empty, since
// availability tests the ad first.
void GoogleAdMobControllerM::DestroyAppOpenAd() {
    if (appOpenAd) appOpenAd->destroy();
    appOpenAd.reset();
}

// --- Registration ---

void GoogleAdMobControllerM::describe(wh::TypeBuilder<GoogleAdMobControllerM>& t) {
    using C = GoogleAdMobControllerM;
    t.staticProbe("Instance", &C::Instance);
    t.field("AndroidIds", &C::AndroidIds);
    t.field("BannerAdPosition", &C::BannerAdPosition);
    t.field("RecBannerAdPosition", &C::RecBannerAdPosition);
    t.field("TestAds", &C::TestAds);
    t.field("ShowBannerFromGameLaunching", &C::ShowBannerFromGameLaunching);
    t.field("IsAppOpenAd", &C::IsAppOpenAd);
    t.field("RamRangeToRestrictAds", &C::RamRangeToRestrictAds);
    t.field("BannerStatusText", &C::BannerStatusText);
    t.field("InterstitialStatusText", &C::InterstitialStatusText);
    t.field("RewardedStatusText", &C::RewardedStatusText);
    t.field("DummyRewardedAd", &C::DummyRewardedAd);
    t.field("IsPrint", &C::IsPrint);
    // Differs from the field two lines up only in its first letter: that one is the source handed
    // to instantiate, this one the live copy that the routine and ButtonClicked track.
    t.field("dummyRewardedAd", &C::dummyRewardedAd);
    t.op("OpenAdInspector", &C::OpenAdInspector);
    t.op("RequestBannerAd", &C::RequestBannerAd);
    t.op("ShowBanner", &C::ShowBanner);
    t.op("HideBanner", &C::HideBanner);
    t.op("DestroyBannerAd", &C::DestroyBannerAd);
    t.op("RequestRectBannerAd", &C::RequestRectBannerAd);
    t.op("ShowRectBanner", &C::ShowRectBanner);
    t.op("HideRectBanner", &C::HideRectBanner);
    t.op("RequestAndLoadInterstitialAd", &C::RequestAndLoadInterstitialAd);
    t.op("ShowInterstitialAd", &C::ShowInterstitialAd);
    t.op("DestroyInterstitialAd", &C::DestroyInterstitialAd);
    t.op("RequestAndLoadRewardedAd", &C::RequestAndLoadRewardedAd);
    t.op("ShowRewardedAd", &C::ShowRewardedAd);
    t.op("ShowTestingRewardedTestAd", &C::ShowTestingRewardedTestAd);
    t.op("ButtonClicked", &C::ButtonClicked);
    t.op("GrantRewards", &C::GrantRewards);
    t.op("ShowAppOpenAd", &C::ShowAppOpenAd);
    t.op("RequestAndLoadAppOpenAd", &C::RequestAndLoadAppOpenAd);
    t.op("DestroyAppOpenAd", &C::DestroyAppOpenAd);
}

namespace {
// The constant exists for its initialiser, which registers the type as the program's static
// objects are set up; its value is not read here.
const bool kRegistered = wh::registerType<GoogleAdMobControllerM>(
    "GoogleAdMobControllerM", &GoogleAdMobControllerM::describe);
}  // namespace
