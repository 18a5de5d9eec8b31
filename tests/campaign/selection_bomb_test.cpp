// Selection mode, the selection box, the deselect key, move orders and the bomb, driven through
// the battle commander's frame step and interface pass in a battle scene loaded from data.

#include "battle_fixture.h"
#include "campaign/character.h"
#include "common/names.h"
#include "campaign/mobile.h"
#include "platform/world/effects.h"

#include <functional>
#include <string>
#include <vector>

namespace cb::test {
namespace {

// Red stands for two states here: the selection button while selection mode is on, and the loading
// bar while the bomb is not yet full.
constexpr Color kRed{1, 0, 0, 1};
constexpr Color kCyan{0, 1, 1, 1};

// The scene's soldiers; all of them stand still until ordered.
const std::vector<std::string> kKnights{"Knight west", "Knight centre", "Knight east", "Knight north", "Lookout"};
// The order matters: the bomb drop test refers to these raiders by index, so a new name belongs at
// the end.
const std::vector<std::string> kRaiders{"Raider on the edge", "Raider just outside", "Raider close", "Raider far"};

// Shared steps for the tests below. The members are public because the lambdas in the parameter
// rows call them from outside the class, through a SelectionTest reference.
class SelectionTest : public BattleTest {
public:
    // The callback is for state that has to be in place when the first frame runs, such as
    // selection mode left on, the screen size or a stopped clock.
    void loadBattle(const std::function<void()>& beforeFirstFrame = {}) { load("campaign_sel_battle", beforeFirstFrame); }

    GuiLayer& gui() { return *game->service<GuiLayer>(); }
    Character& soldier(std::string_view name) { return *object(name).getComponent<Character>(); }
    // Each query also checks that the marker agrees with the flag, so asking about a soldier is
    // itself a test. A soldier without a marker object counts as unmarked and must then be
    // unselected.
    bool isSelected(std::string_view name) {
        Character& c = soldier(name);
        bool marked = c.selectedObject && c.selectedObject->activeSelf();
        EXPECT_EQ(c.selected, marked) << name << ": its marker shows exactly while it is selected";
        return c.selected;
    }
    // The names come out in the order of kKnights, not in the order of selection, so expected
    // lists must be written in that order too.
    std::vector<std::string> selectedKnights() {
        std::vector<std::string> out;
        for (const std::string& k : kKnights)
            if (isSelected(k)) out.push_back(k);
        return out;
    }
    Vec2 screenAt(std::string_view name) { return screenOf(object(name).position()); }
    bool selectionMode() { return commanderState().selectionMode; }
    // Tests ask for this marker while it is inactive as well as while it shows, so the lookup has
    // to find it in both states. The same goes for the bomb marker.
    SceneObject& moveMarker() { return *anyNamed("target"); }
    SceneObject& bombMarker() { return *anyNamed("Bomb range"); }
    Image& bar() { return *anyNamed("Loading bar")->getComponent<Image>(); }
    Button& bombButton() { return *object("Bomb button").getComponent<Button>(); }
    Image& selectionButtonPicture() { return *object("Character selection button").getComponent<Image>(); }

    // Leaves the left button down after one frame, so that a test can look at the box while it is
    // held. A later release() is needed to finish the gesture.
    void press(Vec2 p) {
        input.queue([p](Input& in) {
            in.moveMouse(p);
            in.pressMouse(0);
        });
        frames(1);
    }
    void moveTo(Vec2 p) {
        moveMouse(p);
        frames(1);
    }
    // Does not move the pointer: a box ends wherever the last moveTo() left it.
    void release() {
        input.queue([](Input& in) { in.releaseMouse(0); });
        frames(1);
    }
    // Takes three frames, one each for press, move and release, so the commander has seen the end
    // point before the button goes up.
    void drag(Vec2 from, Vec2 to) {
        press(from);
        moveTo(to);
        release();
    }
    // Press and release fall in separate frames, so the key is down for one whole frame step. Each
    // lambda holds its own copy of the key name.
    void tapKey(std::string key) {
        input.queue([key](Input& in) { in.pressKey(key); });
        frames(1);
        input.queue([key](Input& in) { in.releaseKey(key); });
        frames(1);
    }
    // Button 1 is the right button. As with tapKey(), it is down for one frame and up in the next.
    void rightClick(Vec2 p) {
        input.queue([p](Input& in) {
            in.moveMouse(p);
            in.pressMouse(1);
        });
        frames(1);
        input.queue([](Input& in) { in.releaseMouse(1); });
        frames(1);
    }
    // Toggles the mode by a direct call, without key or pointer, so a second call switches it off
    // again.
    void switchSelection() {
        within([&] { commander().selectCharacters(); });
    }
    // A box around the two knights at z = 0 west of the east one; the lookout behind the camera
    // projects into it too, mirrored.
    void boxWestAndCentre() {
        // Screen y grows upwards, so the box runs from 20 pixels left of and below the west knight
        // to 20 above the centre one. Its right edge lies midway between the centre and east
        // knights, which keeps the east one out whatever the exact projection.
        Vec2 west = screenAt("Knight west"), centre = screenAt("Knight centre"), east = screenAt("Knight east");
        drag({west.x - 20, west.y - 20}, {(centre.x + east.x) / 2, centre.y + 20});
    }
    void chargeBomb() {
        // At 0.05 per second the bar needs 20 seconds, and the extra 0.05 carries the clock past
        // the last step. The progress is capped, so it can be compared with 1 exactly.
        runUntil(game->clock().time() + 20.05);
        // A failed ASSERT leaves this helper but not the test that called it; the test goes on
        // with an uncharged bomb.
        ASSERT_EQ(commander().bombProgress(), 1.0f);
    }
};

// ---------------------------------------------------------------------------------------------
// Selection mode

struct ToggleRow {
    // Names the row in failure messages.
    const char* what;
    std::function<void(SelectionTest&)> toggle;
};

// Runs the same on-and-off sequence once for each way of switching.
class SelectionModeSwitch : public SelectionTest, public ::testing::WithParamInterface<ToggleRow> {};

// The mode is switched on, given something to undo (two selected knights and a visible move
// marker), then switched off by the same means.
TEST_P(SelectionModeSwitch, ShowsOnTheButtonAndPointerAndSwitchingOffLetsEveryoneGo) {
    const ToggleRow& row = GetParam();
    loadBattle();
    EXPECT_FALSE(selectionMode());
    EXPECT_EQ(selectionButtonPicture().color, Color::white());
    EXPECT_EQ(gui().pointerImage().picture, commander().cursorTexture);

    row.toggle(*this);
    ASSERT_TRUE(selectionMode()) << row.what;
    EXPECT_EQ(selectionButtonPicture().color, kRed) << row.what;
    EXPECT_EQ(gui().pointerImage().picture, commander().cursorTexture1) << row.what;
    EXPECT_EQ(gui().pointerImage().hotSpot.x, 0);
    EXPECT_EQ(gui().pointerImage().hotSpot.y, 0) << "pointer images point with their top-left corner";

    boxWestAndCentre();
    // The order is given so that the marker is showing; otherwise finding it hidden after the
    // switch-off would prove nothing.
    rightClick(screenOf({0, 0, 12}));
    ASSERT_EQ(selectedKnights(), (std::vector<std::string>{"Knight west", "Knight centre"}));
    ASSERT_TRUE(moveMarker().activeSelf()) << "the order shows the move marker";

    row.toggle(*this);
    EXPECT_FALSE(selectionMode()) << row.what;
    EXPECT_EQ(selectionButtonPicture().color, Color::white()) << row.what;
    EXPECT_EQ(gui().pointerImage().picture, commander().cursorTexture) << row.what;
    EXPECT_TRUE(selectedKnights().empty()) << row.what;
    EXPECT_FALSE(moveMarker().activeSelf()) << row.what;
}

INSTANTIATE_TEST_SUITE_P(
    Toggles, SelectionModeSwitch,
    ::testing::Values(ToggleRow{"the selection button", [](SelectionTest& test) { test.click(test.centreOf("Character selection button")); }},
                      ToggleRow{"the space key", [](SelectionTest& test) { test.tapKey("space"); }}));

TEST_F(SelectionTest, ABattleBegunInSelectionModeShowsTheModeFromTheStart) {
    // No toggle runs in this test, so the pointer and button colour can come only from what the
    // battle sets up at its start.
    loadBattle([&] { commanderState().selectionMode = true; });  // left on by the previous battle
    EXPECT_EQ(gui().pointerImage().picture, commander().cursorTexture1);
    EXPECT_EQ(selectionButtonPicture().color, kRed);
}

// One layout with the deploy mode before the switch and the mode expected afterwards.
struct TouchRow {
    const char* what;
    bool touchLayout;
    bool deployBefore;
    bool deployAfter;  // after switching selection on, and still after switching it off again
};

class SelectionOnTouch : public SelectionTest, public ::testing::WithParamInterface<TouchRow> {};

TEST_P(SelectionOnTouch, SwitchingSelectionOnTurnsDeployModeOffOnlyOnTouchLayouts) {
    const TouchRow& row = GetParam();
    loadBattle();
    // The component is added on touch rows only; the switches below are class-wide and can be set
    // without it, which is what lets the desktop row start in deploy mode.
    if (row.touchLayout) world().createObject("Mobile").addComponent<Mobile>();
    Mobile::Switches& touch = game->classWide().get<Mobile::Switches>();
    touch.deployMode = row.deployBefore;
    switchSelection();
    EXPECT_EQ(touch.deployMode, row.deployAfter) << row.what;
    // The same value is expected after both calls: a deploy mode turned off by the first, as in
    // the row going from true to false, is not restored by the second.
    switchSelection();
    EXPECT_EQ(touch.deployMode, row.deployAfter) << row.what << ": switching selection off leaves deploy mode be";
}

INSTANTIATE_TEST_SUITE_P(Layouts, SelectionOnTouch,
                         ::testing::Values(TouchRow{"touch layout, deploying", true, true, false},
                                           TouchRow{"touch layout, not deploying", true, false, false},
                                           TouchRow{"desktop layout", false, true, true}));

// ---------------------------------------------------------------------------------------------
// The selection box

TEST_F(SelectionTest, TheBoxIsDrawnInInterfaceCoordinatesInItsStyleWhileHeld) {
    // The height is fixed before the first frame because the expected rectangle depends on it
    // through the flip from screen y to interface y.
    loadBattle([&] { game->screen() = Screen{1920, 1080}; });
    switchSelection();
    struct Row {
        Vec2 from, to;
    } rows[] = {{{100, 100}, {300, 250}}, {{300, 250}, {100, 100}}};
    // The two drags run between the same corners in opposite directions and must give the same
    // rectangle. Its left is 100, its top 1080 - 250 = 830, its width 300 - 100 = 200 and its
    // height 250 - 100 = 150.
    for (const Row& r : rows) {
        press(r.from);
        EXPECT_TRUE(commander().visible());
        EXPECT_TRUE(commander().isDown());
        moveTo(r.to);
        // The press point stays fixed while the last point follows the pointer.
        EXPECT_EQ(commander().mouseDownPos().x, r.from.x);
        EXPECT_EQ(commander().mouseLastPos().y, r.to.y);
        // Fatal on purpose, since the next line indexes the first box.
        ASSERT_EQ(gui().boxes().size(), 1u);
        const GuiBox& b = gui().boxes()[0];
        EXPECT_EQ(b.rect, (GuiRect{100, 830, 200, 150})) << "origin at the top-left of a 1080-pixel-high screen";
        EXPECT_EQ(b.style.backgroundColor, commander().rectangleStyle.backgroundColor);
        EXPECT_EQ(b.style.borderColor, commander().rectangleStyle.borderColor);
        EXPECT_EQ(b.style.borderWidth, 2);
        EXPECT_TRUE(b.text.empty());
        release();
        EXPECT_FALSE(commander().visible());
        EXPECT_FALSE(commander().isDown());
        EXPECT_TRUE(gui().boxes().empty()) << "nothing drawn once let go";
    }
}

// The setup runs after the battle has loaded and before the press; begins tells whether that press
// opens a box.
struct BeginRow {
    const char* what;
    std::function<void(SelectionTest&)> setup;
    bool begins;
};

class BoxBegins : public SelectionTest, public ::testing::WithParamInterface<BeginRow> {};

TEST_P(BoxBegins, OnAPressInSelectionModeUnlessItDropsTheBombOrTapsGiveMoveOrders) {
    const BeginRow& row = GetParam();
    loadBattle();
    row.setup(*this);
    // Everything is checked before release(), because a box exists only while the button is held.
    press(screenOf({0, 0, 5}));
    EXPECT_EQ(commander().visible(), row.begins) << row.what;
    EXPECT_EQ(commander().isDown(), row.begins) << row.what;
    EXPECT_EQ(gui().boxes().size(), row.begins ? 1u : 0u) << row.what;
    release();
}

INSTANTIATE_TEST_SUITE_P(
    Conditions, BoxBegins,
    ::testing::Values(
        BeginRow{"selection mode", [](SelectionTest& test) { test.switchSelection(); }, true},
        BeginRow{"selection mode off", [](SelectionTest&) {}, false},
        BeginRow{"the press that drops an aimed bomb",
                 [](SelectionTest& test) {
                     test.switchSelection();
                     // Armed by a direct call with no wait for the charge, so this row does not
                     // depend on the button being interactable. The press is then used up by the
                     // bomb.
                     test.within([&] { test.commander().placeBomb(); });
                 },
                 false},
        BeginRow{"touch layout, taps give move orders",
                 [](SelectionTest& test) {
                     test.world().createObject("Mobile");
                     // With this switch on, a press in selection mode is an order to move, so no
                     // box may open; the next row differs only in this switch.
                     test.game->classWide().get<Mobile::Switches>().selectionModeMove = true;
                     test.switchSelection();
                 },
                 false},
        BeginRow{"touch layout, taps draw boxes",
                 [](SelectionTest& test) {
                     test.world().createObject("Mobile");
                     test.game->classWide().get<Mobile::Switches>().selectionModeMove = false;
                     test.switchSelection();
                 },
                 true}));

TEST_F(SelectionTest, ABoxSelectsExactlyTheKnightsOnScreenInsideItAndASecondOneAdds) {
    loadBattle();
    switchSelection();
    boxWestAndCentre();
    EXPECT_EQ(selectedKnights(), (std::vector<std::string>{"Knight west", "Knight centre"}))
        << "not the east and north knights outside it, nor the lookout behind the camera";
    for (const std::string& r : kRaiders) EXPECT_FALSE(soldier(r).selected) << r << " is no knight";

    Vec2 east = screenAt("Knight east");
    // A box 20 pixels square around the east knight alone. The other two lie outside it and have
    // to stay selected, which shows that a box adds to the selection rather than replacing it.
    drag({east.x - 10, east.y - 10}, {east.x + 10, east.y + 10});
    EXPECT_EQ(selectedKnights(), (std::vector<std::string>{"Knight west", "Knight centre", "Knight east"}));
}

// A drag placed relative to the knight, so that the knight falls on a chosen edge or corner of the
// box.
struct EdgeRow {
    const char* what;
    Vec2 from, to;  // offsets from the knight's screen point
    bool selects;
};

class BoxEdges : public SelectionTest, public ::testing::WithParamInterface<EdgeRow> {};

// The offsets are powers of two, so the box's corners come out exactly on the knight's point.
TEST_P(BoxEdges, IncludeTheLeftAndTopEdgesOnly) {
    const EdgeRow& row = GetParam();
    loadBattle();
    switchSelection();
    Vec2 p = screenAt("Knight centre");
    // The box is half open: left and top belong to it, right and bottom do not. From {0, 0} to
    // {64, -64} the knight is at the left and top, and is selected; from {0, 0} to {64, 64} the
    // box rises above it, so it sits on the bottom edge and is left out. A tap gives a box of no
    // size, which holds nobody.
    drag(p + row.from, p + row.to);
    EXPECT_EQ(isSelected("Knight centre"), row.selects) << row.what;
}

INSTANTIATE_TEST_SUITE_P(
    Corners, BoxEdges,
    ::testing::Values(EdgeRow{"inside", {-32, -32}, {32, 32}, true},
                      EdgeRow{"on the top-left corner", {0, 0}, {64, -64}, true},
                      EdgeRow{"on the bottom-right corner", {-64, 64}, {0, 0}, false},
                      EdgeRow{"on the left edge at the bottom", {0, 0}, {64, 64}, false},
                      EdgeRow{"on the top edge at the right", {-64, -64}, {0, 0}, false},
                      EdgeRow{"a tap on it without moving", {0, 0}, {0, 0}, false}));

TEST_F(SelectionTest, SwitchingSelectionOffEndsABoxStillHeld) {
    loadBattle();
    switchSelection();
    Vec2 west = screenAt("Knight west"), east = screenAt("Knight east");
    press({west.x - 20, west.y - 20});
    // The mode goes off while the left button is still down. The move and release that follow
    // would otherwise complete a box starting beside the west knight.
    tapKey("space");
    EXPECT_FALSE(commander().visible());
    moveTo({east.x + 20, east.y + 20});
    release();
    EXPECT_TRUE(selectedKnights().empty());
}

TEST_F(SelectionTest, TheDeselectKeyLetsEveryoneGoAndKeepsSelectionMode) {
    loadBattle();
    switchSelection();
    boxWestAndCentre();
    // A control: it shows that the selection is cleared by the x key and not by any key press.
    tapKey("z");
    EXPECT_EQ(selectedKnights().size(), 2u) << "another key does nothing";
    tapKey("x");
    EXPECT_TRUE(selectedKnights().empty());
    EXPECT_TRUE(selectionMode());
}

// ---------------------------------------------------------------------------------------------
// Move orders

TEST_F(SelectionTest, ARightClickOnTheGroundSendsTheSelectedSoldiersOnly) {
    loadBattle();
    const Vec3 there{0, 0, 12};
    // First without a selection: the click must neither send a soldier nor show the marker.
    rightClick(screenOf(there));
    for (const std::string& k : kKnights) EXPECT_FALSE(soldier(k).goingToClickedPos) << k << ": none selected";
    EXPECT_FALSE(moveMarker().activeSelf());

    switchSelection();
    boxWestAndCentre();
    // Both starting values are read before the order, because the check after 100 frames measures
    // how far the soldiers have come since.
    const Vec3 eastBefore = object("Knight east").position();
    const float westBefore = distance(object("Knight west").position(), there);
    rightClick(screenOf(there));
    for (const char* k : {"Knight west", "Knight centre"}) {
        EXPECT_TRUE(soldier(k).goingToClickedPos) << k;
        // The point goes to the screen and back to the ground in floating point, so places are
        // compared within 0.01 and not for equality.
        EXPECT_LT(distance(soldier(k).targetPosition(), there), 0.01f) << k;
    }
    for (const char* k : {"Knight east", "Knight north"}) EXPECT_FALSE(soldier(k).goingToClickedPos) << k;
    EXPECT_LT(distance(commanderState().clickedPos, there), 0.01f);
    EXPECT_TRUE(moveMarker().activeSelf());
    EXPECT_LT(distance(moveMarker().position(), there), 0.01f);

    frames(100);
    // Asks for more than 3 units of progress rather than arrival, so the test does not rest on an
    // exact walking speed.
    EXPECT_LT(distance(object("Knight west").position(), there), westBefore - 3) << "walking there";
    EXPECT_LT(distance(object("Knight east").position(), eastBefore), 0.01f) << "the unselected one stays";
}

// ---------------------------------------------------------------------------------------------
// The bomb

TEST_F(SelectionTest, TheBombChargesInGameTimeToFullInOneOverItsSpeedAndOnlyThenCanBeArmed) {
    // Stopping the clock before the first frame keeps the charge at exactly 0, however many frames
    // run.
    loadBattle([&] { game->clock().setTimeScale(0); });
    frames(500);
    EXPECT_EQ(commander().bombProgress(), 0.0f) << "no charge while the clock is stopped";
    EXPECT_EQ(bar().fillAmount, 0.0f);
    EXPECT_EQ(bar().color, kRed);
    EXPECT_FALSE(bombButton().interactable);
    click(centreOf("Bomb button"));
    EXPECT_FALSE(commander().isPlacingBomb()) << "the button does not react while charging";

    game->clock().setTimeScale(1);
    // Read before any game time has passed since the charge began, so the clock minus t0 is the
    // charging time used below.
    const double t0 = game->clock().time();
    struct Row {
        double after;  // seconds of game time; at 0.05 per second the bar fills in 20
        // The times keep clear of the exact moment of 20 seconds: 19.97 gives 19.97 * 0.05 =
        // 0.9985, still red and not interactable, while 20.03 would give 1.0015 and is capped at
        // 1.
        bool full;
    } rows[] = {{10.01, false}, {19.97, false}, {20.03, true}, {25.01, true}};
    for (const Row& r : rows) {
        runUntil(t0 + r.after);
        // Worked out from the clock's own reading, as frames advance in steps and may not stop
        // exactly at the time asked for.
        const float expected = r.full ? 1.0f : static_cast<float>((game->clock().time() - t0) * 0.05);
        EXPECT_NEAR(commander().bombProgress(), expected, 0.002f) << r.after;
        EXPECT_LE(commander().bombProgress(), 1.0f) << r.after;
        EXPECT_EQ(bar().fillAmount, commander().bombProgress()) << r.after;
        EXPECT_EQ(bar().color, r.full ? kCyan : kRed) << r.after;
        EXPECT_EQ(bombButton().interactable, r.full) << r.after;
    }
    click(centreOf("Bomb button"));
    EXPECT_TRUE(commander().isPlacingBomb());
}

TEST_F(SelectionTest, AnArmedBombAimsWithTheLightWhichStaysPutOverTheInterface) {
    loadBattle();
    chargeBomb();
    click(centreOf("Bomb button"));
    ASSERT_TRUE(commander().isPlacingBomb());
    // The click left the pointer over the interface, where a newly armed bomb has no ground point
    // to light yet.
    EXPECT_FALSE(bombMarker().activeSelf()) << "the pointer is still on the button";

    const Vec3 aim{8, 0, 20};
    moveTo(screenOf(aim));
    ASSERT_TRUE(bombMarker().activeSelf());
    // Kept for the exact comparison below, once the pointer has moved over the interface.
    const Vec3 at = bombMarker().position();
    EXPECT_NEAR(at.x, aim.x, 0.01f);
    EXPECT_EQ(at.y, 75);
    EXPECT_NEAR(at.z, aim.z, 0.01f);
    EXPECT_EQ(bombMarker().getComponent<Light>()->spotAngle, 20) << "the cone is the bomb's size in degrees";

    moveTo(centreOf("Blocker"));
    EXPECT_TRUE(bombMarker().activeSelf());
    EXPECT_EQ(bombMarker().position(), at) << "over the interface the light stays where it was";
}

TEST_F(SelectionTest, ADropKillsTheEnemiesWithinHalfTheBombSizeWhoPayAndCountInTheirNextStep) {
    loadBattle();
    const double t0 = game->clock().time();
    chargeBomb();
    // Stopping between ticks keeps periodic income out of the sum, so any change in gold comes
    // from the two kills.
    runUntil(t0 + 22.5);  // between two gold ticks (at 21 and 26 seconds)
    // The references are taken before the drop because they read as empty once a raider is gone,
    // when a lookup by name would no longer do. The bonuses are read early for the same reason.
    std::vector<Ref<SceneObject>> raiders;
    for (const std::string& r : kRaiders) raiders.push_back(object(r).ref());
    const int32_t bonus = soldier("Raider on the edge").addGold + soldier("Raider close").addGold;
    const int32_t goldBefore = gold();
    const int32_t killsBefore = battle().enemiesKilled;

    within([&] { commander().placeBomb(); });
    const Vec3 impact{0, 0, 30};
    // This press both aims and drops: the pointer moves to the impact point and the button goes
    // down in the same frame. The blast and the emptied bar are checked before the button is let
    // go.
    press(screenOf(impact));
    SceneObject* blast = find("Blast");
    ASSERT_NE(blast, nullptr);
    EXPECT_LT(distance(blast->position(), impact), 0.001f);
    EXPECT_EQ(blast->rotation(), Quat::identity());
    EXPECT_EQ(commander().bombProgress(), 0.0f);
    EXPECT_FALSE(commander().isPlacingBomb());
    EXPECT_FALSE(bombMarker().activeSelf());
    EXPECT_EQ(bar().color, kRed) << "the emptied bar shows at once";
    EXPECT_EQ(bar().fillAmount, 0.0f);
    EXPECT_FALSE(bombButton().interactable);
    release();
    // The hit raiders pay and are counted in their own step, so frames have to pass before their
    // gold and kills are checked.
    frames(1);

    struct Row {
        // An index into kRaiders. With a bomb size of 20 the reach is 10 units, so 9.99 is hit and
        // 10.01 is not.
        size_t raider;
        bool dies;
    } rows[] = {{0, true} /* 9.99 away */, {1, false} /* 10.01 */, {2, true} /* 3.6 */, {3, false} /* 30 */};
    for (const Row& r : rows) {
        EXPECT_EQ(!raiders[r.raider], r.dies) << kRaiders[r.raider];
        // A survivor must also have its full 100 lives: the blast does no partial damage beyond
        // its reach.
        if (SceneObject* o = raiders[r.raider].get()) {
            EXPECT_EQ(o->getComponent<Character>()->lives, 100) << kRaiders[r.raider];
        }
    }
    EXPECT_EQ(soldier("Knight north").lives, 100) << "the player's own soldier 5 units away is spared";
    EXPECT_EQ(gold(), goldBefore + bonus);
    EXPECT_EQ(battle().enemiesKilled, killsBefore + 2);
}

// One way of pressing on the interface, by mouse or by finger.
struct CancelRow {
    const char* what;
    std::function<void(SelectionTest&)> press;
};

class BombCancel : public SelectionTest, public ::testing::WithParamInterface<CancelRow> {};

TEST_P(BombCancel, APressOnTheInterfaceOverTheGroundDisarmsAndKeepsTheCharge) {
    const CancelRow& row = GetParam();
    loadBattle();
    chargeBomb();
    within([&] { commander().placeBomb(); });
    // The bomb is first aimed at open ground so that its light is on; only then does finding it
    // off after the press show that the press disarmed it.
    moveTo(screenOf({0, 0, 30}));
    ASSERT_TRUE(bombMarker().activeSelf());
    row.press(*this);
    EXPECT_FALSE(commander().isPlacingBomb()) << row.what;
    EXPECT_FALSE(bombMarker().activeSelf()) << row.what;
    // Disarming costs nothing: the bar stays full and the button can arm the bomb again at once.
    EXPECT_EQ(commander().bombProgress(), 1.0f) << row.what;
    EXPECT_TRUE(bombButton().interactable) << row.what;
    EXPECT_EQ(find("Blast"), nullptr) << row.what;
    for (const std::string& r : kRaiders) EXPECT_EQ(soldier(r).lives, 100) << row.what << ", " << r;
}

INSTANTIATE_TEST_SUITE_P(
    Pointers, BombCancel,
    ::testing::Values(CancelRow{"a click", [](SelectionTest& test) { test.click(test.centreOf("Blocker")); }},
                      CancelRow{"a finger, the mouse resting elsewhere", [](SelectionTest& test) {
                                    // The mouse is parked away from the tap, so the bomb is
                                    // cancelled only if the finger's own position is tested
                                    // against the interface.
                                    test.moveMouse({5, 5});
                                    test.fingerTap(test.centreOf("Blocker"));
                                }}));

} // namespace
} // namespace cb::test
