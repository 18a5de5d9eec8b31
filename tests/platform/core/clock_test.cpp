// Timed sequences and repeating timers: game time, clock scale 0, owners and scene changes.

#include "test_game.h"

#include <gtest/gtest.h>

namespace cb {
namespace {

constexpr float kDt = 1.0f / 60.0f;

// Every resumption writes to this log; a resumption into a removed component would write a
// label of a dead object.
std::vector<std::string>& trail() {
    static std::vector<std::string> t;
    return t;
}

class Sequencer : public Component {
public:
    static constexpr const char* kKind = "Sequencer";
    std::string label = "seq";
    int ticks = 0;
    bool logGui = false;

    Sequence waitThenMark(float seconds) {
        co_await wait(seconds);
        trail().push_back(label + ":waited@" + std::to_string(game().clock().frameCount()));
    }
    Sequence frames() {
        trail().push_back(label + ":f" + std::to_string(game().clock().frameCount()));
        co_await nextFrame();
        trail().push_back(label + ":f" + std::to_string(game().clock().frameCount()));
        co_await endOfFrame();
        trail().push_back(label + ":end" + std::to_string(game().clock().frameCount()));
    }
    void onGui() override {
        if (logGui) trail().push_back(label + ":gui" + std::to_string(game().clock().frameCount()));
    }
    void tick() {
        ++ticks;
        trail().push_back(label + ":tick@" + std::to_string(game().clock().frameCount()));
    }
};

class ClockTest : public ::testing::Test {
protected:
    void SetUp() override {
        kindOf<Sequencer>();
        kindOf<test::Probe>();
        trail().clear();
        ASSERT_TRUE(game.scenes().loadNow("second"));
        scope.emplace(game);
        seq = game.world().createObject("Sequencer").addComponent<Sequencer>();
        game.frame(kDt);  // starts it
        trail().clear();
    }
    void run(int frames) {
        for (int i = 0; i < frames; ++i) game.frame(kDt);
    }
    Game game{test::testOptions()};
    std::optional<Game::Scope> scope;
    Sequencer* seq = nullptr;
};

TEST_F(ClockTest, WaitCountsGameTimeAndHaltsAtScaleZero) {
    seq->startSequence(seq->waitThenMark(1.0f));
    run(30);
    game.clock().setTimeScale(0);
    run(600);
    EXPECT_TRUE(trail().empty()) << "half a second of game time, then ten seconds stopped";
    game.clock().setTimeScale(1);
    run(29);
    EXPECT_TRUE(trail().empty());
    run(1);
    EXPECT_EQ(trail(), (std::vector<std::string>{"seq:waited@661"}));
}

TEST_F(ClockTest, NextFrameAndEndOfFrameKeepTheirPlaceInTheFrame) {
    seq->logGui = true;
    seq->startSequence(seq->frames());
    run(1);
    // Started between frames 1 and 2: runs at once to its first wait, resumes in frame 2's sequence
    // pass (before the interface pass), then after frame 2's interface pass.
    EXPECT_EQ(trail(), (std::vector<std::string>{"seq:f1", "seq:f2", "seq:gui2", "seq:end2"}));
}

TEST_F(ClockTest, SeveralSequencesRunSideBySide) {
    seq->startSequence(seq->waitThenMark(0.5f));
    seq->startSequence(seq->waitThenMark(0.25f));
    seq->startSequence(seq->waitThenMark(0.25f));
    run(40);
    std::vector<std::string> waited;
    for (auto& t : trail())
        if (t.find("waited") != std::string::npos) waited.push_back(t);
    EXPECT_EQ(waited, (std::vector<std::string>{"seq:waited@16", "seq:waited@16", "seq:waited@31"}));
}

TEST_F(ClockTest, SequenceEndsWithItsOwnerAndNeverResumesIntoIt) {
    seq->startSequence(seq->waitThenMark(0.5f));
    game.world().destroy(seq->object());
    run(120);
    EXPECT_TRUE(trail().empty());
    EXPECT_EQ(game.scheduler().sequenceCount(), 0u) << "the sequence's frame is released";
}

TEST_F(ClockTest, SceneChangeEndsTheOldScenesSequencesAndTimers) {
    seq->startSequence(seq->waitThenMark(0.5f));
    seq->repeat(&Sequencer::tick, 0.1f, 0.1f);
    game.scenes().load("second");
    run(120);
    for (auto& t : trail()) EXPECT_EQ(t.find("seq:waited"), std::string::npos) << t;
    for (auto& t : trail()) EXPECT_EQ(t.find("seq:tick"), std::string::npos) << t;
    EXPECT_EQ(game.scheduler().sequenceCount(), 0u);
    EXPECT_EQ(game.scheduler().timerCount(), 0u);
}

// A component that adds up scene time in its frame step, and stops the clock when it starts (as
// a battle behind its start panel does).
class SceneTimer : public Component {
public:
    static constexpr const char* kKind = "SceneTimer";
    double counted = 0;
    void start() override { game().clock().setTimeScale(0); }
    void update() override { counted += game().clock().sceneDeltaTime(); }
};

TEST_F(ClockTest, SceneTimeStartsFromNothingOnTheFirstFrameAfterALoad) {
    kindOf<SceneTimer>();
    run(10);
    EXPECT_NEAR(game.clock().sceneTime(), 10 * kDt, 1e-6) << "the first frame after SetUp's load counted none";
    const double gameTimeBefore = game.clock().time();

    game.scenes().load("second");
    run(1);  // takes effect at the end of this frame
    EXPECT_EQ(game.clock().sceneTime(), 0.0);
    EXPECT_EQ(game.clock().sceneDeltaTime(), 0.0f);
    auto* timer = game.world().createObject("Timer").addComponent<SceneTimer>();

    run(1);  // the scene's first frame: the clock ran at scale 1 when it began
    EXPECT_FLOAT_EQ(game.clock().deltaTime(), kDt) << "game time goes on as ever";
    EXPECT_NEAR(game.clock().time(), gameTimeBefore + 2 * kDt, 1e-6);
    EXPECT_EQ(game.clock().sceneDeltaTime(), 0.0f);
    EXPECT_EQ(timer->counted, 0.0) << "stopped in its start step, it never counts that frame";

    game.clock().setTimeScale(2);
    run(3);
    EXPECT_FLOAT_EQ(game.clock().sceneDeltaTime(), 2 * kDt);
    EXPECT_NEAR(game.clock().sceneTime(), 6 * kDt, 1e-6);
    EXPECT_NEAR(timer->counted, 6 * kDt, 1e-6);
}

TEST_F(ClockTest, RepeatingTimerFirstAfterItsDelayThenEveryPeriodInGameTime) {
    // Gold income: first after 1 s, then every 5 s.
    seq->repeat(&Sequencer::tick, 1.0f, 5.0f);
    run(59);
    EXPECT_EQ(seq->ticks, 0);
    run(1);
    EXPECT_EQ(seq->ticks, 1);
    game.clock().setTimeScale(0);
    run(6000);
    EXPECT_EQ(seq->ticks, 1) << "no income while the clock is stopped";
    game.clock().setTimeScale(1);
    run(299);
    EXPECT_EQ(seq->ticks, 1);
    run(1);
    EXPECT_EQ(seq->ticks, 2);
    seq->cancelRepeats();
    run(600);
    EXPECT_EQ(seq->ticks, 2);
}

TEST_F(ClockTest, TimerEndsWithItsOwner) {
    seq->repeat(&Sequencer::tick, 0.1f, 0.1f);
    run(10);
    game.world().destroy(seq->object());
    run(1);
    trail().clear();
    run(60);
    EXPECT_TRUE(trail().empty());
    EXPECT_EQ(game.scheduler().timerCount(), 0u);
}

TEST_F(ClockTest, LongFrameCatchesUpOnTimerCalls) {
    seq->repeat(&Sequencer::tick, 1.0f, 1.0f);
    game.frame(3.5f);
    EXPECT_EQ(seq->ticks, 3) << "1, 2 and 3 seconds have all passed in one frame";
}

} // namespace
} // namespace cb
