// Fuzz target: a reliable packet as the server or a client reads it. Every message that decodes
// must encode back to the same bytes (one value, one encoding).

#include "platform/rooms/wire.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>

using namespace cb::rooms;

namespace {
// Messages that carry a player's name: reading drops its control characters, escapes and
// direction marks, so the bytes may change once; the cleaned form then reads back as itself.
template <class M>
constexpr bool kCarriesName = std::is_same_v<M, HelloMsg> || std::is_same_v<M, SetNicknameMsg> ||
                              std::is_same_v<M, JoinedMsg> || std::is_same_v<M, PlayerEnteredMsg> ||
                              std::is_same_v<M, NicknameChangedMsg>;

// Reads the body as one message type and writes it out again. Bytes that don't decode are fine; a
// message that decodes but comes out different ends the run, with one exception for messages that
// carry a name.
template <class M>
void roundTrip(std::span<const uint8_t> body) {
    M m;
    if (!decodeMessage(body, m)) return;
    std::vector<uint8_t> again;
    encodeMessage(m, again);
    // The encoder puts the type byte in front, which the body doesn't have. So a 5-byte body must
    // give 6 bytes, and the comparison starts at the second.
    if (again.size() == body.size() + 1 && std::memcmp(again.data() + 1, body.data(), body.size()) == 0) return;
    if (!kCarriesName<M>) std::abort();
    M cleaned;
    // The type byte is cut off again, since the decoder takes only the body. What the encoder
    // wrote must be readable.
    if (!decodeMessage(std::span<const uint8_t>(again).subspan(1), cleaned)) std::abort();
    std::vector<uint8_t> third;
    encodeMessage(cleaned, third);
    // Cleaning a name may change the bytes once, but not a second time: the third form must equal
    // the second, type byte included.
    if (third != again) std::abort();
}

// Picks the message type for a type byte. A value that matches no case falls through and does
// nothing, so unknown types pass quietly. A new message type needs its own line here, or its
// encoding is not tested.
void any(uint8_t type, std::span<const uint8_t> body) {
    switch (static_cast<MsgType>(type)) {
    case MsgType::Hello: return roundTrip<HelloMsg>(body);
    case MsgType::SetNickname: return roundTrip<SetNicknameMsg>(body);
    case MsgType::CreateRoom: return roundTrip<CreateRoomMsg>(body);
    case MsgType::JoinRandom: return roundTrip<JoinRandomMsg>(body);
    case MsgType::JoinRoom: return roundTrip<JoinRoomMsg>(body);
    case MsgType::LeaveRoom: return roundTrip<LeaveRoomMsg>(body);
    case MsgType::SetRoomOpen: return roundTrip<SetRoomOpenMsg>(body);
    case MsgType::LoadScene: return roundTrip<LoadSceneMsg>(body);
    case MsgType::Instantiate: return roundTrip<InstantiateMsg>(body);
    case MsgType::Destroy: return roundTrip<DestroyMsg>(body);
    case MsgType::Rpc: return roundTrip<RpcMsg>(body);
    case MsgType::Stream: return roundTrip<StreamMsg>(body);
    case MsgType::StreamAck: return roundTrip<StreamAckMsg>(body);
    case MsgType::JoinReserved: return roundTrip<JoinReservedMsg>(body);
    case MsgType::CreatePrivateRoom: return roundTrip<CreatePrivateRoomMsg>(body);
    case MsgType::JoinByCode: return roundTrip<JoinByCodeMsg>(body);
    case MsgType::Welcome: return roundTrip<WelcomeMsg>(body);
    case MsgType::Refused: return roundTrip<RefusedMsg>(body);
    case MsgType::Joined: return roundTrip<JoinedMsg>(body);
    case MsgType::JoinFailed: return roundTrip<JoinFailedMsg>(body);
    case MsgType::PlayerEntered: return roundTrip<PlayerEnteredMsg>(body);
    case MsgType::PlayerLeft: return roundTrip<PlayerLeftMsg>(body);
    case MsgType::PlayerActivity: return roundTrip<PlayerActivityMsg>(body);
    case MsgType::MasterChanged: return roundTrip<MasterChangedMsg>(body);
    case MsgType::NicknameChanged: return roundTrip<NicknameChangedMsg>(body);
    case MsgType::SceneChanged: return roundTrip<SceneChangedMsg>(body);
    case MsgType::Instantiated: return roundTrip<InstantiatedMsg>(body);
    case MsgType::Destroyed: return roundTrip<DestroyedMsg>(body);
    case MsgType::RpcFrom: return roundTrip<RpcFromMsg>(body);
    case MsgType::LeftRoom: return roundTrip<LeftRoomMsg>(body);
    case MsgType::StreamFrom: return roundTrip<StreamFromMsg>(body);
    case MsgType::StreamAckFrom: return roundTrip<StreamAckFromMsg>(body);
    case MsgType::Redirect: return roundTrip<RedirectMsg>(body);
    case MsgType::Goodbye: return roundTrip<GoodbyeMsg>(body);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> in(data, size);
    // Each message found in the batch is checked on its own. The whole input is then tried once
    // more as a single message, with its first byte as the type, so an input that is no valid
    // batch still reaches the decoders.
    forEachInBatch(in, [](uint8_t type, std::span<const uint8_t> body) { any(type, body); });
    // The same bytes as one message (the stream channel's form).
    if (size > 0) any(data[0], in.subspan(1));
    // Getting here means that no check failed, as a failed one aborts the process.
    return 0;
}
