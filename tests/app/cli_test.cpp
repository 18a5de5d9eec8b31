// The castle-battle command line and the headless driver, run in-process.

#include "app/cli.h"
#include "platform/core/reflection.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace fs = std::filesystem;

namespace cb {
namespace {

// Drives the whole command line inside the test process: an argument list goes to runCastleBattle,
// and the exit code and the text of the two streams come back as one Outcome. Tests of played
// scenes parse the JSON state dumps out of the standard output and check fields in them, while
// tests of refusals look for a message fragment in the error text. The expected codes are 0 for
// success, 2 for a rejected command line and 1 for a failed scenario or asset check. Files a test
// needs go into the temp directory under names that carry the process id, so parallel test
// processes do not collide.
struct Outcome {
    int code;
    std::string out, err;
};

// The arguments start at the first option, without a program name. Both streams are local, so no
// text carries over from an earlier call. Text the game logs straight to the process's stderr does
// not land in `err`; the tests that need it capture it around the call and append it.
Outcome run(std::vector<std::string> args) {
    std::ostringstream out, err;
    int code = runCastleBattle(args, out, err);
    return {code, out.str(), err.str()};
}

// Returns the full path for use as an argument. The same name in the same process gives the same
// path and overwrites the earlier file; the caller removes it.
std::string tempFile(const std::string& name, const std::string& text) {
    fs::path p = fs::temp_directory_path() / ("cb-cli-" + std::to_string(::getpid()) + "-" + name);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file, so a run that opens the path next reads the whole text.
    std::ofstream(p) << text;
    return p.string();
}

// Expects one complete JSON document per non-empty line, so it fits runs whose standard output
// holds dumps alone; the --demo tests print prose and search the text instead. No output gives an
// empty vector, which is why callers check the size before they index.
std::vector<Json> dumps(const std::string& text) {
    std::vector<Json> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(Json::parse(line));
    return out;
}

TEST(CommandLine, HelpListsEveryOptionAndVersionPrintsIt) {
    Outcome help = run({"--help"});
    EXPECT_EQ(help.code, 0);
    for (const char* option : {"--headless", "--scene", "--frames", "--dt", "--seed", "--threads", "--prefs", "--pref", "--script", "--dump",
                               "--check-assets", "--version", "--help", "--demo", "--levels"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    Outcome version = run({"--version"});
    EXPECT_EQ(version.code, 0);
    // rfind with start position 0 can match only at the very beginning, so this is a prefix test:
    // the version number after the name is free to change.
    EXPECT_EQ(version.out.rfind("castle-battle ", 0), 0u);
}

TEST(CommandLine, BadOptionsAreNamed) {
    // Each message is a fragment to be found anywhere in the error text. The numeric rows sit just
    // past a limit of the type: 99999999999 is above the int32 maximum of 2147483647, 1e-50 is
    // below the smallest subnormal float (about 1.4e-45), and 1e39 is above the largest float
    // (about 3.4e38). In the UTF-8 rows the bad bytes come back as the replacement character EF BF
    // BD, and the two adjacent bad bytes of the first give just one.
    struct Row {
        std::vector<std::string> args;
        const char* message;
    } rows[] = {
        {{"--frobnicate"}, "unknown option \"--frobnicate\""},
        {{"--frames"}, "--frames needs a value"},
        {{"--frames", "ten"}, "--frames takes a whole number"},
        {{"--dt", "0"}, "--dt takes a frame time"},
        {{"--dt", "nan"}, "--dt takes a frame time"},
        {{"--seed", "-3"}, "--seed takes a whole number"},
        {{"--threads", "0"}, "--threads takes a whole number from 1 to 64"},  // none at all: 1 is the least
        {{"--pref", "gold=42"}, "--pref takes KEY=int:V"},
        {{"--pref", "gold=int:4.5"}, "--pref gold: \"4.5\" is not a whole number"},
        {{"--pref", "gold=int:99999999999"}, "--pref gold: \"99999999999\" is out of range for a whole number"},
        // Checked as a double once, then converted as a float, this used to abort the game.
        {{"--pref", "k=float:1e-50"}, "--pref k: \"1e-50\" is out of range for a number"},
        {{"--pref", "k=float:1e39"}, "--pref k: \"1e39\" is out of range for a number"},
        {{"--pref", "k=float:inf"}, "--pref k: \"inf\" is not a finite number"},
        {{"--pref", "k=float:"}, "--pref k: \"\" is not a number"},
        {{"--pref", "k=float:0x10"}, "--pref k: \"0x10\" is not a number"},
        // Text that is not UTF-8 used to abort the first state dump (exit 134).
        {{"--pref", "name=string:a\xfe\xff"}, "--pref name: \"a\xef\xbf\xbd\" holds bytes that are not UTF-8"},
        {{"--pref", "na\xc3me=int:1"}, "--pref na\xef\xbf\xbdme: the key holds bytes that are not UTF-8"},
        {{"--frames", "99999999999999999999"}, "--frames takes a whole number"},
        // SQLite reads an empty name as a throwaway database: nothing would be kept.
        {{"--prefs", ""}, "--prefs takes a file or :memory:, got an empty path"},
        {{"--levels", "3-1"}, "--levels takes FIRST-LAST"},
        {{"--levels", "0-4"}, "--levels takes FIRST-LAST"},
        {{"--levels", "1-61"}, "--levels takes FIRST-LAST"},
        {{"--levels", "one"}, "--levels takes FIRST-LAST"},
        {{"--headless", "--levels", "1-3"}, "--levels needs --demo"},
    };
    for (auto& r : rows) {
        Outcome result = run(r.args);
        // Code 2 sets a command line that was never run apart from a run that failed, which the
        // scenario tests expect to end with 1.
        EXPECT_EQ(result.code, 2) << r.message;
        EXPECT_NE(result.err.find(r.message), std::string::npos) << result.err;
        // One line of what is wrong, one pointing at --help: no exception text, no abort.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 2) << result.err;
    }
}

// The first half looks at the parsed values before a store is involved; the second sends the same
// small float through the store and the dump.
TEST(CommandLine, ValuesAreReadOnceInTheirOwnType) {
    std::string error;
    // A subnormal float is a float: stored as read, not refused after a check in another type.
    auto c = parseCommandLine({"--pref", "k=float:1e-40", "--pref", "n=int:-2147483648", "--pref", "s=string:a=int:3",
                               "--frames", "3000000000"},
                              error);
    // The parser gives an empty optional on a bad line, and the reason is in `error`; stopping
    // here keeps the dereferences below from touching an empty result.
    ASSERT_TRUE(c) << error;
    // The preferences keep the order of the command line, so the indices below follow the three
    // --pref options.
    ASSERT_EQ(c->prefs.size(), 3u);
    EXPECT_EQ(c->prefs[0].key, "k");
    // 1e-40 is below the smallest normal float (about 1.18e-38) but still representable as a
    // subnormal. std::get also checks the type: it throws if the variant holds another
    // alternative.
    EXPECT_EQ(std::get<float>(c->prefs[0].value), 1e-40f);
    // The lowest int32 has no positive counterpart in its type, so a reader that parsed 2147483648
    // first and negated it afterwards would overflow.
    EXPECT_EQ(std::get<int32_t>(c->prefs[1].value), INT32_MIN);
    // Only the first '=' ends the key and only the first ':' after it ends the type. From
    // "s=string:a=int:3" that leaves key "s", type "string" and the value "a=int:3" with its own
    // separators intact.
    EXPECT_EQ(c->prefs[2].key, "s");
    EXPECT_EQ(std::get<std::string>(c->prefs[2].value), "a=int:3");
    ASSERT_TRUE(c->frames);
    // 3000000000 is above 2147483647, so a 32-bit signed count could not hold it.
    EXPECT_EQ(*c->frames, 3000000000) << "frame counts are 64-bit";

    Outcome r = run({"--headless", "--scene", "demo", "--frames", "2", "--prefs", ":memory:", "--pref", "tiny=float:1e-40"});
    ASSERT_EQ(r.code, 0) << r.err;
    auto d = dumps(r.out);
    ASSERT_EQ(d.size(), 1u);
    // Reading the number back as a float makes the comparison exact: the wider decimal or double
    // in the JSON narrows to the same float that was stored.
    EXPECT_EQ(d[0]["prefs"]["tiny"].get<float>(), 1e-40f);
}

// The room server's stored address given as a --pref on the same command line is the one used:
// it is read before the store is (a bad one is named, and the default taken).
TEST(CommandLine, ARoomServerGivenAsAPrefIsUsed) {
    // Gives the log of the last dump as JSON text, so that a message can be searched for without
    // knowing its entry. The checks inside are EXPECT because the ASSERT macros return without a
    // value, which a lambda returning a string does not allow.
    auto logOf = [](const char* address) {
        Outcome r = run({"--headless", "--scene", "demo", "--frames", "1", "--prefs", ":memory:", "--pref",
                         std::string("roomsServer=string:") + address});
        EXPECT_EQ(r.code, 0) << r.err;
        auto d = dumps(r.out);
        return d.empty() ? std::string() : d.back()["log"].dump();
    };
    // The space makes the host malformed, and the complaint must reach the log. A well-formed
    // address must leave no line about the room server at all.
    EXPECT_NE(logOf("no such:host").find("is not HOST or HOST:PORT"), std::string::npos);
    EXPECT_EQ(logOf("127.0.0.1:28001").find("room server"), std::string::npos);
}

TEST(Headless, RunsFramesWithPrefsAndDumpsTheState) {
    Outcome r = run({"--headless", "--scene", "demo", "--frames", "40", "--dt", "0.025", "--prefs", ":memory:", "--pref",
                 "demoSpawns=int:10", "--pref", "Username=string:a=b", "--pref", "volume=float:0.5"});
    ASSERT_EQ(r.code, 0) << r.err;
    auto d = dumps(r.out);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0]["label"], "end");
    EXPECT_EQ(d[0]["frame"], 40);
    // 40 frames of 0.025 s make one second. The tolerance is there because 0.025 has no exact
    // binary form, so the sum can be slightly off.
    EXPECT_NEAR(d[0]["time"].get<double>(), 1.0, 1e-6);
    EXPECT_EQ(d[0]["scene"], "demo");
    EXPECT_EQ(d[0]["prefs"]["demoSpawns"], 11) << "one beacon made after 0.5 s on top of the stored 10";
    EXPECT_EQ(d[0]["prefs"]["Username"], "a=b");
    // Exact equality works here because 0.5 is a power of two and survives float, store and JSON
    // unchanged.
    EXPECT_EQ(d[0]["prefs"]["volume"], 0.5);
    // The counter in the preferences shows that a spawn was counted; finding the child object by
    // its slash-joined path shows that the beacon really stands in the scene.
    bool beacon = false;
    for (auto& o : d[0]["objects"])
        if (o["path"] == "Beacon/Lamp") beacon = true;
    EXPECT_TRUE(beacon);
}

// The text of the first Text component of the object at `path` in a dump.
std::string dumpedText(const Json& dump, const std::string& path) {
    // A missing object or text yields a placeholder naming the path instead of a failure, so the
    // caller's comparison fails with that path in its message. Objects that share the path but
    // have no Text are passed over, and the search goes on.
    for (auto& o : dump["objects"])
        if (o["path"] == path)
            for (auto& c : o["components"])
                if (c["kind"] == "Text") return c["fields"]["text"].get<std::string>();
    return "(no text at " + path + ")";
}

TEST(Headless, TheBattleSceneStartedWithNoStoredLevelPlaysLevelOne) {
    // On a fresh store, as the level select would have stored it; a stored level is kept.
    struct Row {
        std::vector<std::string> extra;
        const char* level;
        const char* why;
    } rows[] = {
        {{}, "1", "a fresh store: level 1, caption, title and castle alike"},
        {{"--pref", "CurrentLevel=string:7"}, "7", "a level given is kept"},
    };
    // Filled by the first row and compared against by the second, so the fresh-store row has to
    // stay first.
    std::optional<std::string> levelOneStrength;
    for (const Row& r : rows) {
        // The common arguments come first and the row's own are appended, so the two runs differ
        // in nothing but the stored level.
        std::vector<std::string> args{"--headless", "--scene", "scene1", "--frames", "2", "--prefs", ":memory:"};
        args.insert(args.end(), r.extra.begin(), r.extra.end());
        Outcome out = run(args);
        ASSERT_EQ(out.code, 0) << out.err;
        auto d = dumps(out.out);
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d[0]["prefs"]["CurrentLevel"], r.level) << r.why;
        EXPECT_EQ(dumpedText(d[0], "Canvas/Start panel/Start box/Level caption"), std::string("LEVEL ") + r.level) << r.why;
        std::string strength = dumpedText(
            d[0], "Canvas/Game panel/Top bar/Castle strength/Player castle strength back/Player castle strength text");
        if (!levelOneStrength) levelOneStrength = strength;
        else EXPECT_NE(strength, *levelOneStrength) << "level 7's castle set is not level 1's";
    }
    // The same strength as a battle of level 1 stored by hand.
    Outcome byHand = run({"--headless", "--scene", "scene1", "--frames", "2", "--prefs", ":memory:", "--pref",
                          "CurrentLevel=string:1"});
    ASSERT_EQ(byHand.code, 0) << byHand.err;
    // Ties the default to level 1 itself: a fresh store that showed the right caption over another
    // level's castle would fail here. Indexing the temporary vector is fine because dumpedText
    // returns its string by value before the vector is destroyed.
    EXPECT_EQ(dumpedText(dumps(byHand.out)[0],
                         "Canvas/Game panel/Top bar/Castle strength/Player castle strength back/Player castle strength text"),
              *levelOneStrength);
}

TEST(Headless, SameSeedSameRun) {
    Outcome a = run({"--headless", "--scene", "demo", "--frames", "200", "--seed", "9", "--prefs", ":memory:"});
    Outcome b = run({"--headless", "--scene", "demo", "--frames", "200", "--seed", "9", "--prefs", ":memory:"});
    ASSERT_EQ(a.code, 0);
    // The outputs are compared byte for byte, so anything in a dump that varies between runs, such
    // as a wall-clock time or a pointer value, would break this test.
    EXPECT_EQ(a.out, b.out);
    // The machine's threads or one: the same run.
    Outcome one = run({"--headless", "--scene", "demo", "--frames", "200", "--seed", "9", "--prefs", ":memory:", "--threads", "1"});
    EXPECT_EQ(a.out, one.out);
}

// Without --prefs the game keeps its store in its own data folder, and finds it again next run.
TEST(Headless, KeepsPreferencesInTheGamesDataFolder) {
    const fs::path tmp = fs::temp_directory_path() / ("cb-cli-data-" + std::to_string(::getpid()));
    // A folder left by an earlier process with the same id could already hold a store, and the
    // file check below would then pass without this run having written one.
    fs::remove_all(tmp);
    struct Row {
        const char* what;
        std::optional<fs::path> xdgDataHome;
        fs::path store;
    } rows[] = {
        {"XDG_DATA_HOME", tmp / "xdg", tmp / "xdg" / "castle-battle" / "prefs.sqlite"},
        {"no XDG_DATA_HOME", std::nullopt, tmp / "home" / ".local" / "share" / "castle-battle" / "prefs.sqlite"},
    };
    const char* oldHome = std::getenv("HOME");
    const char* oldXdg = std::getenv("XDG_DATA_HOME");
    // The values are copied before the first setenv because the pointers from getenv may stop
    // being valid once the environment changes. An empty optional records a variable that was not
    // set, which is different from one set to nothing.
    const std::optional<std::string> savedHome = oldHome ? std::optional<std::string>(oldHome) : std::nullopt;
    const std::optional<std::string> savedXdg = oldXdg ? std::optional<std::string>(oldXdg) : std::nullopt;
    ::setenv("HOME", (tmp / "home").c_str(), 1);
    // HOME points into the temp folder in both rows. The first therefore shows that XDG_DATA_HOME
    // takes precedence over it, the second that .local/share under HOME is the fallback.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.xdgDataHome) ::setenv("XDG_DATA_HOME", r.xdgDataHome->c_str(), 1);
        else ::unsetenv("XDG_DATA_HOME");
        Outcome first = run({"--headless", "--scene", "demo", "--frames", "1", "--pref", "Username=string:kept"});
        ASSERT_EQ(first.code, 0) << first.err;
        EXPECT_TRUE(fs::is_regular_file(r.store)) << r.store;
        // No --pref this time, so the name can only come from the file the first run left behind.
        Outcome second = run({"--headless", "--scene", "demo", "--frames", "1"});
        ASSERT_EQ(second.code, 0) << second.err;
        auto d = dumps(second.out);
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d[0]["prefs"]["Username"], "kept");
    }
    // A variable that was absent before is removed again rather than set to an empty string, so
    // later tests see the environment as it was.
    auto restore = [](const char* name, const std::optional<std::string>& v) {
        if (v) ::setenv(name, v->c_str(), 1);
        else ::unsetenv(name);
    };
    restore("HOME", savedHome);
    restore("XDG_DATA_HOME", savedXdg);
    fs::remove_all(tmp);
}

TEST(Headless, ScenarioFaultsNameTheirStepAndFailTheRun) {
    // A fault inside a step is reported with a JSON pointer whose index counts from 0: in the
    // first row the bad `jump` is the second step, hence /steps/1. A text that does not parse, or
    // has no steps, has no such position to point at.
    struct Row {
        const char* why;
        std::string scenario;
        const char* message;
    } rows[] = {
        {"an unknown step", R"({"steps": [{"frames": 1}, {"jump": 3}]})", "/steps/1: unknown step \"jump\""},
        {"a step with two keys", R"({"steps": [{"frames": 1, "tap": [1, 2]}]})", "/steps/0: a step is an object with exactly one key"},
        {"a malformed tap", R"({"steps": [{"tap": [1]}]})", "/steps/0: \"tap\" takes a screen point"},
        {"not JSON", R"({"steps": [)", "not valid JSON"},
        // Checked as doubles and wide integers, these were stored as infinity and as -1.
        {"a preference past float range", R"({"prefs": {"k": 1e39}, "steps": []})", "/prefs/k: expected a text, an int32 or a number in the range of a float"},
        {"a preference past int64 range", R"({"prefs": {"k": 18446744073709551615}, "steps": []})", "/prefs/k: expected a text, an int32"},
        {"no steps", R"({"stages": []})", "expected {\"steps\": [...]}"},
        {"an invoke of nothing", R"({"steps": [{"invoke": {"object": "Nobody", "component": "DemoSpawner", "operation": "spawn"}}]})",
         "/steps/0: no active object \"Nobody\""},
        {"an invoke of an unknown operation",
         R"({"steps": [{"invoke": {"object": "Spawner", "component": "DemoSpawner", "operation": "fly"}}]})",
         "/steps/0: DemoSpawner has no operation \"fly\""},
        {"a failed expectation", R"({"steps": [{"expect": {"pref": "demoSpawns", "equals": 3}}]})",
         "/steps/0: expectation failed: pref \"demoSpawns\" is null, expected 3"},
        {"a world tap with no camera", R"({"steps": [{"tapWorld": [0, 0, 0]}]})", "/steps/0: no main camera"},
    };
    for (auto& row : rows) {
        // The rows share one file name; each writes its own scenario there just before the run and
        // removes it afterwards.
        std::string file = tempFile("bad.json", row.scenario);
        Outcome r = run({"--headless", "--scene", "demo", "--prefs", ":memory:", "--script", file});
        EXPECT_EQ(r.code, 1) << row.why;
        EXPECT_NE(r.err.find(row.message), std::string::npos) << row.why << ": " << r.err;
        fs::remove(file);
    }
}

TEST(Headless, ScenarioDrivesInputAndDumpsEachLabel) {
    // The scenario names its scene itself, which is why the command line below has no --scene.
    std::string file = tempFile("ok.json", R"({"scene": "demo", "steps": [
        {"dump": "start"}, {"seconds": 0.6}, {"tap": [10, 20]}, {"key": "space"}, {"keyDown": "a"}, {"keyUp": "a"},
        {"drag": {"from": [0, 0], "to": [100, 50], "frames": 5}}, {"pref": {"key": "gems", "int": 3}}, {"dump": "after"}]})");
    Outcome r = run({"--headless", "--prefs", ":memory:", "--script", file});
    ASSERT_EQ(r.code, 0) << r.err;
    auto d = dumps(r.out);
    // A plain run ends with a dump labelled "end"; with a scenario, only its two `dump` steps may
    // write one.
    ASSERT_EQ(d.size(), 2u) << "a scenario's own dumps only";
    EXPECT_EQ(d[0]["label"], "start");
    // The first dump comes before any frame has run, so it shows the scene as loaded.
    EXPECT_EQ(d[0]["frame"], 0);
    EXPECT_EQ(d[1]["label"], "after");
    // 36 frames of seconds, 2 per tap and key, 1 per keyDown/keyUp, 1 + 5 + 1 for the drag.
    EXPECT_EQ(d[1]["frame"], 36 + 2 + 2 + 1 + 1 + 7);
    // Neither the `pref` step nor the dumps take a frame. The total of 49 frames at 1/60 s is
    // about 0.82 s, which is why the log check below speaks of the first second.
    EXPECT_EQ(d[1]["prefs"]["gems"], 3);
    EXPECT_EQ(d[1]["log"].size(), 0u) << "nothing logged in the first second";
    fs::remove(file);
}

TEST(CheckAssets, ShippedAssetsPassAndFaultsFailTheCheck) {
    Outcome ok = run({"--check-assets"});
    EXPECT_EQ(ok.code, 0) << ok.err;
    EXPECT_NE(ok.out.find("no faults"), std::string::npos);

    fs::path dir = fs::temp_directory_path() / ("cb-cli-assets-" + std::to_string(::getpid()));
    fs::create_directories(dir / "scenes");
    // The folder has no templates at all, so the name in `beacon` cannot resolve.
    std::ofstream(dir / "scenes" / "x.json") << R"({"objects": [{"name": "A", "components": [{"kind": "DemoSpawner", "beacon": "nope"}]}]})";
    Outcome bad = run({"--check-assets", "--assets", dir.string()});
    EXPECT_EQ(bad.code, 1);
    // The fragment starts at the file name because the folder in front of it changes with the
    // process id. After it come the JSON pointer to the field and the reason.
    EXPECT_NE(bad.err.find("x.json: /objects/0/components/0/beacon: no template \"nope\""), std::string::npos) << bad.err;
    // The scene has to go before the folder is used again: the second part needs one that has a
    // template but no scene.
    fs::remove_all(dir);

    // A folder that holds no game is no pass: a mistyped path, or one without scenes.
    fs::create_directories(dir / "templates");
    std::ofstream(dir / "templates" / "t.json") << R"({"name": "T"})";
    struct Row {
        std::string folder;
        const char* message;
    } rows[] = {{"/no/such/folder", "/no/such/folder: /: no asset folder here"},
                {dir.string(), "/scenes: /: no scene: an asset folder needs at least one scenes/NAME.json"}};
    for (const Row& row : rows) {
        Outcome empty = run({"--check-assets", "--assets", row.folder});
        EXPECT_EQ(empty.code, 1) << row.folder << "\n" << empty.out;
        EXPECT_NE(empty.err.find(row.message), std::string::npos) << empty.err;
        // The success phrase must be absent as well as the code being 1, so that a check that
        // found nothing to read does not report a pass.
        EXPECT_EQ(empty.out.find("no faults"), std::string::npos) << empty.out;
    }
    fs::remove_all(dir);
}

// A link that loops and a folder that cannot be read once ended the whole check (an exception
// out of the folder listing): each is now a fault of its path, and every other file is still
// checked. Scene loading meets the same files and says the same.
TEST(CheckAssets, OddFoldersAreFaultsOfTheirPathAndTheRestIsStillChecked) {
    fs::path dir = fs::temp_directory_path() / ("cb-cli-odd-" + std::to_string(::getpid()));
    fs::create_directories(dir / "scenes");
    fs::create_directories(dir / "templates" / "locked");
    fs::create_directories(dir / "animation" / "locked");
    std::ofstream(dir / "scenes" / "good.json") << R"({"objects": [{"name": "A"}]})";
    std::ofstream(dir / "scenes" / "bad.json") << R"({"objects": [{"name": "A", "components": [{"kind": "DemoSpawner", "beacon": "nope"}]}]})";
    std::ofstream(dir / "templates" / "locked" / "hidden.json") << R"({"name": "H"})";
    // A relative link target is resolved from the link's own folder, so each of these two links
    // points at itself and opening it fails with the system's loop error.
    fs::create_symlink("loop.json", dir / "scenes" / "loop.json");
    fs::create_symlink("self.json", dir / "templates" / "self.json");
    // This link leads back to the templates folder itself, so a walk that followed it would list
    // the same files again under here/. The check for "here/" further down looks for exactly that.
    fs::create_symlink(".", dir / "templates" / "here");  // a linked folder is not entered
    // Locked only after hidden.json has been written, since an ordinary user cannot create a file
    // in a folder without permissions.
    for (const char* locked : {"templates/locked", "animation/locked"}) fs::permissions(dir / locked, fs::perms::none);
    // Permissions do not bind root: the check runs as an ordinary user, as a player's would.
    const bool asRoot = ::geteuid() == 0;
    // Only the effective user id changes. The real id stays root, which is what allows the switch
    // back to 0 below.
    if (asRoot) {
        ASSERT_EQ(::seteuid(65534), 0);
    }
    Outcome check = run({"--check-assets", "--assets", dir.string()});
    // The reason for a failed scene load may go to the process's stderr rather than to the stream
    // given to run(), so both are joined before the search.
    testing::internal::CaptureStderr();  // the game's log
    Outcome load = run({"--headless", "--prefs", ":memory:", "--assets", dir.string(), "--scene", "loop", "--frames", "1"});
    load.err += testing::internal::GetCapturedStderr();
    // Root rights come back before the cleanup, because the folders belong to the user who created
    // them and only the owner or root may change their permissions.
    if (asRoot) {
        ASSERT_EQ(::seteuid(0), 0);
    }
    // remove_all has to list a folder before it can delete it, so the locked ones are opened again
    // first.
    for (const char* locked : {"templates/locked", "animation/locked"}) fs::permissions(dir / locked, fs::perms::owner_all);
    fs::remove_all(dir);

    EXPECT_EQ(check.code, 1) << check.err;
    const std::string loop = "Too many levels of symbolic links", denied = "Permission denied";
    // The last entry is wrapped in std::string because a braced list in a range-for needs one
    // element type. That entry is an ordinary fault in a readable file, and finding it shows that
    // the check went on past the links and locked folders.
    for (const std::string& fault : {(dir / "scenes" / "loop.json").string() + ": /: cannot read it: " + loop,
                                     (dir / "templates" / "self.json").string() + ": /: cannot read it: " + loop,
                                     (dir / "templates" / "locked").string() + ": /: cannot read it: " + denied,
                                     (dir / "animation" / "locked").string() + ": /: cannot read it: " + denied,
                                     std::string("bad.json: /objects/0/components/0/beacon: no template \"nope\"")})
        EXPECT_NE(check.err.find(fault), std::string::npos) << fault << "\nin:\n" << check.err;
    EXPECT_EQ(check.err.find("here/"), std::string::npos) << check.err;
    EXPECT_NE(load.code, 0);
    // Loading the scene by name reports "cannot look at it", where the folder check says "cannot
    // read it"; the system's reason after it is the same.
    EXPECT_NE(load.err.find("loop.json: /: cannot look at it: " + loop), std::string::npos) << load.err;
}

// Values the engine's parts cannot take are refused with the bound in the message. The agent's
// radius of 1e10 passed, and the game never finished its first frame (stuck in the crowd's grid).
TEST(CheckAssets, ValuesPastWhatTheEngineTakesNameTheirBound) {
    fs::path dir = fs::temp_directory_path() / ("cb-cli-bounds-" + std::to_string(::getpid()));
    fs::create_directories(dir / "scenes");
    std::ofstream(dir / "scenes" / "x.json") << R"({"objects": [{"name": "A", "components": [
        {"kind": "NavMeshAgent", "radius": 1e10, "speed": -1, "separationWeight": 1e30},
        {"kind": "BoxCollider", "size": [1, -2, 1]}, {"kind": "Rigidbody", "mass": 0}]},
        {"name": "B", "components": [{"kind": "CharacterManager", "troops": [{"troopCosts": 5}, {"troopCosts": -2147483648}]},
                                     {"kind": "Shop", "gemCounts": [0, 10, 2000000000]}, {"kind": "Character", "addGold": 2147483647}]}]})";
    // The agent here has no values of its own, so this scene loads and the only fault in the
    // scripted run is the one its `set` step causes.
    std::ofstream(dir / "scenes" / "y.json") << R"({"objects": [{"name": "A", "components": [{"kind": "NavMeshAgent"}]}]})";
    Outcome check = run({"--check-assets", "--assets", dir.string()});
    // A `set` step goes through the same bound as the data file.
    const std::string script = tempFile("set.json", R"({"steps": [{"frames": 1},
        {"set": {"object": "A", "component": "NavMeshAgent", "field": "radius", "value": 1e10}}, {"frames": 1}]})");
    Outcome set = run({"--headless", "--prefs", ":memory:", "--assets", dir.string(), "--scene", "y", "--script", script});
    fs::remove(script);
    testing::internal::CaptureStderr();
    // Plays the scene whose data was just checked, to show that loading applies the bounds too and
    // not only --check-assets.
    Outcome play = run({"--headless", "--prefs", ":memory:", "--assets", dir.string(), "--scene", "x", "--frames", "2"});
    play.err += testing::internal::GetCapturedStderr();
    fs::remove_all(dir);
    EXPECT_EQ(check.code, 1);
    // All of these come from one pass over one file, so a fault does not end the reading of the
    // components after it. In a list the pointer names the entry: the troop cost of 5 is accepted
    // and only /troops/1 is named. A vector such as `size` is reported as a whole, with the
    // offending number -2 in the text.
    for (const char* fault : {"/objects/0/components/0/radius: must be from 0 to 10, got 1e+10 (metres)",
                              "/objects/0/components/0/speed: must be from 0 to 100, got -1 (top speed, metres per second)",
                              "/objects/0/components/0/separationWeight: must be from 0 to 100, got 1e+30",
                              "/objects/0/components/1/size: must be from 0 to 10000, got -2",
                              "/objects/0/components/2/mass: must be from 0.001 to 1e+06, got 0",
                              // It passed, and the first deploy overflowed the gold.
                              "/objects/1/components/0/troops/1/troopCosts: must be from 0 to 1000000000, got -2147483648 (gold price of one deployment)",
                              "/objects/1/components/1/gemCounts/2: must be from -1000000000 to 1000000000, got 2000000000",
                              "/objects/1/components/2/addGold: must be from 0 to 1000000000, got 2147483647"})
        EXPECT_NE(check.err.find(fault), std::string::npos) << fault << "\nin:\n" << check.err;
    EXPECT_NE(play.code, 0) << "the scene is refused, not played";
    EXPECT_EQ(set.code, 1);
    // The index is 1 because a `frames` step comes first: the scene loads and runs a frame before
    // the value is refused.
    EXPECT_NE(set.err.find("/steps/1: must be from 0 to 10, got 1e+10"), std::string::npos) << set.err;
}

TEST(Demo, EngineDemoPrintsItsCourse) {
    Outcome r = run({"--headless", "--demo", "--scene", "demo"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("5 made so far"), std::string::npos) << r.out;
}

TEST(Demo, BuiltInPlayerWinsLevelOne) {
    Outcome r = run({"--headless", "--demo"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    // Each fragment may stand anywhere in the output, so this proves that the stages were reached
    // but not their order.
    for (const char* course : {"start pressed", "deployed ", "enemy wave", "castles: player ", "VICTORY", "\"SavedLevel1\" = 1"})
        EXPECT_NE(r.out.find(course), std::string::npos) << course << "\n" << r.out;
}

TEST(Demo, BuiltInPlayerPlaysARunOfLevelsOnOneStoreAndShopsBetween) {
    // One store serves all three levels, so gems won in one can be spent before the next. The
    // fragments below include the column spacing of the printed tables, and a change of column
    // width there has to be made here too.
    Outcome r = run({"--headless", "--demo", "--levels", "1-3"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    // Three victories of 120 gems each; the axeman (150) is bought before level 3 with the 240
    // gems of the first two, leaving 90, then 210 after the third.
    for (const char* course : {"    1  SWEDEN             1  VICTORY", "    2  BELGIUM            1  VICTORY",
                               "    3  HOLLAND            1  VICTORY", "     120        210  Axeman",
                               "troops owned at the end: Swordsman, Spearman, Archer, Axeman; gems 210"})
        EXPECT_NE(r.out.find(course), std::string::npos) << course << "\n" << r.out;
}

} // namespace
} // namespace cb
