#pragma once
// The preferences store: ints, floats and texts under text keys, kept between runs.
//
// Reads come from memory; a write is visible to the next read at once and is committed to the
// SQLite file (WAL journal, synchronous FULL) when the frame ends (`commit()`), so a crash loses at
// most the frame in which it happens and never leaves a damaged file. A file that cannot be opened
// or fails its integrity check is moved aside with a log line and a fresh store starts. Anything at
// the path that is not a regular file (a folder, a device, a pipe, a link to one of them) is no
// store and never moved: it is left as it is, with a log line, and the store runs in memory. No
// store operation ever reports an error to the game.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace cb {

class Log;

class Prefs {
public:
    using Value = std::variant<int32_t, float, std::string>;

    // ":memory:" keeps everything in memory; any other path is a SQLite file, created with its
    // folder when missing (a path naming a folder or a device runs in memory).
    Prefs(const std::string& path, Log& log);
    ~Prefs();
    Prefs(const Prefs&) = delete;
    Prefs& operator=(const Prefs&) = delete;

    // Absent keys (or keys that hold another type) read as 0, 0.0 and "".
    int32_t getInt(const std::string& key) const;
    float getFloat(const std::string& key) const;
    std::string getString(const std::string& key) const;
    bool hasKey(const std::string& key) const;
    std::optional<Value> get(const std::string& key) const;

    void setInt(const std::string& key, int32_t value);
    void setFloat(const std::string& key, float value);
    void setString(const std::string& key, std::string value);
    void clearAll();

    // Writes everything changed since the last commit in one transaction. Called by the engine at
    // the end of every frame; harmless when nothing changed.
    void commit();

    const std::map<std::string, Value>& values() const { return values_; }
    // The file actually in use; ":memory:" when running in memory (also after a fallback).
    const std::string& path() const { return path_; }

    // The user's store of the application whose data folder is `folderName`:
    // $XDG_DATA_HOME/<folderName>/prefs.sqlite, or ~/.local/share/<folderName>/prefs.sqlite. The
    // folder is created (mode 0700). ":memory:" when there is no home folder, or when the name is
    // not a single folder name (empty, ".", "..", or holding a '/').
    static std::string defaultPath(std::string_view folderName);

    // A value as a command line writes it: "int:V" (an int32), "float:V" (a finite float) or
    // "string:V". Each number is read once, in its own type, so what is stored is what was
    // checked. nullopt with `error` set to one line when the text is no such value or its number
    // does not fit.
    static std::optional<Value> parseValue(std::string_view text, std::string& error);

private:
    struct Db;
    friend struct PrefsFile;  // opens, checks and repairs the file (prefs.cpp)
    void set(const std::string& key, Value value);
    void save(bool force);                   // force: no waiting out the retry delay (at close)
    bool write(std::string& error);          // the pending changes, as one transaction
    void failed(const std::string& reason);  // logs the first failure of a run of them
    void closeStore();                       // the last save, retried; says what was not saved

    std::map<std::string, Value> values_;
    std::map<std::string, std::optional<Value>> pending_;  // nullopt: key removed
    bool pendingClear_ = false;
    std::string path_;
    Log& log_;
    std::unique_ptr<Db> db_;
    bool failing_ = false;  // the last save failed and was reported; retry quietly
    std::string lastFailure_;
    bool lastBusy_ = false;
    bool warnedBadText_ = false;  // a write of text that is not UTF-8 was reported  // the last write found the file locked by another program
    std::chrono::steady_clock::time_point nextTry_;
};

} // namespace cb
