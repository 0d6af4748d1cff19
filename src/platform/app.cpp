/*
 * Answers a game's questions about its device (network, memory, local time), opens links and
 * tracks background, focus and quit state. Queries prefer an override; without one they read the
 * real machine or fixed headless values, according to one process-wide source that starts as
 * headless. A link passes a strict check, is recorded, then goes to a process-wide launcher if one
 * is set; child processes that fail later are collected through a shared list. Once per input step
 * the clock sample is renewed, ended children are reaped and failed links are claimed, in that
 * order. Scenario steps and probes at the end drive and inspect the same object.
 */
#include "platform/app.h"

#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/sysinfo.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>

extern char** environ;

namespace wh {

using namespace std::chrono;

// === Names ==================================================================================

const char* reachabilityName(NetworkReachability r) {
    switch (r) {
        case NetworkReachability::NotReachable:
            return "none";
        case NetworkReachability::ReachableViaCarrierDataNetwork:
            return "mobile";
        case NetworkReachability::ReachableViaLocalAreaNetwork:
            return "local";
    }
    // Reached only by a value outside the enumerators, which is then reported as no network.
    return "none";
}

// Inverse of reachabilityName for the three names it can return. The match is exact and
// case-sensitive, so a new name has to be added in both functions.
std::optional<NetworkReachability> reachabilityFromName(std::string_view name) {
    if (name == "none") return NetworkReachability::NotReachable;
    if (name == "mobile") return NetworkReachability::ReachableViaCarrierDataNetwork;
    if (name == "local") return NetworkReachability::ReachableViaLocalAreaNetwork;
    return std::nullopt;
}

const char* appStateName(AppState s) {
    return s == AppState::Foreground ? "foreground" : "background";
}

// === Local time =============================================================================

namespace {

// Reads exactly n decimal digits starting at position at; signs and blanks are refused. On failure
// out may hold a partial number, so callers must drop it. There is no overflow check: the callers
// here ask for at most four digits.
bool digits(std::string_view s, size_t at, size_t n, int& out) {
    if (at + n > s.size()) return false;
    out = 0;
    for (size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

}  // namespace

std::optional<LocalTime> parseLocalTime(std::string_view s) {
    // YYYY-MM-DDTHH:MM:SS[.f[f[f]]]
    int y, mo, d, h, mi, se, ms = 0;
    // The length test comes first, so the fixed positions indexed after it are known to exist.
    if (s.size() < 19 || !digits(s, 0, 4, y) || s[4] != '-' || !digits(s, 5, 2, mo) ||
        s[7] != '-' || !digits(s, 8, 2, d) || s[10] != 'T' || !digits(s, 11, 2, h) ||
        s[13] != ':' || !digits(s, 14, 2, mi) || s[16] != ':' || !digits(s, 17, 2, se))
        return std::nullopt;
    if (s.size() > 19) {
        // 19 characters of date and time plus the dot make 20, so n counts the fraction's digits.
        // A length of exactly 20 is a dot with nothing after it and is refused.
        size_t n = s.size() - 20;
        if (s[19] != '.' || n < 1 || n > 3 || !digits(s, 20, n, ms)) return std::nullopt;
        // Scales the fraction to milliseconds: ".5" reads as 5 with n = 1 and is multiplied by ten
        // twice to 500, while ".05" reads as 5 with n = 2 and becomes 50.
        for (size_t i = n; i < 3; ++i) ms *= 10;
    }
    year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // ok() knows month lengths and leap years, so 2026-02-29 is refused. A seconds value of 60 is
    // refused too, which leaves no way to write a leap second.
    if (!ymd.ok() || h > 23 || mi > 59 || se > 59) return std::nullopt;
    return local_days{ymd} + hours{h} + minutes{mi} + seconds{se} + milliseconds{ms};
}

std::string formatLocalTime(LocalTime t) {
    // floor, unlike a plain cast, rounds towards the past, so a time before 1970 still gives the
    // right day and a time of day that is not negative.
    auto day = floor<days>(t);
    year_month_day ymd{day};
    hh_mm_ss hms{t - day};
    char buf[40];
    int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d",
                          static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                          static_cast<unsigned>(ymd.day()), static_cast<int>(hms.hours().count()),
                          static_cast<int>(hms.minutes().count()),
                          static_cast<int>(hms.seconds().count()));
    // A whole second prints no fraction. Otherwise three digits are padded with zeros, so 50 ms
    // prints as ".050", which parseLocalTime reads back as 50.
    if (auto ms = hms.subseconds().count(); ms != 0)
        std::snprintf(buf + n, sizeof buf - static_cast<size_t>(n), ".%03d", static_cast<int>(ms));
    return buf;
}

LocalTime systemLocalNow() {
    auto now = floor<milliseconds>(system_clock::now());
    // localtime_r is used for the zone offset alone, since that depends on the date through
    // daylight saving. Adding tm_gmtoff, the seconds east of UTC, turns the UTC count into a local
    // one: at UTC+2 it adds 7200. The milliseconds of now survive because lt's own fields are not
    // used.
    std::time_t t = system_clock::to_time_t(now);
    std::tm lt{};
    localtime_r(&t, &lt);
    return LocalTime(now.time_since_epoch() + seconds(lt.tm_gmtoff));
}

// === The machine ============================================================================

NetworkReachability reachabilityOf(std::span<const InterfaceAddress> addresses) {
    bool local = false, mobile = false;
    for (const auto& a : addresses) {
        // An interface is listed once per address, and entries of other families, or with no
        // address, do not show that IP traffic can flow.
        if (a.family != AF_INET && a.family != AF_INET6) continue;
        // UP means switched on and RUNNING that the link is working; both are needed. Loopback has
        // to be left out, or a machine without a network would count as local.
        if (!(a.flags & IFF_UP) || !(a.flags & IFF_RUNNING) || (a.flags & IFF_LOOPBACK)) continue;
        const std::string_view n = a.name;
        // Only these name prefixes mark a mobile link. Any other interface that gets this far,
        // wired, wireless or virtual, counts as local.
        if (n.starts_with("wwan") || n.starts_with("ppp") || n.starts_with("rmnet") ||
            n.starts_with("wwp"))
            mobile = true;
        else
            local = true;
    }
    return local    ? NetworkReachability::ReachableViaLocalAreaNetwork
           : mobile ? NetworkReachability::ReachableViaCarrierDataNetwork
                    : NetworkReachability::NotReachable;
}

NetworkReachability systemReachability() {
    // The ad SDK's threads ask too; one at a time refreshes.
    static std::mutex m;
    static steady_clock::time_point last;
    static bool known = false;
    static NetworkReachability cached = NetworkReachability::NotReachable;
    std::lock_guard lock(m);
    auto now = steady_clock::now();
    // An answer serves for one second, so frequent callers do not walk the interface list each
    // time. The known flag makes the first call query the system whatever last holds.
    if (known && now - last < seconds(1)) return cached;
    ifaddrs* list = nullptr;
    // A failed query is cached like any other answer, so the next attempt comes a second later at
    // the earliest.
    if (getifaddrs(&list) != 0) {
        cached = NetworkReachability::NotReachable;
    } else {
        std::vector<InterfaceAddress> addrs;
        // Both the name and the address pointer may be null in an entry; AF_UNSPEC makes
        // reachabilityOf skip the ones without an address.
        for (ifaddrs* a = list; a; a = a->ifa_next)
            addrs.push_back({a->ifa_name ? a->ifa_name : "", a->ifa_flags,
                             a->ifa_addr ? a->ifa_addr->sa_family : AF_UNSPEC});
        cached = reachabilityOf(addrs);
        // The names were taken into addrs and evaluated before this point, since the whole list is
        // released here.
        freeifaddrs(list);
    }
    last = now;
    known = true;
    return cached;
}

int systemMemoryMB() {
    // Measured on the first call and kept for the life of the process. The initialisation of a
    // local static is thread-safe, so concurrent first callers wait for one result.
    static const int mb = [] {
        struct sysinfo si {};
        // totalram counts units of mem_unit bytes, so the product is widened before dividing:
        // 8388608 units of 1024 bytes give 8192 MB.
        if (sysinfo(&si) == 0 && si.totalram > 0)
            return static_cast<int>(static_cast<unsigned long long>(si.totalram) * si.mem_unit /
                                    (1024ull * 1024ull));
        std::ifstream in("/proc/meminfo");
        std::string key;
        long long kb = 0;
        // Fallback when sysinfo gives nothing. A line of this file is a key, a number and usually
        // a unit; the rest of the line is skipped so the next read starts at a key. The value is
        // in kB, and 0 is returned if the key is not found.
        while (in >> key >> kb) {
            if (key == "MemTotal:") return static_cast<int>(kb / 1024);
            in.ignore(1 << 10, '\n');
        }
        return 0;
    }();
    return mb;
}

namespace {
// Shared by the whole process, not held per world. Real machine values are used only after
// setDeviceSource asks for them.
std::atomic<DeviceSource> g_source{DeviceSource::Headless};
}

void setDeviceSource(DeviceSource s) {
    g_source.store(s);
}
DeviceSource deviceSource() {
    return g_source.load();
}

// === Links ==================================================================================

namespace {

// These helpers compare plain ASCII ranges, so the result does not depend on the locale and a
// negative char is simply refused.
bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isHex(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Narrower than what a URL may hold: characters such as ';', '$', '!', '*', quotes and parentheses
// are left out and have to be written as %XX.
bool isLinkChar(char c) {
    if (isAlpha(c) || isDigit(c)) return true;
    return std::string_view("-._~:/?#[]@&=+,%").find(c) != std::string_view::npos;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// A host name, an IPv4 address or a bracketed IPv6 one, with an optional port.
bool validHost(std::string_view h) {
    if (h.empty()) return false;
    // The last colon starts a port unless the text ends in ']', where the colons belong to a bare
    // IPv6 address. "[::1]:8080" splits into "[::1]" and 8080, while "[::1]" is left whole.
    if (auto colon = h.rfind(':'); colon != std::string_view::npos && h.back() != ']') {
        std::string_view port = h.substr(colon + 1);
        // The limit of five digits comes before stoi, so the conversion cannot overflow; 99999 is
        // then caught by the range test.
        if (port.empty() || port.size() > 5 ||
            !std::all_of(port.begin(), port.end(), [](char c) { return isDigit(c); }) ||
            std::stoi(std::string(port)) > 65535)
            return false;
        h = h.substr(0, colon);
    }
    // Checks which characters stand between the brackets, not whether they form a real address.
    // "[]" is refused by the size test.
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']')
        return std::all_of(h.begin() + 1, h.end() - 1,
                           [](char c) { return isHex(c) || c == ':' || c == '.'; }) &&
               h.size() > 2;
    if (h.front() == '-' || h.front() == '.') return false;
    return std::all_of(h.begin(), h.end(),
                       [](char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.'; });
}

// For log lines: what the link holds, control characters shown as \xNN.
std::string printable(std::string_view s) {
    std::string out;
    // At most 200 input bytes are shown, so a huge refused link cannot flood the log; "..." marks
    // the cut.
    const size_t n = std::min<size_t>(s.size(), 200);
    for (size_t i = 0; i < n; ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        // The quote and the backslash are escaped as well, because the text is printed between
        // quotes and \x starts an escape.
        if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    if (s.size() > n) out += "...";
    return out;
}

}  // namespace

// Returns an empty string for an acceptable link and otherwise the reason for refusal, worded for
// a log line. Characters are checked first, then the scheme, then the rules of that scheme, so the
// later steps can count on printable ASCII.
std::string checkLink(std::string_view url, std::span<const std::string> storeSchemes) {
    if (url.empty()) return "the link is empty";
    if (url.size() > kMaxLinkLength)
        return "longer than " + std::to_string(kMaxLinkLength) + " characters";
    for (size_t i = 0; i < url.size(); ++i) {
        auto c = static_cast<unsigned char>(url[i]);
        if (c == ' ') return "holds a space";
        if (c < 0x20 || c == 0x7f) return "holds a control character";
        if (c >= 0x80) return "holds a character outside ASCII (escape it as %XX)";
        if (!isLinkChar(url[i]))
            return std::string("holds '") + url[i] + "', which no link of the game needs";
        // Two characters must follow the '%', so "%2" at the end is refused before url[i + 2]
        // could be read past the end.
        if (url[i] == '%' && (i + 2 >= url.size() || !isHex(url[i + 1]) || !isHex(url[i + 2])))
            return "holds a '%' that is not followed by two hex digits";
    }
    size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0 || !isAlpha(url[0]))
        return "has no scheme (such as https:)";
    // The first character was already found to be a letter; the others may also be digits, '+',
    // '-' or '.', as URI syntax allows.
    for (size_t i = 1; i < colon; ++i)
        if (!isAlpha(url[i]) && !isDigit(url[i]) && url[i] != '+' && url[i] != '-' && url[i] != '.')
            return "has no scheme (such as https:)";
    // Schemes ignore case, so "HTTPS:" is accepted. The store schemes are compared with this
    // lowered text and therefore have to be lower case themselves.
    const std::string scheme = lower(url.substr(0, colon));
    const std::string_view rest = url.substr(colon + 1);
    if (scheme == "http" || scheme == "https") {
        if (!rest.starts_with("//")) return "an http link needs \"//\" and a host";
        std::string_view authority = rest.substr(2);
        authority = authority.substr(0, authority.find_first_of("/?#"));
        // Tested before the host check so that the log gives this reason rather than a general one
        // about the host name.
        if (authority.find('@') != std::string_view::npos)
            return "names a user before the host, which the game's links never do";
        if (!validHost(authority)) return "has no valid host name";
        return {};
    }
    bool store = std::find(storeSchemes.begin(), storeSchemes.end(), scheme) != storeSchemes.end();
    if (!store)
        return "the scheme \"" + scheme +
               "\" is not opened (http, https, and the store schemes the scene's settings name)";
    if (!rest.starts_with("//") || rest.size() == 2)
        return "a store link needs \"//\" and a target";
    return {};
}

namespace {

// Guards g_launcher alone. It is held just long enough to copy or replace the launcher, never
// while one runs.
std::mutex g_launcherMutex;
LinkLauncher g_launcher;

// Guards both g_openers and g_failedLinks. It is not recursive, so code holding it must not call
// reapLinkOpeners or spawnOpener.
std::mutex g_openersMutex;
struct Opener {
    pid_t pid;
    std::string url;
};
std::vector<Opener> g_openers;
// Copy of g_openers.size(), written under the mutex but readable without it, so that reaping costs
// almost nothing when no child is running.
std::atomic<int> g_openerCount{0};
// Links whose opener ended in failure, until the world that opened them takes them.
std::vector<std::string> g_failedLinks;

// Starts the program with the link as its single argument, with no shell in between. True means
// that the child was started, not that the link opened; that is learned in reapLinkOpeners.
bool spawnOpener(const std::string& program, const std::string& url) {
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // The child reads from /dev/null so that it cannot take input from the game's terminal.
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // A child inherits ignored signals and the signal mask. Restoring the defaults and an empty
    // mask lets it react to these signals normally, whatever the game has set for itself.
    for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGCHLD}) sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // Its own process group: a Ctrl-C meant for the game does not close the browser.
    posix_spawnattr_setpgroup(&attr, 0);
    // Without these flags the mask, defaults and process group set above would be ignored.
    posix_spawnattr_setflags(
        &attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    // argv wants writable strings, hence the copies; they have to outlive the posix_spawnp call.
    std::string prog = program, arg = url;
    char* argv[] = {prog.data(), arg.data(), nullptr};
    pid_t pid = 0;
    // posix_spawnp searches PATH and returns the error number itself instead of setting errno,
    // which is why rc goes to strerror.
    int rc = posix_spawnp(&pid, prog.c_str(), &files, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&files);
    if (rc != 0) {
        log::error("openURL: cannot start " + program + ": " + std::strerror(rc));
        return false;
    }
    std::lock_guard lock(g_openersMutex);
    g_openers.push_back({pid, url});
    g_openerCount.store(static_cast<int>(g_openers.size()));
    return true;
}

}  // namespace

void setLinkLauncher(LinkLauncher launcher) {
    std::lock_guard lock(g_launcherMutex);
    g_launcher = std::move(launcher);
}

LinkLauncher spawnLinkLauncher(std::string program) {
    return [program = std::move(program)](const std::string& url) {
        // Clears out children that ended earlier before adding another one to the list.
        reapLinkOpeners();
        return spawnOpener(program, url);
    };
}

// Collects ended children without waiting and returns how many still run. It covers the openers of
// the whole process, so failures go to g_failedLinks until AppServices::takeFailedLinks claims
// them.
int reapLinkOpeners() {
    if (g_openerCount.load() == 0) return 0;
    std::lock_guard lock(g_openersMutex);
    // An opener that exits with a failure found nothing to open the link with (no browser,
    // no store app): the player is told, not left waiting for a window that never comes.
    auto ended = [](const Opener& o) {
        int status = 0;
        // WNOHANG returns 0 while the child is running, and the entry then stays in the list for
        // the next call.
        pid_t r = waitpid(o.pid, &status, WNOHANG);
        // A child killed by a signal counts as failed just like one with a non-zero exit code.
        if (r == o.pid && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
            g_failedLinks.push_back(o.url);
        // ECHILD means there is no such child left to wait for. The entry is dropped without a
        // failure, as its exit status is unknown.
        return r == o.pid || (r < 0 && errno == ECHILD);
    };
    g_openers.erase(std::remove_if(g_openers.begin(), g_openers.end(), ended), g_openers.end());
    g_openerCount.store(static_cast<int>(g_openers.size()));
    return static_cast<int>(g_openers.size());
}

// Switches from headless answers to the real machine. Until a launcher is set, openURL records an
// accepted link but starts nothing.
void enableDesktopServices() {
    setDeviceSource(DeviceSource::System);
    setLinkLauncher(spawnLinkLauncher());
}

// === Notifier ===============================================================================

AppStateNotifier::Subscription AppStateNotifier::subscribe(Callback cb) {
    auto e = std::make_shared<Entry>();
    e->fn = std::move(cb);
    std::lock_guard lock(m_);
    e->id = next_++;
    // notify copies this list of shared pointers, so an entry outlives its removal for as long as
    // a round of calls is using it.
    entries_.push_back(e);
    return e->id;
}

void AppStateNotifier::unsubscribe(Subscription id) {
    std::lock_guard lock(m_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
        if ((*it)->id == id) {
            (*it)->live.store(false);
            // Erasing alone would not reach a copy that notify is already walking; the live flag
            // cleared above makes it skip this entry. An unknown id changes nothing.
            entries_.erase(it);
            return;
        }
}

void AppStateNotifier::notify(AppState state) {
    // Called outside the lock, so that a subscriber may subscribe or unsubscribe.
    std::vector<std::shared_ptr<Entry>> now;
    {
        std::lock_guard lock(m_);
        now = entries_;
    }
    // Goes through the snapshot in order of subscription. A callback added during the round is
    // first called at the next one, while one removed during it is skipped if its turn has not
    // come.
    for (const auto& e : now)
        if (e->live.load() && e->fn) e->fn(state);
}

size_t AppStateNotifier::subscribers() const {
    std::lock_guard lock(m_);
    return entries_.size();
}

// === AppServices ============================================================================

namespace {
LocalTime headlessClock() {
    // Parsed once. The result is dereferenced unchecked, so kHeadlessClock must stay in the form
    // parseLocalTime accepts.
    static const LocalTime t = *parseLocalTime(kHeadlessClock);
    return t;
}
}  // namespace

// Stores a first sample, so localNow has a valid headless answer before sampleClock has run.
AppServices::AppServices() : clockBase_(headlessClock()) {
    clockNow_.store(clockBase_.time_since_epoch().count());
}

NetworkReachability AppServices::reachability() const {
    // A negative value means no override; anything else is the enumerator's number.
    int o = networkOverride_.load();
    if (o >= 0) return static_cast<NetworkReachability>(o);
    return deviceSource() == DeviceSource::System ? systemReachability() : kHeadlessNetwork;
}

int AppServices::systemMemoryMB() const {
    int o = memoryOverride_.load();
    if (o >= 0) return o;
    return deviceSource() == DeviceSource::System ? wh::systemMemoryMB() : kHeadlessMemoryMB;
}

LocalTime AppServices::localNow() const {
    // An overridden or headless clock returns the last sample, so it stands still between calls to
    // sampleClock. The system clock is read anew on each call.
    if (clockOverridden_.load() || deviceSource() == DeviceSource::Headless)
        return LocalTime(milliseconds(clockNow_.load()));
    return systemLocalNow();
}

void AppServices::overrideReachability(std::optional<NetworkReachability> r) {
    networkOverride_.store(r ? static_cast<int>(*r) : -1);
}

void AppServices::overrideSystemMemory(std::optional<int> megabytes) {
    // Clamped at 0 because -1 stands for no override: a request for -5 becomes 0 instead of
    // switching the override off.
    memoryOverride_.store(megabytes ? std::max(0, *megabytes) : -1);
}

// With a start time the clock runs on from that moment. Without one the base returns to the
// headless clock, counted from world time 0, so the headless clock carries on as if never
// overridden.
void AppServices::overrideClock(std::optional<LocalTime> start) {
    if (start) {
        clockBase_ = *start;
        clockT0_ = world().time().unscaledTime;
    } else {
        clockBase_ = headlessClock();
        clockT0_ = 0;
    }
    clockOverridden_.store(start.has_value());
    // Renews the sample at once, so localNow does not return the old time until the next input
    // step.
    sampleClock();
}

// Works from the base each time rather than adding up frame steps, so rounding errors do not pile
// up. With base 10:00:00, clockT0_ 12.0 and world time 14.5, 2500 ms are added and the clock reads
// 10:00:02.500.
void AppServices::sampleClock() {
    const double elapsed = world().time().unscaledTime - clockT0_;
    const auto t = clockBase_ + milliseconds(std::llround(elapsed * 1000.0));
    clockNow_.store(t.time_since_epoch().count());
}

// True means the link passed the check and no launcher reported a failure at once. A child that
// fails afterwards shows up later through takeFailedLinks.
bool AppServices::openURL(std::string_view url) {
    std::string why = checkLink(url, storeSchemes_);
    if (!why.empty()) {
        log::error("openURL: refused \"" + printable(url) + "\": " + why);
        return false;
    }
    // Recorded before launching, and kept even if that fails, because takeFailedLinks recognises
    // this world's links by looking in opened_.
    opened_.emplace_back(url);
    LinkLauncher launcher;
    {
        // Copies the launcher and calls it after the lock is released, so a slow launcher does not
        // block setLinkLauncher.
        std::lock_guard lock(g_launcherMutex);
        launcher = g_launcher;
    }
    if (launcher && !launcher(opened_.back())) {
        log::error("openURL: \"" + opened_.back() + "\" could not be opened");
        linkFailed(opened_.back());
        return false;
    }
    return true;
}

void AppServices::linkFailed(const std::string& url) {
    ++linkFailures_;
    lastFailedLink_ = url;
}

void AppServices::takeFailedLinks() {
    std::lock_guard lock(g_openersMutex);
    // Links not found in opened_ stay in the list for another world. Matching is by text, so if
    // two worlds opened the same link, the first to ask takes the failure.
    auto mine = [this](const std::string& url) {
        if (std::find(opened_.begin(), opened_.end(), url) == opened_.end()) return false;
        log::error("openURL: nothing could open \"" + url + "\"");
        linkFailed(url);
        return true;
    };
    g_failedLinks.erase(std::remove_if(g_failedLinks.begin(), g_failedLinks.end(), mine),
                        g_failedLinks.end());
}

// Only raises a flag; nothing is stopped here.
void AppServices::quit() {
    log::info("quit requested");
    quit_.store(true);
}

void AppServices::setRunInBackground(bool on) {
    runInBackground_.store(on);
}

// Losing focus is enough to suspend, even in the foreground, unless running in the background is
// allowed.
bool AppServices::suspended() const {
    return !runInBackground() && (state_ == AppState::Background || !hasFocus_);
}

void AppServices::setFocus(bool focused) {
    hasFocus_ = focused;
    world().sendFocus(focused);
}

// Focus goes first, then preferences are saved, then the state changes and subscribers hear of it.
// Focus handlers therefore still see the foreground state, and changes they make to preferences
// are included in the save. A repeated call does nothing.
void AppServices::enterBackground() {
    if (state_ == AppState::Background) return;
    if (hasFocus_) setFocus(false);
    world().savePrefsNow();  // a phone may end a backgrounded app without a word
    state_ = AppState::Background;
    notifier_.notify(AppState::Background);
}

// Mirrors enterBackground: the state and the subscribers come first and focus returns last. Focus
// is given even if it had been lost before the app went to the background.
void AppServices::enterForeground() {
    if (state_ == AppState::Foreground) return;
    state_ = AppState::Foreground;
    notifier_.notify(AppState::Foreground);
    if (!hasFocus_) setFocus(true);
}

// Reports problems without applying anything. The nested Push objects extend the error path for
// their scope, so a bad entry is located by key and index. Checking goes on after an error, so one
// load can report several.
void AppServices::checkSettings(const json& settings, LoadContext& ctx) {
    if (!settings.contains("app")) return;
    LoadContext::Push pa(ctx, "app");
    const json& app = settings["app"];
    if (!app.is_object()) return ctx.error("expected an object of application settings");
    for (auto it = app.begin(); it != app.end(); ++it) {
        LoadContext::Push pk(ctx, it.key());
        if (it.key() == "runInBackground") {
            if (!it->is_boolean()) ctx.error("expected true or false");
        } else if (it.key() == "storeSchemes") {
            if (!it->is_array()) {
                ctx.error("expected an array of store schemes");
                continue;
            }
            for (size_t i = 0; i < it->size(); ++i) {
                LoadContext::Push pi(ctx, std::to_string(i));
                const json& s = (*it)[i];
                if (!s.is_string() || std::find(kStoreSchemes.begin(), kStoreSchemes.end(),
                                                s.get<std::string>()) == kStoreSchemes.end())
                    ctx.error("expected a store scheme: \"market\", \"store\" or \"itms-apps\"");
            }
        } else {
            ctx.error("unknown application setting \"" + it.key() +
                      "\" (runInBackground, storeSchemes)");
        }
    }
}

void AppServices::onSceneLoaded(const json& settings) {
    // The links a scene may open are those its own settings name.
    storeSchemes_.clear();
    // The store schemes are already cleared here, so a scene without application settings does not
    // inherit those of the previous scene.
    if (!settings.contains("app")) return;
    const json& app = settings["app"];
    // The types are taken for granted, and get throws on a wrong one, so the settings must have
    // passed checkSettings.
    if (app.contains("storeSchemes"))
        for (const auto& s : app["storeSchemes"]) storeSchemes_.push_back(s.get<std::string>());
    // Unlike the store schemes, this keeps its former value when the scene does not name it.
    if (app.contains("runInBackground")) setRunInBackground(app["runInBackground"].get<bool>());
}

void AppServices::input() {
    sampleClock();
    // Has to come before takeFailedLinks, since reaping is what fills the list of failed links. It
    // also releases the mutex which that call then locks.
    reapLinkOpeners();
    if (!opened_.empty()) takeFailedLinks();
}

// === Registration and tooling ===============================================================

namespace {

const SystemRegistration<AppServices> kSystem(SystemOrder::AppServices);

// "device": {"network": "none"|"mobile"|"local", "memory_mb": 3000,
//            "clock": "2026-12-23T10:00:00"}
bool deviceSetting(World& w, const json& v, std::string& error) {
    if (!v.is_object()) {
        error = "a device is an object of \"network\", \"memory_mb\" and \"clock\"";
        return false;
    }
    // Values are gathered first and applied after the loop, so a bad key leaves the app unchanged
    // even if earlier keys were good.
    std::optional<NetworkReachability> network;
    std::optional<int> memory;
    std::optional<LocalTime> clock;
    for (auto it = v.begin(); it != v.end(); ++it) {
        const std::string& k = it.key();
        if (k == "network") {
            if (it->is_string()) network = reachabilityFromName(it->get<std::string>());
            if (!network) {
                error = "/network: expected \"none\", \"mobile\" or \"local\", found " + it->dump();
                return false;
            }
        } else if (k == "memory_mb") {
            // The upper limit of 16777216 MB also keeps the cast to int in range.
            if (!it->is_number_integer() || it->get<int64_t>() <= 0 ||
                it->get<int64_t>() > (1 << 24)) {
                error =
                    "/memory_mb: expected a whole number of megabytes above 0, found " + it->dump();
                return false;
            }
            memory = static_cast<int>(it->get<int64_t>());
        } else if (k == "clock") {
            if (it->is_string()) clock = parseLocalTime(it->get<std::string>());
            if (!clock) {
                error =
                    "/clock: expected a local date and time such as \"2026-12-23T10:00:00\", "
                    "found " +
                    it->dump();
                return false;
            }
        } else {
            error = "/" + k + ": unknown device key (network, memory_mb, clock)";
            return false;
        }
    }
    auto* app = w.system<AppServices>();
    if (network) app->overrideReachability(network);
    if (memory) app->overrideSystemMemory(memory);
    if (clock) app->overrideClock(clock);
    return true;
}

// {"app": "background"} / {"app": "foreground"}
bool appStep(World& w, const json& step, std::string& error) {
    // A value that is not a string equals neither word and ends in the error branch.
    const json& v = step["app"];
    auto* app = w.system<AppServices>();
    if (v == "background") {
        app->enterBackground();
    } else if (v == "foreground") {
        app->enterForeground();
    } else {
        error = "\"app\" is \"background\" or \"foreground\"";
        return false;
    }
    return true;
}

// {"clock": "2026-12-23T14:00:00"}: the device's clock is set to that time and goes on from there.
bool clockStep(World& w, const json& step, std::string& error) {
    std::optional<LocalTime> t;
    if (step["clock"].is_string()) t = parseLocalTime(step["clock"].get<std::string>());
    if (!t) {
        error = "\"clock\" is a local date and time such as \"2026-12-23T10:00:00\"";
        return false;
    }
    w.system<AppServices>()->overrideClock(t);
    return true;
}

// Changes focus alone and leaves the foreground or background state as it is, so a scenario can
// test the two apart.
bool focusStep(World& w, const json& step, std::string& error) {
    if (!step["focus"].is_boolean()) {
        error = "\"focus\" is true or false";
        return false;
    }
    w.system<AppServices>()->setFocus(step["focus"].get<bool>());
    return true;
}

std::optional<json> appProbe(World& w, std::string_view rest, std::string& error) {
    const auto* app = w.system<AppServices>();
    if (rest == "network") return json(reachabilityName(app->reachability()));
    if (rest == "memory_mb") return json(app->systemMemoryMB());
    if (rest == "clock") return json(formatLocalTime(app->localNow()));
    if (rest == "quit") return json(app->quitRequested());
    if (rest == "focused") return json(app->hasFocus());
    if (rest == "state") return json(appStateName(app->state()));
    if (rest == "runInBackground") return json(app->runInBackground());
    if (rest == "suspended") return json(app->suspended());
    if (rest == "opened") return json(app->openedLinks());
    // Must stay ahead of the "opened." prefix test, which would otherwise try to read "length" as
    // an index.
    if (rest == "opened.length") return json(app->openedLinks().size());
    if (rest.starts_with("opened.")) {
        std::string_view n = rest.substr(7);
        size_t i = 0;
        // Fewer than ten digits keeps stoul from throwing on overflow. "opened.1" yields n = "1"
        // and so the second link, as indices start at 0.
        bool ok = !n.empty() && n.size() < 10 &&
                  std::all_of(n.begin(), n.end(), [](char c) { return isDigit(c); });
        if (ok) i = std::stoul(std::string(n));
        if (!ok || i >= app->openedLinks().size()) {
            error = "app.opened has " + std::to_string(app->openedLinks().size()) + " links";
            return std::nullopt;
        }
        return json(app->openedLinks()[i]);
    }
    error =
        "app has network, memory_mb, clock, opened, quit, focused, state, runInBackground and "
        "suspended";
    return std::nullopt;
}

// The initialiser runs during static initialisation, so the setting, steps and probes are
// registered without an explicit call; the bool exists only to hold its result.
const bool kTooling = [] {
    registerScenarioSetting("device", deviceSetting);
    registerScenarioStep("app", appStep);
    registerScenarioStep("focus", focusStep);
    registerScenarioStep("clock", clockStep);
    registerProbeRoot("app", appProbe);
    return true;
}();

}  // namespace

}  // namespace wh
