// rooms-redirect: how long a random join takes when the open room is on another node.
//
// Starts a redis-server of its own on a free port (it must be installed) and two nodes in this
// process (each a room server and its directory worker on their own threads). A host at node A
// makes a room of two; a player already connected to node B asks for a random join and is timed
// until it is in that room: B's reservation in Redis, the Redirect, a new connection to A, its
// hello, the reservation shown and used there, Joined. Then both leave and it starts again. The
// same is timed for a join whose room is on the asked node itself (its seat taken in Redis too),
// and for a join on a node without a directory, for scale.
//
//   rooms-redirect [--joins N]       (default 500)
//
// Target on loopback: cross-node p99 under 5 ms.

#include "rooms/directory.h"
#include "rooms/server.h"

#include "local_redis.h"

#include <enet/enet.h>
#include <hiredis/hiredis.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace cb::rooms;
using Clock = std::chrono::steady_clock;

namespace {

// A client speaking the wire by hand, serviced without pause while it waits (a bench, briefly).
struct Client {
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    struct Msg {
        uint8_t type;
        std::vector<uint8_t> body;
    };
    std::vector<Msg> inbox;
    bool up = false;
    ~Client() { close(); }
    void close() {
        if (peer && up) {
            enet_peer_disconnect_now(peer, 1);
        }
        if (host) enet_host_destroy(host);
        host = nullptr;
        peer = nullptr;
        up = false;
        inbox.clear();
    }
    void service() {
        ENetEvent ev;
        while (host && enet_host_service(host, &ev, 0) > 0) {
            if (ev.type == ENET_EVENT_TYPE_CONNECT) up = true;
            else if (ev.type == ENET_EVENT_TYPE_DISCONNECT) up = false;
            else if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
                if (ev.channelID == kReliableChannel)
                    forEachInBatch(std::span<const uint8_t>(ev.packet->data, ev.packet->dataLength),
                                   [&](uint8_t t, std::span<const uint8_t> b) { inbox.push_back({t, {b.begin(), b.end()}}); });
                enet_packet_destroy(ev.packet);
            }
        }
    }
    bool waitFor(const std::function<bool()>& done, double seconds = 3) {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < end) {
            service();
            if (done()) return true;
        }
        return false;
    }
    const Msg* find(MsgType t) const {
        for (auto& m : inbox)
            if (m.type == static_cast<uint8_t>(t)) return &m;
        return nullptr;
    }
    template <class M> void send(M& m) {
        std::vector<uint8_t> batch;
        appendMessage(batch, m);
        ENetPacket* p = enet_packet_create(batch.data(), batch.size(), ENET_PACKET_FLAG_RELIABLE);
        if (enet_peer_send(peer, kReliableChannel, p) != 0) enet_packet_destroy(p);
        enet_host_flush(host);
    }
    // Connects and says hello; true once welcomed.
    bool open(uint16_t port, const char* nick) {
        close();
        host = enet_host_create(nullptr, 1, kChannelCount, 0, 0);
        ENetAddress a{};
        enet_address_set_host_ip(&a, "127.0.0.1");
        a.port = port;
        peer = enet_host_connect(host, &a, kChannelCount, 0);
        if (!waitFor([&] { return up; })) return false;
        HelloMsg h{kProtocolVersion, "1", nick, 0};
        send(h);
        return waitFor([&] { return find(MsgType::Welcome) != nullptr; });
    }
    // A random join as the game's client makes it, the redirect followed; true once in a room.
    bool joinRandom() {
        inbox.clear();
        JoinRandomMsg m;
        send(m);
        if (!waitFor([&] { return find(MsgType::Joined) || find(MsgType::Redirect) || find(MsgType::JoinFailed); })) return false;
        if (find(MsgType::Joined)) return true;
        RedirectMsg r;
        if (!find(MsgType::Redirect) || !decodeMessage(find(MsgType::Redirect)->body, r)) return false;
        const uint16_t port = static_cast<uint16_t>(std::atoi(r.address.substr(r.address.rfind(':') + 1).c_str()));
        if (!open(port, "joiner")) return false;
        JoinReservedMsg j{r.token};
        send(j);
        return waitFor([&] { return find(MsgType::Joined) || find(MsgType::JoinFailed); }) && find(MsgType::Joined);
    }
};

struct Node {
    std::unique_ptr<RedisDirectory> directory;
    std::unique_ptr<RoomServer> server;
    Node(const std::string& url, bool withDirectory) {
        ServerConfig c;
        c.bind = "127.0.0.1";
        c.port = 0;
        c.connectsPerSecondPerAddress = 100000;  // every connection of the bench comes from 127.0.0.1
        c.messagesPerSecond = 100000;            // the host makes and leaves a room a millisecond
        if (withDirectory) {
            DirectoryConfig dc;
            dc.url = *DirectoryUrl::parse(url);
            directory = std::make_unique<RedisDirectory>(dc);
            c.directory = directory.get();
        }
        server = std::make_unique<RoomServer>(c);
        if (!server->open()) std::exit(1);
        if (directory) {
            directory->setPublicAddress("127.0.0.1:" + std::to_string(server->port()));
            directory->start();
        }
        server->start();
    }
    ~Node() {
        server->stop();
        if (directory) directory->stop();
    }
};

struct Figures {
    double p50 = 0, p99 = 0, max = 0;
    size_t n = 0;
};

// Until the room is in Redis (its node's worker writes it a moment after Joined): a join timed
// before it would find no room, which is not what is measured.
void waitForRoom(redisContext* redis, const Node* host, const std::string& room) {
    if (!redis || !host->directory) return;
    const std::string key = "castle:room:" + host->directory->nodeId() + ":" + room;
    for (int i = 0; i < 1000; ++i) {
        auto* r = static_cast<redisReply*>(redisCommand(redis, "EXISTS %s", key.c_str()));
        const bool there = r && r->type == REDIS_REPLY_INTEGER && r->integer == 1;
        if (r) freeReplyObject(r);
        if (there) return;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

// `joins` times: a host makes a room at `hostNode`, a player connected to `askNode` joins at
// random and is timed until it is in; both leave.
Figures measure(redisContext* redis, const Node& hostAt, uint16_t askNode, int joins) {
    const uint16_t hostNode = hostAt.server->port();
    std::vector<double> ms;
    Client host, player;
    if (!host.open(hostNode, "host")) return {};
    for (int i = 0; i < joins; ++i) {
        host.inbox.clear();
        CreateRoomMsg create{2};
        host.send(create);
        if (!host.waitFor([&] { return host.find(MsgType::Joined) != nullptr; })) {
            std::fprintf(stderr, "rooms-redirect: the host's room was not made (up %d:", host.up);
            for (auto& m : host.inbox) {
                JoinFailedMsg f;
                if (m.type == uint8_t(MsgType::JoinFailed)) decodeMessage(m.body, f);
                std::fprintf(stderr, " %s %s", msgTypeName(m.type), f.reason.c_str());
            }
            std::fprintf(stderr, ")\n");
            break;
        }
        JoinedMsg made;
        decodeMessage(host.find(MsgType::Joined)->body, made);
        waitForRoom(redis, &hostAt, made.room);
        if (!player.up || player.inbox.empty()) {
            if (!player.open(askNode, "player")) {
                std::fprintf(stderr, "rooms-redirect: the player could not connect\n");
                break;
            }
        }
        const auto t0 = Clock::now();
        const bool in = player.joinRandom();
        const double took = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        if (!in) {
            JoinFailedMsg f;
            const Client::Msg* m = player.find(MsgType::JoinFailed);
            if (m) decodeMessage(m->body, f);
            std::fprintf(stderr, "rooms-redirect: a join did not get in (%s)\n", m ? f.reason.c_str() : "no answer");
            break;
        }
        ms.push_back(took);
        LeaveRoomMsg leave;
        player.send(leave);
        host.send(leave);
        host.waitFor([&] { return host.find(MsgType::LeftRoom) != nullptr; });
        player.waitFor([&] { return player.find(MsgType::LeftRoom) != nullptr; });
        // Back to its own node for the next one, as a player starting over would be.
        player.close();
    }
    Figures f;
    std::sort(ms.begin(), ms.end());
    f.n = ms.size();
    if (!ms.empty()) {
        f.p50 = ms[ms.size() / 2];
        f.p99 = ms[std::min(ms.size() - 1, size_t(double(ms.size()) * 0.99))];
        f.max = ms.back();
    }
    return f;
}

} // namespace

int main(int argc, char** argv) {
    int joins = 500;
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::string(argv[i]) == "--joins") {
            joins = std::atoi(argv[i + 1]);
            if (joins < 1 || joins > 100000) {
                std::fprintf(stderr, "rooms-redirect: --joins takes 1 to 100000, got \"%s\"\n", argv[i + 1]);
                return 2;
            }
        }
    if (enet_initialize() != 0) return 1;
    cb::bench::RedisProcess redisServer;
    std::string error;
    if (!redisServer.start("rooms-redirect", error)) {
        std::fprintf(stderr, "rooms-redirect: %s\n", error.c_str());
        enet_deinitialize();
        return 1;
    }
    const uint16_t redisPort = redisServer.port;
    const std::string port = std::to_string(redisPort);
    const std::string url = "redis://127.0.0.1:" + port;
    Figures cross, local, alone;
    redisContext* redisLink = redisConnect("127.0.0.1", redisPort);
    {
        Node a(url, true), b(url, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // both registered
        cross = measure(redisLink, a, b.server->port(), joins);
        local = measure(redisLink, a, a.server->port(), joins);
    }
    {
        Node solo(url, false);
        alone = measure(redisLink, solo, solo.server->port(), joins);
    }
    if (redisLink) redisFree(redisLink);
    std::printf("rooms-redirect: %d random joins each, loopback, redis-server 127.0.0.1:%u\n", joins, redisPort);
    std::printf("%-40s %8s %8s %8s %6s\n", "join at random, until in the room", "p50 ms", "p99 ms", "max ms", "joins");
    auto row = [](const char* what, const Figures& f) { std::printf("%-40s %8.3f %8.3f %8.3f %6zu\n", what, f.p50, f.p99, f.max, f.n); };
    row("room on another node (redirected)", cross);
    row("room on the asked node (directory)", local);
    row("one node, no directory", alone);
    std::printf("target: cross-node p99 under 5 ms: %s\n", cross.n > 0 && cross.p99 < 5 ? "met" : "NOT met");
    enet_deinitialize();
    return cross.n == size_t(joins) ? 0 : 1;
}
