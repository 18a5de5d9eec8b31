#include "rooms/server.h"

#include "platform/rooms/enet_resend.h"

#include <enet/enet.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <ctime>
#include <poll.h>
#include <pthread.h>
#include <random>

namespace cb::rooms {

std::string maxPlayersReason() {
    return "one server holds at most " + std::to_string(ServerConfig::kMaxPlayers) +
           " (its ENet host serves at most 4095 connections, and a few are kept to refuse newcomers with a reason); "
           "more players need more nodes sharing a directory";
}

std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char ch : text) {
        if (ch < 0x20 || ch == 0x7f || ch == '\\') {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", ch);
            out += buf;
        } else {
            out += static_cast<char>(ch);
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// RoomLogic

struct RoomLogic::Object {
    uint32_t viewId;
    uint16_t owner;
    std::string resource;
    Vec3 position;
    Quat rotation;
    uint8_t group;
};

// The room messages addressed to one seat that its player may not have read yet: those of the
// last few seconds while its link is up (a link that dies takes what was in flight with it), and
// all of them while the seat is away, up to the bound. One buffer of bytes, entries in order.
struct RoomLogic::Held {
    struct Entry {
        uint64_t serial;
        double at;
        uint32_t size;
    };
    std::deque<Entry> entries;
    std::vector<uint8_t> bytes;
    size_t start = 0;  // bytes before this belong to entries already let go
    size_t held() const { return bytes.size() - start; }
    void push(uint64_t serial, double at, std::span<const uint8_t> m) {
        entries.push_back({serial, at, static_cast<uint32_t>(m.size())});
        bytes.insert(bytes.end(), m.begin(), m.end());
    }
    void popFront() {
        start += entries.front().size;
        entries.pop_front();
        if (entries.empty()) {
            bytes.clear();
            start = 0;
        } else if (start > 4096 && start * 2 > bytes.size()) {
            bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(start));
            start = 0;
        }
    }
};

struct RoomLogic::Member {
    uint16_t actor = 0;
    std::string nickname;
    ConnId conn = 0;
    bool active = true;
    double inactiveSince = 0;
    uint64_t token = 0;
    uint32_t nextViewId = 0;
    uint64_t sent = 0;   // room messages addressed to this seat so far (the last one's serial)
    uint64_t heard = 0;  // reliable messages read from its session (kept while the seat is away)
    bool overflowed = false;  // missed more than the server keeps: given up at the next sweep
    std::shared_ptr<Held> held = std::make_shared<Held>();
};

// View id -> position in a room's objects, as one sorted array: a call's check of its view is a
// binary search in one block of memory rather than a walk through a hash table's nodes.
class ObjectIndex {
public:
    const uint32_t* find(uint32_t viewId) const {
        auto it = lowerBound(viewId);
        return it != entries_.end() && it->first == viewId ? &it->second : nullptr;
    }
    bool contains(uint32_t viewId) const { return find(viewId) != nullptr; }
    void insert(uint32_t viewId, uint32_t at) { entries_.insert(lowerBound(viewId), {viewId, at}); }
    // Takes the view out; positions after its own move down by one.
    void erase(uint32_t viewId, uint32_t at) {
        auto it = lowerBound(viewId);
        if (it != entries_.end() && it->first == viewId) entries_.erase(it);
        for (auto& e : entries_)
            if (e.second > at) --e.second;
    }
    template <class Objects>
    void rebuild(const Objects& objects) {
        entries_.clear();
        for (size_t i = 0; i < objects.size(); ++i) entries_.push_back({objects[i].viewId, static_cast<uint32_t>(i)});
        std::sort(entries_.begin(), entries_.end());
    }

private:
    std::vector<std::pair<uint32_t, uint32_t>>::const_iterator lowerBound(uint32_t viewId) const {
        return std::lower_bound(entries_.begin(), entries_.end(), viewId, [](const auto& e, uint32_t id) { return e.first < id; });
    }
    std::vector<std::pair<uint32_t, uint32_t>> entries_;
};

struct RoomLogic::Room {
    uint64_t serial = 0;
    std::string name;
    std::string version;
    uint8_t maxPlayers = 2;
    bool open = true;
    uint16_t master = 0;
    uint16_t nextActor = 1;
    std::vector<Member> members;  // by join order
    std::string scene;
    std::string code;             // a private room's (never offered to a random join); empty for public
    std::vector<Object> objects;  // creation order
    ObjectIndex objectIndex;      // view id -> position in objects
    bool joinable = false;
};

struct RoomLogic::Conn {
    ConnId id = 0;
    uint64_t serial = 0;  // one per connection ever made: an answer for a connection id reused is told apart
    uint64_t asking = 0;  // the question out to the directory for it, 0 for none
    bool live = false;
    bool hello = false;
    double connectedAt = 0;
    uint32_t address = 0;
    std::string version;
    std::string nickname;
    uint64_t token = 0;
    Room* room = nullptr;
    uint16_t actor = 0;
    uint32_t lastStreamSeq = 0;
    // Token buckets.
    double msgTokens = 0, byteTokens = 0, lastRefill = 0;
    double faults = 0, lastFault = 0;
    int rateDrops = 0;
    uint8_t epoch = 0;  // raised at every join: stream messages of an earlier room are told apart
    bool cut = false;
    uint64_t heard = 0;  // reliable messages read from this session after its hello
    bool addressCounted = false;  // counted in connsByAddress_ until it goes
    std::vector<uint8_t> outbox;  // reliable batch waiting for flush
    size_t outboxCount = 0;
};

RoomLogic::RoomLogic(ServerConfig config, ServerTransport& transport) : config_(std::move(config)), transport_(transport) {
    tokenState_ = (static_cast<uint64_t>(random_()) << 32) ^ random_();
}

RoomLogic::~RoomLogic() = default;

template <class Line>
void RoomLogic::log(Line&& line) {
    // The line is only written out when someone reads it.
    if (config_.log) config_.log(line());
}

RoomLogic::Conn* RoomLogic::conn(ConnId id) {
    return id < conns_.size() && conns_[id] && conns_[id]->live ? conns_[id].get() : nullptr;
}

RoomLogic::Member* RoomLogic::member(Room& r, uint16_t actor) {
    for (auto& m : r.members)
        if (m.actor == actor) return &m;
    return nullptr;
}

RoomLogic::Conn* RoomLogic::connOf(Member& m) { return m.active ? conn(m.conn) : nullptr; }

template <class M>
void RoomLogic::send(Conn& c, M& m) {
    scratch_.clear();
    encodeMessage(m, scratch_);
    queue(c, scratch_);
}

void RoomLogic::queue(Conn& c, std::span<const uint8_t> one) {
    if (c.outboxCount >= kMaxMessagesPerPacket || c.outbox.size() + one.size() + 4 > kMaxReliablePacket) {
        transport_.send(c.id, kReliableChannel, c.outbox);
        c.outbox.clear();
        c.outboxCount = 0;
    }
    if (c.outbox.empty()) dirty_.push_back(c.id);
    appendToBatch(c.outbox, one);
    ++c.outboxCount;
}

template <class M>
void RoomLogic::sendStream(Conn& c, M& m) {
    scratch_.clear();
    encodeMessage(m, scratch_);
    transport_.send(c.id, kStreamChannel, scratch_);
}

template <class M>
void RoomLogic::broadcast(Room& r, M& m, uint16_t except) {
    // Encoded once, whatever the number of receivers.
    scratch_.clear();
    encodeMessage(m, scratch_);
    for (auto& mem : r.members)
        if (mem.actor != except) deliver(mem, scratch_);
}

void RoomLogic::deliver(Member& m, std::span<const uint8_t> message) {
    // Numbered and kept for the seat, then sent when its link is up: a seat that is away, or whose
    // link died with this in flight, gets it when it is taken back.
    Held& h = *m.held;
    h.push(++m.sent, now_, message);
    if (m.active) {
        // Up: only what a dying link may still have had in flight is kept.
        const double window = (config_.peerTimeoutMs + kPingIntervalMs) / 1000.0 + kHeldLinkSlackSeconds;
        while (h.entries.size() > 1 && (h.entries.front().at < now_ - window || h.entries.size() > config_.heldMessages)) h.popFront();
    } else if (h.entries.size() > config_.heldMessages || h.held() > config_.heldBytes) {
        m.overflowed = true;
    }
    if (Conn* c = connOf(m)) queue(*c, message);
}

void RoomLogic::replay(Conn& c, Member& m, uint64_t read) {
    // What the player has not read, in order, right after the room's state.
    const Held& h = *m.held;
    size_t at = h.start;
    for (const Held::Entry& e : h.entries) {
        if (e.serial > read) queue(c, std::span<const uint8_t>(h.bytes.data() + at, e.size));
        at += e.size;
    }
}

void RoomLogic::flush() {
    // Only the connections something was queued for: no pass over every connection.
    for (ConnId id : dirty_)
        if (Conn* c = conn(id); c && !c->outbox.empty()) {
            transport_.send(c->id, kReliableChannel, c->outbox);
            c->outbox.clear();
            c->outboxCount = 0;
        }
    dirty_.clear();
}

void RoomLogic::fault(Conn& c, const char* reason) {
    ++stats_.dropped[reason];
    // Strikes fade at one a second: an honest client's rare race never adds up, a stream of bad
    // messages does.
    double now = c.lastRefill;
    c.faults = std::max(0.0, c.faults - (now - c.lastFault)) + 1;
    c.lastFault = now;
    if (c.faults >= config_.faultLimit && !c.cut) {
        c.cut = true;
        ++stats_.disconnectedForFaults;
        transport_.drop(c.id);
    }
}

bool RoomLogic::charge(Conn& c, size_t bytes, double now) {
    double dt = std::max(0.0, now - c.lastRefill);
    c.lastRefill = now;
    c.msgTokens = std::min(2 * config_.messagesPerSecond, c.msgTokens + dt * config_.messagesPerSecond);
    c.byteTokens = std::min(2 * config_.bytesPerSecond, c.byteTokens + dt * config_.bytesPerSecond);
    if (c.msgTokens < 1 || c.byteTokens < static_cast<double>(bytes)) {
        ++stats_.dropped["rate limit"];
        if (++c.rateDrops >= config_.rateDropLimit && !c.cut) {
            c.cut = true;
            ++stats_.disconnectedForFaults;
            transport_.drop(c.id);
        }
        return false;
    }
    c.msgTokens -= 1;
    c.byteTokens -= static_cast<double>(bytes);
    return true;
}

bool RoomLogic::connected(ConnId id, uint32_t addressHost, double now) {
    now_ = now;
    if (!admit(addressHost, now)) return false;
    ++liveConns_;
    if (id >= conns_.size()) conns_.resize(id + 1);
    conns_[id] = std::make_unique<Conn>();
    Conn& c = *conns_[id];
    c.id = id;
    c.serial = ++nextConnSerial_;
    c.live = true;
    c.connectedAt = now;
    c.address = addressHost;
    c.addressCounted = true;
    ++connsByAddress_[addressHost];
    c.lastRefill = now;
    c.msgTokens = 2 * config_.messagesPerSecond;
    c.byteTokens = 2 * config_.bytesPerSecond;
    awaitingHello_.push_back(id);
    ++stats_.connections;
    ++stats_.players;
    return true;
}

void RoomLogic::disconnected(ConnId id, bool intentional, double now) {
    now_ = now;
    Conn* c = conn(id);
    if (!c) return;
    releaseAddress(*c);
    if (c->room) {
        Room& r = *c->room;
        Member* m = member(r, c->actor);
        // A connection the server cut for what it sent keeps no seat.
        if (m && !intentional && !c->cut && config_.graceSeconds > 0) {
            // Keep the seat: the player may come back with its session token.
            m->active = false;
            m->inactiveSince = now;
            m->conn = 0;
            m->heard = c->heard;
            away_.push_back({r.serial, m->actor});
            PlayerActivityMsg msg{c->actor, false, static_cast<uint32_t>(config_.graceSeconds * 1000)};
            broadcast(r, msg, c->actor);
            log([&] { return "room " + r.name + ": actor " + std::to_string(c->actor) + " (" + printable(m->nickname) +
                ") lost its connection; seat kept " + std::to_string(static_cast<int>(config_.graceSeconds)) + " s"; });
            c->room = nullptr;
        } else {
            leaveRoom(*c, false);
        }
    }
    c->live = false;
    c->outbox.clear();
    --stats_.players;
    --liveConns_;
}

void RoomLogic::received(ConnId id, uint8_t channel, std::span<const uint8_t> bytes, double now) {
    now_ = now;
    Conn* c = conn(id);
    if (!c || c->cut) return;
    if (channel == kStreamChannel) {
        ++stats_.messagesIn;
        if (!charge(*c, bytes.size(), now)) return;
        handleStream(*c, bytes, now);
        return;
    }
    if (channel != kReliableChannel) {
        fault(*c, "unknown channel");
        return;
    }
    bool whole = forEachInBatch(bytes, [&](uint8_t type, std::span<const uint8_t> body) {
        if (!conn(id) || c->cut) return;
        ++stats_.messagesIn;
        if (c->hello) ++c->heard;  // read, whatever becomes of it: the client resends what was not
        if (!charge(*c, body.size() + 1, now)) return;
        handle(*c, type, body, now);
    });
    if (!whole && conn(id)) fault(*c, "malformed packet");
}

void RoomLogic::tick(double now) {
    now_ = now;
    flush();
    // The sweeps below look at every connection and seat: ten times a second is enough.
    if (now - lastSweep_ < 0.1) return;
    lastSweep_ = now;
    // Forget addresses that have been quiet for a while (their buckets are full again).
    if (now - lastPrune_ > 10) {
        lastPrune_ = now;
        for (auto it = connectsByAddress_.begin(); it != connectsByAddress_.end();)
            it = now - it->second.first > 10 ? connectsByAddress_.erase(it) : std::next(it);
    }
    // Hellos that never came: only the connections still waiting for one are looked at.
    for (size_t i = 0; i < awaitingHello_.size();) {
        Conn* c = conn(awaitingHello_[i]);
        if (!c || c->hello || c->cut) {
            awaitingHello_[i] = awaitingHello_.back();
            awaitingHello_.pop_back();
            continue;
        }
        if (now - c->connectedAt > config_.helloSeconds) {
            c->cut = true;
            ++stats_.dropped["no hello"];
            transport_.drop(c->id);
        }
        ++i;
    }
    // Seats whose grace period is over: only the seats of dropped connections are looked at.
    std::vector<std::pair<Room*, uint16_t>> expired;
    for (size_t i = 0; i < away_.size();) {
        auto [serial, actor] = away_[i];
        auto it = rooms_.find(serial);
        Member* m = it == rooms_.end() ? nullptr : member(*it->second, actor);
        if (!m || m->active) {
            away_[i] = away_.back();
            away_.pop_back();
            continue;
        }
        if (m->overflowed || now - m->inactiveSince >= config_.graceSeconds) expired.push_back({it->second.get(), actor});
        ++i;
    }
    for (auto& [r, actor] : expired) {
        Member* m = member(*r, actor);
        removeMember(*r, actor, m && m->overflowed ? kOverflowReason : "did not come back");
    }
    sweepOutsideRooms(now);
    reportRefusals(now);
    directoryTick(now);
    flush();
}

// One handler per message; each reads its body and answers a fault through the one shared path.
void RoomLogic::handle(Conn& c, uint8_t type, std::span<const uint8_t> body, double now) {
    auto t = static_cast<MsgType>(type);
    if (!c.hello) {
        if (t != MsgType::Hello) return fault(c, "message before hello");
        return handleHello(c, body, now);
    }
    switch (t) {
    case MsgType::Hello: return fault(c, "second hello");
    case MsgType::SetNickname: return handleSetNickname(c, body, now);
    case MsgType::CreateRoom: return handleCreateRoom(c, body, now);
    case MsgType::CreatePrivateRoom: return handleCreatePrivateRoom(c, body, now);
    case MsgType::JoinByCode: return handleJoinByCode(c, body, now);
    case MsgType::JoinReserved: return handleJoinReserved(c, body, now);
    case MsgType::JoinOrCreate: return handleJoinOrCreate(c, body, now);
    case MsgType::JoinRandom: return handleJoinRandom(c, body, now);
    case MsgType::JoinRoom: return handleJoinRoom(c, body, now);
    case MsgType::LeaveRoom: return handleLeaveRoom(c, body, now);
    case MsgType::SetRoomOpen: return handleSetRoomOpen(c, body, now);
    case MsgType::LoadScene: return handleLoadScene(c, body, now);
    case MsgType::Instantiate: return handleInstantiate(c, body, now);
    case MsgType::Destroy: return handleDestroy(c, body, now);
    case MsgType::Rpc: return handleRpc(c, body, now);
    case MsgType::Stream:
    case MsgType::StreamAck: return fault(c, "stream message on the reliable channel");
    default: return fault(c, "unknown message");
    }
}

template <class M>
bool RoomLogic::readBody(Conn& c, std::span<const uint8_t> body, M& m) {
    if (decodeMessage(body, m)) return true;
    fault(c, "malformed message");
    return false;
}

// The hello refused: the client hears why, then the link is cut once the answer is out.
void RoomLogic::refuseHello(Conn& c, RefuseCode code, const std::string& why, const char* counter) {
    RefusedMsg r{code, why};
    send(c, r);
    c.cut = true;
    flush();
    transport_.drop(c.id);
    ++stats_.dropped[counter];
}

// Tokens are unguessable: a seat is taken back only by who held it.
uint64_t RoomLogic::nextSessionToken() {
    tokenState_ += 0x9e3779b97f4a7c15ull;
    uint64_t z = tokenState_;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    return (z ^ (static_cast<uint64_t>(random_()) << 32) ^ random_()) | 1;
}

void RoomLogic::handleHello(Conn& c, std::span<const uint8_t> body, double) {
    HelloMsg h;
    if (!decodeMessage(body, h)) return refuseHello(c, RefuseCode::BadHello, "the hello could not be read", "malformed message");
    if (h.protocol != kProtocolVersion) {
        return refuseHello(c, RefuseCode::ProtocolMismatch,
                           "protocol version " + std::to_string(kProtocolVersion) + " is spoken here, the client speaks " +
                               std::to_string(h.protocol),
                           "protocol mismatch");
    }
    c.hello = true;
    c.version = h.gameVersion;
    c.nickname = h.nickname;
    if (h.sessionToken) {
        auto it = seats_.find(h.sessionToken);
        if (it != seats_.end()) {
            auto [room, actor] = it->second;
            Member* m = member(*room, actor);
            if (m && m->token == h.sessionToken) {
                if (takeBackSeat(c, *room, *m, h.roomRead)) return;
                // It missed more than is kept for it: a new session, out of the room.
                removeMember(*room, actor, "missed more than the server keeps for it");
            }
        }
    }
    c.token = nextSessionToken();
    WelcomeMsg w{c.token, std::string("castle-rooms ") + CASTLE_VERSION};
    send(c, w);
}

// A join asked while in a room: refused, and a fault (a client knows where it is).
bool RoomLogic::alreadyInRoom(Conn& c) {
    if (!c.room) return false;
    refuseJoin(c, RefuseCode::AlreadyInRoom, "already in a room");
    fault(c, "out of state");
    return true;
}

// Whether the server may hold one more room; the asker hears it when not.
bool RoomLogic::roomToSpare(Conn& c) {
    if (rooms_.size() < config_.maxRooms) return true;
    refuseJoin(c, RefuseCode::TooManyRooms, "the server holds as many rooms as it may");
    return false;
}

void RoomLogic::handleSetNickname(Conn& c, std::span<const uint8_t> body, double) {
    SetNicknameMsg m;
    if (!readBody(c, body, m)) return;
    c.nickname = m.nickname;
    if (c.room) {
        if (Member* mem = member(*c.room, c.actor)) mem->nickname = m.nickname;
        NicknameChangedMsg n{c.actor, m.nickname};
        broadcast(*c.room, n, c.actor);
    }
}

void RoomLogic::handleCreateRoom(Conn& c, std::span<const uint8_t> body, double now) {
    CreateRoomMsg m;
    if (!readBody(c, body, m) || alreadyInRoom(c) || !roomToSpare(c)) return;
    create(c, m.maxPlayers, false, now);
}

void RoomLogic::handleCreatePrivateRoom(Conn& c, std::span<const uint8_t> body, double now) {
    CreatePrivateRoomMsg m;
    if (!readBody(c, body, m) || alreadyInRoom(c) || !roomToSpare(c)) return;
    create(c, m.maxPlayers, true, now);
}

void RoomLogic::handleJoinByCode(Conn& c, std::span<const uint8_t> body, double now) {
    JoinByCodeMsg m;
    if (!readBody(c, body, m) || alreadyInRoom(c)) return;
    joinByCode(c, m.code, now);
}

void RoomLogic::handleJoinReserved(Conn& c, std::span<const uint8_t> body, double now) {
    JoinReservedMsg m;
    if (!readBody(c, body, m) || alreadyInRoom(c)) return;
    joinReserved(c, m.token, now);
}

// Decided in one step: two players looking at the same moment meet in one room, where a failed
// random join followed by a create gave each a room of its own.
void RoomLogic::handleJoinOrCreate(Conn& c, std::span<const uint8_t> body, double now) {
    JoinOrCreateMsg m;
    if (!readBody(c, body, m) || alreadyInRoom(c)) return;
    joinRandom(c, now, m.maxPlayers);
}

void RoomLogic::handleJoinRandom(Conn& c, std::span<const uint8_t> body, double now) {
    JoinRandomMsg m;
    if (!readBody(c, body, m) || alreadyInRoom(c)) return;
    joinRandom(c, now);
}

void RoomLogic::handleJoinRoom(Conn& c, std::span<const uint8_t> body, double now) {
    JoinRoomMsg m;
    if (!readBody(c, body, m) || alreadyInRoom(c)) return;
    auto it = roomsByName_.find(m.room);
    // A private room is found by its code only: its name says nothing secret.
    if (it == roomsByName_.end() || !it->second->code.empty()) return refuseJoin(c, RefuseCode::NoSuchRoom, "no such room");
    Room& r = *it->second;
    if (r.version != c.version) return refuseJoin(c, RefuseCode::VersionMismatch, "the room plays another game version");
    if (!r.open) return refuseJoin(c, RefuseCode::RoomClosed, "the room is closed");
    if (r.members.size() >= r.maxPlayers) return refuseJoin(c, RefuseCode::RoomFull, "the room is full");
    joinRoom(c, r, now);
}

void RoomLogic::handleLeaveRoom(Conn& c, std::span<const uint8_t> body, double) {
    LeaveRoomMsg m;
    if (!readBody(c, body, m)) return;
    if (!c.room) return fault(c, "out of state");
    leaveRoom(c, true);
}

void RoomLogic::handleSetRoomOpen(Conn& c, std::span<const uint8_t> body, double) {
    SetRoomOpenMsg m;
    if (!readBody(c, body, m)) return;
    if (!c.room || c.room->master != c.actor) return fault(c, "not the master client");
    c.room->open = m.open;
    updateJoinable(*c.room);
    tellRoom(*c.room, 0);
    log([&] { return "room " + c.room->name + (m.open ? " opened" : " closed to new players"); });
}

void RoomLogic::handleLoadScene(Conn& c, std::span<const uint8_t> body, double) {
    LoadSceneMsg m;
    if (!decodeMessage(body, m) || m.scene.empty()) return fault(c, "malformed message");
    if (!c.room || c.room->master != c.actor) return fault(c, "not the master client");
    c.room->scene = m.scene;
    SceneChangedMsg s{m.scene};
    broadcast(*c.room, s, c.actor);
    log([&] { return "room " + c.room->name + ": scene \"" + printable(m.scene) + "\""; });
}

void RoomLogic::handleInstantiate(Conn& c, std::span<const uint8_t> body, double) {
    InstantiateMsg m;
    if (!decodeMessage(body, m) || m.resource.empty()) return fault(c, "malformed message");
    if (!c.room) return fault(c, "out of state");
    Room& r = *c.room;
    if (m.viewId / kViewIdBlock != c.actor || m.viewId % kViewIdBlock == 0) return fault(c, "view id of another player");
    if (r.objectIndex.contains(m.viewId)) return fault(c, "view id in use");
    if (r.objects.size() >= kMaxCachedObjects) return fault(c, "too many objects");
    r.objectIndex.insert(m.viewId, static_cast<uint32_t>(r.objects.size()));
    r.objects.push_back({m.viewId, c.actor, m.resource, m.position, m.rotation, m.group});
    if (Member* mem = member(r, c.actor)) mem->nextViewId = std::max(mem->nextViewId, m.viewId + 1);
    InstantiatedMsg out{c.actor, m.viewId, m.resource, m.position, m.rotation, m.group};
    broadcast(r, out, c.actor);
}

void RoomLogic::handleDestroy(Conn& c, std::span<const uint8_t> body, double) {
    DestroyMsg m;
    if (!readBody(c, body, m)) return;
    if (!c.room) return fault(c, "out of state");
    Room& r = *c.room;
    const uint32_t* found = r.objectIndex.find(m.viewId);
    if (!found) return fault(c, "unknown view id");
    uint32_t at = *found;
    if (r.objects[at].owner != c.actor && r.master != c.actor) return fault(c, "not the owner");
    r.objects.erase(r.objects.begin() + static_cast<std::ptrdiff_t>(at));
    r.objectIndex.erase(m.viewId, at);
    DestroyedMsg out{m.viewId};
    broadcast(r, out, c.actor);
}

// Name and arguments stay in the packet: checked there and copied once, into the receivers' batch.
void RoomLogic::handleRpc(Conn& c, std::span<const uint8_t> body, double) {
    RpcMsgView m;
    if (!decodeMessage(body, m) || m.name.empty()) return fault(c, "malformed message");
    if (!c.room) return fault(c, "out of state");
    Room& r = *c.room;
    if (m.viewId >= kViewIdBlock && !r.objectIndex.contains(m.viewId)) return fault(c, "unknown view id");
    if (!decodeRpcArgs(m.args, rpcArgs_)) return fault(c, "malformed arguments");
    RpcFromMsgView out{c.actor, m.viewId, m.name, m.args};
    if (m.target != RpcTarget::Master) return broadcast(r, out, c.actor);
    if (r.master == c.actor) return fault(c, "out of state");  // the master runs its own calls
    if (Member* mm = member(r, r.master)) {
        scratch_.clear();
        encodeMessage(out, scratch_);
        deliver(*mm, scratch_);
    }
}

void RoomLogic::handleStream(Conn& c, std::span<const uint8_t> bytes, double now) {
    (void)now;
    if (bytes.empty()) return fault(c, "malformed message");
    auto t = static_cast<MsgType>(bytes[0]);
    auto body = bytes.subspan(1);
    if (!c.hello) return fault(c, "out of state");
    // Streams are not ordered with the reliable channel: packets of a room just left still come in.
    if (!c.room) {
        ++stats_.dropped["out of state"];
        return;
    }
    Room& r = *c.room;
    if (t == MsgType::Stream) {
        StreamMsgView m;  // the payload stays in the packet
        if (!decodeMessage(body, m) || m.seq == 0 || (m.baseline && m.baseline >= m.seq)) return fault(c, "malformed message");
        if (m.seq <= c.lastStreamSeq) {
            ++stats_.dropped["stale stream packet"];
            return;
        }
        const char* refusal = nullptr;
        // Objects never change owner and only an owner makes ids in its block, so the block says
        // whose a view is without a look-up; a view that is not (or no longer) there is skipped
        // by its receivers.
        const uint32_t actor = c.actor;
        const bool master = r.master == c.actor;
        bool fine = walkStream(m.payload, m.baseline != 0, [&](uint32_t viewId) {
            bool mine = viewId < kViewIdBlock ? master : viewId / kViewIdBlock == actor;
            if (!mine) refusal = "streams an object it does not own";
            return mine;
        });
        if (!fine) {
            if (!refusal) return fault(c, "malformed stream");
            // An object's making may still be on its way on the reliable channel, or the packet
            // belongs to a room just left: dropped and counted, but no strike.
            ++stats_.dropped[refusal];
            return;
        }
        c.lastStreamSeq = m.seq;
        // Encoded once; each receiver's packet differs only in the epoch byte.
        StreamFromMsgView out{c.actor, m.seq, m.baseline, m.payload};
        scratch_.clear();
        encodeMessage(out, scratch_);
        for (auto& mem : r.members)
            if (mem.actor != c.actor)
                if (Conn* o = connOf(mem)) {
                    scratch_[kStreamFromEpochAt] = o->epoch;
                    transport_.send(o->id, kStreamChannel, scratch_);
                    ++stats_.streamPacketsRelayed;
                }
        return;
    }
    if (t == MsgType::StreamAck) {
        StreamAckMsg m;
        if (!decodeMessage(body, m)) return fault(c, "malformed message");
        Member* to = member(r, m.sender);
        if (m.sender == c.actor) return fault(c, "unknown actor");
        if (!to) {
            ++stats_.dropped["unknown actor"];  // one who left a moment ago, or nobody
            return;
        }
        if (Conn* o = connOf(*to)) {
            StreamAckFromMsg out{c.actor, m.latest, m.earlier, o->epoch};
            sendStream(*o, out);
        }
        return;
    }
    fault(c, "unknown message");
}

void RoomLogic::createRoom(Conn& c, uint8_t maxPlayers, double now, const std::string& code, const std::string& name) {
    auto r = std::make_unique<Room>();
    r->serial = nextRoom_++;
    r->name = name.empty() ? roomName(r->serial) : name;
    r->version = c.version;
    r->maxPlayers = maxPlayers;
    r->code = code;
    Room* room = r.get();
    roomsByName_[room->name] = room;
    if (!code.empty()) roomsByCode_[code] = room;
    rooms_[room->serial] = std::move(r);
    ++stats_.roomsCreated;
    stats_.openRooms = rooms_.size();
    log([&] { return "room " + room->name + " created by " + printable(c.nickname) + " (game version " + printable(c.version) + ", " +
        std::to_string(maxPlayers) + " seats" + (code.empty() ? "" : ", private") + ")"; });
    if (directoryUp()) {
        DirectoryRequest put{DirectoryRequest::Kind::PutRoom};
        put.room = directoryRoom(*room);
        put.room.taken = put.room.players = 1;  // its maker, who joins right below
        tellDirectory(std::move(put));
    }
    joinRoom(c, *room, now, true);
}

void RoomLogic::joinRoom(Conn& c, Room& r, double now, bool counted) {
    (void)now;
    if (r.nextActor == 0) {
        // Every actor number of the room has been handed out once (numbers are never reused).
        JoinFailedMsg f{RefuseCode::RoomClosed, "the room is closed"};
        send(c, f);
        return;
    }
    Member m;
    m.actor = r.nextActor++;
    m.nickname = c.nickname;
    m.conn = c.id;
    m.token = c.token;
    m.nextViewId = m.actor * kViewIdBlock + 1;
    if (r.members.empty()) r.master = m.actor;
    r.members.push_back(m);
    c.room = &r;
    c.actor = m.actor;
    c.lastStreamSeq = 0;
    ++c.epoch;
    seats_[c.token] = {&r, m.actor};
    updateJoinable(r);
    if (r.members.size() > 1) tellRoom(r, counted ? 0 : 1);
    if (r.members.size() > 1)
        log([&] { return "room " + r.name + ": actor " + std::to_string(m.actor) + " (" + printable(m.nickname) + ") joined"; });
    sendRoomState(c, r, r.members.back(), false);
    PlayerEnteredMsg e{m.actor, m.nickname};
    broadcast(r, e, m.actor);
}

void RoomLogic::sendRoomState(Conn& c, Room& r, Member& m, bool rejoined) {
    JoinedMsg j;
    j.room = r.name;
    j.actor = m.actor;
    j.master = r.master;
    j.maxPlayers = r.maxPlayers;
    j.open = r.open;
    j.rejoined = rejoined;
    j.scene = r.scene;
    j.nextViewId = m.nextViewId;
    j.objects = static_cast<uint32_t>(r.objects.size());
    j.epoch = c.epoch;
    j.code = r.code;
    for (auto& p : r.members) j.players.push_back({p.actor, p.nickname, p.active});
    send(c, j);
    // Every live object once, in creation order, after the scene the joiner is to load.
    for (auto& o : r.objects) {
        InstantiatedMsg msg{o.owner, o.viewId, o.resource, o.position, o.rotation, o.group};
        send(c, msg);
    }
}

bool RoomLogic::takeBackSeat(Conn& c, Room& r, Member& m, uint64_t read) {
    // What the player has not read must still be here, or the seat cannot be taken back whole.
    if (read > m.sent || (read < m.sent && (m.held->entries.empty() || m.held->entries.front().serial > read + 1))) return false;
    if (m.active) {
        // The old connection has not timed out yet: the new one replaces it.
        if (Conn* old = conn(m.conn)) {
            m.heard = old->heard;
            old->room = nullptr;
            old->cut = true;
            transport_.drop(old->id);
        }
    }
    // Its session goes on: the client resends what the server had not read.
    c.token = m.token;
    c.heard = m.heard;
    WelcomeMsg w{c.token, std::string("castle-rooms ") + CASTLE_VERSION, c.heard};
    send(c, w);
    bool wasInactive = !m.active;
    m.active = true;
    m.conn = c.id;
    if (!c.nickname.empty()) m.nickname = c.nickname;
    c.room = &r;
    c.actor = m.actor;
    c.lastStreamSeq = 0;
    ++c.epoch;
    log([&] { return "room " + r.name + ": actor " + std::to_string(m.actor) + " (" + printable(m.nickname) + ") came back"; });
    sendRoomState(c, r, m, true);
    replay(c, m, read);
    if (wasInactive) {
        PlayerActivityMsg msg{m.actor, true};
        broadcast(r, msg, m.actor);
    }
    return true;
}

void RoomLogic::leaveRoom(Conn& c, bool tellLeaver) {
    if (!c.room) return;
    Room& r = *c.room;
    uint16_t actor = c.actor;
    c.room = nullptr;
    c.actor = 0;
    if (tellLeaver) {
        LeftRoomMsg m;
        send(c, m);
    }
    removeMember(r, actor, "left");
}

void RoomLogic::removeMember(Room& r, uint16_t actor, const char* why) {
    auto it = std::find_if(r.members.begin(), r.members.end(), [&](const Member& m) { return m.actor == actor; });
    if (it == r.members.end()) return;
    std::string nick = it->nickname;
    seats_.erase(it->token);
    if (Conn* c = connOf(*it))
        if (c->room == &r) c->room = nullptr;
    r.members.erase(it);
    log([&] { return "room " + r.name + ": actor " + std::to_string(actor) + " (" + printable(nick) + ") " + why; });
    // Its objects go with it.
    std::vector<Object> kept;
    for (auto& o : r.objects)
        if (o.owner != actor) kept.push_back(o);
    r.objects.swap(kept);
    r.objectIndex.rebuild(r.objects);
    if (r.members.empty()) {
        closeRoom(r);
        return;
    }
    PlayerLeftMsg left{actor};
    broadcast(r, left, 0);
    if (r.master == actor) {
        // The next player in join order, an active one before one that is away.
        const Member* next = nullptr;
        for (auto& m : r.members)
            if (m.active) {
                next = &m;
                break;
            }
        if (!next) next = &r.members.front();
        r.master = next->actor;
        MasterChangedMsg mc{r.master};
        broadcast(r, mc, 0);
        log([&] { return "room " + r.name + ": actor " + std::to_string(r.master) + " (" + printable(next->nickname) + ") is the master client"; });
    }
    updateJoinable(r);
    tellRoom(r, -1);
}

void RoomLogic::updateJoinable(Room& r) {
    bool now = r.open && r.code.empty() && r.members.size() < r.maxPlayers;
    if (now == r.joinable) return;
    r.joinable = now;
    if (now) joinable_[r.version].insert(r.serial);
    else {
        auto it = joinable_.find(r.version);
        if (it != joinable_.end()) {
            it->second.erase(r.serial);
            if (it->second.empty()) joinable_.erase(it);
        }
    }
}

void RoomLogic::closeRoom(Room& r) {
    r.open = false;
    updateJoinable(r);
    log([&] { return "room " + r.name + " closed"; });
    if (directoryUp()) {
        DirectoryRequest gone{DirectoryRequest::Kind::RemoveRoom};
        gone.room.name = r.name;
        tellDirectory(std::move(gone));
    }
    if (!r.code.empty()) roomsByCode_.erase(r.code);
    roomsByName_.erase(r.name);
    ++stats_.roomsClosed;
    rooms_.erase(r.serial);
    stats_.openRooms = rooms_.size();
}

// ---------------------------------------------------------------------------------------------
// Past one node: joins and rooms through the directory (ServerConfig::directory). Every question
// is asked of the directory only while it is up, and settled here when it is not (or does not
// answer in time): the node then serves the rooms it holds, as one without a directory does.

struct RoomLogic::Ask {
    enum class Kind : uint8_t { Random, Create, Claim, Code, Use, Heartbeat, Sync };
    Kind kind = Kind::Random;
    ConnId conn = 0;
    uint64_t serial = 0;  // of the connection it is for
    double at = 0;
    uint8_t maxPlayers = 2;
    bool isPrivate = false;
    int attempt = 0;       // Claim: codes tried so far
    std::string code, room;
};

namespace {
// Codes are read out and typed by people: no 0/O, 1/I/L.
constexpr std::string_view kCodeLetters = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";
constexpr size_t kCodeLength = 6;
constexpr int kCodeAttempts = 5;
const char* const kNoSuchCode = "no room has that code";
const char* const kCodeRoomFull = "that room is full";

bool isToken(const std::string& t) {
    if (t.size() != 32) return false;
    for (char ch : t)
        if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'))) return false;
    return true;
}
} // namespace

std::string RoomLogic::roomName(uint64_t serial) const {
    // Unique across the nodes of one directory: the node's id goes in the name.
    if (config_.directory) return "room-" + std::to_string(serial) + "-" + config_.directory->nodeId();
    return "room-" + std::to_string(serial);
}

std::string RoomLogic::newToken() {
    std::string t;
    char buf[9];
    for (int i = 0; i < 4; ++i) {
        std::snprintf(buf, sizeof buf, "%08x", random_());
        t += buf;
    }
    return t;
}

std::string RoomLogic::newCode() {
    for (;;) {
        std::string code;
        for (size_t i = 0; i < kCodeLength; ++i) code += kCodeLetters[random_() % kCodeLetters.size()];
        if (!roomsByCode_.count(code)) return code;
    }
}

void RoomLogic::refuseJoin(Conn& c, RefuseCode code, const std::string& reason) {
    JoinFailedMsg f{code, reason};
    send(c, f);
}

DirectoryRoom RoomLogic::directoryRoom(const Room& r) const {
    DirectoryRoom d;
    d.name = r.name;
    d.version = r.version;
    d.code = r.code;
    d.maxPlayers = r.maxPlayers;
    d.taken = d.players = static_cast<int>(r.members.size());
    d.open = r.open;
    return d;
}

void RoomLogic::tellDirectory(DirectoryRequest request) {
    if (directoryUp()) config_.directory->request(std::move(request));
}

void RoomLogic::tellRoom(Room& r, int delta) {
    if (!directoryUp()) return;
    DirectoryRequest change{DirectoryRequest::Kind::RoomChanged};
    change.room = directoryRoom(r);
    change.delta = delta;
    tellDirectory(std::move(change));
}

void RoomLogic::ask(Conn& c, Ask a, DirectoryRequest request) {
    a.conn = c.id;
    a.serial = c.serial;
    a.at = now_;
    request.id = ++nextAsk_;
    c.asking = request.id;
    asks_[request.id] = std::make_unique<Ask>(std::move(a));
    config_.directory->request(std::move(request));
}

void RoomLogic::registerWithDirectory() {
    DirectoryRequest sync{DirectoryRequest::Kind::Sync};
    sync.players = liveConns_;
    sync.capacity = config_.maxPlayers;
    for (auto& [serial, room] : rooms_) sync.rooms.push_back(directoryRoom(*room));
    sync.id = ++nextAsk_;
    auto a = std::make_unique<Ask>();
    a->kind = Ask::Kind::Sync;
    a->at = now_;
    asks_[sync.id] = std::move(a);
    config_.directory->request(std::move(sync));
    lastHeartbeat_ = now_;
}

void RoomLogic::directoryTick(double now) {
    if (!config_.directory) return;
    stats_.directory = true;
    stats_.directoryUp = directoryUp_;
    if (directoryUp_ && now - lastHeartbeat_ >= config_.heartbeatSeconds) {
        lastHeartbeat_ = now;
        DirectoryRequest beat{DirectoryRequest::Kind::Heartbeat};
        beat.players = liveConns_;
        beat.capacity = config_.maxPlayers;
        beat.id = ++nextAsk_;
        auto a = std::make_unique<Ask>();
        a->kind = Ask::Kind::Heartbeat;
        a->at = now;
        asks_[beat.id] = std::move(a);
        config_.directory->request(std::move(beat));
    }
    // Questions not answered in time are settled as if Redis were away.
    std::vector<uint64_t> late;
    for (auto& [id, a] : asks_)
        if (now - a->at > config_.directoryAskSeconds) late.push_back(id);
    for (uint64_t id : late) {
        DirectoryAnswer failed;
        failed.id = id;
        failed.outcome = DirectoryAnswer::Outcome::Failed;
        answered(failed, now);
    }
}

void RoomLogic::answered(const DirectoryAnswer& a, double now) {
    now_ = now;
    using K = DirectoryAnswer::Kind;
    if (a.kind == K::Up || a.kind == K::Down) {
        const bool up = a.kind == K::Up;
        if (up != directoryUp_ || !up) log([&] { return "directory: " + a.text + (up ? "; registering this node and its rooms" : "; serving this node's rooms alone until it is back"); });
        directoryUp_ = up;
        stats_.directoryUp = up;
        if (up) registerWithDirectory();
        return;
    }
    if (a.kind == K::SyncWanted) {
        log([] { return std::string("directory: Redis no longer knew this node; registering it and its rooms again"); });
        registerWithDirectory();
        return;
    }
    auto it = asks_.find(a.id);
    if (it == asks_.end()) return;  // settled already (late)
    std::unique_ptr<Ask> ask = std::move(it->second);
    asks_.erase(it);
    if (ask->kind == Ask::Kind::Heartbeat) {
        stats_.reservationsExpired += a.expired;
        return;
    }
    if (ask->kind == Ask::Kind::Sync) {
        // Codes made here while Redis was away that another node claimed meanwhile: those rooms are
        // found by their code on this node only.
        if (a.outcome == DirectoryAnswer::Outcome::Done && !a.reason.empty())
            log([&] { return "directory: the codes " + a.reason + " of rooms here are another node's now; they are found on this node only"; });
        return;
    }
    Conn* c = conn(ask->conn);
    if (c && (c->serial != ask->serial || c->cut)) c = nullptr;
    if (c && c->asking == a.id) c->asking = 0;
    settle(*ask, c, a, now);
    flush();
}

void RoomLogic::settle(Ask& ask, Conn* c, const DirectoryAnswer& a, double now) {
    using O = DirectoryAnswer::Outcome;
    auto localRoom = [&](const std::string& name) -> Room* {
        auto it = roomsByName_.find(name);
        return it == roomsByName_.end() ? nullptr : it->second;
    };
    auto redirect = [&](Conn& to) {
        RedirectMsg m{a.address, a.token};
        send(to, m);
        ++stats_.redirects;
        ++stats_.reservationsMade;
        log([&] { return "redirected " + printable(to.nickname) + " to " + printable(a.address) + " (room " + printable(a.room.empty() ? "to be made" : a.room) + ")"; });
    };
    // A seat the directory counted for a room here that nobody takes: given back.
    auto giveBack = [&](const std::string& name) {
        if (Room* r = localRoom(name)) tellRoom(*r, -1);
    };
    // Joins a seat counted in the directory; false when the room cannot take it after all.
    auto takeSeat = [&](Conn& to, const std::string& name) {
        Room* r = localRoom(name);
        if (!r || r->members.size() >= r->maxPlayers || !r->open) {
            if (r) tellRoom(*r, -1);
            return false;
        }
        joinRoom(to, *r, now, true);
        return true;
    };
    switch (ask.kind) {
    case Ask::Kind::Random:
        if (!c) {
            if (a.outcome == O::Local) giveBack(a.room);
            return;
        }
        if (a.outcome == O::Remote) return redirect(*c);
        if (a.outcome == O::Local && takeSeat(*c, a.room)) return;
        if (a.outcome == O::None && !ask.maxPlayers) return refuseJoin(*c, RefuseCode::RandomJoinFailed, "random join failed");
        if (a.outcome == O::None) {
            if (rooms_.size() >= config_.maxRooms) return refuseJoin(*c, RefuseCode::TooManyRooms, "the server holds as many rooms as it may");
            return create(*c, ask.maxPlayers, false, now);
        }
        return joinRandomHere(*c, now, ask.maxPlayers);
    case Ask::Kind::Create:
        if (!c) return;
        if (a.outcome == O::Remote) return redirect(*c);
        return createHere(*c, ask.maxPlayers, ask.isPrivate, now);
    case Ask::Kind::Claim:
        if (!c) return;
        if (a.outcome == O::Refused && ask.attempt + 1 < kCodeAttempts) return createHere(*c, ask.maxPlayers, true, now, ask.attempt + 1);
        if (a.outcome == O::Refused) return refuseJoin(*c, RefuseCode::TooManyRooms, "no free room code was found; try again");
        // Claimed, or Redis away: the code is unique on this node at least (and claimed when
        // the node registers again).
        if (rooms_.size() >= config_.maxRooms) return refuseJoin(*c, RefuseCode::TooManyRooms, "the server holds as many rooms as it may");
        return createRoom(*c, ask.maxPlayers, now, ask.code, ask.room);
    case Ask::Kind::Code:
        if (!c) {
            if (a.outcome == O::Local) giveBack(a.room);
            return;
        }
        if (a.outcome == O::Remote) return redirect(*c);
        if (a.outcome == O::Local && takeSeat(*c, a.room)) return;
        if (a.outcome == O::Refused && a.reason == "full") return refuseJoin(*c, RefuseCode::RoomFull, kCodeRoomFull);
        if (a.outcome == O::Refused && a.reason == "closed") return refuseJoin(*c, RefuseCode::RoomClosed, "that room is closed");
        if (a.outcome == O::Refused && a.reason == "version")
            return refuseJoin(*c, RefuseCode::VersionMismatch, "that room plays another game version");
        return refuseJoin(*c, RefuseCode::NoSuchRoom, kNoSuchCode);
    case Ask::Kind::Use: {
        stats_.reservationsExpired += a.expired;
        if (!c) {
            if (a.outcome == O::Seat) giveBack(a.room);
            return;
        }
        if (a.outcome == O::Seat) {
            ++stats_.reservationsUsed;
            // A room closed meanwhile (its battle began) takes nobody new, reserved or not.
            if (takeSeat(*c, a.room)) return;
            Room* r = localRoom(a.room);
            if (!r) return refuseJoin(*c, RefuseCode::NoSuchRoom, "the room is gone");
            if (!r->open) return refuseJoin(*c, RefuseCode::RoomClosed, "the room is closed");
            return refuseJoin(*c, RefuseCode::RoomFull, "the room is full");
        }
        if (a.outcome == O::Create) {
            ++stats_.reservationsUsed;
            if (rooms_.size() >= config_.maxRooms) return refuseJoin(*c, RefuseCode::TooManyRooms, "the server holds as many rooms as it may");
            return createHere(*c, static_cast<uint8_t>(std::clamp(a.maxPlayers, 1, static_cast<int>(kMaxPlayersPerRoom))), a.isPrivate, now);
        }
        ++stats_.reservationsRefused;
        std::string why = "the reservation cannot be checked now";
        if (a.reason == "expired") why = "the reservation has expired";
        else if (a.reason == "elsewhere") why = "the reservation is for another server";
        else if (a.outcome == O::Refused || a.outcome == O::None) why = "no such reservation";
        log([&] { return "refused a reservation of " + printable(c->nickname) + ": " + why; });
        return refuseJoin(*c, RefuseCode::ReservationRefused, why);
    }
    case Ask::Kind::Heartbeat:
    case Ask::Kind::Sync: return;
    }
}

void RoomLogic::joinRandom(Conn& c, double now, uint8_t orCreate) {
    if (!directoryUp()) return joinRandomHere(c, now, orCreate);
    if (c.asking) return refuseJoin(c, RefuseCode::BadRequest, "a join is on its way already");
    DirectoryRequest r{DirectoryRequest::Kind::Reserve};
    r.room.version = c.version;
    r.token = newToken();
    Ask a;
    a.kind = Ask::Kind::Random;
    a.maxPlayers = orCreate;
    ask(c, std::move(a), std::move(r));
}

void RoomLogic::joinRandomHere(Conn& c, double now, uint8_t orCreate) {
    auto it = joinable_.find(c.version);
    if (it != joinable_.end() && !it->second.empty()) return joinRoom(c, *rooms_.at(*it->second.begin()), now);
    if (!orCreate) return refuseJoin(c, RefuseCode::RandomJoinFailed, "random join failed");
    if (rooms_.size() >= config_.maxRooms) return refuseJoin(c, RefuseCode::TooManyRooms, "the server holds as many rooms as it may");
    create(c, orCreate, false, now);
}

void RoomLogic::create(Conn& c, uint8_t maxPlayers, bool isPrivate, double now) {
    if (c.asking) return refuseJoin(c, RefuseCode::BadRequest, "a join is on its way already");
    const bool busy = static_cast<double>(liveConns_) >= config_.createLocalBelow * static_cast<double>(config_.maxPlayers);
    if (!directoryUp() || !busy) return createHere(c, maxPlayers, isPrivate, now);
    DirectoryRequest r{DirectoryRequest::Kind::Place};
    r.room.maxPlayers = maxPlayers;
    r.isPrivate = isPrivate;
    r.token = newToken();
    Ask a;
    a.kind = Ask::Kind::Create;
    a.maxPlayers = maxPlayers;
    a.isPrivate = isPrivate;
    ask(c, std::move(a), std::move(r));
}

void RoomLogic::createHere(Conn& c, uint8_t maxPlayers, bool isPrivate, double now, int attempt) {
    if (!isPrivate) return createRoom(c, maxPlayers, now);
    std::string code = newCode();
    if (!directoryUp()) return createRoom(c, maxPlayers, now, code);
    // The code must be no other node's: claimed in the directory before the room is made.
    Ask a;
    a.kind = Ask::Kind::Claim;
    a.maxPlayers = maxPlayers;
    a.isPrivate = true;
    a.attempt = attempt;
    a.code = code;
    a.room = roomName(nextRoom_++);
    DirectoryRequest r{DirectoryRequest::Kind::ClaimCode};
    r.room.name = a.room;
    r.code = code;
    ask(c, std::move(a), std::move(r));
}

void RoomLogic::joinByCode(Conn& c, const std::string& typed, double now) {
    if (c.asking) return refuseJoin(c, RefuseCode::BadRequest, "a join is on its way already");
    // Read as a person types it: any case, spaces and dashes left out.
    std::string code;
    for (char ch : typed) {
        if (ch == ' ' || ch == '-') continue;
        code += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    bool wellFormed = code.size() == kCodeLength;
    for (char ch : code) wellFormed = wellFormed && kCodeLetters.find(ch) != std::string_view::npos;
    if (!wellFormed) return refuseJoin(c, RefuseCode::NoSuchRoom, kNoSuchCode);
    if (auto it = roomsByCode_.find(code); it != roomsByCode_.end()) {
        Room& r = *it->second;
        if (r.version != c.version) return refuseJoin(c, RefuseCode::VersionMismatch, "that room plays another game version");
        // Full before closed: a friend's room in battle is closed because both seats are taken.
        if (r.members.size() >= r.maxPlayers) return refuseJoin(c, RefuseCode::RoomFull, kCodeRoomFull);
        if (!r.open) return refuseJoin(c, RefuseCode::RoomClosed, "that room is closed");
        return joinRoom(c, r, now);
    }
    if (!directoryUp()) return refuseJoin(c, RefuseCode::NoSuchRoom, kNoSuchCode);
    DirectoryRequest r{DirectoryRequest::Kind::ReserveCode};
    r.code = code;
    r.room.version = c.version;
    r.token = newToken();
    Ask a;
    a.kind = Ask::Kind::Code;
    a.code = code;
    ask(c, std::move(a), std::move(r));
}

void RoomLogic::joinReserved(Conn& c, const std::string& token, double now) {
    (void)now;
    if (!config_.directory) return refuseJoin(c, RefuseCode::ReservationRefused, "this server takes no reservations");
    if (c.asking) return refuseJoin(c, RefuseCode::BadRequest, "a join is on its way already");
    // Only the tokens the directory makes are looked up: nothing else a client sends reaches a key.
    if (!isToken(token)) {
        ++stats_.reservationsRefused;
        return refuseJoin(c, RefuseCode::ReservationRefused, "no such reservation");
    }
    if (!directoryUp()) return refuseJoin(c, RefuseCode::ReservationRefused, "the reservation cannot be checked now");
    DirectoryRequest r{DirectoryRequest::Kind::Use};
    r.token = token;
    Ask a;
    a.kind = Ask::Kind::Use;
    ask(c, std::move(a), std::move(r));
}

void RoomLogic::sayGoodbye(const std::string& reason) {
    GoodbyeMsg m{reason};
    for (auto& slot : conns_) {
        Conn* c = slot && slot->live ? slot.get() : nullptr;
        if (!c || c->cut) continue;
        send(*c, m);
        c->cut = true;
    }
    flush();
    for (auto& slot : conns_)
        if (slot && slot->live) transport_.drop(slot->id);
}

// ---------------------------------------------------------------------------------------------
// Admission and counters

namespace {
// Refusals of one reason logged one by one before the log goes over to a line a minute.
constexpr int kRefusalLinesEach = 3;
constexpr double kRefusalMinute = 60;
// The join deadline is looked at once a second: it is counted in tens of seconds.
constexpr double kOutsideSweepSeconds = 1;
} // namespace

bool RoomLogic::admit(uint32_t address, double now) {
    auto refuse = [&](const char* reason) {
        ++stats_.refusedConnections;
        ++stats_.dropped[reason];
        return false;
    };
    // Connection attempts per address: a bucket that fills at the allowed rate, up to one second's worth.
    double limit = config_.connectsPerSecondPerAddress;
    auto [it, fresh] = connectsByAddress_.try_emplace(address, now, limit);
    auto& [last, tokens] = it->second;
    tokens = std::min(limit, tokens + (now - last) * limit);
    last = now;
    if (tokens < 1) return refuse("connect flood");
    tokens -= 1;
    if (auto held = connsByAddress_.find(address); held != connsByAddress_.end() && held->second >= config_.connectionsPerAddress)
        return refuse("too many connections from one address");
    if (liveConns_ >= config_.maxPlayers && !makeRoomForOne()) return refuse("server full");
    return true;
}

// A full server lets an idle connection go for a new one: one that never said hello first,
// then the one that has been outside any room longest. Players in rooms, and seats kept for
// them, are never touched. The one let go still counts until its connection is down, which the
// host's spare peers cover.
bool RoomLogic::makeRoomForOne() {
    Conn* victim = nullptr;
    for (ConnId id : awaitingHello_)
        if (Conn* c = conn(id); c && !c->hello && !c->cut && (!victim || c->connectedAt < victim->connectedAt)) victim = c;
    if (!victim) {
        double since = 0;
        for (auto& [id, at] : outsideSince_)
            if (Conn* c = conn(id); c && !c->room && !c->cut && (!victim || at < since)) {
                victim = c;
                since = at;
            }
    }
    if (!victim) return false;
    victim->cut = true;
    ++stats_.dropped["let go for a new connection"];
    transport_.drop(victim->id);
    return true;
}

void RoomLogic::releaseAddress(Conn& c) {
    outsideSince_.erase(c.id);
    if (!c.addressCounted) return;
    c.addressCounted = false;
    auto it = connsByAddress_.find(c.address);
    if (it == connsByAddress_.end()) return;
    if (--it->second == 0) connsByAddress_.erase(it);
}

void RoomLogic::sweepOutsideRooms(double now) {
    if (now - lastOutsideSweep_ < kOutsideSweepSeconds) return;
    lastOutsideSweep_ = now;
    for (auto& slot : conns_) {
        Conn* c = slot && slot->live ? slot.get() : nullptr;
        if (!c || !c->hello || c->cut || c->room) {
            if (c) outsideSince_.erase(c->id);
            continue;
        }
        auto [it, fresh] = outsideSince_.try_emplace(c->id, now);
        if (now - it->second < config_.joinSeconds) continue;
        c->cut = true;
        ++stats_.dropped["no room joined"];
        transport_.drop(c->id);
    }
}

void RoomLogic::reportRefusals(double now) {
    if (!config_.log) return;
    for (const auto& entry : stats_.dropped) {
        const std::string& reason = entry.first;  // named, not bound: lambdas below capture them
        const uint64_t count = entry.second;
        RefusalReport& r = refusalReports_[reason];
        const uint64_t fresh = count - r.seen;
        r.seen = count;
        if (fresh > 0 && r.lines < kRefusalLinesEach) {
            ++r.lines;
            log([&] { return "refused (" + reason + "): " + std::to_string(count) + " so far" +
                             (r.lines == kRefusalLinesEach ? "; from now on counted once a minute" : ""); });
            if (r.lines == kRefusalLinesEach) r.minuteStart = now;
            continue;
        }
        r.pending += fresh;
        if (r.lines >= kRefusalLinesEach && r.pending > 0 && now - r.minuteStart >= kRefusalMinute) {
            log([&] { return "refused (" + reason + "): " + std::to_string(r.pending) + " more in the last minute, " +
                             std::to_string(count) + " in all"; });
            r.pending = 0;
            r.minuteStart = now;
        }
    }
}

std::string statsLine(const ServerStats& s) {
    std::string out = std::to_string(s.connections) + " connections (" + std::to_string(s.refusedConnections) + " refused, " +
                      std::to_string(s.players) + " now, " + std::to_string(s.disconnectedForFaults) + " cut for faults), " +
                      std::to_string(s.roomsCreated) + " rooms (" + std::to_string(s.openRooms) + " open), " +
                      (s.directory ? std::string("directory ") + (s.directoryUp ? "up" : "away") + " (" + std::to_string(s.redirects) +
                                         " redirects, reservations " + std::to_string(s.reservationsMade) + " made, " +
                                         std::to_string(s.reservationsUsed) + " used, " + std::to_string(s.reservationsExpired) +
                                         " expired, " + std::to_string(s.reservationsRefused) + " refused), "
                                   : std::string()) +
                      std::to_string(s.messagesIn) + " messages in, " + std::to_string(s.streamPacketsRelayed) +
                      " stream packets relayed, " + std::to_string(s.datagramsIn) + " datagrams in, " +
                      std::to_string(s.datagramsOut) + " out, " + std::to_string(s.droppedTotal()) + " dropped";
    for (auto& [reason, n] : s.dropped) out += (out.back() == 'd' ? ": " : ", ") + reason + " " + std::to_string(n);
    return out;
}

// ---------------------------------------------------------------------------------------------
// RoomServer

namespace {
std::once_flag gEnetOnce;
bool gEnetReady = false;
void enetInit() {
    std::call_once(gEnetOnce, [] { gEnetReady = enet_initialize() == 0; });
}
double monotonicSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
} // namespace

struct RoomServer::Host final : ServerTransport {
    ENetHost* host = nullptr;
    std::vector<ENetPeer*> peers;  // by ConnId
    std::vector<ConnId> freeIds;
    std::unique_ptr<RoomLogic> logic;
    uint32_t timeoutMs = 5000;
    uint64_t datagramsIn = 0, datagramsOut = 0;
    // When each connection was last heard from (wall seconds), and its byte count then.
    struct Hearing {
        double at = 0;
        uint32_t bytes = 0;
    };
    std::vector<Hearing> hearing;  // by ConnId
    void heard(ConnId id, double now) {
        if (id >= hearing.size()) hearing.resize(id + 1);
        hearing[id].at = now;
    }

    // Moves the host's datagram counters (32 bits, reset as ENet asks) into ours.
    void countDatagrams() {
        datagramsIn += host->totalReceivedPackets;
        datagramsOut += host->totalSentPackets;
        host->totalReceivedPackets = 0;
        host->totalSentPackets = 0;
    }

    ~Host() override {
        if (host) enet_host_destroy(host);
    }
    void send(ConnId conn, uint8_t channel, std::span<const uint8_t> bytes) override {
        if (conn >= peers.size() || !peers[conn]) return;
        // Streams stay unreliable even in fragments: a stream packet is worth nothing late.
        enet_uint32 flags = channel == kReliableChannel ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNRELIABLE_FRAGMENT;
        ENetPacket* p = enet_packet_create(bytes.data(), bytes.size(), flags);
        if (enet_peer_send(peers[conn], channel, p) != 0) enet_packet_destroy(p);
    }
    // Resends held to a steady pace on every peer (see enet_resend.h); a pass over the peers
    // twenty times a second is fine grained enough for timeouts of a few hundred milliseconds.
    double lastSteady = 0;
    void keepResendsSteady(double now) {
        if (now - lastSteady < 0.05) return;
        lastSteady = now;
        for (size_t i = 0; i < host->peerCount; ++i) rooms::keepResendsSteady(host->peers[i]);
    }
    void drop(ConnId conn) override {
        if (conn >= peers.size() || !peers[conn]) return;
        enet_peer_disconnect_later(peers[conn], 0);
    }
    ConnId take(ENetPeer* peer) {
        ConnId id;
        if (!freeIds.empty()) {
            id = freeIds.back();
            freeIds.pop_back();
        } else {
            id = static_cast<ConnId>(peers.size());
            peers.push_back(nullptr);
        }
        peers[id] = peer;
        peer->data = reinterpret_cast<void*>(static_cast<uintptr_t>(id) + 1);
        return id;
    }
    static bool idOf(ENetPeer* peer, ConnId& id) {
        auto v = reinterpret_cast<uintptr_t>(peer->data);
        if (!v) return false;
        id = static_cast<ConnId>(v - 1);
        return true;
    }
    void release(ENetPeer* peer) {
        ConnId id;
        if (!idOf(peer, id)) return;
        peer->data = nullptr;
        peers[id] = nullptr;
        freeIds.push_back(id);
    }
};

RoomServer::RoomServer(ServerConfig config) : config_(std::move(config)) {}

RoomServer::~RoomServer() { stop(); }

bool RoomServer::open() {
    enetInit();
    if (!gEnetReady) {
        error_ = "the network layer could not start";
        return false;
    }
    if (config_.maxPlayers < 1 || config_.maxPlayers > ServerConfig::kMaxPlayers) {
        error_ = "cannot serve " + std::to_string(config_.maxPlayers) + " players at once: " + maxPlayersReason();
        return false;
    }
    ENetAddress addr{};
    if (enet_address_set_host_ip(&addr, config_.bind.c_str()) != 0 && enet_address_set_host(&addr, config_.bind.c_str()) != 0) {
        error_ = "cannot bind to \"" + config_.bind + "\": not an address";
        return false;
    }
    addr.port = config_.port;
    host_ = std::make_unique<Host>();
    static_assert(ServerConfig::kMaxPlayers + 16 <= ENET_PROTOCOL_MAXIMUM_PEER_ID);
    size_t peers = config_.maxPlayers + 16;
    host_->host = enet_host_create(&addr, peers, kChannelCount, 0, 0);
    if (!host_->host) {
        host_.reset();
        error_ = "cannot bind UDP " + config_.bind + ":" + std::to_string(config_.port) + " (in use?)";
        return false;
    }
    // Room for bursts of thousands of clients: a datagram dropped by a full socket buffer costs a
    // resend after a timeout.
    enet_socket_set_option(host_->host->socket, ENET_SOCKOPT_RCVBUF, 8 << 20);
    enet_socket_set_option(host_->host->socket, ENET_SOCKOPT_SNDBUF, 8 << 20);
    port_ = host_->host->address.port;
    if (port_ == 0) {
        // Port 0 asks the system for a free one; read back which.
        ENetAddress bound{};
        if (enet_socket_get_address(host_->host->socket, &bound) == 0) port_ = bound.port;
    }
    host_->timeoutMs = config_.peerTimeoutMs;
    host_->logic = std::make_unique<RoomLogic>(config_, *host_);
    return true;
}

void RoomServer::pump(int timeoutMs) {
    if (!host_) return;
    timespec t0{};
    bool ownClock = !threaded_;
    if (ownClock) clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
    ENetEvent ev;
    DirectoryLink* directory = config_.directory;
    int r = 0;
    if (directory && directory->wakeFd() >= 0) {
        // The directory's answers wake the pass as traffic does: what the last pass queued goes
        // out first, then the wait covers the socket and the directory both. Each service or
        // flush of the host walks every peer slot, and at a few thousand passes a second those
        // walks are most of an idle node's cost: a pass that finds datagrams waiting goes straight
        // to the one service that sends and takes them (as ENet's own wait does), and one that
        // waits flushes once before it sleeps.
        r = enet_host_check_events(host_->host, &ev);
        if (r == 0) {
            if (timeoutMs > 0) {
                pollfd fds[2] = {{static_cast<int>(host_->host->socket), POLLIN, 0}, {directory->wakeFd(), POLLIN, 0}};
                if (::poll(fds, 2, 0) == 0) {
                    enet_host_flush(host_->host);
                    ::poll(fds, 2, timeoutMs);
                }
            }
            r = enet_host_service(host_->host, &ev, 0);
        }
    } else {
        r = enet_host_service(host_->host, &ev, static_cast<enet_uint32>(std::max(0, timeoutMs)));
    }
    std::lock_guard lock(mutex_);
    host_->countDatagrams();
    double now = monotonicSeconds();
    RoomLogic& logic = *host_->logic;
    // The directory's answers (where to send a joining player, a seat for a token) go before the
    // bulk traffic of a pass: taken before its events and again every few dozen of them, so a
    // burst of streams does not hold a join back. take() is one atomic load when none came.
    auto takeAnswers = [&] {
        if (!directory) return;
        answers_.clear();
        directory->take(answers_);
        for (const DirectoryAnswer& a : answers_) logic.answered(a, now);
    };
    takeAnswers();
    int handled = 0;
    while (r > 0) {
        switch (ev.type) {
        case ENET_EVENT_TYPE_CONNECT: {
            ConnId id = host_->take(ev.peer);
            // ENet's own timeout is a backstop for a peer that goes quiet (dropQuietPeers).
            enet_peer_timeout(ev.peer, 0, host_->timeoutMs * RoomLogic::kEnetTimeoutFactor, host_->timeoutMs * RoomLogic::kEnetTimeoutFactor);
            host_->heard(id, now);
            enet_peer_ping_interval(ev.peer, kPingIntervalMs);
            if (!logic.connected(id, ev.peer->address.host, now)) {
                host_->release(ev.peer);
                enet_peer_disconnect_now(ev.peer, 0);
            }
            break;
        }
        case ENET_EVENT_TYPE_RECEIVE: {
            ConnId id;
            if (Host::idOf(ev.peer, id)) host_->heard(id, now);
            if (Host::idOf(ev.peer, id))
                logic.received(id, ev.channelID, std::span<const uint8_t>(ev.packet->data, ev.packet->dataLength), now);
            enet_packet_destroy(ev.packet);
            break;
        }
        case ENET_EVENT_TYPE_DISCONNECT: {
            ConnId id;
            if (Host::idOf(ev.peer, id)) {
                logic.disconnected(id, ev.data == 1, now);
                host_->release(ev.peer);
            }
            break;
        }
        default: break;
        }
        if (++handled > 100000) break;  // the rest waits for the next pass
        if (handled % 32 == 0) takeAnswers();
        r = enet_host_check_events(host_->host, &ev);
    }
    takeAnswers();
    dropQuietPeers(now);
    host_->keepResendsSteady(now);
    logic.tick(now);
    // Pumped by the caller, or events left over: what was queued goes out now. Otherwise, on the
    // server's own thread, the next pass sends it (enet_host_service sends before it waits; it
    // returns a left-over event before sending): a flush here would be a second walk over every
    // peer per pass.
    if (ownClock || r > 0) enet_host_flush(host_->host);
    if (ownClock) {
        timespec t1{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
        cpuNanos_ += (t1.tv_sec - t0.tv_sec) * 1000000000ll + (t1.tv_nsec - t0.tv_nsec);
    }
}

void RoomServer::dropQuietPeers(double now) {
    // A peer from which nothing at all came for the peer timeout is dropped at once, as a timeout
    // (its seat is kept): a live one sends a ping every ping interval when it has nothing else to
    // send, so that even a lossy link is seldom that quiet. ENet alone would wait for a resend to
    // find its oldest datagram past its timeout, which its back-off may put at twice that. Ten
    // times a second is enough.
    if (now - lastQuietSweep_ < 0.1) return;
    lastQuietSweep_ = now;
    for (ConnId id = 0; id < host_->peers.size(); ++id) {
        ENetPeer* peer = host_->peers[id];
        if (!peer || peer->state != ENET_PEER_STATE_CONNECTED || id >= host_->hearing.size()) continue;
        // Any datagram (a ping, an acknowledgement) shows in the peer's byte count, which ENet
        // clears once a second.
        Host::Hearing& h = host_->hearing[id];
        if (peer->incomingDataTotal != h.bytes) {
            h.bytes = peer->incomingDataTotal;
            if (h.bytes > 0) h.at = now;
        }
        if (now - h.at <= host_->timeoutMs / 1000.0) continue;
        host_->logic->disconnected(id, false, now);
        host_->release(peer);
        enet_peer_reset(peer);
    }
}

void RoomServer::sayGoodbye(const std::string& reason, double seconds) {
    if (!host_ || thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        host_->logic->sayGoodbye(reason);
    }
    // The goodbyes are reliable: serviced until every peer has acknowledged its own and gone.
    const double end = monotonicSeconds() + seconds;
    ENetEvent ev;
    while (monotonicSeconds() < end) {
        bool anyone = false;
        for (size_t i = 0; i < host_->host->peerCount; ++i)
            anyone = anyone || host_->host->peers[i].state != ENET_PEER_STATE_DISCONNECTED;
        if (!anyone) break;
        if (enet_host_service(host_->host, &ev, 5) > 0 && ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
    }
}

void RoomServer::start() {
    if (thread_.joinable() || !host_) return;
    stop_ = false;
    threaded_ = true;
    thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "rooms-server");
        while (!stop_) pump(5);
        // The thread's clock ends with it: its last reading stays.
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        cpuNanos_ = t.tv_sec * 1000000000ll + t.tv_nsec;
        if (host_) enet_host_flush(host_->host);
    });
    // cpuSeconds() reads the thread's own clock from outside: nothing to do per pass.
    clockid_t clock{};
    if (pthread_getcpuclockid(thread_.native_handle(), &clock) == 0) {
        cpuClock_ = clock;
        hasCpuClock_ = true;
    }
}

void RoomServer::stop() {
    if (!thread_.joinable()) return;
    stop_ = true;
    thread_.join();
    hasCpuClock_ = false;
    threaded_ = false;
}

ServerStats RoomServer::stats() const {
    std::lock_guard lock(mutex_);
    if (!host_ || !host_->logic) return {};
    ServerStats s = host_->logic->stats();
    s.datagramsIn = host_->datagramsIn;
    s.datagramsOut = host_->datagramsOut;
    return s;
}

double RoomServer::cpuSeconds() const {
    if (hasCpuClock_) {
        timespec t{};
        if (clock_gettime(cpuClock_, &t) == 0) return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    }
    return static_cast<double>(cpuNanos_.load()) * 1e-9;
}

} // namespace cb::rooms

namespace cb::rooms {

namespace {
struct Embedded final : EmbeddedServer {
    explicit Embedded(ServerConfig c) : server(std::move(c)) {}
    ~Embedded() override { server.stop(); }
    RoomServer server;
};
} // namespace

std::unique_ptr<EmbeddedServer> startEmbeddedRoomServer(uint16_t port, std::string& error) {
    ServerConfig c;
    c.bind = "127.0.0.1";
    c.port = port;
    auto e = std::make_unique<Embedded>(c);
    if (!e->server.open()) {
        error = e->server.error();
        return nullptr;
    }
    e->server.start();
    return e;
}

} // namespace cb::rooms
