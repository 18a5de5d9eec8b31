// A few minutes of room traffic through the spoiling proxy (5 % loss, 50 ms delay with jitter,
// duplicates, reordering): three rooms at a time meet, call and stream, leave and meet again with
// other partners. Every call arrives once and in order, every stream packet is rebuilt exactly,
// and the server is left with nothing when everyone has gone. CASTLE_SOAK_SECONDS sets the length.

#include "fault_proxy.h"
#include "rooms_rig.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace cb::test {
namespace {

TEST(RoomsSoak, RoomsComeAndGoUnderLossAndDelay) {
    double seconds = 150;
    // Text that is not a number gives 0, the loop below never runs, and the check on the number of
    // cycles at the end fails.
    if (const char* s = std::getenv("CASTLE_SOAK_SECONDS")) seconds = std::atof(s);
    rooms::ServerConfig config = testServerConfig();
    config.peerTimeoutMs = 10000;
    TestServer server(config);
    FaultProxy proxy(server.port(), {0.05, 50, 10, 0.01, 0.02, false}, 99);
    const int kDevices = 6;
    std::vector<std::unique_ptr<Device>> devices;
    for (int i = 0; i < kDevices; ++i) {
        std::string nick = "player";
        nick += std::to_string(i);
        devices.push_back(makeDevice(proxy.port(), nick, "lobby", 10000));
        // makeDevice allows 3 s to connect; the rest of its settings are kept.
        RoomsSettings s = devices.back()->rooms().settings();
        s.connectSeconds = 15;
        devices.back()->rooms().setSettings(s);
        devices.back()->rooms().setStreamRate(10);
    }
    std::vector<Device*> all;
    for (auto& d : devices) all.push_back(d.get());
    for (Device* d : all) d->rooms().connect("1");
    ASSERT_TRUE(stepUntil(all, [&] {
        for (Device* d : all)
            if (!d->rooms().isConnected()) return false;
        return true;
    }, 30));

    // The time is looked at only between cycles: a cycle that has begun runs to its end, so the
    // test lasts somewhat longer than asked.
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int cycle = 0;
    uint64_t calls = 0;
    while (std::chrono::steady_clock::now() < end) {
        ++cycle;
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        // Pairs shift by one each cycle.
        std::vector<std::pair<Device*, Device*>> pairs;
        std::vector<Device*> order = all;
        // Cycle 1 gives the order 1 2 3 4 5 0 and the pairs (1,2) (3,4) (5,0); cycle 2 gives (2,3)
        // (4,5) (0,1). So each device alternates between two partners, and between creating a room
        // and joining one.
        std::rotate(order.begin(), order.begin() + (cycle % kDevices), order.end());
        for (int i = 0; i < kDevices; i += 2) pairs.push_back({order[size_t(i)], order[size_t(i + 1)]});
        for (auto [a, b] : pairs) {
            // The checks below compare exact counts and positions, so each cycle has to start with
            // empty logs.
            a->calls().lines.clear();
            b->calls().lines.clear();
            a->rooms().createRoom(2);
        }
        // The partner joins by name, and the name is read from the creator's side, so every
        // creator must be in its room first.
        ASSERT_TRUE(stepUntil(all, [&] {
            for (auto [a, b] : pairs)
                if (!a->rooms().inRoom()) return false;
            return true;
        }, 30));
        for (auto [a, b] : pairs) b->rooms().joinRoom(a->rooms().roomName());
        bool met = stepUntil(all, [&] {
            for (auto [a, b] : pairs)
                if (!b->rooms().inRoom() || a->rooms().playerCount() != 2) return false;
            return true;
        }, 30);
        // Each device's state is printed before the ASSERT, which leaves the test at once.
        if (!met)
            for (auto [a, b] : pairs)
                for (Device* d : {a, b}) {
                    std::string events;
                    for (auto& e : d->rooms().events()) events += std::string(roomEventName(e.kind)) + "(" + e.text + ") ";
                    ADD_FAILURE() << d->rooms().nickname() << " in room " << d->rooms().inRoom() << " " << d->rooms().roomName()
                                  << " players " << d->rooms().playerCount() << ": " << events;
                }
        ASSERT_TRUE(met);
        auto report = [&] {
            for (Device* d : all) {
                std::string events;
                for (auto& e : d->rooms().events()) events += std::string(roomEventName(e.kind)) + "(" + e.text + ") ";
                ADD_FAILURE() << d->rooms().nickname() << " calls " << d->calls().lines.size() << " dropped "
                              << ::testing::PrintToString(d->rooms().stats().dropped) << ": " << events;
            }
            ADD_FAILURE() << "server dropped " << ::testing::PrintToString(server.server.stats().dropped);
        };
        std::vector<std::pair<int, int>> views;  // a's unit, b's unit per pair
        for (auto [a, b] : pairs) {
            int va = 0, vb = 0;
            // va ends up as the id of the last of the 30 units. Only that one is moved and called;
            // the others add objects and stream load.
            for (int k = 0; k < 30; ++k) va = a->rooms().instantiate("net_unit", {float(k), 0, 0}, {})->getComponent<NetworkView>()->viewId;
            vb = b->rooms().instantiate("net_unit", {}, {})->getComponent<NetworkView>()->viewId;
            views.push_back({va, vb});
        }
        const int kCalls = 100;
        int sent = 0, frames = 0;
        bool called = stepUntil(all, [&] {
            ++frames;
            for (size_t p = 0; p < pairs.size(); ++p) {
                auto [a, b] = pairs[p];
                NetworkView* ua = a->rooms().view(views[p].first);
                NetworkView* ub = b->rooms().view(views[p].second);
                if (ua) ua->object().getComponent<NetUnit>()->position.x += 0.01f;
                // Both sides call on their own unit without checking that the partner has it yet,
                // and the counts below still require every call to arrive. The call to Master goes
                // to the device that created the room.
                if (sent < kCalls && frames % 3 == 0 && ua && ub) {
                    ua->rpc("Record", RpcTarget::Others, sent);
                    ub->rpc("Record", RpcTarget::Master, sent);
                }
            }
            // Raised once per third frame, after all pairs have used it, so the pairs send the
            // same numbers: frame 3 sends 0, frame 300 sends 99. A pair that skipped a number
            // could not reach 100 lines, and the wait would run out.
            if (frames % 3 == 0 && sent < kCalls) ++sent;
            for (auto [a, b] : pairs)
                if (a->calls().lines.size() < size_t(kCalls) || b->calls().lines.size() < size_t(kCalls)) return false;
            return true;
        }, 60);
        if (!called) report();
        ASSERT_TRUE(called);
        // The wait ended as soon as 100 lines were there; these extra frames let a call delivered
        // twice show up and break the exact counts.
        stepFor(all, 0.3);
        for (size_t p = 0; p < pairs.size(); ++p) {
            auto [a, b] = pairs[p];
            ASSERT_EQ(a->calls().lines.size(), size_t(kCalls));
            ASSERT_EQ(b->calls().lines.size(), size_t(kCalls));
            for (int i = 0; i < kCalls; ++i) {
                ASSERT_EQ(b->calls().lines[size_t(i)], "Record " + std::to_string(a->rooms().localActor()) + " " + std::to_string(i) +
                                                           " on " + std::to_string(views[p].first));
            }
            calls += 2 * kCalls;
            // This is b's copy of a's moving unit. A mismatch is a packet whose check is not half
            // its counter (7 goes with 3.5).
            NetUnit* r = unitOf(*b, views[p].first);
            ASSERT_TRUE(r);
            EXPECT_EQ(r->mismatches, 0);
            // Strictly rising counters allow gaps, since a lost stream packet is not sent again,
            // but a packet read twice or after a newer one fails.
            for (size_t i = 1; i < r->read.size(); ++i) ASSERT_LT(r->read[i - 1], r->read[i]);
        }
        for (Device* d : all) d->rooms().leaveRoom();
        // The next cycle starts only when the server has closed all three rooms, so a room that is
        // never closed fails here, in the cycle that left it.
        ASSERT_TRUE(stepUntil(all, [&] { return server.server.stats().openRooms == 0; }, 30));
    }
    // Drops for other reasons are tolerated under loss and reordering; a reason that mentions a
    // malformed message or a call fails the test.
    for (Device* d : all)
        for (auto& [reason, n] : d->rooms().stats().dropped)
            EXPECT_TRUE(reason.find("malformed") == std::string::npos && reason.find("call") == std::string::npos)
                << reason << ": " << n;
    // Destroys the games while the server still runs, so its numbers are read with nobody left.
    // The pointers in all dangle from here on.
    devices.clear();
    auto s = server.server.stats();
    EXPECT_EQ(s.openRooms, 0u);
    // Fewer than three cycles is a failure, so a very short CASTLE_SOAK_SECONDS does not pass.
    EXPECT_GT(cycle, 2);
    std::printf("soak: %d cycles, %llu calls, %llu rooms, %llu stream packets relayed, proxy dropped %llu\n", cycle,
                (unsigned long long)calls, (unsigned long long)s.roomsCreated, (unsigned long long)s.streamPacketsRelayed,
                (unsigned long long)proxy.counts().dropped);
}

} // namespace
} // namespace cb::test
