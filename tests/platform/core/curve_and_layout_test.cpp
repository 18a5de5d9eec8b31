// Response curves (evaluation and their data faults) and objects marked for one layout.

#include "temp_assets.h"
#include "test_game.h"
#include "platform/core/curve.h"
#include "platform/core/device.h"
#include "platform/core/reflection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace cb {
namespace {

using test::TempAssets;

// Joins the faults into one string, a line per fault, both for failure messages and for tests that
// search the text. An empty list gives an empty string.
std::string allText(const std::vector<DataFault>& faults) {
    std::string s;
    for (auto& f : faults) s += f.text() + "\n";
    return s;
}

// ---------------------------------------------------------------------------------------------
// Curves

struct CurveRow {
    const char* what;
    ResponseCurve curve;
    float at;
    float expected;
};

class CurveEvaluation : public ::testing::TestWithParam<CurveRow> {};

// The tolerance is absolute, 1e-5, because several rows expect exactly 0, where a relative
// tolerance would allow nothing. A NaN result fails the comparison as well.
TEST_P(CurveEvaluation, FollowsTheHermiteSplineOfItsKeys) {
    const CurveRow& row = GetParam();
    EXPECT_NEAR(row.curve.evaluate(row.at), row.expected, 1e-5) << row.what;
}

// Over this span of length 1 the two keys give exactly s squared: h01 is 3s^2 - 2s^3, and the end
// slope of 2 adds 2s^3 - 2s^2. So 0.5 gives 0.25 and 0.25 gives 0.0625, which is an easy check for
// new rows.
ResponseCurve easeIn() {
    ResponseCurve c;
    c.keys = {{0, 0, 0, 0}, {1, 1, 2, 2}};
    return c;
}

// The spans differ in length, 0.5 and 1.5, so an evaluation that forgot to divide by the span's
// own length would show. At 1.25 the place in the second span is (1.25 - 0.5) / 1.5 = 0.5, halfway
// down from 1 to 0.
ResponseCurve threeKeys() {
    ResponseCurve c;
    c.keys = {{0, 0, 0, 0}, {0.5f, 1, 0, 0}, {2, 0, 0, 0}};
    return c;
}

// The inputs -4 and 7 show that the ends are held and the line is not extended, which would give
// -4 and 7 back. NaN needs its own row because it compares false with both ends, so ordinary range
// checks let it through.
INSTANTIATE_TEST_SUITE_P(
    Curves, CurveEvaluation,
    ::testing::Values(CurveRow{"the straight line keeps its input", ResponseCurve::identity(), 0.3f, 0.3f},
                      CurveRow{"the straight line at its end", ResponseCurve::identity(), 1, 1},
                      CurveRow{"before the first key: the first value", ResponseCurve::identity(), -4, 0},
                      CurveRow{"after the last key: the last value", ResponseCurve::identity(), 7, 1},
                      // h01 (0.5) * 1 + h11 (-0.125) * 1 * 2
                      CurveRow{"flat start, steep end, halfway", easeIn(), 0.5f, 0.25f},
                      // s = 0.25: h01 (0.15625) * 1 + h11 (-0.046875) * 1 * 2
                      CurveRow{"flat start, steep end, a quarter in", easeIn(), 0.25f, 0.0625f},
                      CurveRow{"on a middle key", threeKeys(), 0.5f, 1},
                      // second span (0.5 .. 2), s = 0.5: h00 = 0.5
                      CurveRow{"in the second span", threeKeys(), 1.25f, 0.5f},
                      CurveRow{"no keys: 0", ResponseCurve{}, 0.5f, 0},
                      CurveRow{"not a number: the first value", ResponseCurve::identity(), std::numeric_limits<float>::quiet_NaN(), 0}));

// Puts a curve into scene data so that the checker and the loader can be tried on it. The default
// is the straight line, so a curve that was not read would give 0.5 at 0.5 and be told apart from
// the one in the data.
struct CurveHolder : Component {
    static constexpr const char* kKind = "CurveHolder";
    // The name given here is the JSON key, and it is also the "curve" step in the fault paths
    // expected below.
    static void describe(Describer<CurveHolder>& d) { d.field("curve", &CurveHolder::curve); }
    ResponseCurve curve = ResponseCurve::identity();
};

struct CurveFaultRow {
    const char* what;
    // Raw JSON, pasted unchanged into the scene as the value of "curve", so it must be a complete
    // JSON value.
    const char* curve;
    // Compared whole with the fault's path, while the message below need only occur somewhere in
    // the fault's text.
    const char* path;
    const char* message;
};

class CurveFault : public ::testing::TestWithParam<CurveFaultRow> {};

TEST_P(CurveFault, IsNamedWithItsPath) {
    kindOf<CurveHolder>();
    const CurveFaultRow& row = GetParam();
    TempAssets assets;
    // The curve goes into the first component of the first object, which is why the expected paths
    // begin with /objects/0/components/0/curve. The closing text ends the component, its list, the
    // object, the object list and the scene, in that order.
    assets.write("scenes/bad.json", std::string(R"({"objects": [{"name": "A", "components": [{"kind": "CurveHolder", "curve": )") +
                                        row.curve + "}]}]}");
    Game::Options o = test::testOptions();
    o.assetDir = assets.dir();
    Game game(o);
    auto faults = game.assets().checkScene("bad");
    bool found = false;
    // Path and message must match in the same fault, so a right message at a wrong place does not
    // pass. Further faults beside it are tolerated.
    for (auto& f : faults) found = found || (f.path == row.path && f.message.find(row.message) != std::string::npos);
    EXPECT_TRUE(found) << row.what << "\ngot:\n" << allText(faults);
}

// Times must rise strictly: 1 then 1 is refused just like 1 then 0.5, and the path points at the
// later key of the pair. For a missing value the path names the field that should have been there.
INSTANTIATE_TEST_SUITE_P(
    Curves, CurveFault,
    ::testing::Values(CurveFaultRow{"keys out of order", R"({"keys": [{"time": 1, "value": 0}, {"time": 0.5, "value": 1}]})",
                                    "/objects/0/components/0/curve/keys/1/time", "rising order of time"},
                      CurveFaultRow{"two keys at one time", R"({"keys": [{"time": 1, "value": 0}, {"time": 1, "value": 1}]})",
                                    "/objects/0/components/0/curve/keys/1/time", "rising order of time"},
                      CurveFaultRow{"a key without its value", R"({"keys": [{"time": 0}]})", "/objects/0/components/0/curve/keys/0/value",
                                    "missing"},
                      CurveFaultRow{"a tangent that is no number", R"({"keys": [{"time": 0, "value": 0, "inTangent": "steep"}]})",
                                    "/objects/0/components/0/curve/keys/0/inTangent", "expected a number"}));

// With two keys there is one span, shaped by the first key's outTangent and the last key's
// inTangent. The data gives just those two and leaves the others out, and the test sees that an
// omitted tangent reads as 0.
TEST(Curves, ReadFromDataAsWritten) {
    kindOf<CurveHolder>();
    TempAssets assets;
    assets.write("scenes/s.json", R"({"objects": [{"name": "A", "components": [{"kind": "CurveHolder", "curve":
        {"keys": [{"time": 0, "value": 0, "outTangent": 0.5}, {"time": 1, "value": 1, "inTangent": 1.5}]}}]}]})");
    Game::Options o = test::testOptions();
    o.assetDir = assets.dir();
    Game game(o);
    ASSERT_TRUE(game.scenes().loadNow("s")) << allText(game.assets().checkScene("s"));
    auto* holder = game.world().find("A")->getComponent<CurveHolder>();
    // Asserted rather than expected, because the lines below index into the keys.
    ASSERT_EQ(holder->curve.keys.size(), 2u);
    EXPECT_FLOAT_EQ(holder->curve.keys[0].outTangent, 0.5f);
    EXPECT_FLOAT_EQ(holder->curve.keys[0].inTangent, 0);
    // s = 0.5: h10 * 0.5 + h01 * 1 + h11 * 1.5 = 0.0625 + 0.5 - 0.1875
    EXPECT_NEAR(holder->curve.evaluate(0.5f), 0.375f, 1e-6);
}

// ---------------------------------------------------------------------------------------------
// Layouts

constexpr const char* kLayoutScene = R"({"objects": [
    {"name": "Both", "children": [{"name": "Touch child", "layout": "touch", "children": [{"name": "Below touch"}]}]},
    {"name": "Touch only", "layout": "touch", "components": [{"kind": "Probe", "other": "Both"}]},
    {"name": "Desktop only", "layout": "desktop"}
]})";

// The parameter is true for the touch layout and false for the desktop layout.
class LayoutLoad : public ::testing::TestWithParam<bool> {};

TEST_P(LayoutLoad, MarkedObjectsAreActiveOnlyInTheirLayout) {
    kindOf<test::Probe>();
    const bool touch = GetParam();
    TempAssets assets;
    assets.write("scenes/s.json", kLayoutScene);
    Game::Options o = test::testOptions();
    o.assetDir = assets.dir();
    Game game(o);
    // The device must have its layout before the scene is loaded, since the load decides from it
    // which marked objects are held.
    installDevice<HeadlessDevice>(game).setTouchLayout(touch);
    ASSERT_TRUE(game.scenes().loadNow("s")) << allText(game.assets().checkScene("s"));
    World& w = game.world();
    EXPECT_NE(w.find("Both"), nullptr);
    // find gives null for a held object even though the object exists. The checks further down
    // therefore reach the held ones through their parent.
    EXPECT_EQ(w.find("Touch only") != nullptr, touch);
    EXPECT_EQ(w.find("Touch child") != nullptr, touch);
    EXPECT_EQ(w.find("Below touch") != nullptr, touch) << "children go with their marked parent";
    EXPECT_EQ(w.find("Desktop only") != nullptr, !touch);
    // Both layouts are built, so that a change of layout finds them; the other one's are held.
    ASSERT_EQ(w.find("Both")->childCount(), 1u);
    // child(0) is "Touch child", which carries the mark, and its own child(0) is "Below touch",
    // which has no mark and is held through its parent.
    EXPECT_EQ(w.find("Both")->child(0)->heldByLayout(), !touch);
    EXPECT_EQ(w.find("Both")->child(0)->child(0)->heldByLayout(), !touch) << "held with its marked parent";
    EXPECT_FALSE(w.find("Both")->heldByLayout());
}

// Names the two cases in the test output, in place of the bare index that gtest would use.
INSTANTIATE_TEST_SUITE_P(Layouts, LayoutLoad, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Touch" : "Desktop"; });

TEST(Layouts, WithoutADeviceTheDesktopLayoutLoads) {
    kindOf<test::Probe>();
    TempAssets assets;
    assets.write("scenes/s.json", kLayoutScene);
    Game::Options o = test::testOptions();
    o.assetDir = assets.dir();
    Game game(o);
    ASSERT_TRUE(game.scenes().loadNow("s"));
    EXPECT_NE(game.world().find("Desktop only"), nullptr);
    EXPECT_EQ(game.world().find("Touch only"), nullptr);
}

// "Panel" exists in the touch layout alone, so Reader's reference resolves there and has no target
// in the desktop layout.
TEST(Layouts, AReferenceToAnObjectOfOneLayoutDanglesInTheOtherAndTheCheckSaysWhich) {
    kindOf<test::Probe>();
    TempAssets assets;
    assets.write("scenes/s.json", R"({"objects": [
        {"name": "Panel", "layout": "touch"},
        {"name": "Reader", "components": [{"kind": "Probe", "other": "Panel"}]}]})");
    Game::Options o = test::testOptions();
    o.assetDir = assets.dir();
    Game game(o);
    auto desktop = game.assets().checkScene("s", SceneLayout::Desktop);
    EXPECT_FALSE(desktop.empty());
    EXPECT_TRUE(game.assets().checkScene("s", SceneLayout::Touch).empty()) << allText(game.assets().checkScene("s", SceneLayout::Touch));
    // With no layout named, the check covers both and still reports the desktop fault once. Reader
    // is the second entry of the file, hence /objects/1 in its path.
    auto both = game.assets().checkScene("s");
    ASSERT_EQ(both.size(), 1u) << allText(both);
    EXPECT_EQ(both[0].path, "/objects/1/components/0/other");
    EXPECT_NE(both[0].message.find("dangling reference"), std::string::npos);
    EXPECT_FALSE(game.scenes().loadNow("s")) << "a faulty layout refuses the scene in every layout";
}

// Hears every change of the screen.
class ScreenProbe : public Component {
public:
    static constexpr const char* kKind = "ScreenProbe";
    // Kept in the order heard, so a test can check both how many changes arrived and what each one
    // said.
    std::vector<ScreenChange> heard;
    // Counted apart so that a component coming back from being held, where updates go on and
    // starts stays at 1, can be told from one that is started anew.
    int starts = 0, updates = 0;
    void start() override { ++starts; }
    void update() override { ++updates; }
    void screenChanged(const ScreenChange& c) override { heard.push_back(c); }
};

// "Always" has a marked component on an unmarked object. "Touch button" has no mark but goes with
// its parent, so its reference to "Touch panel" resolves whenever it is active. "Sleeper" is off
// by its own flag as well as by its mark, so a switch to touch must not wake it.
constexpr const char* kSwitchScene = R"({"objects": [
    {"name": "Always", "components": [{"kind": "ScreenProbe"}, {"kind": "Probe", "layout": "touch", "label": "touch part"}]},
    {"name": "Touch panel", "layout": "touch", "components": [{"kind": "ScreenProbe"}],
     "children": [{"name": "Touch button", "components": [{"kind": "Probe", "other": "Touch panel"}]}]},
    {"name": "Desktop panel", "layout": "desktop", "components": [{"kind": "ScreenProbe"}]},
    {"name": "Sleeper", "layout": "touch", "active": false}
]})";

// A game set up to load kSwitchScene, left for the test to load so that it can set the device
// first. The assets are declared before the game, so they are destroyed after it. The device
// pointer is good only as long as the game lives.
struct LayoutGame {
    TempAssets assets;
    std::unique_ptr<Game> game;
    HeadlessDevice* device = nullptr;
    LayoutGame() {
        kindOf<test::Probe>();
        kindOf<ScreenProbe>();
        assets.write("scenes/s.json", kSwitchScene);
        Game::Options o = test::testOptions();
        o.assetDir = assets.dir();
        game = std::make_unique<Game>(o);
        device = &installDevice<HeadlessDevice>(*game);
        // Begins in a desktop shape before any scene is loaded, so no probe hears this resize, and
        // the first change a test makes reports 1280 as the previous width.
        game->resizeScreen(1280, 720);
    }
    World& w() { return game->world(); }
    // Looks through held and inactive objects too, which World::find passes over. Gives the first
    // object of that name, or null if there is none.
    SceneObject* any(std::string_view name) {
        for (SceneObject* o : w().allObjects())
            if (o->name() == name) return o;
        return nullptr;
    }
    // The name must belong to an object that has a ScreenProbe, as nothing is checked on the way.
    ScreenProbe& probe(std::string_view name) { return *any(name)->getComponent<ScreenProbe>(); }
};

// A window resized into a phone's shape switches the running scene to the touch layout, and back:
// the marked objects come on and go off, a marked component is enabled only in its layout, the
// creation and start steps of what never ran come once, and everything that listens hears it.
TEST(LayoutSwitch, APhoneShapedResizeSwitchesTheRunningSceneAndBack) {
    LayoutGame g;
    ASSERT_TRUE(g.game->scenes().loadNow("s"));
    // One frame lets the probes of the desktop layout start. A component that has not started does
    // not hear screenChanged, so without this frame "Always" would miss the first resize.
    g.game->frame(0.02f);
    ASSERT_EQ(g.game->layout(), SceneLayout::Desktop);
    // The same pointer is used through both switches: the component is built with the scene and
    // then enabled or held, not made again.
    Component* touchPart = g.any("Always")->getComponent<test::Probe>();
    EXPECT_FALSE(touchPart->isActiveAndEnabled());
    EXPECT_TRUE(touchPart->enabled()) << "its own flag is the scene's";
    EXPECT_FALSE(g.any("Touch panel")->activeInHierarchy());
    EXPECT_TRUE(g.any("Desktop panel")->activeInHierarchy());
    EXPECT_EQ(g.w().find("Touch button"), nullptr);

    g.game->resizeScreen(800, 400);
    EXPECT_EQ(g.game->layout(), SceneLayout::Touch);
    EXPECT_TRUE(g.device->touchLayout());
    EXPECT_TRUE(touchPart->isActiveAndEnabled());
    EXPECT_TRUE(g.any("Touch panel")->activeInHierarchy());
    EXPECT_NE(g.w().find("Touch button"), nullptr);
    EXPECT_FALSE(g.any("Desktop panel")->activeInHierarchy());
    EXPECT_FALSE(g.any("Sleeper")->activeInHierarchy()) << "its own flag still holds it";
    EXPECT_FALSE(g.any("Sleeper")->activeSelf()) << "the switch leaves its own flag alone";
    ASSERT_EQ(g.probe("Always").heard.size(), 1u);
    const ScreenChange c = g.probe("Always").heard[0];
    EXPECT_TRUE(c.layoutChanged);
    EXPECT_EQ(c.layout, SceneLayout::Touch);
    EXPECT_EQ(c.previousWidth, 1280);
    EXPECT_EQ(c.width, 800);
    EXPECT_TRUE(g.probe("Touch panel").heard.empty()) << "not started yet: its start step comes first";
    EXPECT_TRUE(g.probe("Desktop panel").heard.empty()) << "switched off by the change";
    // The first frame after the switch runs the start step and then an update, so both counts
    // reach 1.
    g.game->frame(0.02f);
    EXPECT_EQ(g.probe("Touch panel").starts, 1);
    EXPECT_EQ(g.probe("Touch panel").updates, 1);

    // Within the class, a resize changes nothing but is heard.
    g.game->resizeScreen(854, 480);
    EXPECT_EQ(g.game->layout(), SceneLayout::Touch);
    ASSERT_EQ(g.probe("Always").heard.size(), 2u);
    EXPECT_FALSE(g.probe("Always").heard[1].layoutChanged);
    // One and not two: "Touch panel" had not started at the first resize, and this is the first it
    // could hear.
    EXPECT_EQ(g.probe("Touch panel").heard.size(), 1u);

    g.game->resizeScreen(1024, 768);
    EXPECT_EQ(g.game->layout(), SceneLayout::Desktop);
    EXPECT_FALSE(touchPart->isActiveAndEnabled());
    EXPECT_FALSE(g.any("Touch panel")->activeInHierarchy());
    EXPECT_TRUE(g.any("Desktop panel")->activeInHierarchy());
    // The count is taken after the switch back and before the next frame, so the check below
    // measures that frame alone.
    const int desktopUpdates = g.probe("Desktop panel").updates;
    g.game->frame(0.02f);
    EXPECT_EQ(g.probe("Desktop panel").updates, desktopUpdates + 1) << "back to running, not started again";
    EXPECT_EQ(g.probe("Desktop panel").starts, 1);
    EXPECT_EQ(g.probe("Touch panel").updates, 1) << "held: no frame steps";
    // The same size again is no change at all.
    g.game->resizeScreen(1024, 768);
    // The three are 800x400, 854x480 and 1024x768. The repeated size adds nothing.
    EXPECT_EQ(g.probe("Always").heard.size(), 3u);
}

// The one rule, at the start and on every change: a touch screen always plays the touch layout,
// a window that fills the screen never does unless it is one.
TEST(LayoutSwitch, ATouchScreenStaysTouchAndAFullScreenStaysDesktop) {
    // The rows fix the order of the rule: a touch screen decides first, then a filled screen, then
    // the shape. 800x400 is touch in a window but desktop when it fills the screen, while a touch
    // screen that is filled stays touch.
    struct Row {
        const char* why;
        bool touchScreen, fullscreen;
        int w, h;
        SceneLayout layout;
    } rows[] = {{"a phone's shape", false, false, 800, 400, SceneLayout::Touch},
                {"held upright", false, false, 400, 800, SceneLayout::Touch},
                {"a desktop window", false, false, 1280, 720, SceneLayout::Desktop},
                {"a touch screen of any shape", true, false, 1280, 720, SceneLayout::Touch},
                {"a phone-sized screen filled", false, true, 800, 400, SceneLayout::Desktop},
                {"a touch screen filled", true, true, 1280, 800, SceneLayout::Touch}};
    for (const Row& r : rows) {
        // A new game for each row, so that no layout or held object carries over from the row
        // before.
        LayoutGame g;
        // Both device settings come before the load, so the rule is tried at the start too. For
        // the 1280x720 rows the resize below changes no size, and what is checked is the layout
        // chosen by the load.
        g.device->startFullscreen(r.fullscreen);
        g.device->setTouchLayout(r.touchScreen);
        ASSERT_TRUE(g.game->scenes().loadNow("s"));
        g.game->resizeScreen(r.w, r.h);
        EXPECT_EQ(g.game->layout(), r.layout) << r.why;
        EXPECT_EQ(g.any("Touch panel")->activeInHierarchy(), r.layout == SceneLayout::Touch) << r.why;
    }
}

// Services hear of a switch before the world makes it (the event system lets go of presses
// there), and only of a switch.
TEST(LayoutSwitch, ServicesAreToldBeforeEachSwitchOnly) {
    LayoutGame g;
    ASSERT_TRUE(g.game->scenes().loadNow("s"));
    struct Releases : Service {
        World* world = nullptr;
        std::vector<SceneLayout> told;
        std::vector<SceneLayout> worldWhenTold;
        void layoutChanging(SceneLayout next) override {
            told.push_back(next);
            // Records the layout the world still has at the moment of the call, which shows
            // whether the service is told before or after the switch.
            worldWhenTold.push_back(world->layout());
        }
    };
    Releases& r = g.game->addService(std::make_unique<Releases>());
    // Must be set before the first resize that switches, since layoutChanging reads through this
    // pointer.
    r.world = &g.w();
    g.game->resizeScreen(800, 400);
    // Still a phone's shape, so it is a resize without a switch and must add no entry between the
    // other two.
    g.game->resizeScreen(810, 400);
    g.game->resizeScreen(1280, 720);
    EXPECT_EQ(r.told, (std::vector<SceneLayout>{SceneLayout::Touch, SceneLayout::Desktop})) << "told of each switch only";
    EXPECT_EQ(r.worldWhenTold, (std::vector<SceneLayout>{SceneLayout::Desktop, SceneLayout::Touch})) << "before the world switched";
}

// Built with both layouts, an unmarked reference to a place where each layout has its own object
// cannot follow the layout: the check says so (built for each layout alone, it resolves).
TEST(Layouts, AReferenceToObjectsOfEachLayoutAtOnePlaceIsAFault) {
    kindOf<test::Probe>();
    TempAssets assets;
    assets.write("scenes/s.json", R"({"objects": [
        {"name": "Camera", "layout": "touch"}, {"name": "Camera", "layout": "desktop"},
        {"name": "Reader", "components": [{"kind": "Probe", "other": "Camera"}]},
        {"name": "Touch reader", "layout": "touch", "components": [{"kind": "Probe", "other": "Camera"}]}]})");
    Game::Options o = test::testOptions();
    o.assetDir = assets.dir();
    Game game(o);
    // Built for one layout there is a single Camera, so both readers resolve without doubt. With
    // both layouts built, the unmarked Reader at index 2 meets two.
    EXPECT_TRUE(game.assets().checkScene("s", SceneLayout::Desktop).empty());
    EXPECT_TRUE(game.assets().checkScene("s", SceneLayout::Touch).empty());
    auto both = game.assets().checkScene("s");
    ASSERT_EQ(both.size(), 1u) << allText(both);
    EXPECT_EQ(both[0].path, "/objects/2/components/0/other") << "the touch reader finds its own layout's camera";
    EXPECT_NE(both[0].message.find("ambiguous"), std::string::npos) << both[0].message;
    EXPECT_NE(both[0].message.find("(with both layouts)"), std::string::npos) << both[0].message;
}

// One check covers the scene and the template it uses. "phone" is refused as an unknown value,
// while "touch" in the template is a known value in a place where no mark may stand. That second
// fault carries the template's file name, and its path counts from the template's own root.
TEST(Layouts, AnUnknownLayoutAndAMarkInATemplateAreFaults) {
    TempAssets assets;
    assets.write("scenes/s.json", R"({"objects": [{"name": "A", "layout": "phone"}, {"template": "t"}]})");
    assets.write("templates/t.json", R"({"name": "T", "children": [{"name": "C", "layout": "touch"}]})");
    Game::Options o = test::testOptions();
    o.assetDir = assets.dir();
    Game game(o);
    auto faults = game.assets().checkScene("s");
    std::string text = allText(faults);
    EXPECT_NE(text.find("/objects/0/layout: expected one of \"desktop\" \"touch\""), std::string::npos) << text;
    EXPECT_NE(text.find("t.json: /children/0/layout: only the objects of a scene file can be marked for a layout"), std::string::npos) << text;
}

TEST(Layouts, AComponentMarkInATemplateIsAFault) {
    kindOf<test::Probe>();
    TempAssets assets;
    // Object B has its mark in a permitted place with an unknown value. The template has the
    // opposite, a known value in a place that does not permit it, so the two faults cannot stand
    // in for each other.
    assets.write("scenes/s.json", R"({"objects": [{"template": "t"}, {"name": "B", "components": [{"kind": "Probe", "layout": "phone"}]}]})");
    assets.write("templates/t.json", R"({"name": "T", "components": [{"kind": "Probe", "layout": "touch"}]})");
    Game::Options o = test::testOptions();
    o.assetDir = assets.dir();
    Game game(o);
    std::string text = allText(game.assets().checkScene("s"));
    EXPECT_NE(text.find("t.json: /components/0/layout: only the components of a scene file can be marked for a layout"), std::string::npos) << text;
    EXPECT_NE(text.find("/objects/1/components/0/layout: expected one of"), std::string::npos) << text;
}

} // namespace
} // namespace cb
