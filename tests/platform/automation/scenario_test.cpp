// The scenario driver against a real game with the whole engine, over the test scene
// automation_click (engine components only; the probes below are added by the tests): what each
// step does to the game, and what it says when it cannot do it.

#include "platform/automation/scenario.h"
#include "platform/core/game.h"
#include "platform/ui/controls.h"
#include "platform/ui/graphics.h"
#include "platform/world/physics.h"

#include "engine_test_game.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace cb {
namespace {

// Writes down the object under the pointer whenever the primary button goes down, as game code
// picks the battlefield.
class PickProbe : public Component {
public:
    static constexpr const char* kKind = "PickProbe";
    // One entry for each frame in which the button went down, in order, kept for the probe's whole
    // life. A press on the interface adds an entry too, so a test has to count every click it
    // made.
    std::vector<std::string> picked;
    void update() override {
        const Input& in = game().input();
        if (!in.mouseButtonDown(0)) return;
        // The ray looks for colliders only and knows nothing of the interface, so pressing a
        // button with no collider behind it gives "nothing".
        std::optional<RayHit> hit = raycastFromScreen(in.mousePosition());
        picked.push_back(hit && hit->object ? hit->object->name() : "nothing");
    }
};

// Moves its object along x and z by the named axes, one unit per second at full deflection.
class AxisMover : public Component {
public:
    static constexpr const char* kKind = "AxisMover";
    void update() override {
        const Input& in = game().input();
        // The two axes are taken as they are, without shortening the diagonal: with both at 1 the
        // object moves one unit a second along x and one along z. KeyAxes expects exactly that for
        // "d" with "w".
        Vec3 step{in.axis(kHorizontalAxis), 0, in.axis(kVerticalAxis)};
        object().setPosition(object().position() + step * game().clock().deltaTime());
    }
};

// Writes down every touch of every frame: "finger phase (x, y) moved (dx, dy)".
class TouchProbe : public Component {
public:
    static constexpr const char* kKind = "TouchProbe";
    std::vector<std::string> seen;
    void update() override {
        // Indexed by the numeric value of Touch's phase, so the order here must follow that enum;
        // a phase added or moved there needs the same change here.
        static const char* const kPhases[] = {"began", "moved", "stationary", "ended", "canceled"};
        for (const Touch& t : game().input().touches()) {
            std::ostringstream s;
            // The default stream format writes whole floats without a decimal point, so 10.0f
            // comes out as "10". The expected strings in the FingerSteps tests rely on it.
            s << t.fingerId << " " << kPhases[static_cast<int>(t.phase)] << " (" << t.position.x << ", " << t.position.y << ") moved ("
              << t.deltaPosition.x << ", " << t.deltaPosition.y << ")";
            seen.push_back(s.str());
        }
    }
};

// Asks the game to quit once it has run a given number of frames.
class QuitAfter : public Component {
public:
    static constexpr const char* kKind = "QuitAfter";
    // Compared with the game's own frame count, not counted from when the component was added; a
    // test adds the current frame to the number it wants. It must be set before frames run, since
    // 0 asks to quit at the first update.
    uint64_t frames = 0;
    void update() override {
        if (game().clock().frameCount() >= frames) game().requestQuit();
    }
};

// The initialiser runs before main, so the kinds are known before any test builds a game and adds
// a probe. The constant exists only for that effect, hence maybe_unused. A new probe component
// belongs in this list.
[[maybe_unused]] const bool kKindsKnown = [] {
    registerEngineKinds();
    kindOf<QuitAfter>();
    kindOf<PickProbe>();
    kindOf<AxisMover>();
    kindOf<TouchProbe>();
    return true;
}();

// The fixed frame length given to the runner, so a step of one second is 60 frames however fast
// the machine is.
constexpr float kFrame = 1.0f / 60;

// The test scene in a game of the whole engine, an 800 x 600 screen, driven by a scenario runner.
class Driven {
public:
    // A constructor cannot use the ASSERT macros, which return from the calling function, so a
    // failed load is reported with EXPECT and kept in `loaded` for a test to stop on.
    explicit Driven(const std::string& scene = "automation_click") {
        // Set before the scene is loaded. The screen points in the tests, such as the centre (360,
        // 420) of the covered button, hold only for this size.
        game.screen() = {800, 600};
        Game::Scope scope(game);
        loaded = game.scenes().loadNow(scene);
        EXPECT_TRUE(loaded) << scene;
    }

    // Runs steps given as a JSON list; the error text, empty when every step ran.
    std::string run(const std::string& steps) {
        // The list is wrapped into a whole scenario: [{"frames": 1}] becomes {"steps": [{"frames":
        // 1}]}. Faults found on reading and failures while running come back through the same
        // string, so a test need not know which stage refused the step.
        std::string error;
        auto scenario = Scenario::fromJson(Json::parse(R"({"steps": )" + steps + "}"), "test", error);
        if (!scenario) return error;
        // The same runner and game serve every call on this object, so keys held, the typing focus
        // and the frame count carry over from one run to the next, while step numbers in errors
        // start again at /steps/0.
        return runner.run(*scenario) ? std::string() : runner.error();
    }

    // Throws instead of returning null, so a wrong name in a test ends that test with the name in
    // the message rather than with a null dereference.
    SceneObject& at(const std::string& nameOrPath) {
        SceneObject* o = runner.locate(nameOrPath);
        if (!o) throw std::runtime_error("no object " + nameOrPath);
        return *o;
    }
    // The reference is to the component living in the game, so it is good only as long as this
    // Driven and the object it was added to.
    template <class T> T& add(const std::string& nameOrPath) {
        Game::Scope scope(game);
        return *at(nameOrPath).addComponent<T>();
    }
    // The scene's label that shows what was clicked: "idle" at the start, then the text a button's
    // binding writes, such as "pressed". The tests read it to tell whether a click arrived.
    std::string status() { return at("Canvas/Status").getComponent<Text>()->text; }
    uint64_t frame() { return game.clock().frameCount(); }

    // Members are built in the order they are declared and destroyed in reverse. The runner is
    // given the game and the dump stream, so both must stand above it.
    Game game{test::engineTestOptions()};
    std::ostringstream dumps;
    ScenarioRunner runner{game, kFrame, dumps};
    bool loaded = false;
};

// A run of more frames than 32 bits hold runs them all (once cut to 32 bits, 2^32 + 3 ran 3); the
// game ends it here by quitting, as a player would.
TEST(RunFrames, CountsInSixtyFourBits) {
    Driven d;
    ASSERT_TRUE(d.loaded);
    // Five is more than the three frames a count cut to 32 bits would leave, so such a cut would
    // end the run at frame 3 with no quit asked for, and both checks below would fail.
    d.add<QuitAfter>("Canvas").frames = d.frame() + 5;
    // The cast comes before the shift because shifting a plain 32-bit int by 32 is undefined.
    d.runner.runFrames((int64_t{1} << 32) + 3);
    EXPECT_EQ(d.frame(), 5u);
    EXPECT_TRUE(d.game.quitRequested());
}

TEST(ClickStep, PressesAnInterfaceElementAtItsCentreAndAnObjectAtItsColliderThroughTheCamera) {
    Driven d;
    auto& picks = d.add<PickProbe>("Main Camera");
    ASSERT_EQ(d.run(R"([{"frames": 1}])"), "");
    // Read after the first frame has run, so the difference checked below is the cost of the click
    // alone.
    uint64_t before = d.frame();
    EXPECT_EQ(d.run(R"([{"click": "Press"}])"), "");
    EXPECT_EQ(d.status(), "pressed") << "the button's click reached its binding through the event system";
    EXPECT_EQ(d.frame(), before + 2) << "a press frame and a release frame";
    EXPECT_EQ(d.run(R"([{"click": "Crate"}, {"click": "Wall"}])"), "");
    // The first press was on the interface button, with no collider behind it.
    EXPECT_EQ(picks.picked, (std::vector<std::string>{"nothing", "Crate", "Wall"}));
}

TEST(ClickStep, RefusesWhatAPlayerCouldNotClickAndRunsNoFrame) {
    // Each target fails for a different reason: unknown name, inactive parent, inactive itself,
    // covered by interface, taking no pointer, hidden behind another collider, object under
    // interface, behind the camera, off the screen, and nothing clickable at all. The message is a
    // fragment that must occur in the error.
    struct Row {
        const char* target;
        const char* message;
    } rows[] = {
        {"Nobody", R"(/steps/0: cannot click "Nobody": no object has that name or path)"},
        {"Hidden button", R"(cannot click "Hidden button": it is inactive ("Canvas/Hidden panel" above it is switched off))"},
        {"Switched off crate", R"(cannot click "Switched off crate": it is inactive)"},
        {"Covered button", R"(cannot click "Covered button": it is covered by "Canvas/Cover" at its centre (360.0, 420.0))"},
        {"Plain label", R"(cannot click "Plain label": nothing at its centre (650.0, 500.0) takes the pointer)"},
        {"Hidden crate", R"(cannot click "Hidden crate": it is covered by "Wall": the camera ray through its collider's centre)"},
        {"Under the banner", R"(cannot click "Under the banner": it is covered by the interface element "Canvas/Banner")"},
        {"Behind", R"(cannot click "Behind": its collider's centre is behind the main camera)"},
        {"Far off", R"(cannot click "Far off": its collider's centre is off the screen)"},
        {"Decor", R"(cannot click "Decor": it is neither an interface element on a screen canvas nor an object with a collider)"},
    };
    for (const Row& row : rows) {
        // A new game for each row, so the frame count and the "idle" label are those of an
        // untouched scene and no earlier row can hide a click that got through.
        Driven d;
        uint64_t before = d.frame();
        std::string error = d.run(R"([{"click": ")" + std::string(row.target) + R"("}])");
        EXPECT_NE(error.find(row.message), std::string::npos) << row.target << ": " << error;
        // The refusal has to come before the press: a click given up halfway would have run a
        // frame and left the button down for the steps after it.
        EXPECT_EQ(d.frame(), before) << row.target;
        EXPECT_EQ(d.status(), "idle") << row.target;
    }
}

TEST(ClickStep, ReachesAnElementOnceWhatCoveredItIsGone) {
    Driven d;
    // Establishes that the cover really blocks the button; without it the success below would
    // prove nothing about removing the cover.
    EXPECT_NE(d.run(R"([{"click": "Covered button"}])"), "");
    {
        // The inner block ends the scope before the next run. Where these tests change the game's
        // objects directly, and not through a step, they do it inside such a scope.
        Game::Scope scope(d.game);
        d.at("Canvas/Cover").setActive(false);
    }
    EXPECT_EQ(d.run(R"([{"click": "Covered button"}])"), "");
    EXPECT_EQ(d.status(), "covered pressed");
}

TEST(TypeStep, FocusesTheFieldByClickingItThenTypesThroughTheTypedText) {
    Driven d;
    uint64_t before = d.frame();
    ASSERT_EQ(d.run(R"([{"type": {"into": "Name", "text": "Ser Roland"}}])"), "");
    auto& field = *d.at("Canvas/Name").getComponent<InputField>();
    EXPECT_EQ(field.text, "Ser Roland");
    EXPECT_TRUE(field.isFocused());
    EXPECT_EQ(d.frame(), before + 3) << "a click of two frames, then one frame of typing";
    // Focused already: no click, and the field's limit of 12 characters holds for typing.
    ASSERT_EQ(d.run(R"([{"type": {"into": "Canvas/Name", "text": " the Bold"}}, {"frames": 1}])"), "");
    // "Ser Roland" has 10 characters, so of the nine in " the Bold" only the first two, a space
    // and "t", fit under the limit of 12. The step itself still succeeds; the excess is dropped.
    EXPECT_EQ(field.text, "Ser Roland t");
    // Three frames from the first step, one of typing and one from the frames step. A second click
    // on the focused field would have made it seven.
    EXPECT_EQ(d.frame(), before + 5);
    EXPECT_EQ(d.at("Canvas/Name/Typed").getComponent<Text>()->text, "Ser Roland t") << "the field shows what was typed";
    EXPECT_FALSE(d.at("Canvas/Name/Placeholder").activeSelf());
}

TEST(TypeStep, SaysWhyNothingWasTyped) {
    struct Row {
        const char* into;
        const char* message;
    } rows[] = {
        {"Nobody", R"(cannot type into "Nobody": no object has that name or path)"},
        {"Crate", R"(cannot type into "Crate": it has no InputField)"},
        {"Locked name", R"(cannot type into "Locked name": it did not take the typing focus when clicked)"},
    };
    for (const Row& row : rows) {
        Driven d;
        std::string error = d.run(R"([{"type": {"into": ")" + std::string(row.into) + R"(", "text": "x"}}])");
        EXPECT_NE(error.find(row.message), std::string::npos) << row.into << ": " << error;
    }
    Driven d;
    EXPECT_EQ(d.at("Canvas/Locked name").getComponent<InputField>()->text, "");
}

TEST(KeyAxes, HeldKeysMoveAnAxisDrivenMoverInAHeadlessRun) {
    // Opposite keys held together cancel to 0, keys of different axes act independently, and
    // "space" belongs to neither axis.
    struct Row {
        std::vector<std::string> keys;
        float horizontal, vertical;
    } rows[] = {
        {{"right"}, 1, 0}, {{"a"}, -1, 0},  {{"up"}, 0, 1},         {{"s"}, 0, -1},
        {{"d", "w"}, 1, 1}, {{"left", "right"}, 0, 0}, {{"space"}, 0, 0},
    };
    for (const Row& row : rows) {
        Driven d;
        d.add<AxisMover>("Mover");
        // Builds one list that presses all the row's keys and one that lets them go; "d" and "w"
        // give {"keyDown": "d"}, {"keyDown": "w"}. The comma goes in front of every entry but the
        // first.
        std::string down, up;
        for (auto& k : row.keys) {
            down += (down.empty() ? "" : ", ") + std::string(R"({"keyDown": ")") + k + "\"}";
            up += (up.empty() ? "" : ", ") + std::string(R"({"keyUp": ")") + k + "\"}";
        }
        ASSERT_EQ(d.run("[" + down + "]"), "");
        // Compared exactly, straight after the key steps: an axis driven by keys jumps to its full
        // value without easing in, and drops back to 0 as directly on release.
        EXPECT_EQ(d.game.input().axis(kHorizontalAxis), row.horizontal) << row.keys.front();
        EXPECT_EQ(d.game.input().axis(kVerticalAxis), row.vertical) << row.keys.front();
        Vec3 start = d.at("Mover").position();
        // The keys are still held from the previous run. Sixty frames of 1/60 s at full deflection
        // add up to one unit; the tolerance below takes in the rounding of those sums.
        ASSERT_EQ(d.run(R"([{"seconds": 1}])"), "");
        Vec3 moved = d.at("Mover").position() - start;
        EXPECT_NEAR(moved.x, row.horizontal, 1e-3) << row.keys.front();
        EXPECT_NEAR(moved.z, row.vertical, 1e-3) << row.keys.front();
        ASSERT_EQ(d.run("[" + up + "]"), "");
        EXPECT_EQ(d.game.input().axis(kHorizontalAxis), 0) << "let go: " << row.keys.front();
        EXPECT_EQ(d.game.input().axis(kVerticalAxis), 0) << "let go: " << row.keys.front();
    }
}

TEST(FingerSteps, ReachTheInputWithTheirPhasesPositionsAndMovement) {
    Driven d;
    auto& probe = d.add<TouchProbe>("Decor");
    // Each touch step takes one frame, and a finger that a step does not mention is reported as
    // stationary in that frame. Ending finger 2 without a point leaves it where it was, at (100,
    // 100).
    ASSERT_EQ(d.run(R"([{"frames": 1},
        {"touch": {"finger": 1, "phase": "began", "at": [10, 20]}},
        {"touch": {"finger": 1, "phase": "moved", "at": [30, 45]}},
        {"touch": {"finger": 2, "phase": "began", "at": [100, 100]}},
        {"touch": {"finger": 1, "phase": "stationary"}},
        {"touch": {"finger": 1, "phase": "ended", "at": [31, 45]}},
        {"touch": {"finger": 2, "phase": "ended"}},
        {"frames": 1}])"),
              "");
    // Movement is measured from the finger's last point: (10, 20) to (30, 45) is (20, 25), and
    // ending at (31, 45) still reports (1, 0). The last frame adds no entry, so an ended finger is
    // gone from the next frame on.
    EXPECT_EQ(probe.seen, (std::vector<std::string>{
                              "1 began (10, 20) moved (0, 0)",
                              "1 moved (30, 45) moved (20, 25)",
                              "1 stationary (30, 45) moved (0, 0)", "2 began (100, 100) moved (0, 0)",
                              "1 stationary (30, 45) moved (0, 0)", "2 stationary (100, 100) moved (0, 0)",
                              "1 ended (31, 45) moved (1, 0)", "2 stationary (100, 100) moved (0, 0)",
                              "2 ended (100, 100) moved (0, 0)",
                          }));
}

TEST(FingerSteps, ShorthandsTapAndDragOneFinger) {
    Driven d;
    auto& probe = d.add<TouchProbe>("Decor");
    uint64_t before = d.frame();
    ASSERT_EQ(d.run(R"([{"touchTap": {"at": [5, 6]}}, {"touchDrag": {"finger": 3, "from": [0, 0], "to": [40, 20], "frames": 4}}])"), "");
    // Two frames for the tap, down and up. The drag takes one to touch down, the four asked for to
    // move and one to lift, six in all.
    EXPECT_EQ(d.frame(), before + 2 + 6);
    // A tap that names no finger uses finger 0. The drag covers (40, 20) in four equal moves of
    // (10, 5) and reaches its end point before the finger lifts, so the lift itself moves nothing.
    EXPECT_EQ(probe.seen, (std::vector<std::string>{
                              "0 began (5, 6) moved (0, 0)", "0 ended (5, 6) moved (0, 0)",
                              "3 began (0, 0) moved (0, 0)", "3 moved (10, 5) moved (10, 5)", "3 moved (20, 10) moved (10, 5)",
                              "3 moved (30, 15) moved (10, 5)", "3 moved (40, 20) moved (10, 5)", "3 ended (40, 20) moved (0, 0)",
                          }));
}

TEST(FingerSteps, ATapOnAButtonClicksItThroughTheEventSystem) {
    Driven d;
    // Finger 4 is used on purpose here: a tap reaches the button whichever finger makes it, not
    // just the first.
    ASSERT_EQ(d.run(R"([{"frames": 1}, {"touchTap": {"finger": 4, "at": [160, 420]}}])"), "");
    EXPECT_EQ(d.status(), "pressed");
}

TEST(FingerSteps, AFingerMustBeDownToMoveAndUpToTouchDown) {
    // The last two rows start with a valid touch, so their error must name /steps/1, the step that
    // contradicts the finger's state, and not the one that set it up.
    struct Row {
        const char* steps;
        const char* message;
    } rows[] = {
        {R"([{"touch": {"finger": 5, "phase": "moved", "at": [1, 1]}}])", "/steps/0: finger 5 is not down"},
        {R"([{"touch": {"phase": "ended"}}])", "/steps/0: finger 0 is not down"},
        {R"([{"touch": {"finger": 1, "phase": "began", "at": [1, 1]}}, {"touchTap": {"finger": 1, "at": [2, 2]}}])",
         "/steps/1: finger 1 is already down (end it first)"},
        {R"([{"touch": {"phase": "began", "at": [1, 1]}}, {"touch": {"phase": "stationary", "at": [9, 9]}}])",
         "/steps/1: finger 0 is at (1.0, 1.0), and a stationary finger stays where it is"},
    };
    for (const Row& row : rows) {
        Driven d;
        std::string error = d.run(row.steps);
        EXPECT_NE(error.find(row.message), std::string::npos) << row.steps << ": " << error;
    }
}

TEST(StepFaults, NameTheStepHowItIsWrittenAndEachFaultyValueWithItsMeaning) {
    struct Row {
        const char* step;
        // Every fragment must occur in the one error text. The touchDrag row has two faults, which
        // shows that reading goes on after the first and reports both.
        std::vector<const char*> lines;
    } rows[] = {
        {R"({"click": ""})", {R"(/steps/0: "click" takes the name or path)", "/steps/0/click: must not be empty (the name or path of"}},
        {R"({"type": {"into": "Name"}})", {R"(/steps/0: "type" takes {"into")", R"(/steps/0/type/text: missing: "text" is needed (what is typed))"}},
        {R"({"touch": {"phase": "pressed", "at": [1, 2]}})",
         {R"(/steps/0/touch/phase: expected one of "began" "moved" "stationary" "ended", got text "pressed" (what the finger does)"}},
        {R"({"touch": {"phase": "began"}})", {"/steps/0/touch/at: missing: a finger that is touching down needs a point"}},
        {R"({"touchDrag": {"finger": 10, "from": [0, 0], "to": [1, 1], "frames": 0}})",
         {"/steps/0/touchDrag/finger: must be from 0 to 9, got 10 (the finger's id)",
          "/steps/0/touchDrag/frames: must be from 1 to 100000, got 0 (frames the movement takes)"}},
        {R"({"touchTap": {"at": [1, 2], "hand": "left"}})", {R"(/steps/0/touchTap/hand: unknown field "hand" (fields: finger, at))"}},
        {R"({"screenshot": 5})", {"/steps/0/screenshot: expected a text, got number 5 (the PNG file to write)"}},
        {R"({"seconds": -1})", {"/steps/0/seconds: must be from 0 to 1000000, got -1.0"}},
        {R"({"expect": {"pref": "a", "log": "b"}})", {R"(/steps/0/expect: an expectation checks one thing)"}},
        {R"({"expect": {"classWide": "Manager", "equals": 1}})", {R"(/steps/0/expect/field: missing: needed with "classWide")"}},
        {R"({"expect": {"log": "x", "near": 2}})", {R"(/steps/0/expect/near: belongs with "equals")"}},
    };
    for (const Row& row : rows) {
        std::string error;
        // These steps are only read, never run: no game exists in this test, so each fault must be
        // found from the JSON alone.
        auto s = Scenario::fromJson(Json::parse(std::string(R"({"steps": [)") + row.step + "]}"), "faulty.json", error);
        EXPECT_FALSE(s) << row.step;
        // Searching backwards from position 0 can match only at the very start, so this checks
        // that the text begins with the scenario's name and the step.
        EXPECT_EQ(error.rfind("scenario faulty.json: /steps/0: ", 0), 0u) << error;
        for (const char* line : row.lines) EXPECT_NE(error.find(line), std::string::npos) << row.step << "\n" << error;
    }
}

TEST(StepFaults, EveryFaultyStepIsNamedInOneCheck) {
    std::string error;
    // Steps 0 and 2 are valid and stand between the faulty ones, so the checks below can tell that
    // each fault is put down to its own step and that valid steps are not named.
    auto s = Scenario::fromJson(Json::parse(R"({"steps": [{"frames": 1}, {"tap": "here"}, {"key": "space"}, {"wave": 1}, {"screen": [0, 5]}]})"),
                                "faulty.json", error);
    EXPECT_FALSE(s);
    for (const char* step : {"/steps/1: \"tap\"", "/steps/3: unknown step \"wave\"", "/steps/4: \"screen\""})
        EXPECT_NE(error.find(step), std::string::npos) << step << "\n" << error;
    EXPECT_EQ(error.find("/steps/0"), std::string::npos) << error;
    EXPECT_EQ(error.find("/steps/2"), std::string::npos) << error;
}

TEST(ScreenshotStep, WithoutARendererLogsOneLineAndGoesOn) {
    namespace fs = std::filesystem;
    Driven d;
    fs::path png = fs::temp_directory_path() / ("cb-automation-" + std::to_string(::getpid()) + ".png");
    // Takes away a picture left under the same name; it would make the check that no file was
    // written fail for no fault of this run.
    fs::remove(png);
    // The two steps after the screenshot show that the scenario went on, and the last finds the
    // log line that explains why there is no picture.
    ASSERT_EQ(d.run(R"([{"screenshot": ")" + png.string() + R"("}, {"frames": 1}, {"expect": {"log": "no renderer in this run"}}])"), "");
    EXPECT_FALSE(fs::exists(png));
    int lines = 0;
    // Counts the log lines that mention this file's path. The process id in the name keeps the
    // path distinct, so exactly one line means the step neither stayed silent nor repeated itself.
    for (auto& line : d.game.log().all()) lines += line.find(png.string()) != std::string::npos;
    EXPECT_EQ(lines, 1);
}

TEST(Dump, CarriesEachObjectsWorldRotationAsQuaternionAndEulerAnglesAndItsWorldScale) {
    Driven d;
    ASSERT_EQ(d.run(R"([{"dump": "pose"}])"), "");
    // The whole stream is parsed as a single JSON value, which works because this game made just
    // one dump.
    Json dump = Json::parse(d.dumps.str());
    // Points into `dump`, which has to stay alive and unchanged while the pointer is used.
    const Json* child = nullptr;
    for (auto& o : dump["objects"])
        if (o["path"] == "Tilted/Child") child = &o;
    ASSERT_TRUE(child);
    // The parent turns 90 degrees about y and doubles; the child, 1 ahead of it, tilts 30 degrees
    // about its own x and is three times as tall.
    Quat q = Quat::euler(0, 90, 0) * Quat::euler(30, 0, 0);
    const Json& r = (*child)["rotation"];
    ASSERT_EQ(r.size(), 4u);
    // Compared component by component in the order x, y, z, w. The negated quaternion would be the
    // same rotation yet fail here, so the sign counts as well.
    EXPECT_NEAR(r[0].get<double>(), q.x, 1e-5);
    EXPECT_NEAR(r[1].get<double>(), q.y, 1e-5);
    EXPECT_NEAR(r[2].get<double>(), q.z, 1e-5);
    EXPECT_NEAR(r[3].get<double>(), q.w, 1e-5);
    const Json& e = (*child)["eulerAngles"];
    EXPECT_NEAR(e[0].get<double>(), 30, 1e-3);
    EXPECT_NEAR(e[1].get<double>(), 90, 1e-3);
    EXPECT_NEAR(std::fmod(e[2].get<double>() + 360, 360), 0, 1e-3);
    const Json& s = (*child)["lossyScale"];
    EXPECT_NEAR(s[0].get<double>(), 2, 1e-4);
    // The parent's scale of 2 times the child's own height of 3; x and z carry only the parent's
    // 2.
    EXPECT_NEAR(s[1].get<double>(), 6, 1e-4);
    EXPECT_NEAR(s[2].get<double>(), 2, 1e-4);
    const Json& p = (*child)["position"];
    // The child's offset of 1 along the parent's z is doubled by the scale and turned onto x by
    // the 90 degrees, so it adds 2 to x and leaves y and z as the parent's.
    EXPECT_NEAR(p[0].get<double>(), 3, 1e-4);
    EXPECT_NEAR(p[1].get<double>(), 2, 1e-4);
    EXPECT_NEAR(p[2].get<double>(), 3, 1e-4);
}

TEST(StepTable, EveryKindIsDocumentedInTheDriversHeaderAndTheReadme) {
    // A file that cannot be opened gives an empty string rather than an error, which is why both
    // texts are checked for being empty before the search.
    auto text = [](const std::string& file) {
        std::ifstream in(file);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    const std::string header = text(CASTLE_TEST_DIR "/../src/platform/automation/scenario.h");
    const std::string readme = text(CASTLE_TEST_DIR "/../README.md");
    ASSERT_FALSE(header.empty());
    ASSERT_FALSE(readme.empty());
    for (std::string_view name : scenarioStepNames()) {
        // The search is for the literal opening of a step, for example {"click": with no space
        // before the colon. A step kind added to the driver fails this test until both documents
        // show it written that way.
        std::string written = "{\"" + std::string(name) + "\":";
        EXPECT_NE(header.find(written), std::string::npos) << name << " in scenario.h";
        EXPECT_NE(readme.find(written), std::string::npos) << name << " in README.md";
    }
}

} // namespace
} // namespace cb

namespace cb {
namespace {

TEST(SetStep, WritesADescribedFieldAsDataWouldAndNamesWhatItCannotWrite) {
    Driven d;
    ASSERT_TRUE(d.loaded);
    EXPECT_EQ(d.run(R"([{"set": {"object": "Status", "component": "Text", "field": "text", "value": "set by a step"}}])"), "");
    EXPECT_EQ(d.status(), "set by a step");
    // One row for each thing that can be wrong: the value's type, the field, the component and the
    // object. All run in the same game, so the text set above must survive every one of them.
    struct Row {
        const char* step;
        const char* error;
    } rows[] = {
        {R"({"set": {"object": "Status", "component": "Text", "field": "text", "value": 5}})", "expected a text, got number 5"},
        {R"({"set": {"object": "Status", "component": "Text", "field": "colour", "value": 1}})", "Text has no described field \"colour\""},
        {R"({"set": {"object": "Status", "component": "Slider", "field": "value", "value": 1}})", "has no Slider component"},
        {R"({"set": {"object": "Nobody", "component": "Text", "field": "text", "value": "x"}})", "no active object \"Nobody\""},
    };
    for (const Row& r : rows) {
        std::string error = d.run(std::string("[") + r.step + "]");
        EXPECT_NE(error.find(r.error), std::string::npos) << r.step << "\n" << error;
    }
    EXPECT_EQ(d.status(), "set by a step") << "a refused value leaves the field as it was";
}

TEST(ExpectStep, ChecksAnObjectsWorldPositionAndForwardAxis) {
    Driven d;
    ASSERT_TRUE(d.loaded);
    {
        Game::Scope scope(d.game);
        SceneObject& parent = d.game.world().createObject("Rig");
        // The parent is only moved, not turned or scaled, so the child's world position is the
        // plain sum (10, 0, 0) + (1, 2, 3) = (11, 2, 3).
        parent.setPosition({10, 0, 0});
        SceneObject& o = d.game.world().createObject("Eye", &parent);
        o.setLocalPosition({1, 2, 3});
        // A quarter turn about y carries the forward axis from +z to +x, the [1, 0, 0] expected
        // below.
        o.setLocalRotation(Quat::euler(0, 90, 0));
    }
    EXPECT_EQ(d.run(R"([{"expect": {"object": "Rig/Eye", "position": [11, 2, 3], "near": 0.0001}},
                         {"expect": {"object": "Eye", "forward": [1, 0, 0], "near": 0.0001}}])"),
              "");
    // Off by 1 in z alone, which is more than the 0.5 allowed, so the step fails and must report
    // both the found and the expected point.
    std::string error = d.run(R"([{"expect": {"object": "Eye", "position": [11, 2, 4], "near": 0.5}}])");
    EXPECT_NE(error.find("object \"Eye\" position is [11.0,2.0,3.0], expected [11.0,2.0,4.0]"), std::string::npos) << error;
    error = d.run(R"([{"expect": {"object": "Eye", "forward": [0, 0, 1]}}])");
    EXPECT_NE(error.find("forward axis is"), std::string::npos) << error;
    std::string fault;
    // A position and an active state in one expectation are refused when the scenario is read,
    // before any object is looked up.
    EXPECT_FALSE(Scenario::fromJson(Json::parse(R"({"steps": [{"expect": {"object": "Eye", "position": [0, 0, 0], "active": true}}]})"),
                                    "faulty.json", fault));
    EXPECT_NE(fault.find("checks one of"), std::string::npos) << fault;
}

TEST(ScenarioLayout, NamesTheLayoutTheGameRunsInOrRefusesAnUnknownOne) {
    std::string error;
    auto touch = Scenario::fromJson(Json::parse(R"({"layout": "touch", "steps": []})"), "t.json", error);
    ASSERT_TRUE(touch) << error;
    EXPECT_EQ(touch->layout(), SceneLayout::Touch);
    auto none = Scenario::fromJson(Json::parse(R"({"steps": []})"), "n.json", error);
    ASSERT_TRUE(none);
    // A scenario that names no layout yields an empty value rather than a default one, so a caller
    // can tell "not stated" from either layout.
    EXPECT_FALSE(none->layout().has_value());
    EXPECT_FALSE(Scenario::fromJson(Json::parse(R"({"layout": "phone", "steps": []})"), "p.json", error));
    EXPECT_NE(error.find("/layout: expected \"touch\" or \"desktop\", got text \"phone\""), std::string::npos) << error;
}

} // namespace
} // namespace cb
