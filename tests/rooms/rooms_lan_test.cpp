// Finding a room server on the local network: the probe's and the answer's bytes, castle-rooms
// (a process of its own, listening on every address) answering a game in this process by a
// broadcast on this machine's network, and this machine's own server still taking precedence.
//
// The broadcast needs no network namespace here: a datagram to the limited broadcast address (and
// to each interface's own) is delivered to the listening sockets of this machine as well.

#include "child_process.h"
#include "rooms_rig.h"

#include "platform/rooms/lan_probe.h"
#include "platform/rooms/wire.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

namespace cb::test {
namespace {

namespace fs = std::filesystem;
using rooms::decodeLanAnswer;
using rooms::decodeLanProbe;
using rooms::encodeLanAnswer;
using rooms::encodeLanProbe;
using rooms::kLanProbeBytes;

// A UDP port nobody holds right now (bound and let go).
uint16_t freeUdpPort() {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

// castle-rooms on every address, on a free ENet port, answering probes on `probePort`.
struct LanRooms {
    // Both ports are asked for by number: with the room port left to the system, it could come
    // out as the probe port just chosen, and the probe listener then found it taken. A port that
    // another test took in the meantime is tried again with new ones.
    explicit LanRooms(const std::string& name) {
        dir = (fs::temp_directory_path() / ("castle-rooms-lan-" + name + "-" + std::to_string(getpid()))).string();
        fs::create_directories(dir);
        for (int attempt = 0; attempt < 3 && port < 0; ++attempt) {
            probePort = freeUdpPort();
            uint16_t roomPort = freeUdpPort();
            while (roomPort == probePort) roomPort = freeUdpPort();
            std::error_code ignored;
            fs::remove(log(), ignored);
            child = spawnChild({CASTLE_ROOMS_BIN, "--bind", "0.0.0.0", "--port", std::to_string(roomPort), "--probe-port",
                                std::to_string(probePort), "--log", log()},
                               dir + "/rooms.out");
            if (waitFor(log(), "answers probes on UDP port", 10)) {
                port = roomPort;
                break;
            }
            if (child.pid > 0) kill(child.pid, SIGTERM);
            finish(child, 10);
            child = Child{};
        }
    }
    ~LanRooms() {
        if (child.pid > 0) kill(child.pid, SIGTERM);
        finish(child, 10);
    }
    std::string log() const { return dir + "/rooms.log"; }
    bool logged(const std::string& text) const { return readAll(log()).find(text) != std::string::npos; }
    Child child;
    std::string dir;
    uint16_t probePort = 0;
    int port = -1;
};

// A device that looks for its server as a game with nothing configured does: this machine on
// `localPort`, the local network on `probePort`.
std::unique_ptr<Device> lookingDevice(uint16_t localPort, uint16_t probePort, const std::string& nick) {
    auto d = makeDevice(localPort, nick);
    RoomsSettings s = d->rooms().settings();
    s.host.clear();
    s.lanProbePort = probePort;
    s.probeSeconds = 0.4;
    d->rooms().setSettings(s);
    return d;
}

bool logHas(const Device& d, const std::string& text) {
    for (auto& l : d.game->log().all())
        if (l.find(text) != std::string::npos) return true;
    return false;
}

TEST(LanProbe, TheProbeIsPaddedToItsSizeAndTheAnswerNeverLonger) {
    auto probe = encodeLanProbe({rooms::kProtocolVersion, 77, std::string(200, 'v')});
    EXPECT_EQ(probe.size(), kLanProbeBytes);
    auto p = decodeLanProbe(probe);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->nonce, 77u);
    EXPECT_EQ(p->gameVersion, std::string(rooms::kMaxGameVersion, 'v')) << "a long version is cut to the limit";
    auto answer = encodeLanAnswer({rooms::kProtocolVersion, 77, 0, 27961, std::string(200, 's')});
    EXPECT_LE(answer.size(), kLanProbeBytes) << "an answerer never sends more than it was sent";
    auto a = decodeLanAnswer(answer);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->port, 27961);
    EXPECT_EQ(a->serverVersion.size(), rooms::kMaxServerVersion);
}

TEST(LanProbe, MalformedDatagramsAreNeitherProbesNorAnswers) {
    const auto probe = encodeLanProbe({rooms::kProtocolVersion, 5, "1"});
    const auto answer = encodeLanAnswer({rooms::kProtocolVersion, 5, 0, 27961, "castle-rooms"});
    auto with = [](std::vector<uint8_t> b, auto&& change) {
        change(b);
        return b;
    };
    struct Row {
        const char* why;
        std::vector<uint8_t> bytes;
    };
    const Row probes[] = {
        {"empty", {}},
        {"one byte short", with(probe, [](auto& b) { b.pop_back(); })},
        {"one byte long", with(probe, [](auto& b) { b.push_back(0); })},
        {"another magic", with(probe, [](auto& b) { b[0] = 'X'; })},
        {"an answer's kind", with(probe, [](auto& b) { b[4] = 2; })},
        {"padding that is not zeros", with(probe, [](auto& b) { b.back() = 1; })},
        {"a version longer than the limit", with(probe, [](auto& b) { b[11] = 40; })},
    };
    for (auto& r : probes) EXPECT_FALSE(decodeLanProbe(r.bytes)) << r.why;
    const Row answers[] = {
        {"empty", {}},
        {"a probe", probe},
        {"a trailing byte", with(answer, [](auto& b) { b.push_back(0); })},
        {"cut short", with(answer, [](auto& b) { b.pop_back(); })},
        {"port 0", with(answer, [](auto& b) { b[15] = b[16] = 0; })},
        {"longer than a probe", std::vector<uint8_t>(kLanProbeBytes + 1, 0)},
    };
    for (auto& r : answers) EXPECT_FALSE(decodeLanAnswer(r.bytes)) << r.why;
}

// castle-rooms answers a well-formed probe, with its ENet port and the nonce it was sent, and
// nothing else that comes to its probe port.
TEST(LanProbe, CastleRoomsAnswersOnlyAWellFormedProbe) {
    LanRooms server("answers");
    ASSERT_GT(server.port, 0) << readAll(server.log());
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(server.probePort);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    auto sendBytes = [&](const std::vector<uint8_t>& b) { sendto(fd, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to); };
    auto bad = encodeLanProbe({rooms::kProtocolVersion, 1, "1"});
    bad.back() = 9;
    sendBytes({'h', 'e', 'l', 'l', 'o'});
    sendBytes(bad);
    sendBytes(encodeLanAnswer({rooms::kProtocolVersion, 2, 0, 1, "x"}));
    sendBytes(encodeLanProbe({rooms::kProtocolVersion, 3, "1"}));
    std::vector<rooms::LanAnswerMsg> got;
    for (int i = 0; i < 20; ++i) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, got.empty() ? 2000 : 200) <= 0) break;
        uint8_t buf[256];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n < 0) break;
        auto a = decodeLanAnswer(std::span<const uint8_t>(buf, size_t(n)));
        ASSERT_TRUE(a) << "whatever castle-rooms sends to a prober is an answer";
        got.push_back(*a);
    }
    close(fd);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].nonce, 3u);
    EXPECT_EQ(got[0].port, server.port);
    EXPECT_EQ(got[0].ipv4, 0u) << "bound to every address: the prober connects to where the answer came from";
    EXPECT_EQ(got[0].protocol, rooms::kProtocolVersion);
}

// Nothing on this machine: the game takes the server that answered its broadcast, connects and
// makes its room there (not on a server of its own).
TEST(LanProbe, AGameWithNothingOnThisMachineFindsCastleRoomsOnTheNetwork) {
    setEmbeddedServerStarter(&rooms::startEmbeddedRoomServer);
    LanRooms server("finds");
    ASSERT_GT(server.port, 0) << readAll(server.log());
    auto d = lookingDevice(freeUdpPort(), server.probePort, "alice");
    d->rooms().connect("1");
    ASSERT_TRUE(stepUntil({d.get()}, [&] { return d->rooms().isConnected(); }, 10));
    EXPECT_TRUE(logHas(*d, "on the local network (castle-rooms ")) << "the log says where it found the server";
    EXPECT_FALSE(embeddedServerRunning());
    d->rooms().createRoom(2);
    ASSERT_TRUE(stepUntil({d.get()}, [&] { return d->rooms().inRoom(); }, 10));
    EXPECT_TRUE(waitFor(server.log(), "created by alice", 5)) << readAll(server.log());
}

// A first game runs its embedded server; a second game on this machine connects to that one even
// though a castle-rooms on the network answers its probe: both meet in one room.
TEST(LanProbe, ASecondGameStillFindsTheFirstGamesServerOnThisMachine) {
    setEmbeddedServerStarter(&rooms::startEmbeddedRoomServer);
    LanRooms server("second");
    ASSERT_GT(server.port, 0) << readAll(server.log());
    const uint16_t local = freeUdpPort();
    auto first = lookingDevice(local, 0, "alice");  // no network to ask: it starts its own
    first->rooms().connect("1");
    ASSERT_TRUE(stepUntil({first.get()}, [&] { return first->rooms().isConnected(); }, 10));
    ASSERT_TRUE(embeddedServerRunning());
    auto second = lookingDevice(local, server.probePort, "bob");
    std::vector<Device*> both{first.get(), second.get()};
    ASSERT_TRUE(meet(both));
    EXPECT_FALSE(logHas(*second, "on the local network"));
    EXPECT_EQ(second->rooms().nextPlayer()->nickname, "alice");
    first.reset();
    second.reset();
    stopEmbeddedServer();
}

// The game's list: a server that does not answer is passed over for the next one, in order.
TEST(ServerList, TheServersOfTheListAreTriedInOrder) {
    TestServer live;
    const uint16_t dead = freeUdpPort();
    auto d = makeDevice(live.port(), "alice");
    RoomsSettings s = d->rooms().settings();
    s.host.clear();
    s.servers = {{"127.0.0.1", dead}, {"127.0.0.1", live.port()}};
    s.connectSeconds = 0.5;
    d->rooms().setSettings(s);
    d->rooms().connect("1");
    ASSERT_TRUE(stepUntil({d.get()}, [&] { return d->rooms().isConnected(); }, 5));
    EXPECT_EQ(live.server.stats().connections, 1u);
    EXPECT_FALSE(hasEvent(*d, RoomEvent::Kind::Disconnected)) << "the dead one is passed over without a word to the game";
}

} // namespace
} // namespace cb::test
