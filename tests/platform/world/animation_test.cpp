// Animation controllers from data: normalised time over loops, transitions on bools and
// triggers, the pose they drive, and faults that name the file and the JSON path.

#include "platform/world/animation.h"
#include "engine_test_game.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

namespace cb {
namespace {

namespace fs = std::filesystem;
constexpr float kDt = 1.0f / 60.0f;

// The absolute dot product of two unit quaternions is the cosine of half the angle between them,
// so 1 means the same turn. The tolerance of 1e-5 lets a difference of about half a degree
// through, which makes this a check of the pose and not of the last bits of the arithmetic.
void expectRotation(Quat got, Quat want, const std::string& what) {
    // q and -q are the same turn.
    float dot = std::abs(got.x * want.x + got.y * want.y + got.z * want.z + got.w * want.w);
    EXPECT_NEAR(dot, 1.0f, 1e-5f) << what;
}

// Every test gets its own loaded scene and raw pointers into that scene's objects. The pointers
// stay good only while this scene is loaded, so a test that loads another one must look them up
// again.
class KnightTest : public ::testing::Test {
protected:
    // The scene has to be loaded before anything is looked up in it. A failed ASSERT here is fatal
    // to the set-up, and gtest then skips the test body, so the bodies use the pointers without
    // checking them again.
    void SetUp() override {
        ASSERT_TRUE(game.scenes().loadNow("world_animated"));
        scope.emplace(game);
        knight = game.world().find("Knight")->getComponent<Animator>();
        ASSERT_NE(knight, nullptr);
        arm = game.world().find("Knight")->findChild("Body/Arm");
        body = game.world().find("Knight")->findChild("Body");
    }
    // Steps the game by n fixed frames, so n frames are n / 60 seconds of game time at normal time
    // scale. Parameters set between two calls are seen by the first frame of the next call.
    void frames(int n) {
        for (int i = 0; i < n; ++i) game.frame(kDt);
    }
    // Members are destroyed in reverse order, so the scope, which is tied to this game, goes
    // before the game does. Keep the game declared first. The scope is optional because it is only
    // made in SetUp, once the scene is loaded.
    Game game{test::engineTestOptions()};
    std::optional<Game::Scope> scope;
    Animator* knight = nullptr;
    SceneObject* arm = nullptr;
    SceneObject* body = nullptr;
};

// Idle lasts 0.5 s and loops; its arm swings from -30 to 30 degrees about x and back each loop.
TEST_F(KnightTest, NormalisedTimeCountsLoopsAndThePoseWrapsWithEach) {
    // One moment in the Idle loop. The normalised time counts whole loops in its integer part,
    // while the angle depends only on the fraction.
    struct Case {
        int frames;       // from the start, at 1/60 s
        float normalized;
        float armAngle;   // degrees about x
    };
    // With 0.5 s to a loop, 30 frames make one loop: 45 frames are 0.75 s, which is 1.5 loops, and
    // the arm is at its far end. The last two rows check the shape of the swing between its ends:
    // 7 / 30 of a loop is 84 degrees of a cosine, giving about -3.1 degrees, and 37 frames must
    // give the same angle one loop later.
    const Case cases[] = {
        {0, 0, -30}, {15, 0.5f, 30}, {30, 1.0f, -30}, {45, 1.5f, 30}, {75, 2.5f, 30}, {120, 4.0f, -30},
        {7, 7.0f / 30, -30 + 60 * (1 - std::cos(2 * kPi * 7 / 30)) / 2},
        {37, 37.0f / 30, -30 + 60 * (1 - std::cos(2 * kPi * 7 / 30)) / 2},
    };
    for (const Case& c : cases) {
        // Each row runs a game of its own, since its frames are counted from the start of the
        // scene. Sharing the fixture's game would add the frames of the earlier rows.
        Game fresh{test::engineTestOptions()};
        ASSERT_TRUE(fresh.scenes().loadNow("world_animated"));
        Game::Scope s(fresh);
        auto* a = fresh.world().find("Knight")->getComponent<Animator>();
        for (int i = 0; i < c.frames; ++i) fresh.frame(kDt);
        std::string what = std::to_string(c.frames) + " frames";
        EXPECT_EQ(a->currentState(), "Idle") << what;
        EXPECT_NEAR(a->normalizedTime(), c.normalized, 1e-4f) << what;
        // With 0 frames no step has run, so only the state and its time are compared and the pose
        // is left out.
        if (c.frames > 0)
            expectRotation(fresh.world().find("Knight")->findChild("Body/Arm")->localRotation(),
                           Quat::angleAxis(c.armAngle, Vec3::right()), what);
    }
}

// A bool holds its value until it is set again, so it can both start the attack and end it. Each
// change takes effect in the next frame, not inside setBool.
TEST_F(KnightTest, BoolsMoveBetweenStatesAndTimeStartsAgain) {
    frames(10);
    knight->setBool("Attacking", true);
    EXPECT_TRUE(knight->getBool("Attacking"));
    frames(1);
    EXPECT_EQ(knight->currentState(), "Attack");
    // The frame that takes the transition leaves the new state at time 0. Counting therefore
    // starts with the frame after it, and the 12 frames below are exactly 0.2 / 0.4 = 0.5 of the
    // state.
    EXPECT_NEAR(knight->normalizedTime(), 0, 1e-6f);
    frames(12);  // 0.2 s of a 0.4 s state: the swing's top
    EXPECT_NEAR(knight->normalizedTime(), 0.5f, 1e-4f);
    expectRotation(arm->localRotation(), Quat::angleAxis(90, Vec3::right()), "attack swing");
    knight->setBool("Attacking", false);
    frames(1);
    EXPECT_EQ(knight->currentState(), "Idle");
}

// Asked by index, a parameter reads and writes as by its name; an unknown name gives -1, which
// reads false and changes nothing (the name is logged once, as for the calls by name).
TEST_F(KnightTest, ParametersByIndexActAsByName) {
    const int attacking = knight->parameterIndex("Attacking");
    ASSERT_GE(attacking, 0);
    frames(10);
    knight->setBool(attacking, true);
    EXPECT_TRUE(knight->getBool("Attacking"));
    EXPECT_TRUE(knight->getBool(attacking));
    frames(1);
    EXPECT_EQ(knight->currentState(), "Attack");
    knight->setBool("Attacking", false);
    EXPECT_FALSE(knight->getBool(attacking));
    frames(1);
    EXPECT_EQ(knight->currentState(), "Idle");

    const int flying = knight->parameterIndex("Flying");
    EXPECT_EQ(flying, -1);
    for (int index : {flying, 1000}) {
        knight->setBool(index, true);
        EXPECT_FALSE(knight->getBool(index)) << index;
    }
    EXPECT_NE(knight->controllerInUse(), nullptr);
}

// Spawning is entered by a trigger and left by its exit time alone, with nothing set by the test
// to end it. The two checks close in on the exit: 22 frames after entry the normalised time is
// about 0.92 and the state still holds, and at 25 frames it is about 1.04 and Idle has taken over.
TEST_F(KnightTest, TriggersAreUsedUpAndExitTimeLeavesOneShotStates) {
    frames(3);
    knight->setTrigger("Spawn");
    frames(1);
    EXPECT_EQ(knight->currentState(), "Spawning");
    frames(22);  // 0.367 s of 0.4
    EXPECT_EQ(knight->currentState(), "Spawning");
    frames(3);  // 0.417 s: past the exit time
    EXPECT_EQ(knight->currentState(), "Idle");
    // One more second gives a trigger that was still set many frames in which to start Spawning
    // again.
    frames(60);
    EXPECT_EQ(knight->currentState(), "Idle");  // the trigger was used up
}

// Normalised time is not clamped at 1 for a state that does not loop: 0.5 s / 0.25 s reads 2.0.
// Only the pose stops at the end, so the body stays turned by 90 degrees and does not wrap back to
// its start as a looping pose would.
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
    // At time scale 0 the frames still run but bring no game time. The checks below compare
    // exactly, without a tolerance, because the time and the pose must not move at all.
    game.clock().setTimeScale(0);
    float t = knight->normalizedTime();
    Quat pose = arm->localRotation();
    frames(30);
    EXPECT_EQ(knight->normalizedTime(), t);
    EXPECT_EQ(arm->localRotation(), pose);
}

// A misspelt parameter must neither stop the game nor flood its log. Setting it stores nothing, so
// it reads false even straight after being set to true, and the five rounds of set and get
// together leave a single line.
TEST_F(KnightTest, UnknownParameterReadsFalseAndIsLoggedOnce) {
    for (int i = 0; i < 5; ++i) {
        knight->setBool("Flying", true);
        EXPECT_FALSE(knight->getBool("Flying"));
    }
    EXPECT_FALSE(knight->hasParameter("Flying"));
    int lines = 0;
    // The comparison binds tighter than +=, so each matching line adds 1 and each other line adds
    // 0.
    for (auto& l : game.log().all()) lines += l.find("no parameter \"Flying\"") != std::string::npos;
    EXPECT_EQ(lines, 1);
}

// The controller's rules read straight, for comparison with the running animator: each frame's
// time, then the transitions in file order (at most one a layer, using up its triggers), and each
// child's pose as its rest turned by the channels of every layer's state, in order.
class ReferenceAnimator {
public:
    explicit ReferenceAnimator(const AnimatorController& c) : c_(c) {
        for (auto& p : c.parameters) values_.push_back(p.type == AnimatorController::ParameterType::Bool && p.defaultValue);
        for (auto& l : c.layers) layers_.push_back({l.defaultState, 0});
    }
    void set(int parameter, bool value) { values_[size_t(parameter)] = value; }
    void play(int layer, int state) { layers_[size_t(layer)] = {state, 0}; }
    void advance(float seconds) {
        for (size_t li = 0; li < layers_.size(); ++li) {
            auto& [state, time] = layers_[li];
            const auto& layer = c_.layers[li];
            time += seconds * layer.states[size_t(state)].speed;
            const float normalized = time / layer.states[size_t(state)].length;
            for (const auto& t : layer.transitions) {
                if ((t.from >= 0 && t.from != state) || (t.from < 0 && t.to == state)) continue;
                if (t.hasExitTime && normalized < t.exitTime) continue;
                bool all = true;
                for (const auto& cond : t.conditions) {
                    const bool trigger = c_.parameters[size_t(cond.parameter)].type == AnimatorController::ParameterType::Trigger;
                    const bool v = values_[size_t(cond.parameter)] != 0;
                    all = all && (trigger ? v : v == cond.value);
                }
                if (!all) continue;
                for (const auto& cond : t.conditions)
                    if (c_.parameters[size_t(cond.parameter)].type == AnimatorController::ParameterType::Trigger)
                        values_[size_t(cond.parameter)] = 0;
                layers_[li] = {t.to, 0};
                break;
            }
        }
    }
    const std::string& state(size_t layer) const {
        return c_.layers[layer].states[size_t(layers_[layer].first)].name;
    }
    float normalizedTime(size_t layer) const {
        return layers_[layer].second / c_.layers[layer].states[size_t(layers_[layer].first)].length;
    }
    Quat pose(const std::string& child, Quat rest) const {
        Quat q = rest;
        for (size_t li = 0; li < layers_.size(); ++li) {
            const auto& s = c_.layers[li].states[size_t(layers_[li].first)];
            const float n = layers_[li].second / s.length;
            const float t = s.loop ? n - std::floor(n) : std::min(n, 1.0f);
            for (const auto& ch : s.pose) {
                if (ch.child != child) continue;
                const float w = ch.curve == AnimatorController::Curve::Swing ? (1 - std::cos(2 * kPi * t)) * 0.5f : t;
                q = q * Quat::angleAxis(ch.from + (ch.to - ch.from) * w, ch.axis);
            }
        }
        return q.normalized();
    }

private:
    const AnimatorController& c_;
    std::vector<uint8_t> values_;
    std::vector<std::pair<int, float>> layers_;
};

// Over a long scripted run of parameter changes, plays, uneven frames and a stopped clock, the
// running animator is in the state, at the time and in the pose the rules give on every frame:
// for the test figure's controller and for one with two layers, a child both layers turn, a child
// one state turns twice, exit times with and without conditions and triggers from any state.
TEST(AnimatorRules, EveryFrameMatchesTheRulesReadStraight) {
    const char* twoLayers = R"({"parameters": [{"name": "Run", "default": true}, {"name": "Hit", "type": "trigger"},
                                                {"name": "Tired"}, {"name": "Wave", "type": "trigger"}],
        "layers": [
          {"name": "Legs", "defaultState": "Walk",
           "states": [{"name": "Stand", "length": 0.3, "loop": false},
                      {"name": "Walk", "length": 0.5, "speed": 2,
                       "pose": [{"child": "Body/Leg", "axis": [0, 0, 3], "from": -20, "to": 20, "curve": "ramp"},
                                {"child": "Body", "axis": [0, 1, 0], "from": -5, "to": 5}]},
                      {"name": "Stagger", "length": 0.4, "loop": false,
                       "pose": [{"child": "Body/Leg", "axis": [1, 0, 0], "from": 0, "to": 40, "curve": "ramp"},
                                {"child": "Body/Leg", "axis": [0, 1, 1], "from": 10, "to": -30}]}],
           "transitions": [{"from": "Walk", "to": "Stand", "when": [{"parameter": "Run", "is": false}]},
                           {"from": "Stand", "to": "Walk", "when": [{"parameter": "Run", "is": true}], "exitTime": 1.5},
                           {"from": "*", "to": "Stagger", "when": [{"parameter": "Hit"}], "exitTime": 0.25},
                           {"from": "Stagger", "to": "Stand", "when": [{"parameter": "Tired", "is": true}], "exitTime": 1},
                           {"from": "Stagger", "to": "Walk", "exitTime": 2}]},
          {"name": "Arms", "states": [{"name": "Still", "pose": [{"child": "Body", "axis": [1, 0, 0], "from": 0, "to": 0}]},
                                      {"name": "Waving", "length": 0.6, "loop": false,
                                       "pose": [{"child": "Body/Arm", "axis": [0, 0, 1], "from": 0, "to": 120},
                                                {"child": "Body", "axis": [1, 0, 0], "from": 0, "to": 15, "curve": "ramp"}]}],
           "transitions": [{"from": "Still", "to": "Waving", "when": [{"parameter": "Wave"}]},
                           {"from": "Waving", "to": "Still", "exitTime": 1}]}]})";
    std::vector<DataFault> faults;
    auto json = Assets::parseText(twoLayers, "animation/two.json", faults);
    ASSERT_TRUE(json);
    std::shared_ptr<const AnimatorController> two = AnimatorController::parse(*json, "two", "animation/two.json", faults);
    ASSERT_TRUE(two) << (faults.empty() ? "" : faults[0].text());

    for (bool figure : {true, false}) {
        Game game{test::engineTestOptions()};
        ASSERT_TRUE(game.scenes().loadNow("world_animated"));
        Game::Scope scope(game);
        SceneObject* root = game.world().find("Knight");
        Animator* animator = root->getComponent<Animator>();
        ASSERT_NE(animator, nullptr);
        if (!figure) {
            SceneObject& body = *root->findChild("Body");
            game.world().createObject("Leg", &body).setLocalRotation(Quat::euler(0, 0, 7));
            body.setLocalRotation(Quat::euler(3, 0, 0));
            animator->controller.controller = two;
        }
        root->findChild("Body/Arm")->setLocalRotation(Quat::euler(0, 20, 0));
        const AnimatorController& c = *animator->controllerInUse();
        const char* what = figure ? "figure" : "two layers";
        // Children any state turns, each with its rest.
        std::vector<std::pair<std::string, Quat>> children;
        for (auto& l : c.layers)
            for (auto& st : l.states)
                for (auto& ch : st.pose)
                    if (std::none_of(children.begin(), children.end(), [&](auto& e) { return e.first == ch.child; }))
                        children.push_back({ch.child, root->findChild(ch.child)->localRotation()});
        ReferenceAnimator ref(c);
        uint32_t seed = 12345;
        auto next = [&](uint32_t n) {
            seed = seed * 1664525u + 1013904223u;
            return (seed >> 8) % n;
        };
        int changes = 0;
        for (int frame = 0; frame < 1500; ++frame) {
            const uint32_t roll = next(100);
            const int p = static_cast<int>(next(static_cast<uint32_t>(c.parameters.size())));
            const bool trigger = c.parameters[size_t(p)].type == AnimatorController::ParameterType::Trigger;
            if (roll < 8) {
                // Set (or for a trigger, set it now and then clear it), by name or by index.
                const bool value = trigger ? next(3) != 0 : next(2) != 0;
                if (trigger) value ? animator->setTrigger(c.parameters[size_t(p)].name) : animator->resetTrigger(c.parameters[size_t(p)].name);
                else if (roll < 4) animator->setBool(c.parameters[size_t(p)].name, value);
                else animator->setBool(p, value);
                ref.set(p, value);
                ++changes;
            } else if (roll < 9) {
                const int layer = static_cast<int>(next(static_cast<uint32_t>(c.layers.size())));
                const int st = static_cast<int>(next(static_cast<uint32_t>(c.layers[size_t(layer)].states.size())));
                animator->play(c.layers[size_t(layer)].states[size_t(st)].name, layer);
                ref.play(layer, st);
            }
            game.clock().setTimeScale(frame % 300 < 20 ? 0.0f : 1.0f);
            const float dt = next(4) == 0 ? kDt * 0.37f : kDt;
            game.frame(dt);
            ref.advance(game.clock().deltaTime() * animator->speed);
            const std::string at = std::string(what) + ", frame " + std::to_string(frame);
            for (size_t l = 0; l < c.layers.size(); ++l) {
                ASSERT_EQ(animator->currentState(static_cast<int>(l)), ref.state(l)) << at << ", layer " << l;
                ASSERT_FLOAT_EQ(animator->normalizedTime(static_cast<int>(l)), ref.normalizedTime(l)) << at << ", layer " << l;
            }
            for (auto& [child, rest] : children) {
                const Quat got = root->findChild(child)->localRotation();
                const Quat want = ref.pose(child, rest);
                EXPECT_NEAR(got.x, want.x, 2e-6f) << at << ", " << child;
                EXPECT_NEAR(got.y, want.y, 2e-6f) << at << ", " << child;
                EXPECT_NEAR(got.z, want.z, 2e-6f) << at << ", " << child;
                EXPECT_NEAR(got.w, want.w, 2e-6f) << at << ", " << child;
            }
        }
        EXPECT_GT(changes, 60) << what;
    }
}

TEST(ControllerFaults, NameTheFileAndTheJsonPath) {
    // The path must match in full, and an empty path means the root of the file. The message only
    // has to occur within the fault's text, so a row may give a telling fragment or the whole
    // sentence.
    struct Case {
        const char* text;
        const char* path;
        const char* message;
    };
    // Each text breaks one rule and is otherwise valid, because the loop below demands exactly one
    // fault. A new row must keep to that: a transition that tests a bad target, for example, still
    // needs a condition or an exit time, or it would break a second rule.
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
        // Whole messages: the field's meaning follows what is wrong.
        {R"({"layers": [{"states": [{"name": "A", "length": 0}]}]})", "/layers/0/states/0/length",
         "must be above 0, got 0 (seconds of one run through the state, above 0)"},
        {R"([1])", "", "expected an animation controller (description, parameters, layers), got a list of 1"},
        {R"({"layers": [{"states": [{"name": "A"}], "transitions": [{"from": "A", "to": "A", "delay": 1}]}]})",
         "/layers/0/transitions/0/delay", "unknown key \"delay\" (a transition has from, to, when, exitTime)"},
        {R"({})", "/layers", "missing: \"layers\" is needed (state machines that run side by side)"},
        {R"({"layers": [{"states": [{"name": ""}]}]})", "/layers/0/states/0/name",
         "expected a non-empty text, got text \"\" (unique in its layer)"},
        // Required fields and the records' rules.
        {R"({"layers": [{"name": "Base"}]})", "/layers/0/states", "missing: \"states\" is needed"},
        {R"({"layers": [{"states": []}]})", "/layers/0/states", "a layer needs at least one state"},
        {R"({"layers": [{"states": [{"length": 1}]}]})", "/layers/0/states/0/name", "missing: \"name\" is needed"},
        {R"({"layers": [{"states": [{"name": "*"}]}]})", "/layers/0/states/0/name", "\"*\" stands for any state"},
        {R"({"layers": [{"states": [{"name": "A", "speed": -1}]}]})", "/layers/0/states/0/speed", "must be at least 0, got -1"},
        {R"({"layers": [{"states": [{"name": "A", "loop": 1}]}]})", "/layers/0/states/0/loop", "expected true or false"},
        {R"({"layers": [{"states": [{"name": "A", "pose": [{"axis": [1, 0, 0]}]}]}]})", "/layers/0/states/0/pose/0/child",
         "missing: \"child\" is needed"},
        {R"({"layers": [{"states": [{"name": "A", "pose": [{"child": "Arm", "curve": "bounce"}]}]}]})",
         "/layers/0/states/0/pose/0/curve", "text \"bounce\""},
        {R"({"layers": [{"states": [{"name": "A", "pose": [{"child": "Arm", "from": -2e6}]}]}]})",
         "/layers/0/states/0/pose/0/from", "must be at least -1e+06"},
        {R"({"layers": [{"states": [{"name": "A"}], "transitions": [{"from": "A", "exitTime": 1}]}]})",
         "/layers/0/transitions/0/to", "missing: \"to\" is needed"},
        {R"({"layers": [{"states": [{"name": "A"}], "transitions": [{"from": "B", "to": "A", "exitTime": 1}]}]})",
         "/layers/0/transitions/0/from", "no state \"B\" in this layer"},
        {R"({"layers": [{"states": [{"name": "A"}], "transitions": [{"from": "A", "to": "A", "exitTime": -0.5}]}]})",
         "/layers/0/transitions/0/exitTime", "must be at least 0, got -0.5"},
        {R"({"layers": [{"states": [{"name": "A"}], "transitions": [{"from": "A", "to": "A"}]}]})", "/layers/0/transitions/0",
         "a transition needs conditions (\"when\") or an \"exitTime\""},
        {R"({"layers": [{"states": [{"name": "A"}, {"name": "B"}], "transitions": [{"from": "*", "to": "B", "exitTime": 1}]}]})",
         "/layers/0/transitions/0", "a transition from any state needs conditions (\"when\")"},
        {R"({"parameters": [{"name": "Go"}, {"name": "Go", "type": "trigger"}], "layers": [{"states": [{"name": "A"}]}]})",
         "/parameters/1/name", "a second parameter named \"Go\""},
        {R"({"parameters": [{"name": "Go", "type": "trigger", "default": true}], "layers": [{"states": [{"name": "A"}]}]})",
         "/parameters/0/default", "a trigger has no default"},
        {R"({"parameters": [{"type": "bool"}], "layers": [{"states": [{"name": "A"}]}]})", "/parameters/0/name",
         "missing: \"name\" is needed"},
        {R"({"layers": [{"states": [{"name": "A"}], "transitions": [{"from": "*", "to": "A", "when": [{"is": true}]}]}]})",
         "/layers/0/transitions/0/when/0/parameter", "missing: \"parameter\" is needed"},
    };
    for (const Case& c : cases) {
        // The list starts empty for each row and is handed to both stages, so it holds whatever
        // either of them reports.
        std::vector<DataFault> faults;
        auto json = Assets::parseText(c.text, "animation/test.json", faults);
        // A fault can stop the text from becoming JSON at all, and then there is nothing to hand
        // to the controller's parser. When there is JSON, the parser must refuse it by returning
        // no controller, besides reporting the fault.
        if (json) {
            EXPECT_FALSE(AnimatorController::parse(*json, "test", "animation/test.json", faults)) << c.text;
        }
        // Exactly one fault also means that one mistake sets off no follow-on reports. This is an
        // ASSERT because the lines below read faults[0]; a wrong count ends the whole table at
        // that row.
        ASSERT_EQ(faults.size(), 1u) << c.text << "\n" << (faults.empty() ? "" : faults.back().text());
        EXPECT_EQ(faults[0].file, "animation/test.json");
        EXPECT_EQ(faults[0].path, c.path) << faults[0].text();
        EXPECT_NE(faults[0].message.find(c.message), std::string::npos) << faults[0].text();
    }
}

// What the file says becomes the controller the animators run: names turn into indices, left-out
// values take their defaults, the axis is made unit length.
TEST(ControllerRecords, FileBecomesTheRunningController) {
    // The two layers complement each other: the first spells most values out, and the second
    // leaves out all it can, so that its defaults show. Stand, in the first layer, does the same
    // for a state.
    const char* text = R"({"description": "two layers",
        "parameters": [{"name": "Run", "default": true}, {"name": "Hit", "type": "trigger"}],
        "layers": [
          {"name": "Legs", "defaultState": "Walk",
           "states": [{"name": "Stand"}, {"name": "Walk", "length": 0.5, "loop": false, "speed": 2,
                       "pose": [{"child": "Leg", "axis": [0, 0, 3], "from": -20, "to": 20, "curve": "ramp"}]}],
           "transitions": [{"from": "Walk", "to": "Stand", "when": [{"parameter": "Run", "is": false}]},
                           {"from": "*", "to": "Walk", "when": [{"parameter": "Hit"}], "exitTime": 0.5}]},
          {"states": [{"name": "Still", "pose": [{"child": "Head"}]}]}]})";
    std::vector<DataFault> faults;
    auto json = Assets::parseText(text, "animation/two.json", faults);
    ASSERT_TRUE(json);
    auto c = AnimatorController::parse(*json, "two", "animation/two.json", faults);
    ASSERT_TRUE(c) << (faults.empty() ? "" : faults[0].text());
    using C = AnimatorController;
    // The name and the file are the arguments given to parse; the JSON holds neither.
    EXPECT_EQ(c->name, "two");
    EXPECT_EQ(c->file, "animation/two.json");
    ASSERT_EQ(c->parameters.size(), 2u);
    // "Run" gives no type in the file, so this also checks that a parameter is a bool unless it
    // says otherwise.
    EXPECT_EQ(c->parameters[0].type, C::ParameterType::Bool);
    EXPECT_TRUE(c->parameters[0].defaultValue);
    EXPECT_EQ(c->parameters[1].type, C::ParameterType::Trigger);
    EXPECT_FALSE(c->parameters[1].defaultValue);

    ASSERT_EQ(c->layers.size(), 2u);
    const C::Layer& legs = c->layers[0];
    EXPECT_EQ(legs.name, "Legs");
    // "Walk" is the second state in the list, so its name has become index 1. Reordering the
    // states in the text changes this index and those in the transitions below.
    EXPECT_EQ(legs.defaultState, 1);
    ASSERT_EQ(legs.states.size(), 2u);
    const C::State& stand = legs.states[0];
    // Stand has only a name, so these three are the defaults: one second long, looping, at normal
    // speed.
    EXPECT_EQ(stand.length, 1);
    EXPECT_TRUE(stand.loop);
    EXPECT_EQ(stand.speed, 1);
    const C::State& walk = legs.states[1];
    EXPECT_EQ(walk.length, 0.5f);
    EXPECT_FALSE(walk.loop);
    EXPECT_EQ(walk.speed, 2);
    ASSERT_EQ(walk.pose.size(), 1u);
    EXPECT_EQ(walk.pose[0].child, "Leg");
    // The file's [0, 0, 3] has length 3 and comes out as a unit vector. An axis of length zero has
    // no direction to keep, which is why the fault table above expects it to be refused.
    EXPECT_EQ(walk.pose[0].axis, Vec3(0, 0, 1));
    EXPECT_EQ(walk.pose[0].from, -20);
    EXPECT_EQ(walk.pose[0].to, 20);
    EXPECT_EQ(walk.pose[0].curve, C::Curve::Ramp);

    ASSERT_EQ(legs.transitions.size(), 2u);
    const C::Transition& stop = legs.transitions[0];
    EXPECT_EQ(stop.from, 1);
    EXPECT_EQ(stop.to, 0);
    // An exit time of 0 is a legal value, so a separate flag tells a transition that has none from
    // one that may leave at once.
    EXPECT_FALSE(stop.hasExitTime);
    ASSERT_EQ(stop.conditions.size(), 1u);
    EXPECT_EQ(stop.conditions[0].parameter, 0);
    EXPECT_FALSE(stop.conditions[0].value);
    const C::Transition& hit = legs.transitions[1];
    EXPECT_EQ(hit.from, -1) << "\"*\" is any state";
    EXPECT_EQ(hit.to, 1);
    // An exit time is accepted on a transition from any state here because it also has a
    // condition. With the exit time alone it would be a fault, as the table above shows.
    EXPECT_TRUE(hit.hasExitTime);
    EXPECT_EQ(hit.exitTime, 0.5f);
    ASSERT_EQ(hit.conditions.size(), 1u);
    EXPECT_EQ(hit.conditions[0].parameter, 1);

    const C::Layer& head = c->layers[1];
    EXPECT_EQ(head.name, "Layer 1") << "a layer without a name is called by its place";
    // A layer that names no default state starts in its first one.
    EXPECT_EQ(head.defaultState, 0);
    ASSERT_EQ(head.states[0].pose.size(), 1u);
    // A pose that names only its child turns about the x axis and swings out and back.
    EXPECT_EQ(head.states[0].pose[0].axis, Vec3::right());
    EXPECT_EQ(head.states[0].pose[0].curve, C::Curve::Swing);
}

// A scene that names a faulty controller is refused, and the log names the controller's file
// and the JSON path in it.
TEST(ControllerFaults, SceneNamingAFaultyControllerIsRefused) {
    std::string pattern = (fs::temp_directory_path() / "castle-anim-XXXXXX").string();
    // mkdtemp writes the name it chose over the X's in this buffer, so the path may be taken from
    // the buffer only after the call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    fs::path dir = pattern;
    fs::create_directories(dir / "animation");
    fs::create_directories(dir / "scenes");
    // The stream is a temporary that closes at the end of the statement, so the file is completely
    // written before the game below reads it.
    std::ofstream(dir / "animation" / "broken.json")
        << R"({"layers": [{"states": [{"name": "Idle"}], "transitions": [{"from": "Idle", "to": "Run", "exitTime": 1}]}]})";
    std::ofstream(dir / "scenes" / "uses.json")
        << R"({"objects": [{"name": "K", "components": [{"kind": "Animator", "controller": "broken"}]}]})";
    {
        // The game lives in a block of its own, so it is gone before its asset folder is deleted.
        Game::Options o = test::engineTestOptions();
        o.assetDir = dir.string();
        Game game(o);
        EXPECT_FALSE(game.scenes().loadNow("uses"));
        ASSERT_FALSE(game.log().all().empty());
        // The refusal must be the last thing logged, and the line has to hold the file and the
        // path together, so that a reader can go straight to the wrong value.
        const std::string& line = game.log().all().back();
        EXPECT_NE(line.find("animation/broken.json: /layers/0/transitions/0/to"), std::string::npos) << line;

        // The same fault is found without loading any scene, by checking the controllers among the
        // assets directly.
        auto faults = checkAnimationControllers(game.assets());
        ASSERT_EQ(faults.size(), 1u);
        EXPECT_EQ(faults[0].path, "/layers/0/transitions/0/to");
    }
    fs::remove_all(dir);
}

TEST(ControllerFaults, ShippedTestControllersAreClean) {
    Assets a(CASTLE_TEST_DIR "/assets");
    std::string all;
    // All the faults are joined into one text, so a failure prints every one of them and not just
    // a count.
    for (auto& f : checkAnimationControllers(a)) all += f.text() + "\n";
    EXPECT_EQ(all, "");
}

} // namespace
} // namespace cb
