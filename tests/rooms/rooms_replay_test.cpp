// Nothing is lost across a cut: the calls and objects addressed to a player whose link is cut,
// and the player's own calls, arrive once and in order when the link is back, whether the cut
// was shorter than the peer timeout (the link never dropped), or longer (the seat was kept and
// taken back). Calls sent in the moments before anyone noticed the cut, while they were in flight
// on the dying link, are among them. A seat that misses more than the server keeps is given up.

#include "fault_proxy.h"
#include "rooms_rig.h"

#include <gtest/gtest.h>

namespace cb::test {
namespace {

using K = RoomEvent::Kind;

std::vector<std::string> expectedRecords(int sender, int from, int to, int viewId) {
    std::vector<std::string> out;
    for (int i = from; i < to; ++i) out.push_back("Record " + std::to_string(sender) + " " + std::to_string(i) + " on " + std::to_string(viewId));
    return out;
}

// Alice straight to the server, Bob through a proxy that can cut his link; both in one room.
struct CutPair {
    explicit CutPair(rooms::ServerConfig config) : server(config), proxy(server.port(), {}) {
        a = makeDevice(server.port(), "alice", "lobby", config.peerTimeoutMs);
        b = makeDevice(proxy.port(), "bob", "lobby", config.peerTimeoutMs);
        both = {a.get(), b.get()};
    }
    void cut(bool on) { proxy.set({0, 0, 0, 0, 0, on}); }
    TestServer server;
    FaultProxy proxy;
    std::unique_ptr<Device> a, b;
    std::vector<Device*> both;
};

rooms::ServerConfig quickTimeouts() {
    rooms::ServerConfig config = testServerConfig();
    config.peerTimeoutMs = 800;
    return config;
}

struct Cut {
    const char* why;
    double seconds;  // how long the proxy passes nothing (past the moment the seat went away, when it drops)
    bool dropped;    // long enough for both ends to give the link up (the seat is kept)
};

void PrintTo(const Cut& c, std::ostream* os) { *os << (c.dropped ? "a dropped link" : "a short cut"); }

class SeatReplay : public ::testing::TestWithParam<Cut> {};

TEST_P(SeatReplay, CallsAndObjectsBothWaysArriveOnceInOrder) {
    const Cut cut = GetParam();
    CutPair pair(quickTimeouts());
    auto &a = pair.a, &b = pair.b;
    auto &both = pair.both;
    ASSERT_TRUE(meet(both));
    const int aliceActor = a->rooms().localActor(), bobActor = b->rooms().localActor();
    NetworkView& aliceUnit = *a->rooms().instantiate("net_unit", {}, {})->getComponent<NetworkView>();
    NetworkView& bobUnit = *b->rooms().instantiate("net_unit", {}, {})->getComponent<NetworkView>();
    NetworkView& doomed = *a->rooms().instantiate("net_unit", {2, 0, 0}, {})->getComponent<NetworkView>();
    const int aliceView = aliceUnit.viewId, bobView = bobUnit.viewId, doomedView = doomed.viewId;
    ASSERT_TRUE(stepUntil(both, [&] { return b->rooms().view(aliceView) && b->rooms().view(doomedView) && a->rooms().view(bobView); }));
    int n = 0;
    auto callBothWays = [&](int count) {
        for (int i = 0; i < count; ++i, ++n) {
            aliceUnit.rpc("Record", RpcTarget::Others, n);
            bobUnit.rpc("Record", RpcTarget::Master, n);
        }
    };
    callBothWays(3);
    ASSERT_TRUE(stepUntil(both, [&] { return a->calls().lines.size() == 3 && b->calls().lines.size() == 3; }));

    pair.cut(true);
    // Sent at once: on their way over a link that is already dead, before anyone knows.
    callBothWays(3);
    stepFor(both, 0.1);
    callBothWays(3);
    if (cut.dropped) {
        ASSERT_TRUE(stepUntil(both, [&] {
            return b->rooms().isReconnecting() && a->rooms().player(bobActor) && !a->rooms().player(bobActor)->active;
        }, 5));
        // While the seat is away: calls, a new object with a call on it, an object removed.
        callBothWays(3);
        SceneObject* made = a->rooms().instantiate("net_unit", {6, 0, 0}, {});
        made->getComponent<NetworkView>()->rpc("Record", RpcTarget::Others, 1000);
        a->rooms().destroy(doomed.object());
        const int madeView = made->getComponent<NetworkView>()->viewId;
        stepFor(both, cut.seconds);
        pair.cut(false);
        ASSERT_TRUE(stepUntil(both, [&] { return hasEvent(*b, K::ConnectionResumed); }, 10));
        ASSERT_TRUE(stepUntil(both, [&] { return b->rooms().view(madeView) && !b->rooms().view(doomedView); }, 5));
        callBothWays(3);
        ASSERT_TRUE(stepUntil(both, [&] { return a->calls().lines.size() >= 15 && b->calls().lines.size() >= 16; }, 10))
            << "alice " << a->calls().lines.size() << ", bob " << b->calls().lines.size();
        stepFor(both, 0.3);  // anything doubled would show up now
        EXPECT_EQ(a->calls().lines, expectedRecords(bobActor, 0, 15, bobView));
        std::vector<std::string> want = expectedRecords(aliceActor, 0, 12, aliceView);
        want.push_back("Record " + std::to_string(aliceActor) + " 1000 on " + std::to_string(madeView));
        for (auto& l : expectedRecords(aliceActor, 12, 15, aliceView)) want.push_back(l);
        EXPECT_EQ(b->calls().lines, want);
        EXPECT_FALSE(hasEvent(*a, K::PlayerLeft));
        EXPECT_FALSE(hasEvent(*b, K::LeftRoom));
        return;
    }
    stepFor(both, cut.seconds - 0.1);
    EXPECT_FALSE(hasEvent(*b, K::ConnectionInterrupted)) << cut.why;
    pair.cut(false);
    callBothWays(3);
    ASSERT_TRUE(stepUntil(both, [&] { return a->calls().lines.size() >= 12 && b->calls().lines.size() >= 12; }, 10));
    stepFor(both, 0.3);
    EXPECT_EQ(a->calls().lines, expectedRecords(bobActor, 0, 12, bobView));
    EXPECT_EQ(b->calls().lines, expectedRecords(aliceActor, 0, 12, aliceView));
}

INSTANTIATE_TEST_SUITE_P(Cuts, SeatReplay,
                         ::testing::Values(Cut{"shorter than the peer timeout: ENet resends, no seat is kept", 0.4, false},
                                           Cut{"past both peer timeouts: the seat is kept and taken back", 1.0, true}),
                         [](const ::testing::TestParamInfo<Cut>& p) { return p.param.dropped ? "SeatTakenBack" : "LinkSurvives"; });

// A seat that is away misses more calls than the server keeps for it: it is given up at once,
// with the reason in the server's log, and its player comes back to no seat.
TEST(SeatReplayBound, ASeatThatMissesTooMuchIsGivenUp) {
    rooms::ServerConfig config = quickTimeouts();
    config.graceSeconds = 60;
    config.heldMessages = 20;
    CutPair pair(config);
    auto &a = pair.a, &b = pair.b;
    auto &both = pair.both;
    ASSERT_TRUE(meet(both));
    const int bobActor = b->rooms().localActor();
    NetworkView& aliceUnit = *a->rooms().instantiate("net_unit", {}, {})->getComponent<NetworkView>();
    ASSERT_TRUE(stepUntil(both, [&] { return b->rooms().view(aliceUnit.viewId); }));
    pair.cut(true);
    ASSERT_TRUE(stepUntil(both, [&] { return a->rooms().player(bobActor) && !a->rooms().player(bobActor)->active; }, 5));
    for (int i = 0; i < 15; ++i) aliceUnit.rpc("Record", RpcTarget::Others, i);
    stepFor(both, 0.5);
    EXPECT_FALSE(hasEvent(*a, K::PlayerLeft)) << "15 are within the bound";
    for (int i = 15; i < 30; ++i) aliceUnit.rpc("Record", RpcTarget::Others, i);
    ASSERT_TRUE(stepUntil(both, [&] { return hasEvent(*a, K::PlayerLeft, bobActor); }, 3)) << "given up long before the grace ends";
    EXPECT_TRUE(pair.server.logged(rooms::RoomLogic::kOverflowReason));
    pair.cut(false);
    ASSERT_TRUE(stepUntil(both, [&] { return hasEvent(*b, K::LeftRoom); }, 10));
    EXPECT_FALSE(b->rooms().inRoom());
    EXPECT_TRUE(b->calls().lines.empty()) << "nothing half-replayed";
}

} // namespace
} // namespace cb::test
