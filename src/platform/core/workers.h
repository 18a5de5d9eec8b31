#pragma once
// A small pool of worker threads for passes over many independent items (a frame step of
// every soldier, a test of every missile). The caller's thread takes part, so a pool of one
// thread starts none and runs everything where it is called.
//
// A pass hands out the index range [0, count) in chunks; each index is given to exactly one
// thread. What a pass may do: read anything that does not change during it, and write only what
// belongs to its own index. Then its results are those of a loop on one thread, bit for bit,
// whatever the number of threads and however the chunks fell. Whatever must happen in order
// (shared counters, made or removed objects) is left for the caller to do after the pass.
//
// The threads belong to one game and run its passes one at a time; while a pass runs the
// game's current-game scope holds on every thread of it (Game::current() answers there too).

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace cb {

class Game;

class Workers {
public:
    // The thread count a machine gets when none is given: its cores, at most kMaxThreads.
    static constexpr int kMaxThreads = 8;
    static int machineThreads();

    // `threads` counts the caller's thread: 1 (or less) starts no thread.
    Workers(Game& game, int threads);
    ~Workers();
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    int threads() const { return static_cast<int>(threads_.size()) + 1; }

    // Calls fn(begin, end) over [0, count) in chunks of at least `grain` indexes, on every
    // thread of the pool, and returns when all of them are done. A count of at most `grain`
    // (or a pool of one) runs as one call on the caller's thread. Not reentrant: fn must not
    // start a pass of its own.
    void forEach(size_t count, size_t grain, const std::function<void(size_t begin, size_t end)>& fn);

    // How many passes went to more than one thread (for tests and benchmarks).
    uint64_t parallelPasses() const { return parallelPasses_; }

private:
    void work(int index);
    void runChunks();
    void awaitWorkersOut();

    Game& game_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    uint64_t pass_ = 0;   // under mutex_: the number of the pass the workers are to run
    bool stop_ = false;   // under mutex_
    int running_ = 0;     // under mutex_: workers still in the current pass
    // The current pass.
    const std::function<void(size_t, size_t)>* fn_ = nullptr;
    size_t count_ = 0, chunk_ = 1;
    std::atomic<size_t> next_{0};      // the next index to hand out
    std::atomic<size_t> finished_{0};  // indexes done
    uint64_t parallelPasses_ = 0;
};

} // namespace cb
