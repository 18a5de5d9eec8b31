#include "platform/core/workers.h"

#include "platform/core/game.h"

#include <algorithm>

namespace cb {

int Workers::machineThreads() {
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(static_cast<int>(cores), 1, kMaxThreads);
}

Workers::Workers(Game& game, int threads) : game_(game), threads_(std::clamp(threads, 1, kMaxWidth)) {}

Workers::~Workers() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : pool_) t.join();
}

void Workers::runChunks(Pass& pass) {
    while (true) {
        const size_t begin = pass.next.fetch_add(pass.chunk, std::memory_order_relaxed);
        if (begin >= pass.count) return;
        const size_t end = std::min(pass.count, begin + pass.chunk);
        (*pass.fn)(begin, end);
        pass.finished.fetch_add(end - begin, std::memory_order_release);
    }
}

void Workers::work(int index) {
    Game::Scope scope(game_);
    uint64_t seen = 0;
    while (true) {
        std::shared_ptr<Pass> pass;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stop_ || serial_ != seen; });
            if (stop_) return;
            seen = serial_;
            if (current_ && index < current_->width) pass = current_;
        }
        if (pass) runChunks(*pass);
    }
}

std::shared_ptr<Workers::Pass> Workers::freePass() {
    for (std::shared_ptr<Pass>& p : passes_)
        if (p.use_count() == 1) {
            // The last thread that held it let go with a release; what it did is seen here.
            std::atomic_thread_fence(std::memory_order_acquire);
            return p;
        }
    return passes_.emplace_back(std::make_shared<Pass>());
}

void Workers::forEach(size_t count, size_t grain, const std::function<void(size_t, size_t)>& fn, int width) {
    if (count == 0) return;
    grain = std::max<size_t>(grain, 1);
    width = std::clamp(width > 0 ? width : threads_, 1, kMaxWidth);
    if (width == 1 || count <= grain) {
        fn(0, count);
        return;
    }
    // Threads 1 .. width-1 (the caller is thread 0), started the first time a pass needs them.
    while (static_cast<int>(pool_.size()) + 1 < width) {
        const int index = static_cast<int>(pool_.size()) + 1;
        pool_.emplace_back([this, index] { work(index); });
    }
    std::shared_ptr<Pass> pass = freePass();
    // Several chunks per thread, so that a thread the machine holds up costs the pass little.
    const size_t parts = static_cast<size_t>(width) * 4;
    pass->fn = &fn;
    pass->count = count;
    pass->chunk = std::max(grain, (count + parts - 1) / parts);
    pass->width = width;
    pass->next.store(0, std::memory_order_relaxed);
    pass->finished.store(0, std::memory_order_relaxed);
    {
        std::lock_guard lock(mutex_);
        current_ = pass;
        ++serial_;
    }
    wake_.notify_all();
    runChunks(*pass);
    // Chunks still running on other threads take a moment; a thread the machine has put aside
    // gets the processor back sooner when this one gives it up.
    while (pass->finished.load(std::memory_order_acquire) < count) std::this_thread::yield();
    {
        std::lock_guard lock(mutex_);
        current_.reset();
    }
    ++parallelPasses_;
}

} // namespace cb
