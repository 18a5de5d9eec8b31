// The on-screen joystick through a real scene: finger drags become virtual axes at every screen
// size, the hook of a subclass sees the axes already set, and letting go recentres.

#include "platform/ui/joystick.h"
#include "ui_test_game.h"

#include <gtest/gtest.h>

namespace cb {
namespace {

using uitest::UiGame;

// A joystick that keeps what its hook saw.
class HookedStick : public Joystick {
public:
    static constexpr const char* kKind = "HookedStick";
    static void describe(Describer<HookedStick>& d) { describeJoystick(d); }
    std::vector<float> seen;

protected:
    void afterDrag(const PointerEvent&) override { seen.push_back(inputAxis(horizontalAxisName)); }
};

[[maybe_unused]] const bool kKindsKnown = [] {
    registerEngineKinds();
    kindOf<HookedStick>();
    return true;
}();

struct StickRow {
    Screen screen;
    Vec2 offset;  // pixels from the stick's centre
    Vec2 axes;
};
void PrintTo(const StickRow& r, std::ostream* os) {
    *os << r.screen.width << "x" << r.screen.height << " moved " << r.offset.x << "," << r.offset.y;
}


class JoystickAt : public ::testing::TestWithParam<StickRow> {};

TEST_P(JoystickAt, DisplacementOverTheRangeIsTheAxis) {
    const StickRow& row = GetParam();
    UiGame g("ui_joystick", row.screen);
    auto& stick = g.get<Joystick>("Canvas/Stick");
    Vec2 centre = g.centreOf("Canvas/Stick");
    float unitsToPixels = g.get<Canvas>("Canvas").scaleFor(row.screen);

    g.touch(4, centre, TouchPhase::Began);
    EXPECT_EQ(stick.value(), (Vec2{0, 0}));
    g.touch(4, centre + row.offset, TouchPhase::Moved);
    EXPECT_NEAR(g.game.input().axis("Horizontal"), row.axes.x, 1e-5);
    EXPECT_NEAR(g.game.input().axis("Vertical"), row.axes.y, 1e-5);
    // The knob follows within its range of 100 canvas units.
    Vec2 moved = g.centreOf("Canvas/Stick") - centre;
    EXPECT_NEAR(moved.x, row.axes.x * 100 * unitsToPixels, 1e-3);
    EXPECT_NEAR(moved.y, row.axes.y * 100 * unitsToPixels, 1e-3);

    g.touch(4, centre + row.offset, TouchPhase::Ended);
    EXPECT_EQ(g.game.input().axis("Horizontal"), 0);
    EXPECT_EQ(g.game.input().axis("Vertical"), 0);
    EXPECT_EQ(g.centreOf("Canvas/Stick"), centre);
}

INSTANTIATE_TEST_SUITE_P(Joystick, JoystickAt,
                         ::testing::Values(StickRow{{800, 600}, {50, 0}, {0.5f, 0}},          // half the range
                                           StickRow{{1600, 1200}, {100, 0}, {0.5f, 0}},       // half, at twice the scale
                                           StickRow{{400, 300}, {-25, 25}, {-0.5f, 0.5f}},    // half, at half the scale
                                           StickRow{{800, 600}, {0, -25}, {0, -0.25f}},
                                           StickRow{{800, 600}, {300, 60}, {1, 0.6f}}));      // clamped on one axis

TEST(Joystick, TwoFingersDriveTwoSticksAndTheHookSeesItsAxisSet) {
    UiGame g("ui_joystick");
    auto& turn = g.get<HookedStick>("Canvas/Turn");
    Vec2 a = g.centreOf("Canvas/Stick"), b = g.centreOf("Canvas/Turn");
    auto fingers = [&](Vec2 pa, Vec2 pb, TouchPhase phase) {
        g.input.queue([=](Input& i) {
            Touch t1, t2;
            t1.fingerId = 1;
            t1.position = pa;
            t1.phase = phase;
            t2.fingerId = 2;
            t2.position = pb;
            t2.phase = phase;
            i.setTouches({t1, t2});
        });
        g.frame();
    };
    fingers(a, b, TouchPhase::Began);
    fingers(a + Vec2{0, 50}, b + Vec2{25, 40}, TouchPhase::Moved);
    EXPECT_NEAR(g.game.input().axis("Vertical"), 0.5f, 1e-5);
    EXPECT_NEAR(g.game.input().axis("Turn"), 0.5f, 1e-5);  // range 50, horizontal only
    EXPECT_EQ(g.game.input().axis("Horizontal"), 0);
    EXPECT_EQ(turn.seen, (std::vector<float>{0, 0.5f}));
    fingers(a + Vec2{0, 50}, b + Vec2{25, 40}, TouchPhase::Ended);
    EXPECT_EQ(g.game.input().axis("Turn"), 0);
    EXPECT_EQ(g.game.input().axis("Vertical"), 0);
}

TEST(Joystick, SwitchingAHeldStickOffLetsGoOfItsAxes) {
    UiGame g("ui_joystick");
    SceneObject& stick = g.at("Canvas/Stick");
    Vec2 centre = g.centreOf("Canvas/Stick");
    g.touch(4, centre, TouchPhase::Began);
    g.touch(4, centre + Vec2{50, 0}, TouchPhase::Moved);
    ASSERT_NEAR(g.game.input().axis("Horizontal"), 0.5f, 1e-5);

    stick.setActive(false);  // a pause screen hides the controls under the finger
    g.frame();
    EXPECT_EQ(g.game.input().axis("Horizontal"), 0);
    stick.setActive(true);
    EXPECT_EQ(g.centreOf("Canvas/Stick"), centre);
    g.touch(4, centre + Vec2{50, 0}, TouchPhase::Ended);
    EXPECT_EQ(g.game.input().axis("Horizontal"), 0);

    g.touch(5, centre, TouchPhase::Began);  // and it takes the next finger as before
    g.touch(5, centre + Vec2{-50, 0}, TouchPhase::Moved);
    EXPECT_NEAR(g.game.input().axis("Horizontal"), -0.5f, 1e-5);
}

} // namespace
} // namespace cb
