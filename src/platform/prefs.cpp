#include "platform/prefs.h"

#include <pwd.h>
#include <sqlite3.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <utility>

#include "platform/log.h"

namespace fs = std::filesystem;

namespace wh {
namespace {

constexpr const char* kCreateTable =
    "CREATE TABLE preferences(key TEXT PRIMARY KEY, kind TEXT NOT NULL, value NOT NULL)";
constexpr const char* kUpsert =
    "INSERT INTO preferences(key, kind, value) VALUES(?1, ?2, ?3) "
    "ON CONFLICT(key) DO UPDATE SET kind = excluded.kind, value = excluded.value";

// Finalises on every path out of a function, so that an early return cannot leave a statement
// open and keep sqlite3_close from closing.
class Stmt {
  public:
    Stmt() = default;
    ~Stmt() { sqlite3_finalize(s_); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    int prepare(sqlite3* db, const char* sql) {
        sqlite3_finalize(s_);
        s_ = nullptr;
        return sqlite3_prepare_v2(db, sql, -1, &s_, nullptr);
    }
    sqlite3_stmt* get() const { return s_; }
    sqlite3_stmt* release() { return std::exchange(s_, nullptr); }

  private:
    sqlite3_stmt* s_ = nullptr;
};

std::string columnText(sqlite3_stmt* s, int col) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s, col)))
             : std::string();
}

// Damage is a property of the file and is cured by moving it aside; anything else (permissions,
// locks, a full disk) is a property of the machine, and the file must be left alone.
bool isDamage(int rc) {
    const int primary = rc & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT || primary == SQLITE_FORMAT;
}

std::string describe(sqlite3* db, int rc) {
    std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    if (msg.empty()) msg = sqlite3_errstr(rc);
    return msg;
}

bool sameValue(const PrefValue& a, const PrefValue& b) {
    if (a.index() != b.index()) return false;
    if (const int* i = std::get_if<int>(&a)) return *i == std::get<int>(b);
    // Bitwise, so that a write of -0.0 over 0.0 is still saved.
    return std::bit_cast<std::uint32_t>(std::get<float>(a)) ==
           std::bit_cast<std::uint32_t>(std::get<float>(b));
}

std::string timestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &local);
    return buf;
}

fs::path withSuffix(const fs::path& p, std::string_view suffix) {
    fs::path out = p;
    out += std::string(suffix);
    return out;
}

// Renames file, and its -wal and -shm beside it, to file.broken-<time>. Returns the new name of
// the main file. A -wal that cannot be moved is deleted instead: left beside a fresh database it
// would be replayed into it.
std::optional<fs::path> moveAside(const fs::path& file, std::string& why) {
    const fs::path base = withSuffix(file, ".broken-" + timestamp());
    fs::path target = base;
    std::error_code ec;
    for (int n = 2; fs::exists(target, ec) || fs::exists(withSuffix(target, "-wal"), ec); ++n) {
        target = withSuffix(base, "-" + std::to_string(n));
    }
    fs::rename(file, target, ec);
    if (ec) {
        why = ec.message();
        return std::nullopt;
    }
    for (const char* suffix : {"-wal", "-shm"}) {
        const fs::path from = withSuffix(file, suffix);
        if (!fs::exists(from, ec)) continue;
        fs::rename(from, withSuffix(target, suffix), ec);
        if (!ec) continue;
        log::warning("prefs: could not move " + from.string() + " aside (" + ec.message() +
                     "); deleting it");
        if (!fs::remove(from, ec) && std::string_view(suffix) == "-wal") {
            why = "cannot move or delete " + from.string() + ": " + ec.message();
            return std::nullopt;
        }
    }
    return target;
}

// Reads every row of the preferences table into out. Rows we cannot make sense of are left
// in the file and skipped with one warning, so that a hand edit gone wrong costs only that row.
int loadRows(sqlite3* db, const fs::path& file,
             std::map<std::string, PrefValue, std::less<>>& out) {
    Stmt s;
    int rc = s.prepare(db, "SELECT key, kind, value FROM preferences");
    if (rc != SQLITE_OK) return rc;
    int skipped = 0;
    std::string firstSkipped;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
        sqlite3_stmt* r = s.get();
        const std::string kind = columnText(r, 1);
        const int type = sqlite3_column_type(r, 2);
        std::optional<PrefValue> v;
        if (sqlite3_column_type(r, 0) != SQLITE_NULL) {
            if (kind == "int" && type == SQLITE_INTEGER) {
                const sqlite3_int64 i = sqlite3_column_int64(r, 2);
                if (i >= INT_MIN && i <= INT_MAX) v = static_cast<int>(i);
            } else if (kind == "float" && (type == SQLITE_FLOAT || type == SQLITE_INTEGER)) {
                v = static_cast<float>(sqlite3_column_double(r, 2));
            }
        }
        if (v) {
            out.insert_or_assign(columnText(r, 0), *v);
        } else if (skipped++ == 0) {
            firstSkipped = columnText(r, 0);
        }
    }
    if (skipped > 0) {
        log::warning("prefs: " + file.string() + ": skipped " + std::to_string(skipped) +
                     " unreadable row(s), first key \"" + firstSkipped + "\"");
    }
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

std::string uriEscape(const std::string& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if (c == '%' || c == '?' || c == '#' || c < 0x20 || c >= 0x7f) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

fs::path resolveDataDir(std::span<const std::string> args, EnvLookup env) {
    if (!env) env = [](const char* name) -> const char* { return std::getenv(name); };
    std::optional<fs::path> dir;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        constexpr std::string_view kFlag = "--data-dir";
        if (a == kFlag) {
            if (i + 1 < args.size()) {
                dir = args[++i];
            } else {
                log::warning("--data-dir needs a directory; using the default");
            }
        } else if (a.starts_with(kFlag) && a.size() > kFlag.size() && a[kFlag.size()] == '=') {
            dir = a.substr(kFlag.size() + 1);
        }
    }
    if (!dir) {
        // Relative XDG values are invalid and must be ignored.
        const char* xdg = env("XDG_DATA_HOME");
        if (xdg && *xdg == '/') {
            dir = fs::path(xdg) / "wolfhunt";
        } else {
            const char* home = env("HOME");
            if (!home || !*home) {
                const passwd* pw = getpwuid(getuid());
                home = pw && pw->pw_dir && *pw->pw_dir ? pw->pw_dir : ".";
            }
            dir = fs::path(home) / ".local" / "share" / "wolfhunt";
        }
    }
    std::error_code ec;
    fs::create_directories(*dir, ec);
    if (ec) log::error("cannot create data directory " + dir->string() + ": " + ec.message());
    return *dir;
}

// ---- PrefsStore: opening -----------------------------------------------------------------

std::unique_ptr<PrefsStore> PrefsStore::inMemory() {
    return std::unique_ptr<PrefsStore>(new PrefsStore());
}

std::unique_ptr<PrefsStore> PrefsStore::open(const fs::path& dir) {
    std::unique_ptr<PrefsStore> store(new PrefsStore());
    const fs::path file = dir / kFileName;
    store->file_ = file;

    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        log::error("prefs: cannot create " + dir.string() + " (" + ec.message() +
                   "); preferences will not be saved this session");
        store->problem_ = "cannot create " + dir.string() + ": " + ec.message();
        return store;
    }

    std::string why;
    OpenResult result = store->openFile(file, why);
    if (result == OpenResult::Damaged) {
        std::string moveWhy;
        const std::optional<fs::path> moved = moveAside(file, moveWhy);
        if (!moved) {
            log::error("prefs: " + file.string() + " is damaged (" + why +
                       ") and could not be moved aside (" + moveWhy +
                       "); preferences will not be saved this session");
            store->problem_ = "the save is damaged and cannot be moved aside: " + moveWhy;
            return store;
        }
        log::error("prefs: " + file.string() + " is damaged (" + why + "); moved it to " +
                   moved->string() + " and starting with empty preferences");
        result = store->openFile(file, why);
    }
    if (result == OpenResult::Ok) return store;

    if (result == OpenResult::Unavailable) {
        // A lock, a full disk, a read-only moment: things that pass. Keep trying at every
        // flush; what the session writes waits in memory until the file takes it.
        log::error("prefs: cannot save to " + file.string() + " (" + why +
                   "); will keep trying, and the game says so while it cannot");
        store->loadReadOnly(file);
        store->retryOpen_ = true;
        store->problem_ = why;
        store->lastOpenTry_ = std::chrono::steady_clock::now();
        return store;
    }
    log::error("prefs: cannot save to " + file.string() + " (" + why +
               "); preferences will not be saved this session");
    store->problem_ = why;
    return store;
}

PrefsStore::OpenResult PrefsStore::openFile(const fs::path& file, std::string& why) {
    const int rc =
        sqlite3_open_v2(file.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    OpenResult result;
    if (rc != SQLITE_OK) {
        why = describe(db_, rc);
        result = isDamage(rc) ? OpenResult::Damaged : OpenResult::Unavailable;
    } else {
        sqlite3_extended_result_codes(db_, 1);
        // Closing the last connection checkpoints and deletes the WAL. For a damaged file that
        // would rewrite the evidence; closeDb() turns it back on for a healthy one.
        sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        sqlite3_trace_v2(
            db_, SQLITE_TRACE_STMT,
            [](unsigned, void* ctx, void*, void*) {
                ++static_cast<Stats*>(ctx)->statements;
                return 0;
            },
            &stats_);
        // At start-up nothing waits on us yet: another copy of the game (or the shell) holding
        // the lock for a moment is waited out. Afterwards commits wait on the frame, so only
        // briefly; a busy commit is retried at the next flush.
        sqlite3_busy_timeout(db_, kOpenWaitMs);
        result = checkAndLoad(why);
        if (db_) sqlite3_busy_timeout(db_, kCommitWaitMs);
    }
    // Memory is left as it is: at start-up it is empty, and a store opening its file late
    // holds the session's own values.
    if (result != OpenResult::Ok) closeDb();
    return result;
}

PrefsStore::OpenResult PrefsStore::checkAndLoad(std::string& why) {
    auto fail = [&](int rc) {
        why = describe(db_, rc);
        return isDamage(rc) ? OpenResult::Damaged : OpenResult::Unavailable;
    };
    if (sqlite3_db_readonly(db_, "main") == 1) {
        why = "the file is read-only";
        return OpenResult::Unavailable;
    }

    // Everything that can find damage runs before the switch to WAL, which writes the header: a
    // file we move aside should be the file as we found it.
    Stmt s;
    int rc = s.prepare(db_, "PRAGMA quick_check");
    if (rc == SQLITE_OK) rc = sqlite3_step(s.get());
    if (rc != SQLITE_ROW) return fail(rc);
    if (const std::string verdict = columnText(s.get(), 0); verdict != "ok") {
        why = "quick_check: " + verdict;
        return OpenResult::Damaged;
    }

    // The table must be exactly ours: any other column could be NOT NULL without a default and
    // fail every insert, and the upsert needs key to be the one primary key.
    rc = s.prepare(db_, "SELECT type FROM sqlite_master WHERE name = 'preferences' COLLATE NOCASE");
    if (rc == SQLITE_OK) rc = sqlite3_step(s.get());
    const bool haveTable = rc == SQLITE_ROW;
    if (rc == SQLITE_DONE) {
        // A new file, or someone else's database: ours is created below.
    } else if (rc != SQLITE_ROW) {
        return fail(rc);
    } else {
        if (const std::string type = columnText(s.get(), 0); type != "table") {
            why = "preferences is a " + type + ", not a table";
            return OpenResult::Damaged;
        }
        // A key declared INTEGER PRIMARY KEY would refuse every text key we insert.
        rc = s.prepare(db_,
                       "SELECT lower(name), pk, lower(name) <> 'key' OR lower(type) = 'text' "
                       "FROM pragma_table_info('preferences')");
        if (rc != SQLITE_OK) return fail(rc);
        std::map<std::string, int> columns;
        bool keyIsText = false;
        while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
            const std::string name = columnText(s.get(), 0);
            columns[name] = sqlite3_column_int(s.get(), 1);
            if (name == "key") keyIsText = sqlite3_column_int(s.get(), 2) != 0;
        }
        if (rc != SQLITE_DONE) return fail(rc);
        const std::map<std::string, int> expected{{"key", 1}, {"kind", 0}, {"value", 0}};
        if (columns != expected || !keyIsText) {
            why = "table preferences has columns (";
            for (const auto& [name, pk] : columns) {
                why += (why.back() == '(' ? "" : ", ") + name + (pk ? " primary key" : "");
            }
            why += "), not (key text primary key, kind, value)";
            return OpenResult::Damaged;
        }
    }

    std::map<std::string, PrefValue, std::less<>> rows;
    if (haveTable) rc = loadRows(db_, file_, rows);
    if (haveTable && rc != SQLITE_OK) return fail(rc);

    rc = s.prepare(db_, "PRAGMA journal_mode=WAL");
    if (rc == SQLITE_OK) rc = sqlite3_step(s.get());
    if (rc != SQLITE_ROW) return fail(rc);
    if (const std::string mode = columnText(s.get(), 0); mode != "wal") {
        why = "cannot use WAL mode (journal mode is " + mode + ")";
        return OpenResult::Unavailable;
    }
    rc = sqlite3_exec(db_, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return fail(rc);
    if (!haveTable) {
        rc = sqlite3_exec(db_, kCreateTable, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) return fail(rc);
    }

    Stmt upsert;
    rc = upsert.prepare(db_, kUpsert);
    if (rc != SQLITE_OK) return fail(rc);
    for (const char* sql : {"BEGIN IMMEDIATE", "COMMIT", "ROLLBACK", "DELETE FROM preferences"}) {
        Stmt st;
        rc = st.prepare(db_, sql);
        if (rc != SQLITE_OK) return fail(rc);
        control_.push_back(st.release());
    }
    upsert_ = upsert.release();

    // Fold whatever a crash left in the WAL into the database, and start the session with an
    // empty WAL. Busy (another copy of the game reading) only means it happens later.
    sqlite3_wal_checkpoint_v2(db_, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    // Installing our own WAL hook also removes SQLite's automatic checkpoint, which lives in
    // the same hook.
    sqlite3_wal_hook(
        db_,
        [](void* ctx, sqlite3*, const char*, int frames) {
            static_cast<PrefsStore*>(ctx)->walFrames_ = frames;
            return SQLITE_OK;
        },
        this);

    mergeRows(rows);
    return OpenResult::Ok;
}

// The file's rows into memory. At open memory is empty; when the file opens only later in the
// session (it was locked at start), what the session wrote itself wins, and a reset the
// session made keeps every row of the file out.
void PrefsStore::mergeRows(std::map<std::string, PrefValue, std::less<>>& rows) {
    if (pendingDeleteAll_) return;
    for (auto& [key, v] : rows) {
        auto it = entries_.find(key);
        if (it == entries_.end())
            entries_.emplace(key, Entry{v, false});
        else if (!it->second.dirty)
            it->second.value = v;
    }
}

void PrefsStore::loadReadOnly(const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return;
    // A WAL-mode file in a directory we cannot write may refuse even a plain read-only open
    // (it wants to create the -shm); immutable=1 reads the main file as it is.
    const std::string uris[] = {"file:" + uriEscape(file.string()) + "?mode=ro",
                                "file:" + uriEscape(file.string()) + "?immutable=1"};
    for (const std::string& uri : uris) {
        sqlite3* db = nullptr;
        int rc = sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
        std::map<std::string, PrefValue, std::less<>> rows;
        if (rc == SQLITE_OK) rc = loadRows(db, file, rows);
        sqlite3_close(db);
        if (rc == SQLITE_OK) {
            for (auto& [key, v] : rows) entries_.emplace(key, Entry{v, false});
            log::info("prefs: read " + std::to_string(rows.size()) + " value(s) from " +
                      file.string() + " without write access");
            return;
        }
    }
}

void PrefsStore::closeDb() {
    if (!db_) return;
    if (upsert_) sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    sqlite3_finalize(upsert_);
    upsert_ = nullptr;
    for (sqlite3_stmt* s : control_) sqlite3_finalize(s);
    control_.clear();
    sqlite3_close(db_);
    db_ = nullptr;
}

PrefsStore::~PrefsStore() {
    if (!flush() && retryOpen_) {
        // The last chance for a session that never got the file: one more try, now.
        lastOpenTry_ = {};
        flush();
    }
    if (dirty())
        log::error("prefs: progress of this session could not be saved to " + file_.string() +
                   " (" + problem_ + ")");
    // The last connection to close checkpoints the WAL into the database and deletes it, which
    // leaves a single self-contained file behind.
    closeDb();
}

// ---- PrefsStore: values ------------------------------------------------------------------

std::optional<PrefValue> PrefsStore::value(std::string_view key) const {
    const auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    return it->second.value;
}

int PrefsStore::getInt(std::string_view key, int def) const {
    const auto it = entries_.find(key);
    if (it == entries_.end()) return def;
    const int* v = std::get_if<int>(&it->second.value);
    return v ? *v : def;
}

float PrefsStore::getFloat(std::string_view key, float def) const {
    const auto it = entries_.find(key);
    if (it == entries_.end()) return def;
    const float* v = std::get_if<float>(&it->second.value);
    return v ? *v : def;
}

bool PrefsStore::hasKey(std::string_view key) const {
    return entries_.contains(key);
}

std::vector<std::string> PrefsStore::keys() const {
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (const auto& [key, e] : entries_) out.push_back(key);
    return out;
}

void PrefsStore::setInt(std::string_view key, int value) {
    write(key, value);
}

void PrefsStore::setFloat(std::string_view key, float value) {
    if (std::isnan(value)) {
        log::warning("prefs: not storing NaN for \"" + std::string(key) + "\"");
        return;
    }
    write(key, value);
}

void PrefsStore::write(std::string_view key, PrefValue value) {
    auto it = entries_.find(key);
    if (it == entries_.end()) {
        it = entries_.emplace(std::string(key), Entry{value, false}).first;
    } else if (sameValue(it->second.value, value)) {
        return;
    } else {
        it->second.value = value;
    }
    if (!it->second.dirty) {
        it->second.dirty = true;
        dirty_.push_back(it);
    }
}

void PrefsStore::deleteAll() {
    entries_.clear();
    dirty_.clear();
    pendingDeleteAll_ = true;
}

// ---- PrefsStore: saving ------------------------------------------------------------------

bool PrefsStore::flush() {
    if (dirty_.empty() && !pendingDeleteAll_) return true;
    if (!db_ && retryOpen_) {
        // Not more often than this: an open that fails costs its wait.
        const auto now = std::chrono::steady_clock::now();
        if (now - lastOpenTry_ < kReopenEvery) return false;
        lastOpenTry_ = now;
        std::string why;
        if (openFile(file_, why) != OpenResult::Ok) {
            problem_ = why;
            return false;
        }
        log::info("prefs: saving to " + file_.string() + " works now");
        retryOpen_ = false;
    }
    if (db_) {
        std::string why;
        int rc = SQLITE_OK;
        bool ok = commitDirty(why, rc);
        const int primary = rc & 0xff;
        if (!ok && (primary == SQLITE_FULL || primary == SQLITE_IOERR)) {
            // A full disk: the WAL is what grew. Folding it into the database and truncating
            // it frees its space, and the commit may then fit.
            sqlite3_wal_checkpoint_v2(db_, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
            ++stats_.checkpoints;
            std::string again;
            ok = commitDirty(again, rc);
        }
        if (!ok) {
            if (!flushFailing_) {
                log::error("prefs: could not save to " + file_.string() + " (" + why +
                           "); will keep trying");
            }
            flushFailing_ = true;
            problem_ = why;
            return false;
        }
        if (flushFailing_) log::info("prefs: saving to " + file_.string() + " works again");
        flushFailing_ = false;
        problem_.clear();
    }
    for (auto it : dirty_) it->second.dirty = false;
    dirty_.clear();
    pendingDeleteAll_ = false;
    if (db_) checkpointIfLarge();
    return true;
}

bool PrefsStore::commitDirty(std::string& why, int& failedRc) {
    sqlite3_stmt* begin = control_[0];
    sqlite3_stmt* commit = control_[1];
    sqlite3_stmt* rollback = control_[2];
    sqlite3_stmt* clearAll = control_[3];
    auto run = [&](sqlite3_stmt* s) {
        const int rc = sqlite3_step(s);
        sqlite3_reset(s);
        if (rc == SQLITE_DONE) return true;
        why = describe(db_, rc);
        failedRc = rc;
        return false;
    };

    if (!run(begin)) return false;
    bool ok = !pendingDeleteAll_ || run(clearAll);
    for (auto it = dirty_.begin(); ok && it != dirty_.end(); ++it) {
        const std::string& key = (*it)->first;
        const PrefValue& v = (*it)->second.value;
        sqlite3_bind_text(upsert_, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        if (const int* i = std::get_if<int>(&v)) {
            sqlite3_bind_text(upsert_, 2, "int", 3, SQLITE_STATIC);
            sqlite3_bind_int(upsert_, 3, *i);
        } else {
            sqlite3_bind_text(upsert_, 2, "float", 5, SQLITE_STATIC);
            sqlite3_bind_double(upsert_, 3, static_cast<double>(std::get<float>(v)));
        }
        ok = run(upsert_);
        sqlite3_clear_bindings(upsert_);
    }
    if (ok) ok = run(commit);
    if (!ok) {
        // A failed COMMIT may already have rolled back; a second ROLLBACK would only fail.
        if (!sqlite3_get_autocommit(db_)) {
            const int rc = sqlite3_step(rollback);
            sqlite3_reset(rollback);
            (void)rc;
        }
        return false;
    }
    ++stats_.commits;
    return true;
}

void PrefsStore::checkpointIfLarge() {
    if (walFrames_ < checkpointAt_) return;
    int logFrames = 0;
    int copied = 0;
    const int rc =
        sqlite3_wal_checkpoint_v2(db_, "main", SQLITE_CHECKPOINT_PASSIVE, &logFrames, &copied);
    ++stats_.checkpoints;
    // A reader elsewhere (the sqlite3 shell left open) can pin the WAL; then try again only
    // after it has grown by as much again, not on every frame.
    const bool complete = rc == SQLITE_OK && copied == logFrames;
    checkpointAt_ = complete ? kCheckpointFrames : walFrames_ + kCheckpointFrames;
}

}  // namespace wh
