/*
 * Tests a preference store that keeps int and float values in an SQLite file and can also run
 * purely in memory. The file tests share one path: a fresh temporary directory, a store opened on
 * it, values set and flushed, then a check through a reopened store, a separate SQLite connection,
 * the raw bytes of the files or the captured log lines. Helpers near the top supply the directory,
 * the log capture and the outside view of the database. Later groups prepare damaged files, hold
 * locks, limit the file size, let a World decide when to save, and kill a child process while it
 * is writing. Declaration order matters throughout: the directory and the log capture come before
 * the store, so the store closes while both still exist.
 */
#include "platform/prefs.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/app.h"
#include "platform/engine.h"
#include "platform/log.h"

namespace fs = std::filesystem;
using wh::PrefsStore;
using wh::PrefValue;

namespace {

class TempDir {
  public:
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and tmpl
    // holds the real directory name afterwards.
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "wh-prefs-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    // The error_code overload keeps a failed cleanup from throwing out of a destructor, which
    // would end the whole test run.
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    fs::path file() const { return path_ / PrefsStore::kFileName; }

  private:
    fs::path path_;
};

// Collects log lines for as long as it lives. The sink captures this, so the object has to stay
// where it was built until its destructor removes the sink. Declared before a store, it also
// receives what that store logs while closing.
class LogCapture {
  public:
    LogCapture() {
        wh::log::setSink([this](wh::log::Level level, std::string_view text) {
            // The text is copied because a string_view does not own its characters and the
            // caller's buffer may be gone when the test looks at it.
            lines.push_back({level, std::string(text)});
        });
    }
    ~LogCapture() { wh::log::resetSink(); }
    std::vector<std::string> at(wh::log::Level level) const {
        std::vector<std::string> out;
        for (const auto& [l, text] : lines) {
            if (l == level) out.push_back(text);
        }
        return out;
    }
    std::vector<std::pair<wh::log::Level, std::string>> lines;
};

// Rows of a query on a separate connection, each row's columns joined with '|' as the sqlite3
// shell prints them.
std::vector<std::string> query(const fs::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    std::vector<std::string> rows;
    // Opened without SQLITE_OPEN_CREATE, so a missing save is reported as a failure instead of
    // turning into a new empty database.
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, and that handle still has to
        // be closed.
        sqlite3_close(db);
        ADD_FAILURE() << "cannot open " << file;
        return rows;
    }
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
    } else {
        while (sqlite3_step(s) == SQLITE_ROW) {
            std::string row;
            for (int c = 0; c < sqlite3_column_count(s); ++c) {
                if (c) row += '|';
                // A NULL column gives a null pointer and so an empty field. The text is fetched
                // before its length, because sqlite3_column_bytes then reports the size of the
                // converted text.
                const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
                if (t) row.append(t, static_cast<std::size_t>(sqlite3_column_bytes(s, c)));
            }
            rows.push_back(row);
        }
    }
    // Finalizing comes first, as sqlite3_close refuses a connection that still has statements.
    // After a failed prepare s is null, which finalize accepts.
    sqlite3_finalize(s);
    sqlite3_close(db);
    return rows;
}

void execSql(const fs::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    // sqlite3_open creates the file when it is absent, which is how the damage cases build a
    // database from nothing. A failed ASSERT here leaves this helper but not the test that called
    // it.
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    // The message is streamed when the check fails, so err may stay null on success; sqlite3_free
    // accepts null as well.
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << err;
    sqlite3_free(err);
    sqlite3_close(db);
}

std::vector<fs::path> brokenFiles(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path().filename().string().find(".broken-") != std::string::npos) {
            out.push_back(e.path());
        }
    }
    // Directory order is unspecified. Sorted, a moved database comes before its own side files,
    // because a name that is a prefix of another sorts first: "x.broken-1", then "x.broken-1-shm",
    // then "x.broken-1-wal". The damage test relies on this when it takes front() as the database.
    std::sort(out.begin(), out.end());
    return out;
}

std::string readAll(const fs::path& p) {
    // A file that does not exist reads as an empty string, so callers can ask for a -wal without
    // checking for it first.
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeAll(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// ---- values ------------------------------------------------------------------------------

class PrefsValues : public ::testing::TestWithParam<bool> {
  protected:
    // Parameter true means a store on disk, false one in memory. On disk, a second call opens the
    // same directory again and sees what the first store saved; in memory it would start empty.
    std::unique_ptr<PrefsStore> make() {
        return GetParam() ? PrefsStore::open(dir_.path()) : PrefsStore::inMemory();
    }
    TempDir dir_;
};

TEST_P(PrefsValues, DefaultsOverwriteAndKinds) {
    auto store = make();
    EXPECT_EQ(store->persistent(), GetParam());

    // On an absent key the getters return the caller's default, or zero when none is given, and
    // reading does not create the key: hasKey stays false below.
    EXPECT_EQ(store->getInt("x"), 0);
    EXPECT_EQ(store->getInt("x", 7), 7);
    EXPECT_EQ(store->getFloat("x"), 0.0f);
    EXPECT_EQ(store->getFloat("x", 2.5f), 2.5f);
    EXPECT_FALSE(store->hasKey("x"));
    EXPECT_EQ(store->value("x"), std::nullopt);

    store->setInt("a", 3);
    store->setInt("a", 4);
    EXPECT_EQ(store->getInt("a", -1), 4);
    EXPECT_EQ(store->value("a"), PrefValue(4));
    EXPECT_EQ(store->getFloat("a"), 0.0f);  // an int read as a float is absent
    EXPECT_EQ(store->getFloat("a", 1.5f), 1.5f);
    EXPECT_TRUE(store->hasKey("a"));

    store->setFloat("a", 0.25f);  // a write of the other kind replaces the kind too
    EXPECT_EQ(store->getFloat("a"), 0.25f);
    EXPECT_EQ(store->getInt("a", -1), -1);

    store->setInt("zero", 0);  // stored zero is present, unlike an absent key
    EXPECT_TRUE(store->hasKey("zero"));
    store->setFloat("b", 1.0f);
    // keys() is compared in sorted order, not in order of writing: "zero" was set before "b". "a"
    // appears once although it was written three times.
    EXPECT_EQ(store->keys(), (std::vector<std::string>{"a", "b", "zero"}));

    store->deleteAll();
    EXPECT_TRUE(store->keys().empty());
    EXPECT_FALSE(store->hasKey("a"));
    EXPECT_EQ(store->getFloat("a", 9.0f), 9.0f);
    store->setInt("a", 5);  // the store is usable after deleteAll
    EXPECT_TRUE(store->flush());
    EXPECT_EQ(store->getInt("a"), 5);
}

// SQLite stores NaN as NULL, and the value column is NOT NULL, so a NaN that got as far as the
// flush would make the insert fail along with the values beside it. The setter therefore drops it
// with one warning and keeps the earlier 0.5.
TEST_P(PrefsValues, NanIsRefusedWithoutSpoilingTheFlush) {
    LogCapture log;
    auto store = make();
    store->setFloat("vol", 0.5f);
    store->setFloat("vol", std::numeric_limits<float>::quiet_NaN());
    store->setInt("other", 1);
    EXPECT_EQ(store->getFloat("vol"), 0.5f);
    EXPECT_TRUE(store->flush());
    EXPECT_EQ(log.at(wh::log::Level::Warning).size(), 1u);
    if (GetParam()) {
        // The reset has to come first: a plain assignment would run make() and open the file again
        // while the old store still held it.
        store.reset();
        store = make();
        EXPECT_EQ(store->getFloat("vol"), 0.5f);
        EXPECT_EQ(store->getInt("other"), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Prefs, PrefsValues, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "File" : "Memory"; });

TEST(Prefs, ReopenSeesFlushedValuesAndShellCanReadThem) {
    TempDir dir;
    // The explicit length of 10 keeps the embedded zero byte; built from the bare literal, the
    // string would stop at "nul".
    const std::string nul("nul\0inside", 10);
    const std::string longKey(2000, 'k');
    // Keys and values at the edges: the int limits, an empty key, quotes, an SQL fragment that
    // would do damage if pasted into a statement, non-ASCII text, a zero byte and a very long key.
    // The floats cover rounding, signed zero, a denormal, infinities and a whole number that could
    // be mistaken for an int.
    const std::vector<std::pair<std::string, PrefValue>> cases = {
        {"int max", INT_MAX},
        {"int min", INT_MIN},
        {"minus one", -1},
        {"", 42},
        {"quote ' and \"", 1},
        {"a', 'int', 1); DROP TABLE preferences; --", 2},
        {"clé ключ 鍵", 3},
        {nul, 4},
        {longKey, 5},
        {"tenth", 0.1f},
        {"negative zero", -0.0f},
        {"denormal", std::numeric_limits<float>::denorm_min()},
        {"float max", std::numeric_limits<float>::max()},
        {"infinity", std::numeric_limits<float>::infinity()},
        {"-infinity", -std::numeric_limits<float>::infinity()},
        {"whole float", 2.0f},
    };
    {
        auto store = PrefsStore::open(dir.path());
        for (const auto& [key, v] : cases) {
            if (const int* i = std::get_if<int>(&v)) {
                store->setInt(key, *i);
            } else {
                store->setFloat(key, std::get<float>(v));
            }
        }
        ASSERT_TRUE(store->flush());

        // The shell's view while the game runs: the committed WAL is visible to it.
        EXPECT_EQ(query(dir.file(), "SELECT sql FROM sqlite_schema WHERE name = 'preferences'"),
                  std::vector<std::string>{"CREATE TABLE preferences(key TEXT PRIMARY KEY, kind "
                                           "TEXT NOT NULL, value NOT NULL)"});
        // The value column is declared without a type, so SQLite converts nothing and 2.0f stays a
        // real. Under a numeric column type it would be stored as the integer 2. The rows come
        // back in key order: 'int max', 'tenth', 'whole float'.
        EXPECT_EQ(query(dir.file(),
                        "SELECT kind, typeof(value) FROM preferences "
                        "WHERE key IN ('int max', 'tenth', 'whole float') ORDER BY key"),
                  (std::vector<std::string>{"int|integer", "float|real", "float|real"}));
        EXPECT_EQ(query(dir.file(), "SELECT value FROM preferences WHERE key = 'minus one'"),
                  std::vector<std::string>{"-1"});
        // The count equals the number of cases when no two keys collapsed into one, for example if
        // the key with the zero byte had been cut short.
        EXPECT_EQ(query(dir.file(), "SELECT count(*) FROM preferences"),
                  std::vector<std::string>{std::to_string(cases.size())});
    }
    auto store = PrefsStore::open(dir.path());
    EXPECT_EQ(store->keys().size(), cases.size());
    for (const auto& [key, v] : cases) {
        const auto got = store->value(key);
        ASSERT_TRUE(got.has_value()) << "key \"" << key << "\"";
        // The kinds have to agree before the values are compared, since std::get on the wrong
        // alternative throws.
        ASSERT_EQ(got->index(), v.index()) << key;
        if (const float* f = std::get_if<float>(&v)) {
            // -0.0f equals 0.0f under ==, so the sign is compared separately.
            EXPECT_EQ(std::signbit(std::get<float>(*got)), std::signbit(*f)) << key;
            EXPECT_EQ(std::get<float>(*got), *f) << key;
        } else {
            EXPECT_EQ(std::get<int>(*got), std::get<int>(v)) << key;
        }
    }
    // Closed, the save is one self-contained file a player can copy.
    store.reset();
    EXPECT_FALSE(fs::exists(dir.path() / "prefs.sqlite3-wal"));
}

TEST(Prefs, DeleteAllThenFlushEmptiesTheTable) {
    TempDir dir;
    auto store = PrefsStore::open(dir.path());
    // Twenty rows are really in the table before deleteAll, so the zero count below comes from
    // deleting saved rows and not merely from dropping pending ones.
    for (int i = 0; i < 20; ++i) store->setInt("k" + std::to_string(i), i);
    ASSERT_TRUE(store->flush());

    store->deleteAll();
    ASSERT_TRUE(store->flush());
    EXPECT_EQ(query(dir.file(), "SELECT count(*) FROM preferences"), std::vector<std::string>{"0"});

    // Written after a deleteAll in the same flush: the delete goes first.
    store->setInt("k1", 100);
    store->deleteAll();
    store->setInt("k2", 200);
    ASSERT_TRUE(store->flush());
    // k1 was set before the deleteAll and is gone, while k2 was set after it and stays. Had the
    // flush written the rows first and deleted afterwards, the table would be empty.
    EXPECT_EQ(query(dir.file(), "SELECT key, value FROM preferences"),
              std::vector<std::string>{"k2|200"});
}

TEST(Prefs, FlushWithNothingNewDoesNoWork) {
    TempDir dir;
    auto store = PrefsStore::open(dir.path());
    store->setFloat("AudioVolume", 0.7f);
    store->setInt("Count", 3);
    ASSERT_TRUE(store->flush());

    const fs::path wal = dir.path() / "prefs.sqlite3-wal";
    // Three independent signs of work are recorded: the store's statement counter, the size of the
    // WAL and its modification time. The WAL exists at this point because the store is still open
    // and has just committed.
    const auto statements = store->stats().statements;
    const auto walSize = fs::file_size(wal);
    const auto walTime = fs::last_write_time(wal);

    EXPECT_TRUE(store->flush());
    store->setFloat("AudioVolume", 0.7f);  // same values as stored
    store->setInt("Count", 3);
    EXPECT_TRUE(store->flush());
    EXPECT_EQ(store->stats().statements, statements);
    EXPECT_EQ(fs::file_size(wal), walSize);
    EXPECT_EQ(fs::last_write_time(wal), walTime);

    // And a change is noticed, so the counter above is not simply dead.
    store->setFloat("AudioVolume", 0.6f);
    EXPECT_TRUE(store->flush());
    EXPECT_GT(store->stats().statements, statements);
    // The first flush and the one after 0.6f make two commits; the two flushes in between found
    // nothing new and are not counted.
    EXPECT_EQ(store->stats().commits, 2u);
}

TEST(Prefs, FailedFlushKeepsValuesAndRetries) {
    TempDir dir;
    LogCapture log;
    auto store = PrefsStore::open(dir.path());
    store->setInt("Count", 1);
    ASSERT_TRUE(store->flush());

    // Another process (a second copy of the game, the shell) holding the write lock.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(dir.file().c_str(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock without changing any data, so the store's flush meets a
    // busy database while the file's contents stay as they were.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    store->setInt("Count", 2);
    EXPECT_FALSE(store->flush());
    // A value set after the first failure joins the one still waiting. Both have to arrive with
    // the flush that finally succeeds, and getInt answers from the session's own value in the
    // meantime.
    store->setInt("Mission_id", 5);
    EXPECT_FALSE(store->flush());
    EXPECT_EQ(store->getInt("Count"), 2);
    EXPECT_EQ(log.at(wh::log::Level::Error).size(), 1u);  // once, not once per frame

    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_TRUE(store->flush());
    // Count is 2, not the 1 saved at the start, so the value from the first failed flush was kept
    // for the retry.
    EXPECT_EQ(query(dir.file(), "SELECT key, value FROM preferences ORDER BY key"),
              (std::vector<std::string>{"Count|2", "Mission_id|5"}));
}

// A disk that fills up: past a few dozen commits the WAL no longer fits (here a file size
// limit stands for the full disk). The store folds the WAL into the database to free its
// space, and every value of the session still reaches the file.
TEST(Prefs, AFullDiskIsRecoveredFromByRecyclingTheWal) {
    TempDir dir;
    LogCapture log;
    {
        auto store = PrefsStore::open(dir.path());
        ASSERT_TRUE(store->persistent());
        struct sigaction ignore {
        }, old{};
        // Exceeding the file size limit raises SIGXFSZ, which ends the process by default.
        // Ignored, it lets the write fail with an error the store can handle, much as a full disk
        // would.
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &old);
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit small = saved;
        // Just the soft limit is lowered, so it can be raised again afterwards. With 4096-byte
        // pages a WAL frame takes 4120 bytes, so 65536 bytes hold about 15 frames, far fewer than
        // 200 commits need.
        small.rlim_cur = 64 * 1024;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        int failed = 0;
        for (int i = 1; i <= 200; ++i) {
            store->setInt("Count", i);
            store->setFloat("AudioVolume", static_cast<float>(i) / 200);
            // Each flush that returns false adds one, so recovery has to happen inside the flush
            // that hits the limit and not in a later one.
            failed += !store->flush();
        }
        // The limit applies to the whole process, including later tests. It is lifted before the
        // signal handler goes back, so no write can meet the limit while the signal is deadly.
        setrlimit(RLIMIT_FSIZE, &saved);
        sigaction(SIGXFSZ, &old, nullptr);
        EXPECT_EQ(failed, 0);
        EXPECT_TRUE(store->saving());
    }
    EXPECT_EQ(query(dir.file(), "SELECT key, value FROM preferences ORDER BY key"),
              (std::vector<std::string>{"AudioVolume|1.0", "Count|200"}));
}

// Another copy of the game holding the save's lock as this one starts: a short hold is waited
// out; a long one leaves the session in memory, saying it is not saved, until the file can be
// opened, and then nothing of either is lost.
TEST(Prefs, ALockHeldAtStartIsWaitedOutOrRetried) {
    TempDir dir;
    {
        auto first = PrefsStore::open(dir.path());
        first->setInt("Count", 14);
        ASSERT_TRUE(first->flush());
    }
    // Takes the lock on the calling thread and returns a thread that merely releases it later, so
    // the lock is surely in place when the caller goes on to open its store. The caller must join
    // the thread.
    auto holdFor = [&](std::chrono::milliseconds hold) {
        sqlite3* other = nullptr;
        // These checks are EXPECT because ASSERT uses a bare return, which does not compile in a
        // lambda that returns a thread.
        EXPECT_EQ(sqlite3_open(dir.file().c_str(), &other), SQLITE_OK);
        // Held as a copy of the game in exclusive locking mode holds it: not even a read gets
        // in until that connection closes.
        EXPECT_EQ(sqlite3_exec(other,
                               "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; "
                               "UPDATE preferences SET value = value; COMMIT",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        // The handle and the duration are captured by value, as the locals of holdFor are gone by
        // the time the thread wakes.
        return std::thread([other, hold] {
            std::this_thread::sleep_for(hold);
            sqlite3_close(other);
        });
    };
    LogCapture log;
    {
        std::thread releaser = holdFor(std::chrono::milliseconds(500));
        auto store = PrefsStore::open(dir.path());
        // Joined before the checks, since destroying a thread that is still joinable terminates
        // the program.
        releaser.join();
        EXPECT_TRUE(store->persistent());
        EXPECT_EQ(store->getInt("Count"), 14);
    }
    {
        std::thread releaser = holdFor(std::chrono::milliseconds(3000));
        // The hold outlasts what open is willing to wait, so the store comes back without the
        // file. Count cannot be known yet; Mission_id is set in the session and has to be merged
        // with the file later.
        auto store = PrefsStore::open(dir.path());
        EXPECT_FALSE(store->persistent());
        EXPECT_FALSE(store->saving());
        store->setInt("Mission_id", 3);
        EXPECT_FALSE(store->flush());
        releaser.join();
        // The store tries the file again at intervals of kReopenEvery, so a flush straight after
        // the release could come too early to count as a retry.
        std::this_thread::sleep_for(PrefsStore::kReopenEvery);
        EXPECT_TRUE(store->flush());
        EXPECT_TRUE(store->persistent());
        EXPECT_TRUE(store->saving());
        // The late opening brings in the 14 from the file while keeping the Mission_id set in the
        // meantime.
        EXPECT_EQ(store->getInt("Count"), 14);
    }
    EXPECT_EQ(query(dir.file(), "SELECT key, value FROM preferences ORDER BY key"),
              (std::vector<std::string>{"Count|14", "Mission_id|3"}));
}

TEST(Prefs, WalStaysBoundedUnderConstantFlushing) {
    TempDir dir;
    auto store = PrefsStore::open(dir.path());
    // Two and a half times the checkpoint threshold: with about one frame per commit the threshold
    // is crossed twice, and the remaining half keeps the expected count of 2 well away from the
    // boundary.
    const int commits = PrefsStore::kCheckpointFrames * 5 / 2;
    for (int i = 0; i < commits; ++i) {
        // The value differs on each pass, because a flush of an unchanged value would commit
        // nothing and the WAL would not grow.
        store->setFloat("MusicVolume", static_cast<float>(i) / static_cast<float>(commits));
        ASSERT_TRUE(store->flush());
    }
    EXPECT_EQ(store->stats().checkpoints, 2u);
    // A WAL page is its page plus a 24-byte frame header; allow a few frames of slack.
    const auto limit = static_cast<std::uintmax_t>(PrefsStore::kCheckpointFrames + 8) * (4096 + 24);
    EXPECT_LE(fs::file_size(dir.path() / "prefs.sqlite3-wal"), limit);
}

// ---- damaged and unusable files ----------------------------------------------------------

struct DamageCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything and work
    // purely through the directory they are given.
    void (*prepare)(const TempDir& dir);
    // Whether open is expected to rename the file and start anew; false means the file is opened
    // and kept as it is.
    bool movedAside;
};

// Writes enough rows for a database of many pages, so that cutting the file removes real content.
// There is no flush call: the rows reach the file when the store is destroyed at the end of the
// function.
void fillRealDb(const TempDir& dir) {
    auto store = PrefsStore::open(dir.path());
    for (int i = 0; i < 2000; ++i)
        store->setInt("a fairly long key number " + std::to_string(i), i);
}

const DamageCase kDamageCases[] = {
    {"Garbage",
     [](const TempDir& dir) {
         std::string bytes;
         // A fixed seed gives the same bytes on each run, so a failure can be repeated.
         std::mt19937 rng(7);
         for (int i = 0; i < 10000; ++i) bytes += static_cast<char>(rng());
         writeAll(dir.file(), bytes);
     },
     true},
    {"GarbageWithWal",
     [](const TempDir& dir) {
         writeAll(dir.file(), "this is a text file, not a save\n");
         // SQLite looks for side files by name. Left behind, these two would sit beside the new
         // database as if they belonged to it, so they have to move together with the main file.
         writeAll(dir.path() / "prefs.sqlite3-wal", "old wal");
         writeAll(dir.path() / "prefs.sqlite3-shm", "old shm");
     },
     true},
    {"TruncatedDb",
     [](const TempDir& dir) {
         fillRealDb(dir);
         // The first page with its header survives, so the file still begins like a database and
         // the damage lies in the missing later pages.
         fs::resize_file(dir.file(), fs::file_size(dir.file()) / 2);
     },
     true},
    {"TruncatedMidPage",
     [](const TempDir& dir) {
         fillRealDb(dir);
         // 4096 * 3 + 100 = 12388 bytes: three whole pages and 100 bytes of a fourth, a length
         // that is not a multiple of the page size.
         fs::resize_file(dir.file(), 4096 * 3 + 100);
     },
     true},
    {"WrongColumns",
     [](const TempDir& dir) {
         execSql(dir.file(), "CREATE TABLE preferences(a, b); INSERT INTO preferences VALUES(1,2)");
     },
     true},
    {"KeyNotPrimary",
     [](const TempDir& dir) {
         // The column names are right, but without a primary key nothing stops the same key from
         // having two rows.
         execSql(dir.file(), "CREATE TABLE preferences(key TEXT, kind TEXT, value)");
     },
     true},
    {"IntegerKey",
     [](const TempDir& dir) {
         // An INTEGER PRIMARY KEY is an alias for the rowid and takes integers alone, so text keys
         // could not be stored.
         execSql(dir.file(), "CREATE TABLE preferences(key INTEGER PRIMARY KEY, kind, value)");
     },
     true},
    {"PreferencesIsAView",
     [](const TempDir& dir) {
         // A view can offer the right column names and still not accept inserts.
         execSql(dir.file(), "CREATE VIEW preferences AS SELECT 1 AS key, 2 AS kind, 3 AS value");
     },
     true},
    // Not damage: SQLite takes an empty file for an empty database.
    {"EmptyFile", [](const TempDir& dir) { writeAll(dir.file(), ""); }, false},
    // Not damage either: somebody else's tables are left alone.
    {"OtherTablesOnly",
     [](const TempDir& dir) {
         execSql(dir.file(), "CREATE TABLE notes(t); INSERT INTO notes VALUES('mine')");
     },
     false},
};

// GoogleTest finds this through the argument's namespace when it prints a parameter. Without it
// the struct would be shown as raw bytes, pointer values included.
void PrintTo(const DamageCase& c, std::ostream* os) {
    *os << c.name;
}

class PrefsDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(PrefsDamage, BrokenFileIsMovedAsideAndStoreStartsEmpty) {
    TempDir dir;
    GetParam().prepare(dir);
    // The bytes are read before open touches anything. The -wal read is empty in cases that leave
    // no such file, and the check of the side files further down is then skipped.
    const std::string before = readAll(dir.file());
    const std::string walBefore = readAll(dir.path() / "prefs.sqlite3-wal");

    LogCapture log;
    auto store = PrefsStore::open(dir.path());
    ASSERT_TRUE(store->persistent());
    EXPECT_TRUE(store->keys().empty());
    const auto broken = brokenFiles(dir.path());
    const auto errors = log.at(wh::log::Level::Error);

    if (GetParam().movedAside) {
        // ASSERT, since front() on an empty vector is undefined.
        ASSERT_FALSE(broken.empty());
        const fs::path moved = broken.front();
        // Compared inside EXPECT_TRUE so that a mismatch does not print kilobytes of binary data,
        // as EXPECT_EQ would.
        EXPECT_TRUE(readAll(moved) == before) << "the damaged file must be kept as it was";
        EXPECT_TRUE(moved.filename().string().starts_with("prefs.sqlite3.broken-"));
        if (!walBefore.empty()) {
            // The suffix follows the new name, which keeps the pair matched: SQLite would find
            // this -wal if someone opened the moved file.
            EXPECT_TRUE(readAll(fs::path(moved.string() + "-wal")) == walBefore);
            EXPECT_TRUE(fs::exists(moved.string() + "-shm"));
        }
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(dir.file().string()), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find(moved.string()), std::string::npos) << errors[0];
    } else {
        EXPECT_TRUE(broken.empty());
        EXPECT_TRUE(errors.empty());
    }

    // Whatever happened, the new store saves.
    store->setInt("Unlock_level", 2);
    ASSERT_TRUE(store->flush());
    store.reset();
    store = PrefsStore::open(dir.path());
    EXPECT_EQ(store->getInt("Unlock_level"), 2);
    // Opening the replacement must not move anything else aside, so the number of broken files is
    // the same as after the first open.
    EXPECT_EQ(brokenFiles(dir.path()).size(), broken.size());
}

INSTANTIATE_TEST_SUITE_P(Prefs, PrefsDamage, ::testing::ValuesIn(kDamageCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Prefs, SecondDamageInOneSecondGetsItsOwnName) {
    TempDir dir;
    LogCapture log;
    for (int i = 0; i < 3; ++i) {
        writeAll(dir.file(), "garbage " + std::to_string(i));
        // The returned store is a temporary and closes at the end of this statement, so the next
        // pass overwrites a file that nobody has open.
        PrefsStore::open(dir.path());
    }
    const auto broken = brokenFiles(dir.path());
    std::vector<std::string> contents;
    for (const auto& p : broken) contents.push_back(readAll(p));
    // Sorted by content, because the test cares that all three files survived and not how they
    // were named. A rename onto an existing name would have lost one of them.
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (std::vector<std::string>{"garbage 0", "garbage 1", "garbage 2"}));
}

TEST(Prefs, UnreadableRowsAreSkippedAndTheRestKept) {
    TempDir dir;
    execSql(dir.file(),
            "CREATE TABLE preferences(key TEXT PRIMARY KEY, kind TEXT NOT NULL, value NOT NULL);"
            "INSERT INTO preferences VALUES('good', 'int', 5), ('f', 'float', 1.5),"
            "('fint', 'float', 2), ('text', 'int', 'abc'), ('big', 'int', 1099511627776),"
            "('weird', 'bool', 1), ('real as int', 'int', 1.5)");
    LogCapture log;
    auto store = PrefsStore::open(dir.path());
    // Four of the seven rows do not fit: text under 'int', 1099511627776 (2 to the 40th, too large
    // for an int), the unknown kind 'bool', and 1.5 under 'int'. An integer under 'float' is
    // accepted, so 'fint' reads as 2.0.
    EXPECT_EQ(store->keys(), (std::vector<std::string>{"f", "fint", "good"}));
    EXPECT_EQ(store->getInt("good"), 5);
    EXPECT_EQ(store->getFloat("f"), 1.5f);
    EXPECT_EQ(store->getFloat("fint"), 2.0f);
    EXPECT_EQ(log.at(wh::log::Level::Warning).size(), 1u);
    EXPECT_TRUE(log.at(wh::log::Level::Error).empty());
    EXPECT_TRUE(brokenFiles(dir.path()).empty());
    store.reset();
    // Skipped rows are ignored in memory but stay in the file: after closing, all seven are still
    // there.
    EXPECT_EQ(query(dir.file(), "SELECT count(*) FROM preferences"), std::vector<std::string>{"7"});
}

TEST(Prefs, UnusableLocationFallsBackToMemory) {
    TempDir dir;
    struct Case {
        const char* name;
        fs::path dataDir;
        bool keepsTrying;  // the file itself could not be opened: that may pass
    };
    // Run as root in CI, so permissions cannot make a directory unwritable; these cannot be
    // written by anyone.
    writeAll(dir.path() / "plain-file", "x");
    // A directory takes the very name of the save file, so the data directory is fine but the
    // database cannot be opened.
    fs::create_directories(dir.path() / "file-is-a-dir" / PrefsStore::kFileName);
    const Case cases[] = {
        {"data dir below a regular file", dir.path() / "plain-file" / "wolfhunt", false},
        {"save path is a directory", dir.path() / "file-is-a-dir", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        auto store = PrefsStore::open(c.dataDir);
        EXPECT_FALSE(store->persistent());
        ASSERT_EQ(log.at(wh::log::Level::Error).size(), 1u);
        EXPECT_NE(log.at(wh::log::Level::Error)[0].find(c.dataDir.string()), std::string::npos);
        store->setInt("Count", 4);
        // Either way the session is not being saved, and says so; one that gave up at once
        // plays on in memory, one that keeps trying holds the values for the file.
        EXPECT_EQ(store->flush(), !c.keepsTrying);
        EXPECT_FALSE(store->saving());
        EXPECT_FALSE(store->saveProblem().empty());
        EXPECT_EQ(store->getInt("Count"), 4);
    }
    // The obstacle is still in place under its own name: a directory is not treated as a damaged
    // save and moved aside.
    EXPECT_TRUE(fs::is_directory(dir.path() / "file-is-a-dir" / PrefsStore::kFileName));
}

// ---- data directory ----------------------------------------------------------------------

std::map<std::string, std::string> g_fakeEnv;
// Has the shape of getenv, a plain function pointer without state, which is why the variables live
// in a global map. An unset name gives null, while a variable set to an empty string gives a
// pointer to that string; the cases need both.
const char* fakeEnv(const char* name) {
    const auto it = g_fakeEnv.find(name);
    return it == g_fakeEnv.end() ? nullptr : it->second.c_str();
}

TEST(Prefs, DataDirResolution) {
    TempDir dir;
    const std::string root = dir.path().string();
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        std::string expected;
    };
    // The order of preference is the last --data-dir, then an absolute XDG_DATA_HOME, then HOME. A
    // flag's path is used as given, while the two variables get the game's subdirectory appended.
    // A flag at the end without a value counts as no flag.
    const Case cases[] = {
        {"flag wins",
         {"wolfhunt", "--data-dir", root + "/flag"},
         {{"XDG_DATA_HOME", root}},
         root + "/flag"},
        {"flag with =", {"--data-dir=" + root + "/eq"}, {}, root + "/eq"},
        {"last flag wins",
         {"--data-dir", root + "/one", "--data-dir", root + "/two"},
         {},
         root + "/two"},
        {"xdg",
         {"wolfhunt"},
         {{"XDG_DATA_HOME", root + "/xdg"}, {"HOME", root + "/h"}},
         root + "/xdg/wolfhunt"},
        {"relative xdg is ignored",
         {},
         {{"XDG_DATA_HOME", "rel"}, {"HOME", root + "/h"}},
         root + "/h/.local/share/wolfhunt"},
        {"empty xdg is ignored",
         {},
         {{"XDG_DATA_HOME", ""}, {"HOME", root + "/h2"}},
         root + "/h2/.local/share/wolfhunt"},
        {"flag without value",
         {"--data-dir"},
         {{"HOME", root + "/h3"}},
         root + "/h3/.local/share/wolfhunt"},
    };
    LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_fakeEnv = c.env;
        const fs::path got = wh::resolveDataDir(c.args, fakeEnv);
        EXPECT_EQ(got, fs::path(c.expected));
        // None of the expected directories exists beforehand and no two cases expect the same one,
        // so this shows that resolving also created the directory.
        EXPECT_TRUE(fs::is_directory(got));
    }
    g_fakeEnv.clear();
}

// ---- the world's store ---------------------------------------------------------------------

// The world saves its store by itself: not in every frame that writes, but within a save
// interval of real time, and at once at a scene load, a loss of focus and a move to the
// background.
TEST(Prefs, WorldSavesWrittenKeysBatchedAndAtLoadsFocusLossAndBackground) {
    TempDir dir;
    auto store = PrefsStore::open(dir.path());
    ASSERT_TRUE(store->persistent());
    // The world is given a raw pointer, so the store is declared first and outlives it.
    wh::World world(wh::WorldConfig{{}, 1, store.get()});
    EXPECT_EQ(&world.prefs(), store.get());
    const auto commits = [&] { return store->stats().commits; };

    world.step(0.01f);
    EXPECT_EQ(commits(), 0u) << "a frame that writes nothing saves nothing";
    // A key written every frame for a second is saved a few times, not sixty.
    const auto t0 = std::chrono::steady_clock::now();
    int frames = 0;
    while (std::chrono::steady_clock::now() - t0 < std::chrono::seconds(1)) {
        store->setInt("Count", ++frames);
        world.step(0.01f);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GE(commits(), 2u);
    // One second holds 1 / kSaveInterval intervals; the extra one on each side allows for a save
    // at the start and for rounding at the end.
    EXPECT_LE(commits(), 1 + static_cast<uint64_t>(1.0 / wh::World::kSaveInterval) + 1);
    // Batching is also measured against the frames that really ran, since a slow machine may
    // manage far fewer than the 10 ms sleep suggests.
    EXPECT_GT(frames, static_cast<int>(commits()) * 3);

    // Right after a save, a focus loss and a scene load still save what was written.
    std::this_thread::sleep_for(std::chrono::duration<double>(wh::World::kSaveInterval));
    // Saves what the loop left unsaved and starts a new interval, so the commits counted below
    // come from the events and not from the timer.
    world.step(0.01f);
    const auto before = commits();
    store->setInt("Count", -1);
    world.sendFocus(false);
    EXPECT_EQ(commits(), before + 1);
    store->setInt("Count", -2);
    world.loadScene("core_demo");
    world.step(0.01f);
    EXPECT_EQ(commits(), before + 2);
    store->setInt("Count", -3);
    world.system<wh::AppServices>()->enterBackground();
    EXPECT_EQ(commits(), before + 3);
    // A second store on the same directory reads just what has been committed, which shows that
    // the last value is in the file while the first store is still open.
    EXPECT_EQ(PrefsStore::open(dir.path())->getInt("Count"), -3);
}

TEST(Prefs, WorldWithoutAStoreKeepsOneInMemory) {
    // Two worlds with default settings: a shared in-memory store would let the key written in one
    // show up in the other.
    wh::World a, b;
    a.prefs().setInt("Count", 3);
    EXPECT_FALSE(a.prefs().persistent());
    EXPECT_EQ(a.prefs().getInt("Count"), 3);
    EXPECT_FALSE(b.prefs().hasKey("Count")) << "each world has its own";
}

// ---- crashes -----------------------------------------------------------------------------

const std::string kChild = std::string(WH_BINARY_DIR) + "/prefs_crash_child";

// The process and the pipe end both belong to the caller, which has to wait for the pid and close
// the descriptor.
struct Child {
    pid_t pid = -1;
    int out = -1;  // read end of the child's stdout
};

Child spawnChild(const fs::path& dir, const char* mode) {
    int fds[2];
    // With O_CLOEXEC neither pipe end is inherited by itself. The dup2 action below makes a copy
    // on stdout without that flag, so the child holds exactly one write end.
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    const std::string dirArg = dir.string();
    char* argv[] = {const_cast<char*>(kChild.c_str()), const_cast<char*>(dirArg.c_str()),
                    const_cast<char*>(mode), nullptr};
    Child c;
    // posix_spawn returns the error number instead of setting errno, so rc is what goes to
    // strerror.
    const int rc = posix_spawn(&c.pid, kChild.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to give up its write end, or reading would not see the end of the pipe once
    // the child is dead.
    close(fds[1]);
    if (rc != 0) throw std::runtime_error("posix_spawn " + kChild + ": " + std::strerror(rc));
    c.out = fds[0];
    return c;
}

// Reads what the child wrote until it closes its end, or until the deadline.
std::string readUntil(int fd, std::chrono::steady_clock::time_point deadline, bool stopAtLine) {
    std::string got;
    char buf[4096];
    for (;;) {
        // Recomputed on each pass, so that output arriving in small pieces cannot stretch the wait
        // beyond the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
        // The whole chunk is kept, so the result may run past the first newline; the caller counts
        // the lines it really received.
        if (stopAtLine && got.find('\n') != std::string::npos) break;
    }
    return got;
}

// Returns the wait status so the caller can tell the two endings apart. A child that had already
// stopped is still unreaped, so the pid remains valid, the signal changes nothing and the status
// shows how it ended by itself.
int killAndReap(const Child& c) {
    kill(c.pid, SIGKILL);
    int status = 0;
    waitpid(c.pid, &status, 0);
    return status;
}

TEST(PrefsCrash, UnflushedWritesAreLostFlushedOnesKept) {
    TempDir dir;
    const Child c = spawnChild(dir.path(), "unflushed");
    int status = 0;
    waitpid(c.pid, &status, 0);
    close(c.out);
    // The test sends no signal here: the child has to die by SIGKILL on its own, which gives the
    // store no chance to save in a destructor.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

    auto store = PrefsStore::open(dir.path());
    EXPECT_EQ(store->getInt("kept"), 1);
    EXPECT_FALSE(store->hasKey("lost"));
}

// A clean exit leaves the save as one file: a -wal beside it would be replayed into whatever
// file is later put in its place (a copy, a restored backup).
TEST(PrefsCrash, CleanExitSavesEverythingInOneFile) {
    TempDir dir;
    const Child c = spawnChild(dir.path(), "clean");
    int status = 0;
    waitpid(c.pid, &status, 0);
    close(c.out);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    // Checked before the store is opened below, because opening creates the side files anew.
    EXPECT_FALSE(fs::exists(dir.path() / "prefs.sqlite3-wal"));
    EXPECT_FALSE(fs::exists(dir.path() / "prefs.sqlite3-shm"));
    EXPECT_EQ(PrefsStore::open(dir.path())->getInt("clean"), 7);
}

TEST(PrefsCrash, KilledAtRandomNeverLosesAFlushedValue) {
    TempDir dir;
    const unsigned seed = std::random_device{}();
    // Attached to each failure message, so the random delays of a failing run can be drawn again.
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    using Clock = std::chrono::steady_clock;
    using std::chrono::microseconds;

    constexpr int kRounds = 40;
    int roundsWithFlushes = 0;
    int durable = 0;  // the sequence number found on disk after the last round
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const Child c = spawnChild(dir.path(), "loop");
        std::string out;
        // Every fourth round is killed without waiting for it to open, which lands some kills
        // in the open itself (recovery of the WAL the last kill left, the checkpoint).
        if (round % 4 != 0) {
            out = readUntil(c.out, Clock::now() + std::chrono::seconds(10), true);
            ASSERT_TRUE(out.starts_with("ready ")) << "child said: " << out;
            // Most kills land among the flushes, however slowly a loaded machine starts the
            // child: wait for its first acknowledged flush before the random wait.
            while (std::count(out.begin(), out.end(), '\n') < 2) {
                std::string more = readUntil(c.out, Clock::now() + std::chrono::seconds(10), true);
                // Empty means ten seconds without output or a closed pipe. The loop gives up, and
                // the status check after the kill tells whether the child had stopped by itself.
                if (more.empty()) break;
                out += more;
            }
        }
        std::this_thread::sleep_for(microseconds(std::uniform_int_distribution(0, 15000)(rng)));
        const int status = killAndReap(c);
        // Bytes already in the pipe outlive the child. Without them acked would be too low, and a
        // correct save would look more than one step ahead.
        out += readUntil(c.out, Clock::now() + std::chrono::seconds(10), false);
        close(c.out);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the child stopped by itself, status " << status << ", output:\n"
            << out;

        // The last sequence number whose flush returned.
        int acked = durable;
        int flushes = 0;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with("ready ")) {
                // The number after "ready" restarts the count from the child's own report; the
                // bare numbers that follow are flushes that returned.
                acked = std::stoi(line.substr(6));
            } else if (!line.empty()) {
                acked = std::stoi(line);
                ++flushes;
            }
        }
        // Rounds 0, 4, 8 and so on, 10 of the 40, may be killed before any flush. The other 30
        // wait for one, which leaves room above the 20 that the final check has to exceed.
        if (flushes > 0) ++roundsWithFlushes;

        LogCapture log;
        auto store = PrefsStore::open(dir.path());
        ASSERT_TRUE(store->persistent());
        // A WAL left by a killed process is ordinary recovery, so it must produce neither an error
        // nor a file moved aside.
        EXPECT_TRUE(log.at(wh::log::Level::Error).empty());
        ASSERT_TRUE(brokenFiles(dir.path()).empty());

        const int seq = store->getInt("seq");
        // One more than acknowledged is fine: killed between the flush and the print.
        ASSERT_GE(seq, acked);
        ASSERT_LE(seq, acked + 1);
        durable = seq;
        // All of one flush or none of it: the whole save matches seq.
        EXPECT_EQ(store->getFloat("half"), static_cast<float>(seq) * 0.5f);
        // A saved sequence always comes with "seq" and "half"; at seq 0 nothing has been committed
        // and the store must be empty.
        std::size_t expectedKeys = seq > 0 ? 2 : 0;
        // The numbered keys form a ring of 50 slots. At seq 120 the loop goes from 120 down to 71:
        // k20 holds 120, k19 holds 119 and k21 still holds 71, for 52 keys in total. At seq 3
        // there are three slots and 5 keys.
        for (int s = seq; s >= 1 && s > seq - 50; --s) {
            EXPECT_EQ(store->getInt("k" + std::to_string(s % 50), -1), s) << "seq " << seq;
            ++expectedKeys;
        }
        // The exact count also catches keys that should not be there, which the lookups above
        // would miss.
        EXPECT_EQ(store->keys().size(), expectedKeys);
    }
    // Otherwise the test proved nothing: the kills all came too early.
    EXPECT_GT(roundsWithFlushes, kRounds / 2);
}

}  // namespace
