#pragma once
// The directory that castle-rooms nodes share when one machine is not enough: a Redis instance
// (through hiredis) holding every node with a heartbeat that expires, the rooms each one holds,
// seat reservations and private room codes. It is the only state nodes share.
//
// RoomLogic talks to it through DirectoryLink: requests are queued and never wait; answers come
// back on the server's own loop (RoomServer polls wakeFd() beside its socket). RedisDirectory runs
// the Redis work on a thread of its own with a timeout on every connect and command, so a slow or
// absent Redis never stalls the ENet loop: while Redis is away every request is answered at once
// with Outcome::Failed, and the node keeps serving the rooms it holds.
//
// Keys (prefix "castle:"): node:<id> (hash: address, players, capacity; expires unless the node's
// heartbeat renews it), nodes (set of ids), rooms:<id> (set of the node's room names),
// room:<id>:<name> (hash: version, max, taken, players, open, code, order), open:<version> (sorted
// set "<id>|<name>" of public rooms with a free seat, oldest first), pending:<id>:<name> (sorted
// set of reservation tokens by expiry), resv:<token> (hash: node, room, kind, max, private,
// expires), code:<code> ("<id>|<name>"). `taken` counts the room's players and its live
// reservations: every seat is taken in Redis by one Lua script, so two clients never get the same
// last seat.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <condition_variable>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace cb::rooms {

// One room as the directory holds it.
struct DirectoryRoom {
    std::string name;
    std::string version;
    std::string code;  // a private room's code; empty for a public room
    int maxPlayers = 2;
    int taken = 0;    // players and live reservations
    int players = 0;
    bool open = true;
};

struct DirectoryRequest {
    enum class Kind : uint8_t {
        Heartbeat,    // the node lives: its load; expired reservations of its rooms are let go
        Sync,         // the node registered anew with every room it holds (Redis came back, or lost it)
        PutRoom,      // a room made here
        RoomChanged,  // seats taken changed by `delta`; players and open as they are now
        RemoveRoom,
        ClaimCode,    // a private room's code, unique across the nodes: refused when taken
        Reserve,      // a seat in the oldest open room of `room.version`, on any node
        ReserveCode,  // a seat in the private room with `code`
        Place,        // the least-loaded node for a new room (this one on a tie)
        Use,          // a reservation presented at this node: checked and used once
        Deregister,   // the node and its rooms leave the directory
    };
    Kind kind = Kind::Heartbeat;
    uint64_t id = 0;  // its answer comes under this id; 0: none wanted
    DirectoryRoom room;
    int delta = 0;
    std::string token;  // Reserve, ReserveCode, Place: the new reservation's; Use: the one presented
    std::string code;
    bool isPrivate = false;      // Place: the room to be made is private
    size_t players = 0, capacity = 0;  // Heartbeat, Sync: this node's connections and its limit
    std::vector<DirectoryRoom> rooms;  // Sync
};

struct DirectoryAnswer {
    enum class Kind : uint8_t {
        Reply,       // to the request with `id`
        Up,          // Redis answers (again): the node registers with a Sync
        Down,        // Redis is away (`text` says why): requests fail until it is back
        SyncWanted,  // Redis no longer knows this node (restarted, emptied): register again
    };
    enum class Outcome : uint8_t {
        Local,    // the seat (or the new room) is on this node; `room` names it (empty for a new room)
        Remote,   // on another node: `address` and `token` for the client
        None,     // no open room / no room with that code
        Refused,  // `reason` says why (full, closed, expired, unknown, another node's)
        Failed,   // Redis could not be asked
        Done,     // the request was carried out (claims: the code is ours)
        Seat,     // Use: a seat in `room`
        Create,   // Use: make a room of `maxPlayers` (private when `isPrivate`)
    };
    Kind kind = Kind::Reply;
    uint64_t id = 0;
    Outcome outcome = Outcome::Failed;
    std::string address, token, room, reason, text;
    int maxPlayers = 0;
    bool isPrivate = false;
    uint64_t expired = 0;  // Heartbeat, Use: reservations that ran out unused
};

class DirectoryLink {
public:
    virtual ~DirectoryLink() = default;
    // This node's id in the directory (unique: made at random when the node starts).
    virtual const std::string& nodeId() const = 0;
    // Queued; never waits.
    virtual void request(DirectoryRequest r) = 0;
    // Moves the answers that came in so far into `out` (appended).
    virtual void take(std::vector<DirectoryAnswer>& out) = 0;
    // Readable while answers wait; -1 for none.
    virtual int wakeFd() const = 0;
};

// redis://HOST:PORT[/DB]
struct DirectoryUrl {
    std::string host;
    uint16_t port = 6379;
    int db = 0;
    std::string text() const;
    static std::optional<DirectoryUrl> parse(std::string_view text);
};

struct DirectoryConfig {
    DirectoryUrl url;
    std::string publicAddress;         // HOST:PORT clients are sent to for this node's rooms
    uint32_t nodeTtlMs = 3000;         // a node not heard of for this long leaves the directory
    uint32_t reservationMs = 5000;     // a reserved seat is held this long for its client
    uint32_t timeoutMs = 500;          // every connect and command to Redis
    double reconnectSeconds = 1;       // between attempts while Redis is away
};

class RedisDirectory final : public DirectoryLink {
public:
    explicit RedisDirectory(DirectoryConfig config);
    ~RedisDirectory() override;
    RedisDirectory(const RedisDirectory&) = delete;
    RedisDirectory& operator=(const RedisDirectory&) = delete;

    // The address may be settled once the server's port is known, before start().
    void setPublicAddress(std::string address) { config_.publicAddress = std::move(address); }
    const DirectoryConfig& config() const { return config_; }
    void start();
    // Carries out what is queued (a Deregister among it), each command within its timeout, then ends.
    void stop();

    const std::string& nodeId() const override { return nodeId_; }
    void request(DirectoryRequest r) override;
    void take(std::vector<DirectoryAnswer>& out) override;
    int wakeFd() const override { return wakeFd_; }

private:
    struct Redis;
    void run();
    void answer(DirectoryAnswer a);
    void carryOut(Redis& redis, const DirectoryRequest& r);

    DirectoryConfig config_;
    std::string nodeId_;
    int wakeFd_ = -1;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<DirectoryRequest> queue_;
    std::vector<DirectoryAnswer> answers_;
    std::atomic<bool> answered_{false};  // answers_ may hold some: take() looks
    bool stopping_ = false;
    std::thread thread_;
};

// castle-rooms --list: every live node and its rooms as JSON lines, nodes first. False with
// `error` when Redis cannot be read.
bool listDirectory(const DirectoryUrl& url, uint32_t timeoutMs, std::ostream& out, std::string& error);

} // namespace cb::rooms
