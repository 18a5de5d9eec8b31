/*
 * Turns a command line into one run of the game and its exit code. parseCommandLine fills a
 * CommandLine and stops at the first fault; runCastleBattle then adds the settings that the demo
 * or the bot implies and picks the asset check, the window run or the headless run. Both game runs
 * take the same path: open the script and dump files, build the options with gameOptions, then let
 * prepareGame write the preferences before the first scene loads. The room server address travels
 * beside this path, as an install hook in the options that runs once a Game exists.
 */
#include "platform/engine.h"
#include "platform/core/utf8.h"
#include "app/cli.h"

#include "app/demo_player.h"
#include "online/online_bot.h"
#include "app/game_kinds.h"
#include "app/navigation_bake.h"
#include "campaign/character_manager.h"
#include "common/names.h"
#include "common/pref_keys.h"
#include "desktop/desktop_app.h"
#include "desktop/desktop_device.h"
#include "platform/world/animation.h"
#include "platform/automation/scenario.h"
#include "platform/core/device.h"
#include "platform/core/game.h"
#include "platform/rooms/room_servers.h"
#include "platform/rooms/rooms.h"
#include "rooms/server.h"

#include <charconv>
#include <csignal>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace cb {

namespace {

// Game time the demo player gets to win its battle.
constexpr double kDemoBattleSeconds = 900;
// Battles the demo player gives one level of a --levels run before it moves on.
constexpr int kDemoAttempts = 3;

// The whole text has to be a number: from_chars takes no leading space or plus sign and reports
// overflow, and the pointer check refuses a tail. With "12x" the result is false, yet `out`
// already holds 12, so callers must test the result before using it.
bool parseInt(const std::string& s, int64_t& out) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

// In its own type: a float is read as a float, so what passes the check is what is used.
bool parseFloat(const std::string& s, float& out) {
    // Read into a local so that `out` keeps its old value on every failure.
    float f = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), f);
    // from_chars also accepts "inf" and "nan", hence the isfinite test.
    if (ec != std::errc() || p != s.data() + s.size() || s.empty() || !std::isfinite(f)) return false;
    out = f;
    return true;
}

// KEY=int:V, KEY=float:V or KEY=string:V; the key may itself hold '=' or ':'. nullopt with
// `error` set when the text is not of that form or its value does not read.
std::optional<PrefOverride> parsePref(const std::string& text, std::string& error) {
    // The earliest mark ends the key, so a mark inside a string value does no harm:
    // "k=string:x=int:5" splits at position 1 and the value is "x=int:5". In "a=b=int:5" the only
    // mark is at 3, which gives the key "a=b".
    size_t best = std::string::npos;
    for (const char* mark : {"=int:", "=float:", "=string:"}) {
        size_t at = text.find(mark);
        // A mark at position 0 would mean an empty key, so it does not count.
        if (at != std::string::npos && at > 0 && at < best) best = at;
    }
    if (best == std::string::npos) {
        error = "--pref takes KEY=int:V, KEY=float:V or KEY=string:V, got \"" + replaceBadUtf8(text) + "\"";
        return std::nullopt;
    }
    // Keys and texts are UTF-8: the store holds nothing else.
    if (!validUtf8(std::string_view(text).substr(0, best))) {
        error = "--pref " + replaceBadUtf8(text.substr(0, best)) + ": the key holds bytes that are not UTF-8";
        return std::nullopt;
    }
    std::string why;
    // Skipping only the '=' leaves the type in front, so parseValue gets text such as "int:5".
    auto value = Prefs::parseValue(std::string_view(text).substr(best + 1), why);
    if (!value) {
        error = "--pref " + text.substr(0, best) + ": " + why;
        return std::nullopt;
    }
    PrefOverride p;
    p.key = text.substr(0, best);
    // Moves whichever type was read into the variant of PrefOverride, keeping that type for
    // applyPrefs to choose the setter by.
    std::visit([&p](auto& v) { p.value = std::move(v); }, *value);
    return p;
}

// For a program at /usr/bin/castle-battle the first folder tried is
// /usr/share/castle-battle/assets. It counts only if it holds a "scenes" folder; otherwise the
// path fixed at build time is returned without a check.
std::string defaultAssetDir() {
    namespace fs = std::filesystem;
    // Installed layout first (bin/../share/castle-battle/assets), then the source tree.
    std::error_code ec;
    // The error_code overload does not throw, so a system without /proc just falls through to the
    // built-in path.
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        fs::path installed = self.parent_path().parent_path() / "share" / "castle-battle" / "assets";
        if (fs::is_directory(installed / "scenes", ec)) return installed.string();
    }
    return CASTLE_ASSET_DIR_DEFAULT;
}

} // namespace

std::string usageText() {
    // The defaults and limits in this text are written by hand. Those of the window size, frame
    // time, seed and bot repeat the initial values in CommandLine, so change both together.
    return std::string("usage: castle-battle [options]\n"
           "\n"
           "Without --headless the game opens a window (it needs a display).\n"
           "\n"
           "  --fullscreen            fill the screen instead of a window\n"
           "  --size WxH              window size in points (default 1280x720)\n"
           "  --touch                 the touch layout: the mouse acts as the first finger (a window\n"
           "                          of a phone's shape, at most 480 high and 1.6 times as wide,\n"
           "                          plays it too)\n"
           "  --screenshot FILE       write a PNG of the last frame (after --frames N, default 30, at\n"
           "                          the fixed frame time of --dt; after the script, if any) and quit;\n"
           "                          only the pictures written are drawn\n"
           "  --headless              run without a window (fixed frame time, scripted input)\n"
           "  --demo                  play the demonstration run and print its course (with --headless)\n"
           "  --levels A-B            with --demo: play campaign levels A to B in a row on one store,\n"
           "                          buying troops in the unit shop between battles\n"
           "  --bot                   a practice opponent: join (or make) an online room and play one\n"
           "                          side, printing the course and the result (headless)\n"
           "  --bot-speed X           the bot's game seconds per real second (default 1)\n"
           "  --bot-seconds S         game time the bot plays before it gives up (default 900)\n"
           "  --scene NAME            start in scene NAME (default: the first scene of the build list)\n"
           "  --frames N              run N frames, then quit (headless: after the script, if any)\n"
           "  --dt SECONDS            frame time of a headless run (default 1/60)\n"
           "  --seed N                seed of the game's random source (default 1)\n"
           "  --threads N             threads for the battle's passes that split over workers, this\n"
           "                          one included (default: the machine's cores, at most 8; 1 runs\n"
           "                          everything on one thread; the battle plays the same either way)\n"
           "  --prefs PATH|:memory:   preferences store file, or keep it in memory\n"
           "                          (default: $XDG_DATA_HOME/") +
           std::string(names::kDataFolder) +
           "/prefs.sqlite)\n"
           "  --pref KEY=int:V|float:V|string:V\n"
           "                          set a preference before the first scene loads (repeatable)\n"
           "  --script FILE           run the steps of a scenario file (headless, or in the window\n"
           "                          before its own loop, drawing only its screenshot steps)\n"
           "  --dump FILE             append state dumps to FILE (default: standard output)\n"
           "  --assets DIR            read scenes and templates from DIR\n"
           "  --rooms HOST[:PORT]     the room server to play online on (default: the one stored under\n"
           "                          the preference roomsServer; without one, the servers listed in\n"
           "                          online/room_servers.json of the assets, then 127.0.0.1 and the\n"
           "                          local network, starting a server inside the game when none answers)\n"
           "  --check-assets          check every scene and template and report each fault\n"
           "  --version               print the version\n"
           "  --help                  print this text\n";
}

// `args` must not hold the program name, since the first element is already read as an option. A
// repeated option overwrites the earlier one, except --pref, which adds to a list. Rules that
// involve several options are checked later, in runCastleBattle.
std::optional<CommandLine> parseCommandLine(const std::vector<std::string>& args, std::string& error) {
    CommandLine c;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Advances the loop's own index, so the value is not read again as an option. It takes the
        // next argument whatever it looks like: "--scene --demo" asks for a scene called "--demo".
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") c.help = true;
        else if (a == "--version") c.version = true;
        else if (a == "--headless") c.headless = true;
        else if (a == "--check-assets") c.checkAssets = true;
        else if (a == "--demo") c.demo = true;
        else if (a == "--levels") {
            if (!value(v)) return std::nullopt;
            size_t dash = v.find('-');
            int64_t lo = 0, hi = 0;
            // A single level sets both ends through the comma expression, so "7" means 7 to 7,
            // while "3-5" is split at the first dash. "-3" fails because the text before its dash
            // is empty.
            bool ok = dash == std::string::npos ? parseInt(v, lo) && (hi = lo, true)
                                                : parseInt(v.substr(0, dash), lo) && parseInt(v.substr(dash + 1), hi);
            // The lower bound of 1 matters beyond the range check: firstLevel 0 is how the rest of
            // the code knows that --levels was not given.
            if (!ok || lo < 1 || hi < lo || hi > 60) {
                error = "--levels takes FIRST-LAST (or one level) from 1 to 60, got \"" + v + "\"";
                return std::nullopt;
            }
            c.firstLevel = static_cast<int>(lo);
            c.lastLevel = static_cast<int>(hi);
        }
        else if (a == "--bot") c.bot = true;
        else if (a == "--bot-speed" || a == "--bot-seconds") {
            if (!value(v)) return std::nullopt;
            char* end = nullptr;
            double d = std::strtod(v.c_str(), &end);
            // Written as !(d > 0) so that NaN is refused too. An empty text passes the end test
            // but reads as 0 and fails here, and infinity fails the upper limit.
            if (!end || *end || !(d > 0) || d > 1e6) {
                error = a + " takes a positive number, got \"" + v + "\"";
                return std::nullopt;
            }
            (a == "--bot-speed" ? c.botSpeed : c.botSeconds) = d;
        }
        else if (a == "--fullscreen") c.fullscreen = true;
        else if (a == "--touch") c.touch = true;
        else if (a == "--size") {
            if (!value(v)) return std::nullopt;
            size_t x = v.find('x');
            int64_t w = 0, h = 0;
            // The test for a missing 'x' has to come first, because the substr calls rely on its
            // position. The upper limits also keep the casts to int below exact.
            if (x == std::string::npos || !parseInt(v.substr(0, x), w) || !parseInt(v.substr(x + 1), h) || w < 160 || h < 120 ||
                w > 16384 || h > 16384) {
                error = "--size takes WIDTHxHEIGHT from 160x120 to 16384x16384, got \"" + v + "\"";
                return std::nullopt;
            }
            c.width = static_cast<int>(w);
            c.height = static_cast<int>(h);
        } else if (a == "--screenshot") {
            if (!value(c.screenshot)) return std::nullopt;
        }
        else if (a == "--scene") {
            if (!value(c.scene)) return std::nullopt;
        } else if (a == "--frames") {
            int64_t n;
            if (!value(v)) return std::nullopt;
            if (!parseInt(v, n) || n < 0) {
                error = "--frames takes a whole number of frames, got \"" + v + "\"";
                return std::nullopt;
            }
            // Zero is a real value here, distinct from an absent option: a headless run given 0
            // runs no frames after its script.
            c.frames = n;
        } else if (a == "--dt") {
            if (!value(v)) return std::nullopt;
            // Zero has to be refused because runCastleBattle divides by dt to work out the length
            // of the demo.
            if (!parseFloat(v, c.dt) || c.dt <= 0 || c.dt > 1) {
                error = "--dt takes a frame time in seconds above 0 and at most 1, got \"" + v + "\"";
                return std::nullopt;
            }
        } else if (a == "--seed") {
            int64_t n;
            if (!value(v)) return std::nullopt;
            // Read as a signed number, so the largest seed that can be given is
            // 9223372036854775807.
            if (!parseInt(v, n) || n < 0) {
                error = "--seed takes a whole number, got \"" + v + "\"";
                return std::nullopt;
            }
            c.seed = static_cast<uint64_t>(n);
        } else if (a == "--threads") {
            int64_t n;
            if (!value(v)) return std::nullopt;
            // 0 is refused although CommandLine uses it for the machine's own count; leaving the
            // option out is the way to ask for that.
            if (!parseInt(v, n) || n < 1 || n > 64) {
                error = "--threads takes a whole number from 1 to 64, got \"" + v + "\"";
                return std::nullopt;
            }
            c.threads = static_cast<int>(n);
        } else if (a == "--prefs") {
            if (!value(c.prefsPath)) return std::nullopt;
            if (c.prefsPath.empty()) {
                // Would otherwise reach SQLite, which reads "" as a throwaway temporary database.
                error = "--prefs takes a file or :memory:, got an empty path";
                return std::nullopt;
            }
        } else if (a == "--pref") {
            if (!value(v)) return std::nullopt;
            auto p = parsePref(v, error);
            if (!p) return std::nullopt;
            // The order of the command line is kept, and applyPrefs writes in that order, so for a
            // repeated key the last one is written last.
            c.prefs.push_back(std::move(*p));
        } else if (a == "--script") {
            if (!value(c.script)) return std::nullopt;
        } else if (a == "--dump") {
            if (!value(c.dump)) return std::nullopt;
        } else if (a == "--assets") {
            if (!value(c.assetDir)) return std::nullopt;
        } else if (a == "--rooms") {
            if (!value(c.rooms)) return std::nullopt;
            // Parsed here only to report a bad address as a command line error. The text itself is
            // kept, and roomsSettingsFor parses it again when the game is set up.
            if (!RoomsSettings::parse(c.rooms)) {
                error = "--rooms takes HOST or HOST:PORT (a host name or address, a port from 1 to 65535), got \"" + c.rooms + "\"";
                return std::nullopt;
            }
        } else {
            error = "unknown option \"" + a + "\"";
            return std::nullopt;
        }
    }
    return c;
}

namespace {

// Collects faults from all the checks before printing, so one run names as many as it can. Faults
// go to `err`, one a line, and the summary to `out`; the exit code is 1 if there was at least one.
int checkAssets(const CommandLine& c, std::ostream& out, std::ostream& err) {
    Assets assets(c.assetDir);
    auto faults = assets.checkAll();
    for (auto& f : checkAnimationControllers(assets)) faults.push_back(f);
    // The list it returns is not needed; the call is made for the faults it adds.
    readRoomServerList(roomServerListPath(c.assetDir), faults);
    // Scenes that load get their prebuilt navigation tiles looked at; faulty ones are named above.
    if (faults.empty())
        for (auto& f : prebuiltNavigation(c.assetDir, false)) faults.push_back(f);
    for (auto& f : faults) err << f.text() << '\n';
    out << "checked " << assets.sceneNames().size() << " scenes and " << assets.templateNames().size() << " templates in "
        << c.assetDir << ": " << (faults.empty() ? "no faults" : std::to_string(faults.size()) + " faults") << '\n';
    return faults.empty() ? 0 : 1;
}

// The last branch takes whatever is neither int nor float to be a string, and std::get throws if
// it is not, so a new type in PrefOverride needs its own branch here. One commit covers all the
// writes.
void applyPrefs(Game& game, const CommandLine& c) {
    Game::Scope scope(game);
    for (auto& p : c.prefs) {
        if (auto* i = std::get_if<int32_t>(&p.value)) game.prefs().setInt(p.key, *i);
        else if (auto* f = std::get_if<float>(&p.value)) game.prefs().setFloat(p.key, *f);
        else game.prefs().setString(p.key, std::get<std::string>(p.value));
    }
    game.prefs().commit();
}

Game::Options gameOptions(const CommandLine& c) {
    Game::Options o;
    o.assetDir = c.assetDir;
    // Only an empty path is replaced by the user's own store. The demo and the bot have set
    // ":memory:" by now unless --prefs named a store.
    o.prefsPath = c.prefsPath.empty() ? Prefs::defaultPath(names::kDataFolder) : c.prefsPath;
    o.seed = c.seed;
    o.threads = c.threads;
    // The room server (roomsSettingsFor): the asset folder's list, the stored address (a --pref of
    // it on this command line is read before the store is, so it is there at once), --rooms.
    std::string storedOnLine;
    // Only a string value counts as an address, and the last matching --pref wins.
    for (const PrefOverride& p : c.prefs)
        if (const auto* text = std::get_if<std::string>(&p.value); text && p.key == kRoomsServerKey) storedOnLine = *text;
    const std::string listFile = roomServerListPath(c.assetDir);
    // The hook runs later, with the Game, so it holds copies of its texts and does not depend on
    // the CommandLine staying alive.
    o.install = [commandLine = c.rooms, storedOnLine, listFile](Game& game) {
        Rooms* r = Rooms::of(game);
        if (!r) return;
        std::vector<DataFault> faults;
        auto list = readRoomServerList(listFile, faults);
        std::vector<std::string> notes;
        // A faulty list does not stop the game: its faults become log lines and the settings are
        // built without it.
        for (auto& f : faults) notes.push_back(f.text() + "; the list of room servers is not used");
        const std::string stored = storedOnLine.empty() ? game.prefs().getString(kRoomsServerKey) : storedOnLine;
        RoomsSettings s = roomsSettingsFor(list ? &*list : nullptr, stored, commandLine, notes);
        for (auto& n : notes) game.log().line(n);
        r->setSettings(s);
    };
    return engineOptions(o);
}

} // namespace

// An address replaces host and port together, so a stored "a:7000" followed by "b" on the command
// line does not keep port 7000. The servers and the probe port of the list stay in the result
// beside it.
RoomsSettings roomsSettingsFor(const RoomServerList* list, const std::string& stored, const std::string& commandLine,
                               std::vector<std::string>& notes) {
    RoomsSettings s;
    if (list) {
        s.servers = list->servers;
        s.lanProbePort = list->lanProbePort;
    }
    for (const std::string* address : {&stored, &commandLine}) {
        if (address->empty()) continue;
        if (auto one = RoomsSettings::parse(*address)) {
            s.host = one->host;
            s.port = one->port;
        } else {
            // The settings are left as they were, so a good --rooms address read after a bad
            // stored one still takes effect.
            notes.push_back("the room server \"" + *address + "\" is not HOST or HOST:PORT; using the default");
        }
    }
    return s;
}

namespace {

// The scenario file and the dump file of a run, both opened before the game starts so that a bad
// file is reported at once.
struct ScriptFiles {
    // Empty when no --script was given; both kinds of run use this to tell whether there is a
    // scenario. In the same way `dump` stays closed without --dump.
    std::optional<Scenario> scenario;
    std::ofstream dump;
};

// Returns false with the reason already written to `err`, so callers only have to return their
// exit code.
bool openScriptFiles(const CommandLine& c, ScriptFiles& files, std::ostream& err) {
    if (!c.script.empty()) {
        std::string error;
        files.scenario = Scenario::fromFile(c.script, error);
        if (!files.scenario) {
            err << error << '\n';
            return false;
        }
    }
    if (!c.dump.empty()) {
        // Opened for appending, so the dumps of several runs can gather in one file.
        files.dump.open(c.dump, std::ios::app);
        if (!files.dump) {
            err << "cannot open the dump file " << c.dump << '\n';
            return false;
        }
    }
    return true;
}

// Command-line preferences, then the scenario's, before the first scene loads.
void prepareGame(Game& game, const CommandLine& c, const ScriptFiles& files) {
    // Must come before the level check below: a level given with --pref is then already in the
    // store and is not replaced by "1".
    applyPrefs(game, c);
    if (files.scenario) files.scenario->applyPrefs(game.prefs());
    // A battle started straight from the command line plays a level, as one started from the
    // level select does (which stores "1" on every visit): without a stored level the scene
    // would show its authored castle under the first level's title. A scenario's store is its own.
    else if (c.scene == names::kSceneBattle) {
        Game::Scope scope(game);
        const std::string key(keys::kCurrentLevel);
        if (game.prefs().getString(key).empty()) {
            game.prefs().setString(key, "1");
            game.prefs().commit();
        }
    }
}

// Sets up the window's settings and hands over to desktop::runWindowed, whose result becomes the
// exit code. The two lambdas borrow `c`, `files` and `err`, so they must not be called after this
// function returns.
int runWindow(const CommandLine& c, std::ostream& err) {
    ScriptFiles files;
    if (!openScriptFiles(c, files, err)) return 1;
    Game::Options o = gameOptions(c);
    desktop::WindowRun run;
    run.width = c.width;
    run.height = c.height;
    run.fullscreen = c.fullscreen;
    run.touch = c.touch;
    // A layout named by the scenario overrides --touch in both directions.
    if (files.scenario && files.scenario->layout()) run.touch = *files.scenario->layout() == SceneLayout::Touch;
    run.frames = c.frames;
    run.screenshot = c.screenshot;
    run.screenshotDt = c.dt;
    run.logFile = desktop::DesktopDevice::logFileBeside(o.prefsPath);
    run.iconFile = c.assetDir + "/pictures/icon.png";
    if (files.scenario) {
        run.driver = [&](Game& game) {
            // Without --dump the scenario's dumps are dropped here, whereas a headless run writes
            // them to its output. The cast below gives both arms of the conditional the common
            // type std::ostream.
            std::ostringstream discard;
            ScenarioRunner runner(game, c.dt, c.dump.empty() ? static_cast<std::ostream&>(discard) : files.dump);
            if (runner.run(*files.scenario)) return true;
            err << runner.error() << '\n';
            return false;
        };
    }
    // --scene wins over the scenario's own scene. If neither names one, the empty name is passed
    // on.
    std::string scene = c.scene.empty() && files.scenario ? files.scenario->scene() : c.scene;
    return desktop::runWindowed(o, [&](Game& game) { prepareGame(game, c, files); }, scene, run, err);
}

// SIGINT and SIGTERM noted instead of ending the process, while one of these lives; the old
// handlers come back with its end.
class StopSignals {
public:
    // Clears the flag before the handlers go in, so a signal caught during an earlier life does
    // not end this one at once. The flag is shared by the whole process, so only one of these
    // should live at a time.
    StopSignals() {
        gCaught = 0;
        // Zeroed flags mean no SA_RESTART: a blocking system call may return early with EINTR when
        // the signal comes, which lets a waiting loop get round to caught().
        struct sigaction sa {};
        // A handler may do very little without risk, so this one only sets the flag; the game loop
        // asks for it through caught().
        sa.sa_handler = [](int) { gCaught = 1; };
        sigemptyset(&sa.sa_mask);
        sigaction(SIGINT, &sa, &oldInt_);
        sigaction(SIGTERM, &sa, &oldTerm_);
    }
    ~StopSignals() {
        sigaction(SIGINT, &oldInt_, nullptr);
        sigaction(SIGTERM, &oldTerm_, nullptr);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
    static bool caught() { return gCaught != 0; }

private:
    // Static because a signal handler gets no object to work on, and volatile sig_atomic_t because
    // that is the type the language lets a handler write.
    static inline volatile std::sig_atomic_t gCaught = 0;
    struct sigaction oldInt_ {}, oldTerm_ {};
};

// Loads the scene and then goes one of three ways: the bot, a demo battle, or the scenario and
// frames. The bot and the demo battles return from their own branch; a demo in a scene without a
// CharacterManager carries on to the plain frames at the end.
int runHeadless(CommandLine c, bool demo, std::ostream& out, std::ostream& err) {
    ScriptFiles files;
    if (!openScriptFiles(c, files, err)) return 1;
    const std::optional<Scenario>& scenario = files.scenario;
    std::ostream* dumpOut = c.dump.empty() ? &out : &files.dump;

    Game game(gameOptions(c));
    // For a demo the game's log is part of the printed course. Each line is flushed so that it
    // shows at once, even through a pipe.
    if (demo) game.log().setSink([&out](std::string_view line) { out << line << '\n' << std::flush; });
    bool touch = c.touch;
    if (scenario && scenario->layout()) touch = *scenario->layout() == SceneLayout::Touch;
    installDevice<HeadlessDevice>(game).setTouchLayout(touch);
    // The layout rule reads the screen, as a window's does at its start.
    game.resizeScreen(game.screen().width, game.screen().height);
    prepareGame(game, c, files);
    std::string scene = c.scene;
    if (scene.empty() && scenario) scene = scenario->scene();
    // The order is --scene, then the scenario's scene, then the first of the build list. An empty
    // build list is an error only when it is really needed.
    if (scene.empty()) {
        const auto& list = game.assets().buildList();
        if (list.empty()) {
            err << "no scene to start: the build list is empty\n";
            return 1;
        }
        scene = list.front();
    }
    if (!game.scenes().loadNow(scene)) return 1;  // the log line says why

    if (c.bot) {
        // SIGINT and SIGTERM end the bot the way a player closing the game would: it leaves its
        // room first (the opponent hears a leave, not a connection lost), then reports.
        StopSignals signals;
        // `signals` has to outlive this call, since its destructor gives Ctrl-C its usual effect
        // back. The lambda is how the bot learns that it should stop.
        OnlineBotResult r = playOnlineBot(game, c.dt, c.botSeconds, c.botSpeed, out, [] { return StopSignals::caught(); });
        return r.decided ? 0 : 1;
    }
    if (demo) {
        Game::Scope scope(game);
        // The CharacterManager can be looked for only now that the scene is loaded; its presence
        // is what marks a campaign battle. With --levels a run of battles is played, otherwise
        // just one.
        if (c.firstLevel > 0 && game.world().findObjectOfType<CharacterManager>())
            return playDemoCampaign(game, c.dt, kDemoBattleSeconds, c.firstLevel, c.lastLevel, kDemoAttempts, out) ? 0 : 1;
        if (game.world().findObjectOfType<CharacterManager>()) {
            // A campaign battle: the built-in player plays it and prints its course.
            DemoResult r = playDemoBattle(game, c.dt, kDemoBattleSeconds, out);
            return r.victory ? 0 : 1;
        }
    }

    ScenarioRunner runner(game, c.dt, *dumpOut);
    if (scenario && !runner.run(*scenario)) {
        // The state at the failure is dumped as well, to the standard output if no --dump file was
        // given, to show where the steps stopped.
        err << runner.error() << '\n';
        runner.dump("failed");
        return 1;
    }
    // Tests whether a count is present, not whether it is above zero.
    if (c.frames) runner.runFrames(*c.frames);
    // A plain run ends with a dump even without --dump, as it would otherwise print no state. A
    // script or a demo gets this last dump only when --dump was given.
    if ((!scenario && !demo) || !c.dump.empty()) runner.dump("end");
    return 0;
}

} // namespace

// The order of the steps matters: --help and --version answer before any assets are touched, and
// the asset folder is settled before the check and the demo read from it. The demo and bot blocks
// fill in only scene, store, level, name and frames that the user left open, but both force a
// headless run.
int runCastleBattle(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::string error;
    auto parsed = parseCommandLine(args, error);
    if (!parsed) {
        err << "castle-battle: " << error << "\n(castle-battle --help lists the options)\n";
        return 2;
    }
    CommandLine c = *parsed;
    if (c.help) {
        out << usageText();
        return 0;
    }
    if (c.version) {
        out << "castle-battle " << CASTLE_VERSION << '\n';
        return 0;
    }
    if (c.assetDir.empty()) c.assetDir = defaultAssetDir();
    registerGameKinds();
    setEmbeddedServerStarter(&rooms::startEmbeddedRoomServer);
    if (c.checkAssets) return checkAssets(c, out, err);
    // Comes after the asset check, so --check-assets runs even when --levels stands there without
    // --demo.
    if (c.firstLevel > 0 && !c.demo) {
        err << "castle-battle: --levels needs --demo\n(castle-battle --help lists the options)\n";
        return 2;
    }
    bool demo = c.demo;
    if (demo) {
        // The demonstration: level 1 of the campaign played by the built-in player, or (without
        // the battle scene) the engine's demo scene for a few seconds; its course is printed.
        if (c.scene.empty()) c.scene = Assets(c.assetDir).sceneExists(names::kSceneBattle) ? std::string(names::kSceneBattle) : "demo";
        bool levelGiven = false;
        // A level given with --pref is respected; only without one is level 1 added to the list,
        // so that it is written with the other preferences.
        for (auto& p : c.prefs) levelGiven = levelGiven || p.key == keys::kCurrentLevel;
        if (!levelGiven) c.prefs.push_back({std::string(keys::kCurrentLevel), std::string("1")});
        // Eight seconds of game time: at the default 1/60 this is 480 frames. The float 1/60 is
        // slightly too large, so the quotient falls just under 480 and cutting it off would give
        // 479; hence the rounding.
        if (!c.frames) c.frames = static_cast<int64_t>(std::lround(8.0 / c.dt));
        // Keeps the demo's progress out of the player's own store unless --prefs asks for a file.
        if (c.prefsPath.empty()) c.prefsPath = ":memory:";
        c.headless = true;
    }
    if (c.bot) {
        // The practice opponent starts on the online entry screen with a name of its own.
        if (c.scene.empty()) c.scene = std::string(names::kSceneStartMenu);
        if (c.prefsPath.empty()) c.prefsPath = ":memory:";
        bool named = false;
        for (auto& p : c.prefs) named = named || p.key == keys::kUsername;
        if (!named) c.prefs.push_back({std::string(keys::kUsername), std::string("Bot")});
        c.headless = true;
    }
    if (!c.headless) {
        // In a window only the scenario's steps write dumps, so without a script the file would
        // stay empty.
        if (c.dump.size() && c.script.empty()) {
            err << "castle-battle: --dump needs --headless or a --script\n";
            return 2;
        }
        return runWindow(c, err);
    }
    // Also reached with --demo or --bot, since both have set headless by now.
    if (!c.screenshot.empty()) {
        err << "castle-battle: --screenshot needs a window (leave out --headless; under Xvfb when there is no display)\n";
        return 2;
    }
    return runHeadless(c, demo, out, err);
}

} // namespace cb
