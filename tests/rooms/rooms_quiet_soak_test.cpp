// A lossy link is not taken for a dead one: at 30 % loss, 300 ms delay with jitter and
// reordering, two games with the default peer timeouts meet, stay in their room through 40 s of
// streams and calls, and lose the link now and then at most (each time taking the seat back),
// with every call arriving once and in order. (A link is given up when no datagram at all came
// in for the peer timeout; one given up when nothing was acknowledged never met here.)

#include "fault_proxy.h"
#include "rooms_rig.h"

#include <gtest/gtest.h>

namespace cb::test {
namespace {

TEST(QuietLinks, ALossyLinkIsNotTakenForADeadOne) {
    TestServer server(rooms::ServerConfig{.bind = "127.0.0.1", .port = 0});
    FaultProxy proxy(server.port(), {0.3, 300, 60, 0, 0.1, false}, 99);
    const uint32_t timeout = RoomsSettings{}.peerTimeoutMs;
    auto a = makeDevice(proxy.port(), "alice", "lobby", timeout), b = makeDevice(proxy.port(), "bob", "lobby", timeout);
    for (Device* d : {a.get(), b.get()}) {
        RoomsSettings s = d->rooms().settings();
        s.connectSeconds = 60;
        s.reconnectSeconds = 30;
        d->rooms().setSettings(s);
        d->rooms().setStreamRate(3);
    }
    std::vector<Device*> both{a.get(), b.get()};
    ASSERT_TRUE(meet(both, 2, 60));
    NetworkView& unit = *a->rooms().instantiate("net_unit", {}, {})->getComponent<NetworkView>();
    int sent = 0;
    auto start = std::chrono::steady_clock::now();
    stepUntil(both, [&] {
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(500 * (sent + 1)) && sent < 60)
            unit.rpc("Record", RpcTarget::Others, sent++);
        return false;
    }, 40);
    ASSERT_TRUE(stepUntil(both, [&] { return b->calls().lines.size() >= size_t(sent); }, 30));
    for (int i = 0; i < sent; ++i) EXPECT_EQ(b->calls().lines[size_t(i)], "Record 1 " + std::to_string(i) + " on " + std::to_string(unit.viewId));
    EXPECT_EQ(b->calls().lines.size(), size_t(sent));
    EXPECT_FALSE(hasEvent(*a, RoomEvent::Kind::PlayerLeft) || hasEvent(*b, RoomEvent::Kind::PlayerLeft));
    EXPECT_TRUE(a->rooms().inRoom() && b->rooms().inRoom());
    EXPECT_LE(countEvents(*a, RoomEvent::Kind::ConnectionInterrupted) + countEvents(*b, RoomEvent::Kind::ConnectionInterrupted), 6)
        << "now and then at most";
}

} // namespace
} // namespace cb::test
