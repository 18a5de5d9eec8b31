// The preferences store: values and their exact bits, surviving close, crashes at any moment,
// damaged files and a disk that stops taking writes.
//
// prefs_soak_test.cpp includes this file with CASTLE_PREFS_SOAK defined to run only the crash test,
// with many more kills.

#include "platform/core/log.h"
#include "platform/core/prefs.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <bit>
#include <cfloat>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <atomic>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves it to the program to declare this. runWriter hands it to posix_spawn so that the
// child gets this process's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A fresh folder under the system's temporary folder, removed (permissions restored) afterwards.
class TempDir {
public:
    TempDir() {
        // mkdtemp overwrites the six X characters in place, so the pattern must be a writable
        // string, and the name is read back from it only after the call.
        std::string pattern = (fs::temp_directory_path() / "castle-prefs-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        // Error codes instead of exceptions, since a destructor that throws would end the test
        // program. The walk steps into a folder only when the iterator advances, so each folder
        // gets its permissions back before its contents are read; removing entries needs write
        // permission on the folder that holds them.
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it); it.increment(ec))
            if (it->is_directory(ec)) ::chmod(it->path().c_str(), 0700);
        ::chmod(path_.c_str(), 0700);
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// A log that keeps its lines and prints nothing.
struct QuietLog : cb::Log {
    // Only the output is switched off. Lines stay available through all(), which is how the tests
    // count and read what the store logged.
    QuietLog() { setSink({}); }
};

// Every line starts on a new row, so the result can be appended directly to a failure message;
// with no lines it is empty.
std::string join(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += "\n  " + l;
    return out;
}

// Values as comparable text: floats by their bit pattern, so NaNs and -0 compare exactly.
std::string encode(const cb::Prefs::Value& v) {
    // The prefix keeps the kinds apart: the integer 7 becomes i:7 and the text "7" becomes s:7.
    // The float 0.1f becomes f:3dcccccd. parseReport builds the same forms from the writer's
    // output, so a change here has to be made there too.
    if (const int32_t* i = std::get_if<int32_t>(&v)) return "i:" + std::to_string(*i);
    if (const float* f = std::get_if<float>(&v)) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%08x", std::bit_cast<uint32_t>(*f));
        return std::string("f:") + buf;
    }
    return "s:" + std::get<std::string>(v);
}

using State = std::map<std::string, std::string>;

State encode(const std::map<std::string, cb::Prefs::Value>& values) {
    State out;
    for (const auto& [k, v] : values) out[k] = encode(v);
    return out;
}

#ifndef CASTLE_PREFS_SOAK

// Binary mode and raw buffer iterators keep every byte, line ends and spaces included. A file that
// cannot be opened reads as an empty string.
std::string readBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Runs SQL on a database file directly, as another program would.
void rawSql(const fs::path& file, const std::string& sql, bool keepJournal = false) {
    // A failed ASSERT in a helper returns from the helper alone, so callers that must not go on
    // have to check for a fatal failure themselves. The error text belongs to SQLite and is
    // released with sqlite3_free, which accepts null.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    // Leaves the -wal file behind, as a crash would.
    if (keepJournal) sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    // When the last connection closes, SQLite normally copies the -wal content into the database
    // and deletes that file; the setting above turns this off for callers that need the file to
    // stay.
    sqlite3_close(db);
}

// --- Values ------------------------------------------------------------------------------------

TEST(PrefsValues, AbsentAndMismatchedKeysReadAsDefaults) {
    QuietLog log;
    cb::Prefs prefs(":memory:", log);
    prefs.setInt("int", -7);
    prefs.setFloat("float", 2.5f);
    prefs.setString("text", "castle");

    // Each row reads one key through all three getters. At most one of them matches the stored
    // kind; the others must give 0, 0.0 or an empty text instead of a converted value.
    struct Case {
        const char* key;
        bool has;
        int32_t asInt;
        float asFloat;
        std::string asString;
    };
    const Case cases[] = {
        {"absent", false, 0, 0.0f, ""},
        {"int", true, -7, 0.0f, ""},
        {"float", true, 0, 2.5f, ""},
        {"text", true, 0, 0.0f, "castle"},
        {"INT", false, 0, 0.0f, ""},  // keys are case-sensitive
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(prefs.hasKey(c.key), c.has);
        EXPECT_EQ(prefs.get(c.key).has_value(), c.has);
        EXPECT_EQ(prefs.getInt(c.key), c.asInt);
        // Compared by bits, since -0.0 equals 0.0 as a number and would pass as the default.
        EXPECT_EQ(std::bit_cast<uint32_t>(prefs.getFloat(c.key)), std::bit_cast<uint32_t>(c.asFloat));
        EXPECT_EQ(prefs.getString(c.key), c.asString);
    }

    // A key takes the kind of its latest write.
    prefs.setString("int", "now text");
    EXPECT_EQ(prefs.getInt("int"), 0);
    EXPECT_EQ(prefs.getString("int"), "now text");
    EXPECT_EQ(prefs.path(), ":memory:");
    EXPECT_TRUE(log.all().empty()) << join(log.all());
}

// Keys and values that tend to break stores: SQL in keys, quotes, multi-byte text, float bit
// patterns that a round trip through text or double would change.
std::vector<std::pair<std::string, cb::Prefs::Value>> oddValues() {
    return {
        {"a'); DROP TABLE x;--", int32_t{1}},
        {"'; DROP TABLE prefs; --", std::string("still here")},
        {"\" OR \"1\"=\"1", int32_t{2}},
        {"prefs", int32_t{3}},
        {"", std::string("empty key")},
        {"%_[]*?", std::string("like-pattern key")},
        {"Burg 城 🏰", std::string("Schloß «castle» 城堡 🏰")},
        {"int.min", INT32_MIN},
        {"int.max", INT32_MAX},
        {"int.minus-one", int32_t{-1}},
        {"float.tenth", 0.1f},
        {"float.third", 1.0f / 3.0f},
        {"float.minus-zero", -0.0f},
        {"float.smallest-subnormal", std::bit_cast<float>(uint32_t{1})},
        {"float.max", FLT_MAX},
        {"float.-inf", -INFINITY},
        {"float.nan-with-payload", std::bit_cast<float>(uint32_t{0x7fc12345})},
        {"float.signalling-nan", std::bit_cast<float>(uint32_t{0xff800001})},
        {"text.quotes", std::string("it's \"quoted\" `twice` \\ and ;--")},
        {"text.empty", std::string("")},
        {"text.controls", std::string("tab\tnewline\nreturn\r\x01\x7f")},
        {"text.long", std::string(200000, 'w')},
        {std::string(3000, 'k'), std::string("long key")},
    };
}

TEST(PrefsValues, SurviveCloseAndReopenBitForBit) {
    TempDir tmp;
    // The folder "nested" does not exist yet, so the store has to create it before it can open the
    // file.
    const fs::path file = tmp.path() / "nested" / "prefs.sqlite";
    QuietLog log;
    State written;
    {
        cb::Prefs prefs(file.string(), log);
        EXPECT_EQ(prefs.path(), file.string());
        // Committed as text first and later overwritten with a float, so that the second commit
        // has to change the kind of a row already in the file, not just its value.
        prefs.setString("kind.changes", "first text");
        prefs.commit();
        for (const auto& [key, value] : oddValues()) {
            // The key is captured under its own name by an initialiser because it is a structured
            // binding, which lambdas could not capture directly before C++20. The setter is then
            // chosen at compile time from the type held in the variant.
            std::visit([&, &key = key](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, int32_t>) prefs.setInt(key, v);
                else if constexpr (std::is_same_v<T, float>) prefs.setFloat(key, v);
                else prefs.setString(key, v);
            }, value);
            written[key] = encode(value);
        }
        prefs.setFloat("kind.changes", 0.1f);
        written["kind.changes"] = encode(0.1f);
        prefs.commit();
        // Written after the last commit: saved when the store closes.
        prefs.setInt("at.close", 99);
        written["at.close"] = encode(int32_t{99});
        // Compared while the store is open, with at.close not yet committed: reads have to show
        // pending writes as well. The same state is compared again after reopening, this time from
        // the file.
        EXPECT_EQ(encode(prefs.values()), written);
    }
    cb::Prefs reopened(file.string(), log);
    EXPECT_EQ(encode(reopened.values()), written);
    EXPECT_EQ(std::bit_cast<uint32_t>(reopened.getFloat("float.tenth")), std::bit_cast<uint32_t>(0.1f));
    EXPECT_TRUE(log.all().empty()) << join(log.all());
}

// Text that is not UTF-8 stopped every state dump of the run (exit 134). It comes in from a file
// whose text bytes were damaged (it passes every check of the file) or from a caller: either way
// the store holds it with the bad bytes replaced, says so in one line, and the file is left as
// it is until the value is written again.
TEST(PrefsValues, TextThatIsNotUtf8IsKeptWithItsBadBytesReplaced) {
    TempDir tmp;
    const fs::path file = tmp.path() / "prefs.sqlite";
    {
        QuietLog log;
        cb::Prefs prefs(file.string(), log);
        prefs.setString("name", "ok");
        prefs.setInt("gems", 3);
    }
    rawSql(file, "INSERT INTO prefs VALUES (CAST(X'6b6579ff' AS TEXT), 'text', CAST(X'61ff62' AS TEXT));"
                 "UPDATE prefs SET value = CAST(X'c328' AS TEXT) WHERE key = 'name';");
    const std::string bytes = readBytes(file);
    const std::string fffd = "\xef\xbf\xbd";
    {
        QuietLog log;
        cb::Prefs prefs(file.string(), log);
        EXPECT_EQ(encode(prefs.values()), (State{{"gems", "i:3"}, {"key" + fffd, "s:a" + fffd + "b"}, {"name", "s:" + fffd + "("}}));
        ASSERT_EQ(log.all().size(), 1u) << join(log.all());
        EXPECT_NE(log.all()[0].find("3 keys or texts held bytes that are not UTF-8"), std::string::npos) << log.all()[0];
        EXPECT_EQ(prefs.path(), file.string()) << "the store is still used";
    }
    EXPECT_TRUE(readBytes(file) == bytes) << "reading changed the file";

    struct Row {
        const char* why;
        std::string key, text, storedKey, storedText;
    } rows[] = {
        {"a lone continuation byte and a truncated sequence: one mark per bad run", "t1", "\xff\xfe\xc3(", "t1", fffd + "("},
        {"an over-long form of '/'", "t2", "a\xc0\xaf" "b", "t2", "a" + fffd + "b"},
        {"a surrogate half", "t3", "\xed\xa0\x80", "t3", fffd},
        {"above U+10FFFF", "t4", "\xf4\x90\x80\x80", "t4", fffd},
        {"a bad key", "k\x80", "v", "k" + fffd, "v"},
        {"good text of every length is untouched", "t5", "\x7f\xc3\xa9\xe5\x9f\x8e\xf0\x9f\x8f\xb0", "t5", "\x7f\xc3\xa9\xe5\x9f\x8e\xf0\x9f\x8f\xb0"},
    };
    QuietLog log;
    {
        cb::Prefs prefs(file.string(), log);
        for (const Row& r : rows) {
            prefs.setString(r.key, r.text);
            EXPECT_EQ(prefs.getString(r.storedKey), r.storedText) << r.why;
        }
    }
    // The open's line, then one for the first bad write of the run.
    ASSERT_EQ(log.all().size(), 2u) << join(log.all());
    EXPECT_NE(log.all()[1].find("held bytes that are not UTF-8; kept with those bytes replaced"), std::string::npos) << log.all()[1];
    QuietLog log2;
    cb::Prefs reopened(file.string(), log2);
    for (const Row& r : rows) EXPECT_EQ(reopened.getString(r.storedKey), r.storedText) << r.why;
}

TEST(PrefsValues, ClearAllEmptiesTheStoreAndIsSaved) {
    TempDir tmp;
    const fs::path file = tmp.path() / "prefs.sqlite";
    QuietLog log;
    {
        cb::Prefs prefs(file.string(), log);
        prefs.setInt("old.int", 1);
        prefs.setString("old.text", "x");
        prefs.commit();
        // Still pending when the clear comes, so clearAll has to drop unsaved writes as well as
        // saved rows. The write after it must survive: a commit that saved the new value first and
        // cleared afterwards would leave the file empty.
        prefs.setFloat("uncommitted", 1.5f);
        prefs.clearAll();
        EXPECT_FALSE(prefs.hasKey("old.int"));
        EXPECT_EQ(prefs.getString("old.text"), "");
        EXPECT_TRUE(prefs.values().empty());
        prefs.setInt("new", 5);  // a write after the clear, in the same commit
        prefs.commit();
    }
    cb::Prefs reopened(file.string(), log);
    EXPECT_EQ(encode(reopened.values()), (State{{"new", "i:5"}}));
    EXPECT_TRUE(log.all().empty()) << join(log.all());
}

TEST(PrefsValues, MemoryStoreTouchesNoFile) {
    TempDir tmp;
    const fs::path before = fs::current_path();
    // Inside an empty working folder, a store that took ":memory:" for a relative file name would
    // leave a file that the last check finds. The old folder is restored before the temporary one
    // is removed.
    fs::current_path(tmp.path());
    {
        QuietLog log;
        cb::Prefs prefs(":memory:", log);
        prefs.setInt("a", 1);
        prefs.commit();
        EXPECT_EQ(prefs.getInt("a"), 1);
        EXPECT_TRUE(log.all().empty());
    }
    fs::current_path(before);
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}

TEST(PrefsValues, DefaultPathFollowsXdgDataHomeAndTheApplicationsFolderName) {
    TempDir tmp;
    const fs::path home = tmp.path() / "home";
    const fs::path xdg = tmp.path() / "xdg";
    struct Case {
        const char* name;
        std::optional<std::string> xdgDataHome;
        std::string folderName;
        std::optional<fs::path> expected;  // nullopt: runs in memory
    };
    // Rows without an expected path are folder names that would not give exactly one new folder
    // below the data folder: an empty one, one with a slash, and the two dot names.
    const Case cases[] = {
        {"absolute XDG_DATA_HOME", xdg.string(), "some-game", xdg / "some-game" / "prefs.sqlite"},
        {"relative XDG_DATA_HOME is ignored", std::string("relative/dir"), "some-game",
         home / ".local" / "share" / "some-game" / "prefs.sqlite"},
        {"empty XDG_DATA_HOME is ignored", std::string(""), "some-game",
         home / ".local" / "share" / "some-game" / "prefs.sqlite"},
        {"no XDG_DATA_HOME", std::nullopt, "other game", home / ".local" / "share" / "other game" / "prefs.sqlite"},
        {"empty folder name", xdg.string(), "", std::nullopt},
        {"folder name with a slash", xdg.string(), "a/b", std::nullopt},
        {"folder name that climbs", xdg.string(), "..", std::nullopt},
        {"folder name of the base itself", xdg.string(), ".", std::nullopt},
    };
    const char* oldHome = std::getenv("HOME");
    const char* oldXdg = std::getenv("XDG_DATA_HOME");
    // Copied into strings at once, because the pointers from getenv may become invalid when setenv
    // changes the variable. An unset variable is kept as nullopt, so that restoring removes it
    // again instead of setting it to an empty text.
    const std::optional<std::string> savedHome = oldHome ? std::optional<std::string>(oldHome) : std::nullopt;
    const std::optional<std::string> savedXdg = oldXdg ? std::optional<std::string>(oldXdg) : std::nullopt;
    ::setenv("HOME", home.c_str(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.xdgDataHome) ::setenv("XDG_DATA_HOME", c.xdgDataHome->c_str(), 1);
        else ::unsetenv("XDG_DATA_HOME");
        const std::string path = cb::Prefs::defaultPath(c.folderName);
        if (!c.expected) {
            EXPECT_EQ(path, ":memory:");
            continue;
        }
        EXPECT_EQ(path, c.expected->string());
        struct stat st {};
        // Asking for the default path also creates the folder, and with access for its owner
        // alone: the permission bits must be exactly 0700.
        ASSERT_EQ(::stat(c.expected->parent_path().c_str(), &st), 0) << "folder not created";
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    EXPECT_FALSE(fs::exists(tmp.path() / "a")) << "nothing made outside the data folder";
    auto restore = [](const char* name, const std::optional<std::string>& v) {
        if (v) ::setenv(name, v->c_str(), 1);
        else ::unsetenv(name);
    };
    restore("HOME", savedHome);
    restore("XDG_DATA_HOME", savedXdg);
}

// --- Trouble at run time -----------------------------------------------------------------------

// A file size limit makes every write past the current end fail, as a full disk does.
TEST(PrefsRunTime, FailedCommitKeepsValuesAndRetries) {
    TempDir tmp;
    const fs::path file = tmp.path() / "prefs.sqlite";
    QuietLog log;
    const std::string big(300000, 'b');  // needs many new pages
    {
        cb::Prefs prefs(file.string(), log);
        prefs.setInt("count", 1);
        prefs.commit();

        struct sigaction ignore {}, oldAction {};
        // Writing past the file size limit raises SIGXFSZ, which by default ends the process. With
        // the signal ignored, the write call fails with an error that the store can handle.
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, &oldAction);
        rlimit oldLimit {};
        ::getrlimit(RLIMIT_FSIZE, &oldLimit);
        // The limit is the present size of the -wal file, so a commit that has to extend it fails.
        // Only the soft limit is lowered; with the hard limit untouched, the old value can be set
        // again without special rights.
        const rlimit tight {static_cast<rlim_t>(fs::file_size(file.string() + "-wal")), oldLimit.rlim_max};
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);

        prefs.setString("big", big);
        prefs.setInt("count", 2);
        prefs.commit();
        // Time passes between the two failing commits, and still just one line may be logged for
        // the whole period of trouble.
        std::this_thread::sleep_for(300ms);
        prefs.setInt("during", 3);
        prefs.commit();
        // The lines are copied while the limit holds but checked after it is lifted. An ASSERT
        // returns from the test at once, and would otherwise leave the limit and the ignored
        // signal in force for later tests.
        const std::vector<std::string> failing = log.all();

        ::setrlimit(RLIMIT_FSIZE, &oldLimit);
        ::sigaction(SIGXFSZ, &oldAction, nullptr);

        ASSERT_EQ(failing.size(), 1u) << join(failing);
        EXPECT_NE(failing[0].find(file.string()), std::string::npos) << failing[0];
        EXPECT_EQ(prefs.getString("big"), big);
        EXPECT_EQ(prefs.getInt("count"), 2);
        std::this_thread::sleep_for(300ms);
        // Nothing has been set since the last failure, so this commit has only the earlier failed
        // writes to save. The reopened store must show them: big, count as 2 and during as 3.
        prefs.commit();
        EXPECT_EQ(log.all().size(), 1u) << join(log.all());
    }
    QuietLog log2;
    cb::Prefs reopened(file.string(), log2);
    EXPECT_EQ(encode(reopened.values()),
              (State{{"big", "s:" + big}, {"count", "i:2"}, {"during", "i:3"}}));
    EXPECT_TRUE(log2.all().empty()) << join(log2.all());
}

// The file is deleted while the game runs, then its folder is replaced by a plain file for a while.
TEST(PrefsRunTime, FileRemovedWhileRunningIsRecreatedFromMemory) {
    TempDir tmp;
    const fs::path folder = tmp.path() / "data";
    const fs::path file = folder / "prefs.sqlite";
    QuietLog log;
    {
        cb::Prefs prefs(file.string(), log);
        prefs.setInt("kept", 1);
        prefs.commit();

        // Removing an open file succeeds on POSIX systems, and the open handle goes on working on
        // a file without a name. The store therefore has to notice the loss itself, or the commit
        // would succeed into nothing.
        fs::remove(file);
        prefs.setInt("after.delete", 2);
        prefs.commit();
        ASSERT_EQ(log.all().size(), 1u) << join(log.all());
        EXPECT_NE(log.all()[0].find(file.string()), std::string::npos) << log.all()[0];
        EXPECT_TRUE(fs::exists(file));

        fs::remove_all(folder);
        // A plain file now stands where the folder was, so neither the folder nor the database in
        // it can be created until it is removed.
        writeBytes(folder, "in the way");
        prefs.setInt("blocked", 3);
        prefs.commit();
        ASSERT_EQ(log.all().size(), 2u) << join(log.all());
        std::this_thread::sleep_for(300ms);
        prefs.setInt("blocked", 4);
        prefs.commit();  // still failing: no new line
        EXPECT_EQ(log.all().size(), 2u) << join(log.all());

        fs::remove(folder);
        std::this_thread::sleep_for(300ms);
        prefs.commit();
        EXPECT_EQ(log.all().size(), 2u) << join(log.all());
        EXPECT_EQ(prefs.path(), file.string());
    }
    QuietLog log2;
    cb::Prefs reopened(file.string(), log2);
    // "kept" was saved only in the first file, which is gone. Its presence shows that the new file
    // is filled with all values held in memory, not just with the latest changes.
    EXPECT_EQ(encode(reopened.values()), (State{{"after.delete", "i:2"}, {"blocked", "i:4"}, {"kept", "i:1"}}));
    EXPECT_TRUE(log2.all().empty()) << join(log2.all());
    for (const auto& e : fs::directory_iterator(folder))
        EXPECT_EQ(e.path().filename().string().find(".broken-"), std::string::npos) << e.path();
}

// --- Two games on one store ---------------------------------------------------------------------

// Another copy of the game, as SQLite sees it: a connection of its own on the same file.
class OtherGame {
public:
    explicit OtherGame(const fs::path& file) {
        EXPECT_EQ(sqlite3_open(file.c_str(), &db_), SQLITE_OK);
        sql("PRAGMA journal_mode=WAL");
    }
    ~OtherGame() {
        if (holder_.joinable()) holder_.join();
        sqlite3_close(db_);
    }
    OtherGame(const OtherGame&) = delete;
    OtherGame& operator=(const OtherGame&) = delete;
    void sql(const std::string& text) {
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &error), SQLITE_OK) << text << ": " << (error ? error : "");
        sqlite3_free(error);
    }
    // Takes the write lock now, runs `inside` and commits `after` from now, on a thread of its own.
    void holdWriteLock(std::chrono::milliseconds after, const std::string& inside = "") {
        sql("BEGIN IMMEDIATE");
        if (!inside.empty()) sql(inside);
        holder_ = std::thread([this, after] {
            std::this_thread::sleep_for(after);
            sql("COMMIT");
        });
    }

private:
    sqlite3* db_ = nullptr;
    std::thread holder_;
};

// Two copies start together on a new file: the other one is making the store when this one
// looks. Once the late one tried to make it again and fell back to memory with the reason "not
// an error"; it must take the store the other made.
TEST(PrefsTwoGames, StartingTogetherOnANewFileBothUseIt) {
    TempDir tmp;
    const fs::path file = tmp.path() / "prefs.sqlite";
    QuietLog log;
    {
        OtherGame other(file);
        other.holdWriteLock(100ms, "CREATE TABLE prefs (key TEXT PRIMARY KEY NOT NULL, type TEXT NOT NULL, value NOT NULL);"
                                   "PRAGMA application_id=1128419410; PRAGMA user_version=1;"
                                   "INSERT INTO prefs VALUES ('first', 'int', 1);");
        cb::Prefs prefs(file.string(), log);
        EXPECT_EQ(prefs.path(), file.string()) << join(log.all());
        EXPECT_EQ(prefs.getInt("first"), 1) << "the other game's store, read once it was made";
        prefs.setInt("second", 2);
        prefs.commit();
    }
    EXPECT_TRUE(log.all().empty()) << join(log.all());
    QuietLog log2;
    cb::Prefs reopened(file.string(), log2);
    EXPECT_EQ(encode(reopened.values()), (State{{"first", "i:1"}, {"second", "i:2"}}));
}

// Two copies started at the same moment on a store that does not exist yet, many times over: the
// one that finds the other making the file waits for it and then uses the file. Once the late one
// sometimes met "database is locked" and kept everything in memory, saving nothing of its run.
TEST(PrefsTwoGames, RacingOnAFreshStoreBothSaveEveryTime) {
    for (int round = 0; round < 20; ++round) {
        TempDir tmp;
        const fs::path file = tmp.path() / "new" / "prefs.sqlite";
        QuietLog logs[2];
        std::string paths[2];
        {
            std::atomic<int> ready{0};
            auto game = [&](int i) {
                ++ready;
                while (ready.load() < 2) std::this_thread::yield();
                cb::Prefs prefs(file.string(), logs[i]);
                paths[i] = prefs.path();
                prefs.setInt("game" + std::to_string(i), i + 1);
                prefs.commit();
            };
            std::thread a(game, 0), b(game, 1);
            a.join();
            b.join();
        }
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(paths[i], file.string()) << "round " << round << ", game " << i << ": " << join(logs[i].all());
            EXPECT_TRUE(logs[i].all().empty()) << "round " << round << ": " << join(logs[i].all());
        }
        QuietLog log;
        cb::Prefs reopened(file.string(), log);
        ASSERT_EQ(encode(reopened.values()), (State{{"game0", "i:1"}, {"game1", "i:2"}})) << "round " << round;
    }
}

// At exit another copy is writing: the last save waits for it rather than give up after one
// frame's wait, and says which changes were not saved when the lock never comes free.
TEST(PrefsTwoGames, ExitWaitsForTheOthersWriteAndNamesWhatWasNotSaved) {
    TempDir tmp;
    const fs::path file = tmp.path() / "prefs.sqlite";
    QuietLog log;
    {
        cb::Prefs prefs(file.string(), log);
        prefs.setInt("early", 1);
        prefs.commit();
        OtherGame other(file);
        other.holdWriteLock(400ms, "INSERT OR REPLACE INTO prefs VALUES ('theirs', 'int', 7)");
        prefs.setInt("at.exit", 2);
        prefs.commit();  // finds the lock taken: kept in memory, one line, tried again
    }
    ASSERT_LE(log.all().size(), 1u) << join(log.all());
    for (const auto& line : log.all()) EXPECT_NE(line.find("locked"), std::string::npos) << line;
    {
        QuietLog log2;
        cb::Prefs reopened(file.string(), log2);
        EXPECT_EQ(encode(reopened.values()), (State{{"at.exit", "i:2"}, {"early", "i:1"}, {"theirs", "i:7"}}));
    }

    // A lock that outlasts the wait: the exit says so, naming the keys.
    QuietLog log3;
    {
        OtherGame other(file);
        {
            cb::Prefs prefs(file.string(), log3);
            other.sql("BEGIN IMMEDIATE");
            prefs.setInt("lost", 3);
            prefs.setString("also.lost", "x");
        }
        other.sql("COMMIT");
    }
    ASSERT_FALSE(log3.all().empty());
    const std::string last = log3.all().back();
    EXPECT_NE(last.find("could not save at exit"), std::string::npos) << join(log3.all());
    EXPECT_NE(last.find("locked"), std::string::npos) << last;
    EXPECT_NE(last.find("not saved: \"also.lost\", \"lost\""), std::string::npos) << last;
}

// --- Damaged files -----------------------------------------------------------------------------

enum class Outcome {
    Fresh,       // the damaged file is moved aside and a new store starts at the same path
    Memory,      // nothing can be written there: the store runs in memory, the folder is left as it was
    MemoryKeeps  // like Memory, but the values the file held are still readable
};

// The make function runs while everything is still writable; the read-only flags are applied
// afterwards by the test. The flags default to false, so most rows leave them out.
struct Damage {
    const char* name;
    std::function<void(const fs::path& folder, const fs::path& file)> make;
    Outcome outcome;
    bool readOnlyFolder = false;
    bool readOnlyFile = false;
};

// A healthy store with enough rows to fill several pages.
void makeStore(const fs::path& file) {
    // The 300 texts of 200 bytes come to 60000 bytes, more than one database page can hold. The
    // store closes on return, so callers get a finished file that they can damage.
    QuietLog log;
    cb::Prefs prefs(file.string(), log);
    for (int i = 0; i < 300; ++i) prefs.setString("key" + std::to_string(i), std::string(200, char('a' + i % 26)));
    prefs.setInt("volume", 7);
    prefs.commit();
}

// Mirrors what makeStore writes, in encoded form: key27, for instance, holds 200 times 'b', as 27
// % 26 is 1. A change to either function must be made in both, or the row that expects readable
// values fails.
const State& storeValues() {
    static const State values = [] {
        State v;
        for (int i = 0; i < 300; ++i) v["key" + std::to_string(i)] = "s:" + std::string(200, char('a' + i % 26));
        v["volume"] = "i:7";
        return v;
    }();
    return values;
}

// A -wal file that a crash left behind, with the database it belongs to.
void makeOtherJournal(const fs::path& db) {
    rawSql(db, "PRAGMA journal_mode=WAL; CREATE TABLE scores (name TEXT, points INTEGER);"
               "INSERT INTO scores VALUES ('red', 3), ('blue', 5);",
           true);
    ASSERT_TRUE(fs::exists(db.string() + "-wal"));
}

// The seed makes the bytes the same on each run, so a failure can be repeated. The table uses a
// different seed per row.
std::string randomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string out(n, '\0');
    for (char& c : out) c = static_cast<char>(rng());
    return out;
}

const Damage kDamages[] = {
    {"TruncatedFile",
     [](const fs::path&, const fs::path& f) {
         makeStore(f);
         // A database file is a whole number of pages, so half its size plus 100 bytes ends in the
         // middle of a page.
         fs::resize_file(f, fs::file_size(f) / 2 + 100);
     },
     Outcome::Fresh},
    {"ZeroedHeader",
     [](const fs::path&, const fs::path& f) {
         makeStore(f);
         std::string bytes = readBytes(f);
         // The first 100 bytes of an SQLite file are its header, which starts with the text that
         // marks the format. The pages behind it stay intact.
         std::fill_n(bytes.begin(), 100, '\0');
         writeBytes(f, bytes);
     },
     Outcome::Fresh},
    {"RandomBytes", [](const fs::path&, const fs::path& f) { writeBytes(f, randomBytes(20000, 1)); },
     Outcome::Fresh},
    {"RandomBytesWithSqliteHeader",
     [](const fs::path&, const fs::path& f) {
         makeStore(f);
         std::string bytes = readBytes(f);
         const std::string noise = randomBytes(bytes.size() - 4096, 2);
         bytes.replace(4096, noise.size(), noise);
         writeBytes(f, bytes);
     },
     Outcome::Fresh},
    {"JournalWithoutDatabase",
     [](const fs::path& d, const fs::path& f) {
         makeOtherJournal(d / "other.db");
         fs::rename(d / "other.db-wal", f.string() + "-wal");
         fs::remove(d / "other.db");
         fs::remove(d / "other.db-shm");
     },
     Outcome::Fresh},
    {"JournalOfAnotherDatabase",
     [](const fs::path& d, const fs::path& f) {
         makeStore(f);
         makeOtherJournal(d / "other.db");
         fs::rename(d / "other.db-wal", f.string() + "-wal");
         fs::remove(d / "other.db");
         fs::remove(d / "other.db-shm");
     },
     Outcome::Fresh},
    {"AnotherProgramsDatabase",
     [](const fs::path&, const fs::path& f) { rawSql(f, "CREATE TABLE prefs (key TEXT, value TEXT);"); },
     Outcome::Fresh},
    {"ChangedTableLayout",
     [](const fs::path&, const fs::path& f) {
         makeStore(f);
         rawSql(f, "ALTER TABLE prefs ADD COLUMN note TEXT;");
     },
     Outcome::Fresh},
    {"ValueOfUnknownKind",
     [](const fs::path&, const fs::path& f) {
         makeStore(f);
         rawSql(f, "INSERT INTO prefs VALUES ('odd', 'int', 'not a number');");
     },
     Outcome::Fresh},
    // Too short to be a database: SQLite would take it for an empty one and write over it.
    {"OneByteFile", [](const fs::path&, const fs::path& f) { writeBytes(f, "x"); }, Outcome::Fresh},
    {"ShortFileWithSqliteHeader",
     [](const fs::path&, const fs::path& f) { writeBytes(f, std::string("SQLite format 3\0", 16) + "tail"); },
     Outcome::Fresh},
    {"NewerFormat",
     [](const fs::path&, const fs::path& f) {
         makeStore(f);
         rawSql(f, "PRAGMA user_version = 99;");
     },
     Outcome::Memory},
    {"ReadOnlyFolder", [](const fs::path&, const fs::path&) {}, Outcome::Memory, true},
    // Nothing can be written beside the file, not even SQLite's journal: read as a read-only file is.
    {"ReadOnlyFolderWithStore", [](const fs::path&, const fs::path& f) { makeStore(f); }, Outcome::MemoryKeeps, true},
    {"ReadOnlyFolderWithDamagedFile",
     [](const fs::path&, const fs::path& f) { writeBytes(f, randomBytes(20000, 3)); }, Outcome::Memory, true},
    {"ReadOnlyFile", [](const fs::path&, const fs::path& f) { makeStore(f); }, Outcome::MemoryKeeps, false,
     true},
};

// Every file and folder below `root` with its bytes; -shm files are SQLite's scratch index and
// are rebuilt at will, so they do not count.
State snapshot(const fs::path& root) {
    // Names are relative to the root, so two snapshots of the same folder compare directly.
    // Folders get a placeholder as content, which makes an added or removed empty folder show up
    // as a difference.
    State out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(e.path(), root).string();
        if (name.size() > 4 && name.ends_with("-shm")) continue;
        out[name] = e.is_directory() ? "<folder>" : readBytes(e.path());
    }
    return out;
}

std::string names(const State& s) {
    std::string out;
    for (const auto& [name, bytes] : s) out += " " + name;
    return out;
}

// GoogleTest finds this through the parameter's namespace and uses it to print the parameter;
// without it, failures would show the raw bytes of the struct.
void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

class PrefsDamaged : public testing::TestWithParam<Damage> {};

// Permissions do not bind root: a test run as root takes the part of an ordinary user (the
// effective user, which file access checks) while the store is open.
class AsOrdinaryUser {
public:
    explicit AsOrdinaryUser(const fs::path& tree) {
        if (::geteuid() != 0) return;
        for (const auto& e : fs::recursive_directory_iterator(tree)) EXPECT_EQ(::lchown(e.path().c_str(), kNobody, kNobody), 0);
        EXPECT_EQ(::lchown(tree.c_str(), kNobody, kNobody), 0);
        active_ = ::setegid(kNobody) == 0 && ::seteuid(kNobody) == 0;
        EXPECT_TRUE(active_) << "cannot become an ordinary user";
    }
    ~AsOrdinaryUser() {
        if (!active_) return;
        EXPECT_EQ(::seteuid(0), 0);
        EXPECT_EQ(::setegid(0), 0);
    }
    AsOrdinaryUser(const AsOrdinaryUser&) = delete;
    AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;

private:
    static constexpr uid_t kNobody = 65534;
    bool active_ = false;
};

TEST_P(PrefsDamaged, GivesAWorkingStoreAndKeepsTheFile) {
    const Damage& damage = GetParam();
    TempDir tmp;
    const fs::path folder = tmp.path() / "store";
    const fs::path file = folder / "prefs.sqlite";
    fs::create_directory(folder);
    damage.make(folder, file);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    const State before = snapshot(folder);
    if (damage.readOnlyFile) ::chmod(file.c_str(), 0444);
    if (damage.readOnlyFolder) ::chmod(folder.c_str(), 0555);

    QuietLog log;
    {
        std::optional<AsOrdinaryUser> user;
        if (damage.readOnlyFolder || damage.readOnlyFile) user.emplace(tmp.path());
        cb::Prefs prefs(file.string(), log);
        ASSERT_EQ(log.all().size(), 1u) << join(log.all());
        EXPECT_NE(log.all()[0].find(file.string()), std::string::npos) << log.all()[0];
        EXPECT_EQ(prefs.path(), damage.outcome == Outcome::Fresh ? file.string() : ":memory:");
        EXPECT_EQ(encode(prefs.values()), damage.outcome == Outcome::MemoryKeeps ? storeValues() : State{});
        prefs.setString("after", "repair");
        prefs.commit();
        EXPECT_EQ(prefs.getString("after"), "repair");
    }
    EXPECT_EQ(log.all().size(), 1u) << join(log.all());
    ::chmod(folder.c_str(), 0700);
    ::chmod(file.c_str(), 0600);

    const State after = snapshot(folder);
    if (damage.outcome != Outcome::Fresh) {
        EXPECT_TRUE(after == before) << "the folder must be left as it was; now:" << names(after);
        return;
    }
    // Everything that was there is kept, byte for byte, under the aside name.
    std::string aside;
    for (const auto& [name, bytes] : after)
        if (name.starts_with("prefs.sqlite.broken-") && aside.empty())
            aside = name.substr(0, name.find_first_of("-/", std::string("prefs.sqlite.broken-").size()));
    ASSERT_FALSE(aside.empty()) << "nothing was moved aside";
    EXPECT_NE(log.all()[0].find(aside), std::string::npos) << log.all()[0];
    for (const auto& [name, bytes] : before) {
        const std::string moved = aside + name.substr(std::string("prefs.sqlite").size());
        ASSERT_TRUE(after.count(moved)) << name << " not kept as " << moved << "; there are:" << names(after);
        EXPECT_TRUE(after.at(moved) == bytes) << moved << " differs from the original";
    }

    QuietLog log2;
    cb::Prefs reopened(file.string(), log2);
    EXPECT_EQ(encode(reopened.values()), (State{{"after", "s:repair"}}));
    EXPECT_TRUE(log2.all().empty()) << join(log2.all());
}

// The generator turns each row's name into part of the test name, which GoogleTest restricts to
// letters, digits and underscores; names must also be unique within the table.
INSTANTIATE_TEST_SUITE_P(Prefs, PrefsDamaged, testing::ValuesIn(kDamages),
                         [](const testing::TestParamInfo<Damage>& param) { return std::string(param.param.name); });

// --- Not a file at all ---------------------------------------------------------------------------

// What stands at a path, to tell that it was left alone: its kind, identity and what it points at.
struct Standing {
    // Device and inode numbers together identify a file, so a replacement put under the same name
    // compares as different. The defaulted comparison covers every field.
    bool present = false;
    mode_t mode = 0;
    dev_t device = 0, rdev = 0;
    ino_t inode = 0;
    std::string linkTarget;
    bool operator==(const Standing&) const = default;
};

Standing standingAt(const fs::path& p) {
    Standing s;
    struct stat st {};
    // lstat describes a link itself and not its target, so swapping the link for a real folder
    // would be noticed. If nothing is there, the default value with present set to false is
    // returned.
    if (::lstat(p.c_str(), &st) != 0) return s;
    // Only the kind bits of the mode are kept; a change of permissions does not count as a
    // difference.
    s = {true, st.st_mode & S_IFMT, st.st_dev, st.st_rdev, st.st_ino, {}};
    if (S_ISLNK(st.st_mode)) s.linkTarget = fs::read_symlink(p).string();
    return s;
}

// Puts /dev/null back should a run of the store have moved it (a fault that only shows as root,
// and one that would break every program on the machine).
struct DevNullGuard {
    ~DevNullGuard() {
        struct stat st {};
        if (::lstat("/dev/null", &st) == 0 && S_ISCHR(st.st_mode)) return;
        ADD_FAILURE() << "/dev/null was replaced; putting it back";
        // Only regular files are removed, so a device under one of these names stays. This clears
        // the way for renaming the moved device back; if none is found, a new node is made with
        // the numbers 1 and 3, which Linux gives to its null device.
        for (const char* p : {"/dev/null", "/dev/null-wal", "/dev/null-shm"})
            if (::lstat(p, &st) == 0 && S_ISREG(st.st_mode)) ::unlink(p);
        for (const auto& e : fs::directory_iterator("/dev")) {
            if (e.path().filename().string().starts_with("null.broken-") && e.is_character_file() &&
                ::rename(e.path().c_str(), "/dev/null") == 0)
                return;
        }
        ::mknod("/dev/null", S_IFCHR | 0666, makedev(1, 3));
    }
};

TEST(PrefsNotAFile, IsLeftAsItIsAndTheStoreRunsInMemory) {
    TempDir tmp;
    // Declared after the folder and so destroyed before it; being a destructor, it also runs when
    // an ASSERT leaves the test early.
    DevNullGuard guard;
    struct Row {
        const char* what;
        fs::path path;
        const char* says;
    };
    const fs::path folder = tmp.path() / "folder";
    fs::create_directory(folder);
    writeBytes(folder / "inside.txt", "keep me");
    const fs::path link = tmp.path() / "link";
    fs::create_directory_symlink(folder, link);
    const fs::path pipe = tmp.path() / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const Row rows[] = {
        {"a folder (a home folder given by mistake)", folder, "it is a folder, not a file"},
        {"a link to a folder", link, "it is a folder, not a file"},
        {"a named pipe", pipe, "it is a named pipe, not a file"},
        {"/dev/null", "/dev/null", "it is a device, not a file"},
    };
    const State folderBefore = snapshot(folder);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // A store that moves what it finds would move the machine's /dev/null when run as root:
        // the device comes last, and only once the others were left alone.
        if (r.path == "/dev/null" && HasFailure()) break;
        const Standing before = standingAt(r.path);
        // The names SQLite gives to its companion files. Either one appearing would show that the
        // path had been opened as a database.
        const std::vector<fs::path> beside = {r.path.string() + "-wal", r.path.string() + "-shm"};
        QuietLog log;
        {
            cb::Prefs prefs(r.path.string(), log);
            ASSERT_EQ(log.all().size(), 1u) << join(log.all());
            EXPECT_EQ(log.all()[0], "prefs: " + r.path.string() + ": " + r.says +
                                        "; left as it is, keeping preferences in memory for this run");
            EXPECT_EQ(prefs.path(), ":memory:");
            prefs.setInt("volume", 3);
            prefs.commit();
            EXPECT_EQ(prefs.getInt("volume"), 3);
        }
        EXPECT_EQ(log.all().size(), 1u) << "saving in memory says nothing more:" << join(log.all());
        EXPECT_TRUE(standingAt(r.path) == before) << r.path << " was changed";
        // Looks at the entry itself without following links, so even a dangling link under one of
        // these names would be found.
        for (const fs::path& b : beside) EXPECT_FALSE(fs::exists(fs::symlink_status(b))) << b;
        if (r.path.parent_path() != "/dev") {
            for (const auto& e : fs::directory_iterator(r.path.parent_path()))
                EXPECT_EQ(e.path().filename().string().find(".broken-"), std::string::npos) << e.path();
        }
    }
    EXPECT_TRUE(snapshot(folder) == folderBefore) << "the folder's contents must be left as they were";
}

TEST(PrefsNotAFile, AppearingWhileRunningIsNotMovedAndTheStoreComesBackAfter) {
    TempDir tmp;
    const fs::path file = tmp.path() / "prefs.sqlite";
    QuietLog log;
    {
        cb::Prefs prefs(file.string(), log);
        prefs.setInt("kept", 1);
        prefs.commit();
        // The database is swapped for a folder of the same name while the store has it open, so
        // the kind of the path must be checked again on a later commit, not just at the start.
        fs::remove(file);
        fs::create_directory(file);
        writeBytes(file / "inside.txt", "keep me");
        prefs.setInt("blocked", 2);
        prefs.commit();
        ASSERT_EQ(log.all().size(), 1u) << join(log.all());
        EXPECT_NE(log.all()[0].find("it is a folder, not a file"), std::string::npos) << log.all()[0];
        EXPECT_EQ(readBytes(file / "inside.txt"), "keep me");

        fs::remove_all(file);
        std::this_thread::sleep_for(300ms);
        // No value has changed since the failed commit; this one must save what is still pending
        // and return to the file without moving anything aside.
        prefs.commit();
        EXPECT_EQ(prefs.path(), file.string());
    }
    for (const auto& e : fs::directory_iterator(tmp.path()))
        EXPECT_EQ(e.path().filename().string().find(".broken-"), std::string::npos) << e.path();
    QuietLog log2;
    cb::Prefs reopened(file.string(), log2);
    EXPECT_EQ(encode(reopened.values()), (State{{"blocked", "i:2"}, {"kept", "i:1"}}));
}

#endif // CASTLE_PREFS_SOAK

// --- Crashes -----------------------------------------------------------------------------------

std::string unhex(const std::string& s) {
    // Reverses the writer's hex function: "6b30" gives "k0", and "-" stands for an empty text,
    // since an empty field would vanish between the spaces of a line.
    if (s == "-") return {};
    std::string out;
    for (size_t i = 0; i + 1 < s.size(); i += 2) out += static_cast<char>(std::stoi(s.substr(i, 2), nullptr, 16));
    return out;
}

// What the writer reported: frame N's writes, applied to a state.
struct Frame {
    bool clear = false;
    std::vector<std::pair<std::string, std::string>> writes;  // key, encoded value

    void applyTo(State& state) const {
        // The clear comes first, because the writer calls clearAll before the writes of the same
        // frame. Later writes to one key replace earlier ones, so their order in the list matters.
        if (clear) state.clear();
        for (const auto& [k, v] : writes) state[k] = v;
    }
};

struct Report {
    std::map<long, Frame> frames;  // every "writes" line that arrived whole
    long committed = 0;            // the last "frame N" line
    std::vector<std::string> logLines;
    std::string problems;
};

Report parseReport(const std::string& output) {
    Report r;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        // getline sets the end mark only when it runs out of input before a newline, so a last
        // line that is complete is still used. A half line must be dropped: a cut value would look
        // like a genuine one.
        if (in.eof()) break;  // the last line was cut off by the kill
        std::istringstream words(line);
        std::string what;
        words >> what;
        if (what == "writes") {
            long n = 0;
            words >> n;
            Frame f;
            std::string op, key, value;
            while (words >> op) {
                if (op == "c") {
                    f.clear = true;
                    continue;
                }
                // Integers and floats arrive in the form that encode produces, and only texts need
                // decoding. The line "writes 3 c i 6b30 5" gives frame 3 with a clear, followed by
                // k0 set to i:5.
                words >> key >> value;
                f.writes.emplace_back(unhex(key), op == "s" ? "s:" + unhex(value) : op + ":" + value);
            }
            r.frames[n] = std::move(f);
        } else if (what == "frame") {
            long n = 0;
            words >> n;
            // Each run of the writer counts from 1 without gaps, so a number that does not follow
            // the last one means that output was lost or mixed up.
            if (n != r.committed + 1) r.problems += "frame " + std::to_string(n) + " out of order; ";
            r.committed = n;
        } else if (what == "log") {
            std::string text;
            words >> text;
            r.logLines.push_back(unhex(text));
        }
    }
    return r;
}

// Starts the writer, lets it run for `delay`, kills it, and returns what it printed.
std::string runWriter(const std::string& file, unsigned long seed, std::chrono::microseconds delay,
                      long frames, std::string& problems) {
    // Both ends are marked to close on exec, so the child keeps only the copy made as its standard
    // output. A read end left open in the child would keep the pipe alive after this side is gone.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        problems += "pipe failed; ";
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    // posix_spawn takes pointers to writable characters, so the numbers are turned into named
    // strings that live until the call has returned.
    std::string seedText = std::to_string(seed), framesText = std::to_string(frames);
    std::string program = CASTLE_HELPER_PREFS_WRITER, path = file;
    char* argv[] = {program.data(), path.data(), seedText.data(), framesText.data(), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        problems += "cannot start the writer; ";
        return {};
    }

    std::string output;
    char buf[65536];
    // Turns false when read returns 0, which happens once every write end is closed. That is why
    // this process closed its own copy right after the spawn; otherwise the loops below would
    // never end.
    bool open = true;
    const auto deadline = std::chrono::steady_clock::now() + delay;
    auto readSome = [&] {
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n > 0) output.append(buf, static_cast<size_t>(n));
        if (n == 0) open = false;
    };
    // Output is drained while time runs, because a full pipe would block the writer and the kill
    // would then mostly hit a waiting process. With a frame count given, this loop is skipped and
    // the output is read until the writer ends by itself.
    while (open && frames < 0) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= 0s) break;
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        // The time left is split into seconds and nanoseconds: 56 ms becomes 0 s and 56000000 ns.
        // Finer steps than whole milliseconds matter, as some delays are shorter than one.
        timespec wait {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        pollfd p {fds[0], POLLIN, 0};
        if (::ppoll(&p, 1, &wait, nullptr) > 0) readSome();
    }
    // SIGKILL cannot be caught, so the writer gets no chance to close its store. What it had
    // already written stays in the pipe, and is read after the kill before the child is collected.
    if (frames < 0) ::kill(pid, SIGKILL);
    while (open) readSome();
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A run meant to be killed must have died from exactly that signal. A writer that crashed or
    // exited earlier on its own is reported as a problem, even if the file turns out well.
    const bool expected = frames < 0 ? WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL
                                     : WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!expected) problems += "writer ended with status " + std::to_string(status) + "; ";
    return output;
}

// Names only the keys, cut to 40 characters, because keys and values can be long or unprintable.
// Keys with a wrong or absent value come first, then those that should not be there.
std::string describeDifference(const State& actual, const State& expected) {
    std::string out;
    for (const auto& [k, v] : expected)
        if (!actual.count(k) || actual.at(k) != v) out += " [" + k.substr(0, 40) + "]";
    for (const auto& [k, v] : actual)
        if (!expected.count(k)) out += " extra[" + k.substr(0, 40) + "]";
    return out;
}

// The writer is killed at random moments, over and over, on the same file. After each kill the
// file must open without complaint and hold exactly the frames it reported as committed, plus at
// most the one frame whose commit may have landed before its report was printed.
void crashRounds(int kills) {
    TempDir tmp;
    const std::string file = (tmp.path() / "prefs.sqlite").string();
    // The constant seed repeats the same delays: either 0 to 3999 microseconds or 4000 to 59999.
    // The exact point reached in the writer still varies with the machine's timing.
    std::mt19937 rng(20240611);
    State state;  // what the file held after the previous round
    long committedTotal = 0;
    // Runs one round more than the number of kills: 40 kills make 41 rounds, the last of which
    // writes 20 frames and exits normally.
    for (int round = 0; round <= kills; ++round) {
        const bool last = round == kills;  // finally one run that ends by itself
        // One kill in five lands in the first milliseconds, while the store is still opening; the
        // rest come after tens to hundreds of commits, most of them while a commit is under way.
        const auto delay = std::chrono::microseconds(rng() % 5 == 0 ? rng() % 4000 : 4000 + rng() % 56000);
        std::string problems;
        const std::string output = runWriter(file, 1000 + static_cast<unsigned long>(round), delay,
                                             last ? 20 : -1, problems);
        Report report = parseReport(output);
        problems += report.problems;
        SCOPED_TRACE("round " + std::to_string(round) + ", killed after " + std::to_string(delay.count()) +
                     " us, " + std::to_string(report.committed) + " frames reported");
        ASSERT_EQ(problems, "");
        EXPECT_TRUE(report.logLines.empty()) << join(report.logLines);
        committedTotal += report.committed;

        // Starts from what the file really held after the previous round, since every writer run
        // continues on the same file, and then adds the reported frames in order.
        State expected = state;
        for (long n = 1; n <= report.committed; ++n) {
            ASSERT_TRUE(report.frames.count(n)) << "frame " << n << " reported without its writes";
            report.frames[n].applyTo(expected);
        }
        // The writer prints a frame's writes before its commit and the frame line after it. If
        // frame 12 is the last one reported and the writes of frame 13 arrived, the kill may have
        // come on either side of commit 13, so both states are accepted, but no mixture of them.
        std::optional<State> oneMore;
        if (report.frames.count(report.committed + 1)) {
            oneMore = expected;
            report.frames[report.committed + 1].applyTo(*oneMore);
        }

        // Opening the store here makes it deal with whatever the kill left behind. It closes at
        // the end of the round, before the next writer opens the same file.
        QuietLog log;
        cb::Prefs prefs(file, log);
        ASSERT_TRUE(log.all().empty()) << join(log.all());
        // A store that had fallen back to memory would report a different path, and its values
        // would say nothing about the file.
        ASSERT_EQ(prefs.path(), file);
        const State actual = encode(prefs.values());
        if (last) {
            ASSERT_EQ(report.committed, 20);
        }
        ASSERT_TRUE(actual == expected || (oneMore && actual == *oneMore))
            << "differs from the reported frames at:" << describeDifference(actual, expected);
        // The real content is carried on instead of the expected one, because the frame under way
        // at the kill may or may not be part of it.
        state = actual;
    }
    // The 20 frames of the last, unkilled run are taken off. If nothing is left, every kill came
    // before the first reported commit, and the rounds have shown nothing about committed frames.
    EXPECT_GT(committedTotal - 20, 0) << "no kill came after a finished commit";
}

} // namespace

#ifndef CASTLE_PREFS_SOAK
// The short form for ordinary runs; the soak test calls the same function with 1500 kills.
TEST(PrefsCrash, KilledWriterLosesNoCommittedFrame) { crashRounds(40); }
#endif
