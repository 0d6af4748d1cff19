// Stored preferences: the game's only save data, a flat map from string keys to ints and floats.
//
// Format. One SQLite file, <data dir>/prefs.sqlite3, holding
//     CREATE TABLE preferences(key TEXT PRIMARY KEY, kind TEXT NOT NULL, value NOT NULL)
// with kind 'int' (value an INTEGER) or 'float' (value a REAL), so a save can be read or fixed
// with the sqlite3 shell. Keys are any strings and are always bound as parameters.
//
// Reads and writes. The whole table is loaded at open; every read is served from memory. A
// write changes memory and marks the key dirty, unless the value stored is already the same
// (the menu rewrites its sliders every frame). An int key read as a float, or the reverse,
// reads as absent.
//
// When values are durable. flush() writes the dirty keys (and a pending deleteAll) in one
// transaction. The file is in WAL mode with synchronous=FULL, so the commit fsyncs the WAL and a
// value is on disk, safe against a crash of the process or of the machine, once flush()
// returns true. A flush with nothing dirty touches neither SQLite nor the disk. Measured with
// bench/bench_prefs (the menu: two slider writes and two flushes per frame) a commit costs about
// 0.2 ms median and 0.35 ms at p99; the disk stalls now and then (the worst frame of a few
// thousand: 4 to 10 ms). Both sliders dragged at once cost 0.4 ms a frame. That is inside the 1 ms
// the menu frame allows for saving, so the commit stays synchronous and flush() keeps its simple
// promise, instead of handing commits to a writer thread. If a commit fails (disk full, another
// process holding the lock) the keys stay dirty and the next flush retries; the error is logged
// once per run of failures.
//
// Checkpoints. SQLite's automatic checkpoint is off: it would land, unannounced, in whichever
// frame's commit crossed its threshold. Instead the store checkpoints the WAL into the database
// at open and close, and after a commit that leaves the WAL above kCheckpointFrames pages
// (about 1000 slider commits, 4 MB) it runs a passive checkpoint: that frame pays one more fsync,
// about 0.3 ms on top of its commit. The WAL then restarts from its beginning, so it never grows
// past a few MB.
//
// Recovery. A file that is not a database, fails PRAGMA quick_check, or holds a preferences
// table whose columns we cannot use, is renamed with its -wal and -shm to
// prefs.sqlite3.broken-YYYYMMDD-HHMMSS (kept for a bug report), an error naming both files is
// logged, and the store starts empty. Rows that are individually unreadable (an unknown kind,
// a text value) are skipped with a warning and left in the file. If the directory cannot be
// written, the error is logged and the store runs in memory, seeded from the file when it can
// be read: the game plays on, nothing is saved.
//
// Exit and signals. The destructor flushes and closes the file; the last connection to close
// folds the WAL into the database and deletes it, so after a clean exit the save is the one
// file prefs.sqlite3, safe to copy. The store installs no signal handlers: on SIGINT/SIGTERM
// the app's handler should only set a volatile std::sig_atomic_t flag, and the main loop,
// seeing it, returns from main. SQLite must never be entered from a handler.
//
// Who flushes. The game reaches its store as its world's (World::prefs(), given through
// WorldConfig); the world flushes it a few times a second when keys changed and at every scene
// load, loss of focus and move to the background (see World::prefs()), so a crash loses at most
// the last half second. The menu's own per-frame flushes are on top of that.
//
// Threads. A store is used from the thread of the world it belongs to only; it starts no
// threads of its own. Two worlds on two threads each have their own store.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace wh {

using PrefValue = std::variant<int, float>;

// The directory saves live in: "--data-dir DIR" (or "--data-dir=DIR") from args, else
// $XDG_DATA_HOME/wolfhunt, else ~/.local/share/wolfhunt. Created if missing; a failure to create
// it is logged, and PrefsStore::open then falls back to memory. getenv is a parameter so tests
// need not touch the process environment.
using EnvLookup = const char* (*)(const char*);
std::filesystem::path resolveDataDir(std::span<const std::string> args, EnvLookup env = nullptr);

class PrefsStore {
  public:
    static constexpr const char* kFileName = "prefs.sqlite3";
    // WAL size, in pages, above which a flush ends with a passive checkpoint.
    static constexpr int kCheckpointFrames = 1000;
    // How long opening waits for a lock held elsewhere, and a commit on the frame.
    static constexpr int kOpenWaitMs = 2000;
    static constexpr int kCommitWaitMs = 50;
    // A store that could not open its file tries again at a flush this long after the last try.
    static constexpr std::chrono::milliseconds kReopenEvery{1000};

    // Opens (or creates) dir/prefs.sqlite3. Never fails: see "Recovery" above.
    static std::unique_ptr<PrefsStore> open(const std::filesystem::path& dir);
    // A store that never touches the disk.
    static std::unique_ptr<PrefsStore> inMemory();

    ~PrefsStore();
    PrefsStore(const PrefsStore&) = delete;
    PrefsStore& operator=(const PrefsStore&) = delete;

    int getInt(std::string_view key, int def = 0) const;
    float getFloat(std::string_view key, float def = 0.0f) const;
    void setInt(std::string_view key, int value);
    // NaN cannot be stored (SQLite turns it into NULL); such a write is dropped with a warning.
    void setFloat(std::string_view key, float value);
    bool hasKey(std::string_view key) const;
    void deleteAll();
    // Returns false if the commit failed; the values stay dirty and in memory.
    bool flush();
    // Something was written since the last successful flush.
    bool dirty() const { return !dirty_.empty() || pendingDeleteAll_; }

    std::optional<PrefValue> value(std::string_view key) const;
    std::vector<std::string> keys() const;  // sorted

    // True when backed by a file (false for inMemory() and for the fallback after an error).
    bool persistent() const { return db_ != nullptr; }
    // Why the session's progress is not on disk now: the last flush failed (a full disk, a
    // lock held elsewhere), or the file could not be opened yet and the store keeps trying.
    // Empty while saving works. The front ends show it to the player and report it at exit.
    const std::string& saveProblem() const { return problem_; }
    bool saving() const { return problem_.empty(); }
    const std::filesystem::path& file() const { return file_; }

    // What the store has asked of SQLite, for tests and benchmarks.
    struct Stats {
        std::uint64_t statements = 0;  // every SQL statement SQLite started to run
        std::uint64_t commits = 0;
        std::uint64_t checkpoints = 0;
    };
    const Stats& stats() const { return stats_; }

  private:
    struct Entry {
        PrefValue value;
        bool dirty = false;
    };
    enum class OpenResult { Ok, Damaged, Unavailable };

    PrefsStore() = default;
    OpenResult openFile(const std::filesystem::path& file, std::string& why);
    OpenResult checkAndLoad(std::string& why);
    void loadReadOnly(const std::filesystem::path& file);
    void mergeRows(std::map<std::string, PrefValue, std::less<>>& rows);
    void closeDb();
    void write(std::string_view key, PrefValue value);
    bool commitDirty(std::string& why, int& failedRc);
    void checkpointIfLarge();

    using Entries = std::map<std::string, Entry, std::less<>>;
    Entries entries_;
    // The keys written since the last successful flush. Map iterators stay valid because only
    // deleteAll erases, and it empties this list too.
    std::vector<Entries::iterator> dirty_;
    bool pendingDeleteAll_ = false;
    bool flushFailing_ = false;
    bool retryOpen_ = false;  // the file could not be opened for a reason that may pass
    std::chrono::steady_clock::time_point lastOpenTry_;
    std::string problem_;

    std::filesystem::path file_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* upsert_ = nullptr;
    std::vector<sqlite3_stmt*> control_;  // BEGIN IMMEDIATE, COMMIT, ROLLBACK, DELETE
    int walFrames_ = 0;
    int checkpointAt_ = kCheckpointFrames;
    Stats stats_;
};

}  // namespace wh
