// rooms-load: the room server under load, beside a bare ENet relay measured in the same run.
//
// N clients in N/2 rooms of two. Each client makes a castle and 50 units over the network and
// streams them at 3 Hz inside 30 Hz sends (units walk the flat ground, now and then turn, fight
// and lose health), and once a second sends a remote call that its partner answers at once; the
// round trip of that call is timed. Stream acknowledgements follow the game client's rule: they
// wait for the bot's own next stream packet (one datagram for both) when that comes within one of
// the partner's intervals. Then the same clients, the same schedule, the same stream
// packets and the same calls run against a bare ENet server that only forwards every packet to the
// partner: what the room service adds is the difference. The plain layout (health 4 + position 12
// + rotation 16 + attacking 1 bytes a unit) is what the stream bytes are held against.
//
// Reported: server processor time per 1,000 connected clients (and clients per core), UDP
// datagrams in and out of the server per client per second (ENet's own included), round trip
// p50/p99 of a remote call, the share of the partner's stream packets a bot never read (lost on
// the way or dropped by ENet), stream bytes per unit per packet (delta against the packet the
// receiver acknowledged, packed) against the plain layout.
//
//   rooms-load [--clients N] [--seconds S] [--threads T]
//
// With --nodes N (and --joins K, default 200): one node alone with the clients each node of the
// cluster gets, then N nodes sharing a redis-server the tool starts on a free port, carrying all
// the clients; clients per core of both (the cluster's cores: its nodes, their directory workers
// and redis-server), and K join-randoms asked of one node for a room on the next, each followed
// through its redirect, timed while the cluster is loaded.

#include "rooms/directory.h"
#include "rooms/server.h"

#include "local_redis.h"

#include <enet/enet.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <map>
#include <optional>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace cb;
using namespace cb::rooms;
using cb::bench::RedisProcess;

namespace {

using Clock = std::chrono::steady_clock;
double seconds(Clock::time_point t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); }
double threadCpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

constexpr int kUnits = 50;
constexpr size_t kSpareSlots = 64;  // connections a server holds beyond the bots
constexpr double kSendHz = 30, kStreamHz = 3, kPingHz = 1;
constexpr size_t kPlainUnitBytes = 4 + 12 + 16 + 1;

// One unit as the game would stream it: health, position, rotation, attacking.
struct Unit {
    float health = 100;
    Vec3 pos;
    Quat rot;
    bool attacking = false;
    float heading = 0;
    bool fighting = false;
};

struct Shared {
    std::mutex mutex;
    std::vector<double> rtts;
    std::atomic<uint64_t> streamPayloadBytes{0}, streamPackets{0}, streamUnits{0}, streamWireBytes{0};
    std::atomic<uint64_t> streamRead{0}, streamMissed{0};  // at the bots: the partner's packets read, and skipped over
    std::atomic<int> ready{0};
    std::atomic<bool> measuring{false}, stop{false};
};

// The bots of one thread: one ENet host, many peers.
struct Bots {
    struct Bot {
        ENetPeer* peer = nullptr;
        int index = 0;
        bool up = false, welcomed = false, inRoom = false, made = false;
        uint16_t actor = 0, partnerActor = 0;
        std::string room;
        Unit castle;
        std::vector<Unit> units;
        uint32_t firstView = 0;
        uint32_t seq = 0;
        std::vector<StreamSnapshot> history = std::vector<StreamSnapshot>(32);
        std::vector<uint32_t> historySeq = std::vector<uint32_t>(32, 0);
        uint32_t ackLatest = 0, ackEarlier = 0;  // what the partner has of ours
        uint32_t readLatest = 0, readEarlier = 0;  // what we have of the partner's
        double readAt = 0, readInterval = 0;       // when the partner's newest came in; between its packets
        bool ackDue = false;
        std::vector<uint8_t> outbox;
        int pingId = 0;
        std::vector<std::pair<int, double>> pings;  // id, sent at
        double nextSend = 0, nextStream = 0, nextPing = 0;
        std::mt19937 rng;
    };
    ENetHost* host = nullptr;
    std::vector<Bot> bots;
    bool bare = false;
};

template <class M>
void queueMsg(Bots::Bot& b, M m) {
    appendMessage(b.outbox, m);
}

void sendNow(ENetPeer* p, uint8_t channel, const std::vector<uint8_t>& bytes) {
    ENetPacket* pk = enet_packet_create(bytes.data(), bytes.size(), channel == 0 ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNRELIABLE_FRAGMENT);
    if (enet_peer_send(p, channel, pk) != 0) enet_packet_destroy(pk);
}

void moveUnits(Bots::Bot& b, double dt) {
    for (auto& u : b.units) {
        if (std::uniform_real_distribution<float>(0, 1)(b.rng) < 0.01f) u.fighting = !u.fighting;
        if (u.fighting) {
            u.health = std::max(0.0f, u.health - 3.0f * float(dt));
            if (std::uniform_real_distribution<float>(0, 1)(b.rng) < 0.05f) u.attacking = !u.attacking;
        } else {
            if (std::uniform_real_distribution<float>(0, 1)(b.rng) < 0.003f) {
                u.heading += std::uniform_real_distribution<float>(-90, 90)(b.rng);
                u.rot = Quat::angleAxis(u.heading, Vec3::up());
            }
            float r = u.heading * kDegToRad;
            u.pos.x += std::sin(r) * 3.5f * float(dt);
            u.pos.z += std::cos(r) * 3.5f * float(dt);
        }
    }
}

void words(const Unit& u, std::vector<uint32_t>& w) {
    w.clear();
    w.push_back(std::bit_cast<uint32_t>(u.health));
    for (float f : {u.pos.x, u.pos.y, u.pos.z, u.rot.x, u.rot.y, u.rot.z, u.rot.w}) w.push_back(std::bit_cast<uint32_t>(f));
    w.push_back(u.attacking ? 1u : 0u);
}

void streamTick(Bots& g, Bots::Bot& b, Shared& sh) {
    (void)g;
    StreamSnapshot snap;
    std::vector<uint32_t> w;
    float castle[2] = {b.castle.health, 100.0f};
    uint32_t cw[2] = {std::bit_cast<uint32_t>(castle[0]), std::bit_cast<uint32_t>(castle[1])};
    snap.add(b.firstView, cw);
    for (int i = 0; i < kUnits; ++i) {
        words(b.units[size_t(i)], w);
        snap.add(b.firstView + 1 + uint32_t(i), w);
    }
    uint32_t seq = ++b.seq;
    uint32_t base = 0;
    for (uint32_t back = 1; back < 32 && back < seq; ++back) {
        uint32_t c = seq - back;
        if (b.historySeq[c % 32] != c) break;
        bool has = b.ackLatest == c || (b.ackLatest > c && b.ackLatest - c <= 32 && ((b.ackEarlier >> (b.ackLatest - c - 1)) & 1u));
        if (has) {
            base = c;
            break;
        }
    }
    StreamMsg m{seq, base, {}};
    encodeStream(snap, base ? &b.history[base % 32] : nullptr, m.payload);
    b.history[seq % 32] = snap;
    b.historySeq[seq % 32] = seq;
    std::vector<uint8_t> one;
    encodeMessage(m, one);
    sendNow(b.peer, 1, one);
    if (sh.measuring) {
        sh.streamPayloadBytes += m.payload.size();
        sh.streamWireBytes += one.size();
        sh.streamPackets += 1;
        sh.streamUnits += kUnits + 1;
    }
}

void ping(Bots& g, Bots::Bot& b, double now) {
    int id = ++b.pingId;
    b.pings.push_back({id, now});
    if (b.pings.size() > 16) b.pings.erase(b.pings.begin());
    if (g.bare) {
        std::vector<uint8_t> out{'P'};
        WireStream s = WireStream::writer(out);
        int32_t v = id;
        s.i32(v);
        sendNow(b.peer, 0, out);
        return;
    }
    RpcMsg m{b.firstView, RpcTarget::Others, "Ping", {}};
    encodeRpcArgs({int32_t{id}}, m.args);
    std::vector<uint8_t> batch;
    appendMessage(batch, m);
    sendNow(b.peer, 0, batch);
}

void gotPing(Bots& g, Bots::Bot& b, int id) {
    if (g.bare) {
        std::vector<uint8_t> out{'Q'};
        WireStream s = WireStream::writer(out);
        int32_t v = id;
        s.i32(v);
        sendNow(b.peer, 0, out);
        return;
    }
    RpcMsg m{b.firstView, RpcTarget::Others, "Pong", {}};
    encodeRpcArgs({int32_t{id}}, m.args);
    std::vector<uint8_t> batch;
    appendMessage(batch, m);
    sendNow(b.peer, 0, batch);
}

void gotPong(Bots::Bot& b, int id, double now, Shared& sh) {
    for (auto& [pid, at] : b.pings)
        if (pid == id) {
            if (sh.measuring) {
                std::lock_guard lock(sh.mutex);
                sh.rtts.push_back(now - at);
            }
            pid = -1;
        }
}

// The partner's stream packet `seq` came in: an acknowledgement is due.
void gotStream(Bots::Bot& b, uint32_t seq, double now, Shared& sh) {
    if (seq <= b.readLatest) return;
    uint32_t shift = seq - b.readLatest;
    if (sh.measuring && b.readLatest) ++sh.streamRead, sh.streamMissed += shift - 1;
    b.readEarlier = shift >= 32 ? 0 : (b.readEarlier << shift) | (b.readLatest ? 1u << (shift - 1) : 0);
    if (b.readLatest) {
        const double gap = (now - b.readAt) / double(shift);  // smoothed, as the client does
        b.readInterval = b.readInterval > 0 ? b.readInterval + (gap - b.readInterval) / 4 : gap;
    }
    b.readAt = now;
    b.readLatest = seq;
    b.ackDue = true;
}

// The rooms protocol of one bot: hello, a room (even bots create, odd ones join their partner's).
void onReliable(Bots& g, Bots::Bot& b, std::vector<Bots::Bot*>& byIndex, uint8_t type, std::span<const uint8_t> body, double now,
                Shared& sh) {
    switch (static_cast<MsgType>(type)) {
    case MsgType::Welcome:
        b.welcomed = true;
        if (b.index % 2 == 0) queueMsg(b, CreateRoomMsg{2});
        break;
    case MsgType::Joined: {
        JoinedMsg j;
        if (!decodeMessage(body, j)) break;
        b.inRoom = true;
        b.actor = j.actor;
        b.room = j.room;
        b.firstView = j.nextViewId;
        for (auto& p : j.players)
            if (p.actor != j.actor) b.partnerActor = p.actor;
        for (int i = 0; i <= kUnits; ++i) {
            InstantiateMsg m{b.firstView + uint32_t(i), i == 0 ? "castle" : "unit", {}, {}, 0};
            queueMsg(b, m);
        }
        b.units.resize(kUnits);
        for (int i = 0; i < kUnits; ++i) {
            b.units[size_t(i)].pos = {float(i % 10), 0, float(i / 10)};
            b.units[size_t(i)].heading = float(b.rng() % 360);
            b.units[size_t(i)].rot = Quat::angleAxis(b.units[size_t(i)].heading, Vec3::up());
        }
        b.made = true;
        ++sh.ready;
        if (b.index % 2 == 0 && size_t(b.index + 1) < byIndex.size() && byIndex[size_t(b.index + 1)]) {
            // Tell the partner which room (the load tool's own matchmaking: pairs by index).
            byIndex[size_t(b.index + 1)]->room = j.room;
        }
        break;
    }
    case MsgType::PlayerEntered: {
        PlayerEnteredMsg m;
        if (decodeMessage(body, m)) b.partnerActor = m.actor;
        break;
    }
    case MsgType::RpcFrom: {
        RpcFromMsg m;
        RpcArgs a;
        if (!decodeMessage(body, m) || !decodeRpcArgs(m.args, a) || a.size() != 1) break;
        int id = std::get<int32_t>(a[0]);
        if (m.name == "Ping") gotPing(g, b, id);
        else if (m.name == "Pong") gotPong(b, id, now, sh);
        break;
    }
    default: break;
    }
}

// The bots of one thread all go to one node (the threads spread over the nodes in turn), where
// their rooms stay: the load is the nodes', the matchmaking across them is timed apart
// (joinRandomAcross). Each node of a cluster so gets what the one node alone gets, as many
// threads of as many bots each: a thread carrying three nodes' share would send its datagrams in
// bursts three times as long and answer three times as late, and the cluster would be measured
// against a load the one node never saw.
void runBots(Bots& g, std::vector<Bots::Bot*>& byIndex, Shared& sh, uint16_t port) {
    for (auto& b : g.bots) {
        ENetAddress a{};
        enet_address_set_host_ip(&a, "127.0.0.1");
        a.port = port;
        b.peer = enet_host_connect(g.host, &a, kChannelCount, 0);
        b.peer->data = &b;
    }
    std::vector<uint8_t> ackBytes;
    while (!sh.stop) {
        ENetEvent ev;
        double now = seconds(Clock::now());
        while (enet_host_service(g.host, &ev, 1) > 0) {
            auto* b = static_cast<Bots::Bot*>(ev.peer->data);
            now = seconds(Clock::now());
            if (ev.type == ENET_EVENT_TYPE_CONNECT) {
                b->up = true;
                enet_peer_timeout(ev.peer, 0, 20000, 30000);
                enet_peer_ping_interval(ev.peer, kPingIntervalMs);  // as the game's client
                if (!g.bare) {
                    HelloMsg h{kProtocolVersion, "load", "bot" + std::to_string(b->index), 0};
                    queueMsg(*b, h);
                } else {
                    b->units.resize(kUnits);
                    for (int i = 0; i < kUnits; ++i) {
                        b->units[size_t(i)].pos = {float(i % 10), 0, float(i / 10)};
                        b->units[size_t(i)].heading = float(b->rng() % 360);
                        b->units[size_t(i)].rot = Quat::angleAxis(b->units[size_t(i)].heading, Vec3::up());
                    }
                    b->firstView = uint32_t(b->index + 1) * kViewIdBlock + 1;
                    b->partnerActor = 1;
                    b->made = true;
                    ++sh.ready;
                }
            } else if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
                std::span<const uint8_t> d(ev.packet->data, ev.packet->dataLength);
                if (g.bare && ev.channelID == 0) {
                    if (d.size() == 5) {
                        WireStream s = WireStream::reader(d.subspan(1));
                        int32_t id = 0;
                        s.i32(id);
                        if (d[0] == 'P') gotPing(g, *b, id);
                        else gotPong(*b, id, now, sh);
                    }
                } else if (g.bare && !d.empty() && d[0] == uint8_t(MsgType::StreamAck)) {
                    // The partner's acknowledgement, forwarded as it was sent.
                    StreamAckMsg m;
                    if (decodeMessage(d.subspan(1), m) && m.latest >= b->ackLatest) b->ackLatest = m.latest, b->ackEarlier = m.earlier;
                } else if (g.bare && !d.empty() && d[0] == uint8_t(MsgType::Stream)) {
                    StreamMsg m;
                    if (decodeMessage(d.subspan(1), m)) gotStream(*b, m.seq, now, sh);
                } else if (ev.channelID == 0) {
                    forEachInBatch(d, [&](uint8_t t, std::span<const uint8_t> body) { onReliable(g, *b, byIndex, t, body, now, sh); });
                } else if (!d.empty() && d[0] == uint8_t(MsgType::StreamAckFrom)) {
                    StreamAckFromMsg m;
                    if (decodeMessage(d.subspan(1), m) && m.latest >= b->ackLatest) b->ackLatest = m.latest, b->ackEarlier = m.earlier;
                } else if (!d.empty() && d[0] == uint8_t(MsgType::StreamFrom)) {
                    StreamFromMsg m;
                    if (decodeMessage(d.subspan(1), m)) gotStream(*b, m.seq, now, sh);
                }
                enet_packet_destroy(ev.packet);
            }
        }
        now = seconds(Clock::now());
        for (auto& b : g.bots) {
            if (!b.up) continue;
            if (!g.bare && b.welcomed && !b.inRoom && b.index % 2 == 1 && !b.room.empty() && !b.made) {
                queueMsg(b, JoinRoomMsg{b.room});
                b.made = true;  // asked; the Joined message completes it
            }
            if (now < b.nextSend) continue;
            double dt = b.nextSend == 0 ? 0 : now - (b.nextSend - 1 / kSendHz);
            b.nextSend = (b.nextSend == 0 ? now : b.nextSend) + 1 / kSendHz;
            if (!b.outbox.empty()) {
                sendNow(b.peer, 0, b.outbox);
                b.outbox.clear();
            }
            bool streaming = g.bare ? b.made : (b.inRoom && b.partnerActor != 0);
            if (!streaming) continue;
            moveUnits(b, std::min(dt, 0.2));
            const bool streamNow = now + 0.5 / kSendHz >= b.nextStream;  // the nearest send tick, as the client
            if (streamNow) {
                b.nextStream = (b.nextStream == 0 ? now : b.nextStream) + 1 / kStreamHz;
                streamTick(g, b, sh);
            }
            // As the game's client does: the acknowledgement rides with this bot's own stream packet
            // when its next stream tick (the send tick nearest nextStream) comes within one of the
            // partner's intervals and a send tick after the partner's packet came in; else it goes
            // now.
            double ownTick = b.nextSend;
            if (b.nextStream > ownTick) ownTick += std::round((b.nextStream - ownTick) * kSendHz) / kSendHz;
            const bool rides = !streamNow && b.readInterval > 0 && ownTick <= b.readAt + b.readInterval + 1 / kSendHz;
            if (b.ackDue && !rides) {
                b.ackDue = false;
                StreamAckMsg m{b.partnerActor, b.readLatest, b.readEarlier};
                ackBytes.clear();
                encodeMessage(m, ackBytes);
                sendNow(b.peer, 1, ackBytes);
            }
            if (now >= b.nextPing) {
                b.nextPing = (b.nextPing == 0 ? now + double(b.rng() % 1000) / 1000.0 : b.nextPing + 1 / kPingHz);
                ping(g, b, now);
            }
        }
        enet_host_flush(g.host);
    }
    for (auto& b : g.bots)
        if (b.peer) enet_peer_disconnect_now(b.peer, 1);
    enet_host_flush(g.host);
}

// The bare server: forwards each packet to the partner (peers paired in connection order).
struct BareRelay {
    ENetHost* host = nullptr;
    std::vector<ENetPeer*> peers;
    std::atomic<bool> stop{false};
    std::atomic<double> cpuAtEnd{0};
    std::atomic<uint64_t> datagramsIn{0}, datagramsOut{0};  // the host's counters, moved over each pass
    clockid_t clock{};
    std::thread thread;
    uint16_t port = 0;
    bool open(size_t maxPeers) {
        ENetAddress a{};
        enet_address_set_host_ip(&a, "127.0.0.1");
        a.port = 0;
        host = enet_host_create(&a, maxPeers, kChannelCount, 0, 0);
        if (!host) return false;
        // The same socket buffers as the room server.
        enet_socket_set_option(host->socket, ENET_SOCKOPT_RCVBUF, 8 << 20);
        enet_socket_set_option(host->socket, ENET_SOCKOPT_SNDBUF, 8 << 20);
        ENetAddress bound{};
        enet_socket_get_address(host->socket, &bound);
        port = bound.port;
        return true;
    }
    void start() {
        thread = std::thread([this] {
            pthread_setname_np(pthread_self(), "bare-relay");  // for profiles, beside "rooms-server"
            while (!stop) {
                ENetEvent ev;
                int r = enet_host_service(host, &ev, 5);
                while (r > 0) {
                    if (ev.type == ENET_EVENT_TYPE_CONNECT) {
                        ev.peer->data = reinterpret_cast<void*>(peers.size());
                        peers.push_back(ev.peer);
                        enet_peer_timeout(ev.peer, 0, 20000, 30000);
                        enet_peer_ping_interval(ev.peer, kPingIntervalMs);  // as the room server
                    } else if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
                        size_t i = reinterpret_cast<size_t>(ev.peer->data);
                        size_t partner = i ^ 1;
                        if (partner < peers.size()) {
                            ENetPacket* p = enet_packet_create(ev.packet->data, ev.packet->dataLength, (ev.packet->flags & ENET_PACKET_FLAG_RELIABLE) ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNRELIABLE_FRAGMENT);
                            if (enet_peer_send(peers[partner], ev.channelID, p) != 0) enet_packet_destroy(p);
                        }
                        enet_packet_destroy(ev.packet);
                    }
                    r = enet_host_check_events(host, &ev);
                }
                datagramsIn += host->totalReceivedPackets;
                datagramsOut += host->totalSentPackets;
                host->totalReceivedPackets = host->totalSentPackets = 0;
                // No flush: the next enet_host_service sends what was queued before it waits
                // (as the room server's thread does).
            }
            cpuAtEnd = threadCpu();
        });
        // Read from outside on the thread's own clock, as RoomServer::cpuSeconds() does.
        pthread_getcpuclockid(thread.native_handle(), &clock);
    }
    double cpu() const {
        timespec t{};
        if (!stop && clock_gettime(clock, &t) == 0) return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
        return cpuAtEnd;
    }
    ~BareRelay() {
        stop = true;
        if (thread.joinable()) thread.join();
        if (host) enet_host_destroy(host);
    }
};

// ---------------------------------------------------------------------------------------------
// The cluster: a real redis-server the tool starts on a free port, and nodes sharing it.

double cpuOfClock(clockid_t c) {
    timespec t{};
    return clock_gettime(c, &t) == 0 ? double(t.tv_sec) + double(t.tv_nsec) * 1e-9 : 0;
}

struct Cluster {
    RedisProcess redis;
    std::vector<std::unique_ptr<RedisDirectory>> directories;
    std::vector<std::unique_ptr<RoomServer>> nodes;
    std::vector<uint16_t> ports;
    // `perNode`: the connections each node is to hold. Its ENet host gets just as many slots as
    // the one node alone: ENet walks every slot of a host on every pass, so a host of 4,000 slots
    // serving 1,000 would cost more than the same 1,000 on a host of their size.
    bool start(int count, size_t perNode, std::string& error) {
        if (!redis.start("rooms-load", error)) return false;
        for (int i = 0; i < count; ++i) {
            DirectoryConfig dc;
            dc.url = *DirectoryUrl::parse("redis://127.0.0.1:" + std::to_string(redis.port));
            directories.push_back(std::make_unique<RedisDirectory>(dc));
            ServerConfig c;
            c.bind = "127.0.0.1";
            c.port = 0;
            c.maxPlayers = std::min(ServerConfig::kMaxPlayers, perNode);
            c.maxRooms = c.maxPlayers;
            c.connectsPerSecondPerAddress = 1000000;  // every bot comes from 127.0.0.1
            c.connectionsPerAddress = ServerConfig::kMaxPlayers;
            c.peerTimeoutMs = 20000;
            c.createLocalBelow = 1.0;  // a pair's room stays where the pair is (see runBots)
            c.directory = directories.back().get();
            nodes.push_back(std::make_unique<RoomServer>(c));
            if (!nodes.back()->open()) {
                error = nodes.back()->error();
                return false;
            }
            directories.back()->setPublicAddress("127.0.0.1:" + std::to_string(nodes.back()->port()));
            directories.back()->start();
            nodes.back()->start();
            ports.push_back(nodes.back()->port());
        }
        // Every node registered: its key is in the directory (the heartbeat's first pass).
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        return true;
    }
    void stop() {
        for (auto& n : nodes) n->stop();
        for (auto& d : directories) d->stop();
        nodes.clear();
        directories.clear();
    }
    ~Cluster() { stop(); }
};

// ---------------------------------------------------------------------------------------------
// Join-random across nodes, timed: a client of its own, step by step as the game's.

struct StepClient {
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    StepClient() { host = enet_host_create(nullptr, 1, kChannelCount, 0, 0); }
    ~StepClient() {
        if (peer) {
            enet_peer_disconnect_now(peer, 1);
            enet_host_flush(host);
        }
        if (host) enet_host_destroy(host);
    }
    bool connect(const std::string& hostName, uint16_t port, const std::string& version, const std::string& nick) {
        if (peer) {
            // The node left behind is told at once, as the game's client tells it.
            enet_peer_disconnect_now(peer, 1);
            enet_host_flush(host);
        }
        ENetAddress a{};
        enet_address_set_host_ip(&a, hostName.c_str());
        a.port = port;
        peer = enet_host_connect(host, &a, kChannelCount, 0);
        ENetEvent ev;
        const auto end = Clock::now() + std::chrono::seconds(5);
        while (Clock::now() < end)
            if (enet_host_service(host, &ev, 1) > 0 && ev.type == ENET_EVENT_TYPE_CONNECT) {
                HelloMsg h{kProtocolVersion, version, nick, 0, 0};
                send(h);
                return waitFor(MsgType::Welcome).has_value();
            }
        return false;
    }
    template <class M> void send(M m) {
        std::vector<uint8_t> batch;
        appendMessage(batch, m);
        sendNow(peer, 0, batch);
        enet_host_flush(host);
    }
    // The body of the next message of one of the kinds (others are passed over).
    std::optional<std::pair<MsgType, std::vector<uint8_t>>> waitFor(MsgType a, MsgType b = MsgType::Welcome, MsgType c = MsgType::Welcome) {
        const auto end = Clock::now() + std::chrono::seconds(5);
        ENetEvent ev;
        std::optional<std::pair<MsgType, std::vector<uint8_t>>> got;
        while (!got && Clock::now() < end) {
            if (enet_host_service(host, &ev, 1) <= 0 || ev.type != ENET_EVENT_TYPE_RECEIVE) continue;
            if (ev.channelID == kReliableChannel)
                forEachInBatch(std::span<const uint8_t>(ev.packet->data, ev.packet->dataLength), [&](uint8_t t, std::span<const uint8_t> body) {
                    auto type = static_cast<MsgType>(t);
                    if (!got && (type == a || type == b || type == c)) got = {{type, std::vector<uint8_t>(body.begin(), body.end())}};
                });
            enet_packet_destroy(ev.packet);
        }
        return got;
    }
};

struct JoinTimes {
    std::vector<double> ms;  // JoinRandom sent to Joined, the redirect followed
    // Its phases, for where a slow one spent its time: JoinRandom to Redirect (the first node and
    // the directory), the new connection to Welcome (the ENet handshake and the hello), then
    // JoinReserved to Joined (the token used in the directory).
    std::vector<double> toRedirect, toWelcome, toJoined;
    // The floor under it: one PING to the same redis-server from a thread that slept a few
    // milliseconds before, as the directory's worker and redis-server do between joins. A join
    // waits for two such round trips (the seat, then the token), besides its own hops.
    std::vector<double> redisPing;
    int redirected = 0, failed = 0;
    std::map<std::string, int> why;  // of the failures
    void fail(const std::string& reason) {
        ++failed;
        ++why[reason];
    }
};

// `rounds` times: a room made on one node, a join-random asked of the next node round the
// cluster, which finds the room through the directory and sends the client there.
JoinTimes joinRandomAcross(const std::vector<uint16_t>& ports, int rounds, uint16_t redisPort) {
    JoinTimes out;
    // One connection for the pings, kept open as a node keeps its own.
    int pingFd = redisPort ? socket(AF_INET, SOCK_STREAM, 0) : -1;
    if (pingFd >= 0) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(redisPort);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int one = 1;
        setsockopt(pingFd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        timeval tv{1, 0};
        setsockopt(pingFd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        if (connect(pingFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(pingFd);
            pingFd = -1;
        }
    }
    auto ping = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const auto t = Clock::now();
        char buf[16];
        if (write(pingFd, "PING\r\n", 6) != 6 || read(pingFd, buf, sizeof buf) < 5) return;
        out.redisPing.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
    };
    for (int k = 0; k < rounds; ++k) {
        if (pingFd >= 0) ping();
        StepClient maker, joiner;
        const uint16_t home = ports[size_t(k) % ports.size()], asked = ports[size_t(k + 1) % ports.size()];
        // A game version of each round's own: the one open room of it is the maker's (the last
        // round's may still be listed for a moment after its maker left).
        const std::string version = "across-" + std::to_string(k);
        if (!maker.connect("127.0.0.1", home, version, "maker") || !joiner.connect("127.0.0.1", asked, version, "joiner")) {
            out.fail("no welcome");
            continue;
        }
        maker.send(CreateRoomMsg{2});
        if (auto made = maker.waitFor(MsgType::Joined, MsgType::JoinFailed, MsgType::Redirect); !made || made->first != MsgType::Joined) {
            JoinFailedMsg f;
            out.fail("the room was not made: " + (!made ? std::string("no answer")
                                                        : made->first == MsgType::JoinFailed && decodeMessage(made->second, f)
                                                              ? f.reason
                                                              : std::string(msgTypeName(uint8_t(made->first)))));
            continue;
        }
        // The room reaches the directory a moment after its maker is in it (the node tells the
        // directory without waiting): a join-random asked before that would find no room.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const auto t0 = Clock::now();
        joiner.send(JoinRandomMsg{});
        auto got = joiner.waitFor(MsgType::Joined, MsgType::Redirect, MsgType::JoinFailed);
        auto since = [](Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); };
        double redirectMs = since(t0), welcomeMs = 0, joinedMs = 0;
        if (got && got->first == MsgType::Redirect) {
            RedirectMsg r;
            auto where = decodeMessage(got->second, r) ? RoomsSettings::parse(r.address) : std::nullopt;
            got.reset();
            const auto t1 = Clock::now();
            if (where && joiner.connect(where->host, where->port, version, "joiner")) {
                ++out.redirected;
                welcomeMs = since(t1);
                const auto t2 = Clock::now();
                joiner.send(JoinReservedMsg{r.token});
                got = joiner.waitFor(MsgType::Joined, MsgType::JoinFailed);
                joinedMs = since(t2);
            }
        }
        if (!got || got->first != MsgType::Joined) {
            JoinFailedMsg f;
            if (!got) out.fail("no answer");
            else if (got->first == MsgType::JoinFailed && decodeMessage(got->second, f)) out.fail(f.reason);
            else out.fail(msgTypeName(uint8_t(got->first)));
            continue;
        }
        out.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        out.toRedirect.push_back(redirectMs);
        out.toWelcome.push_back(welcomeMs);
        out.toJoined.push_back(joinedMs);
    }
    if (pingFd >= 0) close(pingFd);
    return out;
}

struct Result {
    double cpuPerThousand = 0;  // cores per 1,000 clients
    double serverPerThousand = 0, redisPerThousand = 0;  // of those, a cluster's server threads and redis-server
    double p50 = 0, p99 = 0;    // ms
    double bytesPerUnit = 0, wireBytesPerUnit = 0;
    double missedPercent = 0;  // of the partner's stream packets, never read
    double datagramsIn = 0, datagramsOut = 0;  // at the server, per client per second
    uint64_t samples = 0;
    int ready = 0;
};

// `cluster`: the bots spread over its nodes, and the processor time is every thread of this
// process but the bots' and the main one (the nodes and their directory workers) plus
// redis-server's. `across`: join-random across the nodes is timed while the load runs.
Result runOnce(bool bare, int clients, double measureSeconds, int threads, Cluster* cluster = nullptr, JoinTimes* across = nullptr,
               int acrossRounds = 0) {
    Shared sh;
    std::unique_ptr<RoomServer> server;
    std::unique_ptr<BareRelay> relay;
    uint16_t port = 0;
    if (cluster) {
    } else if (bare) {
        relay = std::make_unique<BareRelay>();
        if (!relay->open(size_t(clients) + 16)) return {};
        relay->start();
        port = relay->port;
    } else {
        ServerConfig c;
        c.bind = "127.0.0.1";
        c.port = 0;
        c.maxPlayers = std::min(ServerConfig::kMaxPlayers, size_t(clients) + kSpareSlots);
        c.maxRooms = size_t(clients);
        c.connectsPerSecondPerAddress = 1000000;  // every bot comes from 127.0.0.1
        c.connectionsPerAddress = size_t(clients) + 16;
        c.peerTimeoutMs = 20000;
        server = std::make_unique<RoomServer>(c);
        if (!server->open()) {
            std::fprintf(stderr, "rooms-load: %s\n", server->error().c_str());
            return {};
        }
        server->start();
        port = server->port();
    }
    std::vector<std::unique_ptr<Bots>> groups;
    std::vector<Bots::Bot*> byIndex(size_t(clients), nullptr);
    int per = ((clients + threads - 1) / threads + 1) / 2 * 2;
    // Partners share a thread (a room's two bots are served by one host).
    for (int t = 0; t < threads; ++t) {
        auto g = std::make_unique<Bots>();
        g->bare = bare;
        int from = t * per, to = std::min(clients, from + per);
        if (from >= to) break;
        g->host = enet_host_create(nullptr, size_t(to - from), kChannelCount, 0, 0);
        enet_socket_set_option(g->host->socket, ENET_SOCKOPT_RCVBUF, 8 << 20);
        enet_socket_set_option(g->host->socket, ENET_SOCKOPT_SNDBUF, 8 << 20);
        g->bots.resize(size_t(to - from));
        for (int i = from; i < to; ++i) {
            auto& b = g->bots[size_t(i - from)];
            b.index = i;
            b.rng.seed(uint32_t(i) * 7919u + 1);
        }
        groups.push_back(std::move(g));
    }
    for (auto& g : groups)
        for (auto& b : g->bots) byIndex[size_t(b.index)] = &b;
    std::vector<std::thread> ts;
    const std::vector<uint16_t> ports = cluster ? cluster->ports : std::vector<uint16_t>{port};
    for (size_t i = 0; i < groups.size(); ++i) ts.emplace_back([&, gp = groups[i].get(), p = ports[i % ports.size()]] { runBots(*gp, byIndex, sh, p); });
    std::vector<clockid_t> botClocks;
    for (auto& t : ts) {
        clockid_t c{};
        if (pthread_getcpuclockid(t.native_handle(), &c) == 0) botClocks.push_back(c);
    }
    // Wait until every bot streams, then settle and measure.
    auto deadline = Clock::now() + std::chrono::seconds(60);
    while (sh.ready < clients && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // Both on the serving thread's own processor clock, read at the same moments.
    auto cpu = [&] {
        if (cluster) {
            double c = cpuOfClock(CLOCK_PROCESS_CPUTIME_ID) - cpuOfClock(CLOCK_THREAD_CPUTIME_ID) + cluster->redis.cpuSeconds();
            for (clockid_t b : botClocks) c -= cpuOfClock(b);
            return c;
        }
        return bare ? relay->cpu() : server->cpuSeconds();
    };
    auto datagrams = [&] {
        if (bare) return std::pair<uint64_t, uint64_t>{relay->datagramsIn.load(), relay->datagramsOut.load()};
        std::pair<uint64_t, uint64_t> d{0, 0};
        auto add = [&](const RoomServer& n) {
            ServerStats s = n.stats();
            d.first += s.datagramsIn;
            d.second += s.datagramsOut;
        };
        if (cluster)
            for (auto& n : cluster->nodes) add(*n);
        else
            add(*server);
        return d;
    };
    // The cluster's cores, part by part: the nodes' server threads, redis-server.
    auto serverCpu = [&] {
        double c = 0;
        if (cluster)
            for (auto& n : cluster->nodes) c += n->cpuSeconds();
        return c;
    };
    const double server0 = serverCpu(), redis0 = cluster ? cluster->redis.cpuSeconds() : 0;
    auto dg0 = datagrams();
    double cpu0 = cpu();
    auto t0 = Clock::now();
    sh.measuring = true;
    std::this_thread::sleep_for(std::chrono::duration<double>(measureSeconds));
    sh.measuring = false;
    double cpu1 = cpu();
    const double server1 = serverCpu(), redis1 = cluster ? cluster->redis.cpuSeconds() : 0;
    auto dg1 = datagrams();
    double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    if (across) *across = joinRandomAcross(ports, acrossRounds, cluster ? cluster->redis.port : 0);  // the load still running
    sh.stop = true;
    for (auto& t : ts) t.join();
    for (auto& g : groups) enet_host_destroy(g->host);
    if (server) server->stop();
    Result r;
    r.ready = sh.ready;
    double cores = (cpu1 - cpu0) / wall;
    r.cpuPerThousand = cores * 1000.0 / clients;
    if (cluster) {
        r.serverPerThousand = (server1 - server0) / wall * 1000.0 / clients;
        r.redisPerThousand = (redis1 - redis0) / wall * 1000.0 / clients;
    }
    r.datagramsIn = double(dg1.first - dg0.first) / wall / clients;
    r.datagramsOut = double(dg1.second - dg0.second) / wall / clients;
    std::vector<double> v = sh.rtts;
    std::sort(v.begin(), v.end());
    r.samples = v.size();
    if (!v.empty()) {
        r.p50 = v[v.size() / 2] * 1000;
        r.p99 = v[std::min(v.size() - 1, size_t(double(v.size()) * 0.99))] * 1000;
    }
    if (sh.streamUnits) {
        r.bytesPerUnit = double(sh.streamPayloadBytes) / double(sh.streamUnits);
        r.wireBytesPerUnit = double(sh.streamWireBytes) / double(sh.streamUnits);
    if (sh.streamRead) r.missedPercent = 100.0 * double(sh.streamMissed) / double(sh.streamRead + sh.streamMissed);
    }
    return r;
}

} // namespace

// A whole number from `text` within [min, max]; false for anything else.
bool wholeNumber(const char* text, long min, long max, long& out) {
    std::string_view t(text);
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
    return ec == std::errc() && p == t.data() + t.size() && out >= min && out <= max;
}

int refuse(const std::string& why) {
    std::fprintf(stderr, "rooms-load: %s\n", why.c_str());
    return 2;
}

// --nodes N: one node alone with the share of the clients each node of the cluster gets, then
// the cluster of N nodes over a real redis-server with all of them; clients per core of both, and
// join-random timed across the nodes while the cluster is loaded.
int runNodes(int nodes, int clients, double secs, int threads, int rounds) {
    const int share = std::max(2, clients / nodes / 2 * 2);
    std::printf("rooms-load: %d clients in %d rooms on %d node%s sharing a redis-server (one node alone: %d), %d units + a castle each "
                "at %.0f Hz inside %.0f Hz sends, a call a second; %.0f s\n",
                clients, clients / 2, nodes, nodes == 1 ? "" : "s", share, kUnits, kStreamHz, kSendHz, secs);
    // One node before the cluster and once more after it, the two taken together: the machine's
    // other work drifts over a run, and would otherwise fall on one side of the comparison only.
    Result one = runOnce(false, share, secs / 2, threads);
    Cluster cluster;
    std::string error;
    // The pairs go round the nodes; the timed joins add a few connections at a time, and room
    // beyond that (as the one node alone has): a full node lets its longest idle connection go for
    // a new one, which would be a timed join's maker waiting for its room.
    const size_t perNode = size_t((clients / 2 + nodes - 1) / nodes) * 2 + kSpareSlots;
    if (!cluster.start(nodes, perNode, error)) {
        std::fprintf(stderr, "rooms-load: %s\n", error.c_str());
        return 1;
    }
    JoinTimes across;
    Result all = runOnce(false, clients, secs, threads * nodes, &cluster, &across, rounds);
    cluster.stop();
    const Result after = runOnce(false, share, secs / 2, threads);
    one.cpuPerThousand = (one.cpuPerThousand + after.cpuPerThousand) / 2;
    one.datagramsIn = (one.datagramsIn + after.datagramsIn) / 2;
    one.p50 = (one.p50 + after.p50) / 2;
    one.p99 = (one.p99 + after.p99) / 2;
    one.ready = std::min(one.ready, after.ready);
    char clusterName[32];
    std::snprintf(clusterName, sizeof clusterName, "cluster of %d", nodes);
    std::printf("%-28s %12s %12s\n", "", "one node", clusterName);
    std::printf("%-28s %12s %12s\n", "", "(before+after)", "");
    std::printf("%-28s %12d %12d\n", "clients streaming", one.ready, all.ready);
    std::printf("%-28s %12.4f %12.4f\n", "cores per 1,000 clients", one.cpuPerThousand, all.cpuPerThousand);
    const double perCoreOne = one.cpuPerThousand > 0 ? 1000 / one.cpuPerThousand : 0;
    const double perCoreAll = all.cpuPerThousand > 0 ? 1000 / all.cpuPerThousand : 0;
    std::printf("%-28s %12s %12.4f\n", "  of which server threads", "", all.serverPerThousand);
    std::printf("%-28s %12s %12.4f\n", "  of which redis-server", "", all.redisPerThousand);
    std::printf("%-28s %12s %12.4f\n", "  of which directory workers", "", all.cpuPerThousand - all.serverPerThousand - all.redisPerThousand);
    std::printf("%-28s %12.0f %12.0f\n", "clients per core", perCoreOne, perCoreAll);
    std::printf("%-28s %12.2f %12.2f\n", "datagrams in / client / s", one.datagramsIn, all.datagramsIn);
    std::printf("%-28s %12.2f %12.2f\n", "call round trip p50 (ms)", one.p50, all.p50);
    std::printf("%-28s %12.2f %12.2f\n", "call round trip p99 (ms)", one.p99, all.p99);
    std::printf("cluster clients per core / one node's: %.2f (target at least 0.9); the cluster's cores count its nodes, their "
                "directory workers and redis-server\n",
                perCoreOne > 0 ? perCoreAll / perCoreOne : 0.0);
    auto at = [](std::vector<double> v, double q) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[std::min(v.size() - 1, size_t(double(v.size()) * q))];
    };
    std::printf("join-random %s: %zu timed (%d redirected, %d failed), p50 %.2f ms, p99 %.2f ms (target p99 under 5 ms)\n",
                nodes > 1 ? "with the room on another node" : "on the one node", across.ms.size(), across.redirected, across.failed,
                at(across.ms, 0.5), at(across.ms, 0.99));
    if (across.redirected > 0)
        std::printf("  of which, p50/p99 (ms): to the redirect %.2f/%.2f, connected there %.2f/%.2f, token used %.2f/%.2f\n",
                    at(across.toRedirect, 0.5), at(across.toRedirect, 0.99), at(across.toWelcome, 0.5), at(across.toWelcome, 0.99),
                    at(across.toJoined, 0.5), at(across.toJoined, 0.99));
    if (!across.redisPing.empty())
        std::printf("  a bare redis-server PING from a thread that slept 5 ms, at the same pace: p50 %.2f ms, p99 %.2f ms (the "
                    "machine's wake-up latency; a join waits for two)\n",
                    at(across.redisPing, 0.5), at(across.redisPing, 0.99));
    for (auto& [why, n] : across.why) std::printf("  failed: %s (%d)\n", why.c_str(), n);
    return across.failed == 0 && all.ready == clients ? 0 : 1;
}

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each line as it is written, also into a file
    int clients = 1000, threads = 4, nodes = 0, rounds = 200;
    double secs = 10;
    for (int i = 1; i < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--help") {
            std::printf("usage: rooms-load [--clients N] [--seconds S] [--threads T] [--nodes N [--joins K]]\n");
            return 0;
        }
        if (a == "--nodes" || a == "--joins") {
            long n = 0;
            if (i + 1 >= argc) return refuse(a + " needs a value");
            if (!wholeNumber(argv[i + 1], 1, a == "--nodes" ? 16 : 100000, n))
                return refuse(a + (a == "--nodes" ? " takes 1 to 16 nodes" : " takes 1 to 100000 joins") + ", got \"" + argv[i + 1] + "\"");
            (a == "--nodes" ? nodes : rounds) = static_cast<int>(n);
            continue;
        }
        if (a != "--clients" && a != "--seconds" && a != "--threads")
            return refuse("unknown option \"" + a + "\" (rooms-load --help lists the options)");
        if (i + 1 >= argc) return refuse(a + " needs a value");
        long n = 0;
        if (a == "--clients") {
            if (!wholeNumber(argv[i + 1], 0, 1000000000, n)) return refuse("--clients takes a whole number, got \"" + std::string(argv[i + 1]) + "\"");
            // Every client is in a room of two, and every one of them is run: a count that cannot
            // be run as asked is refused, never quietly changed.
            if (n < 2 || n % 2 != 0)
                return refuse("--clients " + std::to_string(n) + " cannot be run: the clients play in rooms of two, so the count is even and at least 2");
            clients = static_cast<int>(n);
        } else if (a == "--seconds") {
            char* end = nullptr;
            secs = std::strtod(argv[i + 1], &end);
            if (!end || *end || !(secs >= 1 && secs <= 600)) return refuse("--seconds takes 1 to 600 seconds, got \"" + std::string(argv[i + 1]) + "\"");
        } else {
            if (!wholeNumber(argv[i + 1], 1, 64, n)) return refuse("--threads takes 1 to 64, got \"" + std::string(argv[i + 1]) + "\"");
            threads = static_cast<int>(n);
        }
    }
    // What the servers can hold is known once every option is read (--nodes may come last).
    const size_t holds = ServerConfig::kMaxPlayers * size_t(std::max(nodes, 1));
    if (size_t(clients) > holds)
        return refuse("--clients " + std::to_string(clients) + " is more than " +
                      (nodes > 1 ? std::to_string(nodes) + " nodes hold (" + std::to_string(holds) + "): " : "one room server can hold: ") +
                      maxPlayersReason() + (nodes > 1 ? "" : " (--nodes N runs N of them)"));
    if (enet_initialize() != 0) return 1;
    if (nodes > 0) {
        int code = runNodes(nodes, clients, secs, threads, rounds);
        enet_deinitialize();
        return code;
    }
    std::printf("rooms-load: %d clients in %d rooms, %d units + a castle each at %.0f Hz inside %.0f Hz sends, a call a second; %.0f s\n",
                clients, clients / 2, kUnits, kStreamHz, kSendHz, secs);
    bool bareFirst = std::getenv("ROOMS_LOAD_BARE_FIRST") != nullptr;
    Result bare, rooms;
    if (bareFirst) bare = runOnce(true, clients, secs, threads);
    rooms = runOnce(false, clients, secs, threads);
    if (!bareFirst && !std::getenv("ROOMS_LOAD_NO_BARE")) bare = runOnce(true, clients, secs, threads);
    std::printf("%-28s %12s %12s\n", "", "room server", "bare relay");
    std::printf("%-28s %12d %12d\n", "clients streaming", rooms.ready, bare.ready);
    std::printf("%-28s %12.4f %12.4f\n", "cores per 1,000 clients", rooms.cpuPerThousand, bare.cpuPerThousand);
    std::printf("%-28s %12.0f %12.0f\n", "clients per core", rooms.cpuPerThousand > 0 ? 1000 / rooms.cpuPerThousand : 0,
                bare.cpuPerThousand > 0 ? 1000 / bare.cpuPerThousand : 0);
    std::printf("%-28s %12.2f %12.2f\n", "datagrams in / client / s", rooms.datagramsIn, bare.datagramsIn);
    std::printf("%-28s %12.2f %12.2f\n", "datagrams out / client / s", rooms.datagramsOut, bare.datagramsOut);
    std::printf("%-28s %12.2f %12.2f\n", "call round trip p50 (ms)", rooms.p50, bare.p50);
    std::printf("%-28s %12.2f %12.2f\n", "call round trip p99 (ms)", rooms.p99, bare.p99);
    std::printf("%-28s %12llu %12llu\n", "round trips timed", (unsigned long long)rooms.samples, (unsigned long long)bare.samples);
    std::printf("%-28s %12.2f %12.2f\n", "stream packets missed (%)", rooms.missedPercent, bare.missedPercent);
    std::printf("%-28s %12.2f %12.2f\n", "stream bytes per unit", rooms.bytesPerUnit, bare.bytesPerUnit);
    std::printf("%-28s %12.2f %12.2f\n", "  with the packet header", rooms.wireBytesPerUnit, bare.wireBytesPerUnit);
    std::printf("plain layout: %zu bytes a unit; target at most %.1f\n", kPlainUnitBytes, double(kPlainUnitBytes) / 2);
    std::printf("p99 ratio (room server / bare relay): %.2f (target at most 1.2)\n", bare.p99 > 0 ? rooms.p99 / bare.p99 : 0.0);
    enet_deinitialize();
    return 0;
}
