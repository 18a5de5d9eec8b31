// Where a game looks for its room server: the asset folder's list (online/room_servers.json), the
// stored address and --rooms, read in that order with each later one taking the place of those
// before; a faulty list named by file and JSON path, in --check-assets and in the game's log.

#include "app/cli.h"
#include "platform/rooms/room_servers.h"
#include "rooms/server.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace cb {
namespace {

// Checks how the game picks its room servers. Two helpers write list files under the temp
// directory: one builds a whole asset folder around a list, the other a lone JSON file. The first
// tests call the settings and list readers directly, on tables of rows and on the shipped list.
// The last two run the whole program on a made-up asset folder, first with a faulty list, then
// with one that points to a live server in this process. The process id in the temp names keeps
// parallel runs apart.
std::string assetDirWithList(const std::string& name, const std::string& listText) {
    fs::path dir = fs::temp_directory_path() / ("cb-room-servers-" + std::to_string(::getpid()) + "-" + name);
    // Clears what an earlier run with the same process id left behind. The folder holds symlinks
    // to the shipped assets, and remove_all deletes the links without following them.
    fs::remove_all(dir);
    fs::create_directories(dir / "online");
    // Everything else is the shipped game's.
    for (auto& e : fs::directory_iterator(CASTLE_ASSET_DIR))
        if (e.path().filename() != "online") fs::create_directory_symlink(e.path(), dir / e.path().filename());
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // path is returned.
    std::ofstream(dir / "online" / "room_servers.json") << listText;
    return dir.string();
}

// Writes over the file of the same name, so a caller can reuse one name for several texts in turn.
std::string listFile(const std::string& name, const std::string& text) {
    fs::path p = fs::temp_directory_path() / ("cb-room-servers-" + std::to_string(::getpid()) + "-" + name + ".json");
    std::ofstream(p) << text;
    return p.string();
}

TEST(RoomServers, TheSourcesAreReadInOrderAndEachLaterOneTakesThePlaceOfThoseBefore) {
    // The first entry carries port 27961 and the second its own, so a reordered or altered list
    // shows up in the comparison below.
    const RoomServerList list{{{"entry.example.org", 27961}, {"10.0.0.7", 4000}}, 27962};
    const RoomServerList quiet{{}, 0};
    struct Row {
        const char* why;
        const RoomServerList* list;
        std::string stored, commandLine;
        std::string host;  // the one server, when the player chose it
        uint16_t port;
        // Counts the list's servers even in rows where a host was chosen: those rows expect both
        // the host and the list's two entries.
        size_t servers;    // else the list's, tried in order
        uint16_t probePort;
        bool noted;
    };
    // An empty host means the player chose none, and the port is then still 27961. The last row
    // shows that a bad stored address leaves the same result as no stored address, plus a note.
    const Row rows[] = {
        {"nothing configured: this machine, the local network, the embedded server", nullptr, "", "", "", 27961, 0, 27962, false},
        {"the list alone: its servers in order, then this machine and the network", &list, "", "", "", 27961, 2, 27962, false},
        {"the list may turn the probe off", &quiet, "", "", "", 27961, 0, 0, false},
        {"the stored address takes the place of the list", &list, "stored.example.org:5000", "", "stored.example.org", 5000, 2, 27962,
         false},
        {"--rooms takes the place of the stored address", &list, "stored.example.org:5000", "cli.example.org", "cli.example.org", 27961,
         2, 27962, false},
        {"a stored address that is not one is named and passed over", &list, "no such:host", "", "", 27961, 2, 27962, true},
    };
    for (auto& r : rows) {
        std::vector<std::string> notes;
        RoomsSettings s = roomsSettingsFor(r.list, r.stored, r.commandLine, notes);
        EXPECT_EQ(s.host, r.host) << r.why;
        EXPECT_EQ(s.port, r.port) << r.why;
        ASSERT_EQ(s.servers.size(), r.servers) << r.why;
        // Rows with a nonzero count all use `list`, so comparing with its servers is right for
        // each of them.
        if (r.servers) {
            EXPECT_EQ(s.servers, list.servers) << r.why << ": in the list's order";
        }
        EXPECT_EQ(s.lanProbePort, r.probePort) << r.why;
        EXPECT_EQ(!notes.empty(), r.noted) << r.why;
        if (r.noted) {
            EXPECT_NE(notes[0].find("\"" + r.stored + "\" is not HOST or HOST:PORT"), std::string::npos) << notes[0];
        }
    }
}

TEST(RoomServers, TheShippedListReadsCleanly) {
    std::vector<DataFault> faults;
    auto list = readRoomServerList(roomServerListPath(CASTLE_ASSET_DIR), faults);
    ASSERT_TRUE(list) << (faults.empty() ? "" : faults[0].text());
    // Ties the shipped file to the constant in the code: changing one without the other fails
    // here.
    EXPECT_EQ(list->lanProbePort, rooms::kLanProbePort);
}

TEST(RoomServers, AFaultyListIsNamedByFileAndPath) {
    // Ends up holding seventeen quoted names, "h0" to "h16", one more than the sixteen allowed.
    // The comma goes before each name but the first.
    std::string sixteen;
    for (int i = 0; i < 17; ++i) sixteen += std::string(i ? "," : "") + "\"h" + std::to_string(i) + "\"";
    struct Row {
        const char* why;
        std::string text;
        std::string path, message;
    };
    // Paths count entries from 0, so a repeated "a:1" is blamed on the second one, /servers/1. The
    // ports 99999 and 70000 both lie above 65535, the highest a port can be.
    const Row rows[] = {
        {"not JSON", "{\"servers\": [", "", ""},
        {"not an object", "[\"rooms.example.org\"]", "/", "expected an object"},
        {"servers is not a list", "{\"servers\": \"rooms.example.org\"}", "/servers", "expected a list"},
        {"an entry is not a text", "{\"servers\": [\"a\", 5]}", "/servers/1", "expected a text"},
        {"an entry is not HOST or HOST:PORT", "{\"servers\": [\"rooms.example.org:99999\"]}", "/servers/0",
         "\"rooms.example.org:99999\" is not HOST or HOST:PORT"},
        {"an entry twice (the second try would be the first again)", "{\"servers\": [\"a:1\", \"a:1\"]}", "/servers/1",
         "listed twice"},
        {"too many entries", "{\"servers\": [" + sixteen + "]}", "/servers", "at most 16 servers, got 17"},
        {"a probe port out of range", "{\"lanProbePort\": 70000}", "/lanProbePort", "expected a UDP port"},
        {"a mistyped key is not passed over", "{\"server\": [\"a\"]}", "/server", "unknown key"},
    };
    for (auto& r : rows) {
        const std::string file = listFile("fault", r.text);
        std::vector<DataFault> faults;
        EXPECT_FALSE(readRoomServerList(file, faults)) << r.why;
        ASSERT_FALSE(faults.empty()) << r.why;
        EXPECT_EQ(faults[0].file, file) << r.why;
        // The row of broken JSON gives no message, so only the failure and the file name are
        // checked for it.
        if (!r.message.empty()) {
            // A fault at the root may come with an empty path, which counts as "/" here.
            EXPECT_EQ(faults[0].path.empty() ? "/" : faults[0].path, r.path) << r.why;
            EXPECT_NE(faults[0].message.find(r.message), std::string::npos) << r.why << ": " << faults[0].text();
        }
    }
    // A list that is absent is no fault: the reader still returns a value and reports nothing,
    // unlike the faulty files above.
    std::vector<DataFault> none;
    auto missing = readRoomServerList("/nonexistent/room_servers.json", none);
    ASSERT_TRUE(missing) << "a build without a list looks on this machine and the local network";
    EXPECT_TRUE(none.empty());
}

TEST(RoomServers, CheckAssetsAndTheGameNameAFaultyList) {
    // Port 0 is refused in a list entry, which gives a well-formed file with exactly one bad
    // address.
    const std::string dir = assetDirWithList("faulty", "{\"servers\": [\"rooms.example.org:0\"]}");
    const std::string file = dir + "/online/room_servers.json";
    std::ostringstream out, err;
    // The asset check treats the fault as fatal, with exit code 1 and the message on the error
    // stream. The game run below exits with 0 and puts it on its normal output.
    EXPECT_EQ(runCastleBattle({"--check-assets", "--assets", dir}, out, err), 1);
    EXPECT_NE(err.str().find(file + ": /servers/0: \"rooms.example.org:0\" is not HOST or HOST:PORT"), std::string::npos)
        << err.str();
    std::ostringstream gameOut, gameErr;
    EXPECT_EQ(runCastleBattle({"--headless", "--assets", dir, "--scene", "demo", "--frames", "1", "--prefs", ":memory:"}, gameOut,
                              gameErr),
              0)
        << gameErr.str();
    EXPECT_NE(gameOut.str().find("room_servers.json: /servers/0: "), std::string::npos) << "the game says so and plays on";
}

// The list's server is where the game plays: a room server in this process, named only in the
// asset folder's list, sees the demo's player make its room.
TEST(RoomServers, TheGamePlaysOnTheServerOfItsList) {
    rooms::ServerConfig c;
    c.bind = "127.0.0.1";
    // Port 0 lets the system pick a free port. The real number is known only once the server is
    // open, so the list is written after that.
    c.port = 0;
    rooms::RoomServer server(c);
    ASSERT_TRUE(server.open()) << server.error();
    server.start();
    // A probe port of 0 turns off the search of the local network, so no other server there can
    // answer in place of the listed one.
    const std::string dir =
        assetDirWithList("plays", "{\"servers\": [\"127.0.0.1:" + std::to_string(server.port()) + "\"], \"lanProbePort\": 0}");
    std::ostringstream out, err;
    EXPECT_EQ(runCastleBattle({"--headless", "--assets", dir, "--scene", "roomsdemo", "--frames", "1500", "--prefs", ":memory:"}, out,
                              err),
              0)
        << err.str();
    EXPECT_NE(out.str().find("rooms demo: joined room-"), std::string::npos) << out.str();
    // The output above shows only that some room was joined. This server's own count shows that
    // the room was made here.
    EXPECT_GE(server.stats().roomsCreated, 1u);
    server.stop();
}

} // namespace
} // namespace cb
