#pragma once
// A small pool of worker threads for passes over many independent items (a frame step of
// every soldier, a test of every missile, the renderers of a frame). The caller's thread takes
// part, so a pass one thread wide starts none and runs everything where it is called.
//
// A pass hands out the index range [0, count) in chunks; each index is given to exactly one
// thread. What a pass may do: read anything that does not change during it, and write only what
// belongs to its own index. Then its results are those of a loop on one thread, bit for bit,
// whatever the number of threads and however the chunks fell. Whatever must happen in order
// (shared counters, made or removed objects) is left for the caller to do after the pass.
//
// The threads belong to one game and run its passes one at a time; while a pass runs the
// game's current-game scope holds on every thread of it (Game::current() answers there too).
// A pass waits for its indexes, never for a thread to wake: on a busy machine a thread that
// comes late finds the pass done and nothing left to take, and the next pass does not wait for it.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace cb {

class Game;

class Workers {
public:
    // The thread count a machine gets when none is given: its cores, at most kMaxThreads.
    static constexpr int kMaxThreads = 8;
    // The widest pass a caller may ask for (forEach's `width`).
    static constexpr int kMaxWidth = 32;
    static int machineThreads();

    // `threads` is the width of a pass that names none, the caller's thread counted: 1 (or
    // less) runs such passes on the caller's thread alone. Threads start when a pass needs them.
    Workers(Game& game, int threads);
    ~Workers();
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    // The width of a pass that names none.
    int threads() const { return threads_; }

    // Calls fn(begin, end) over [0, count) in chunks of at least `grain` indexes, on `width`
    // threads of the pool (0: threads(); at most kMaxWidth), and returns when all of them are
    // done. A count of at most `grain` (or a width of one) runs as one call on the caller's
    // thread. Not reentrant: fn must not start a pass of its own.
    void forEach(size_t count, size_t grain, const std::function<void(size_t begin, size_t end)>& fn, int width = 0);

    // How many passes went to more than one thread (for tests and benchmarks).
    uint64_t parallelPasses() const { return parallelPasses_; }

private:
    // One pass. A thread holds it while it takes chunks, so one that comes late reads a pass
    // with no chunk left (and never calls the function, gone by then). Passes are used again
    // once no thread holds them.
    struct Pass {
        const std::function<void(size_t, size_t)>* fn = nullptr;
        size_t count = 0, chunk = 1;
        int width = 1;
        std::atomic<size_t> next{0};      // the next index to hand out
        std::atomic<size_t> finished{0};  // indexes done
    };
    void work(int index);
    static void runChunks(Pass& pass);
    std::shared_ptr<Pass> freePass();

    Game& game_;
    int threads_ = 1;
    std::vector<std::thread> pool_;
    std::vector<std::shared_ptr<Pass>> passes_;  // this thread's: the current one and spares
    std::mutex mutex_;
    std::condition_variable wake_;
    std::shared_ptr<Pass> current_;  // under mutex_: the pass running, if any
    uint64_t serial_ = 0;            // under mutex_: counts passes
    bool stop_ = false;              // under mutex_
    uint64_t parallelPasses_ = 0;
};

} // namespace cb
