// The game's own saving under kill -9: the headless demo, killed at random moments, must leave
// a save that opens, passes SQLite's integrity check, and holds every kill it printed more than
// half a second before it died.
//
// WH_DEMO_KILLS sets how many kills (24 by default, a few seconds' worth; a long run is
// `WH_DEMO_KILLS=300 ./build/default/tests/wolfhunt_tests --gtest_filter='DemoCrash*'`).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_assets.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kWolfhunt = std::string(WH_BINARY_DIR) + "/wolfhunt";

struct DemoRun {
    pid_t pid = -1;
    int out = -1;
    Clock::time_point started;
    // Fixed at the start for a kill that may land before the first kill, else set when the
    // first kill is printed: however slow the machine, most kills land in the hunt.
    std::optional<Clock::time_point> killAt;
    std::string pending;  // a line not yet complete
    // The Count of each "killed" line and when it arrived.
    std::vector<std::pair<int, Clock::time_point>> kills;
};

// The demo without a display, so that it plays headless at full speed.
pid_t spawnDemo(const fs::path& dataDir, int& outFd) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (!std::string_view(*e).starts_with("DISPLAY=") &&
            !std::string_view(*e).starts_with("WAYLAND_DISPLAY="))
            env.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string dir = dataDir.string();
    char* argv[] = {const_cast<char*>(kWolfhunt.c_str()), const_cast<char*>("--demo"),
                    const_cast<char*>("--data-dir"), dir.data(), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, kWolfhunt.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) throw std::runtime_error("posix_spawn " + kWolfhunt + ": " + std::strerror(rc));
    outFd = fds[0];
    return pid;
}

// Reads what is there, stamping each complete line with the time it arrived.
void drain(DemoRun& r) {
    char buf[4096];
    for (;;) {
        pollfd p{r.out, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) return;
        const ssize_t n = read(r.out, buf, sizeof buf);
        if (n <= 0) return;
        r.pending.append(buf, static_cast<size_t>(n));
        const auto now = Clock::now();
        for (size_t nl; (nl = r.pending.find('\n')) != std::string::npos;) {
            const std::string line = r.pending.substr(0, nl);
            r.pending.erase(0, nl + 1);
            if (line.starts_with("killed ")) {
                const auto at = line.rfind("Count ");
                if (at != std::string::npos)
                    r.kills.emplace_back(std::stoi(line.substr(at + 6)), now);
            }
        }
    }
}

struct SaveCheck {
    std::string integrity;
    int count = -1;  // -1: no Count row
};

SaveCheck inspect(const fs::path& file) {
    SaveCheck c;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        c.integrity = std::string("cannot open: ") + sqlite3_errmsg(db);
        sqlite3_close(db);
        return c;
    }
    auto one = [&](const char* sql, auto&& read) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW)
            read(s);
        sqlite3_finalize(s);
    };
    one("PRAGMA integrity_check", [&](sqlite3_stmt* s) {
        c.integrity = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    });
    one("SELECT value FROM preferences WHERE key = 'Count' AND kind = 'int'",
        [&](sqlite3_stmt* s) { c.count = sqlite3_column_int(s, 0); });
    sqlite3_close(db);
    return c;
}

TEST(DemoCrash, KilledAtRandomItKeepsEveryKillPrintedHalfASecondBefore) {
#ifdef __SANITIZE_THREAD__
    // The demo is one thread, and under ThreadSanitizer its first kill takes half a minute.
    GTEST_SKIP() << "too slow under ThreadSanitizer; the optimised and ASan builds run it";
#endif
    ASSERT_TRUE(fs::exists(kWolfhunt)) << kWolfhunt;
    int rounds = 24;
    const char* asked = std::getenv("WH_DEMO_KILLS");
    if (asked && std::atoi(asked) > 0) rounds = std::atoi(asked);
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    wh::test::TempAssets root;
    constexpr int kAtOnce = 4;

    // How long this build takes to its first kill; the kills then land from before it to well
    // into the hunt (one every quarter second or so optimised, slower under the sanitizers).
    DemoRun probe;
    fs::create_directories(root.dir() / "probe");
    const auto t0 = Clock::now();
    probe.pid = spawnDemo(root.dir() / "probe", probe.out);
    while (probe.kills.empty() && Clock::now() - t0 < std::chrono::seconds(60)) {
        drain(probe);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(probe.pid, SIGKILL);
    waitpid(probe.pid, nullptr, 0);
    close(probe.out);
    ASSERT_FALSE(probe.kills.empty()) << "the demo made no kill in a minute";
    const auto firstKill =
        std::chrono::duration_cast<std::chrono::milliseconds>(probe.kills.front().second - t0)
            .count();
    // Every fourth run is killed at a time fixed at its start (in the load, or among the first
    // kills); the others a random while after their own first kill.
    std::uniform_int_distribution<long> earlyMs(firstKill / 4, firstKill * 3 / 2);
    // Unless asked for more, about forty seconds in all however slow the build: a run lasts
    // about one and a half times its way to the first kill.
    if (!asked)
        rounds =
            std::clamp(static_cast<int>(kAtOnce * (40000 - firstKill) / (firstKill * 3 / 2 + 1250)),
                       8, rounds);

    int started = 0, finished = 0, printed = 0, kept = 0, lostLate = 0, tooEarly = 0;
    int proving = 0;  // runs killed more than half a second after a printed kill
    struct Live {
        DemoRun run;
        fs::path dir;
    };
    std::vector<Live> live;
    while (finished < rounds) {
        while (static_cast<int>(live.size()) < kAtOnce && started < rounds) {
            Live l;
            l.dir = root.dir() / ("run" + std::to_string(started++));
            fs::create_directories(l.dir);
            l.run.pid = spawnDemo(l.dir, l.run.out);
            l.run.started = Clock::now();
            if (started % 4 == 1)
                l.run.killAt = l.run.started + std::chrono::milliseconds(earlyMs(rng));
            live.push_back(std::move(l));
        }
        for (size_t i = 0; i < live.size();) {
            DemoRun& r = live[i].run;
            drain(r);
            if (!r.killAt && !r.kills.empty()) {
                const auto toFirst = std::chrono::duration_cast<std::chrono::milliseconds>(
                    r.kills.front().second - r.started);
                std::uniform_int_distribution<long> afterMs(0, std::max(2500L, toFirst.count()));
                r.killAt = r.kills.front().second + std::chrono::milliseconds(afterMs(rng));
            }
            ASSERT_LT(Clock::now() - r.started, std::chrono::seconds(120))
                << "the demo made no kill in two minutes";
            if (!r.killAt || Clock::now() < *r.killAt) {
                ++i;
                continue;
            }
            kill(r.pid, SIGKILL);
            const auto killed = Clock::now();
            int status = 0;
            waitpid(r.pid, &status, 0);
            drain(r);
            close(r.out);
            // A demo that finished its hunts first ended cleanly: then it must have kept all.
            const bool clean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            ASSERT_TRUE(clean || (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL))
                << "the demo failed (status " << status << ") in " << live[i].dir;

            // Every kill that had been printed half a second before the kill must be saved.
            int mustHave = 0, printedAny = 0;
            for (const auto& [count, at] : r.kills) {
                printedAny = std::max(printedAny, count);
                if (clean || killed - at > std::chrono::milliseconds(500))
                    mustHave = std::max(mustHave, count);
            }
            const fs::path save = live[i].dir / "prefs.sqlite3";
            if (fs::exists(save)) {
                const SaveCheck c = inspect(save);
                EXPECT_EQ(c.integrity, "ok") << save;
                const int saved = std::max(c.count, 0);
                EXPECT_GE(saved, mustHave) << save << ": kills printed long before were lost";
                proving += mustHave > 0;
                kept += std::min(saved, printedAny);
                lostLate += std::max(0, printedAny - saved);
            } else {
                EXPECT_EQ(mustHave, 0) << "no save at all after printed kills";
                ++tooEarly;
            }
            printed += printedAny;
            ++finished;
            live.erase(live.begin() + static_cast<std::ptrdiff_t>(i));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::printf(
        "demo kills: %d runs killed, %d kills printed, %d saved, %d printed in the last "
        "half second and lost, %d runs killed before the save existed\n",
        finished, printed, kept, lostLate, tooEarly);
    // Otherwise the test proved nothing: the kills all came too early.
    EXPECT_GE(proving, rounds / 4);
}

}  // namespace
