// The game's worker pool: every index of a pass is done exactly once, on at most as many threads
// as the pass is wide, with the game current on each; a pass may be wider than the game's own
// width; passes follow one another at once, whatever thread comes late.

#include "test_game.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace cb {
namespace {

struct PassSeen {
    std::vector<int> visits;  // per index: how many times it was done
    size_t threads = 0;       // how many threads did some
    bool gameCurrent = true;  // Game::current() was the pool's game on each
    uint64_t parallelPasses = 0;
};

PassSeen runPass(int gameThreads, int width, size_t count, size_t grain) {
    Game::Options o = test::testOptions();
    o.threads = gameThreads;
    Game game(o);
    Game::Scope scope(game);
    PassSeen seen;
    seen.visits.assign(count, 0);
    std::mutex mutex;
    std::set<std::thread::id> ids;
    std::atomic<bool> current{true};
    game.workers().forEach(count, grain, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) ++seen.visits[i];
        if (&Game::current() != &game) current = false;
        std::lock_guard lock(mutex);
        ids.insert(std::this_thread::get_id());
    }, width);
    seen.threads = ids.size();
    seen.gameCurrent = current;
    seen.parallelPasses = game.workers().parallelPasses();
    return seen;
}

TEST(Workers, APassDoesEveryIndexOnceOnAtMostItsWidth) {
    struct Row {
        const char* why;
        int gameThreads, width;
        size_t count, grain;
        size_t mostThreads;
        uint64_t parallelPasses;
    } rows[] = {
        {"the game's width when the pass names none", 4, 0, 10000, 1, 4, 1},
        {"narrower than the game's", 8, 2, 10000, 1, 2, 1},
        {"wider than the game's: threads start for it", 1, 4, 10000, 1, 4, 1},
        {"a game of one thread runs a pass naming none on the caller's", 1, 0, 10000, 1, 1, 0},
        {"a width of one on a wider game", 4, 1, 10000, 1, 1, 0},
        {"no more indexes than the grain: one call on the caller's thread", 4, 0, 64, 64, 1, 0},
        {"an odd count, chunks that do not divide it", 3, 0, 1001, 7, 3, 1},
    };
    for (const Row& r : rows) {
        const PassSeen s = runPass(r.gameThreads, r.width, r.count, r.grain);
        EXPECT_TRUE(std::all_of(s.visits.begin(), s.visits.end(), [](int v) { return v == 1; })) << r.why;
        EXPECT_GE(s.threads, 1u) << r.why;
        EXPECT_LE(s.threads, r.mostThreads) << r.why;
        EXPECT_TRUE(s.gameCurrent) << r.why;
        EXPECT_EQ(s.parallelPasses, r.parallelPasses) << r.why;
    }
}

// Passes back to back, of changing widths and sizes (the frame's own and the frame builder's
// take turns): threads that come late to one pass find it done and take part in a later one, and
// every pass still does each of its indexes once, with the sums of a loop on one thread.
TEST(Workers, PassesBackToBackOfChangingWidthsEachDoEveryIndexOnce) {
    Game::Options o = test::testOptions();
    o.threads = 3;
    Game game(o);
    Game::Scope scope(game);
    Workers& workers = game.workers();
    std::vector<uint64_t> out;
    for (int pass = 0; pass < 3000; ++pass) {
        const size_t count = 1 + static_cast<size_t>(pass * 37 % 700);
        const int width = (pass % 4 == 3) ? 0 : 1 + pass % 6;
        out.assign(count, 0);
        workers.forEach(count, 1 + static_cast<size_t>(pass % 5), [&](size_t begin, size_t end) {
            for (size_t i = begin; i < end; ++i) out[i] += i * i + 1;
        }, width);
        for (size_t i = 0; i < count; ++i) ASSERT_EQ(out[i], i * i + 1) << "pass " << pass << ", index " << i;
    }
    EXPECT_GT(workers.parallelPasses(), 0u);
}

} // namespace
} // namespace cb
