// Where the engine's work falls in one frame, seen by a probe from the inside: the physics step and
// the navigation step between the frame steps and the after-frame steps, timed sequences after
// every frame step and before physics, end-of-frame sequences after the interface pass, removals
// after those, and a scene load asked for during the frame after the removals, with the new
// scene's creation steps in that same frame and its start steps in the next.
//
//   input -> frame steps -> sequences -> physics -> navigation -> after-frame steps
//   -> interface pass -> end-of-frame sequences -> removals -> pending scene load

#include "platform/core/clock.h"
#include "platform/world/navigation.h"
#include "platform/world/physics.h"
#include "engine_test_game.h"

#include <gtest/gtest.h>

namespace cb {
namespace {

using test::probeLog;

// Notes each step with what it sees of the walker, the ball and the victim at that moment.
class PhaseProbe : public Component {
public:
    static constexpr const char* kKind = "PhaseProbe";

    // What the test asks of the next frame step.
    enum class Ask { Nothing, Sequences, RemoveVictim, LoadScene };
    Ask ask = Ask::Nothing;

    void start() override {
        walker = world().find("Walker");
        ball = world().find("Ball");
        walker->getComponent<NavMeshAgent>()->setDestination({0, 0, 8});
        note("start");
    }
    void update() override {
        remember();
        note("update");
        switch (std::exchange(ask, Ask::Nothing)) {
        case Ask::Nothing: break;
        case Ask::Sequences:
            startSequence(nextFrameThenEndOfFrame());
            startSequence(endOfThisFrame());
            break;
        case Ask::RemoveVictim: world().destroy(*world().find("Victim")); break;
        case Ask::LoadScene: game().scenes().load("second"); break;
        }
    }
    void lateUpdate() override { note("lateUpdate" + moved()); }
    void onGui() override { note("onGui"); }
    void onDestroy() override { note("removed"); }

private:
    Sequence nextFrameThenEndOfFrame() {
        co_await nextFrame();
        note("sequence" + moved());
        co_await endOfFrame();
        note("sequence at the frame's end");
    }
    Sequence endOfThisFrame() {
        co_await endOfFrame();
        note("end of frame" + std::string(world().find("Victim") ? ", victim here" : ""));
    }
    void remember() {
        walkerAt = walker->position();
        ballAt = ball->position();
    }
    // What moved since this frame's frame step.
    std::string moved() const {
        std::string s;
        if (distance(walkerAt, walker->position()) > 1e-5f) s += " walker moved";
        if (distance(ballAt, ball->position()) > 1e-5f) s += " ball moved";
        return s.empty() ? "" : ":" + s;
    }
    void note(const std::string& what) {
        probeLog().push_back(std::to_string(game().clock().frameCount()) + ":Watcher:" + what);
    }

    Ref<SceneObject> walker, ball;
    Vec3 walkerAt, ballAt;
};

class FramePhases : public ::testing::Test {
protected:
    void SetUp() override {
        kindOf<PhaseProbe>();
        kindOf<test::Probe>();
        probeLog().clear();
        ASSERT_TRUE(game.scenes().loadNow("world_phases"));
        watcher = game.world().find("Watcher")->getComponent<PhaseProbe>();
        probeLog().clear();
        frame();  // frame 1: start steps, the walker gets its path
        probeLog().clear();
    }
    // One frame at the physics step, so that each frame runs exactly one fixed step.
    void frame() { game.frame(Physics::kFixedStep); }
    std::vector<std::string> frameLog() {
        probeLog().clear();
        frame();
        return probeLog();
    }

    Game game{test::engineTestOptions()};
    PhaseProbe* watcher = nullptr;
};

TEST_F(FramePhases, PhysicsAndNavigationRunBetweenTheFrameAndAfterFrameSteps) {
    EXPECT_EQ(frameLog(), (std::vector<std::string>{"2:Watcher:update", "2:Victim:update",
                                                    "2:Watcher:lateUpdate: walker moved ball moved",
                                                    "2:Victim:lateUpdate", "2:Watcher:onGui", "2:Victim:onGui"}));
}

TEST_F(FramePhases, SequencesResumeAfterTheFrameStepsAndBeforePhysics) {
    watcher->ask = PhaseProbe::Ask::Sequences;
    frameLog();  // started during frame 2's frame step; the end-of-frame one finishes in frame 2
    EXPECT_EQ(frameLog(), (std::vector<std::string>{"3:Watcher:update", "3:Victim:update", "3:Watcher:sequence",
                                                    "3:Watcher:lateUpdate: walker moved ball moved",
                                                    "3:Victim:lateUpdate", "3:Watcher:onGui", "3:Victim:onGui",
                                                    "3:Watcher:sequence at the frame's end"}));
}

TEST_F(FramePhases, RemovalsComeAfterTheInterfacePassAndTheEndOfFrameSequences) {
    watcher->ask = PhaseProbe::Ask::RemoveVictim;
    watcher->startSequence([](PhaseProbe* p) -> Sequence {
        co_await endOfFrame();
        probeLog().push_back(std::to_string(p->game().clock().frameCount()) + ":Watcher:end of frame" +
                             (p->world().find("Victim") ? ", victim here" : ""));
    }(watcher));
    EXPECT_EQ(frameLog(), (std::vector<std::string>{"2:Watcher:update", "2:Victim:update",
                                                    "2:Watcher:lateUpdate: walker moved ball moved",
                                                    "2:Victim:lateUpdate", "2:Watcher:onGui", "2:Victim:onGui",
                                                    "2:Watcher:end of frame, victim here", "2:Victim:removed"}));
    EXPECT_EQ(game.world().find("Victim"), nullptr);
}

TEST_F(FramePhases, ASceneLoadAskedForInAFrameHappensAtItsEnd) {
    watcher->ask = PhaseProbe::Ask::LoadScene;
    EXPECT_EQ(frameLog(), (std::vector<std::string>{"2:Watcher:update", "2:Victim:update",
                                                    "2:Watcher:lateUpdate: walker moved ball moved",
                                                    "2:Victim:lateUpdate", "2:Watcher:onGui", "2:Victim:onGui",
                                                    "2:Watcher:removed", "2:Victim:removed", "2:S:awake"}));
    EXPECT_EQ(game.scenes().activeName(), "second");
    EXPECT_EQ(frameLog(), (std::vector<std::string>{"3:S:start", "3:S:update", "3:S:lateUpdate", "3:S:onGui"}));
}

} // namespace
} // namespace cb
