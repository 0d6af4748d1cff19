/*
 * Simulates an advertising network inside the process. One Core holds the state behind a mutex,
 * and the handles (Ads, BannerView, FullScreenAd) change it and post timed deliveries to a heap. A
 * single worker thread makes those deliveries and calls the subscribers with the lock released;
 * work meant for the main thread goes through runOnMainThread and is run by Ads::input once a
 * frame. On the frames clock input also lets the worker make what is due and waits for it, while
 * on the real clock the worker goes by elapsed time. The parsers at the top fill the settings, and
 * the scenario steps and probes at the end drive and read the same public methods.
 */
#include "platform/ads.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "platform/log.h"

namespace wh::ads {

// === Names ==================================================================================

namespace {
// Indexed by the enum's number, so the order here has to follow AdPosition. positionFromName walks
// the same seven entries with a fixed bound, which must grow with the table.
constexpr const char* kPositionNames[] = {"top",         "bottom",       "top-left", "top-right",
                                          "bottom-left", "bottom-right", "center"};
}

const char* positionName(AdPosition p) {
    return kPositionNames[static_cast<int>(p)];
}

// The match is exact, case included: "top-left" is entry 2, while "Top-Left" gives nullopt.
std::optional<AdPosition> positionFromName(std::string_view name) {
    for (int i = 0; i < 7; ++i)
        if (name == kPositionNames[i]) return static_cast<AdPosition>(i);
    return std::nullopt;
}

const char* consentStatusName(ConsentStatus s) {
    switch (s) {
        case ConsentStatus::Unknown:
            return "unknown";
        case ConsentStatus::Required:
            return "required";
        case ConsentStatus::NotRequired:
            return "not_required";
        case ConsentStatus::Obtained:
            return "obtained";
        case ConsentStatus::Refused:
            return "refused";
    }
    // Reached only by a number outside the enum; it keeps the result a valid string.
    return "unknown";
}

const char* formatName(Format f) {
    switch (f) {
        case Format::Interstitial:
            return "interstitial";
        case Format::Rewarded:
            return "rewarded";
        case Format::AppOpen:
            return "appopen";
    }
    return "interstitial";
}

std::string AdError::toString() const {
    return "Code: " + std::to_string(code) + ", Message: " + message + ", Domain: " + domain;
}

// === Settings ===============================================================================

namespace {

// Guards g_default, which is copied in and out whole, so no caller holds a reference to it.
std::mutex g_defaultMutex;
NetworkSettings g_default;

// Both ends count as valid. The test is written as !(x >= 0) so that NaN, for which each
// comparison is false, is refused too. On failure out keeps its value.
bool share(const json& v, double& out, const std::string& key, std::string& error) {
    if (!v.is_number() || !(v.get<double>() >= 0) || v.get<double>() > 1) {
        error = "/" + key + ": expected a share from 0 to 1, found " + v.dump();
        return false;
    }
    out = v.get<double>();
    return true;
}

// The finite check is needed besides the range: NaN would pass both comparisons, and minus
// infinity would pass where negatives are allowed. close_after is the setting that allows them,
// since a negative time there means that nothing closes by itself.
bool seconds(const json& v, double& out, const std::string& key, std::string& error,
             bool negativeAllowed) {
    if (!v.is_number() || !std::isfinite(v.get<double>()) || v.get<double>() > 86400 ||
        (!negativeAllowed && v.get<double>() < 0)) {
        error = "/" + key + ": expected seconds" + (negativeAllowed ? "" : " (0 or more)") +
                " up to a day, found " + v.dump();
        return false;
    }
    out = v.get<double>();
    return true;
}

}  // namespace

// Changes s by the keys that v names and leaves the others as they were, so {"fill": 0} touches
// only the fill. The work is done on a copy that is assigned at the very end: an error in any key
// leaves s wholly unchanged.
bool parseSettings(const json& v, NetworkSettings& s, std::string& error) {
    if (!v.is_object()) {
        error = "the ad network is an object (see docs/kinds/ads.md), found " + v.dump();
        return false;
    }
    NetworkSettings n = s;
    for (auto it = v.begin(); it != v.end(); ++it) {
        const std::string& k = it.key();
        const json& x = *it;
        if (k == "enabled") {
            // The comma expression assigns the message first and then returns false; the same form
            // is used for the short errors below.
            if (!x.is_boolean()) return error = "/enabled: expected true or false", false;
            n.enabled = x.get<bool>();
        } else if (k == "clock") {
            // Comparing a json value with a string is false for other types and does not throw, so
            // a number here ends in the error branch.
            if (x == "frames")
                n.clock = NetworkSettings::Clock::Frames;
            else if (x == "real")
                n.clock = NetworkSettings::Clock::Real;
            else
                return error = "/clock: expected \"frames\" or \"real\", found " + x.dump(), false;
        } else if (k == "seed") {
            // Accepts only the unsigned integer type: -1 and 3.0 are both refused.
            // parseCommandLine converts its double for this reason before it hands the seed over.
            if (!x.is_number_unsigned()) return error = "/seed: expected a whole number", false;
            n.seed = x.get<uint64_t>();
        } else if (k == "fill") {
            if (!share(x, n.fill, k, error)) return false;
        } else if (k == "load_errors") {
            if (!share(x, n.loadErrors, k, error)) return false;
        } else if (k == "show_errors") {
            if (!share(x, n.showErrors, k, error)) return false;
        } else if (k == "latency") {
            // A number, or [min, max].
            double lo = 0, hi = 0;
            // A pair is checked element by element, so its errors name /latency/0 or /latency/1.
            // An array of another length falls through to the single number test, fails there and
            // gets the general message.
            if (x.is_array() && x.size() == 2) {
                if (!seconds(x[0], lo, "latency/0", error, false) ||
                    !seconds(x[1], hi, "latency/1", error, false))
                    return false;
            } else if (!seconds(x, lo, k, error, false)) {
                error = "/latency: expected seconds or [min, max], found " + x.dump();
                return false;
            } else {
                // One number makes both bounds equal, and latency() then gives just that number.
                hi = lo;
            }
            if (hi < lo) return error = "/latency: the maximum is below the minimum", false;
            n.latencyMin = lo;
            n.latencyMax = hi;
        } else if (k == "consent") {
            // Merged like the outer object: consent keys that are not named keep their values.
            if (!x.is_object()) return error = "/consent: expected an object", false;
            for (auto c = x.begin(); c != x.end(); ++c) {
                const std::string p = "/consent/" + c.key();
                if (c.key() == "required" || c.key() == "update_error" || c.key() == "form_error") {
                    if (!c->is_boolean()) return error = p + ": expected true or false", false;
                    bool b = c->get<bool>();
                    if (c.key() == "required") n.consentRequired = b;
                    if (c.key() == "update_error") n.consentUpdateError = b;
                    if (c.key() == "form_error") n.consentFormError = b;
                } else if (c.key() == "answer") {
                    // With accept or refuse the form is answered by a timer; with ask it stays
                    // open until answerConsent is called.
                    if (*c == "accept")
                        n.consentAnswer = NetworkSettings::Answer::Accept;
                    else if (*c == "refuse")
                        n.consentAnswer = NetworkSettings::Answer::Refuse;
                    else if (*c == "ask")
                        n.consentAnswer = NetworkSettings::Answer::Ask;
                    else
                        return error = p + ": expected \"accept\", \"refuse\" or \"ask\"", false;
                } else {
                    return error = p + ": unknown consent key (required, answer, update_error, " +
                                   "form_error)",
                           false;
                }
            }
        } else if (k == "inspector") {
            // An empty inspectorError stands for success in openAdInspector, which is why "ok"
            // clears it and an empty error message is refused.
            if (x == "ok")
                n.inspectorError.clear();
            else if (x.is_object() && x.size() == 1 && x.contains("error") &&
                     x["error"].is_string() && !x["error"].get<std::string>().empty())
                n.inspectorError = x["error"].get<std::string>();
            else
                return error = "/inspector: expected \"ok\" or {\"error\": MESSAGE}", false;
        } else if (k == "close_after") {
            if (!seconds(x, n.closeAfter, k, error, true)) return false;
        } else if (k == "close_button_after") {
            if (!seconds(x, n.closeButtonAfter, k, error, false)) return false;
        } else if (k == "reward_after") {
            if (!seconds(x, n.rewardAfter, k, error, false)) return false;
        } else {
            // Unknown keys are errors, so a misspelt setting is reported instead of being passed
            // over.
            error = "/" + k +
                    ": unknown ad network key (enabled, clock, seed, fill, latency, load_errors, "
                    "show_errors, consent, inspector, close_after, close_button_after, "
                    "reward_after)";
            return false;
        }
    }
    s = n;
    return true;
}

// Turns the text into the JSON form and leaves the range checks to parseSettings, so both inputs
// follow one set of rules. "fill=0.5,latency=1-3" becomes {"fill": 0.5, "latency": [1, 3]}. A
// repeated key takes its last value, and empty text changes nothing and succeeds.
bool parseCommandLine(std::string_view text, NetworkSettings& s, std::string& error) {
    if (text == "off") {
        s.enabled = false;
        return true;
    }
    if (text == "on") {
        s.enabled = true;
        return true;
    }
    // Settings are printable ASCII: anything else could not even be quoted back in an error
    // (a JSON dump of bytes that are not UTF-8 throws).
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) {
            error = "the settings are printable ASCII (KEY=VALUE,...)";
            return false;
        }
    json obj = json::object();
    while (!text.empty()) {
        std::string_view item = text.substr(0, text.find(','));
        // Drops the item and its comma; the minimum covers the last item, which has no comma. With
        // "a=1,b=2" the first turn removes 4 characters and the second removes 3, not 4. One
        // trailing comma is therefore harmless, while an empty item between two commas fails
        // below.
        text.remove_prefix(std::min(text.size(), item.size() + 1));
        auto eq = item.find('=');
        if (eq == std::string_view::npos || eq == 0) {
            error = "expected off, on or KEY=VALUE,... and found \"" + std::string(item) + "\"";
            return false;
        }
        std::string key(item.substr(0, eq)), value(item.substr(eq + 1));
        // Gives a number only when the whole text is one. "0.5x" uses 3 of 4 characters and stays
        // text, as does what std::stod throws on, such as "abc". parseSettings then refuses it and
        // can quote what was typed.
        auto number = [&](const std::string& t) -> json {
            try {
                size_t used = 0;
                double d = std::stod(t, &used);
                if (used == t.size()) return d;
            } catch (const std::exception&) {
            }
            return t;
        };
        // A dash inside the value splits it: "0.2-1.5" gives [0.2, 1.5]. A leading dash is left
        // alone, so "-1" arrives as one negative number and is refused as such.
        if (key == "latency" && value.find('-') != std::string::npos && value[0] != '-') {
            auto dash = value.find('-');
            obj[key] = json::array({number(value.substr(0, dash)), number(value.substr(dash + 1))});
        } else if (key == "consent") {
            // Stored before the word is checked, which does no harm because obj is local and is
            // dropped on the error return.
            obj["consent"]["required"] = value == "required";
            if (value != "required" && value != "not_required")
                return error = "consent=required or consent=not_required", false;
        } else if (key == "answer" || key == "update_error" || key == "form_error") {
            if (key == "answer")
                obj["consent"]["answer"] = value;
            else
                obj["consent"][key] = value == "true" || value == "1";
        } else if (key == "clock") {
            obj[key] = value;
        } else if (key == "inspector") {
            // Any text but ok becomes the error message the inspector will report. It cannot
            // contain a comma, since commas have already split the items.
            obj[key] = value == "ok" ? json("ok") : json{{"error", value}};
        } else if (key == "seed") {
            // The seed passes through a double, so above 2^53 it is rounded to the nearest one:
            // 9007199254740993 becomes 9007199254740992. A value that does not qualify, such as
            // 1.5, is kept as text so that parseSettings refuses it.
            json n = number(value);
            // Below 2^64: the largest whole double under it still converts.
            if (n.is_number() && n.get<double>() >= 0 && n.get<double>() < 18446744073709551616.0 &&
                n.get<double>() == std::floor(n.get<double>()))
                obj[key] = static_cast<uint64_t>(n.get<double>());
            else
                obj[key] = value;
        } else {
            // Keys unknown here are passed on as well, and parseSettings names them in its error.
            obj[key] = number(value);
        }
    }
    return parseSettings(obj, s, error);
}

// Takes effect for each Ads constructed afterwards and as the base of the scenario setting; an Ads
// that already exists keeps its settings.
void setDefaultSettings(const NetworkSettings& s) {
    std::lock_guard lock(g_defaultMutex);
    g_default = s;
}

NetworkSettings defaultSettings() {
    std::lock_guard lock(g_defaultMutex);
    return g_default;
}

// === The core: state behind one lock, and the worker ========================================

struct Core : std::enable_shared_from_this<Core> {
    using Action = std::function<void()>;

    // Guards the state below. It is not recursive: post, latency, roll, loadOutcome,
    // impressIfShown and closeShowingLocked expect the caller to hold it, while bannerEvents and
    // fullEvents take it themselves. Subscribers are called without it, because they may call
    // straight back into the SDK.
    std::mutex m;
    std::condition_variable work;  // the worker waits here
    std::condition_variable idle;  // the main thread waits here for a frame's deliveries
    NetworkSettings s;
    // Drawn from only under the lock. Each draw moves the sequence on, so the outcomes depend on
    // the seed and on the order of the calls.
    Random rng;
    std::thread worker;
    // Set once by shutdown and not cleared again; from then on nothing more can be queued.
    bool stop = false;
    // True while the worker runs a delivery outside the lock. The queue can look finished during
    // that time although the callback may still post more, so input waits for this flag too.
    bool busy = false;
    bool releasing = false;  // the frames clock: the main thread waits for the due deliveries
    // The frames clock: the world's unscaled time at this frame's input phase; deliveries due
    // up to `released` may be made.
    double frameNow = 0;
    double released = 0;
    // The origin of the real clock; due times are seconds counted from here.
    std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now();
    // Refreshed from the app services in input. Loads and consent updates read this copy and fail
    // when it says that nothing is reachable.
    NetworkReachability network = NetworkReachability::ReachableViaLocalAreaNetwork;

    struct Delivery {
        double due;
        uint64_t seq;
        Action fn;
    };
    std::vector<Delivery> queue;  // a heap, earliest first, then in order of posting
    uint64_t seq = 0;
    // Filled from any thread by runOnMainThread and emptied by input.
    std::vector<Action> mainQueue;

    ConsentStatus consent = ConsentStatus::Unknown;
    // Goes together with formDone: whoever clears the flag also moves the callback out and posts
    // it, so one form is answered once, by the timer or by a person.
    bool formShowing = false;
    std::function<void(MaybeError)> formDone;
    bool isInitialized = false;
    int inits = 0, consentUpdates = 0, inspectorOpens = 0;
    bool inspectorOpen = false;
    // Numbers the openings, so that a timed close meant for an earlier one leaves a later one
    // alone.
    uint64_t inspectorGen = 0;
    std::function<void(MaybeError)> inspectorDone;

    // The state of one view, present from createBanner until destroy. A BannerView finds it by id
    // on each call, and calls on a destroyed view find nothing.
    struct Banner {
        AdSize size;
        AdPosition position;
        std::string unitId;
        bool hidden = false, loaded = false, impressed = false;
        // Raised by each load, so 1 after the first. A delivery carries the number it was posted
        // with and is dropped when a newer load has replaced it.
        uint64_t loadGen = 0;
        BannerEvents ev;
    };
    std::map<uint64_t, Banner> banners;  // live views by id (ids grow: oldest first)
    // Slot 1 is the medium rectangle and slot 0 takes the other sizes together. These are totals
    // and do not fall when a view is destroyed.
    int created[2] = {0, 0}, bannerLoadCount[2] = {0, 0};

    // Entered only when a load succeeds. shown is not cleared after the ad closes, so one loaded
    // ad can be shown once.
    struct Full {
        Format format;
        std::string unitId;
        bool shown = false;
        FullScreenEvents ev;
        std::function<void(const Reward&)> earned;
    };
    std::map<uint64_t, Full> fulls;  // live loaded ads
    // Holds its own copy of the format and unit id, so the ad on screen can still be described and
    // closed after its Full entry has been destroyed.
    struct Showing {
        uint64_t id;
        Format format;
        std::string unitId;
        double openedAt;
        uint64_t gen;
        bool rewarded = false;
    };
    std::optional<Showing> showing;
    uint64_t showGen = 0;
    FormatCounts counts[3];

    std::vector<std::pair<uint64_t, std::function<void(AppState)>>> appSubs;
    // One sequence serves banners, full-screen ads and app state subscriptions. It starts at 1, so
    // 0 is not given out as an id.
    uint64_t nextId = 1;

    static int sizeIndex(AdSize z) { return z == AdSize::MediumRectangle() ? 1 : 0; }
    FormatCounts& count(Format f) { return counts[static_cast<int>(f)]; }

    // --- under the lock ---
    double now() const {
        // Frame time stands still between two calls of input. Whatever game code posts without
        // delay after input is thus due at the time already reached, and goes out at the next
        // frame.
        if (s.clock == NetworkSettings::Clock::Frames) return frameNow;
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    // Spreads evenly between the bounds: with 1 and 3 seconds a draw of 0.25 gives 1.5. A draw is
    // used up even when the bounds are equal.
    double latency() { return s.latencyMin + (s.latencyMax - s.latencyMin) * rng.value(); }
    // Shares of 0 and 1 are settled without a draw, so they are certain and leave the random
    // sequence where it was.
    bool roll(double p) {
        if (p <= 0) return false;
        if (p >= 1) return true;
        return rng.value() < p;
    }
    // Needs the lock. The worker is started by the first post and blocks on the lock until the
    // caller lets go. A negative delay counts as 0. The wake-up matters on the real clock: a new
    // delivery may be due before the one the worker is sleeping for.
    void post(double delay, Action fn) {
        if (stop) return;
        if (!worker.joinable()) worker = std::thread([this] { run(); });
        queue.push_back({now() + std::max(0.0, delay), seq++, std::move(fn)});
        std::push_heap(queue.begin(), queue.end(), later);
        work.notify_one();
    }
    // The standard heap keeps its greatest element in front, so ordering by "later" puts the
    // earliest there. Of two deliveries due at 1.0 with seq 3 and 5, the one with 3 goes first.
    // Push and pop must use this same order.
    static bool later(const Delivery& a, const Delivery& b) {
        return a.due != b.due ? a.due > b.due : a.seq > b.seq;
    }
    // The small tolerance absorbs rounding in added times: 0.1 + 0.2 comes out slightly above 0.3
    // and would otherwise miss a frame at exactly 0.3.
    bool due(double limit) const { return !queue.empty() && queue.front().due <= limit + 1e-9; }
    // The outcome of an ad load, decided when it is asked for.
    MaybeError loadOutcome(const std::string& unitId) {
        // The checks run in order and each roll happens only if the ones before it passed. With
        // load_errors 0.2 and fill 0.5, about 20% of loads fail with a network error, 40% have no
        // fill and 40% succeed.
        if (unitId.empty()) return AdError{kErrorInvalidRequest, "Invalid request: no ad unit id."};
        if (network == NetworkReachability::NotReachable || roll(s.loadErrors))
            return AdError{kErrorNetwork, "Network error."};
        if (!roll(s.fill)) return AdError{kErrorNoFill, "No fill."};
        return std::nullopt;
    }
    void impressIfShown(uint64_t id, Banner& b) {
        // Both a finished load and show() come here, since either may be the last condition to be
        // met. The flag allows one impression per load. It is set when the event is posted, so
        // hiding the view within the next 0.1 s does not cancel it, but a new load does.
        if (b.hidden || !b.loaded || b.impressed) return;
        b.impressed = true;
        const uint64_t gen = b.loadGen;
        post(0.1, [this, id, gen] {
            auto ev = bannerEvents(id, gen);
            if (ev.impression) ev.impression();
            if (ev.paid) ev.paid(AdValue{"USD", 1200});
        });
    }
    // A copy of a live view's subscriptions, or none when the view is gone or reloaded.
    BannerEvents bannerEvents(uint64_t id, uint64_t gen) {
        // A gen of 0 matches whatever load is current, as banner clicks need. The handlers are
        // returned by value so that they can run after the lock is released and outlast a
        // destroy() made meanwhile.
        std::lock_guard lock(m);
        auto it = banners.find(id);
        if (it == banners.end() || (gen && it->second.loadGen != gen)) return {};
        return it->second.ev;
    }
    // Needs no generation, because a full-screen ad is loaded once under its id.
    FullScreenEvents fullEvents(uint64_t id) {
        std::lock_guard lock(m);
        auto it = fulls.find(id);
        return it == fulls.end() ? FullScreenEvents{} : it->second.ev;
    }
    // The caller holds the lock and has checked that something is showing. showing is reset before
    // the closed event goes out, so a handler of that event can already show the next ad. If the
    // ad was destroyed meanwhile, the close is counted but nobody is told.
    void closeShowingLocked() {
        const uint64_t id = showing->id;
        const Format f = showing->format;
        showing.reset();
        ++count(f).closed;
        post(0, [this, id] {
            auto ev = fullEvents(id);
            if (ev.closed) ev.closed();
        });
    }

    // --- the worker ---
    void run() {
        // Held for the whole loop except while a delivery runs or the worker waits.
        std::unique_lock lock(m);
        while (!stop) {
            // Read again on each turn, because configure may have switched the clock.
            const bool frames = s.clock == NetworkSettings::Clock::Frames;
            // On the frames clock a delivery also needs input to be waiting, so callbacks do not
            // run beside the game's own frame. On the real clock the time alone decides.
            if (frames ? releasing && due(released) : due(now())) {
                // pop_heap moves the earliest delivery to the back, where its function can be
                // moved out before the entry is removed.
                std::pop_heap(queue.begin(), queue.end(), later);
                Action fn = std::move(queue.back().fn);
                queue.pop_back();
                busy = true;
                lock.unlock();
                // An exception that left the thread's function would end the program, so it is
                // logged and the loop goes on.
                try {
                    fn();
                } catch (const std::exception& e) {
                    log::error(std::string("ad SDK callback failed: ") + e.what());
                }
                fn = nullptr;  // what it held goes outside the lock
                // On the real clock the worker rests a moment between deliveries, as a busy
                // device's does. It also keeps what a callback did unordered with the main
                // thread for that moment, so that a race detector sees a callback that
                // touches the main thread's state.
                if (!frames) std::this_thread::sleep_for(std::chrono::microseconds(300));
                lock.lock();
                busy = false;
                continue;
            }
            // Nothing more may be delivered for now; this is what input waits for on the frames
            // clock.
            idle.notify_all();
            // On the real clock the worker sleeps until the earliest due time or a new post. On
            // the frames clock, or with an empty queue, it sleeps until it is notified.
            if (!frames && !queue.empty())
                work.wait_until(
                    lock, t0 + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                   std::chrono::duration<double>(queue.front().due)));
            else
                work.wait(lock);
        }
    }

    // Ends the worker and then drops what is left; deliveries still queued are not made. The join
    // has to come first, because deliveries hold plain references to this core. It also has to be
    // outside the lock, which the worker needs to see stop. It must not be called on the worker
    // itself: a thread cannot join itself.
    void shutdown() {
        {
            std::lock_guard lock(m);
            stop = true;
            work.notify_all();
        }
        if (worker.joinable()) worker.join();
        // Callbacks may hold the ads that hold this core: drop them outside the lock.
        std::vector<Delivery> q;
        std::vector<Action> mq;
        std::map<uint64_t, Banner> b;
        std::map<uint64_t, Full> f;
        std::vector<std::pair<uint64_t, std::function<void(AppState)>>> subs;
        std::function<void(MaybeError)> d1, d2;
        {
            std::lock_guard lock(m);
            q.swap(queue);
            mq.swap(mainQueue);
            b.swap(banners);
            f.swap(fulls);
            subs.swap(appSubs);
            d1.swap(formDone);
            d2.swap(inspectorDone);
        }
    }
};

// === Banner views ===========================================================================

BannerView::BannerView(std::shared_ptr<Core> core, uint64_t id, std::string unitId)
    : core_(std::move(core)), id_(id), unitId_(std::move(unitId)) {}

// Replaces all the handlers at once. Deliveries look them up when they run, so a subscription made
// after load() still gets that load's events. On a destroyed view it does nothing.
void BannerView::subscribe(BannerEvents events) {
    std::lock_guard lock(core_->m);
    auto it = core_->banners.find(id_);
    if (it != core_->banners.end()) it->second.ev = std::move(events);
}

// Decides the outcome now and tells it after the latency. Calling it again before then replaces
// the pending load, whose outcome is never reported.
void BannerView::load(const AdRequest& /*request*/) {
    Core& c = *core_;
    std::lock_guard lock(c.m);
    auto it = c.banners.find(id_);
    if (it == c.banners.end()) return;
    Core::Banner& b = it->second;
    ++c.bannerLoadCount[Core::sizeIndex(b.size)];
    // Two quick loads get 1 and 2. When the first delivery runs it finds 2 in the view, which
    // differs from its own 1, and returns without an event.
    const uint64_t gen = ++b.loadGen;
    MaybeError outcome = c.loadOutcome(unitId_);
    const uint64_t id = id_;
    // Captures the id and not the view object, which may be gone by then. The reference to the
    // core stays valid because Ads stops the worker before it lets go of the core.
    c.post(c.latency(), [&c, id, gen, outcome] {
        BannerEvents ev;
        {
            std::lock_guard l(c.m);
            auto b = c.banners.find(id);
            if (b == c.banners.end() || b->second.loadGen != gen) return;
            // A failed load leaves the flags alone, so a view that was already loaded keeps its
            // earlier ad. A successful one clears impressed, which gives the new ad an impression
            // of its own.
            if (!outcome) {
                b->second.loaded = true;
                b->second.impressed = false;
                c.impressIfShown(id, b->second);
            }
            ev = b->second.ev;
        }
        // The lock was released with the block above, so these handlers may call load(), hide() or
        // destroy() on the same view.
        if (outcome) {
            if (ev.loadFailed) ev.loadFailed(*outcome);
        } else if (ev.loaded) {
            ev.loaded();
        }
    });
}

// On a view without an ad this only clears hidden, and the impression follows when a load
// succeeds.
void BannerView::show() {
    std::lock_guard lock(core_->m);
    auto it = core_->banners.find(id_);
    if (it == core_->banners.end()) return;
    it->second.hidden = false;
    core_->impressIfShown(id_, it->second);
}

// Leaves the loaded ad and any pending load in place. Showing the view again later does not repeat
// an impression already made.
void BannerView::hide() {
    std::lock_guard lock(core_->m);
    auto it = core_->banners.find(id_);
    if (it != core_->banners.end()) it->second.hidden = true;
}

void BannerView::destroy() {
    // Declared before the lock guard so that it is destroyed after the unlock: the handlers may
    // own objects whose destructors call back into the SDK.
    BannerEvents gone;
    std::lock_guard lock(core_->m);
    auto it = core_->banners.find(id_);
    if (it == core_->banners.end()) return;
    gone = std::move(it->second.ev);
    core_->banners.erase(it);
}

// There is no flag for this; a view counts as destroyed when its id is missing. That also holds
// for all views once shutdown has emptied the map.
bool BannerView::destroyed() const {
    std::lock_guard lock(core_->m);
    return !core_->banners.contains(id_);
}

AdSize BannerView::size() const {
    std::lock_guard lock(core_->m);
    auto it = core_->banners.find(id_);
    return it == core_->banners.end() ? AdSize{} : it->second.size;
}

AdPosition BannerView::position() const {
    std::lock_guard lock(core_->m);
    auto it = core_->banners.find(id_);
    return it == core_->banners.end() ? AdPosition::Top : it->second.position;
}

// === Full-screen ads ========================================================================

FullScreenAd::FullScreenAd(std::shared_ptr<Core> core, uint64_t id, Format format,
                           std::string unitId)
    : core_(std::move(core)), id_(id), format_(format), unitId_(std::move(unitId)) {}

void FullScreenAd::subscribe(FullScreenEvents events) {
    std::lock_guard lock(core_->m);
    auto it = core_->fulls.find(id_);
    if (it != core_->fulls.end()) it->second.ev = std::move(events);
}

// Speaks only for this ad. show() can still fail when another ad is on screen or by the
// show_errors share.
bool FullScreenAd::canShow() const {
    std::lock_guard lock(core_->m);
    auto it = core_->fulls.find(id_);
    return it != core_->fulls.end() && !it->second.shown;
}

void FullScreenAd::show() {
    // Passes an empty handler: a reward is still counted, but nobody is told of it.
    show(nullptr);
}

// Has no result to return: a live ad answers through opened or failedToShow, 0.1 s later. Every
// call on a live ad is counted, so shows equals opened plus showFailed.
void FullScreenAd::show(std::function<void(const Reward&)> earned) {
    Core& c = *core_;
    std::lock_guard lock(c.m);
    auto it = c.fulls.find(id_);
    if (it == c.fulls.end()) return;  // destroyed: no event of it comes again
    ++c.count(format_).shows;
    const uint64_t id = id_;
    // Captures by reference, which is sound because it is called only within this function. The
    // delivery inside it outlives the call and therefore copies the id and the text.
    auto fail = [&](std::string why) {
        ++c.count(format_).showFailed;
        c.post(0.1, [&c, id, why] {
            auto ev = c.fullEvents(id);
            if (ev.failedToShow) ev.failedToShow(AdError{kErrorShow, why});
        });
    };
    // The random roll comes last, so calls refused for other reasons do not use a draw. Only an
    // opened ad is marked as shown: after the second or third failure it can be tried again.
    if (it->second.shown) return fail("The ad has already been shown.");
    if (c.showing) return fail("Another full-screen ad is showing.");
    if (c.roll(c.s.showErrors)) return fail("The ad could not be shown.");
    it->second.shown = true;
    it->second.earned = std::move(earned);
    // The reward and close timers carry this number and do nothing once another ad is showing.
    const uint64_t gen = ++c.showGen;
    c.showing = Core::Showing{id, format_, unitId_, c.now(), gen};
    ++c.count(format_).opened;
    c.post(0.1, [&c, id] {
        auto ev = c.fullEvents(id);
        if (ev.opened) ev.opened();
        if (ev.impression) ev.impression();
        if (ev.paid) ev.paid(AdValue{"USD", 25000});
    });
    if (format_ == Format::Rewarded)
        c.post(c.s.rewardAfter, [&c, id, gen] {
            std::function<void(const Reward&)> earned;
            {
                std::lock_guard l(c.m);
                // No reward when the ad was closed before its time, when another one is showing,
                // or when it has been given already.
                if (!c.showing || c.showing->gen != gen || c.showing->rewarded) return;
                c.showing->rewarded = true;
                ++c.count(Format::Rewarded).rewards;
                auto f = c.fulls.find(id);
                // The handler is copied so it can be called unlocked. If the ad was destroyed
                // while showing, the reward is counted but there is no handler left to call.
                if (f != c.fulls.end()) earned = f->second.earned;
            }
            if (earned) earned(Reward{});
        });
    // A negative time leaves the ad open until closeFullScreen. This is posted after the reward,
    // so if both are due at the same moment the lower seq puts the reward first and the close does
    // not take it away.
    if (c.s.closeAfter >= 0)
        c.post(c.s.closeAfter, [&c, gen] {
            std::lock_guard l(c.m);
            if (c.showing && c.showing->gen == gen) c.closeShowingLocked();
        });
}

// Does not take the ad off the screen: showing stays set until it is closed, and the closed event
// then finds no subscriber. A second call returns early, so live is lowered once per ad. The local
// declared first again outlives the lock guard.
void FullScreenAd::destroy() {
    Core::Full gone;
    std::lock_guard lock(core_->m);
    auto it = core_->fulls.find(id_);
    if (it == core_->fulls.end()) return;
    gone = std::move(it->second);
    core_->fulls.erase(it);
    --core_->count(format_).live;
}

bool FullScreenAd::destroyed() const {
    std::lock_guard lock(core_->m);
    return !core_->fulls.contains(id_);
}

// === The SDK ================================================================================

Ads::Ads() : core_(std::make_shared<Core>()) {
    configure(defaultSettings());
}

Ads::~Ads() {
    // Joins the worker before the members go, since queued deliveries refer to the core by plain
    // reference. Handles that outlive this object keep the core itself alive through their shared
    // pointer.
    core_->shutdown();
}

bool Ads::available() const {
    std::lock_guard lock(core_->m);
    return core_->s.enabled;
}

const NetworkSettings& Ads::settings() const {
    return core_->s;  // written only by configure, on the main thread
}

// Replaces the settings for what is decided from now on; queued deliveries keep their outcome and
// due time. The random sequence restarts even when the seed is the same. Consent, counts and live
// ads are not reset.
void Ads::configure(const NetworkSettings& s) {
    std::lock_guard lock(core_->m);
    core_->s = s;
    // Seed 0 is taken as 1, so the two give the same sequence.
    core_->rng.reseed(s.seed ? s.seed : 1);
}

// The consent status changes at once and only the callback waits for the latency. done must hold a
// function: calling an empty one throws, which the worker would only log.
void Ads::requestConsentInfoUpdate(const ConsentRequest& request,
                                   std::function<void(MaybeError)> done) {
    Core& c = *core_;
    std::lock_guard lock(c.m);
    ++c.consentUpdates;
    MaybeError error;
    // A failed update leaves the status as it was. An answer already given is kept as well, so
    // repeated updates do not bring the form back.
    if (c.s.consentUpdateError || c.network == NetworkReachability::NotReachable) {
        error = AdError{kErrorNetwork, "Consent information could not be updated: network error."};
    } else if (c.consent != ConsentStatus::Obtained && c.consent != ConsentStatus::Refused) {
        // No form is put before someone tagged as under the age of consent.
        c.consent = c.s.consentRequired && !request.tagForUnderAgeOfConsent
                        ? ConsentStatus::Required
                        : ConsentStatus::NotRequired;
    }
    c.post(c.latency(), [done = std::move(done), error] { done(error); });
}

void Ads::loadAndShowConsentFormIfRequired(std::function<void(MaybeError)> done) {
    Core& c = *core_;
    std::lock_guard lock(c.m);
    // When no form is needed, or one is already up, the caller is told so without an error. This
    // too goes through the worker, so done does not run inside this call.
    if (c.consent != ConsentStatus::Required || c.formShowing) {
        c.post(0.05, [done = std::move(done)] { done(std::nullopt); });
        return;
    }
    if (c.s.consentFormError) {
        c.post(c.latency(), [done = std::move(done)] {
            done(AdError{kErrorInternal, "The consent form could not be loaded."});
        });
        return;
    }
    // mutable, because done is moved out of the capture into formDone. Taking the lock here works
    // since the worker holds none while it runs a delivery, and post needs it.
    c.post(c.latency(), [&c, done = std::move(done)]() mutable {
        std::lock_guard l(c.m);
        c.formShowing = true;
        c.formDone = std::move(done);
        if (c.s.consentAnswer != NetworkSettings::Answer::Ask) {
            const bool accept = c.s.consentAnswer == NetworkSettings::Answer::Accept;
            c.post(1.0, [&c, accept] {
                std::lock_guard l2(c.m);
                // A person may have answered through answerConsent within that second; the first
                // answer stands and the callback is not posted twice.
                if (!c.formShowing) return;
                c.formShowing = false;
                c.consent = accept ? ConsentStatus::Obtained : ConsentStatus::Refused;
                c.post(0, [d = std::move(c.formDone)] { d(std::nullopt); });
            });
        }
    });
}

// Works while a form is up, whatever the answer setting says, and returns false otherwise. The
// status is set before the callback is posted, so the callback already sees the new
// canRequestAds().
bool Ads::answerConsent(bool accept) {
    Core& c = *core_;
    std::lock_guard lock(c.m);
    if (!c.formShowing) return false;
    c.formShowing = false;
    c.consent = accept ? ConsentStatus::Obtained : ConsentStatus::Refused;
    c.post(0, [d = std::move(c.formDone)] { d(std::nullopt); });
    return true;
}

// Unknown counts as no, so a consent update has to come before this can turn true. Required and
// Refused give false as well.
bool Ads::canRequestAds() const {
    std::lock_guard lock(core_->m);
    return core_->consent == ConsentStatus::NotRequired ||
           core_->consent == ConsentStatus::Obtained;
}

ConsentStatus Ads::consentStatus() const {
    std::lock_guard lock(core_->m);
    return core_->consent;
}

void Ads::initialize(std::function<void(const InitializationStatus&)> done) {
    Core& c = *core_;
    std::lock_guard lock(c.m);
    ++c.inits;
    c.post(c.latency(), [&c, done = std::move(done)] {
        {
            // The flag is set before done runs, so code in the callback sees initialized() as
            // true.
            std::lock_guard l(c.m);
            c.isInitialized = true;
        }
        done(InitializationStatus{{{"wh.ads.SimulatedNetwork", true}}});
    });
}

bool Ads::initialized() const {
    std::lock_guard lock(core_->m);
    return core_->isInitialized;
}

// Only queues the action, even when called on the main thread: it runs in a later part of input or
// at the next frame. After shutdown it is dropped.
void Ads::runOnMainThread(std::function<void()> action) {
    std::lock_guard lock(core_->m);
    if (!core_->stop) core_->mainQueue.push_back(std::move(action));
}

void Ads::openAdInspector(std::function<void(MaybeError)> closed) {
    Core& c = *core_;
    std::lock_guard lock(c.m);
    ++c.inspectorOpens;
    // Both failures are reported through the callback after the usual latency. An inspector that
    // is already open takes precedence over the configured message.
    if (!c.s.inspectorError.empty() || c.inspectorOpen) {
        AdError e{kErrorInternal,
                  c.inspectorOpen ? "The ad inspector is already open." : c.s.inspectorError};
        c.post(c.latency(), [closed = std::move(closed), e] { closed(e); });
        return;
    }
    c.post(c.latency(), [&c, closed = std::move(closed)]() mutable {
        std::lock_guard l(c.m);
        c.inspectorOpen = true;
        c.inspectorDone = std::move(closed);
        const uint64_t gen = ++c.inspectorGen;
        if (c.s.closeAfter >= 0)
            c.post(c.s.closeAfter, [&c, gen] {
                std::lock_guard l2(c.m);
                // If opening 1 was closed by hand and opening 2 is up when the first timer fires,
                // the numbers 1 and 2 differ and the inspector stays open.
                if (!c.inspectorOpen || c.inspectorGen != gen) return;
                c.inspectorOpen = false;
                c.post(0, [d = std::move(c.inspectorDone)] { d(std::nullopt); });
            });
    });
}

// Clears the flag and hands the callback over as the timed close does, so the timer then finds
// nothing left to close.
bool Ads::closeInspector() {
    Core& c = *core_;
    std::lock_guard lock(c.m);
    if (!c.inspectorOpen) return false;
    c.inspectorOpen = false;
    c.post(0, [d = std::move(c.inspectorDone)] { d(std::nullopt); });
    return true;
}

// The handlers run on the worker, in the order they were subscribed. The id returned is the one
// unsubscribeAppState expects.
uint64_t Ads::subscribeAppState(std::function<void(AppState)> handler) {
    std::lock_guard lock(core_->m);
    const uint64_t id = core_->nextId++;
    core_->appSubs.emplace_back(id, std::move(handler));
    return id;
}

// An unknown id is ignored. A state change already being delivered works on its own copy of the
// handlers, so one more call may still arrive after this returns.
void Ads::unsubscribeAppState(uint64_t subscription) {
    std::function<void(AppState)> gone;
    std::lock_guard lock(core_->m);
    auto& subs = core_->appSubs;
    for (auto it = subs.begin(); it != subs.end(); ++it)
        if (it->first == subscription) {
            gone = std::move(it->second);
            subs.erase(it);
            return;
        }
}

// Starts no load. The view begins unhidden, so its first successful load also brings an impression
// unless hide() was called before.
std::shared_ptr<BannerView> Ads::createBanner(const std::string& unitId, AdSize size,
                                              AdPosition position) {
    std::lock_guard lock(core_->m);
    const uint64_t id = core_->nextId++;
    Core::Banner& b = core_->banners[id];
    b.size = size;
    b.position = position;
    b.unitId = unitId;
    ++core_->created[Core::sizeIndex(size)];
    return std::make_shared<BannerView>(core_, id, unitId);
}

namespace {
// The common path of the three formats. The outcome is fixed at the call, but the ad gets its id
// and entry only when the load succeeds. done receives either an ad or an error, not both.
void loadFullScreen(Core& c, Format format, const std::string& unitId, FullScreenLoad done) {
    std::lock_guard lock(c.m);
    ++c.count(format).loads;
    MaybeError outcome = c.loadOutcome(unitId);
    c.post(c.latency(), [&c, format, unitId, outcome, done = std::move(done)] {
        std::shared_ptr<FullScreenAd> ad;
        {
            std::lock_guard l(c.m);
            if (outcome) {
                ++c.count(format).failed;
            } else {
                const uint64_t id = c.nextId++;
                Core::Full& f = c.fulls[id];
                f.format = format;
                f.unitId = unitId;
                ++c.count(format).loaded;
                ++c.count(format).live;
                // shared_from_this needs a core owned by a shared pointer, which the Ads
                // constructor provides. The new handle shares that ownership.
                ad = std::make_shared<FullScreenAd>(c.shared_from_this(), id, format, unitId);
            }
        }
        done(std::move(ad), outcome);
    });
}
}  // namespace

void Ads::loadInterstitial(const std::string& unitId, const AdRequest& /*request*/,
                           FullScreenLoad done) {
    loadFullScreen(*core_, Format::Interstitial, unitId, std::move(done));
}

void Ads::loadRewarded(const std::string& unitId, const AdRequest& /*request*/,
                       FullScreenLoad done) {
    loadFullScreen(*core_, Format::Rewarded, unitId, std::move(done));
}

// The orientation and the request play no part in the simulated outcome.
void Ads::loadAppOpen(const std::string& unitId, ScreenOrientation /*orientation*/,
                      const AdRequest& /*request*/, FullScreenLoad done) {
    loadFullScreen(*core_, Format::AppOpen, unitId, std::move(done));
}

// A copy taken under one lock, so its parts agree with each other. Banners come in order of id,
// oldest first, which bannerProbe relies on.
Surfaces Ads::surfaces() const {
    const Core& c = *core_;
    std::lock_guard lock(core_->m);
    Surfaces out;
    for (const auto& [id, b] : c.banners)
        out.banners.push_back({id, b.size, b.position, b.hidden, b.loaded, b.unitId});
    if (c.showing) {
        FullScreenSurface f;
        f.id = c.showing->id;
        f.format = c.showing->format;
        f.unitId = c.showing->unitId;
        // Kept at 0 or above because switching the clock can put now() behind openedAt.
        f.shownFor = std::max(0.0, c.now() - c.showing->openedAt);
        f.rewarded = c.showing->rewarded;
        // With a reward after 5 s and 3 s on screen this gives 2. It is filled in for the other
        // formats too, where it has no meaning.
        f.rewardIn = std::max(0.0, c.s.rewardAfter - f.shownFor);
        // The same rule as in closeFullScreen(false); a change to one has to be made in the other.
        f.closable =
            f.shownFor >= c.s.closeButtonAfter && (f.format != Format::Rewarded || f.rewarded);
        out.fullScreen = f;
    }
    out.consentForm = c.formShowing;
    out.inspector = c.inspectorOpen;
    return out;
}

FormatCounts Ads::counts(Format f) const {
    std::lock_guard lock(core_->m);
    return core_->counts[static_cast<int>(f)];
}

int Ads::bannersCreated(AdSize size) const {
    std::lock_guard lock(core_->m);
    return core_->created[Core::sizeIndex(size)];
}

// Counts the calls of load() on live views, whether or not an ad came back.
int Ads::bannerLoads(AdSize size) const {
    std::lock_guard lock(core_->m);
    return core_->bannerLoadCount[Core::sizeIndex(size)];
}

int Ads::initializations() const {
    std::lock_guard lock(core_->m);
    return core_->inits;
}

int Ads::consentUpdates() const {
    std::lock_guard lock(core_->m);
    return core_->consentUpdates;
}

int Ads::inspectorOpens() const {
    std::lock_guard lock(core_->m);
    return core_->inspectorOpens;
}

bool Ads::closeFullScreen() {
    return closeFullScreen(false);
}

// Unforced, it follows the rules of the close button: the waiting time has passed and a rewarded
// ad has paid out. Forced, it skips both, and a rewarded ad closed early gives no reward because
// its timer no longer finds it showing.
bool Ads::closeFullScreen(bool force) {
    Core& c = *core_;
    std::lock_guard lock(c.m);
    if (!c.showing) return false;
    if (!force) {
        const double shownFor = c.now() - c.showing->openedAt;
        if (shownFor < c.s.closeButtonAfter ||
            (c.showing->format == Format::Rewarded && !c.showing->rewarded))
            return false;
    }
    c.closeShowingLocked();
    return true;
}

bool Ads::clickFullScreen() {
    Core& c = *core_;
    std::lock_guard lock(c.m);
    if (!c.showing) return false;
    const uint64_t id = c.showing->id;
    c.post(0, [&c, id] {
        auto ev = c.fullEvents(id);
        if (ev.clicked) ev.clicked();
    });
    return true;
}

bool Ads::clickBanner(uint64_t id) {
    Core& c = *core_;
    std::lock_guard lock(c.m);
    auto it = c.banners.find(id);
    // Only a view with something to see can be clicked.
    if (it == c.banners.end() || it->second.hidden || !it->second.loaded) return false;
    // The advertiser's page opens over the game and closes again.
    c.post(0, [&c, id] {
        auto ev = c.bannerEvents(id, 0);
        if (ev.clicked) ev.clicked();
        if (ev.fullScreenOpened) ev.fullScreenOpened();
    });
    // Looked up afresh after 2 s, so a view destroyed in between gets no closing event, while one
    // that was reloaded does.
    c.post(2.0, [&c, id] {
        auto ev = c.bannerEvents(id, 0);
        if (ev.fullScreenClosed) ev.fullScreenClosed();
    });
    return true;
}

// Runs on the main thread once a frame. The order matters: reachability and time are updated, then
// due deliveries are made, and the main-thread actions come last. On the frames clock an action
// queued by a delivery thus runs in the same frame.
void Ads::input() {
    Core& c = *core_;
    auto* app = world().system<AppServices>();
    if (app && !appSubscription_) {
        // The world's foreground and background moves, passed on from the worker.
        std::weak_ptr<Core> weak = core_;
        // The weak pointer keeps the notifier from holding the core alive and turns the handler
        // into a no-op once the core is gone.
        appSubscription_ = app->appStateNotifier().subscribe([weak](AppState state) {
            auto core = weak.lock();
            if (!core) return;
            std::lock_guard lock(core->m);
            // A shared pointer in the delivery would make the core's own queue own the core. The
            // plain one suffices, since shutdown joins the worker first.
            Core* cp = core.get();
            core->post(0, [cp, state] {
                // Copied so that a handler can subscribe or unsubscribe while the list is being
                // called.
                std::vector<std::function<void(AppState)>> subs;
                {
                    std::lock_guard l(cp->m);
                    for (auto& [id, fn] : cp->appSubs) subs.push_back(fn);
                }
                for (auto& fn : subs) fn(state);
            });
        });
    }
    {
        std::unique_lock lock(c.m);
        if (app) c.network = app->reachability();
        if (c.s.clock == NetworkSettings::Clock::Frames) {
            c.frameNow = c.released = world().time().unscaledTime;
            if (c.due(c.released) && c.worker.joinable()) {
                c.releasing = true;
                c.work.notify_one();
                // Waiting lets go of the lock so the worker can go on. At frame time 1.02, a
                // delivery due at 1.0 that posts another without delay gets that one made as well
                // before this returns; one posted with 0.1 is due at 1.12 and stays for a later
                // frame. A callback must not wait for the main thread here, as both would hang.
                c.idle.wait(lock, [&] { return c.stop || (!c.busy && !c.due(c.released)); });
                c.releasing = false;
            }
        }
        // running_ is empty at this point. An action that queues another puts it into mainQueue,
        // so it runs at the next frame and cannot keep this loop going for ever.
        running_.swap(c.mainQueue);
    }
    for (auto& action : running_) {
        // Caught one by one, so a failing action does not cost the others their turn.
        try {
            action();
        } catch (const std::exception& e) {
            log::error(std::string("ad SDK main-thread action failed: ") + e.what());
        }
    }
    running_.clear();
}

// === Registration and tooling ===============================================================

namespace {

// Constructed at program start for its effect: it registers Ads at its place in the system order.
const SystemRegistration<Ads> kSystem(SystemOrder::Ads);

bool adsSetting(World& w, const json& v, std::string& error) {
    // Starts from the defaults, so a scenario's settings do not build on earlier changes to this
    // world. adsStep starts from the current settings instead.
    NetworkSettings s = defaultSettings();
    if (!parseSettings(v, s, error)) return false;
    w.system<Ads>()->configure(s);
    return true;
}

// {"ads": "close"} and the other actions of a person.
bool adsStep(World& w, const json& step, std::string& error) {
    auto* ads = w.system<Ads>();
    const json& v = step["ads"];
    if (v.is_object()) {
        // The network changes its ways from here on.
        NetworkSettings s = ads->settings();
        if (!parseSettings(v, s, error)) return false;
        ads->configure(s);
        return true;
    }
    bool done = false;
    // Forced, so a scenario can close an ad before its button would appear.
    if (v == "close")
        done = ads->closeFullScreen(true);
    else if (v == "click")
        done = ads->clickFullScreen();
    else if (v == "accept" || v == "refuse")
        done = ads->answerConsent(v == "accept");
    else if (v == "close_inspector")
        done = ads->closeInspector();
    else if (v == "click_banner") {
        // Clicks the oldest visible banner. The list is a snapshot and the worker may change a
        // view in the meantime, so clickBanner checks again and the loop tries the next one if it
        // refuses.
        for (const auto& b : ads->surfaces().banners)
            if (!b.hidden && b.loaded && ads->clickBanner(b.id)) {
                done = true;
                break;
            }
    } else {
        error =
            "\"ads\" is network settings, or \"close\", \"click\", \"accept\", \"refuse\", "
            "\"close_inspector\" or "
            "\"click_banner\"";
        return false;
    }
    // v matched one of the words above, so it is a string here and get does not throw.
    if (!done) error = "ads: nothing to " + v.get<std::string>() + " now";
    return done;
}

std::optional<json> bannerProbe(const Ads& ads, AdSize size, std::string_view key,
                                std::string& error) {
    const Surfaces s = ads.surfaces();
    std::vector<const BannerSurface*> views;
    for (const auto& b : s.banners)
        if (b.size == size) views.push_back(&b);
    // Ids grow, so the last match is the newest view, and the keys about a single view speak of
    // that one. The pointers refer into s and are good until the function returns.
    const BannerSurface* last = views.empty() ? nullptr : views.back();
    if (key == "count") return json(views.size());
    if (key == "created") return json(ads.bannersCreated(size));
    if (key == "loads") return json(ads.bannerLoads(size));
    if (key == "loaded") return json(last && last->loaded);
    // shown only means not hidden and is true even before an ad has loaded; visible needs both.
    if (key == "shown") return json(last && !last->hidden);
    if (key == "visible") return json(last && !last->hidden && last->loaded);
    // Without a live view the answer is null, which is still a valid result; nullopt is kept for
    // unknown keys.
    if (key == "position") return last ? json(positionName(last->position)) : json(nullptr);
    if (key == "unit") return last ? json(last->unitId) : json(nullptr);
    error = "a banner has count, created, loads, loaded, shown, visible, position and unit";
    return std::nullopt;
}

// rest is the part of the probe after its root: "rewarded.live" passes the fixed names, matches
// the prefix "rewarded." in the loop and is answered from that format's counts.
std::optional<json> adsProbe(World& w, std::string_view rest, std::string& error) {
    const auto* ads = w.system<Ads>();
    if (rest == "available") return json(ads->available());
    if (rest == "initialized") return json(ads->initialized());
    if (rest == "initializations") return json(ads->initializations());
    if (rest == "consent.status") return json(consentStatusName(ads->consentStatus()));
    if (rest == "consent.form") return json(ads->surfaces().consentForm);
    if (rest == "consent.updates") return json(ads->consentUpdates());
    if (rest == "consent.canRequestAds") return json(ads->canRequestAds());
    if (rest == "inspector.open") return json(ads->surfaces().inspector);
    if (rest == "inspector.opens") return json(ads->inspectorOpens());
    // The offsets 7 here and 10 below are the lengths of the prefixes with their dots.
    if (rest.starts_with("banner."))
        return bannerProbe(*ads, AdSize::Banner(), rest.substr(7), error);
    if (rest.starts_with("rectangle."))
        return bannerProbe(*ads, AdSize::MediumRectangle(), rest.substr(10), error);
    if (rest == "showing") {
        auto f = ads->surfaces().fullScreen;
        return f ? json(formatName(f->format)) : json(nullptr);
    }
    for (Format f : {Format::Interstitial, Format::Rewarded, Format::AppOpen}) {
        const std::string prefix = std::string(formatName(f)) + ".";
        if (!rest.starts_with(prefix)) continue;
        const std::string_view key = rest.substr(prefix.size());
        const FormatCounts c = ads->counts(f);
        if (key == "showing") {
            auto s = ads->surfaces().fullScreen;
            return json(s && s->format == f);
        }
        if (key == "loads") return json(c.loads);
        if (key == "loaded") return json(c.loaded);
        if (key == "failed") return json(c.failed);
        if (key == "live") return json(c.live);
        if (key == "shows") return json(c.shows);
        if (key == "opened") return json(c.opened);
        if (key == "closed") return json(c.closed);
        if (key == "showFailed") return json(c.showFailed);
        if (key == "rewards") return json(c.rewards);
        // Cuts the dot off the prefix, so the message begins with "rewarded has".
        error = prefix.substr(0, prefix.size() - 1) +
                " has showing, loads, loaded, failed, live, shows, opened, closed, showFailed and "
                "rewards";
        return std::nullopt;
    }
    error =
        "ads has available, initialized, initializations, consent.*, inspector.*, banner.*, "
        "rectangle.*, showing, interstitial.*, rewarded.* and appopen.* (docs/kinds/ads.md)";
    return std::nullopt;
}

// The lambda runs once while the program's globals are initialised; the bool exists only to make
// that happen.
const bool kTooling = [] {
    registerScenarioSetting("ads", adsSetting);
    registerScenarioStep("ads", adsStep);
    registerProbeRoot("ads", adsProbe);
    return true;
}();

}  // namespace

}  // namespace wh::ads
