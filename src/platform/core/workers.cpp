#include "platform/core/workers.h"

#include "platform/core/game.h"

#include <algorithm>

namespace cb {

int Workers::machineThreads() {
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(static_cast<int>(cores), 1, kMaxThreads);
}

Workers::Workers(Game& game, int threads) : game_(game) {
    for (int i = 1; i < threads; ++i) threads_.emplace_back([this, i] { work(i); });
}

Workers::~Workers() {
    awaitWorkersOut();
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void Workers::runChunks() {
    while (true) {
        const size_t begin = next_.fetch_add(chunk_, std::memory_order_relaxed);
        if (begin >= count_) return;
        const size_t end = std::min(count_, begin + chunk_);
        (*fn_)(begin, end);
        finished_.fetch_add(end - begin, std::memory_order_release);
    }
}

void Workers::awaitWorkersOut() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return running_ == 0; });
}

void Workers::work(int) {
    Game::Scope scope(game_);
    uint64_t seen = 0;
    while (true) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stop_ || pass_ != seen; });
            if (stop_) return;
            seen = pass_;
        }
        runChunks();
        bool last;
        {
            std::lock_guard lock(mutex_);
            last = --running_ == 0;
        }
        if (last) done_.notify_one();
    }
}

void Workers::forEach(size_t count, size_t grain, const std::function<void(size_t, size_t)>& fn) {
    if (count == 0) return;
    grain = std::max<size_t>(grain, 1);
    if (threads_.empty() || count <= grain) {
        fn(0, count);
        return;
    }
    // The last pass's workers have all left it before its state is set anew. Most are long
    // gone: a pass ends when its indexes are done, not when every worker has looked in (on a
    // busy machine a worker may wake only after the chunks are all taken).
    awaitWorkersOut();
    // Several chunks per thread, so that a thread the machine holds up costs the pass little.
    const size_t parts = static_cast<size_t>(threads()) * 4;
    chunk_ = std::max(grain, (count + parts - 1) / parts);
    count_ = count;
    fn_ = &fn;
    next_.store(0, std::memory_order_relaxed);
    finished_.store(0, std::memory_order_relaxed);
    {
        std::lock_guard lock(mutex_);
        running_ = static_cast<int>(threads_.size());
        ++pass_;
    }
    wake_.notify_all();
    runChunks();
    // Chunks still running on other threads take a moment; a thread the machine has put aside
    // gets the processor back sooner when this one gives it up.
    while (finished_.load(std::memory_order_acquire) < count) std::this_thread::yield();
    ++parallelPasses_;
}

} // namespace cb
