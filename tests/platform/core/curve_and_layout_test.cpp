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

TEST_P(CurveEvaluation, FollowsTheHermiteSplineOfItsKeys) {
    const CurveRow& row = GetParam();
    EXPECT_NEAR(row.curve.evaluate(row.at), row.expected, 1e-5) << row.what;
}

ResponseCurve easeIn() {
    ResponseCurve c;
    c.keys = {{0, 0, 0, 0}, {1, 1, 2, 2}};
    return c;
}

ResponseCurve threeKeys() {
    ResponseCurve c;
    c.keys = {{0, 0, 0, 0}, {0.5f, 1, 0, 0}, {2, 0, 0, 0}};
    return c;
}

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

struct CurveHolder : Component {
    static constexpr const char* kKind = "CurveHolder";
    static void describe(Describer<CurveHolder>& d) { d.field("curve", &CurveHolder::curve); }
    ResponseCurve curve = ResponseCurve::identity();
};

struct CurveFaultRow {
    const char* what;
    const char* curve;
    const char* path;
    const char* message;
};

class CurveFault : public ::testing::TestWithParam<CurveFaultRow> {};

TEST_P(CurveFault, IsNamedWithItsPath) {
    kindOf<CurveHolder>();
    const CurveFaultRow& row = GetParam();
    TempAssets assets;
    assets.write("scenes/bad.json", std::string(R"({"objects": [{"name": "A", "components": [{"kind": "CurveHolder", "curve": )") +
                                        row.curve + "}]}]}");
    Game::Options o = test::testOptions();
    o.assetDir = assets.dir();
    Game game(o);
    auto faults = game.assets().checkScene("bad");
    bool found = false;
    for (auto& f : faults) found = found || (f.path == row.path && f.message.find(row.message) != std::string::npos);
    EXPECT_TRUE(found) << row.what << "\ngot:\n" << allText(faults);
}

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

class LayoutLoad : public ::testing::TestWithParam<bool> {};

TEST_P(LayoutLoad, MarkedObjectsExistOnlyInTheirLayout) {
    kindOf<test::Probe>();
    const bool touch = GetParam();
    TempAssets assets;
    assets.write("scenes/s.json", kLayoutScene);
    Game::Options o = test::testOptions();
    o.assetDir = assets.dir();
    Game game(o);
    installDevice<HeadlessDevice>(game).setTouchLayout(touch);
    ASSERT_TRUE(game.scenes().loadNow("s")) << allText(game.assets().checkScene("s"));
    World& w = game.world();
    EXPECT_NE(w.find("Both"), nullptr);
    EXPECT_EQ(w.find("Touch only") != nullptr, touch);
    EXPECT_EQ(w.find("Touch child") != nullptr, touch);
    EXPECT_EQ(w.find("Below touch") != nullptr, touch) << "children go with their marked parent";
    EXPECT_EQ(w.find("Desktop only") != nullptr, !touch);
    EXPECT_EQ(w.find("Both")->childCount(), touch ? 1u : 0u);
}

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
    auto both = game.assets().checkScene("s");
    ASSERT_EQ(both.size(), 1u) << allText(both);
    EXPECT_EQ(both[0].path, "/objects/1/components/0/other");
    EXPECT_NE(both[0].message.find("dangling reference"), std::string::npos);
    EXPECT_FALSE(game.scenes().loadNow("s")) << "a faulty layout refuses the scene in every layout";
}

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

} // namespace
} // namespace cb
