// What the two-process online tests share: castle-rooms and two practice opponents
// (castle-battle --headless --bot) started as children, their reports read back, and the checks that
// both devices saw the same battle or the same ending.
#pragma once

#include "../rooms/child_process.h"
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
#include <string>
#include <thread>
#include <vector>

namespace cb::test::process {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using test::Child;
using test::finish;
using test::readAll;
using test::spawnChild;
using test::waitFor;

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

inline Bot startBot(const std::string& dir, const std::string& who, int seed, int port, double speed) {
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

inline std::string tempDir(const std::string& name) {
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

inline std::string lastLine(const std::string& text) {
    size_t end = text.find_last_not_of("\n");
    if (end == std::string::npos) return {};
    size_t begin = text.rfind('\n', end);
    return text.substr(begin == std::string::npos ? 0 : begin + 1, end - (begin == std::string::npos ? 0 : begin + 1) + 1);
}

// The report's last line is its result: "RESULT VICTORY ..." / "RESULT DEFEAT ..." (a reason such
// as "the opponent left" at its end), or "RESULT NONE (why)".
inline std::optional<Ending> endingOf(const std::string& text) {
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
inline void expectTheSameWholeBattle(const Ending& x, const Ending& y) {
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
inline void expectTheSameEnding(const Ending& x, const Ending& y) {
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
inline void expectBothEndAlike(Pair& pair, double seconds) {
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
inline void expectHonestReports(const std::string& ta, const std::string& tb) {
    for (const std::string* t : {&ta, &tb}) {
        EXPECT_EQ(t->find("refused"), std::string::npos) << *t;
        EXPECT_NE(lastLine(*t).find("RESULT "), std::string::npos) << "the last line is the result:\n" << *t;
    }
}

} // namespace cb::test::process
