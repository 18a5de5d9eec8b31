// castle-rooms as a program (options, a clean stop on SIGTERM and SIGINT, its log), and two
// castle-battle processes meeting through it.

#include "child_process.h"
#include "raw_client.h"
#include "rooms/server.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

using cb::test::Child;
using cb::test::finish;
using cb::test::readAll;
using cb::test::spawnChild;
using cb::test::waitFor;

std::string tempDir(const std::string& name) {
    fs::path p = fs::temp_directory_path() / ("castle-rooms-" + name + "-" + std::to_string(getpid()));
    fs::create_directories(p);
    return p.string();
}

// Starts castle-rooms on a free port; returns the port read from its log.
int startServer(Child& server, const std::string& dir, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args{CASTLE_ROOMS_BIN, "--bind", "127.0.0.1", "--port", "0", "--log", dir + "/rooms.log"};
    args.insert(args.end(), extra.begin(), extra.end());
    server = spawnChild(args, dir + "/rooms.out");
    if (!waitFor(dir + "/rooms.log", "listening on", 10)) return -1;
    std::smatch m;
    std::string log = readAll(dir + "/rooms.log");
    if (!std::regex_search(log, m, std::regex("listening on [0-9.]+:([0-9]+)"))) return -1;
    return std::stoi(m[1].str());
}

TEST(CastleRooms, OptionsHelpAndVersion) {
    std::string dir = tempDir("options");
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {{"--help"}, 0, "--max-players"},
        {{"--version"}, 0, "castle-rooms " CASTLE_VERSION},
        {{"--port", "70000"}, 2, "--port takes 0 to 65535"},
        {{"--max-rooms", "0"}, 2, "--max-rooms takes"},
        {{"--frobnicate"}, 2, "unknown option"},
        {{"--stats-every", "0"}, 2, "--stats-every takes 1 to 86400 seconds"},
        {{"--max-per-address", "0"}, 2, "--max-per-address takes 1 to 4000"},
        {{"--join-within", "x"}, 2, "--join-within takes 1 to 86400 seconds"},
        {{"--log", "/nonexistent-folder/x.log"}, 1, "cannot open the log file"},
        {{"--bind", "not an address at all", "--port", "0"}, 1, "cannot bind"},
        // More players than one ENet host can serve: refused with the reason, not cut down.
        {{"--max-players", "5000"}, 2, "--max-players 5000 is more than this server can serve: one server holds at most 4000"},
        {{"--max-players", "0"}, 2, "--max-players takes a number of players from 1 to 4000"},
        {{"--probe-port", "65536"}, 2, "--probe-port takes 0 to 65535"},
    };
    for (auto& c : cases) {
        std::vector<std::string> args{CASTLE_ROOMS_BIN};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Child child = spawnChild(args, dir + "/out.txt");
        EXPECT_EQ(finish(child, 10), c.status) << c.args[0];
        EXPECT_NE(readAll(dir + "/out.txt").find(c.says), std::string::npos) << readAll(dir + "/out.txt");
    }
}

// The server given more players than it can serve does not open (a program embedding it is told
// why), rather than serving fewer than it was asked to.
TEST(CastleRooms, AServerAskedForMorePlayersThanItCanServeDoesNotOpen) {
    cb::rooms::ServerConfig c;
    c.bind = "127.0.0.1";
    c.port = 0;
    c.maxPlayers = cb::rooms::ServerConfig::kMaxPlayers + 1;
    cb::rooms::RoomServer server(c);
    EXPECT_FALSE(server.open());
    EXPECT_NE(server.error().find("cannot serve 4001 players at once: one server holds at most 4000"), std::string::npos)
        << server.error();
    c.maxPlayers = cb::rooms::ServerConfig::kMaxPlayers;
    cb::rooms::RoomServer full(c);
    EXPECT_TRUE(full.open()) << full.error();
}

#ifdef CASTLE_ROOMS_LOAD_BIN
// The load tool runs exactly the clients it is asked for, or says why it cannot.
TEST(RoomsLoad, RefusesAClientCountItCannotRunWithTheReason) {
    std::string dir = tempDir("load-options");
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {{"--clients", "6000"}, "--clients 6000 is more than one room server can hold: one server holds at most 4000"},
        {{"--clients", "1001"}, "--clients 1001 cannot be run: the clients play in rooms of two"},
        {{"--clients", "0"}, "--clients 0 cannot be run"},
        {{"--clients", "many"}, "--clients takes a whole number, got \"many\""},
        {{"--clients"}, "--clients needs a value"},
        {{"--seconds", "0"}, "--seconds takes 1 to 600 seconds"},
        {{"--threads", "65"}, "--threads takes 1 to 64"},
        {{"--client", "10"}, "unknown option \"--client\""},
        // Several nodes hold more, but not without end.
        {{"--clients", "9000", "--nodes", "2"}, "--clients 9000 is more than 2 nodes hold (8000)"},
        {{"--nodes", "0"}, "--nodes takes 1 to 16 nodes"},
    };
    for (auto& c : cases) {
        std::vector<std::string> args{CASTLE_ROOMS_LOAD_BIN};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Child child = spawnChild(args, dir + "/out.txt");
        EXPECT_EQ(finish(child, 10), 2) << c.args[0];
        const std::string out = readAll(dir + "/out.txt");
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
        EXPECT_EQ(out.find("clients in"), std::string::npos) << "nothing is run: " << out;
    }
}
#endif

TEST(CastleRooms, StopsCleanlyOnSignals) {
    for (int sig : {SIGTERM, SIGINT}) {
        std::string dir = tempDir("signal" + std::to_string(sig));
        Child server;
        ASSERT_GT(startServer(server, dir), 0);
        kill(server.pid, sig);
        EXPECT_EQ(finish(server, 10), 0);
        EXPECT_NE(readAll(dir + "/rooms.log").find("castle-rooms stopping"), std::string::npos);
    }
}

// The standalone server says what it refused: the first few of each reason one by one, its
// counters every --stats-every seconds, and all of them when it stops. It once printed one total
// at the stop and nothing of any refusal.
TEST(CastleRooms, RefusalsAndCountersReachTheLog) {
    std::string dir = tempDir("counters");
    Child server;
    int port = startServer(server, dir, {"--stats-every", "1", "--max-per-address", "2"});
    ASSERT_GT(port, 0);
    {
        std::vector<std::unique_ptr<cb::test::RawClient>> clients;
        // A raw client answers the server's pings only while it is serviced: the two let in are
        // pumped all along, or after 2 s of silence the server gives their links up and lets a
        // later one in in their place; and they say hello like a game.
        auto keepTalking = [&clients] {
            for (auto& c : clients) c->pump(0.005);
        };
        for (int i = 0; i < 6; ++i) {
            clients.push_back(std::make_unique<cb::test::RawClient>(static_cast<uint16_t>(port)));
            clients.back()->connect(0);
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            while (std::chrono::steady_clock::now() < end) keepTalking();
            // One let in says who it is, as a game does, or it is given up for want of a hello.
            if (clients.back()->up()) {
                ASSERT_TRUE(clients.back()->hello("player" + std::to_string(i)));
            }
        }
        ASSERT_TRUE(waitFor(dir + "/rooms.log", "castle-rooms counters:", 10, keepTalking));
        ASSERT_TRUE(waitFor(dir + "/rooms.log", "too many connections from one address 4", 10, keepTalking))
            << readAll(dir + "/rooms.log");
        EXPECT_TRUE(clients[0]->up() && clients[1]->up()) << "the two let in were dropped\n" << readAll(dir + "/rooms.log");
    }
    kill(server.pid, SIGTERM);
    EXPECT_EQ(finish(server, 10), 0);
    const std::string log = readAll(dir + "/rooms.log");
    for (const char* line : {"refused (too many connections from one address): 1 so far",
                             "; from now on counted once a minute",
                             "castle-rooms stopping: 2 connections (4 refused"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\nin:\n" << log;
    EXPECT_NE(log.find("too many connections from one address 4", log.find("castle-rooms stopping")), std::string::npos) << log;
}

// Two castle-battle processes and one castle-rooms: both connect, one creates, one joins, both see
// the other's nickname, a remote call and a stream.
TEST(CastleRooms, TwoGamesMeetThroughTheServer) {
    std::string dir = tempDir("two-games");
    Child server;
    int port = startServer(server, dir);
    ASSERT_GT(port, 0);
    auto game = [&](const std::string& nick) {
        return spawnChild({CASTLE_GAME_BIN, "--headless", "--scene", "roomsdemo", "--rooms", "127.0.0.1:" + std::to_string(port),
                      "--prefs", ":memory:", "--pref", "Username=string:" + nick, "--frames", "100000"},
                     dir + "/" + nick + ".out");
    };
    Child alice = game("alice");
    // Alice's room first, so bob's random join finds it.
    ASSERT_TRUE(waitFor(dir + "/alice.out", "joined room-", 20)) << readAll(dir + "/alice.out");
    Child bob = game("bob");
    EXPECT_EQ(finish(bob, 60), 0);
    EXPECT_EQ(finish(alice, 60), 0);
    kill(server.pid, SIGTERM);
    EXPECT_EQ(finish(server, 10), 0);
    std::string a = readAll(dir + "/alice.out"), b = readAll(dir + "/bob.out"), log = readAll(dir + "/rooms.log");
    for (auto [out, other] : {std::pair{a, "bob"}, std::pair{b, "alice"}}) {
        EXPECT_NE(out.find(std::string("the other player is ") + other), std::string::npos) << out;
        EXPECT_NE(out.find(std::string("remote call Greet from ") + other + ": hello from " + other), std::string::npos) << out;
        EXPECT_NE(out.find(std::string("stream from ") + other + ": counter "), std::string::npos) << out;
        EXPECT_NE(out.find("rooms demo: done"), std::string::npos) << out;
    }
    EXPECT_NE(a.find("(master client)"), std::string::npos);
    EXPECT_EQ(b.find("(master client)"), std::string::npos);
    EXPECT_NE(log.find("created by alice"), std::string::npos) << log;
    EXPECT_NE(log.find("(bob) joined"), std::string::npos) << log;
    EXPECT_NE(log.find(" closed"), std::string::npos) << log;
}

} // namespace
