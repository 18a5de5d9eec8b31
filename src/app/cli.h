#pragma once
// The castle-battle command line: options, and the headless and checking runs.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

namespace cb {

// The stored room server address (HOST:PORT), used when --rooms is not given.
inline constexpr const char* kRoomsServerKey = "roomsServer";

// A --pref: the value already read in its own type (see Prefs::parseValue).
struct PrefOverride {
    std::string key;
    std::variant<int32_t, float, std::string> value;
};

struct CommandLine {
    bool help = false;
    bool version = false;
    bool headless = false;
    bool checkAssets = false;
    bool demo = false;
    int firstLevel = 0, lastLevel = 0;  // --levels: the demo plays these campaign levels in a row
    bool bot = false;              // play one side of an online battle (with --headless)
    double botSpeed = 1;           // the bot's game seconds per second of real time
    double botSeconds = 900;       // game time the bot plays before it gives up
    std::string scene;             // empty: the first scene of the build list
    std::optional<int64_t> frames;
    float dt = 1.0f / 60.0f;
    uint64_t seed = 1;
    int threads = 0;               // 0: the machine's count (Game::Options::threads)
    std::string prefsPath;         // empty: the user's store (an empty --prefs is refused)
    std::vector<PrefOverride> prefs;
    std::string script;
    std::string dump;
    std::string assetDir;          // empty: the installed or source assets
    std::string rooms;             // room server HOST:PORT; empty: the stored one, else the embedded default
    // The window (runs without --headless)
    bool fullscreen = false;
    int width = 1280, height = 720;  // window size in points
    bool touch = false;              // the touch layout: the mouse acts as the first finger
    std::string screenshot;          // PNG written after the last frame
};

struct RoomsSettings;
struct RoomServerList;
// Where a run looks for its room server, from three sources read in this order, each later one
// taking the place of those before: the asset folder's list (`list`, nullptr when it was faulty),
// the stored address (`stored`), the command line's --rooms (`commandLine`). A stored address that
// is not HOST or HOST:PORT is named in `notes` and passed over.
RoomsSettings roomsSettingsFor(const RoomServerList* list, const std::string& stored, const std::string& commandLine,
                               std::vector<std::string>& notes);

// Parses argv; nullopt with `error` set on a bad command line.
std::optional<CommandLine> parseCommandLine(const std::vector<std::string>& args, std::string& error);
std::string usageText();

// Runs castle-battle as the command line says; returns the process exit code
// (0 fine, 1 a failed check or scenario, 2 a bad command line).
int runCastleBattle(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace cb
