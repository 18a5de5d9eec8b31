/*
 * Drives game time and resumes what waits on it. Clock::advance moves the times that the scheduler
 * compares against, so it has to run before runTimed for a frame's waits and timers to come due. A
 * suspended sequence lives as a handle in waiting_; each pass swaps that list into scratch_, then
 * resumes, keeps or destroys each entry. Resuming runs the coroutine to its next wait, which puts
 * it back into waiting_ through suspendCurrent.
 */
#include "platform/core/clock.h"

#include "platform/core/game.h"

#include <algorithm>

namespace cb {

namespace {
// Sums of float frame times drift; a due time this close counts as reached.
constexpr double kTimeEpsilon = 1e-6;
} // namespace

void Clock::advance(float unscaledSeconds) {
    // The negated test also turns NaN into 0, which would otherwise stay in the running sums for
    // good.
    if (!(unscaledSeconds >= 0)) unscaledSeconds = 0;
    ++frame_;
    unscaledDelta_ = unscaledSeconds;
    deltaTime_ = unscaledSeconds * scale_;
    unscaledTime_ += unscaledSeconds;
    time_ += deltaTime_;
    sceneDelta_ = sceneStarting_ ? 0.0f : deltaTime_;
    sceneStarting_ = false;
    sceneTime_ += sceneDelta_;
}

void Clock::startScene() {
    sceneDelta_ = 0;
    sceneTime_ = 0;
    sceneStarting_ = true;
}

void detail::WaitAwaiter::await_suspend(Sequence::Handle h) {
    h.promise().scheduler->suspendCurrent(h, kind, seconds);
}

Scheduler::~Scheduler() {
    for (auto& w : waiting_) w.handle.destroy();
}

void Scheduler::suspendCurrent(Sequence::Handle h, detail::WaitKind kind, float seconds) {
    Waiting w;
    w.handle = h;
    // The coroutine doesn't know its owner, so the wait takes it from the resume() call it is
    // running in.
    w.owner = resumingOwner_;
    w.kind = kind;
    uint64_t frame = clock_.frameCount();
    switch (kind) {
    case detail::WaitKind::Seconds:
        w.due = clock_.time() + std::max(0.0f, seconds);
        // Even a wait of 0 skips to a later frame: started in frame 7, it is ready from frame 8.
        w.readyFrame = frame + 1;
        break;
    case detail::WaitKind::NextFrame:
        w.readyFrame = frame + 1;
        break;
    case detail::WaitKind::EndOfFrame:
        w.readyFrame = frame;
        break;
    }
    waiting_.push_back(w);
    suspendedCurrent_ = true;
}

void Scheduler::resume(Waiting w) {
    // Resumptions nest when a sequence starts another one, so the outer owner must be back in
    // place before the outer sequence waits again.
    Ref<Component> savedOwner = resumingOwner_;
    resumingOwner_ = w.owner;
    w.handle.resume();
    resumingOwner_ = savedOwner;
    // The final suspend keeps a finished coroutine's frame alive, so it is freed here; an
    // unfinished one is already in waiting_.
    if (w.handle.done()) w.handle.destroy();
}

void Scheduler::start(Component& owner, Sequence sequence) {
    Sequence::Handle h = sequence.release();
    if (!h) return;
    // Must be set before the first resumption, because a wait reaches the scheduler through the
    // promise.
    h.promise().scheduler = this;
    Waiting w;
    w.handle = h;
    w.owner = Ref<Component>(&owner);
    resume(w);
}

void Scheduler::repeat(Component& owner, std::function<void()> fn, float firstDelay, float period) {
    timers_.push_back({Ref<Component>(&owner), std::move(fn), clock_.time() + std::max(0.0f, firstDelay), period});
}

void Scheduler::stopSequences(const Component& owner) {
    Ref<Component> r(&owner);
    for (auto& w : waiting_)
        if (w.owner == r) w.owner.reset();  // dropped at the next pass without resuming
}

void Scheduler::cancelRepeats(const Component& owner) {
    Ref<Component> r(&owner);
    // Only marked, since a timer's own call may cancel it while runTimed is indexing the vector.
    for (auto& t : timers_)
        if (t.owner == r) t.cancelled = true;
}

void Scheduler::runTimed() {
    const double now = clock_.time();
    const uint64_t frame = clock_.frameCount();

    scratch_.clear();
    // Sequences that wait again during the loop are added to waiting_, not to the list being
    // walked.
    scratch_.swap(waiting_);
    for (auto& w : scratch_) {
        if (!w.owner) {
            w.handle.destroy();
            continue;
        }
        bool ready = w.kind != detail::WaitKind::EndOfFrame && frame >= w.readyFrame &&
                     (w.kind != detail::WaitKind::Seconds || now + kTimeEpsilon >= w.due);
        if (ready) resume(w);
        else waiting_.push_back(w);
    }

    // Timers: each due timer fires as often as its period fits into the time that passed, so a
    // long frame does not lose income.
    for (size_t i = 0; i < timers_.size(); ++i) {
        int guard = 0;
        while (!timers_[i].cancelled && timers_[i].owner && now + kTimeEpsilon >= timers_[i].next && guard++ < 1000) {
            float period = timers_[i].period;
            // Stepping from the due time keeps the rhythm: due at 1.0 with period 0.5 and now 2.2,
            // it fires three times and is next due at 2.5.
            timers_[i].next = period > 0 ? timers_[i].next + period : now + 1e-9;
            auto fn = timers_[i].fn;  // the call may add timers and move the vector
            fn();
            if (period <= 0) break;
        }
    }
    timers_.erase(std::remove_if(timers_.begin(), timers_.end(), [](const Timer& t) { return t.cancelled || !t.owner; }),
                  timers_.end());
}

void Scheduler::runEndOfFrame() {
    const uint64_t frame = clock_.frameCount();
    bool any = false;
    for (auto& w : waiting_)
        if (w.kind == detail::WaitKind::EndOfFrame) any = true;
    if (!any) return;
    scratch_.clear();
    scratch_.swap(waiting_);
    for (auto& w : scratch_) {
        if (!w.owner) {
            w.handle.destroy();
            continue;
        }
        if (w.kind == detail::WaitKind::EndOfFrame && frame >= w.readyFrame) resume(w);
        else waiting_.push_back(w);
    }
}

// Component conveniences

Game& Component::game() const {
    Game* g = world().game();
    assert(g && "a component outside a running game has no clock");
    return *g;
}

void Component::startSequence(Sequence sequence) { game().scheduler().start(*this, std::move(sequence)); }

void Component::repeatCall(std::function<void()> fn, float firstDelay, float period) {
    game().scheduler().repeat(*this, std::move(fn), firstDelay, period);
}

void Component::stopSequences() { game().scheduler().stopSequences(*this); }
void Component::cancelRepeats() { game().scheduler().cancelRepeats(*this); }

} // namespace cb
