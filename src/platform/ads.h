// The advertising SDK: a simulated ad network with consent, initialisation, banner views,
// interstitial, rewarded and app-open ads, an ad inspector, an app-state notifier and a
// main-thread executor. It knows nothing of the game; docs/kinds/ads.md has every setting,
// probe and step.
//
// Threads. As a network SDK does, the SDK delivers every completion and every ad event on its
// own worker thread, some time after the call that caused it (the network's latency). Code
// that must touch the world from such a callback hands the work to `runOnMainThread`: the
// action runs once on the main thread during the next frame (in the input phase, after the
// systems' input), actions in the order they were queued.
//
// Every public operation of `Ads`, `BannerView` and `FullScreenAd` may be called from any
// thread; the SDK's state is behind one lock, which it never holds while it calls back.
// Callbacks must not block on the main thread.
//
// Timing. What the network does is set per run (`NetworkSettings`). With the "frames" clock
// (headless: scenarios, tests, the demo) a delivery falls due by the world's unscaled time and
// is made at the start of the input phase of the first frame at or after that time; the main
// thread waits there until the worker has made every delivery that is due, so that a seeded
// run repeats exactly. With the "real" clock (the desktop) the worker delivers on the steady
// clock, free of the frames, as a device does.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.h"
#include "platform/engine.h"

namespace wh::ads {

// The seven placements of a banner view.
enum class AdPosition { Top, Bottom, TopLeft, TopRight, BottomLeft, BottomRight, Center };
// "top", "bottom", "top-left", "top-right", "bottom-left", "bottom-right", "center"
const char* positionName(AdPosition p);
std::optional<AdPosition> positionFromName(std::string_view name);

struct AdSize {
    int width = 320, height = 50;
    static constexpr AdSize Banner() { return {320, 50}; }
    static constexpr AdSize MediumRectangle() { return {300, 250}; }
    bool operator==(const AdSize&) const = default;
};

enum class ScreenOrientation { Portrait, LandscapeLeft, LandscapeRight };

// What an ad request carries; the simulated network ignores both.
struct AdRequest {
    std::vector<std::string> keywords;
    std::vector<std::pair<std::string, std::string>> extras;
};

struct AdError {
    int code = 0;
    std::string message;
    std::string domain = "wh.ads";
    // "Code: 3, Message: No fill., Domain: wh.ads"
    std::string toString() const;
};
// Error codes of the network.
inline constexpr int kErrorInternal = 0;
inline constexpr int kErrorInvalidRequest = 1;
inline constexpr int kErrorNetwork = 2;
inline constexpr int kErrorNoFill = 3;
inline constexpr int kErrorShow = 4;

using MaybeError = std::optional<AdError>;

// A paid event: an integer value in micros of the currency.
struct AdValue {
    std::string currencyCode = "USD";
    int64_t value = 0;
};

struct Reward {
    std::string type = "coins";
    double amount = 10;
};

struct InitializationStatus {
    // Each adapter's name and whether it started.
    std::vector<std::pair<std::string, bool>> adapters;
};

struct ConsentRequest {
    bool tagForUnderAgeOfConsent = false;
};

enum class ConsentStatus { Unknown, Required, NotRequired, Obtained, Refused };
const char* consentStatusName(ConsentStatus s);  // "unknown", "required", "not_required", ...

// --- What the network does, per run ---

struct NetworkSettings {
    // False: this device has no ad SDK at all (`available()` is false).
    bool enabled = true;
    enum class Clock { Frames, Real } clock = Clock::Frames;
    // Seeds the network's own generator; 0 takes the world's seed.
    uint64_t seed = 0;
    double fill = 0.7;                          // share of loads that get an ad
    double latencyMin = 0.2, latencyMax = 2.0;  // seconds from a call to its completion
    double loadErrors = 0;                      // share of loads that fail with a network error
    double showErrors = 0;                      // share of shows that fail
    // Consent: whether a form is needed, what the person answers ("accept", "refuse", or
    // "ask": only a person at the window or a scenario step answers), and failures.
    bool consentRequired = false;
    enum class Answer { Accept, Refuse, Ask } consentAnswer = Answer::Accept;
    bool consentUpdateError = false;
    bool consentFormError = false;
    // The ad inspector: opens (then closes by itself after `closeAfter`, or by a person), or
    // fails to open with this message.
    std::string inspectorError;
    // A full-screen ad closes by itself after this many seconds unless a person closes it
    // first (negative: only a person or a step closes it). The close button shows after
    // `closeButtonAfter`; a rewarded ad earns its reward after `rewardAfter`.
    double closeAfter = 8;
    double closeButtonAfter = 3;
    double rewardAfter = 5;
};

// Reads an "ads" object (docs/kinds/ads.md) over `s`; false with `error` naming the key.
bool parseSettings(const json& v, NetworkSettings& s, std::string& error);
// The command line's form: "off", "on", or "KEY=VALUE,..." with the keys of the "ads" object
// (latency as MIN-MAX, consent as required/not_required, answer as accept/refuse/ask).
bool parseCommandLine(std::string_view text, NetworkSettings& s, std::string& error);
// What every new world starts from (the command line sets it; a scenario's "ads" section
// overrides it for its world). Process-wide.
void setDefaultSettings(const NetworkSettings& s);
NetworkSettings defaultSettings();

class Ads;
struct Core;

// --- Banner views ---

struct BannerEvents {
    std::function<void()> loaded;
    std::function<void(const AdError&)> loadFailed;
    std::function<void()> impression;
    std::function<void()> clicked;
    std::function<void()> fullScreenOpened;
    std::function<void()> fullScreenClosed;
    std::function<void(const AdValue&)> paid;
};

class BannerView {
  public:
    // Replaces the subscriptions.
    void subscribe(BannerEvents events);
    // Fetches an ad; the view shows it once it arrives, if the view is not hidden.
    void load(const AdRequest& request);
    void show();
    void hide();
    // Removes the view; later calls on it do nothing and no event of it is delivered again.
    void destroy();
    bool destroyed() const;
    AdSize size() const;
    AdPosition position() const;
    const std::string& unitId() const { return unitId_; }
    uint64_t id() const { return id_; }

    BannerView(std::shared_ptr<Core> core, uint64_t id, std::string unitId);

  private:
    std::shared_ptr<Core> core_;
    uint64_t id_;
    std::string unitId_;
};

// --- Full-screen ads ---

enum class Format { Interstitial, Rewarded, AppOpen };
const char* formatName(Format f);  // "interstitial", "rewarded", "appopen"

struct FullScreenEvents {
    std::function<void()> opened;
    std::function<void()> closed;
    std::function<void()> impression;
    std::function<void()> clicked;
    std::function<void(const AdError&)> failedToShow;
    std::function<void(const AdValue&)> paid;
};

class FullScreenAd {
  public:
    void subscribe(FullScreenEvents events);
    // True while the ad has been neither shown nor destroyed.
    bool canShow() const;
    // Covers the screen; the events report opening, closing or failure.
    void show();
    // A rewarded ad: `earned` hears the reward when the person has earned it.
    void show(std::function<void(const Reward&)> earned);
    void destroy();
    bool destroyed() const;
    Format format() const { return format_; }
    const std::string& unitId() const { return unitId_; }
    uint64_t id() const { return id_; }

    FullScreenAd(std::shared_ptr<Core> core, uint64_t id, Format format, std::string unitId);

  private:
    std::shared_ptr<Core> core_;
    uint64_t id_;
    Format format_;
    std::string unitId_;
};

using FullScreenLoad = std::function<void(std::shared_ptr<FullScreenAd>, MaybeError)>;

// --- What the front end draws and the probes read (main thread) ---

struct BannerSurface {
    uint64_t id = 0;
    AdSize size;
    AdPosition position = AdPosition::Top;
    bool hidden = false;
    bool loaded = false;  // holds an ad
    std::string unitId;
};
struct FullScreenSurface {
    uint64_t id = 0;
    Format format = Format::Interstitial;
    std::string unitId;
    double shownFor = 0;  // seconds since it opened
    bool closable = false;
    bool rewarded = false;  // the reward was earned
    double rewardIn = 0;    // seconds until the reward
    Reward reward;
};
struct Surfaces {
    std::vector<BannerSurface> banners;  // live views, oldest first
    std::optional<FullScreenSurface> fullScreen;
    bool consentForm = false;
    bool inspector = false;
};

// Counters per format, for probes.
struct FormatCounts {
    int loads = 0;   // loads asked for
    int loaded = 0;  // loads that brought an ad
    int failed = 0;  // loads that failed
    int live = 0;    // ads loaded and not destroyed
    int shows = 0;   // shows asked for
    int opened = 0;  // shows that opened
    int closed = 0;  // shows that closed
    int showFailed = 0;
    int rewards = 0;  // rewards earned (rewarded ads)
};

// --- The SDK: one per world ---

class Ads : public WorldSystem {
  public:
    Ads();
    ~Ads() override;

    // False when the run has no ad SDK (`--ads off`).
    bool available() const;
    const NetworkSettings& settings() const;
    // Main thread, before the first frame (a scenario's "ads" section).
    void configure(const NetworkSettings& s);

    // Consent.
    void requestConsentInfoUpdate(const ConsentRequest& request,
                                  std::function<void(MaybeError)> done);
    // Shows the form when the update found one required; `done` after it is dismissed.
    void loadAndShowConsentFormIfRequired(std::function<void(MaybeError)> done);
    bool canRequestAds() const;
    ConsentStatus consentStatus() const;

    void initialize(std::function<void(const InitializationStatus&)> done);
    bool initialized() const;

    // The main-thread executor.
    void runOnMainThread(std::function<void()> action);

    void openAdInspector(std::function<void(MaybeError)> closed);

    // The app-state notifier: the world's foreground and background moves, delivered on the
    // worker thread. Returns a subscription for unsubscribeAppState.
    uint64_t subscribeAppState(std::function<void(AppState)> handler);
    void unsubscribeAppState(uint64_t subscription);

    std::shared_ptr<BannerView> createBanner(const std::string& unitId, AdSize size,
                                             AdPosition position);
    void loadInterstitial(const std::string& unitId, const AdRequest& request, FullScreenLoad done);
    void loadRewarded(const std::string& unitId, const AdRequest& request, FullScreenLoad done);
    void loadAppOpen(const std::string& unitId, ScreenOrientation orientation,
                     const AdRequest& request, FullScreenLoad done);

    // What is on screen.
    Surfaces surfaces() const;
    FormatCounts counts(Format f) const;
    // Banner views of this size ever created, and load requests of this size.
    int bannersCreated(AdSize size) const;
    int bannerLoads(AdSize size) const;
    int initializations() const;
    int consentUpdates() const;
    int inspectorOpens() const;

    // A person's actions (the front end, scenario steps). False when there was nothing to do.
    bool closeFullScreen();  // only once the close button shows, unless `force`
    bool closeFullScreen(bool force);
    bool clickFullScreen();
    bool clickBanner(uint64_t id);
    bool answerConsent(bool accept);
    bool closeInspector();

    void input() override;

  private:
    std::shared_ptr<Core> core_;
    uint64_t appSubscription_ = 0;
    std::vector<std::function<void()>> running_;  // the executor's batch, reused
};

}  // namespace wh::ads
