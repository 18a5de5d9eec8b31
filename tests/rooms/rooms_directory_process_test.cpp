// castle-rooms nodes as programs on a real redis-server: the directory options, --list, a node
// killed without a word leaving the list by its heartbeat, one stopped cleanly leaving at once and
// telling its players why, and a battle on a killed node ending as a lost connection.

#include "directory_rig.h"
#include "rooms_rig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

namespace cb::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string tempDir(const std::string& name) {
    fs::path p = fs::temp_directory_path() / ("castle-nodes-" + name + "-" + std::to_string(getpid()));
    fs::create_directories(p);
    return p.string();
}

struct Node {
    Child child;
    uint16_t port = 0;
    std::string id, log;
};

// A node on a free port, public at it; its port and id read from its log.
bool startNode(Node& n, const std::string& dir, const std::string& name, const TestRedis& redis) {
    n.log = dir + "/" + name + ".log";
    n.child = spawnChild({CASTLE_ROOMS_BIN, "--bind", "127.0.0.1", "--port", "0", "--log", n.log, "--directory", redis.url(),
                          "--public-address", "127.0.0.1:0"},
                         dir + "/" + name + ".out");
    if (!waitFor(n.log, "public address", 10)) return false;
    std::smatch m;
    const std::string text = readAll(n.log);
    if (!std::regex_search(text, m, std::regex("listening on [0-9.]+:([0-9]+)"))) return false;
    n.port = static_cast<uint16_t>(std::stoi(m[1].str()));
    if (!std::regex_search(text, m, std::regex("castle-rooms node ([0-9a-f]+) of"))) return false;
    n.id = m[1].str();
    return true;
}

std::string listNow(const std::string& dir, const TestRedis& redis) {
    Child c = spawnChild({CASTLE_ROOMS_BIN, "--list", "--directory", redis.url()}, dir + "/list.out");
    if (finish(c, 10) != 0) return "failed: " + readAll(dir + "/list.out");
    return readAll(dir + "/list.out");
}

bool listed(const std::string& list, const std::string& id) { return list.find("{\"address\":\"127.0.0.1:") != std::string::npos && list.find("\"node\":\"" + id + "\"") != std::string::npos; }

TEST(CastleRoomsNodes, DirectoryOptionsAreCheckedWithAClearMessage) {
    const std::string dir = tempDir("options");
    const uint16_t nobody = freePort(false);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string says;
    };
    const Case cases[] = {
        {{"--directory", "http://127.0.0.1:6379"}, 2, "--directory takes redis://HOST:PORT[/DB]"},  // another scheme
        {{"--directory", "redis://127.0.0.1:99999"}, 2, "--directory takes redis://HOST:PORT[/DB]"},  // no such port
        {{"--directory", "redis://127.0.0.1:6379/x"}, 2, "--directory takes redis://HOST:PORT[/DB]"}, // a database is a number
        {{"--directory", "redis://127.0.0.1:6379"}, 2, "--directory needs --public-address"},  // where would clients go?
        {{"--public-address", "127.0.0.1"}, 2, "--public-address takes HOST:PORT"},
        {{"--public-address", "a b:1"}, 2, "--public-address takes HOST:PORT"},
        {{"--create-local-below", "1.5"}, 2, "--create-local-below takes 0 to 1"},
        {{"--list"}, 2, "--list needs --directory"},
        {{"--list", "--directory", "redis://127.0.0.1:" + std::to_string(nobody)}, 1, "cannot reach redis://127.0.0.1:"},
    };
    for (auto& c : cases) {
        std::vector<std::string> args{CASTLE_ROOMS_BIN, "--port", "0"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Child child = spawnChild(args, dir + "/out.txt");
        EXPECT_EQ(finish(child, 10), c.status) << c.args[0] << " " << c.args.back();
        EXPECT_NE(readAll(dir + "/out.txt").find(c.says), std::string::npos) << readAll(dir + "/out.txt");
    }
}

TEST(CastleRoomsNodes, AKilledNodeLeavesTheListByItsHeartbeatAndAStoppedOneAtOnceTellingItsPlayers) {
    const std::string dir = tempDir("list");
    TestRedis redis;
    Node a, b;
    ASSERT_TRUE(startNode(a, dir, "a", redis)) << readAll(dir + "/a.out");
    ASSERT_TRUE(startNode(b, dir, "b", redis)) << readAll(dir + "/b.out");
    std::string list;
    const auto seen = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < seen && !(listed(list, a.id) && listed(list, b.id))) list = listNow(dir, redis);
    ASSERT_TRUE(listed(list, a.id) && listed(list, b.id)) << list;

    // A room at a: listed with its game version, seats and players (the private flag, never the code).
    std::vector<std::unique_ptr<Bot>> bots;
    bots.push_back(std::make_unique<Bot>(a.port, "host"));
    bots.push_back(std::make_unique<Bot>(b.port, "stays"));
    ASSERT_TRUE(bots[0]->welcomed() && bots[1]->welcomed());
    bots[0]->ask(Bot::Want::Create);
    const auto joined = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < joined && !bots[0]->inRoom())
        for (auto& bot : bots) bot->pump(0.005);
    ASSERT_TRUE(bots[0]->inRoom());
    const std::string roomLine = "{\"address\":\"127.0.0.1:" + std::to_string(a.port) + "\",\"node\":\"" + a.id + "\",\"open\":true,\"players\":1,\"private\":false,\"room\":\"" +
                                 bots[0]->room() + "\",\"seats\":2,\"seatsFree\":1,\"version\":\"1\"}";
    const auto listedRoom = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < listedRoom && list.find(roomLine) == std::string::npos) {
        for (auto& bot : bots) bot->pump(0.005);
        list = listNow(dir, redis);
    }
    EXPECT_NE(list.find(roomLine), std::string::npos) << list;

    // Killed: nothing said, the heartbeat runs out.
    kill(a.child.pid, SIGKILL);
    const auto killedAt = Clock::now();
    finish(a.child, 5);
    double gone = -1;
    while (Clock::now() - killedAt < std::chrono::seconds(10)) {
        bots[1]->pump(0.05);
        list = listNow(dir, redis);
        if (!listed(list, a.id)) {
            gone = std::chrono::duration<double>(Clock::now() - killedAt).count();
            break;
        }
    }
    ASSERT_GE(gone, 0) << list;
    EXPECT_LT(gone, 6.0);
    EXPECT_EQ(list.find(bots[0]->room()), std::string::npos) << "its rooms go with it\n" << list;
    EXPECT_TRUE(listed(list, b.id)) << list;

    // Stopped: out of the directory before it ends, and its players hear why (the game's client
    // too: no seat to take back on a server that is going away).
    auto carol = makeDevice(b.port, "carol");
    std::vector<Device*> game{carol.get()};
    carol->rooms().connect("1");
    ASSERT_TRUE(stepUntil(game, [&] { return carol->rooms().isConnected(); }));
    carol->rooms().createRoom(2);
    ASSERT_TRUE(stepUntil(game, [&] { return carol->rooms().inRoom(); }));
    kill(b.child.pid, SIGTERM);
    ASSERT_TRUE(stepUntil(game, [&] { return hasEvent(*carol, RoomEvent::Kind::Disconnected); }, 5));
    EXPECT_EQ(carol->rooms().events().back().text, "the server is shutting down");
    EXPECT_TRUE(hasEvent(*carol, RoomEvent::Kind::LeftRoom));
    EXPECT_FALSE(hasEvent(*carol, RoomEvent::Kind::ConnectionInterrupted));
    EXPECT_EQ(finish(b.child, 10), 0);
    EXPECT_FALSE(listed(listNow(dir, redis), b.id));
    for (int i = 0; i < 100 && !bots[1]->client()->first(rooms::MsgType::Goodbye); ++i) bots[1]->pump(0.01);
    rooms::GoodbyeMsg bye;
    ASSERT_TRUE(bots[1]->client()->take(bye));
    EXPECT_EQ(bye.reason, "the server is shutting down");
    const std::string log = readAll(b.log);
    EXPECT_NE(log.find("castle-rooms left the directory"), std::string::npos) << log;
    EXPECT_NE(log.find("directory up ("), std::string::npos) << log;
}

// Both players of a battle are on one node; it dies: both lose the room as to any dead server.
TEST(CastleRoomsNodes, ABattleOnAKilledNodeEndsAsALostConnectionDoes) {
    const std::string dir = tempDir("battle");
    TestRedis redis;
    Node a;
    ASSERT_TRUE(startNode(a, dir, "a", redis));
    auto alice = makeDevice(a.port, "alice"), bob = makeDevice(a.port, "bob");
    std::vector<Device*> both{alice.get(), bob.get()};
    for (Device* d : both) {
        RoomsSettings s = d->rooms().settings();
        s.reconnectSeconds = 2;
        d->rooms().setSettings(s);
    }
    ASSERT_TRUE(meet(both));
    kill(a.child.pid, SIGKILL);
    finish(a.child, 5);
    ASSERT_TRUE(stepUntil(both, [&] {
        return hasEvent(*alice, RoomEvent::Kind::Disconnected) && hasEvent(*bob, RoomEvent::Kind::Disconnected);
    }, 15));
    for (Device* d : both) {
        EXPECT_TRUE(hasEvent(*d, RoomEvent::Kind::ConnectionInterrupted));
        EXPECT_TRUE(hasEvent(*d, RoomEvent::Kind::LeftRoom));
        EXPECT_FALSE(d->rooms().inRoom());
        EXPECT_EQ(d->rooms().events().back().text, "the connection was lost");
    }
}

} // namespace
} // namespace cb::test
