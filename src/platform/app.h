// Application services: network reachability, the device's memory, the local clock, links
// opened in the browser or store, quitting, running in the background, focus, and the
// foreground/background notifier.
//
// Where the answers come from. Headless runs (scenarios, tests, benchmarks) must repeat, so by
// default the device is a fixed one: a local network, kHeadlessMemoryMB of memory, and a clock
// that starts at kHeadlessClock and advances with the world's frames. A scenario's "device"
// setting overrides each of them for its world. The desktop front end calls
// enableDesktopServices() once at start: the device is then the machine itself (its network
// interfaces, its memory, its clock) and links really open.
//
// Per world or per process. The state the game sees (overrides, the links opened, the quit
// request, focus, foreground, the notifier) belongs to the world's `AppServices` system, so
// tests may make worlds one after another without leaking state. What is the process's own
// is process-wide: the device source, the link launcher and the openers it started.
//
// Threads. reachability(), systemMemoryMB(), localNow(), quitRequested() and
// runInBackground() may be called from any thread (the ad SDK's callbacks read them); the
// notifier may be subscribed to from any thread. Everything else is for the main thread.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine.h"

namespace wh {

enum class NetworkReachability {
    NotReachable,
    ReachableViaCarrierDataNetwork,
    ReachableViaLocalAreaNetwork
};
// "none", "mobile", "local": the names scenarios and probes use.
const char* reachabilityName(NetworkReachability r);
std::optional<NetworkReachability> reachabilityFromName(std::string_view name);

enum class AppState { Foreground, Background };
const char* appStateName(AppState s);  // "foreground", "background"

// Local wall-clock time, without a zone: what the device's clock shows.
using LocalTime = std::chrono::local_time<std::chrono::milliseconds>;
// "2026-12-23T10:00:00", optionally with ".5" to ".123" seconds. A zone ("Z", "+01:00") is
// refused: the clock is local. Nothing when the text is not such a time or names no real
// date (2026-02-30).
std::optional<LocalTime> parseLocalTime(std::string_view text);
// The same form; milliseconds only when there are some.
std::string formatLocalTime(LocalTime t);

// The machine itself.
// The best network of the interfaces that are up and running and have an address, the
// loopback aside: a local network, else a mobile one (wwan*, ppp*, rmnet*, wwp*), else none.
// Asks the system (getifaddrs) at most once a second; in between it answers what it found.
NetworkReachability systemReachability();
// What systemReachability makes of one interface address of getifaddrs.
struct InterfaceAddress {
    std::string_view name;
    unsigned flags = 0;  // IFF_*
    int family = 0;      // AF_INET, AF_INET6, or another (which does not count)
};
NetworkReachability reachabilityOf(std::span<const InterfaceAddress> addresses);
// Total memory in megabytes (sysinfo).
int systemMemoryMB();
LocalTime systemLocalNow();

// The headless device.
inline constexpr NetworkReachability kHeadlessNetwork =
    NetworkReachability::ReachableViaLocalAreaNetwork;
inline constexpr int kHeadlessMemoryMB = 4096;
inline constexpr std::string_view kHeadlessClock = "2026-01-01T12:00:00";

enum class DeviceSource { Headless, System };
void setDeviceSource(DeviceSource s);
DeviceSource deviceSource();

// --- Links ---

// Store schemes a link may use besides http and https, when the scene's settings name them
// ("app": {"storeSchemes": ["market"]}): Android's market links, a generic "store" link and
// the App Store's.
inline constexpr std::array<std::string_view, 3> kStoreSchemes = {"market", "store", "itms-apps"};
inline constexpr size_t kMaxLinkLength = 2048;

// Why a link may not be opened, or empty when it may. A link is printable ASCII without spaces
// or quotes, of letters, digits and - . _ ~ : / ? # [ ] @ & = + , and %XX escapes only (the
// usual carriers of injection, $ ; ( ) * ' ! \ and backquotes, are refused even where a URL
// could hold them: the game's links never need them), at most kMaxLinkLength long, with a
// scheme of http or https followed by "//" and a host name, or of one of `storeSchemes`
// followed by "//" and something.
std::string checkLink(std::string_view url, std::span<const std::string> storeSchemes);

// Opens a link that passed checkLink; false when it could not be started.
using LinkLauncher = std::function<bool(const std::string& url)>;
// The launcher every world's openURL uses, process-wide. Empty (the default): links are only
// recorded.
void setLinkLauncher(LinkLauncher launcher);
// Starts `program url` through posix_spawnp, with the link as one argument and no shell, its
// input from /dev/null, in a process group of its own. The child is reaped later without
// waiting for it (reapLinkOpeners).
LinkLauncher spawnLinkLauncher(std::string program = "xdg-open");
// Reaps openers that have ended, without blocking; returns how many are still running. Every
// world calls it in its input phase.
int reapLinkOpeners();

// The desktop front end's switch: the machine's device and the "xdg-open" launcher.
void enableDesktopServices();

// --- Foreground and background ---

// Subscribers hear when the whole application moves between foreground and background.
class AppStateNotifier {
  public:
    using Callback = std::function<void(AppState)>;
    using Subscription = uint64_t;  // 0 is none

    Subscription subscribe(Callback cb);
    // After it returns the callback is not called again, unless it is running right now on
    // another thread.
    void unsubscribe(Subscription id);
    // Calls every subscriber, in the order they subscribed, on the calling thread. A
    // subscriber may subscribe or unsubscribe from its callback.
    void notify(AppState state);
    size_t subscribers() const;

  private:
    struct Entry {
        Subscription id;
        Callback fn;
        std::atomic<bool> live{true};
    };
    mutable std::mutex m_;
    std::vector<std::shared_ptr<Entry>> entries_;
    Subscription next_ = 1;
};

// --- The world's application services ---

class AppServices : public WorldSystem {
  public:
    AppServices();

    // Any thread.
    NetworkReachability reachability() const;
    int systemMemoryMB() const;
    // The local time; with a fixed clock the same all through one frame.
    LocalTime localNow() const;
    bool quitRequested() const { return quit_.load(); }
    bool runInBackground() const { return runInBackground_.load(); }

    // Main thread. Nothing (nullopt) goes back to the device's own value.
    void overrideReachability(std::optional<NetworkReachability> r);
    void overrideSystemMemory(std::optional<int> megabytes);
    // A clock that shows `start` now and then advances with the world's unscaled time (the
    // sum of frame times), so that the time scale does not stop it.
    void overrideClock(std::optional<LocalTime> start);

    // Opens a link in the browser or store when checkLink allows it (with the store schemes of
    // the loaded scene's settings): it is recorded, then handed to the launcher. Anything else
    // is refused with an error line naming it. True when it was accepted and the launcher
    // started (or there is none).
    bool openURL(std::string_view url);
    const std::vector<std::string>& openedLinks() const { return opened_; }
    // Links that could not be opened: the launcher could not start, or the opener it started
    // ended in a failure, found in a later input phase (nothing on this machine opens such a
    // link). The front end tells the player: the count only grows, so a new one shows as a
    // change.
    uint64_t linkFailures() const { return linkFailures_; }
    const std::string& lastFailedLink() const { return lastFailedLink_; }
    const std::vector<std::string>& storeSchemes() const { return storeSchemes_; }

    // Asks the application to end; the front end and the scenario runner end after the frame.
    void quit();

    // Whether the game keeps running while it has no focus or is in the background; the front
    // end stops stepping the world otherwise. Headless runs step on regardless, so that
    // scenarios keep their timing.
    void setRunInBackground(bool on);
    bool suspended() const;

    bool hasFocus() const { return hasFocus_; }
    AppState state() const { return state_; }
    // The application gains or loses focus: every onFocus hook hears it.
    void setFocus(bool focused);
    // As a phone reports it: going to the background loses focus first and then notifies
    // Background; coming back notifies Foreground and then gains focus. A move to the state the
    // application is already in does nothing; focus is sent only when it changes.
    void enterBackground();
    void enterForeground();
    AppStateNotifier& appStateNotifier() { return notifier_; }

    void checkSettings(const json& settings, LoadContext& ctx) override;
    void onSceneLoaded(const json& settings) override;
    void input() override;

  private:
    void sampleClock();
    void linkFailed(const std::string& url);
    void takeFailedLinks();

    std::atomic<int> networkOverride_{-1};
    std::atomic<int> memoryOverride_{-1};
    // The fixed clock: its reading at clockT0_ of unscaled world time. Written on the main
    // thread; clockNow_ is what other threads read.
    LocalTime clockBase_;
    double clockT0_ = 0;
    std::atomic<bool> clockOverridden_{false};
    std::atomic<int64_t> clockNow_{0};

    std::atomic<bool> quit_{false};
    std::atomic<bool> runInBackground_{true};
    bool hasFocus_ = true;
    AppState state_ = AppState::Foreground;
    std::vector<std::string> opened_;
    std::vector<std::string> storeSchemes_;
    uint64_t linkFailures_ = 0;
    std::string lastFailedLink_;
    AppStateNotifier notifier_;
};

}  // namespace wh
