// Fuzz target: the server's handling of everything a connection may send. The input is a series
// of packets, each a head byte (which of three connections, which channel), a length byte and the
// bytes. Two of the connections sit in a room together, with an object each, before it starts.

#include "rooms/server.h"

using namespace cb::rooms;

namespace {
struct Sink final : ServerTransport {
    void send(ConnId, uint8_t, std::span<const uint8_t>) override {}
    void drop(ConnId) override {}
};

template <class M>
std::vector<uint8_t> batch(M m) {
    std::vector<uint8_t> b;
    appendMessage(b, m);
    return b;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Sink sink;
    ServerConfig c;
    c.graceSeconds = 1;
    RoomLogic logic(c, sink);
    double now = 1;
    for (ConnId id : {0u, 1u, 2u}) {
        logic.connected(id, 0x0100007f, now);
        logic.received(id, kReliableChannel, batch(HelloMsg{kProtocolVersion, "1", "p", 0}), now);
    }
    logic.received(0, kReliableChannel, batch(CreateRoomMsg{3}), now);
    logic.received(1, kReliableChannel, batch(JoinRandomMsg{}), now);
    logic.received(0, kReliableChannel, batch(InstantiateMsg{kViewIdBlock + 1, "a", {}, {}, 0}), now);
    logic.received(1, kReliableChannel, batch(InstantiateMsg{2 * kViewIdBlock + 1, "b", {}, {}, 0}), now);
    size_t at = 0;
    while (at + 2 <= size) {
        uint8_t head = data[at];
        size_t len = data[at + 1];
        at += 2;
        if (len > size - at) len = size - at;
        ConnId conn = head % 3;
        uint8_t channel = (head >> 2) & 1;
        if (head & 0x80) {
            // Now and then the connection drops (timed out or said goodbye) and time passes.
            logic.disconnected(conn, head & 0x40, now);
            logic.connected(conn, 0x0100007f, now);
        }
        logic.received(conn, channel, std::span<const uint8_t>(data + at, len), now);
        at += len;
        now += 0.25;
        logic.tick(now);
    }
    logic.flush();
    return 0;
}
