// Whole online battles in separate processes: two practice opponents (castle-battle --headless
// --bot) meet through a room server and play to the end, directly and through a proxy that loses
// and delays traffic. Both must show the same battle: the same winner and duration, the kill
// counters swapped, every kill notice and every broken part seen on both sides.

#include "../rooms/fault_proxy.h"
#include "../rooms/rooms_rig.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace cb::test {
namespace {

namespace fs = std::filesystem;

struct Child {
    pid_t pid = -1;
    std::string out;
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

int finish(Child& c, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (waitpid(c.pid, &status, WNOHANG) == c.pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(c.pid, SIGKILL);
    waitpid(c.pid, nullptr, 0);
    return -1;
}

struct Result {
    std::string title, side, winner, duration;
    int enemies = -1, lost = -1, notices = -1, ownBroken = -1, enemyBroken = -1;
};

std::optional<Result> resultOf(const std::string& text) {
    std::regex re(R"(RESULT (\w+) as the (\w+) side; the (\w+) side won; duration ([0-9:]+), enemies killed (\d+), units lost (\d+);.*kill notices (\d+); broken parts: own (\d+), enemy (\d+))");
    std::smatch m;
    if (!std::regex_search(text, m, re)) return std::nullopt;
    return Result{m[1], m[2], m[3], m[4], std::stoi(m[5]), std::stoi(m[6]), std::stoi(m[7]), std::stoi(m[8]), std::stoi(m[9])};
}

void playWholeBattle(uint16_t port, const std::string& name, double speed) {
    fs::path dir = fs::temp_directory_path() / ("castle-online-" + name + "-" + std::to_string(getpid()));
    fs::create_directories(dir);
    auto bot = [&](const std::string& who, int seed) {
        // A coarser frame keeps the two fast-paced games light on a shared machine.
        return spawnChild({CASTLE_GAME_BIN, "--headless", "--bot", "--dt", "0.04", "--bot-speed", std::to_string(speed), "--bot-seconds", "2400",
                           "--seed", std::to_string(seed), "--rooms", "127.0.0.1:" + std::to_string(port), "--pref",
                           "Username=string:" + who},
                          (dir / (who + ".txt")).string());
    };
    Child a = bot("Ann", 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Child b = bot("Ben", 2);
    int ra = finish(a, 280), rb = finish(b, 30);
    const std::string ta = readAll(a.out), tb = readAll(b.out);
    ASSERT_EQ(ra, 0) << ta;
    ASSERT_EQ(rb, 0) << tb;
    auto x = resultOf(ta), y = resultOf(tb);
    ASSERT_TRUE(x) << ta;
    ASSERT_TRUE(y) << tb;
    EXPECT_NE(x->side, y->side);
    EXPECT_EQ(x->winner, y->winner) << "the same winner on both devices";
    EXPECT_NE(x->title, y->title);
    EXPECT_EQ(x->duration, y->duration);
    EXPECT_EQ(x->enemies, y->lost);
    EXPECT_EQ(x->lost, y->enemies);
    // Every kill of the opponent's units was announced on each side, once.
    EXPECT_EQ(x->notices, x->enemies);
    EXPECT_EQ(y->notices, y->enemies);
    // Every broken part was seen broken on both devices.
    EXPECT_EQ(x->ownBroken, y->enemyBroken);
    EXPECT_EQ(x->enemyBroken, y->ownBroken);
    EXPECT_GT(x->ownBroken + x->enemyBroken, 0);
    fs::remove_all(dir);
}

TEST(OnlineProcesses, WholeBattleToItsResult) {
    TestServer server{testServerConfig()};
    playWholeBattle(server.port(), "direct", 15);
}

TEST(OnlineProcesses, WholeBattleThroughLossAndDelay) {
    TestServer server{testServerConfig()};
    FaultSettings f;
    f.loss = 0.05;
    f.delayMs = 100;
    FaultProxy proxy(server.port(), f, 7);
    playWholeBattle(proxy.port(), "faults", 10);
    EXPECT_GT(proxy.counts().dropped, 0u);
}

} // namespace
} // namespace cb::test
