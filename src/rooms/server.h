#pragma once
// The room server: rooms of a fixed size with a master client, matchmaking by game version,
// networked objects cached for late joiners, remote calls and state streams relayed between the
// players of a room, and seats kept through a dropped connection.
//
// RoomLogic is the whole behaviour without sockets (connections are numbers, time is given), so
// tests and fuzzers drive it directly; RoomServer puts it on an ENet host, run on its own thread
// (the standalone server, the game's embedded one) or pumped by the caller (tests).
//
// Nothing a peer sends is trusted: the sender of every message is the actor this connection
// holds, every length has a limit, every message is checked against the sender's state (in a
// room, owner of the object, master client) and a message that fails is dropped and counted by
// reason. A connection that keeps faulting or flooding is disconnected.

#include "platform/rooms/rooms.h"
#include "platform/rooms/wire.h"
#include "rooms/directory.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <ctime>
#include <unordered_map>
#include <vector>

namespace cb::rooms {

struct ServerConfig {
    std::string bind = "0.0.0.0";
    uint16_t port = kDefaultPort;
    size_t maxRooms = 2000;
    // Connections at once: at most kMaxPlayers, since one ENet host serves at most 4095 peers and
    // the server keeps a few beyond this to refuse newcomers with a reason.
    static constexpr size_t kMaxPlayers = 4000;
    size_t maxPlayers = kMaxPlayers;
    double graceSeconds = 20;  // a dropped player's seat is kept this long
    double helloSeconds = 5;   // a connection must say hello within this time
    uint32_t peerTimeoutMs = 2000;  // an unacknowledged datagram this old: the connection counts as dropped
    // Per connection: messages and bytes per second, with bursts of twice that.
    double messagesPerSecond = 400;
    double bytesPerSecond = 256 * 1024;
    // Connection attempts one address may make per second.
    int connectsPerSecondPerAddress = 32;
    // Connections one address may hold at once: a household or an office behind one router
    // never comes near it; one machine can no longer take every seat.
    size_t connectionsPerAddress = 64;
    // A connection that has said hello must be in a room (or keep a seat) within this time of
    // its hello or of leaving its last room; otherwise it is let go.
    double joinSeconds = 120;
    // Faults (malformed or refused messages) and rate drops after which a connection is cut.
    int faultLimit = 64;
    int rateDropLimit = 2000;
    // A seat that is away is given up when it has missed more room messages than this, or more
    // bytes of them (WIRE.md): they are kept for it and sent when it is taken back.
    size_t heldMessages = 4096;
    size_t heldBytes = 1 << 20;
    // The directory this node shares with other nodes (castle-rooms --directory); nullptr: the
    // node works alone, as the game's embedded server always does. Not owned.
    DirectoryLink* directory = nullptr;
    // With a directory: a new room stays on this node while it holds fewer connections than this
    // share of maxPlayers; above it, the room is made on the least-loaded node.
    double createLocalBelow = 0.8;
    // A question to the directory not answered within this time is settled as if Redis were away.
    double directoryAskSeconds = 1.5;
    double heartbeatSeconds = 1;
    // One line per room event; nullptr for none. Refusals are logged too: the first few of each
    // reason one by one, then one line a minute with how many more there were.
    std::function<void(std::string_view)> log;
};

// Counters of what the server refused, by reason, and of what it did.
struct ServerStats {
    std::map<std::string, uint64_t> dropped;  // reason -> messages dropped
    uint64_t connections = 0;
    uint64_t refusedConnections = 0;
    uint64_t disconnectedForFaults = 0;
    uint64_t messagesIn = 0;
    uint64_t streamPacketsRelayed = 0;
    uint64_t roomsCreated = 0;
    uint64_t roomsClosed = 0;
    // UDP datagrams the server's socket took in and sent, ENet's own (connects, acknowledgements,
    // pings) included; counted by RoomServer as of its last pass, 0 for a bare RoomLogic.
    uint64_t datagramsIn = 0, datagramsOut = 0;
    size_t openRooms = 0;
    size_t players = 0;
    // With a directory: clients sent to another node, seat reservations (and tickets for a room to
    // be made) handed out here, used here, and run out unused (found by this node's heartbeat or
    // presented too late here).
    bool directory = false;
    bool directoryUp = false;
    uint64_t redirects = 0, reservationsMade = 0, reservationsUsed = 0, reservationsExpired = 0, reservationsRefused = 0;
    uint64_t droppedTotal() const {
        uint64_t n = 0;
        for (auto& [k, v] : dropped) n += v;
        return n;
    }
    uint64_t droppedFor(const std::string& reason) const {
        auto it = dropped.find(reason);
        return it == dropped.end() ? 0 : it->second;
    }
};

using ConnId = uint32_t;

// The counters on one line: connections, rooms, players, traffic, then each drop reason.
std::string statsLine(const ServerStats& s);

// Where RoomLogic's output goes.
class ServerTransport {
public:
    virtual ~ServerTransport() = default;
    virtual void send(ConnId conn, uint8_t channel, std::span<const uint8_t> bytes) = 0;
    // Ends a connection from the server's side (a flood, repeated faults, a refused hello).
    virtual void drop(ConnId conn) = 0;
};

class RoomLogic {
public:
    RoomLogic(ServerConfig config, ServerTransport& transport);
    ~RoomLogic();
    RoomLogic(const RoomLogic&) = delete;
    RoomLogic& operator=(const RoomLogic&) = delete;

    // A connection came up; false when it is refused (too many from its address, server full).
    bool connected(ConnId conn, uint32_t addressHost, double now);
    void received(ConnId conn, uint8_t channel, std::span<const uint8_t> bytes, double now);
    // The connection is gone: `intentional` when the peer said goodbye, else it timed out (and a
    // player in a room keeps the seat for the grace period).
    void disconnected(ConnId conn, bool intentional, double now);
    // Expires seats and hellos; sends what is queued.
    void tick(double now);
    // An answer of the directory (ServerConfig::directory) came back.
    void answered(const DirectoryAnswer& answer, double now);
    // A clean stop: every connection is told why it ends, and ended.
    void sayGoodbye(const std::string& reason);
    void flush();

    const ServerStats& stats() const { return stats_; }
    const ServerConfig& config() const { return config_; }

    // A seat whose link is up keeps the room messages of the last peer timeout, ping interval and
    // this many seconds more (what a dying link may have had in flight).
    static constexpr double kHeldLinkSlackSeconds = 2;
    // ENet's own peer timeout, a backstop, is this many times the peer timeout (WIRE.md).
    static constexpr uint32_t kEnetTimeoutFactor = 4;
    static constexpr const char* kOverflowReason = "missed more than the server keeps for a seat that is away";

private:
    struct Conn;
    struct Room;
    struct Member;
    struct Object;
    struct Held;
    struct Ask;

    Conn* conn(ConnId id);
    void handle(Conn& c, uint8_t type, std::span<const uint8_t> body, double now);
    // One handler per message of the reliable channel (after the hello, all but the hello).
    void handleHello(Conn& c, std::span<const uint8_t> body, double now);
    void handleSetNickname(Conn& c, std::span<const uint8_t> body, double now);
    void handleCreateRoom(Conn& c, std::span<const uint8_t> body, double now);
    void handleCreatePrivateRoom(Conn& c, std::span<const uint8_t> body, double now);
    void handleJoinByCode(Conn& c, std::span<const uint8_t> body, double now);
    void handleJoinReserved(Conn& c, std::span<const uint8_t> body, double now);
    void handleJoinOrCreate(Conn& c, std::span<const uint8_t> body, double now);
    void handleJoinRandom(Conn& c, std::span<const uint8_t> body, double now);
    void handleJoinRoom(Conn& c, std::span<const uint8_t> body, double now);
    void handleLeaveRoom(Conn& c, std::span<const uint8_t> body, double now);
    void handleSetRoomOpen(Conn& c, std::span<const uint8_t> body, double now);
    void handleLoadScene(Conn& c, std::span<const uint8_t> body, double now);
    void handleInstantiate(Conn& c, std::span<const uint8_t> body, double now);
    void handleDestroy(Conn& c, std::span<const uint8_t> body, double now);
    void handleRpc(Conn& c, std::span<const uint8_t> body, double now);
    // Reads a body of kind M; false (and a fault) when it cannot be read.
    template <class M> bool readBody(Conn& c, std::span<const uint8_t> body, M& m);
    // `counter`: the drop counter the refusal is told under.
    void refuseHello(Conn& c, RefuseCode code, const std::string& why, const char* counter);
    uint64_t nextSessionToken();
    bool alreadyInRoom(Conn& c);  // true: refused and faulted
    bool roomToSpare(Conn& c);    // false: refused as too many rooms
    void handleStream(Conn& c, std::span<const uint8_t> bytes, double now);
    void fault(Conn& c, const char* reason);
    bool charge(Conn& c, size_t bytes, double now);
    template <class M> void send(Conn& c, M& m);
    void queue(Conn& c, std::span<const uint8_t> message);  // one encoded message into c's batch
    template <class M> void sendStream(Conn& c, M& m);
    template <class M> void broadcast(Room& r, M& m, uint16_t except);
    // One room message for a seat: numbered, kept while it may be unread, sent when the link is up.
    void deliver(Member& m, std::span<const uint8_t> message);
    // Sends a seat taken back what it has not read (`read` of them it has).
    void replay(Conn& c, Member& m, uint64_t read);

    // `code`: a private room's; `name`: given when it was settled beforehand (a code claimed for it).
    void createRoom(Conn& c, uint8_t maxPlayers, double now, const std::string& code = {}, const std::string& name = {});
    // `counted`: the seat was taken in the directory already (a reservation).
    void joinRoom(Conn& c, Room& r, double now, bool counted = false);
    // Joins and rooms past this node (server_directory.cpp): each asks the directory when it is
    // up and settles here when it is not.
    // `orCreate`: the seats of a room to make when no room is open (0: none; the join fails).
    void joinRandom(Conn& c, double now, uint8_t orCreate = 0);
    void joinRandomHere(Conn& c, double now, uint8_t orCreate = 0);
    void create(Conn& c, uint8_t maxPlayers, bool isPrivate, double now);
    void createHere(Conn& c, uint8_t maxPlayers, bool isPrivate, double now, int attempt = 0);
    void joinByCode(Conn& c, const std::string& code, double now);
    void joinReserved(Conn& c, const std::string& token, double now);
    void refuseJoin(Conn& c, RefuseCode code, const std::string& reason);
    bool directoryUp() const { return config_.directory && directoryUp_; }
    void ask(Conn& c, Ask ask, DirectoryRequest request);
    void settle(Ask& ask, Conn* c, const DirectoryAnswer& a, double now);
    void tellDirectory(DirectoryRequest request);
    void tellRoom(Room& r, int delta);
    DirectoryRoom directoryRoom(const Room& r) const;
    void registerWithDirectory();
    void directoryTick(double now);
    std::string newToken();
    std::string newCode();
    std::string roomName(uint64_t serial) const;
    void leaveRoom(Conn& c, bool tellLeaver);
    void removeMember(Room& r, uint16_t actor, const char* why);
    // False when the seat missed more than is kept for it (it cannot be taken back whole).
    bool takeBackSeat(Conn& c, Room& r, Member& m, uint64_t read);
    void sendRoomState(Conn& c, Room& r, Member& m, bool rejoined);
    void updateJoinable(Room& r);
    void closeRoom(Room& r);
    Member* member(Room& r, uint16_t actor);
    Conn* connOf(Member& m);
    // Admission and counters (a block of their own in server.cpp): whether a new connection
    // from `address` is taken, which may let an idle one go to make room for it; the
    // connections each address holds; the deadline to join a room; the log's refusal lines.
    bool admit(uint32_t address, double now);
    bool makeRoomForOne();
    void releaseAddress(Conn& c);
    void sweepOutsideRooms(double now);
    void reportRefusals(double now);
    template <class Line> void log(Line&& line);  // line() builds the text

    ServerConfig config_;
    ServerTransport& transport_;
    ServerStats stats_;
    std::vector<std::unique_ptr<Conn>> conns_;  // by ConnId
    std::map<uint64_t, std::unique_ptr<Room>> rooms_;  // by serial: creation order
    std::unordered_map<std::string, Room*> roomsByName_;
    std::unordered_map<std::string, Room*> roomsByCode_;  // private rooms
    std::unordered_map<uint64_t, std::unique_ptr<Ask>> asks_;  // questions out to the directory, by id
    uint64_t nextAsk_ = 0;
    uint64_t nextConnSerial_ = 0;
    bool directoryUp_ = false;
    double lastHeartbeat_ = -1e9;
    std::map<std::string, std::set<uint64_t>> joinable_;  // game version -> rooms with a free seat
    std::unordered_map<uint64_t, std::pair<Room*, uint16_t>> seats_;  // session token -> seat
    std::unordered_map<uint32_t, std::pair<double, double>> connectsByAddress_;  // last attempt, tokens
    std::unordered_map<uint32_t, size_t> connsByAddress_;  // live connections each address holds
    std::unordered_map<ConnId, double> outsideSince_;    // said hello, in no room: since when
    double lastOutsideSweep_ = 0;
    struct RefusalReport {
        uint64_t seen = 0;       // refusals of the reason accounted for in the log
        int lines = 0;           // lines written one by one
        uint64_t pending = 0;    // refusals since the last minute's line
        double minuteStart = 0;
    };
    std::map<std::string, RefusalReport> refusalReports_;
    size_t liveConns_ = 0;
    double lastPrune_ = 0;
    double lastSweep_ = -1;
    std::vector<ConnId> dirty_;       // connections with queued reliable messages
    std::vector<ConnId> awaitingHello_;  // connections that have not said hello yet (or no longer exist)
    std::vector<std::pair<uint64_t, uint16_t>> away_;  // room serial, actor: seats kept for a dropped connection
    RpcArgs rpcArgs_;                 // the arguments of the call being checked
    double now_ = 0;                  // the time of what is being handled
    std::vector<uint8_t> scratch_;    // one message being encoded
    uint64_t nextRoom_ = 1;
    uint64_t tokenState_ = 0;
    std::random_device random_;  // opened once, not at every hello
};

// RoomLogic on an ENet host.
class RoomServer {
public:
    explicit RoomServer(ServerConfig config);
    ~RoomServer();
    RoomServer(const RoomServer&) = delete;
    RoomServer& operator=(const RoomServer&) = delete;

    // Binds the port; false with `error()` when it cannot.
    bool open();
    const std::string& error() const { return error_; }
    uint16_t port() const { return port_; }

    // One pass: waits up to `timeoutMs` for traffic (and the directory's answers), handles all of
    // it, sends the answers.
    void pump(int timeoutMs);
    // A clean stop (not on the server's own thread): every player is told why its connection ends,
    // and the goodbyes are sent for up to `seconds`.
    void sayGoodbye(const std::string& reason, double seconds = 0.5);
    // Runs pump() on a thread of its own until stop().
    void start();
    void stop();
    bool running() const { return thread_.joinable(); }

    // A copy, safe while the thread runs.
    ServerStats stats() const;
    // Seconds of processor time the server has used (its thread's when it runs one).
    double cpuSeconds() const;

private:
    struct Host;
    void dropQuietPeers(double now);
    ServerConfig config_;
    std::unique_ptr<Host> host_;
    std::vector<DirectoryAnswer> answers_;
    double lastQuietSweep_ = 0;
    std::string error_;
    uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> threaded_{false};  // pump() runs on the server's own thread
    mutable std::mutex mutex_;
    std::atomic<int64_t> cpuNanos_{0};
    clockid_t cpuClock_{};  // the server thread's processor clock, while it runs
    std::atomic<bool> hasCpuClock_{false};
};

// Why one server holds at most ServerConfig::kMaxPlayers players, and what to do for more.
std::string maxPlayersReason();

// Writes a text so that it cannot break a log line (control characters escaped).
std::string printable(std::string_view text);

} // namespace cb::rooms

namespace cb::rooms {
// The server a game starts inside its own process when no server answers on 127.0.0.1: bound to
// the loopback address only (the embedded server is for windows on this machine), on its own
// thread. For setEmbeddedServerStarter (platform/rooms/rooms.h).
std::unique_ptr<EmbeddedServer> startEmbeddedRoomServer(uint16_t port, std::string& error);
} // namespace cb::rooms
