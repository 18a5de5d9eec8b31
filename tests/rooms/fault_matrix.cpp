/*
 * Plays one cell of the loss and delay matrix from end to end: two devices join a room through a
 * FaultProxy, each makes an object, and numbered calls cross while both objects stream. The
 * numbers let the receiving side prove that nothing was lost, doubled or swapped. The proxy's own
 * counters are checked last, to show that the link really was spoiled. Each waiting step attaches
 * story() to its failure.
 */
#include "fault_matrix.h"

#include "fault_proxy.h"

#include <gtest/gtest.h>

namespace cb::test {

// Streamed into the assertions, so gtest builds this text only when one of them fails.
std::string story(const std::vector<Device*>& devices, const TestServer& server) {
    std::string out;
    for (Device* d : devices) {
        out += "\n" + d->rooms().nickname() + ":";
        for (auto& e : d->rooms().events()) out += std::string(" [") + roomEventName(e.kind) + " " + std::to_string(e.actor) + " " + e.text + "]";
        for (auto& [why, n] : d->rooms().stats().dropped) out += " {dropped " + why + " x" + std::to_string(n) + "}";
    }
    for (auto& l : server.lines()) out += "\nserver: " + l;
    for (auto& [why, n] : server.server.stats().dropped) out += "\nserver dropped " + why + " x" + std::to_string(n);
    return out;
}

void callsArriveOnceInOrderThrough(const FaultCell& cell, uint64_t seed) {
    rooms::ServerConfig config = testServerConfig();
    config.peerTimeoutMs = 10000;
    TestServer server(config);
    // Jitter is a fifth of the delay, so 150 ms brings up to 30 ms more. Doubling at 2 % and
    // reordering at 5 % apply in every cell, even the one without loss or delay.
    FaultSettings f{cell.loss, cell.delayMs, cell.delayMs / 5, 0.02, 0.05, false};
    FaultProxy proxy(server.port(), f, seed);
    auto a = makeDevice(proxy.port(), "alice", "lobby", 10000), b = makeDevice(proxy.port(), "bob", "lobby", 10000);
    for (Device* d : {a.get(), b.get()}) {
        RoomsSettings s = d->rooms().settings();
        s.connectSeconds = 60;
        d->rooms().setSettings(s);
        d->rooms().setStreamRate(15);
    }
    std::vector<Device*> both{a.get(), b.get()};
    // The bounds below only keep a broken service from hanging the test: a loaded machine at 20 %
    // loss and 150 ms delay may take a while.
    ASSERT_TRUE(meet(both, 2, 90)) << story(both, server);
    NetworkView& unit = *a->rooms().instantiate("net_unit", {}, {})->getComponent<NetworkView>();
    NetworkView& back = *b->rooms().instantiate("net_unit", {}, {})->getComponent<NetworkView>();
    // Both sides must know both objects before the calls begin, because the next predicate
    // dereferences bob's copy of alice's unit without a null check.
    ASSERT_TRUE(stepUntil(both, [&] { return b->rooms().view(unit.viewId) && a->rooms().view(back.viewId); }, 90)) << story(both, server);

    // Calls both ways, a few a frame, while both stream.
    const int kCalls = 60;
    int sent = 0, frames = 0;
    ASSERT_TRUE(stepUntil(both, [&] {
        // Sends one call each way on every second run of the predicate, so the 60 calls are spread
        // over 120 runs and mix with the stream. Once sent reaches 60 the predicate only waits.
        if (sent < kCalls && ++frames % 2 == 0) {
            unit.rpc("Record", RpcTarget::Others, sent);
            back.rpc("Record", RpcTarget::Master, sent);
            ++sent;
        }
        // At least, not exactly: a doubled call must not stall the wait, and the exact counts are
        // checked after the pause below.
        return b->calls().lines.size() >= size_t(kCalls) && a->calls().lines.size() >= size_t(kCalls) &&
               unitOf(*b, unit.viewId)->read.size() >= 10;
    }, 120)) << "calls at bob " << b->calls().lines.size() << ", at alice " << a->calls().lines.size() << story(both, server);
    stepFor(both, 0.3);  // anything doubled would show up now
    ASSERT_EQ(b->calls().lines.size(), size_t(kCalls));
    ASSERT_EQ(a->calls().lines.size(), size_t(kCalls));
    // Line i must carry the number i, so a lost, repeated or swapped call shows at its position.
    for (int i = 0; i < kCalls; ++i) {
        EXPECT_EQ(b->calls().lines[size_t(i)], "Record 1 " + std::to_string(i) + " on " + std::to_string(unit.viewId));
        EXPECT_EQ(a->calls().lines[size_t(i)], "Record 2 " + std::to_string(i) + " on " + std::to_string(back.viewId));
    }
    for (auto [reader, id] : {std::pair{b.get(), unit.viewId}, std::pair{a.get(), back.viewId}}) {
        NetUnit* r = unitOf(*reader, id);
        // Strictly rising values allow gaps, since a stream may skip lost packets, but not a
        // repeat or a step back.
        for (size_t i = 1; i < r->read.size(); ++i) {
            ASSERT_LT(r->read[i - 1], r->read[i]);
        }
        EXPECT_EQ(r->mismatches, 0) << "every packet rebuilt exactly";
    }
    // A link that loses a fifth of its datagrams still works: it is never taken for dropped.
    EXPECT_EQ(countEvents(*a, RoomEvent::Kind::ConnectionInterrupted) + countEvents(*b, RoomEvent::Kind::ConnectionInterrupted), 0)
        << story(both, server);
    if (cell.loss > 0) {
        EXPECT_GT(proxy.counts().dropped, 0u);
    }
    // Checked without a condition, as doubling and reordering are switched on in every cell.
    EXPECT_GT(proxy.counts().duplicated + proxy.counts().reordered, 0u);
}

} // namespace cb::test
