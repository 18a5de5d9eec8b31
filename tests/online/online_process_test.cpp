// Whole online battles in separate processes: two practice opponents (castle-battle --headless
// --bot) meet through castle-rooms and play to the end, directly and through a proxy that loses,
// delays and reorders traffic. Both must show the same battle: the same winner and duration, the
// kill counters swapped, every kill notice and every broken part seen on both sides, and no honest
// request refused. Then what players do to a battle from outside: one game stopped for a while and
// resumed, one killed, one told to stop, the room service stopped and started again, and a link
// that loses a third of its traffic. However it goes, both devices end the same way: one VICTORY
// and one DEFEAT, or the same stated reason on both; never one device's VICTORY alone.
#include "process_rig.h"

namespace cb::test {
namespace {

using namespace process;

void playWholeBattle(const std::string& name, const FaultSettings* faults, double speed, double seconds) {
    const std::string dir = tempDir(name);
    RoomsProcess rooms(dir, 20);
    ASSERT_GT(rooms.port, 0) << readAll(rooms.log);
    std::optional<FaultProxy> proxy;
    if (faults) proxy.emplace(static_cast<uint16_t>(rooms.port), *faults, 7);
    Pair pair(dir, proxy ? proxy->port() : rooms.port, speed);
    const int ra = finish(pair.ann.child, seconds), rb = finish(pair.ben.child, 60);
    const std::string ta = pair.ann.text(), tb = pair.ben.text();
    ASSERT_EQ(ra, 0) << ta;
    ASSERT_EQ(rb, 0) << tb;
    auto x = endingOf(ta), y = endingOf(tb);
    ASSERT_TRUE(x) << ta;
    ASSERT_TRUE(y) << tb;
    expectTheSameWholeBattle(*x, *y);
    expectHonestReports(ta, tb);
    if (proxy && faults->loss > 0) {
        EXPECT_GT(proxy->counts().dropped, 0u);
    }
    if (!::testing::Test::HasFailure()) fs::remove_all(dir);  // kept to look into otherwise
}

TEST(OnlineProcesses, WholeBattleToItsResult) { playWholeBattle("direct", nullptr, 15, 280); }

// Through a spoiling proxy: a little loss, and a fifth of the traffic lost with 150 ms of delay.
struct Link {
    const char* name;
    FaultSettings faults;
};
class OnlineThroughFaults : public ::testing::TestWithParam<Link> {};

TEST_P(OnlineThroughFaults, WholeBattleToItsResult) { playWholeBattle(GetParam().name, &GetParam().faults, 10, 400); }

INSTANTIATE_TEST_SUITE_P(Links, OnlineThroughFaults,
                         ::testing::Values(Link{"loss5_delay100", {0.05, 100, 0, 0, 0, false}},
                                           Link{"loss20_delay150", {0.2, 150, 30, 0.01, 0.02, false}}),
                         [](const auto& p) { return std::string(p.param.name); });

// A bad link: 30 % loss, 300 ms delay, reordering. The two still meet (their looks for a room
// cannot cross: the server joins or creates in one step), and the battle either finishes or ends
// on both devices with the same stated reason.
TEST(OnlineProcesses, ABadLinkMeetsAndEndsTheSameOnBoth) {
    const std::string dir = tempDir("bad-link");
    RoomsProcess rooms(dir, 20);
    ASSERT_GT(rooms.port, 0);
    FaultProxy proxy(static_cast<uint16_t>(rooms.port), {0.3, 300, 60, 0.02, 0.1, false}, 11);
    Pair pair(dir, proxy.port(), 10);
    EXPECT_TRUE(pair.bothStarted(60)) << pair.ann.text() << pair.ben.text();
    expectBothEndAlike(pair, 240);
    if (!::testing::Test::HasFailure()) fs::remove_all(dir);  // kept to look into otherwise
}

// One game stopped (SIGSTOP) for 10 s mid-battle and resumed: the other waits for it, and the
// battle goes on to one end on both, with the same duration: the wait is no part of it.
class StoppedAndResumed : public ::testing::TestWithParam<const char*> {};

TEST_P(StoppedAndResumed, BothFinishTheSameBattle) {
    const std::string dir = tempDir(std::string("sigstop-") + GetParam());
    RoomsProcess rooms(dir, 20);
    ASSERT_GT(rooms.port, 0);
    Pair pair(dir, rooms.port, 15);
    ASSERT_TRUE(pair.bothStarted(60)) << pair.ann.text() << pair.ben.text();
    Bot& stopped = std::string(GetParam()) == "master" ? pair.ann : pair.ben;
    Bot& other = &stopped == &pair.ann ? pair.ben : pair.ann;
    std::this_thread::sleep_for(std::chrono::seconds(3));
    kill(stopped.child.pid, SIGSTOP);
    std::this_thread::sleep_for(std::chrono::seconds(10));
    kill(stopped.child.pid, SIGCONT);
    const int ra = finish(pair.ann.child, 280), rb = finish(pair.ben.child, 60);
    const std::string ta = pair.ann.text(), tb = pair.ben.text();
    EXPECT_EQ(ra, 0) << ta;
    EXPECT_EQ(rb, 0) << tb;
    auto x = endingOf(ta), y = endingOf(tb);
    ASSERT_TRUE(x) << ta;
    ASSERT_TRUE(y) << tb;
    expectTheSameWholeBattle(*x, *y);
    EXPECT_NE(other.text().find("notice: Opponent's connection lost - waiting ("), std::string::npos) << other.text();
    expectHonestReports(ta, tb);
    if (!::testing::Test::HasFailure()) fs::remove_all(dir);  // kept to look into otherwise
}

INSTANTIATE_TEST_SUITE_P(Side, StoppedAndResumed, ::testing::Values("master", "client"), [](const auto& p) { return std::string(p.param); });

// One game killed (SIGKILL) mid-battle: the other shows the waiting notice while the room service
// keeps the seat (a short grace here), then its VICTORY because the opponent left, soon after the
// grace period. The killed game's report holds every line it wrote up to its end.
class KilledMidBattle : public ::testing::TestWithParam<const char*> {};

TEST_P(KilledMidBattle, TheOtherWinsBecauseTheOpponentLeft) {
    const int grace = 3;
    const std::string dir = tempDir(std::string("sigkill-") + GetParam());
    RoomsProcess rooms(dir, grace);
    ASSERT_GT(rooms.port, 0);
    Pair pair(dir, rooms.port, 15);
    ASSERT_TRUE(pair.bothStarted(60)) << pair.ann.text() << pair.ben.text();
    Bot& killed = std::string(GetParam()) == "master" ? pair.ann : pair.ben;
    Bot& other = &killed == &pair.ann ? pair.ben : pair.ann;
    std::this_thread::sleep_for(std::chrono::seconds(2));
    kill(killed.child.pid, SIGKILL);
    const auto at = Clock::now();
    EXPECT_EQ(finish(killed.child, 10), 128 + SIGKILL);
    EXPECT_NE(killed.text().find("battle started"), std::string::npos) << "each line is written out as it is made:\n" << killed.text();
    // The link's loss is noticed within the peer timeout; the seat then waits out its grace.
    EXPECT_TRUE(waitFor(other.child.out, "notice: Opponent's connection lost - waiting (", 8)) << other.text();
    EXPECT_EQ(finish(other.child, grace + 30), 0) << other.text();
    const double took = std::chrono::duration<double>(Clock::now() - at).count();
    auto e = endingOf(other.text());
    ASSERT_TRUE(e) << other.text();
    EXPECT_EQ(e->title, "VICTORY") << other.text();
    EXPECT_EQ(e->reason, "the opponent left");
    // Peer timeout, grace, the server's sweep and the bot's second on the results panel.
    EXPECT_LT(took, grace + 12.0) << other.text();
    EXPECT_EQ(other.text().find("refused"), std::string::npos) << other.text();
    if (!::testing::Test::HasFailure()) fs::remove_all(dir);  // kept to look into otherwise
}

INSTANTIATE_TEST_SUITE_P(Side, KilledMidBattle, ::testing::Values("master", "client"), [](const auto& p) { return std::string(p.param); });

// SIGTERM or SIGINT mid-battle: the bot leaves its room before it ends, so the other hears a leave
// at once (not a lost connection waited out), and its own report ends with its result.
class ToldToStop : public ::testing::TestWithParam<int> {};

TEST_P(ToldToStop, TheBotLeavesItsRoomFirst) {
    const std::string dir = tempDir("signal" + std::to_string(GetParam()));
    RoomsProcess rooms(dir, 20);
    ASSERT_GT(rooms.port, 0);
    Pair pair(dir, rooms.port, 15);
    ASSERT_TRUE(pair.bothStarted(60)) << pair.ann.text() << pair.ben.text();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    kill(pair.ben.child.pid, GetParam());
    EXPECT_EQ(finish(pair.ben.child, 10), 1) << pair.ben.text();
    EXPECT_TRUE(waitFor(rooms.log, "(Ben) left", 3)) << readAll(rooms.log);
    EXPECT_EQ(readAll(rooms.log).find("(Ben) lost its connection"), std::string::npos) << readAll(rooms.log);
    EXPECT_TRUE(waitFor(pair.ann.child.out, "OnPlayerLeftRoom() Ben", 3)) << pair.ann.text();
    auto e = endingOf(pair.ben.text());
    ASSERT_TRUE(e) << pair.ben.text();
    EXPECT_EQ(e->title, "NONE");
    EXPECT_EQ(e->reason, "stopped on a signal; the room was left");
    finish(pair.ann.child, 30);
    EXPECT_TRUE(endingOf(pair.ann.text())) << pair.ann.text();
    if (!::testing::Test::HasFailure()) fs::remove_all(dir);  // kept to look into otherwise
}

INSTANTIATE_TEST_SUITE_P(Signals, ToldToStop, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& p) { return std::string(p.param == SIGTERM ? "sigterm" : "sigint"); });

// castle-rooms out for 10 s mid-battle: stopped and started again on its port (every room and seat
// gone), or frozen (SIGSTOP) and resumed (it finds its rooms and seats as they were). Either way
// the battle goes on, or ends on both devices with the same stated reason; never one device's
// VICTORY alone.
class RoomServiceOut : public ::testing::TestWithParam<const char*> {};

TEST_P(RoomServiceOut, DecidesNothing) {
    const bool restart = std::string(GetParam()) == "restarted";
    const std::string dir = tempDir(std::string("rooms-") + GetParam());
    auto rooms = std::make_unique<RoomsProcess>(dir, 20);
    ASSERT_GT(rooms->port, 0);
    const int port = rooms->port;
    Pair pair(dir, port, 15);
    ASSERT_TRUE(pair.bothStarted(60)) << pair.ann.text() << pair.ben.text();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    if (restart) rooms->stop();
    else kill(rooms->child.pid, SIGSTOP);
    std::this_thread::sleep_for(std::chrono::seconds(10));
    if (restart) {
        rooms = std::make_unique<RoomsProcess>(dir, 20, port);
        ASSERT_EQ(rooms->port, port) << readAll(rooms->log);
    } else {
        kill(rooms->child.pid, SIGCONT);
    }
    expectBothEndAlike(pair, 280);
    if (!::testing::Test::HasFailure()) fs::remove_all(dir);  // kept to look into otherwise
}

INSTANTIATE_TEST_SUITE_P(Ways, RoomServiceOut, ::testing::Values("restarted", "frozen"), [](const auto& p) { return std::string(p.param); });

} // namespace
} // namespace cb::test
