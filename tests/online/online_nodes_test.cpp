// A whole online battle between two practice opponents (castle-battle --headless --bot) that
// connect to two different castle-rooms nodes sharing one directory on a real redis-server: the
// one that asks second is redirected to the room the first made on the other node, and both play
// the same battle to its end.
#include "../rooms/directory_rig.h"
#include "process_rig.h"

namespace cb::test {
namespace {

using namespace process;

struct NodeProcess {
    Child child;
    int port = -1;
    NodeProcess(const std::string& dir, const std::string& name, const TestRedis& redis) {
        const std::string log = dir + "/" + name + ".log";
        child = spawnChild({CASTLE_ROOMS_BIN, "--bind", "127.0.0.1", "--port", "0", "--log", log, "--directory", redis.url(),
                            "--public-address", "127.0.0.1:0"},
                           dir + "/" + name + ".out");
        if (!waitFor(log, "registering this node", 10)) return;
        std::smatch m;
        const std::string text = readAll(log);
        if (std::regex_search(text, m, std::regex("listening on [0-9.]+:([0-9]+)"))) port = std::stoi(m[1].str());
    }
    ~NodeProcess() {
        if (child.pid > 0) {
            kill(child.pid, SIGTERM);
            finish(child, 10);
        }
    }
};

TEST(OnlineNodes, TwoBotsAtTwoNodesMeetAndFinishOneBattle) {
    const std::string dir = tempDir("nodes");
    TestRedis redis;
    NodeProcess a(dir, "node-a", redis), b(dir, "node-b", redis);
    ASSERT_GT(a.port, 0) << readAll(dir + "/node-a.out");
    ASSERT_GT(b.port, 0) << readAll(dir + "/node-b.out");
    process::Bot ann = startBot(dir, "Ann", 1, a.port, 15);
    ASSERT_TRUE(waitFor(dir + "/node-a.log", "created by Ann", 20)) << ann.text();
    process::Bot ben = startBot(dir, "Ben", 2, b.port, 15);
    const int ra = finish(ann.child, 280), rb = finish(ben.child, 60);
    const std::string ta = ann.text(), tb = ben.text();
    ASSERT_EQ(ra, 0) << ta;
    ASSERT_EQ(rb, 0) << tb;
    auto x = endingOf(ta), y = endingOf(tb);
    ASSERT_TRUE(x) << ta;
    ASSERT_TRUE(y) << tb;
    expectTheSameWholeBattle(*x, *y);
    expectHonestReports(ta, tb);
    // Ben asked node b and played at node a.
    EXPECT_NE(readAll(dir + "/node-b.log").find("redirected Ben to 127.0.0.1:" + std::to_string(a.port)), std::string::npos)
        << readAll(dir + "/node-b.log");
    EXPECT_NE(readAll(dir + "/node-a.log").find("(Ben) joined"), std::string::npos) << readAll(dir + "/node-a.log");
    if (!::testing::Test::HasFailure()) fs::remove_all(dir);
}

} // namespace
} // namespace cb::test
