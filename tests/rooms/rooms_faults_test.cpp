// The room service through a spoiling proxy: loss, delay with jitter, duplication and reordering.
// In every cell of loss {0, 5, 20 %} x delay {0, 50, 150 ms} no remote call is lost, doubled or
// reordered, and streams stay newest-wins with exactly the owner's values. Then a client's traffic
// is cut mid-game and restored: it takes its seat back.

#include "fault_matrix.h"
#include "fault_proxy.h"
#include "rooms_rig.h"

#include <gtest/gtest.h>

namespace cb::test {
namespace {

using K = RoomEvent::Kind;

class FaultMatrix : public ::testing::TestWithParam<FaultCell> {};

TEST_P(FaultMatrix, CallsArriveOnceInOrderAndStreamsStayNewestWins) { callsArriveOnceInOrderThrough(GetParam()); }

INSTANTIATE_TEST_SUITE_P(LossByDelay, FaultMatrix,
                         ::testing::ValuesIn(kFaultCells), [](const ::testing::TestParamInfo<FaultCell>& p) { return p.param.name(); });

// A link that loses a quarter of its datagrams still works: calls and the server's answers get
// through within a few resends. Neither side may count it as dropped, however the losses fall
// over a long run: a dropped link costs a reconnect, and the battle waits for it.
TEST(LossyLink, IsNeverTakenForDropped) {
    rooms::ServerConfig config = testServerConfig();
    config.peerTimeoutMs = 5000;
    TestServer server(config);
    FaultProxy proxy(server.port(), FaultSettings{0.25, 150, 30, 0.02, 0.05, false}, 99);
    auto a = makeDevice(proxy.port(), "alice", "lobby", 5000), b = makeDevice(proxy.port(), "bob", "lobby", 5000);
    std::vector<Device*> both{a.get(), b.get()};
    for (Device* d : both) {
        RoomsSettings s = d->rooms().settings();
        s.connectSeconds = 60;
        d->rooms().setSettings(s);
    }
    ASSERT_TRUE(meet(both, 2, 60)) << story(both, server);
    NetworkView* starter = a->rooms().view(1);
    ASSERT_TRUE(starter);
    // Now and then a call, as in a battle: the link idles between them.
    int sent = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(25);
    while (std::chrono::steady_clock::now() < end) {
        starter->rpc("Record", RpcTarget::Others, sent++);
        b->rooms().view(1)->rpc("Record", RpcTarget::Master, sent);
        stepFor(both, 0.7);
    }
    EXPECT_EQ(countEvents(*a, K::ConnectionInterrupted) + countEvents(*b, K::ConnectionInterrupted), 0) << story(both, server);
    EXPECT_FALSE(hasEvent(*a, K::PlayerConnection)) << story(both, server);
    EXPECT_FALSE(hasEvent(*b, K::PlayerConnection));
    ASSERT_TRUE(stepUntil(both, [&] { return b->calls().lines.size() == size_t(sent) && a->calls().lines.size() == size_t(sent); }, 30));
    EXPECT_GT(proxy.counts().dropped, 100u);
}

// Bob's traffic goes through a proxy that is cut for longer than either side waits for a silent
// peer, then restored within the grace period.
TEST(SeatKeeping, ACutConnectionTakesItsSeatBack) {
    rooms::ServerConfig config = testServerConfig();
    config.peerTimeoutMs = 800;
    TestServer server(config);
    FaultProxy proxy(server.port(), {});
    auto a = makeDevice(server.port(), "alice", "lobby", 800), b = makeDevice(proxy.port(), "bob", "lobby", 800);
    std::vector<Device*> both{a.get(), b.get()};
    ASSERT_TRUE(meet(both));
    int bobActor = b->rooms().localActor();
    NetworkView& bobUnit = *b->rooms().instantiate("net_unit", {4, 0, 4}, {})->getComponent<NetworkView>();
    int bobView = bobUnit.viewId;
    ASSERT_TRUE(stepUntil(both, [&] { return a->rooms().view(bobView); }));

    proxy.set({0, 0, 0, 0, 0, true});
    ASSERT_TRUE(stepUntil(both, [&] { return hasEvent(*b, K::ConnectionInterrupted) && hasEvent(*a, K::PlayerConnection, bobActor); }, 5));
    EXPECT_TRUE(b->rooms().isConnected()) << "still connected for the game while the seat is kept";
    EXPECT_TRUE(b->rooms().inRoom());
    EXPECT_FALSE(a->rooms().player(bobActor)->active);
    // Bob calls while cut off: kept and sent once the link is back.
    bobUnit.rpc("Record", RpcTarget::Master, 77);
    stepFor(both, 1.0);
    proxy.set({});
    ASSERT_TRUE(stepUntil(both, [&] { return hasEvent(*b, K::ConnectionResumed); }, 10));
    ASSERT_TRUE(stepUntil(both, [&] { return a->rooms().player(bobActor)->active && !a->calls().lines.empty(); }));
    EXPECT_EQ(b->rooms().localActor(), bobActor) << "the same actor number";
    EXPECT_TRUE(b->rooms().view(bobView)) << "its objects kept";
    EXPECT_TRUE(a->rooms().view(bobView));
    EXPECT_FALSE(hasEvent(*a, K::PlayerLeft)) << "the others never heard 'player left'";
    EXPECT_FALSE(hasEvent(*b, K::LeftRoom));
    EXPECT_EQ(a->calls().lines.back(), "Record 2 77 on " + std::to_string(bobView));
    // Streams run again both ways.
    size_t reads = unitOf(*a, bobView)->read.size();
    ASSERT_TRUE(stepUntil(both, [&] { return unitOf(*a, bobView)->read.size() > reads + 2; }));
}

// The seat is kept for the grace period, no shorter and no longer: from the moment the others
// hear the player is away to the moment they hear it left is the grace period, give or take the
// server's sweep (a tenth of a second) and a loaded machine's frame.
TEST(SeatKeeping, AfterTheGracePeriodTheOthersHearPlayerLeft) {
    rooms::ServerConfig config = testServerConfig();
    config.peerTimeoutMs = 600;
    config.graceSeconds = 1.5;
    TestServer server(config);
    FaultProxy proxy(server.port(), {});
    auto a = makeDevice(server.port(), "alice", "lobby", 600), b = makeDevice(proxy.port(), "bob", "lobby", 600);
    std::vector<Device*> both{a.get(), b.get()};
    ASSERT_TRUE(meet(both));
    int bobView = b->rooms().instantiate("net_unit", {}, {})->getComponent<NetworkView>()->viewId;
    ASSERT_TRUE(stepUntil(both, [&] { return a->rooms().view(bobView); }));
    proxy.set({0, 0, 0, 0, 0, true});
    ASSERT_TRUE(stepUntil(both, [&] { return hasEvent(*a, K::PlayerConnection, 2); }, 5));
    const auto away = std::chrono::steady_clock::now();
    ASSERT_TRUE(stepUntil(both, [&] { return hasEvent(*a, K::PlayerLeft, 2); }, 4 * config.graceSeconds));
    const double kept = std::chrono::duration<double>(std::chrono::steady_clock::now() - away).count();
    EXPECT_GE(kept, config.graceSeconds - 0.1) << "the seat went before its grace period was over";
    EXPECT_LT(kept, config.graceSeconds + 0.9) << "the seat was kept well past its grace period";
    EXPECT_EQ(a->rooms().view(bobView), nullptr) << "the leaver's objects go";
    EXPECT_TRUE(a->rooms().isMasterClient());
    proxy.set({});
    // Bob comes back to a seat that is gone: connected, out of the room.
    ASSERT_TRUE(stepUntil(both, [&] { return hasEvent(*b, K::LeftRoom); }, 10));
    EXPECT_FALSE(b->rooms().inRoom());
    EXPECT_EQ(b->rooms().view(bobView), nullptr);
}

// When the master leaves, the next master is a player who is there: an away one (earlier in join
// order) is passed over, since it could not start or run anything.
TEST(SeatKeeping, TheMasterLeavingHandsOverToAnActivePlayerNotAnAwayOne) {
    rooms::ServerConfig config = testServerConfig();
    config.peerTimeoutMs = 600;
    TestServer server(config);
    FaultProxy proxy(server.port(), {});
    auto a = makeDevice(server.port(), "alice", "lobby", 600), b = makeDevice(proxy.port(), "bob", "lobby", 600),
         c = makeDevice(server.port(), "carol", "lobby", 600);
    std::vector<Device*> all{a.get(), b.get(), c.get()};
    ASSERT_TRUE(meet(all, 3));
    const int bob = b->rooms().localActor(), carol = c->rooms().localActor();
    ASSERT_LT(bob, carol) << "bob comes first in join order";
    proxy.set({0, 0, 0, 0, 0, true});
    ASSERT_TRUE(stepUntil(all, [&] { return hasEvent(*a, K::PlayerConnection, bob) && hasEvent(*c, K::PlayerConnection, bob); }, 5));
    a->rooms().leaveRoom();
    ASSERT_TRUE(stepUntil(all, [&] { return hasEvent(*c, K::MasterSwitched); }, 5));
    EXPECT_TRUE(c->rooms().isMasterClient());
    EXPECT_EQ(c->rooms().masterActor(), carol);
    EXPECT_TRUE(server.logged("actor " + std::to_string(carol) + " (carol) is the master client"));
    // Bob, back, finds carol in charge.
    proxy.set({});
    ASSERT_TRUE(stepUntil(all, [&] { return hasEvent(*b, K::ConnectionResumed); }, 10));
    EXPECT_FALSE(b->rooms().isMasterClient());
    EXPECT_EQ(b->rooms().masterActor(), carol);
}

// Leaving while the connection is down gives the seat up as soon as the link is back, without
// waiting out the grace period.
TEST(SeatKeeping, LeavingWhileAwayGivesTheSeatUpOnReturn) {
    rooms::ServerConfig config = testServerConfig();
    config.peerTimeoutMs = 800;
    TestServer server(config);
    FaultProxy proxy(server.port(), {});
    auto a = makeDevice(server.port(), "alice", "lobby", 800), b = makeDevice(proxy.port(), "bob", "lobby", 800);
    std::vector<Device*> both{a.get(), b.get()};
    ASSERT_TRUE(meet(both));
    proxy.set({0, 0, 0, 0, 0, true});
    ASSERT_TRUE(stepUntil(both, [&] { return b->rooms().isReconnecting() && hasEvent(*a, K::PlayerConnection, 2); }, 5));
    b->rooms().leaveRoom();
    EXPECT_FALSE(b->rooms().inRoom());
    EXPECT_TRUE(hasEvent(*b, K::LeftRoom));
    proxy.set({});
    ASSERT_TRUE(stepUntil(both, [&] { return hasEvent(*a, K::PlayerLeft, 2); }, 10));
    ASSERT_TRUE(stepUntil(both, [&] { return b->rooms().isConnected() && !b->rooms().isReconnecting(); }, 5));
    stepFor(both, 0.3);
    EXPECT_FALSE(b->rooms().inRoom());
    EXPECT_EQ(countEvents(*b, K::LeftRoom), 1);
    EXPECT_EQ(countEvents(*b, K::JoinedRoom), 1) << "only the first join";
    EXPECT_EQ(countEvents(*b, K::ConnectionResumed), 0);
    EXPECT_EQ(a->rooms().playerCount(), 1);
}

// What a device queued on its last frame still leaves when it goes: calls to the others, then its
// leave, sent by disconnect() or by the game shutting down, over a clean or a lossy link. The
// calls arrive once and in order and the others hear it leave long before the server's timeout.
struct Ending {
    const char* name;
    double loss, delayMs;
    bool shutDown;  // the game goes away (else disconnect())
};
class QueuedAtTheEnd : public ::testing::TestWithParam<Ending> {};

TEST_P(QueuedAtTheEnd, CallsAndTheLeaveStillGo) {
    const Ending e = GetParam();
    rooms::ServerConfig config = testServerConfig();
    config.peerTimeoutMs = 8000;  // a leave heard sooner than this came from the device itself
    TestServer server(config);
    FaultProxy proxy(server.port(), FaultSettings{e.loss, e.delayMs, e.delayMs / 5, 0, 0, false}, 77);
    auto a = makeDevice(proxy.port(), "alice", "lobby", 8000), b = makeDevice(server.port(), "bob", "lobby", 8000);
    RoomsSettings s = a->rooms().settings();
    s.connectSeconds = 30;
    s.closeSeconds = 4;
    a->rooms().setSettings(s);
    ASSERT_TRUE(meet({a.get(), b.get()}, 2, 30));
    const int alice = a->rooms().localActor();
    NetworkView* starter = a->rooms().view(1);
    ASSERT_TRUE(starter);
    const int kCalls = 12;
    for (int i = 0; i < kCalls; ++i) starter->rpc("Record", RpcTarget::Others, i);
    a->rooms().leaveRoom();
    const auto t0 = std::chrono::steady_clock::now();
    if (e.shutDown) a.reset();
    else a->rooms().disconnect();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(took, s.closeSeconds + 0.5);
    if (!e.shutDown) {
        EXPECT_FALSE(a->rooms().isConnected());
    }

    ASSERT_TRUE(stepUntil({b.get()}, [&] { return b->calls().lines.size() >= size_t(kCalls) && hasEvent(*b, K::PlayerLeft, alice); }, 4))
        << b->calls().lines.size() << " calls at bob";
    stepFor({b.get()}, 0.2);
    ASSERT_EQ(b->calls().lines.size(), size_t(kCalls));
    for (int i = 0; i < kCalls; ++i)
        EXPECT_EQ(b->calls().lines[i], "Record " + std::to_string(alice) + " " + std::to_string(i) + " on 1");
    EXPECT_TRUE(b->rooms().isMasterClient());
}

INSTANTIATE_TEST_SUITE_P(Endings, QueuedAtTheEnd,
                         ::testing::Values(Ending{"shutdown", 0, 0, true}, Ending{"disconnect", 0, 0, false},
                                           Ending{"shutdown_lossy", 0.15, 40, true},
                                           Ending{"disconnect_lossy", 0.15, 40, false}),
                         [](const auto& p) { return std::string(p.param.name); });

// With the server out of reach, going away waits no longer than the close bound.
TEST(QueuedAtTheEnd, AnUnreachableServerIsGivenUpOnAtTheBound) {
    TestServer server(testServerConfig());
    FaultProxy proxy(server.port(), {});
    auto a = makeDevice(proxy.port(), "alice"), b = makeDevice(server.port(), "bob");
    RoomsSettings s = a->rooms().settings();
    s.closeSeconds = 0.6;
    a->rooms().setSettings(s);
    ASSERT_TRUE(meet({a.get(), b.get()}));
    proxy.set({0, 0, 0, 0, 0, true});
    a->rooms().view(1)->rpc("Record", RpcTarget::Others, 1);
    const auto t0 = std::chrono::steady_clock::now();
    a.reset();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(took, 0.5) << "it waited for an acknowledgement";
    EXPECT_LT(took, 0.9);
}

} // namespace
} // namespace cb::test
