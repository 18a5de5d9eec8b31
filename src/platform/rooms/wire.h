#pragma once
// The room service's wire format, shared by the client and the server. Every message is a struct
// with one `serialize(WireStream&)` that both writes and reads it, so the two directions cannot
// drift apart. src/rooms/WIRE.md describes the bytes.
//
// Reading never trusts a length: every string, array and blob has a hard limit, a read past the
// end or over a limit marks the stream failed (later reads give zeros), and a message is accepted
// only when it read cleanly and to its last byte.

#include "platform/core/math.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace cb::rooms {

inline constexpr uint16_t kProtocolVersion = 4;
inline constexpr uint16_t kDefaultPort = 27961;

// Channels of the ENet connection.
inline constexpr uint8_t kReliableChannel = 0;  // room operations, events, calls, objects (ordered)
inline constexpr uint8_t kStreamChannel = 1;    // state streams and their acknowledgements (sequenced)
inline constexpr size_t kChannelCount = 2;
// ENet pings a peer from which no acknowledgement came for this long (its own default): a ping is
// a datagram each way, and a link that carries anything needs few of them. A link from which no
// datagram came for the peer timeout is given up (WIRE.md): these pings keep a live idle one from
// looking dead.
inline constexpr uint32_t kPingIntervalMs = 500;

// Limits, in bytes unless said otherwise.
inline constexpr size_t kMaxNickname = 32;
inline constexpr size_t kMaxGameVersion = 32;
inline constexpr size_t kMaxRoomName = 32;
inline constexpr size_t kMaxRoomCode = 16;      // a private room's code
inline constexpr size_t kMaxAddress = 64;       // HOST:PORT of a node
inline constexpr size_t kMaxReservation = 64;   // a reservation token
inline constexpr size_t kMaxSceneName = 64;
inline constexpr size_t kMaxResourceName = 64;
inline constexpr size_t kMaxRpcName = 64;
inline constexpr size_t kMaxRpcArgsBytes = 4096;
inline constexpr size_t kMaxRpcArgs = 16;
inline constexpr size_t kMaxRpcString = 256;
inline constexpr size_t kMaxRpcIntArray = 1024;
inline constexpr size_t kMaxPlayersPerRoom = 16;
inline constexpr size_t kMaxReliablePacket = 16384;
inline constexpr size_t kMaxMessagesPerPacket = 64;
inline constexpr size_t kMaxStreamPayload = 8192;
inline constexpr size_t kMaxStreamViews = 512;
inline constexpr size_t kMaxStreamWords = 48;  // 32-bit words one view may stream
inline constexpr size_t kMaxCachedObjects = 4096;  // per room
// View ids: ids below kViewIdBlock belong to scene objects (set in the scene data, driven by the
// master client); actor n owns the block [n * kViewIdBlock, (n + 1) * kViewIdBlock).
inline constexpr uint32_t kViewIdBlock = 65536;
inline constexpr uint16_t kMaxActor = 65535;

// ---------------------------------------------------------------------------------------------
// The stream both directions go through

class WireStream {
public:
    static WireStream writer(std::vector<uint8_t>& out) { return WireStream(&out, nullptr, 0); }
    static WireStream reader(std::span<const uint8_t> in) { return WireStream(nullptr, in.data(), in.size()); }

    bool writing() const { return out_ != nullptr; }
    bool reading() const { return out_ == nullptr; }
    bool ok() const { return ok_; }
    void fail() { ok_ = false; }
    // A reader that read cleanly and to its last byte.
    bool complete() const { return ok_ && (writing() || pos_ == size_); }
    size_t remaining() const { return ok_ && reading() ? size_ - pos_ : 0; }

    void u8(uint8_t& v);
    void u16(uint16_t& v);
    void u32(uint32_t& v);
    void u64(uint64_t& v);
    void i32(int32_t& v);
    void f32(float& v);
    void boolean(bool& v);
    // LEB128, at most 10 bytes; a value above `max` fails the stream.
    void varint(uint64_t& v, uint64_t max = UINT64_MAX);
    void varint32(uint32_t& v, uint32_t max = UINT32_MAX);
    // Length-prefixed text (varint length); longer than `maxBytes` fails the stream.
    void str(std::string& s, size_t maxBytes);
    // The same, read as a view into the bytes being read (valid as long as they are).
    void str(std::string_view& s, size_t maxBytes);
    void vec3(Vec3& v);
    void quat(Quat& q);
    // Length-prefixed bytes.
    void blob(std::vector<uint8_t>& b, size_t maxBytes);
    void blob(std::span<const uint8_t>& b, size_t maxBytes);
    // Raw bytes, no length (the caller knows it).
    void raw(uint8_t* p, size_t n);
    // A counted array: varint count (at most `max`), then each element through `each(stream, T&)`.
    template <class T, class F>
    void array(std::vector<T>& v, size_t max, F&& each) {
        uint64_t n = v.size();
        varint(n, max);
        if (!ok_) return;
        if (reading()) {
            // Each element takes at least a byte: a count beyond what is left is a lie.
            if (n > remaining()) {
                fail();
                return;
            }
            v.resize(static_cast<size_t>(n));
        }
        for (auto& e : v) {
            each(*this, e);
            if (!ok_) return;
        }
    }

private:
    WireStream(std::vector<uint8_t>* out, const uint8_t* in, size_t size) : out_(out), in_(in), size_(size) {}
    bool take(void* p, size_t n);
    void put(const void* p, size_t n);
    std::span<const uint8_t> sized(const void* data, size_t size, size_t maxBytes);

    std::vector<uint8_t>* out_;
    const uint8_t* in_;
    size_t size_;
    size_t pos_ = 0;
    bool ok_ = true;
};

// ---------------------------------------------------------------------------------------------
// Messages. Client to server: 1..31; server to client: 32..63.

enum class MsgType : uint8_t {
    Hello = 1,
    SetNickname = 2,
    CreateRoom = 3,
    JoinRandom = 4,
    JoinRoom = 5,
    LeaveRoom = 6,
    SetRoomOpen = 7,
    LoadScene = 8,
    Instantiate = 9,
    Destroy = 10,
    Rpc = 11,
    Stream = 12,     // stream channel
    StreamAck = 13,  // stream channel
    JoinReserved = 15,
    CreatePrivateRoom = 16,
    JoinByCode = 17,

    Welcome = 32,
    Refused = 33,
    Joined = 34,
    JoinFailed = 35,
    PlayerEntered = 36,
    PlayerLeft = 37,
    PlayerActivity = 38,
    MasterChanged = 39,
    NicknameChanged = 40,
    SceneChanged = 41,
    Instantiated = 42,
    Destroyed = 43,
    RpcFrom = 44,
    LeftRoom = 45,
    StreamFrom = 46,     // stream channel
    StreamAckFrom = 47,  // stream channel
    Redirect = 48,
    Goodbye = 49,
};
const char* msgTypeName(uint8_t type);

enum class RpcTarget : uint8_t { Master = 0, All = 1, Others = 2 };

// Why a join or a connection was refused.
enum class RefuseCode : uint8_t {
    ProtocolMismatch = 1,
    ServerFull = 2,
    BadHello = 3,
    RandomJoinFailed = 10,
    RoomFull = 11,
    RoomClosed = 12,
    NoSuchRoom = 13,
    VersionMismatch = 14,
    TooManyRooms = 15,
    AlreadyInRoom = 16,
    BadRequest = 17,
    ReservationRefused = 18,
};

struct HelloMsg {
    static constexpr MsgType kType = MsgType::Hello;
    uint16_t protocol = kProtocolVersion;
    std::string gameVersion;
    std::string nickname;
    uint64_t sessionToken = 0;  // 0: a new session; else the token of a seat to take back
    uint64_t roomRead = 0;      // room messages this session has read in its room (see WIRE.md)
    void serialize(WireStream& s);
};
struct SetNicknameMsg {
    static constexpr MsgType kType = MsgType::SetNickname;
    std::string nickname;
    void serialize(WireStream& s);
};
struct CreateRoomMsg {
    static constexpr MsgType kType = MsgType::CreateRoom;
    uint8_t maxPlayers = 2;
    void serialize(WireStream& s);
};
struct JoinRandomMsg {
    static constexpr MsgType kType = MsgType::JoinRandom;
    void serialize(WireStream&) {}
};
struct JoinRoomMsg {
    static constexpr MsgType kType = MsgType::JoinRoom;
    std::string room;
    void serialize(WireStream& s);
};
// The join a Redirect sent this client here for: the token is checked and used once.
struct JoinReservedMsg {
    static constexpr MsgType kType = MsgType::JoinReserved;
    std::string token;
    void serialize(WireStream& s);
};
// A room for friends: never offered to a random join, found by its code.
struct CreatePrivateRoomMsg {
    static constexpr MsgType kType = MsgType::CreatePrivateRoom;
    uint8_t maxPlayers = 2;
    void serialize(WireStream& s);
};
struct JoinByCodeMsg {
    static constexpr MsgType kType = MsgType::JoinByCode;
    std::string code;
    void serialize(WireStream& s);
};
struct LeaveRoomMsg {
    static constexpr MsgType kType = MsgType::LeaveRoom;
    void serialize(WireStream&) {}
};
struct SetRoomOpenMsg {
    static constexpr MsgType kType = MsgType::SetRoomOpen;
    bool open = true;
    void serialize(WireStream& s);
};
struct LoadSceneMsg {
    static constexpr MsgType kType = MsgType::LoadScene;
    std::string scene;
    void serialize(WireStream& s);
};
struct InstantiateMsg {
    static constexpr MsgType kType = MsgType::Instantiate;
    uint32_t viewId = 0;
    std::string resource;
    Vec3 position;
    Quat rotation;
    uint8_t group = 0;
    void serialize(WireStream& s);
};
struct DestroyMsg {
    static constexpr MsgType kType = MsgType::Destroy;
    uint32_t viewId = 0;
    void serialize(WireStream& s);
};
// The messages a relay passes on come in two forms: owning their text and bytes (std::string,
// std::vector), and as views into the packet being read (std::string_view, std::span), for the
// server, which checks them and passes them on without a copy of its own. One serialize serves both.
template <class Text, class Bytes>
struct RpcMsgOf {
    static constexpr MsgType kType = MsgType::Rpc;
    uint32_t viewId = 0;
    RpcTarget target = RpcTarget::All;
    Text name;
    Bytes args;  // encoded RpcArgs
    void serialize(WireStream& s) {
        s.varint32(viewId);
        uint8_t t = static_cast<uint8_t>(target);
        s.u8(t);
        if (s.reading()) {
            if (t > 2) s.fail();
            target = static_cast<RpcTarget>(t);
        }
        s.str(name, kMaxRpcName);
        s.blob(args, kMaxRpcArgsBytes);
    }
};
using RpcMsg = RpcMsgOf<std::string, std::vector<uint8_t>>;
using RpcMsgView = RpcMsgOf<std::string_view, std::span<const uint8_t>>;
template <class Bytes>
struct StreamMsgOf {
    static constexpr MsgType kType = MsgType::Stream;
    uint32_t seq = 0;       // from 1, one up per packet of this sender
    uint32_t baseline = 0;  // the packet the deltas refer to, 0 for none
    Bytes payload;
    void serialize(WireStream& s) {
        s.varint32(seq);
        s.varint32(baseline);
        s.blob(payload, kMaxStreamPayload);
    }
};
using StreamMsg = StreamMsgOf<std::vector<uint8_t>>;
using StreamMsgView = StreamMsgOf<std::span<const uint8_t>>;
// The receiver's account of one sender's stream packets: the newest, and which of the 32 before it.
struct StreamAckMsg {
    static constexpr MsgType kType = MsgType::StreamAck;
    uint16_t sender = 0;
    uint32_t latest = 0;
    uint32_t earlier = 0;  // bit i: packet latest - 1 - i arrived
    void serialize(WireStream& s);
};

struct WelcomeMsg {
    static constexpr MsgType kType = MsgType::Welcome;
    uint64_t sessionToken = 0;
    std::string server;
    uint64_t heard = 0;  // reliable messages of this session the server has read (a seat taken back)
    void serialize(WireStream& s);
};
struct RefusedMsg {
    static constexpr MsgType kType = MsgType::Refused;
    RefuseCode code = RefuseCode::BadHello;
    std::string reason;
    void serialize(WireStream& s);
};
struct PlayerInfo {
    uint16_t actor = 0;
    std::string nickname;
    bool active = true;
};
struct JoinedMsg {
    static constexpr MsgType kType = MsgType::Joined;
    std::string room;
    uint16_t actor = 0;
    uint16_t master = 0;
    uint8_t maxPlayers = 0;
    bool open = true;
    bool rejoined = false;   // the seat was kept through a dropped connection
    std::string scene;       // the master client's current scene, empty for none yet
    uint32_t nextViewId = 0; // where this actor's new view ids continue
    uint32_t objects = 0;    // how many Instantiated messages follow (the room's live objects)
    uint8_t epoch = 0;       // stream messages of this stay in the room carry it
    std::vector<PlayerInfo> players;
    std::string code;        // a private room's code, empty for a public room
    void serialize(WireStream& s);
};
struct JoinFailedMsg {
    static constexpr MsgType kType = MsgType::JoinFailed;
    RefuseCode code = RefuseCode::RandomJoinFailed;
    std::string reason;
    void serialize(WireStream& s);
};
struct PlayerEnteredMsg {
    static constexpr MsgType kType = MsgType::PlayerEntered;
    uint16_t actor = 0;
    std::string nickname;
    void serialize(WireStream& s);
};
struct PlayerLeftMsg {
    static constexpr MsgType kType = MsgType::PlayerLeft;
    uint16_t actor = 0;
    void serialize(WireStream& s);
};
struct PlayerActivityMsg {
    static constexpr MsgType kType = MsgType::PlayerActivity;
    uint16_t actor = 0;
    bool active = true;
    uint32_t graceMs = 0;  // gone away: the seat is kept this long from now
    void serialize(WireStream& s);
};
struct MasterChangedMsg {
    static constexpr MsgType kType = MsgType::MasterChanged;
    uint16_t actor = 0;
    void serialize(WireStream& s);
};
struct NicknameChangedMsg {
    static constexpr MsgType kType = MsgType::NicknameChanged;
    uint16_t actor = 0;
    std::string nickname;
    void serialize(WireStream& s);
};
struct SceneChangedMsg {
    static constexpr MsgType kType = MsgType::SceneChanged;
    std::string scene;
    void serialize(WireStream& s);
};
struct InstantiatedMsg {
    static constexpr MsgType kType = MsgType::Instantiated;
    uint16_t owner = 0;
    uint32_t viewId = 0;
    std::string resource;
    Vec3 position;
    Quat rotation;
    uint8_t group = 0;
    void serialize(WireStream& s);
};
struct DestroyedMsg {
    static constexpr MsgType kType = MsgType::Destroyed;
    uint32_t viewId = 0;
    void serialize(WireStream& s);
};
template <class Text, class Bytes>
struct RpcFromMsgOf {
    static constexpr MsgType kType = MsgType::RpcFrom;
    uint16_t sender = 0;
    uint32_t viewId = 0;
    Text name;
    Bytes args;
    void serialize(WireStream& s) {
        s.u16(sender);
        s.varint32(viewId);
        s.str(name, kMaxRpcName);
        s.blob(args, kMaxRpcArgsBytes);
    }
};
using RpcFromMsg = RpcFromMsgOf<std::string, std::vector<uint8_t>>;
using RpcFromMsgView = RpcFromMsgOf<std::string_view, std::span<const uint8_t>>;
// The room this client asked for is on another node: connect to `address` (HOST:PORT) and
// present `token` there (JoinReserved) within the reservation's lifetime.
struct RedirectMsg {
    static constexpr MsgType kType = MsgType::Redirect;
    std::string address;
    std::string token;
    void serialize(WireStream& s);
};
// The server is going away (a clean stop): the connection ends, no seat is kept.
struct GoodbyeMsg {
    static constexpr MsgType kType = MsgType::Goodbye;
    std::string reason;
    void serialize(WireStream& s);
};
struct LeftRoomMsg {
    static constexpr MsgType kType = MsgType::LeftRoom;
    void serialize(WireStream&) {}
};
template <class Bytes>
struct StreamFromMsgOf {
    static constexpr MsgType kType = MsgType::StreamFrom;
    uint16_t sender = 0;
    uint32_t seq = 0;
    uint32_t baseline = 0;
    Bytes payload;
    uint8_t epoch = 0;  // the receiver's stay in the room (JoinedMsg::epoch)
    // The epoch comes first, right after the type byte (kStreamFromEpochAt): a relay encodes a
    // packet once and sets that byte for each receiver.
    void serialize(WireStream& s) {
        s.u8(epoch);
        s.u16(sender);
        s.varint32(seq);
        s.varint32(baseline);
        s.blob(payload, kMaxStreamPayload);
    }
};
using StreamFromMsg = StreamFromMsgOf<std::vector<uint8_t>>;
using StreamFromMsgView = StreamFromMsgOf<std::span<const uint8_t>>;
inline constexpr size_t kStreamFromEpochAt = 1;  // the byte of an encoded StreamFrom that holds its epoch
struct StreamAckFromMsg {
    static constexpr MsgType kType = MsgType::StreamAckFrom;
    uint16_t receiver = 0;
    uint32_t latest = 0;
    uint32_t earlier = 0;
    uint8_t epoch = 0;
    void serialize(WireStream& s);
};

// One message: its type byte, then its fields.
template <class M>
void encodeMessage(M& m, std::vector<uint8_t>& out) {
    uint8_t t = static_cast<uint8_t>(M::kType);
    WireStream s = WireStream::writer(out);
    s.u8(t);
    m.serialize(s);
}
// Reads the fields of a message whose type byte has been taken off; true when they read cleanly
// and filled the bytes exactly.
template <class M>
bool decodeMessage(std::span<const uint8_t> body, M& m) {
    WireStream s = WireStream::reader(body);
    m.serialize(s);
    return s.complete();
}

// A reliable packet is a batch of messages, each as a varint length and the message's bytes.
void appendToBatch(std::vector<uint8_t>& batch, std::span<const uint8_t> message);
template <class M>
void appendMessage(std::vector<uint8_t>& batch, M& m) {
    std::vector<uint8_t> one;
    encodeMessage(m, one);
    appendToBatch(batch, one);
}
// Splits a batch; calls fn(type, body) for each message. False when the batch itself is malformed
// (bad length, empty message, too many messages, over the packet limit): then fn has been called
// for the messages before the fault only.
template <class F>
bool forEachInBatch(std::span<const uint8_t> batch, F&& fn) {
    if (batch.size() > kMaxReliablePacket) return false;
    size_t count = 0;
    size_t offset = 0;
    while (offset < batch.size()) {
        if (++count > kMaxMessagesPerPacket) return false;
        uint64_t len = 0;
        WireStream head = WireStream::reader(batch.subspan(offset));
        head.varint(len, kMaxReliablePacket);
        if (!head.ok() || len == 0) return false;
        size_t headLen = (batch.size() - offset) - head.remaining();
        offset += headLen;
        if (len > batch.size() - offset) return false;
        auto msg = batch.subspan(offset, static_cast<size_t>(len));
        offset += static_cast<size_t>(len);
        fn(msg[0], msg.subspan(1));
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Remote call arguments: a count, then each value as a type tag and its bytes.

using IntArray = std::vector<int32_t>;
using RpcValue = std::variant<bool, int32_t, float, std::string, Vec3, Quat, IntArray>;
using RpcArgs = std::vector<RpcValue>;
// False when the values break a limit (then `out` is unspecified).
bool encodeRpcArgs(const RpcArgs& args, std::vector<uint8_t>& out);
bool decodeRpcArgs(std::span<const uint8_t> in, RpcArgs& args);
const char* rpcValueTypeName(size_t variantIndex);

// ---------------------------------------------------------------------------------------------
// State streams. One packet of a sender carries the state of every view it streams, each view as
// a list of 32-bit words. Against a baseline (a packet the receivers acknowledged), a view sends
// only the words that changed, each as the varint of its XOR with the baseline's word: close
// floats share their high bits, so a changed coordinate mostly takes 2 or 3 bytes, and an
// unchanged view takes one byte. The receiver rebuilds the exact words.

struct StreamSnapshot {
    struct View {
        uint32_t viewId;
        uint32_t offset;  // into words
        uint16_t count;
    };
    std::vector<View> views;  // by ascending view id
    std::vector<uint32_t> words;

    void clear() {
        views.clear();
        words.clear();
    }
    const View* find(uint32_t viewId) const;
    std::span<const uint32_t> wordsOf(const View& v) const { return {words.data() + v.offset, v.count}; }
    // Appends a view; ids must come in ascending order.
    void add(uint32_t viewId, std::span<const uint32_t> w);
};

// Encodes `current` against `baseline` (nullptr: every view in full).
void encodeStream(const StreamSnapshot& current, const StreamSnapshot* baseline, std::vector<uint8_t>& out);
// Rebuilds a snapshot; `baseline` is the packet the sender named (nullptr when it named none).
// False on any fault, including a delta entry without a baseline.
bool decodeStream(std::span<const uint8_t> in, const StreamSnapshot* baseline, StreamSnapshot& out);
// Walks a packet without its baseline (the server's check): structure and limits, and the view ids
// through fn(viewId) -> bool (false refuses the packet).
template <class F>
bool walkStream(std::span<const uint8_t> in, bool hasBaseline, F&& fn);

namespace detail {
bool walkStreamImpl(std::span<const uint8_t> in, bool hasBaseline, bool (*fn)(void*, uint32_t), void* ctx);
}
template <class F>
bool walkStream(std::span<const uint8_t> in, bool hasBaseline, F&& fn) {
    return detail::walkStreamImpl(in, hasBaseline, [](void* c, uint32_t id) { return (*static_cast<F*>(c))(id); }, &fn);
}

} // namespace cb::rooms
