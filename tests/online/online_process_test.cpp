// Whole online battles in separate processes: two practice opponents (castle-battle --headless
// --bot) meet through castle-rooms and play to the end, directly and through a proxy that loses,
// delays and reorders traffic. Both must show the same battle: the same winner and duration, the
// kill counters swapped, every kill notice and every broken part seen on both sides, and no honest
// request refused. Then what players do to a battle from outside: one game stopped for a while and
// resumed, one killed, one told to stop, the room service stopped and started again. However it
// goes, both devices end the same way: one VICTORY and one DEFEAT, or the same stated reason on
// both; never one device's VICTORY alone.

#include "../rooms/fault_proxy.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

namespace cb::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Child {
    pid_t pid = -1;
    std::string out;  // file holding its standard output and error
};

Child spawnChild(const std::vector<std::string>& args, const std::string& out) {
    Child c;
    c.out = out;
    c.pid = fork();
    if (c.pid == 0) {
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return c;
}

std::string readAll(const std::string& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool waitFor(const std::string& file, const std::string& text, double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        if (readAll(file).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Exit status, or -1 when it did not end in time (then it is killed).
int finish(Child& c, double seconds) {
    if (c.pid <= 0) return -1;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        int status = 0;
        if (waitpid(c.pid, &status, WNOHANG) == c.pid) {
            c.pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(c.pid, SIGKILL);
    waitpid(c.pid, nullptr, 0);
    c.pid = -1;
    return -1;
}

// castle-rooms as its own process, on a free port or a given one (to start it again where it was).
struct RoomsProcess {
    Child child;
    int port = -1;
    std::string log;
    RoomsProcess(const std::string& dir, int grace, int atPort = 0) {
        log = dir + "/rooms.log";
        child = spawnChild({CASTLE_ROOMS_BIN, "--bind", "127.0.0.1", "--port", std::to_string(atPort), "--grace", std::to_string(grace),
                            "--log", log},
                           dir + "/rooms.out");
        std::smatch m;
        const auto end = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < end) {
            const std::string text = readAll(log);
            // The last start's line: the log is appended to across restarts.
            const size_t at = text.rfind("listening on");
            std::string tail = at == std::string::npos ? std::string() : text.substr(at);
            if (std::regex_search(tail, m, std::regex("listening on [0-9.]+:([0-9]+)")) && (atPort == 0 || std::stoi(m[1]) == atPort)) {
                port = std::stoi(m[1].str());
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~RoomsProcess() { stop(); }
    void stop() {
        if (child.pid > 0) {
            kill(child.pid, SIGTERM);
            finish(child, 10);
        }
    }
};

struct Bot {
    std::string who;
    Child child;
    std::string text() const { return readAll(child.out); }
};

Bot startBot(const std::string& dir, const std::string& who, int seed, int port, double speed) {
    // A coarser frame keeps the two fast-paced games light on a shared machine.
    return {who, spawnChild({CASTLE_GAME_BIN, "--headless", "--bot", "--dt", "0.04", "--bot-speed", std::to_string(speed), "--bot-seconds",
                             "2400", "--seed", std::to_string(seed), "--rooms", "127.0.0.1:" + std::to_string(port), "--pref",
                             "Username=string:" + who},
                            dir + "/" + who + ".txt")};
}

// The two opponents: Ann makes the room (the master side), Ben joins it (the client side).
struct Pair {
    Bot ann, ben;
    Pair(const std::string& dir, int port, double speed) : ann(startBot(dir, "Ann", 1, port, speed)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ben = startBot(dir, "Ben", 2, port, speed);
    }
    ~Pair() {
        finish(ann.child, 0);
        finish(ben.child, 0);
    }
    bool bothStarted(double seconds) const {
        return waitFor(ann.child.out, "battle started", seconds) && waitFor(ben.child.out, "battle started", seconds);
    }
};

std::string tempDir(const std::string& name) {
    fs::path dir = fs::temp_directory_path() / ("castle-online-" + name + "-" + std::to_string(getpid()));
    fs::remove_all(dir);  // of an earlier run
    fs::create_directories(dir);
    return dir.string();
}

// How one device's battle ended, read from its report's last line.
struct Ending {
    bool decided = false;  // VICTORY or DEFEAT
    std::string title, side, winner, duration, reason;
    int enemies = -1, lost = -1, notices = -1, ownBroken = -1, enemyBroken = -1;
};

std::string lastLine(const std::string& text) {
    size_t end = text.find_last_not_of("\n");
    if (end == std::string::npos) return {};
    size_t begin = text.rfind('\n', end);
    return text.substr(begin == std::string::npos ? 0 : begin + 1, end - (begin == std::string::npos ? 0 : begin + 1) + 1);
}

// The report's last line is its result: "RESULT VICTORY ..." / "RESULT DEFEAT ..." (a reason such
// as "the opponent left" at its end), or "RESULT NONE (why)".
std::optional<Ending> endingOf(const std::string& text) {
    const std::string line = lastLine(text);
    static const std::regex decided(R"(RESULT (VICTORY|DEFEAT) as the (\w+) side; the (\w+) side won; duration ([0-9:]+), enemies killed (\d+|-), units lost (\d+|-);.*kill notices (\d+); broken parts: own (\d+), enemy (\d+)(; (.*))?$)");
    static const std::regex none(R"(RESULT NONE \((.*)\)$)");
    std::smatch m;
    Ending e;
    if (std::regex_search(line, m, decided)) {
        e.decided = true;
        e.title = m[1];
        e.side = m[2];
        e.winner = m[3];
        e.duration = m[4];
        // The panel shows "-" for a count it has nothing for (a battle ended by a leave).
        e.enemies = m[5] == "-" ? -1 : std::stoi(m[5]);
        e.lost = m[6] == "-" ? -1 : std::stoi(m[6]);
        e.notices = std::stoi(m[7]);
        e.ownBroken = std::stoi(m[8]);
        e.enemyBroken = std::stoi(m[9]);
        e.reason = m[11];
        return e;
    }
    if (std::regex_search(line, m, none)) {
        e.title = "NONE";
        e.reason = m[1];
        return e;
    }
    return std::nullopt;
}

// One battle as both devices saw it, played to its end by the castles.
void expectTheSameWholeBattle(const Ending& x, const Ending& y) {
    ASSERT_TRUE(x.decided && y.decided) << x.title << " (" << x.reason << ") / " << y.title << " (" << y.reason << ")";
    EXPECT_NE(x.side, y.side);
    EXPECT_EQ(x.winner, y.winner) << "the same winner on both devices";
    EXPECT_NE(x.title, y.title);
    EXPECT_EQ(x.duration, y.duration);
    EXPECT_EQ(x.enemies, y.lost);
    EXPECT_EQ(x.lost, y.enemies);
    // Every kill of the opponent's units was announced on each side, once.
    EXPECT_EQ(x.notices, x.enemies);
    EXPECT_EQ(y.notices, y.enemies);
    // Every broken part was seen broken on both devices.
    EXPECT_EQ(x.ownBroken, y.enemyBroken);
    EXPECT_EQ(x.enemyBroken, y.ownBroken);
    EXPECT_GT(x.ownBroken + x.enemyBroken, 0);
    EXPECT_EQ(x.reason, "");
    EXPECT_EQ(y.reason, "");
}

// However the battle went, both devices end alike: one VICTORY and one DEFEAT of one battle, or no
// result on either for the same stated reason.
void expectTheSameEnding(const Ending& x, const Ending& y) {
    if (x.decided || y.decided) {
        ASSERT_TRUE(x.decided && y.decided) << "one device's " << (x.decided ? x.title : y.title) << " alone; the other: RESULT "
                                           << (x.decided ? y.title : x.title) << " (" << (x.decided ? y.reason : x.reason) << ")";
        EXPECT_NE(x.title, y.title);
        EXPECT_EQ(x.winner, y.winner);
        EXPECT_EQ(x.duration, y.duration);
        return;
    }
    EXPECT_FALSE(x.reason.empty());
    EXPECT_EQ(x.reason, y.reason) << "both devices give the same reason";
}

// Waits for both games to end (the first within `seconds`), then expectTheSameEnding.
void expectBothEndAlike(Pair& pair, double seconds) {
    finish(pair.ann.child, seconds);
    finish(pair.ben.child, 60);
    const std::string ta = pair.ann.text(), tb = pair.ben.text();
    SCOPED_TRACE("Ann's report:\n" + ta + "\nBen's report:\n" + tb);
    auto x = endingOf(ta), y = endingOf(tb);
    ASSERT_TRUE(x);
    ASSERT_TRUE(y);
    expectTheSameEnding(*x, *y);
}

// Both reports end with their result; neither logs a refusal of an honest request.
void expectHonestReports(const std::string& ta, const std::string& tb) {
    for (const std::string* t : {&ta, &tb}) {
        EXPECT_EQ(t->find("refused"), std::string::npos) << *t;
        EXPECT_NE(lastLine(*t).find("RESULT "), std::string::npos) << "the last line is the result:\n" << *t;
    }
}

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

// A bad link: 30 % loss, 300 ms delay, reordering. The two still meet, and the battle either
// finishes or ends on both devices with the same stated reason.
TEST(OnlineProcesses, ABadLinkMeetsAndEndsTheSameOnBoth) {
    const std::string dir = tempDir("bad-link");
    RoomsProcess rooms(dir, 20);
    ASSERT_GT(rooms.port, 0);
    FaultProxy proxy(static_cast<uint16_t>(rooms.port), {0.3, 300, 60, 0.02, 0.1, false}, 11);
    Pair pair(dir, proxy.port(), 10);
    EXPECT_TRUE(pair.bothStarted(120)) << pair.ann.text() << pair.ben.text();
    expectBothEndAlike(pair, 420);
    if (!::testing::Test::HasFailure()) fs::remove_all(dir);  // kept to look into otherwise
}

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
