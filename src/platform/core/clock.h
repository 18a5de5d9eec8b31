#pragma once
// The game clock, timed sequences and repeating timers.
//
// Game time runs at the clock's scale (0 stops it; frame steps keep running). Sequences are
// C++20 coroutines owned by a component:
//
//     Sequence CharacterManager::goldWarningSequence() {
//         goldWarning->setActive(true);
//         co_await wait(2.0f);          // game time: halts while the clock scale is 0
//         goldWarning->setActive(false);
//     }
//     ... startSequence(goldWarningSequence());
//
// A sequence runs at once up to its first wait. It ends when its owner is removed (which is also
// what a scene change does to the old scene's components); the scheduler checks its owner before
// every resumption, so it never resumes into a removed component.

#include "platform/core/scene.h"

#include <utility>
#include <coroutine>
#include <cstdint>
#include <functional>
#include <vector>

namespace cb {

class Scheduler;

class Clock {
public:
    // Advances by one frame of `unscaledSeconds` of real time.
    void advance(float unscaledSeconds);

    float deltaTime() const { return deltaTime_; }          // game time of this frame
    float unscaledDeltaTime() const { return unscaledDelta_; }
    double time() const { return time_; }                   // game time since the game began
    // The active scene's own game time. The first frame after a load counts none of it: that
    // frame's time passed while the previous scene ran (at its clock scale) and the load was
    // made, before the new scene's start steps could stop or slow the clock. From the second
    // frame on, sceneDeltaTime() is deltaTime().
    float sceneDeltaTime() const { return sceneDelta_; }
    double sceneTime() const { return sceneTime_; }         // since the active scene loaded
    // A scene has been loaded: its time starts from 0, and the next frame adds none.
    void startScene();
    double unscaledTime() const { return unscaledTime_; }
    uint64_t frameCount() const { return frame_; }
    float timeScale() const { return scale_; }
    // 0 stops game time; negative values are treated as 0.
    void setTimeScale(float s) { scale_ = s > 0 ? s : 0; }

private:
    float deltaTime_ = 0;
    float unscaledDelta_ = 0;
    double time_ = 0;
    double unscaledTime_ = 0;
    uint64_t frame_ = 0;
    float scale_ = 1;
    float sceneDelta_ = 0;
    double sceneTime_ = 0;
    bool sceneStarting_ = true;  // the next frame is the first of the active scene
};

// A timed sequence. Move-only; handing it to Component::startSequence gives it to the scheduler.
class Sequence {
public:
    struct promise_type {
        Scheduler* scheduler = nullptr;
        Sequence get_return_object() { return Sequence(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { throw; }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Sequence() = default;
    explicit Sequence(Handle h) : handle_(h) {}
    Sequence(Sequence&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
    Sequence& operator=(Sequence&& o) noexcept {
        if (this != &o) {
            if (handle_) handle_.destroy();
            handle_ = std::exchange(o.handle_, {});
        }
        return *this;
    }
    ~Sequence() {
        if (handle_) handle_.destroy();
    }
    Handle release() { return std::exchange(handle_, {}); }

private:
    Handle handle_;
};

namespace detail {
enum class WaitKind { Seconds, NextFrame, EndOfFrame };
struct WaitAwaiter {
    WaitKind kind;
    float seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Sequence::Handle h);
    void await_resume() const noexcept {}
};
} // namespace detail

// Waits that many seconds of game time (0 or less waits one frame).
inline detail::WaitAwaiter wait(float seconds) { return {detail::WaitKind::Seconds, seconds}; }
// Waits for the next frame's sequence pass.
inline detail::WaitAwaiter nextFrame() { return {detail::WaitKind::NextFrame, 0}; }
// Waits until the end of this frame (after the interface pass, before removals).
inline detail::WaitAwaiter endOfFrame() { return {detail::WaitKind::EndOfFrame, 0}; }

class Scheduler {
public:
    explicit Scheduler(const Clock& clock) : clock_(clock) {}
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // Runs the sequence up to its first wait and keeps it while its owner lives.
    void start(Component& owner, Sequence sequence);
    // Calls fn first after `firstDelay` seconds of game time, then every `period` seconds.
    void repeat(Component& owner, std::function<void()> fn, float firstDelay, float period);
    // Ends the owner's sequences and/or timers.
    void stopSequences(const Component& owner);
    void cancelRepeats(const Component& owner);

    // The frame's sequence and timer pass, then the end-of-frame pass.
    void runTimed();
    void runEndOfFrame();

    size_t sequenceCount() const { return waiting_.size(); }
    size_t timerCount() const { return timers_.size(); }

private:
    friend struct detail::WaitAwaiter;
    struct Waiting {
        Sequence::Handle handle;
        Ref<Component> owner;
        detail::WaitKind kind = detail::WaitKind::NextFrame;
        double due = 0;            // game time, for Seconds
        uint64_t readyFrame = 0;   // first frame in which it may resume
    };
    struct Timer {
        Ref<Component> owner;
        std::function<void()> fn;
        double next;
        float period;
        bool cancelled = false;
    };
    void resume(Waiting w);
    void suspendCurrent(Sequence::Handle h, detail::WaitKind kind, float seconds);

    const Clock& clock_;
    std::vector<Waiting> waiting_;
    std::vector<Waiting> scratch_;  // reused by each pass so that a frame allocates nothing
    std::vector<Timer> timers_;
    // The sequence being resumed and its owner, so that a wait knows where it belongs.
    Ref<Component> resumingOwner_;
    bool suspendedCurrent_ = false;
};

} // namespace cb
