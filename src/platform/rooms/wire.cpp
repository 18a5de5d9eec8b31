/*
 * Turns room messages, remote call arguments and snapshots of view words into bytes and back. A
 * message has one serialize() for both directions, so the order of its calls is the wire layout,
 * and reordering them breaks peers built the other way. The first failure sticks: later reads
 * yield zeros or empty text, so a caller can check the stream once after the last field. Snapshots
 * are sent in full or as differences from a baseline, which sender and receiver must hold word for
 * word alike. Their format lives in encodeStream, walk and walkStreamImpl, which must change
 * together.
 */
#include "platform/rooms/wire.h"

#include "platform/core/utf8.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace cb::rooms {

// ---------------------------------------------------------------------------------------------
// WireStream

bool WireStream::take(void* p, size_t n) {
    // pos_ never passes size_, so the subtraction cannot wrap, while pos_ + n could for a huge n.
    // A failed read clears the destination and leaves pos_ where it was, so callers never see
    // uninitialised bytes.
    if (!ok_ || n > size_ - pos_) {
        ok_ = false;
        std::memset(p, 0, n);
        return false;
    }
    std::memcpy(p, in_ + pos_, n);
    pos_ += n;
    return true;
}

void WireStream::put(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    out_->insert(out_->end(), b, b + n);
}

// Little-endian on the wire whatever the host.
template <class U>
static void fixed(WireStream& s, U& v, bool writing, auto&& put, auto&& take) {
    // Shifting the value rather than copying its memory makes the byte order independent of the
    // host: the 16-bit value 0x1234 goes out as 34 12 and is rebuilt as 0x34 | 0x12 << 8.
    uint8_t b[sizeof(U)];
    if (writing) {
        for (size_t i = 0; i < sizeof(U); ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
        put(b, sizeof(U));
    } else {
        take(b, sizeof(U));
        U r = 0;
        for (size_t i = 0; i < sizeof(U); ++i) r = static_cast<U>(r | (static_cast<U>(b[i]) << (8 * i)));
        v = r;
    }
    (void)s;
}

void WireStream::u8(uint8_t& v) {
    if (writing()) put(&v, 1);
    else take(&v, 1);
}
void WireStream::u16(uint16_t& v) {
    fixed(*this, v, writing(), [this](const void* p, size_t n) { put(p, n); }, [this](void* p, size_t n) { take(p, n); });
}
void WireStream::u32(uint32_t& v) {
    fixed(*this, v, writing(), [this](const void* p, size_t n) { put(p, n); }, [this](void* p, size_t n) { take(p, n); });
}
void WireStream::u64(uint64_t& v) {
    fixed(*this, v, writing(), [this](const void* p, size_t n) { put(p, n); }, [this](void* p, size_t n) { take(p, n); });
}
void WireStream::i32(int32_t& v) {
    // The cast keeps the bit pattern, so -1 travels as ff ff ff ff and comes back as -1. When
    // writing, v is simply assigned its own value again.
    uint32_t u = static_cast<uint32_t>(v);
    u32(u);
    v = static_cast<int32_t>(u);
}
void WireStream::f32(float& v) {
    // The raw bits travel, not a rounded number: 1.0f is 0x3f800000 and goes out as 00 00 80 3f.
    // Negative zero and NaN therefore arrive as such.
    uint32_t u = std::bit_cast<uint32_t>(v);
    u32(u);
    v = std::bit_cast<float>(u);
}
void WireStream::boolean(bool& v) {
    uint8_t b = v ? 1 : 0;
    u8(b);
    if (reading()) {
        // Only 0 and 1 are accepted, so each truth value has one encoding; any other byte fails
        // the stream and leaves v false.
        if (b > 1) fail();
        v = b == 1;
    }
}

// Seven bits per byte, lowest group first, with the top bit set while more follow: 300 is written
// as ac 02. The `max` limit binds the reader only; a writer sends v as it is. A failed read leaves
// v at 0.
void WireStream::varint(uint64_t& v, uint64_t max) {
    if (writing()) {
        uint64_t x = v;
        uint8_t buf[10];
        size_t n = 0;
        // The body runs at least once, so zero still takes one byte. Ten bytes are enough for 64
        // bits in groups of seven.
        do {
            uint8_t b = static_cast<uint8_t>(x & 0x7f);
            x >>= 7;
            if (x) b |= 0x80;
            buf[n++] = b;
        } while (x);
        put(buf, n);
        return;
    }
    uint64_t r = 0;
    for (int i = 0; i < 10; ++i) {
        uint8_t b = 0;
        if (!take(&b, 1)) {
            v = 0;
            return;
        }
        // Nine bytes have already supplied 63 bits, so the tenth may add only bit 63. A
        // continuation bit here also makes b greater than 1 and is refused. Each break in this
        // loop lands on the failure path below it.
        if (i == 9 && b > 1) break;  // more than 64 bits
        r |= static_cast<uint64_t>(b & 0x7f) << (7 * i);
        if (!(b & 0x80)) {
            // The shortest form only: one value, one encoding.
            if (i > 0 && b == 0) break;
            if (r > max) break;
            v = r;
            return;
        }
    }
    ok_ = false;
    v = 0;
}

void WireStream::varint32(uint32_t& v, uint32_t max) {
    uint64_t x = v;
    varint(x, max);
    // The cast loses nothing: a read value is at most `max`, which is itself 32 bits, and a failed
    // read gives 0.
    v = static_cast<uint32_t>(x);
}

// Length-prefixed bytes, both ways: writing, `data`/`size` go out (nothing over `maxBytes`, which
// the reader would refuse) and an empty span comes back; reading, the span of the bytes read,
// empty when they fail the stream.
std::span<const uint8_t> WireStream::sized(const void* data, size_t size, size_t maxBytes) {
    uint64_t n = size;
    if (writing()) {
        if (n > maxBytes) {
            // A writer never sends what the reader must refuse.
            ok_ = false;
            n = 0;
        }
        // After an oversize value a zero length is still written, so the buffer stays well formed,
        // but ok_ is false and the caller must not send it.
        varint(n);
        put(data, static_cast<size_t>(n));
        return {};
    }
    varint(n, maxBytes);
    // The length is compared with the bytes left while still 64 bits wide, before it is narrowed
    // to size_t or used to move the cursor.
    if (!ok_ || n > size_ - pos_) {
        ok_ = false;
        return {};
    }
    // The span points into the input buffer and copies nothing. Whoever keeps it, as the
    // string_view and span overloads do, must keep that buffer alive and unchanged.
    std::span<const uint8_t> read(in_ + pos_, static_cast<size_t>(n));
    pos_ += static_cast<size_t>(n);
    return read;
}

static std::string_view textOf(std::span<const uint8_t> b) {
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// Text on the wire is UTF-8: bytes that are not fail the stream both ways (a writer never sends
// what the reader must refuse), so no text past this point can stop a JSON dump or a log.
void WireStream::str(std::string& s, size_t maxBytes) {
    if (writing() && !validUtf8(s)) fail();
    // Once the stream has failed, the text is written as length zero rather than as its bytes. The
    // returned span is empty when writing, which is why s is replaced only when reading.
    auto b = sized(s.data(), ok_ ? s.size() : 0, maxBytes);
    if (reading()) {
        s.assign(textOf(b));
        if (!validUtf8(s)) {
            fail();
            s.clear();
        }
    }
}

void WireStream::str(std::string_view& s, size_t maxBytes) {
    if (writing() && !validUtf8(s)) fail();
    auto b = sized(s.data(), ok_ ? s.size() : 0, maxBytes);
    if (reading()) {
        s = textOf(b);
        if (!validUtf8(s)) {
            fail();
            s = {};
        }
    }
}

// A player's name is shown on the other device and printed in logs: what reads it gets it without
// control characters, terminal escapes or direction marks, whatever the sender put there.
static void nicknameField(WireStream& s, std::string& nickname) {
    s.str(nickname, kMaxNickname);
    // kMaxNickname limits the bytes as sent, before cleaning. The writer's own string is left
    // untouched, so the sender may hold a different spelling from the one its peers show.
    if (s.reading()) nickname = cleanDisplayName(nickname);
}

void WireStream::blob(std::span<const uint8_t>& b, size_t maxBytes) {
    auto read = sized(b.data(), b.size(), maxBytes);
    // Without the reading() test a writer would wipe the caller's span, since sized() returns an
    // empty one in that direction.
    if (reading()) b = read;
}

void WireStream::blob(std::vector<uint8_t>& b, size_t maxBytes) {
    auto read = sized(b.data(), b.size(), maxBytes);
    if (reading()) b.assign(read.begin(), read.end());
}

void WireStream::vec3(Vec3& v) {
    f32(v.x);
    f32(v.y);
    f32(v.z);
}
void WireStream::quat(Quat& q) {
    f32(q.x);
    f32(q.y);
    f32(q.z);
    f32(q.w);
}

void WireStream::raw(uint8_t* p, size_t n) {
    if (writing()) put(p, n);
    else take(p, n);
}

// ---------------------------------------------------------------------------------------------
// Messages

const char* msgTypeName(uint8_t type) {
    // Takes the raw byte, so a value that matches no message type can still be logged as
    // "unknown". With no default case, compilers that check enum switches can point out a type
    // added without a name.
    switch (static_cast<MsgType>(type)) {
    case MsgType::Hello: return "Hello";
    case MsgType::SetNickname: return "SetNickname";
    case MsgType::CreateRoom: return "CreateRoom";
    case MsgType::JoinRandom: return "JoinRandom";
    case MsgType::JoinRoom: return "JoinRoom";
    case MsgType::LeaveRoom: return "LeaveRoom";
    case MsgType::SetRoomOpen: return "SetRoomOpen";
    case MsgType::LoadScene: return "LoadScene";
    case MsgType::Instantiate: return "Instantiate";
    case MsgType::Destroy: return "Destroy";
    case MsgType::Rpc: return "Rpc";
    case MsgType::Stream: return "Stream";
    case MsgType::StreamAck: return "StreamAck";
    case MsgType::JoinReserved: return "JoinReserved";
    case MsgType::CreatePrivateRoom: return "CreatePrivateRoom";
    case MsgType::JoinByCode: return "JoinByCode";
    case MsgType::Welcome: return "Welcome";
    case MsgType::Refused: return "Refused";
    case MsgType::Joined: return "Joined";
    case MsgType::JoinFailed: return "JoinFailed";
    case MsgType::PlayerEntered: return "PlayerEntered";
    case MsgType::PlayerLeft: return "PlayerLeft";
    case MsgType::PlayerActivity: return "PlayerActivity";
    case MsgType::MasterChanged: return "MasterChanged";
    case MsgType::NicknameChanged: return "NicknameChanged";
    case MsgType::SceneChanged: return "SceneChanged";
    case MsgType::Instantiated: return "Instantiated";
    case MsgType::Destroyed: return "Destroyed";
    case MsgType::RpcFrom: return "RpcFrom";
    case MsgType::LeftRoom: return "LeftRoom";
    case MsgType::StreamFrom: return "StreamFrom";
    case MsgType::StreamAckFrom: return "StreamAckFrom";
    case MsgType::Redirect: return "Redirect";
    case MsgType::Goodbye: return "Goodbye";
    }
    return "unknown";
}

static void refuseCode(WireStream& s, RefuseCode& c) {
    uint8_t v = static_cast<uint8_t>(c);
    s.u8(v);
    if (s.reading()) {
        // A new refusal code must fall inside these ranges or every reader will fail the message:
        // 3 and 10 pass, 5 does not. Zero is outside them too. The enum is assigned even on
        // failure, so check the stream before using it.
        bool known = (v >= 1 && v <= 3) || (v >= 10 && v <= 18);
        if (!known) s.fail();
        c = static_cast<RefuseCode>(v);
    }
}

void HelloMsg::serialize(WireStream& s) {
    s.u16(protocol);
    s.str(gameVersion, kMaxGameVersion);
    nicknameField(s, nickname);
    s.u64(sessionToken);
    s.varint(roomRead);
}
void SetNicknameMsg::serialize(WireStream& s) { nicknameField(s, nickname); }
void CreateRoomMsg::serialize(WireStream& s) {
    s.u8(maxPlayers);
    // The range is checked on reading only. The refused value stays in the field, so it means
    // nothing until the stream is known to be good.
    if (s.reading() && (maxPlayers < 1 || maxPlayers > kMaxPlayersPerRoom)) s.fail();
}
void JoinRoomMsg::serialize(WireStream& s) { s.str(room, kMaxRoomName); }
void JoinReservedMsg::serialize(WireStream& s) { s.str(token, kMaxReservation); }
void CreatePrivateRoomMsg::serialize(WireStream& s) {
    s.u8(maxPlayers);
    if (s.reading() && (maxPlayers < 1 || maxPlayers > kMaxPlayersPerRoom)) s.fail();
}
void JoinByCodeMsg::serialize(WireStream& s) { s.str(code, kMaxRoomCode); }
void RedirectMsg::serialize(WireStream& s) {
    s.str(address, kMaxAddress);
    s.str(token, kMaxReservation);
}
void GoodbyeMsg::serialize(WireStream& s) { s.str(reason, 256); }
void SetRoomOpenMsg::serialize(WireStream& s) { s.boolean(open); }
void LoadSceneMsg::serialize(WireStream& s) { s.str(scene, kMaxSceneName); }
void InstantiateMsg::serialize(WireStream& s) {
    s.varint32(viewId);
    s.str(resource, kMaxResourceName);
    s.vec3(position);
    s.quat(rotation);
    s.u8(group);
}
void DestroyMsg::serialize(WireStream& s) { s.varint32(viewId); }
void StreamAckMsg::serialize(WireStream& s) {
    s.u16(sender);
    s.varint32(latest);
    // Fixed at four bytes, where a varint would need five as soon as bit 28 or a higher one is
    // set.
    s.u32(earlier);
}
void WelcomeMsg::serialize(WireStream& s) {
    s.u64(sessionToken);
    s.str(server, 64);
    s.varint(heard);
}
void RefusedMsg::serialize(WireStream& s) {
    refuseCode(s, code);
    s.str(reason, 256);
}
void JoinedMsg::serialize(WireStream& s) {
    s.str(room, kMaxRoomName);
    s.u16(actor);
    s.u16(master);
    s.u8(maxPlayers);
    s.boolean(open);
    s.boolean(rejoined);
    s.str(scene, kMaxSceneName);
    s.varint32(nextViewId);
    s.varint32(objects, kMaxCachedObjects);
    s.u8(epoch);
    // The lambda is the layout of one player entry and serves both directions, like serialize()
    // itself. Each name passes through the same cleaning as a name that arrives alone.
    s.array(players, kMaxPlayersPerRoom, [](WireStream& w, PlayerInfo& p) {
        w.u16(p.actor);
        nicknameField(w, p.nickname);
        w.boolean(p.active);
    });
    s.str(code, kMaxRoomCode);
}
void JoinFailedMsg::serialize(WireStream& s) {
    refuseCode(s, code);
    s.str(reason, 256);
}
void PlayerEnteredMsg::serialize(WireStream& s) {
    s.u16(actor);
    nicknameField(s, nickname);
}
void PlayerLeftMsg::serialize(WireStream& s) { s.u16(actor); }
void PlayerActivityMsg::serialize(WireStream& s) {
    s.u16(actor);
    s.boolean(active);
    s.varint32(graceMs);
}
void MasterChangedMsg::serialize(WireStream& s) { s.u16(actor); }
void NicknameChangedMsg::serialize(WireStream& s) {
    s.u16(actor);
    nicknameField(s, nickname);
}
void SceneChangedMsg::serialize(WireStream& s) { s.str(scene, kMaxSceneName); }
void InstantiatedMsg::serialize(WireStream& s) {
    s.u16(owner);
    s.varint32(viewId);
    s.str(resource, kMaxResourceName);
    s.vec3(position);
    s.quat(rotation);
    s.u8(group);
}
void DestroyedMsg::serialize(WireStream& s) { s.varint32(viewId); }
void StreamAckFromMsg::serialize(WireStream& s) {
    s.u8(epoch);
    s.u16(receiver);
    s.varint32(latest);
    s.u32(earlier);
}

// Puts a varint length before the message so that a reader can split the batch: a 300-byte message
// adds ac 02 and then its 300 bytes. `message` must not point into `batch`, whose storage can move
// when the length is appended.
void appendToBatch(std::vector<uint8_t>& batch, std::span<const uint8_t> message) {
    uint64_t n = message.size();
    WireStream s = WireStream::writer(batch);
    s.varint(n);
    batch.insert(batch.end(), message.begin(), message.end());
}

// ---------------------------------------------------------------------------------------------
// Remote call arguments

namespace {
// Tags are the variant's index plus one, so this order must match the order of RpcValue's
// alternatives. Starting at 1 keeps 0 free, and a tag cut off by the end of input reads as 0 and
// is refused.
enum : uint8_t { kTagBool = 1, kTagInt, kTagFloat, kTagString, kTagVec3, kTagQuat, kTagIntArray };

void valueIo(WireStream& s, RpcValue& v) {
    uint8_t tag = static_cast<uint8_t>(v.index() + 1);
    s.u8(tag);
    if (s.reading()) {
        // The variant must hold the right alternative before std::visit, which picks the branch by
        // what v currently holds. The default case returns early because no value type is known to
        // read.
        switch (tag) {
        case kTagBool: v = false; break;
        case kTagInt: v = int32_t{0}; break;
        case kTagFloat: v = 0.0f; break;
        case kTagString: v = std::string(); break;
        case kTagVec3: v = Vec3{}; break;
        case kTagQuat: v = Quat{}; break;
        case kTagIntArray: v = IntArray{}; break;
        default: s.fail(); return;
        }
    }
    std::visit(
        [&s](auto& x) {
            using T = std::decay_t<decltype(x)>;
            // The last branch takes what the others leave, which is IntArray. A new alternative
            // needs a branch here, a tag, a case in the switch above and a name in
            // rpcValueTypeName.
            if constexpr (std::is_same_v<T, bool>) s.boolean(x);
            else if constexpr (std::is_same_v<T, int32_t>) s.i32(x);
            else if constexpr (std::is_same_v<T, float>) s.f32(x);
            else if constexpr (std::is_same_v<T, std::string>) s.str(x, kMaxRpcString);
            else if constexpr (std::is_same_v<T, Vec3>) s.vec3(x);
            else if constexpr (std::is_same_v<T, Quat>) s.quat(x);
            else s.array(x, kMaxRpcIntArray, [](WireStream& w, int32_t& i) { w.i32(i); });
        },
        v);
}
} // namespace

// On false, `out` may already hold some encoded bytes, since the total size is known only after
// writing; discard it.
bool encodeRpcArgs(const RpcArgs& args, std::vector<uint8_t>& out) {
    out.clear();
    if (args.size() > kMaxRpcArgs) return false;
    // The array code is shared with reading and takes its values by mutable reference, so a const
    // argument list has to be copied first. The count is checked before paying for the copy.
    RpcArgs copy = args;
    WireStream s = WireStream::writer(out);
    s.array(copy, kMaxRpcArgs, valueIo);
    return s.ok() && out.size() <= kMaxRpcArgsBytes;
}

// When this returns false, `args` may be partly filled and must not be used.
bool decodeRpcArgs(std::span<const uint8_t> in, RpcArgs& args) {
    if (in.size() > kMaxRpcArgsBytes) return false;
    WireStream s = WireStream::reader(in);
    s.array(args, kMaxRpcArgs, valueIo);
    return s.complete();
}

const char* rpcValueTypeName(size_t i) {
    static const char* const kNames[] = {"bool", "int", "float", "string", "vector", "rotation", "int array"};
    // Takes the variant index, not the wire tag: a string has index 3 here and tag 4 on the wire.
    return i < 7 ? kNames[i] : "?";
}

// ---------------------------------------------------------------------------------------------
// Streams

const StreamSnapshot::View* StreamSnapshot::find(uint32_t viewId) const {
    // A binary search, so `views` must be in ascending viewId order. The returned pointer goes
    // into that vector and is invalid once add() makes it grow.
    auto it = std::lower_bound(views.begin(), views.end(), viewId, [](const View& v, uint32_t id) { return v.viewId < id; });
    return it != views.end() && it->viewId == viewId ? &*it : nullptr;
}

// Callers add views in ascending id order, because nothing here sorts them and find() depends on
// it. `w` must not point into this snapshot's own `words`, which may be reallocated by the insert.
void StreamSnapshot::add(uint32_t viewId, std::span<const uint32_t> w) {
    // The view records where its words will start, so it is pushed before they are appended: with
    // 5 words stored, adding 3 gives offset 5 and count 3.
    views.push_back({viewId, static_cast<uint32_t>(words.size()), static_cast<uint16_t>(w.size())});
    words.insert(words.end(), w.begin(), w.end());
}

void encodeStream(const StreamSnapshot& current, const StreamSnapshot* baseline, std::vector<uint8_t>& out) {
    WireStream s = WireStream::writer(out);
    uint64_t n = current.views.size();
    s.varint(n);
    uint32_t prev = 0;
    for (const auto& v : current.views) {
        // Ids go out as gaps, so ascending ids stay short: 5 and 9 are sent as 5 and 4. Out of
        // order or repeated ids give a packet the decoder refuses.
        uint64_t idDelta = v.viewId - prev;
        prev = v.viewId;
        s.varint(idDelta);
        auto w = current.wordsOf(v);
        const StreamSnapshot::View* b = baseline ? baseline->find(v.viewId) : nullptr;
        // Differences need the same word count on both sides; a view that is new or has changed
        // size is sent whole.
        if (b && b->count == v.count) {
            auto bw = baseline->wordsOf(*b);
            uint64_t mask = 0;
            for (size_t i = 0; i < w.size(); ++i)
                if (w[i] != bw[i]) mask |= uint64_t{1} << i;
            // Bit 0 of the head is 0 for differences and the rest says which words changed: words
            // 0 and 2 give mask 5 and head 10. An unchanged view still sends head 0, because the
            // receiver's snapshot holds only the views listed.
            uint64_t head = mask << 1;
            s.varint(head);
            for (size_t i = 0; i < w.size(); ++i)
                if (mask & (uint64_t{1} << i)) {
                    // XOR keeps only the differing bits, so a change in low bits stays short: 0x13
                    // against 0x10 sends 3, and the receiver restores 0x10 ^ 3 = 0x13.
                    uint64_t x = w[i] ^ bw[i];
                    s.varint(x);
                }
        } else {
            // Bit 0 set marks a full view with the count above it: three words give head 7, then
            // twelve bytes.
            uint64_t head = (uint64_t{v.count} << 1) | 1;
            s.varint(head);
            for (uint32_t word : w) s.u32(word);
        }
    }
}

namespace detail {

// One walk serves the receiver (with the baseline's words to rebuild from) and the server (which
// has no baseline and only checks).
static bool walk(std::span<const uint8_t> in, bool hasBaseline, const StreamSnapshot* baseline, StreamSnapshot* out,
                 bool (*fn)(void*, uint32_t), void* ctx) {
    if (in.size() > kMaxStreamPayload) return false;
    WireStream s = WireStream::reader(in);
    uint64_t n = 0;
    s.varint(n, kMaxStreamViews);
    if (!s.ok()) return false;
    uint64_t id = 0;
    for (uint64_t k = 0; k < n; ++k) {
        uint64_t delta = 0;
        s.varint(delta, UINT32_MAX);
        // Only the first gap may be zero, which allows view id 0. The sum below is kept in 64 bits
        // so that it can be compared with UINT32_MAX before it would wrap.
        if (!s.ok() || (k > 0 && delta == 0)) return false;  // ascending, no repeats
        id += delta;
        if (id > UINT32_MAX) return false;
        uint32_t viewId = static_cast<uint32_t>(id);
        if (fn && !fn(ctx, viewId)) return false;
        uint64_t head = 0;
        // One flag bit plus one mask bit per possible word is the widest head there is. A full
        // view's count can still be too large within that limit, so it is checked again before it
        // indexes the `words` array.
        s.varint(head, (uint64_t{1} << (kMaxStreamWords + 1)) - 1);
        if (!s.ok()) return false;
        if (head & 1) {
            uint64_t count = head >> 1;
            if (count > kMaxStreamWords) return false;
            uint32_t words[kMaxStreamWords];
            for (uint64_t i = 0; i < count; ++i) s.u32(words[i]);
            if (!s.ok()) return false;
            if (out) out->add(viewId, std::span<const uint32_t>(words, static_cast<size_t>(count)));
        } else {
            uint64_t mask = head >> 1;
            if (!hasBaseline) return false;
            const StreamSnapshot::View* b = baseline ? baseline->find(viewId) : nullptr;
            if (baseline && !b) return false;
            // For a view of 3 words, mask 8 names word 3, and 8 >> 3 leaves 1, so it is refused.
            if (b && (mask >> b->count) != 0) return false;  // a changed word past the view's end
            uint32_t words[kMaxStreamWords];
            size_t count = b ? b->count : 0;
            if (b) {
                auto bw = baseline->wordsOf(*b);
                std::copy(bw.begin(), bw.end(), words);
            }
            for (size_t i = 0; i < kMaxStreamWords; ++i) {
                if (!(mask & (uint64_t{1} << i))) continue;
                uint64_t x = 0;
                s.varint(x, UINT32_MAX);
                // The encoder sets a mask bit only for a word that differs, so a zero here would
                // be a second encoding of the same state.
                if (!s.ok() || x == 0) return false;  // an unchanged word is not sent
                if (b) words[i] ^= static_cast<uint32_t>(x);
            }
            if (out) out->add(viewId, std::span<const uint32_t>(words, count));
        }
    }
    return s.complete();
}

// A varint as WireStream reads it (at most 10 bytes, the shortest form, at most `max`), on a bare
// cursor: the server's check of every stream packet it relays reads nothing else.
static inline bool readVarint(const uint8_t*& p, const uint8_t* end, uint64_t max, uint64_t& v) {
    // `v` is meaningful only when this returns true. Neither short path moves `p` unless its form
    // matches, so the loop below starts again from the first byte.
    if (p != end && *p < 0x80) {  // one byte, the common case (a view id's gap, most heads)
        v = *p++;
        return v <= max;
    }
    if (end - p >= 2 && p[1] < 0x80) {  // two bytes (most changed words, masks)
        if (p[1] == 0) return false;      // not the shortest form
        // p[0] has its continuation bit set here, or the first test would have taken it. For ac 02
        // this gives 0x2c | 2 << 7 = 300.
        v = static_cast<uint64_t>(p[0] & 0x7f) | (static_cast<uint64_t>(p[1]) << 7);
        p += 2;
        return v <= max;
    }
    uint64_t r = 0;
    for (int i = 0; i < 10; ++i) {
        if (p == end) return false;
        uint8_t b = *p++;
        if (i == 9 && b > 1) return false;
        r |= static_cast<uint64_t>(b & 0x7f) << (7 * i);
        if (!(b & 0x80)) {
            if ((i > 0 && b == 0) || r > max) return false;
            v = r;
            return true;
        }
    }
    return false;
}

// walk() without a baseline or a snapshot to fill: the same checks in the same order, skipping
// the words instead of reading them.
bool walkStreamImpl(std::span<const uint8_t> in, bool hasBaseline, bool (*fn)(void*, uint32_t), void* ctx) {
    if (in.size() > kMaxStreamPayload) return false;
    const uint8_t* p = in.data();
    const uint8_t* end = p + in.size();
    uint64_t n = 0;
    if (!readVarint(p, end, kMaxStreamViews, n)) return false;
    uint64_t id = 0;
    for (uint64_t k = 0; k < n; ++k) {
        uint64_t delta = 0;
        if (!readVarint(p, end, UINT32_MAX, delta) || (k > 0 && delta == 0)) return false;
        id += delta;
        if (id > UINT32_MAX) return false;
        // The callback runs as each id is read, so it may have seen several views before a later
        // one makes the packet fail. Its effects must not count until the whole walk returns true.
        if (fn && !fn(ctx, static_cast<uint32_t>(id))) return false;
        uint64_t head = 0;
        if (!readVarint(p, end, (uint64_t{1} << (kMaxStreamWords + 1)) - 1, head)) return false;
        if (head & 1) {
            uint64_t count = head >> 1;
            // The room left is checked before `p` moves, so `p` never passes `end`.
            if (count > kMaxStreamWords || count * 4 > static_cast<uint64_t>(end - p)) return false;
            p += count * 4;
        } else {
            if (!hasBaseline) return false;
            // Clearing the lowest set bit gives one round per changed word: mask 5 becomes 4, then
            // 0, for two varints. The view's real word count is not known here, so a mask bit past
            // its end is caught only in decodeStream.
            for (uint64_t mask = head >> 1; mask; mask &= mask - 1) {
                uint64_t x = 0;
                if (!readVarint(p, end, UINT32_MAX, x) || x == 0) return false;
            }
        }
    }
    // Bytes left after the last view make the packet invalid.
    return p == end;
}

} // namespace detail

// `out` must not be the baseline itself, since it is cleared before the baseline is read. With a
// null baseline only full views are accepted. On failure `out` ends up empty, never half filled.
bool decodeStream(std::span<const uint8_t> in, const StreamSnapshot* baseline, StreamSnapshot& out) {
    out.clear();
    if (!detail::walk(in, baseline != nullptr, baseline, &out, nullptr, nullptr)) {
        out.clear();
        return false;
    }
    return true;
}

} // namespace cb::rooms
