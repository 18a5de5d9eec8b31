/*
 * Drives one ENet connection by hand. Bytes leave through sendRaw, while pump is where events are
 * read, so the connected flag and inbox_ change there as replies arrive. The waiting calls send a
 * request, then pump in short slices until the wanted message type is in inbox_ or the tries run
 * out. connect has to come first, since sendRaw drops its bytes silently while there is no peer.
 */
#include "raw_client.h"

#include <enet/enet.h>

#include <chrono>

namespace cb::test {

using namespace rooms;

struct RawClient::Impl {
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    bool up = false;
    uint16_t port;
    ~Impl() {
        if (host) enet_host_destroy(host);
    }
};

RawClient::RawClient(uint16_t port, const char* from) : impl_(std::make_unique<Impl>()) {
    // A function-local static, so ENet is initialised once per process however many clients are
    // made.
    static bool init = enet_initialize() == 0;
    (void)init;
    impl_->port = port;
    ENetAddress local{};
    if (from) enet_address_set_host_ip(&local, from);
    impl_->host = enet_host_create(from ? &local : nullptr, 1, kChannelCount, 0, 0);
}

RawClient::~RawClient() {
    if (impl_->peer && impl_->up) {
        // Sends the disconnect without waiting for an answer; impl_ is destroyed after this body,
        // so the host is still there to flush.
        enet_peer_disconnect_now(impl_->peer, 1);
        enet_host_flush(impl_->host);
    }
}

bool RawClient::connect(double seconds) {
    ENetAddress a{};
    enet_address_set_host_ip(&a, "127.0.0.1");
    a.port = impl_->port;
    impl_->peer = enet_host_connect(impl_->host, &a, kChannelCount, 0);
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!impl_->up && std::chrono::steady_clock::now() < end) pump(0.005);
    return impl_->up;
}

bool RawClient::up() const { return impl_->up; }

void RawClient::sendRaw(uint8_t channel, std::span<const uint8_t> bytes) {
    if (!impl_->peer) return;
    ENetPacket* p = enet_packet_create(bytes.data(), bytes.size(), channel == kReliableChannel ? ENET_PACKET_FLAG_RELIABLE : 0);
    // ENet owns the packet only once the send succeeds; on failure it must be freed here.
    if (enet_peer_send(impl_->peer, channel, p) != 0) enet_packet_destroy(p);
    enet_host_flush(impl_->host);
}

void RawClient::pump(double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The body runs before the clock is checked, so pump(0) still drains what is waiting, without
    // blocking.
    do {
        ENetEvent ev;
        while (enet_host_service(impl_->host, &ev, seconds > 0 ? 1 : 0) > 0) {
            if (ev.type == ENET_EVENT_TYPE_CONNECT) impl_->up = true;
            else if (ev.type == ENET_EVENT_TYPE_DISCONNECT) impl_->up = false;
            else if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
                std::span<const uint8_t> data(ev.packet->data, ev.packet->dataLength);
                if (ev.channelID == kReliableChannel) {
                    forEachInBatch(data, [&](uint8_t t, std::span<const uint8_t> body) {
                        inbox_.push_back({kReliableChannel, t, {body.begin(), body.end()}});
                    });
                } else if (!data.empty()) {
                    // A stream packet is one message: bytes 5, 8, 9 become type 5 with body 8, 9.
                    // The body is copied because the packet is destroyed below.
                    inbox_.push_back({kStreamChannel, data[0], {data.begin() + 1, data.end()}});
                }
                enet_packet_destroy(ev.packet);
            }
        }
    } while (std::chrono::steady_clock::now() < end);
}

// The result points into inbox_, so a later pump that adds a message can invalidate it.
const RawClient::Message* RawClient::first(MsgType t) const {
    for (auto& m : inbox_)
        if (m.type == static_cast<uint8_t>(t)) return &m;
    return nullptr;
}

bool RawClient::hello(const std::string& nickname, const std::string& version) {
    HelloMsg h{kProtocolVersion, version, nickname, 0};
    send(h);
    // At most 300 pumps of 10 ms, about 3 seconds.
    for (int i = 0; i < 300 && !first(MsgType::Welcome); ++i) pump(0.01);
    return first(MsgType::Welcome) != nullptr;
}

bool RawClient::createRoom(int maxPlayers) {
    CreateRoomMsg m{static_cast<uint8_t>(maxPlayers)};
    send(m);
    for (int i = 0; i < 300 && !first(MsgType::Joined); ++i) pump(0.01);
    return take(joined);
}

bool RawClient::joinRandom() {
    JoinRandomMsg m;
    send(m);
    // A JoinFailed ends the wait early; take then finds no Joined and returns false.
    for (int i = 0; i < 300 && !first(MsgType::Joined) && !first(MsgType::JoinFailed); ++i) pump(0.01);
    return take(joined);
}

} // namespace cb::test
