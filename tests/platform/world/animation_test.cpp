// Animation controllers from data: normalised time over loops, transitions on bools and
// triggers, the pose they drive, and faults that name the file and the JSON path.

#include "platform/world/animation.h"
#include "engine_test_game.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace cb {
namespace {

namespace fs = std::filesystem;
constexpr float kDt = 1.0f / 60.0f;

void expectRotation(Quat got, Quat want, const std::string& what) {
    // q and -q are the same turn.
    float dot = std::abs(got.x * want.x + got.y * want.y + got.z * want.z + got.w * want.w);
    EXPECT_NEAR(dot, 1.0f, 1e-5f) << what;
}

class KnightTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(game.scenes().loadNow("world_animated"));
        scope.emplace(game);
        knight = game.world().find("Knight")->getComponent<Animator>();
        ASSERT_NE(knight, nullptr);
        arm = game.world().find("Knight")->findChild("Body/Arm");
        body = game.world().find("Knight")->findChild("Body");
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) game.frame(kDt);
    }
    Game game{test::engineTestOptions()};
    std::optional<Game::Scope> scope;
    Animator* knight = nullptr;
    SceneObject* arm = nullptr;
    SceneObject* body = nullptr;
};

// Idle lasts 0.5 s and loops; its arm swings from -30 to 30 degrees about x and back each loop.
TEST_F(KnightTest, NormalisedTimeCountsLoopsAndThePoseWrapsWithEach) {
    struct Case {
        int frames;       // from the start, at 1/60 s
        float normalized;
        float armAngle;   // degrees about x
    };
    const Case cases[] = {
        {0, 0, -30}, {15, 0.5f, 30}, {30, 1.0f, -30}, {45, 1.5f, 30}, {75, 2.5f, 30}, {120, 4.0f, -30},
        {7, 7.0f / 30, -30 + 60 * (1 - std::cos(2 * kPi * 7 / 30)) / 2},
        {37, 37.0f / 30, -30 + 60 * (1 - std::cos(2 * kPi * 7 / 30)) / 2},
    };
    for (const Case& c : cases) {
        Game fresh{test::engineTestOptions()};
        ASSERT_TRUE(fresh.scenes().loadNow("world_animated"));
        Game::Scope s(fresh);
        auto* a = fresh.world().find("Knight")->getComponent<Animator>();
        for (int i = 0; i < c.frames; ++i) fresh.frame(kDt);
        std::string what = std::to_string(c.frames) + " frames";
        EXPECT_EQ(a->currentState(), "Idle") << what;
        EXPECT_NEAR(a->normalizedTime(), c.normalized, 1e-4f) << what;
        if (c.frames > 0)
            expectRotation(fresh.world().find("Knight")->findChild("Body/Arm")->localRotation(),
                           Quat::angleAxis(c.armAngle, Vec3::right()), what);
    }
}

TEST_F(KnightTest, BoolsMoveBetweenStatesAndTimeStartsAgain) {
    frames(10);
    knight->setBool("Attacking", true);
    EXPECT_TRUE(knight->getBool("Attacking"));
    frames(1);
    EXPECT_EQ(knight->currentState(), "Attack");
    EXPECT_NEAR(knight->normalizedTime(), 0, 1e-6f);
    frames(12);  // 0.2 s of a 0.4 s state: the swing's top
    EXPECT_NEAR(knight->normalizedTime(), 0.5f, 1e-4f);
    expectRotation(arm->localRotation(), Quat::angleAxis(90, Vec3::right()), "attack swing");
    knight->setBool("Attacking", false);
    frames(1);
    EXPECT_EQ(knight->currentState(), "Idle");
}

TEST_F(KnightTest, TriggersAreUsedUpAndExitTimeLeavesOneShotStates) {
    frames(3);
    knight->setTrigger("Spawn");
    frames(1);
    EXPECT_EQ(knight->currentState(), "Spawning");
    frames(22);  // 0.367 s of 0.4
    EXPECT_EQ(knight->currentState(), "Spawning");
    frames(3);  // 0.417 s: past the exit time
    EXPECT_EQ(knight->currentState(), "Idle");
    frames(60);
    EXPECT_EQ(knight->currentState(), "Idle");  // the trigger was used up
}

TEST_F(KnightTest, OneShotStateKeepsCountingPastItsEndAndHoldsItsLastPose) {
    frames(1);
    knight->setTrigger("Die");
    frames(1);
    EXPECT_EQ(knight->currentState(), "Dead");
    frames(30);  // 0.5 s of a 0.25 s state
    EXPECT_NEAR(knight->normalizedTime(), 2.0f, 1e-4f);
    expectRotation(body->localRotation(), Quat::angleAxis(90, Vec3::forward()), "fallen");
}

TEST_F(KnightTest, StoppedClockHoldsTheAnimation) {
    frames(10);
    game.clock().setTimeScale(0);
    float t = knight->normalizedTime();
    Quat pose = arm->localRotation();
    frames(30);
    EXPECT_EQ(knight->normalizedTime(), t);
    EXPECT_EQ(arm->localRotation(), pose);
}

TEST_F(KnightTest, UnknownParameterReadsFalseAndIsLoggedOnce) {
    for (int i = 0; i < 5; ++i) {
        knight->setBool("Flying", true);
        EXPECT_FALSE(knight->getBool("Flying"));
    }
    EXPECT_FALSE(knight->hasParameter("Flying"));
    int lines = 0;
    for (auto& l : game.log().all()) lines += l.find("no parameter \"Flying\"") != std::string::npos;
    EXPECT_EQ(lines, 1);
}

TEST(ControllerFaults, NameTheFileAndTheJsonPath) {
    struct Case {
        const char* text;
        const char* path;
        const char* message;
    };
    const Case cases[] = {
        {R"({"layers": []})", "/layers", "at least one layer"},
        {R"({"layers": [{"states": [{"name": "A", "name": "B"}]}]})", "/layers/0/states/0/name", "duplicate key"},
        {R"({"layers": [{"states": [{"name": "A", "lenght": 1}]}]})", "/layers/0/states/0/lenght", "unknown key"},
        {R"({"layers": [{"states": [{"name": "A", "length": 0}]}]})", "/layers/0/states/0/length", "above 0"},
        {R"({"layers": [{"states": [{"name": "A"}, {"name": "A"}]}]})", "/layers/0/states/1/name", "second state"},
        {R"({"layers": [{"defaultState": "B", "states": [{"name": "A"}]}]})", "/layers/0/defaultState", "no state \"B\""},
        {R"({"layers": [{"states": [{"name": "A"}], "transitions": [{"from": "A", "to": "C", "exitTime": 1}]}]})",
         "/layers/0/transitions/0/to", "no state \"C\""},
        {R"({"layers": [{"states": [{"name": "A"}], "transitions": [{"from": "*", "to": "A", "when": [{"parameter": "Go"}]}]}]})",
         "/layers/0/transitions/0/when/0/parameter", "no parameter \"Go\""},
        {R"({"parameters": [{"name": "Go", "type": "trigger"}],
             "layers": [{"states": [{"name": "A"}], "transitions": [{"from": "*", "to": "A", "when": [{"parameter": "Go", "is": true}]}]}]})",
         "/layers/0/transitions/0/when/0/is", "trigger"},
        {R"({"parameters": [{"name": "On"}],
             "layers": [{"states": [{"name": "A"}], "transitions": [{"from": "A", "to": "A", "when": [{"parameter": "On"}]}]}]})",
         "/layers/0/transitions/0/when/0", "needs \"is\""},
        {R"({"layers": [{"states": [{"name": "A", "pose": [{"child": "Arm", "axis": [0, 0, 0]}]}]}]})",
         "/layers/0/states/0/pose/0/axis", "cannot be zero"},
        {R"({"parameters": [{"name": "On", "type": "float"}], "layers": [{"states": [{"name": "A"}]}]})",
         "/parameters/0/type", "\"float\""},
    };
    for (const Case& c : cases) {
        std::vector<DataFault> faults;
        auto json = Assets::parseText(c.text, "animation/test.json", faults);
        if (json) {
            EXPECT_FALSE(AnimatorController::parse(*json, "test", "animation/test.json", faults)) << c.text;
        }
        ASSERT_FALSE(faults.empty()) << c.text;
        EXPECT_EQ(faults[0].file, "animation/test.json");
        EXPECT_EQ(faults[0].path, c.path) << faults[0].text();
        EXPECT_NE(faults[0].message.find(c.message), std::string::npos) << faults[0].text();
    }
}

// A scene that names a faulty controller is refused, and the log names the controller's file
// and the JSON path in it.
TEST(ControllerFaults, SceneNamingAFaultyControllerIsRefused) {
    std::string pattern = (fs::temp_directory_path() / "castle-anim-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    fs::path dir = pattern;
    fs::create_directories(dir / "animation");
    fs::create_directories(dir / "scenes");
    std::ofstream(dir / "animation" / "broken.json")
        << R"({"layers": [{"states": [{"name": "Idle"}], "transitions": [{"from": "Idle", "to": "Run", "exitTime": 1}]}]})";
    std::ofstream(dir / "scenes" / "uses.json")
        << R"({"objects": [{"name": "K", "components": [{"kind": "Animator", "controller": "broken"}]}]})";
    {
        Game::Options o = test::engineTestOptions();
        o.assetDir = dir.string();
        Game game(o);
        EXPECT_FALSE(game.scenes().loadNow("uses"));
        ASSERT_FALSE(game.log().all().empty());
        const std::string& line = game.log().all().back();
        EXPECT_NE(line.find("animation/broken.json: /layers/0/transitions/0/to"), std::string::npos) << line;

        auto faults = checkAnimationControllers(game.assets());
        ASSERT_EQ(faults.size(), 1u);
        EXPECT_EQ(faults[0].path, "/layers/0/transitions/0/to");
    }
    fs::remove_all(dir);
}

TEST(ControllerFaults, ShippedTestControllersAreClean) {
    Assets a(CASTLE_TEST_DIR "/assets");
    std::string all;
    for (auto& f : checkAnimationControllers(a)) all += f.text() + "\n";
    EXPECT_EQ(all, "");
}

} // namespace
} // namespace cb
