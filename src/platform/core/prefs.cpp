#include "platform/core/prefs.h"

#include "platform/core/log.h"
#include "platform/core/utf8.h"

#include <sqlite3.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cb {

namespace {

constexpr const char* kMemory = ":memory:";

// Marks a file as ours (PRAGMA application_id, "CBPR") and names the layout of its one table
// (PRAGMA user_version). A file with another id is somebody else's database; a higher version was
// written by a newer game and is left alone.
constexpr int kApplicationId = 0x43425052;
constexpr int kFormat = 1;

// Compared verbatim with what SQLite keeps in its schema table, so any change to the layout must
// come with a new kFormat.
constexpr const char* kCreateTable =
    "CREATE TABLE prefs (key TEXT PRIMARY KEY NOT NULL, type TEXT NOT NULL, value NOT NULL)";

// Floats are kept as their 32 bit pattern in an INTEGER: SQLite turns NaN into NULL and the
// pattern also keeps signed zeros and NaN payloads, so a float always reads back bit for bit.
constexpr const char* kTypeInt = "int";
constexpr const char* kTypeFloat = "float";
constexpr const char* kTypeText = "text";

// After a failed save the next try waits this long, so a full disk costs one attempt every few
// frames rather than one every frame.
constexpr auto kRetryDelay = std::chrono::milliseconds(200);
// Opening, how long to wait for a lock that another copy of the game holds (it may be making
// the store at this moment).
constexpr auto kOpenWait = std::chrono::milliseconds(5000);
// At exit, how long a save may wait for a lock that another program holds.
constexpr auto kCloseWait = std::chrono::milliseconds(5000);

bool exists(const std::string& path, struct stat* st = nullptr) {
    struct stat local;
    return ::lstat(path.c_str(), st ? st : &local) == 0;
}

std::string errnoText(int error) { return std::strerror(error); }

// Messages from SQLite can span lines (integrity reports); a log line must not.
std::string oneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    if (text.size() > 200) text = text.substr(0, 200) + "...";
    return text;
}

// Creates `dir` and any missing parents (mode 0700: preferences are private to the user).
bool makeFolders(const std::string& dir, std::string& error) {
    if (dir.empty()) return true;
    std::string prefix;
    for (const auto& part : std::filesystem::path(dir)) {
        prefix = prefix.empty() ? part.string()
                 : prefix.back() == '/' ? prefix + part.string()
                                        : prefix + "/" + part.string();
        if (prefix == "/" || part.empty()) continue;
        if (::mkdir(prefix.c_str(), 0700) == 0) continue;
        const int mkdirError = errno;
        struct stat st;
        if (::stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        error = "cannot create the folder " + prefix + ": " +
                errnoText(mkdirError == EEXIST ? ENOTDIR : mkdirError);
        return false;
    }
    return true;
}

std::string parentFolder(const std::string& path) {
    return std::filesystem::path(path).parent_path().string();
}

// First bytes of a file; shorter when the file is.
std::string readHead(const std::string& path, size_t count) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(count, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(count));
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
}

uint32_t bigEndian(const std::string& bytes, size_t at, size_t width) {
    uint32_t v = 0;
    for (size_t i = 0; i < width; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

// A -wal file is replayed onto whatever database sits next to it, so one left without its database
// or taken from another one would silently mix foreign pages into the store. What can be told from
// the headers alone is checked here; a WAL of another database with the same page size shows up
// later as a failed integrity or layout check.
std::string strayJournal(const std::string& path, bool databaseExists) {
    const std::string wal = path + "-wal";
    struct stat st;
    if (!exists(wal, &st) || st.st_size == 0) return {};
    if (!databaseExists) return "a journal file (-wal) was left without its database";
    const std::string walHead = readHead(wal, 32);
    const std::string dbHead = readHead(path, 100);
    if (walHead.size() < 32 || dbHead.size() < 100) return {};
    const uint32_t magic = bigEndian(walHead, 0, 4);
    if (magic != 0x377f0682 && magic != 0x377f0683) return {};  // not a journal; SQLite resets it
    uint32_t dbPageSize = bigEndian(dbHead, 16, 2);
    if (dbPageSize == 1) dbPageSize = 65536;
    if (bigEndian(walHead, 8, 4) != dbPageSize)
        return "its journal file (-wal) belongs to another database";
    return {};
}

// Renames the file and its -wal/-shm companions to "<path>.broken-<unix time>[-n]" (companions keep
// their suffix, so the pair can still be opened together). Returns the new name of the main file,
// or "" with `error` set when nothing could be moved; a partial move is undone.
std::string moveAside(const std::string& path, std::string& error) {
    const std::string base = path + ".broken-" + std::to_string(static_cast<long long>(std::time(nullptr)));
    std::string target;
    for (int n = 0; n < 1000 && target.empty(); ++n) {
        const std::string candidate = n == 0 ? base : base + "-" + std::to_string(n);
        if (!exists(candidate) && !exists(candidate + "-wal") && !exists(candidate + "-shm"))
            target = candidate;
    }
    if (target.empty()) {
        error = "no free name to move it to";
        return {};
    }
    std::vector<std::string> moved;
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const std::string from = path + suffix;
        if (!exists(from)) continue;
        if (::rename(from.c_str(), (target + suffix).c_str()) != 0) {
            error = errnoText(errno);
            for (const std::string& s : moved) ::rename((target + s).c_str(), (path + s).c_str());
            return {};
        }
        moved.push_back(suffix);
    }
    return target;
}

// True when nothing can be made in the file's folder (checked as the effective user).
bool folderReadOnly(const std::string& path) {
    std::string dir = parentFolder(path);
    if (dir.empty()) dir = ".";
    return ::euidaccess(dir.c_str(), W_OK) != 0 && errno != ENOENT;
}

// A URI naming the file for a read-only connection; without a journal beside it the file is
// opened as unchanging, since SQLite could not make the index a journal needs there.
std::string readOnlyUri(const std::string& path, bool hasJournal) {
    std::string absolute = std::filesystem::absolute(path).string();
    std::string uri = "file:";
    static const char* hex = "0123456789ABCDEF";
    for (char ch : absolute) {
        const auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri + (hasJournal ? "?mode=ro" : "?mode=ro&immutable=1");
}

// --- SQLite -------------------------------------------------------------------------------------

struct Statement {
    sqlite3_stmt* stmt = nullptr;
    Statement() = default;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() { sqlite3_finalize(stmt); }
};

// Runs a statement that returns no rows, leaving it ready for the next use.
int runOnce(sqlite3_stmt* stmt) {
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) rc = SQLITE_DONE;  // PRAGMAs answer with a row; nothing to read
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    return rc;
}

// What went wrong while opening: the file itself is bad (move it aside), it cannot be used right
// now (permissions, a newer format, I/O) and must be left as it is, or what stands at the path is
// no file at all (a folder given by mistake, a device, a pipe), which is never ours to move.
enum class Trouble { None, Damaged, Unusable, NotAFile };

// What stands at a path that is not a regular file, for the log.
std::string notAFile(mode_t mode) {
    if (S_ISDIR(mode)) return "it is a folder, not a file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a file";
    if (S_ISFIFO(mode)) return "it is a named pipe, not a file";
    if (S_ISSOCK(mode)) return "it is a socket, not a file";
    return "it is not a regular file";
}

Trouble troubleOf(int rc) {
    switch (rc & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
        return Trouble::Damaged;
    default:
        return Trouble::Unusable;
    }
}

} // namespace

struct Prefs::Db {
    sqlite3* handle = nullptr;
    Statement begin, commit, rollback, upsert, remove, clear;

    Db() = default;
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;
    ~Db() {
        // Statements first: while any is left, sqlite3_close_v2 keeps the file open.
        for (Statement* s : {&begin, &commit, &rollback, &upsert, &remove, &clear}) {
            sqlite3_finalize(s->stmt);
            s->stmt = nullptr;
        }
        sqlite3_close_v2(handle);
    }

    std::string error() const { return handle ? sqlite3_errmsg(handle) : "out of memory"; }

    bool prepare(Statement& s, const char* sql) {
        return sqlite3_prepare_v3(handle, sql, -1, SQLITE_PREPARE_PERSISTENT, &s.stmt, nullptr) ==
               SQLITE_OK;
    }

    bool moved() {
        int moved = 0;
        return sqlite3_file_control(handle, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK &&
               moved != 0;
    }
};

// Everything that touches the file before it becomes the store in use.
struct PrefsFile {
    struct Opened {
        std::unique_ptr<Prefs::Db> db;            // null when the file cannot be used
        std::map<std::string, Prefs::Value> values;  // what the file held (also when only readable)
        bool readable = false;                     // `values` came from the file even though db is null
        Trouble trouble = Trouble::None;
        bool busy = false;                         // another connection held the lock too long
        size_t badTexts = 0;                       // keys and texts read with bad bytes replaced
        std::string reason;
    };

    static Opened fail(Opened out, Trouble trouble, std::string reason) {
        // A damaged file is closed as it is (checkpointing is off until the checks pass); a sound
        // one that just cannot be used is closed the ordinary way, so SQLite tidies up its -wal.
        if (trouble != Trouble::Damaged && out.db && out.db->handle)
            sqlite3_db_config(out.db->handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
        out.db.reset();
        out.trouble = trouble;
        out.reason = std::move(reason);
        return out;
    }

    static Opened failSql(Opened out, int rc) {
        std::string reason = out.db ? out.db->error() : sqlite3_errstr(rc);
        return failWith(std::move(out), rc, std::move(reason));
    }

    // `reason`: SQLite's message, taken before anything else ran on the connection (a ROLLBACK
    // would replace it with "not an error").
    static Opened failWith(Opened out, int rc, std::string reason) {
        out.busy = (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED;
        if (out.busy) reason = "another program, perhaps another copy of the game, kept it locked (" + reason + ")";
        return fail(std::move(out), troubleOf(rc), std::move(reason));
    }

    // Checks that the rows form a valid store and reads them.
    static Opened readValues(Opened out) {
        sqlite3* h = out.db->handle;
        Statement rows;
        if (sqlite3_prepare_v2(h, "SELECT key, type, value FROM prefs", -1, &rows.stmt, nullptr) != SQLITE_OK)
            return failSql(std::move(out), sqlite3_errcode(h));
        int rc;
        while ((rc = sqlite3_step(rows.stmt)) == SQLITE_ROW) {
            sqlite3_stmt* s = rows.stmt;
            if (sqlite3_column_type(s, 0) != SQLITE_TEXT || sqlite3_column_type(s, 1) != SQLITE_TEXT)
                return fail(std::move(out), Trouble::Damaged, "a row has a key or kind that is not text");
            const auto* keyData = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
            // Text is checked as it comes in: damaged bytes pass every integrity check of the file
            // but would stop anything that writes the values out as JSON. They are read replaced;
            // the file keeps them as they are until the value is written again.
            auto text = [&](const char* data, int bytes) {
                std::string_view raw(data ? data : "", data ? static_cast<size_t>(bytes) : 0);
                if (validUtf8(raw)) return std::string(raw);
                ++out.badTexts;
                return replaceBadUtf8(raw);
            };
            std::string key = text(keyData, sqlite3_column_bytes(s, 0));
            const std::string type = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
            const int valueType = sqlite3_column_type(s, 2);
            const sqlite3_int64 number = valueType == SQLITE_INTEGER ? sqlite3_column_int64(s, 2) : 0;
            const bool fits = valueType == SQLITE_INTEGER && number >= INT32_MIN && number <= INT32_MAX;
            if (type == kTypeInt && fits) {
                out.values[std::move(key)] = static_cast<int32_t>(number);
            } else if (type == kTypeFloat && fits) {
                out.values[std::move(key)] = std::bit_cast<float>(static_cast<int32_t>(number));
            } else if (type == kTypeText && valueType == SQLITE_TEXT) {
                const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(s, 2));
                out.values[std::move(key)] = text(value, sqlite3_column_bytes(s, 2));
            } else {
                return fail(std::move(out), Trouble::Damaged, "a row holds a value of an unknown kind");
            }
        }
        if (rc != SQLITE_DONE) return failSql(std::move(out), rc);
        return out;
    }

    // Opens the file at `path` and checks it from its bytes to its rows. Never moves or deletes
    // anything; the caller decides what to do about trouble.
    // `readOnly`: opens the file for reading only, for a folder where nothing can be written (no
    // journal can be made beside the file, so SQLite is told that nobody changes it).
    static Opened openFile(const std::string& path, bool readOnly = false) {
        Opened out;
        struct stat st;
        const bool present = ::stat(path.c_str(), &st) == 0;
        if (!present && errno != ENOENT) return fail(std::move(out), Trouble::Unusable, errnoText(errno));
        // stat follows links: a link to a folder is refused like the folder, a link to a file is used.
        if (present && !S_ISREG(st.st_mode)) return fail(std::move(out), Trouble::NotAFile, notAFile(st.st_mode));
        // The smallest database is one page of 512 bytes. SQLite takes anything shorter for an empty
        // database and would write a new one over it: it is damage, moved aside like any other.
        if (present && st.st_size > 0 && st.st_size < 512)
            return fail(std::move(out), Trouble::Damaged,
                        "it is too short to be a store (" + std::to_string(st.st_size) + " bytes)");
        if (std::string stray = strayJournal(path, present); !stray.empty())
            return fail(std::move(out), Trouble::Damaged, std::move(stray));

        out.db = std::make_unique<Prefs::Db>();
        // A leading "file:" would be read as a URI by SQLite builds that accept them.
        const std::string name = readOnly ? readOnlyUri(path, present && exists(path + "-wal"))
                                 : path.rfind("file:", 0) == 0 ? "./" + path
                                                               : path;
        const int flags = readOnly ? SQLITE_OPEN_READONLY | SQLITE_OPEN_URI : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
        int rc = sqlite3_open_v2(name.c_str(), &out.db->handle, flags | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) return failSql(std::move(out), rc);
        sqlite3* h = out.db->handle;
        sqlite3_extended_result_codes(h, 1);
        // Until the file has passed its checks, closing must not fold the journal into it: a damaged
        // file is moved aside exactly as it was found.
        sqlite3_db_config(h, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        // The file comes from outside: no schema tricks, no writes that could damage it further.
        sqlite3_db_config(h, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        sqlite3_db_config(h, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
        // Another copy of the game may hold a lock for a moment (opening waits longer than a
        // commit, which must not stall a frame; a commit that finds the lock taken is retried).
        sqlite3_busy_timeout(h, static_cast<int>(kOpenWait.count()));
        // Every check below reads one snapshot of the file: read statement by statement, a store
        // that another copy of the game made in between looked like a table without our marks,
        // "not a preferences store", and was moved aside.
        if ((rc = sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr)) != SQLITE_OK) return failSql(std::move(out), rc);

        {
            Statement check;
            if (sqlite3_prepare_v2(h, "PRAGMA quick_check", -1, &check.stmt, nullptr) != SQLITE_OK)
                return failSql(std::move(out), sqlite3_errcode(h));
            rc = sqlite3_step(check.stmt);
            if (rc != SQLITE_ROW) return failSql(std::move(out), rc);
            const auto* verdict = reinterpret_cast<const char*>(sqlite3_column_text(check.stmt, 0));
            if (!verdict || std::strcmp(verdict, "ok") != 0)
                return fail(std::move(out), Trouble::Damaged,
                            std::string("it failed its integrity check: ") + (verdict ? verdict : "no answer"));
        }

        int applicationId = 0, format = 0;
        bool empty = true, layoutOk = true;
        {
            Statement s;
            for (auto [sql, target] : {std::pair{"PRAGMA application_id", &applicationId},
                                       std::pair{"PRAGMA user_version", &format}}) {
                if (sqlite3_prepare_v2(h, sql, -1, &s.stmt, nullptr) != SQLITE_OK)
                    return failSql(std::move(out), sqlite3_errcode(h));
                rc = sqlite3_step(s.stmt);
                if (rc != SQLITE_ROW) return failSql(std::move(out), rc);
                *target = sqlite3_column_int(s.stmt, 0);
                sqlite3_finalize(s.stmt);
                s.stmt = nullptr;
            }
            if (sqlite3_prepare_v2(h, "SELECT type, name, tbl_name, sql FROM sqlite_master", -1, &s.stmt,
                                   nullptr) != SQLITE_OK)
                return failSql(std::move(out), sqlite3_errcode(h));
            while ((rc = sqlite3_step(s.stmt)) == SQLITE_ROW) {
                empty = false;
                auto column = [&](int i) {
                    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s.stmt, i));
                    return std::string(t ? t : "");
                };
                const bool table = column(0) == "table" && column(1) == "prefs" && column(3) == kCreateTable;
                const bool keyIndex = column(0) == "index" && column(1) == "sqlite_autoindex_prefs_1" &&
                                      column(2) == "prefs" && sqlite3_column_type(s.stmt, 3) == SQLITE_NULL;
                layoutOk = layoutOk && (table || keyIndex);
            }
            if (rc != SQLITE_DONE) return failSql(std::move(out), rc);
        }
        if (!empty) {
            if (applicationId != kApplicationId)
                return fail(std::move(out), Trouble::Damaged, "it is not a preferences store");
            if (format > kFormat)
                return fail(std::move(out), Trouble::Unusable,
                            "it was written by a newer version of the game (format " + std::to_string(format) + ")");
            if (format != kFormat || !layoutOk)
                return fail(std::move(out), Trouble::Damaged, "its table layout is not the expected one");
            out = readValues(std::move(out));
            if (!out.db) return out;
        }
        if ((rc = sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr)) != SQLITE_OK) return failSql(std::move(out), rc);

        if (readOnly) {
            out.readable = !empty;
            return fail(std::move(out), Trouble::Unusable, "its folder is read-only");
        }
        if (sqlite3_db_readonly(h, "main") == 1) {
            out.readable = !empty;
            return fail(std::move(out), Trouble::Unusable, "the file is read-only");
        }

        // WAL: a commit is one append to the journal, and a crash at any moment leaves either the old
        // or the new frame. FULL: the journal is synced at every commit, so power loss keeps it too.
        for (const char* pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL"}) {
            Statement s;
            rc = sqlite3_prepare_v2(h, pragma, -1, &s.stmt, nullptr);
            if (rc == SQLITE_OK) rc = runOnce(s.stmt);
            if (rc != SQLITE_OK && rc != SQLITE_DONE) {
                out.readable = !empty;
                return failSql(std::move(out), rc);
            }
        }
        if (empty) {
            // Two copies of the game may start together on a new file: whichever takes the write
            // lock first makes the table, and the other finds it made once it has the lock.
            bool madeMeanwhile = false;
            auto sqlFailed = [&](int code) {
                std::string reason = out.db->error();
                if (!sqlite3_get_autocommit(h)) sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
                return failWith(std::move(out), code, std::move(reason));
            };
            if ((rc = sqlite3_exec(h, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr)) != SQLITE_OK) return sqlFailed(rc);
            {
                Statement count;
                if ((rc = sqlite3_prepare_v2(h, "SELECT count(*) FROM sqlite_master", -1, &count.stmt, nullptr)) != SQLITE_OK ||
                    (rc = sqlite3_step(count.stmt)) != SQLITE_ROW)
                    return sqlFailed(rc);
                madeMeanwhile = sqlite3_column_int(count.stmt, 0) != 0;
            }
            const std::string create = madeMeanwhile ? std::string("COMMIT")
                                                     : std::string(kCreateTable) + "; PRAGMA application_id=" +
                                                           std::to_string(kApplicationId) + "; PRAGMA user_version=" +
                                                           std::to_string(kFormat) + "; COMMIT";
            if ((rc = sqlite3_exec(h, create.c_str(), nullptr, nullptr, nullptr)) != SQLITE_OK) return sqlFailed(rc);
            if (madeMeanwhile) {
                // Checked and read like any file found at the path (it is no longer new).
                out.db.reset();
                return openFile(path);
            }
        }

        Prefs::Db& db = *out.db;
        if (!db.prepare(db.begin, "BEGIN IMMEDIATE") || !db.prepare(db.commit, "COMMIT") ||
            !db.prepare(db.rollback, "ROLLBACK") ||
            !db.prepare(db.upsert, "INSERT OR REPLACE INTO prefs (key, type, value) VALUES (?1, ?2, ?3)") ||
            !db.prepare(db.remove, "DELETE FROM prefs WHERE key = ?1") ||
            !db.prepare(db.clear, "DELETE FROM prefs"))
            return failSql(std::move(out), sqlite3_errcode(h));
        sqlite3_db_config(h, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
        sqlite3_busy_timeout(h, 50);
        return out;
    }

    // openFile, plus what to do about trouble: a damaged file is moved aside and a fresh one started.
    // `note` tells what happened, for the log; empty when the file opened cleanly.
    static Opened attach(const std::string& path, std::string& note, bool& damaged) {
        note.clear();
        damaged = false;
        std::string error;
        if (!makeFolders(parentFolder(path), error)) {
            note = error;
            return fail(Opened{}, Trouble::Unusable, error);
        }
        const bool hadJournal = exists(path + "-wal"), hadIndex = exists(path + "-shm");
        Opened out = openFile(path);
        // Another copy of the game starting at the same moment may be making the file: some of the
        // steps of opening (turning the journal on, a first look at a half-made file) answer
        // "locked" at once instead of waiting. Ask again until it is done, as the last save at exit
        // does, rather than spend the whole run in memory.
        const auto giveUp = std::chrono::steady_clock::now() + kOpenWait;
        while (out.trouble == Trouble::Unusable && out.busy && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            out = openFile(path);
        }
        if (out.trouble == Trouble::None) return out;
        if (out.trouble == Trouble::NotAFile) {
            note = out.reason;  // refused before anything touched it
            return out;
        }
        if (out.trouble == Trouble::Unusable && !out.readable && exists(path) && folderReadOnly(path)) {
            // Nothing can be written beside the file, not even SQLite's journal: read it as it is.
            Opened ro = openFile(path, true);
            note = ro.readable ? oneLine(ro.reason)
                   : ro.trouble == Trouble::Damaged ? "its folder is read-only and the file is damaged (" + oneLine(ro.reason) + ")"
                                                    : "its folder is read-only (" + oneLine(ro.reason) + ")";
            if (ro.readable) return ro;
            return fail(Opened{}, Trouble::Unusable, note);
        }
        if (out.trouble == Trouble::Unusable) {
            // A file that cannot be used is left as it was found: a read-only connection leaves an
            // empty journal (and its index) behind, which only this attempt created.
            struct stat st;
            if (!hadJournal && exists(path + "-wal", &st) && st.st_size == 0) {
                ::unlink((path + "-wal").c_str());
                if (!hadIndex) ::unlink((path + "-shm").c_str());
            }
            note = oneLine(out.reason);
            return out;
        }
        damaged = true;
        const std::string aside = moveAside(path, error);
        if (aside.empty()) {
            note = "damaged (" + oneLine(out.reason) + ") and could not be moved aside (" + error + ")";
            return fail(Opened{}, Trouble::Unusable, error);
        }
        Opened fresh = openFile(path);
        note = "damaged (" + oneLine(out.reason) + "), moved aside to " + (exists(aside) ? aside : aside + "-wal");
        if (fresh.trouble != Trouble::None) note += ", but a fresh store could not be made (" + oneLine(fresh.reason) + ")";
        fresh.values.clear();
        fresh.readable = false;
        return fresh;
    }
};

Prefs::Prefs(const std::string& path, Log& log) : path_(path), log_(log) {
    if (path_ == kMemory) return;
    try {
        std::string note;
        bool damaged = false;
        PrefsFile::Opened opened = PrefsFile::attach(path_, note, damaged);
        values_ = std::move(opened.values);
        db_ = std::move(opened.db);
        if (opened.badTexts > 0)
            log_.line("prefs: " + path + ": " + std::to_string(opened.badTexts) +
                      " keys or texts held bytes that are not UTF-8; read with those bytes replaced");
        if (db_) {
            if (!note.empty()) log_.line("prefs: " + path + ": " + note + "; started a fresh store");
            return;
        }
        path_ = kMemory;
        if (opened.trouble == Trouble::NotAFile) {
            log_.line("prefs: " + path + ": " + note + "; left as it is, keeping preferences in memory for this run");
            return;
        }
        log_.line("prefs: " + path + ": " + (damaged ? note : "cannot use it (" + note + ")") +
                  (opened.readable ? "; using its values for this run, changes will not be saved"
                                   : "; keeping preferences in memory for this run"));
    } catch (const std::exception& e) {
        db_.reset();
        path_ = kMemory;
        log_.line("prefs: " + path + ": cannot use it (" + e.what() + "); keeping preferences in memory for this run");
    } catch (...) {
        db_.reset();
        path_ = kMemory;
        log_.line("prefs: " + path + ": cannot use it; keeping preferences in memory for this run");
    }
}

Prefs::~Prefs() {
    try {
        closeStore();
    } catch (...) {
        // Nothing left to tell: the log may be gone with the rest of the program.
    }
}

void Prefs::closeStore() {
    // The last chance to save: another copy of the game writing to the same file holds its lock
    // for moments only, so wait for it rather than give up after one frame's worth of waiting.
    const auto giveUp = std::chrono::steady_clock::now() + kCloseWait;
    while (true) {
        if (db_) sqlite3_busy_timeout(db_->handle, static_cast<int>(kCloseWait.count()));
        save(true);
        if ((pending_.empty() && !pendingClear_) || !lastBusy_ || std::chrono::steady_clock::now() >= giveUp) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (pending_.empty() && !pendingClear_) return;
    // Said once and plainly: what this run changed and the file does not hold.
    std::string lost;
    size_t listed = 0;
    for (const auto& [key, value] : pending_) {
        if (++listed > 10) {
            lost += ", and " + std::to_string(pending_.size() - 10) + " more";
            break;
        }
        lost += (lost.empty() ? "\"" : ", \"") + oneLine(key) + "\"";
    }
    if (pendingClear_) lost = lost.empty() ? std::string("clearing every value") : "clearing every value, " + lost;
    log_.line("prefs: " + path_ + ": could not save at exit (" + lastFailure_ + "); not saved: " + lost);
}

int32_t Prefs::getInt(const std::string& key) const {
    auto it = values_.find(key);
    const int32_t* v = it == values_.end() ? nullptr : std::get_if<int32_t>(&it->second);
    return v ? *v : 0;
}

float Prefs::getFloat(const std::string& key) const {
    auto it = values_.find(key);
    const float* v = it == values_.end() ? nullptr : std::get_if<float>(&it->second);
    return v ? *v : 0.0f;
}

std::string Prefs::getString(const std::string& key) const {
    auto it = values_.find(key);
    const std::string* v = it == values_.end() ? nullptr : std::get_if<std::string>(&it->second);
    return v ? *v : std::string();
}

bool Prefs::hasKey(const std::string& key) const { return values_.count(key) != 0; }

std::optional<Prefs::Value> Prefs::get(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

void Prefs::setInt(const std::string& key, int32_t value) { set(key, value); }
void Prefs::setFloat(const std::string& key, float value) { set(key, value); }
void Prefs::setString(const std::string& key, std::string value) { set(key, std::move(value)); }

void Prefs::set(const std::string& rawKey, Value value) {
    // The store holds UTF-8 only, whoever writes to it: what it holds is written out as JSON in
    // every state dump. Said once a run.
    std::string* text = std::get_if<std::string>(&value);
    const bool badKey = !validUtf8(rawKey), badText = text && !validUtf8(*text);
    if ((badKey || badText) && !warnedBadText_) {
        log_.line("prefs: a text written under \"" + oneLine(replaceBadUtf8(rawKey)) +
                  "\" held bytes that are not UTF-8; kept with those bytes replaced");
        warnedBadText_ = true;
    }
    if (badText) *text = replaceBadUtf8(*text);
    std::string fixedKey;
    if (badKey) fixedKey = replaceBadUtf8(rawKey);
    const std::string& key = badKey ? fixedKey : rawKey;
    auto it = values_.find(key);
    if (it != values_.end() && it->second.index() == value.index()) {
        // Games often write the same setting every frame; an unchanged value costs no disk write.
        const float* a = std::get_if<float>(&it->second);
        const float* b = std::get_if<float>(&value);
        if (a ? std::bit_cast<uint32_t>(*a) == std::bit_cast<uint32_t>(*b) : it->second == value) return;
    }
    values_[key] = value;
    pending_[key] = std::move(value);
}

void Prefs::clearAll() {
    if (values_.empty() && pending_.empty()) return;
    values_.clear();
    pending_.clear();
    pendingClear_ = true;
}

void Prefs::commit() {
    try {
        save(false);
    } catch (const std::exception& e) {
        failed(std::string("unexpected error: ") + e.what());
    } catch (...) {
        failed("unexpected error");
    }
}

void Prefs::save(bool force) {
    if (!db_ && path_ == kMemory) {
        pending_.clear();
        pendingClear_ = false;
        return;
    }
    if (pending_.empty() && !pendingClear_) return;
    if (failing_ && !force && std::chrono::steady_clock::now() < nextTry_) return;

    std::string trouble;  // for the log; empty while all is well
    auto add = [&](const std::string& what) { trouble += (trouble.empty() ? "" : "; ") + what; };
    if (db_ && db_->moved()) {
        db_.reset();
        // With its database gone, the journal left at the old name is ours and holds nothing that
        // memory does not; kept, it would be replayed onto the fresh file. Gone also when what
        // stands there now is no file (a folder made in its place).
        struct stat st;
        if (::stat(path_.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            ::unlink((path_ + "-wal").c_str());
            ::unlink((path_ + "-shm").c_str());
        }
        add("moved or deleted while in use");
    }
    if (!db_) {
        std::string note;
        bool damaged = false;
        PrefsFile::Opened opened = PrefsFile::attach(path_, note, damaged);
        if (!note.empty()) add(note);
        db_ = std::move(opened.db);
        if (!db_) return failed(trouble);
        // What was saved before lives on only in memory, and memory is what counts: the new file
        // gets all of it, whatever it held.
        pendingClear_ = true;
        for (const auto& [key, value] : values_) pending_[key] = value;
    }

    std::string error;
    if (!write(error)) {
        add(oneLine(error));
        return failed(trouble);
    }
    if (!trouble.empty()) log_.line("prefs: " + path_ + ": " + trouble + "; saved everything in memory to a fresh file");
    pending_.clear();
    pendingClear_ = false;
    failing_ = false;
}

bool Prefs::write(std::string& error) {
    Db& db = *db_;
    lastBusy_ = false;
    const int maxLength = sqlite3_limit(db.handle, SQLITE_LIMIT_LENGTH, -1);
    auto bail = [&] {
        error = db.error();
        const int code = sqlite3_errcode(db.handle) & 0xff;
        lastBusy_ = code == SQLITE_BUSY || code == SQLITE_LOCKED;
        if (!sqlite3_get_autocommit(db.handle)) runOnce(db.rollback.stmt);
        return false;
    };
    if (runOnce(db.begin.stmt) != SQLITE_DONE) return bail();
    if (pendingClear_ && runOnce(db.clear.stmt) != SQLITE_DONE) return bail();
    for (auto it = pending_.begin(); it != pending_.end();) {
        const std::string& key = it->first;
        const std::string* text = it->second ? std::get_if<std::string>(&*it->second) : nullptr;
        if (key.size() > static_cast<size_t>(maxLength) || (text && text->size() > static_cast<size_t>(maxLength))) {
            // Could never be written and would block every later save: keep it for this run only.
            log_.line("prefs: " + path_ + ": a value of " + std::to_string(text ? text->size() : 0) +
                      " bytes under a " + std::to_string(key.size()) +
                      " byte key is too large to save; kept for this run only");
            it = pending_.erase(it);
            continue;
        }
        sqlite3_stmt* s = it->second ? db.upsert.stmt : db.remove.stmt;
        sqlite3_bind_text(s, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        if (it->second) {
            const Value& v = *it->second;
            if (const int32_t* i = std::get_if<int32_t>(&v)) {
                sqlite3_bind_text(s, 2, kTypeInt, -1, SQLITE_STATIC);
                sqlite3_bind_int(s, 3, *i);
            } else if (const float* f = std::get_if<float>(&v)) {
                sqlite3_bind_text(s, 2, kTypeFloat, -1, SQLITE_STATIC);
                sqlite3_bind_int(s, 3, std::bit_cast<int32_t>(*f));
            } else {
                sqlite3_bind_text(s, 2, kTypeText, -1, SQLITE_STATIC);
                sqlite3_bind_text(s, 3, text->data(), static_cast<int>(text->size()), SQLITE_STATIC);
            }
        }
        if (runOnce(s) != SQLITE_DONE) return bail();
        ++it;
    }
    if (runOnce(db.commit.stmt) != SQLITE_DONE) return bail();
    return true;
}

void Prefs::failed(const std::string& reason) {
    lastFailure_ = reason;
    if (!failing_)
        log_.line("prefs: " + path_ + ": could not save (" + reason +
                  "); keeping the changes in memory and trying again");
    failing_ = true;
    nextTry_ = std::chrono::steady_clock::now() + kRetryDelay;
}

std::optional<Prefs::Value> Prefs::parseValue(std::string_view text, std::string& error) {
    auto quoted = [](std::string_view v) {
        std::string q = "\"" + oneLine(std::string(v.substr(0, 60))) + (v.size() > 60 ? "...\"" : "\"");
        return q;
    };
    auto number = [&](std::string_view v, auto& out, const char* type, const char* range) -> bool {
        const char* end = v.data() + v.size();
        auto [p, ec] = std::from_chars(v.data(), end, out);
        if (ec == std::errc::result_out_of_range) {
            error = quoted(v) + " is out of range for " + type + " (" + range + ")";
            return false;
        }
        if (ec != std::errc() || p != end || v.empty()) {
            error = quoted(v) + " is not " + type;
            return false;
        }
        return true;
    };
    if (text.starts_with("int:")) {
        int32_t v = 0;
        if (!number(text.substr(4), v, "a whole number", "-2147483648 to 2147483647")) return std::nullopt;
        return Value(v);
    }
    if (text.starts_with("float:")) {
        float v = 0;
        if (!number(text.substr(6), v, "a number", "about 1.4e-45 to 3.4e38 either way, or 0")) return std::nullopt;
        if (!std::isfinite(v)) {
            error = quoted(text.substr(6)) + " is not a finite number";
            return std::nullopt;
        }
        return Value(v);
    }
    if (text.starts_with("string:")) {
        if (!validUtf8(text.substr(7))) {
            error = quoted(replaceBadUtf8(text.substr(7))) + " holds bytes that are not UTF-8";
            return std::nullopt;
        }
        return Value(std::string(text.substr(7)));
    }
    error = quoted(text) + " is not int:V, float:V or string:V";
    return std::nullopt;
}

std::string Prefs::defaultPath(std::string_view folderName) {
    if (folderName.empty() || folderName == "." || folderName == ".." || folderName.find('/') != std::string_view::npos)
        return kMemory;
    std::string base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/') {
            const passwd* pw = ::getpwuid(::getuid());
            home = pw ? pw->pw_dir : nullptr;
        }
        if (!home || home[0] != '/') return kMemory;
        base = std::string(home) + "/.local/share";
    }
    const std::string dir = base + "/" + std::string(folderName);
    std::string error;
    makeFolders(dir, error);  // a failure shows up, with its reason, when the store opens
    return dir + "/prefs.sqlite";
}

} // namespace cb
