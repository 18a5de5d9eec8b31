// The battle commander: gold income and notices, the unit bar, tap and drag deployment.

#include "battle_fixture.h"
#include "campaign/button_stats.h"
#include "campaign/character.h"
#include "common/names.h"
#include "campaign/mobile.h"
#include "platform/world/effects.h"
#include "platform/ui/graphics.h"
#include "platform/ui/canvas.h"

#include <cmath>

namespace cb::test {
namespace {

// Plays short scripted battles and checks what the commander does with gold, taps, drags and unit
// buttons. A test loads a small scene, usually starts the battle, feeds mouse or finger input
// through the fixture's queue and steps frames, because queued input takes effect when a frame
// runs. Results are read back from the world's tagged objects, the class-wide gold and the state
// of named interface objects. Timed checks count from the clock reading right after loading, so
// that reading must be taken before the battle starts. Tests that set gold by hand do so before
// the press, since the press decides by it.
constexpr Vec3 kField{0, 0, 0};  // a point of the battle ground in view of the main camera

void expectNear(Vec3 a, Vec3 b, float tol, const char* what) {
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
}

// Keeps the order of the children, so comparing the result with a list checks order and count as
// well as names.
std::vector<std::string> childNames(SceneObject& list) {
    std::vector<std::string> out;
    for (SceneObject* c : list.children()) out.push_back(c->name());
    return out;
}

using CommanderTest = BattleTest;

TEST_F(CommanderTest, GoldArrivesOneSecondAfterStartThenEveryFiveOnlyWhileTheClockRuns) {
    load("campaign_cmd_battle");
    const double t0 = game->clock().time();  // the income timer started in the first frame
    EXPECT_EQ(gold(), 500);
    // 500 frames of 0.02 s would be 10 s on a running clock, enough for the ticks at 1 s and 6 s,
    // so unchanged gold shows that the income timer follows the game clock and not the frame
    // count.
    frames(500);  // behind the start panel: the clock is stopped
    EXPECT_EQ(gold(), 500);

    startBattle();
    // Each tick is bracketed by a check on either side. Frames land on multiples of 0.02, so 0.97
    // stops at 0.98 with 500 gold and 1.01 stops at 1.02 with 600. The next ticks fall at 6 and
    // 11.
    struct Check {
        double after;
        int32_t gold;
    } checks[] = {{0.97, 500}, {1.01, 600}, {5.97, 600}, {6.01, 700}, {10.97, 700}, {11.01, 800}};
    for (auto& c : checks) {
        runUntil(t0 + c.after);
        EXPECT_EQ(gold(), c.gold) << c.after << " s after start";
    }
    // Surrendering stops the clock again; the 1000 frames that follow would otherwise cover 20 s
    // and bring several more ticks.
    within([&] { mission().surrender(); });
    frames(1000);
    EXPECT_EQ(gold(), 800) << "no income while the clock is stopped";
}

TEST_F(CommanderTest, AddedGoldNoticeShowsForSevenTenthsOfASecondPerTick) {
    load("campaign_cmd_battle");
    const double t0 = game->clock().time();
    // Looked up whatever its activity, because a search by name through the world sees active
    // objects only and the notice starts hidden.
    SceneObject* notice = anyNamed("added gold text");
    ASSERT_NE(notice, nullptr);
    EXPECT_FALSE(notice->activeSelf()) << "hidden at start";
    startBattle();
    runUntil(t0 + 0.97);
    EXPECT_FALSE(notice->activeSelf());
    runUntil(t0 + 1.01);
    EXPECT_TRUE(notice->activeSelf());
    // The tick at 1.0 shows the notice until 1.7; the checks stop at 1.68 and 1.74, one on each
    // side of that moment.
    runUntil(t0 + 1.67);
    EXPECT_TRUE(notice->activeSelf());
    runUntil(t0 + 1.73);
    EXPECT_FALSE(notice->activeSelf());
}

TEST_F(CommanderTest, TooLittleGoldWarnsAndOneTickLaterTheSameTapDeploys) {
    load("campaign_cmd_battle");
    const double t0 = game->clock().time();
    startBattle();
    // Half a second is before the first income tick, so the gold set next stays as it is until the
    // tap.
    runUntil(t0 + 0.5);
    commanderState().gold = 499;  // the chosen entry 0 costs 500
    click(screenOf(kField));
    SceneObject* warning = anyNamed("gold warning");
    ASSERT_NE(warning, nullptr);
    EXPECT_TRUE(warning->activeSelf());
    EXPECT_EQ(tagged(names::kKnight), 0u);
    // A refused tap costs nothing.
    EXPECT_EQ(gold(), 499);

    // The tick adds 100 to the 499, and the 500 paid for the knight leaves 99.
    runUntil(t0 + 1.01);
    EXPECT_EQ(gold(), 599);
    click(screenOf(kField));
    EXPECT_EQ(tagged(names::kKnight), 1u);
    EXPECT_EQ(gold(), 99);

    // The first press came shortly after 0.5, so its 2 seconds end a little after 2.5. The
    // successful second tap does not lengthen them.
    runUntil(t0 + 2.6);
    EXPECT_FALSE(warning->activeSelf()) << "the warning shows for 2 seconds from the first press";
}

TEST_F(CommanderTest, AWarningAskedForWhileOneShowsNeitherRestartsNorExtendsIt) {
    load("campaign_cmd_battle");
    const double t0 = game->clock().time();
    startBattle();
    SceneObject* warning = anyNamed("gold warning");
    ASSERT_NE(warning, nullptr);
    // Sets the gold back to 10 before each press, so that income received in between can never
    // make the troop affordable and turn a warning into a deployment.
    auto pressAt = [&](double t) {
        runUntil(t0 + t);
        commanderState().gold = 10;
        click(screenOf(kField));
    };
    pressAt(0.01);  // shows until 2.05
    pressAt(1.51);  // while shown: ignored
    // Had the second press restarted the 2 seconds, the warning would still be up here, until
    // about 3.5.
    runUntil(t0 + 2.09);
    EXPECT_FALSE(warning->activeSelf()) << "not extended";
    pressAt(2.51);  // a fresh warning, shown for its own 2 seconds
    // If the ignored press had left its own hiding timer running, it would have fired near 3.5 and
    // hidden this third warning early. The warning really ends about 4.55, between the two checks.
    runUntil(t0 + 4.31);
    EXPECT_TRUE(warning->activeSelf()) << "the ignored request left nothing behind to cut it short";
    runUntil(t0 + 4.61);
    EXPECT_FALSE(warning->activeSelf());
}

TEST_F(CommanderTest, ADeployedTroopStandsAtTheHitWithItsTemplateTurnUnderCharacters) {
    load("campaign_cmd_battle");
    startBattle();
    // Away from the origin, so a troop left at a default position would fail the check.
    Vec3 spot{4, 0, 6};
    click(screenOf(spot));
    std::vector<SceneObject*> knights = world().findAllWithTag(names::kKnight);
    ASSERT_EQ(knights.size(), 1u);
    SceneObject& k = *knights[0];
    // The tolerance is wider than for directions because the spot travels to screen coordinates
    // and back through a ray cast.
    expectNear(k.position(), spot, 0.05f, "position");
    ASSERT_NE(k.parent(), nullptr);
    EXPECT_EQ(k.parent()->name(), "Characters");
    expectNear(k.forward(), Quat::euler(0, 90, 0) * Vec3::forward(), 1e-4f, "the template's turn");
    SceneObject* effect = find("Deploy effect");
    ASSERT_NE(effect, nullptr);
    expectNear(effect->position(), spot, 0.05f, "effect position");
    expectNear(effect->forward(), Vec3::up(), 1e-4f, "the effect faces along the ground's normal");
    // The troop costs exactly the 500 the battle starts with: gold equal to the price is enough.
    EXPECT_EQ(gold(), 0);
}

// One condition under test. The setup may be empty; the press receives the fixture itself, whose
// helpers are public so that these free lambdas can call them.
struct DeployRow {
    const char* what;
    std::function<void(BattleTest&)> setup;
    std::function<void(BattleTest&)> press;
    bool deploys;
};

class DeploymentConditions : public BattleTest, public ::testing::WithParamInterface<DeployRow> {};

TEST_P(DeploymentConditions, DecideWhetherATapDeploys) {
    const DeployRow& row = GetParam();
    load("campaign_cmd_battle");
    startBattle();
    frames(20);  // the start panel fades out and the game panel shows
    // Enough for two troops, so a refusal cannot come from the price, and a press that deployed
    // twice would leave 0 instead of 500.
    commanderState().gold = 1000;
    // Calling an empty std::function throws, so rows without a setup are skipped here.
    if (row.setup) row.setup(*this);
    row.press(*this);
    EXPECT_EQ(tagged(names::kKnight), row.deploys ? 1u : 0u) << row.what;
    EXPECT_EQ(gold(), row.deploys ? 500 : 1000) << row.what;
}

INSTANTIATE_TEST_SUITE_P(
    Taps, DeploymentConditions,
    ::testing::Values(
        DeployRow{"a click on the battle ground", {}, [](BattleTest& test) { test.click(test.screenOf(kField)); }, true},
        DeployRow{"a click on a collider that is not battle ground", {},
                  [](BattleTest& test) { test.click(test.screenOf({-15, 2, 0})); }, false},
        DeployRow{"selection mode", [](BattleTest& test) { test.commanderState().selectionMode = true; },
                  [](BattleTest& test) { test.click(test.screenOf(kField)); }, false},
        DeployRow{"a click on the interface over the field", {},
                  [](BattleTest& test) { test.click(test.centreOf("Blocker")); }, false},
        DeployRow{"a finger on the interface while the mouse rests over the field", {},
                  [](BattleTest& test) {
                      // The mouse position alone would allow a deployment here; the tap must be
                      // judged by where the finger is.
                      test.moveMouse(test.screenOf(kField));
                      test.fingerTap(test.centreOf("Blocker"));
                  },
                  false},
        DeployRow{"a finger on the battle ground", {}, [](BattleTest& test) { test.fingerTap(test.screenOf(kField)); }, true},
        DeployRow{"a touch layout with deploy mode off",
                  [](BattleTest& test) {
                      // An object with this name is what makes the layout a touch one. The last
                      // row turns the same switch off without the object, and the tap still
                      // deploys.
                      test.world().createObject("Mobile");
                      test.game->classWide().get<Mobile::Switches>().deployMode = false;
                  },
                  [](BattleTest& test) { test.click(test.screenOf(kField)); }, false},
        DeployRow{"a touch layout with deploy mode on",
                  [](BattleTest& test) {
                      test.world().createObject("Mobile");
                      test.game->classWide().get<Mobile::Switches>().deployMode = true;
                  },
                  [](BattleTest& test) { test.click(test.screenOf(kField)); }, true},
        DeployRow{"deploy mode off without a touch layout",
                  [](BattleTest& test) { test.game->classWide().get<Mobile::Switches>().deployMode = false; },
                  [](BattleTest& test) { test.click(test.screenOf(kField)); }, true}));

TEST_F(CommanderTest, EveryDeploymentMakesEverySoldierPickItsTargetAgain) {
    load("campaign_cmd_battle");
    startBattle();
    const Template* enemy = game->assets().templateNamed("campaign_cmd_enemy");
    const Template* knight = game->assets().templateNamed("campaign_cmd_knight");
    ASSERT_TRUE(enemy && knight);
    // The raider stands at z 40 and the first knight at z -20, 60 apart. The knight deployed below
    // at z 25 is only 15 away, so a fresh search must prefer it.
    SceneObject* raider = within([&] { return &world().instantiate(*enemy->root(), Vec3{0, 0, 40}, Quat{}); });
    SceneObject* first = within([&] { return &world().instantiate(*knight->root(), Vec3{0, 0, -20}, Quat{}); });
    frames(2);
    Character* raiderSoldier = raider->getComponent<Character>();
    ASSERT_EQ(raiderSoldier->currentTarget.get(), first) << "the only knight is the raider's target";

    commanderState().gold = 1000;
    // Pressed but not released, and followed by one frame, so the targets are read in the very
    // frame that deploys.
    input.queue([&](Input& in) {
        in.moveMouse(screenOf({0, 0, 25}));
        in.pressMouse(0);
    });
    frames(1);
    std::vector<SceneObject*> knights = world().findAllWithTag(names::kKnight);
    ASSERT_EQ(knights.size(), 2u);
    // The order of the tag search is not relied on: whichever knight is not the first one is the
    // new one.
    SceneObject* deployed = knights[0] == first ? knights[1] : knights[0];
    EXPECT_EQ(raiderSoldier->currentTarget.get(), deployed)
        << "a kept target is replaced only by a new search, which the deployment ran";
    EXPECT_EQ(deployed->getComponent<Character>()->currentTarget.get(), raider) << "the new soldier searched too";
}

TEST_F(CommanderTest, UnitButtonsShowPriceDamageAndLivesOnThreeLines) {
    load("campaign_cmd_battle");
    startBattle();
    SceneObject* b = commander().troops[1].button.get();  // price 150; the knight has damage 12.5, lives 100
    ASSERT_NE(b, nullptr);
    Text* label = textOf(*b);
    ASSERT_NE(label, nullptr);
    // Damage keeps its fraction while whole lives show none, and the second and third lines begin
    // with a space.
    EXPECT_EQ(label->text, "Price: 150\n Damage: 12.5\n Lives: 100");
}

TEST_F(CommanderTest, UnitButtonsGreyOutWhileTheirTroopCostsMoreThanTheGold) {
    load("campaign_cmd_battle");
    startBattle();
    const Color grey{0.7f, 0.7f, 0.7f, 1};
    // The rows sit on the price limits: 500 gold leaves the 500 entry white but greys the 600 one,
    // and 149 is one short of the cheapest. All rows run within a few frames of the start, before
    // the first income tick could change the gold.
    struct Row {
        int32_t gold;
        Color tints[3];  // prices 500, 150, 600
    } rows[] = {{500, {Color::white(), Color::white(), grey}},
                {149, {grey, grey, grey}},
                {600, {Color::white(), Color::white(), Color::white()}}};
    for (auto& r : rows) {
        commanderState().gold = r.gold;
        frames(1);
        for (size_t i = 0; i < 3; ++i) {
            Image* img = commander().troops[i].button->getComponent<Image>();
            EXPECT_EQ(img->color, r.tints[i]) << "gold " << r.gold << ", entry " << i;
        }
    }
}

// A roster setup and the bar it must give. Buttons are named after their entry's index, so the
// lists hold indices as text.
struct BarRow {
    const char* what;
    bool shop;
    std::vector<std::pair<int, int32_t>> unlocks;  // "unit" + index = value
    std::vector<std::string> first, second;        // button names in each list
};

class UnitBar : public BattleTest, public ::testing::WithParamInterface<BarRow> {};

TEST_P(UnitBar, HasAButtonPerAvailableEntrySplitAfterIndexTen) {
    const BarRow& row = GetParam();
    load("campaign_cmd_roster");
    // The shop object and the unlock preferences have to be in place before the buttons are built,
    // because the build reads them to choose the entries.
    if (row.shop) world().createObject("Unit shop");
    for (auto& [i, v] : row.unlocks) game->prefs().setInt("unit" + std::to_string(i), v);
    within([&] { commander().addCharacterButtons(); });
    EXPECT_EQ(childNames(*find("Character buttons")), row.first) << row.what;
    EXPECT_EQ(childNames(*find("Character buttons2")), row.second) << row.what;
    // An entry left out of the bar must also keep an empty button reference, so code that walks
    // the roster can tell which entries have a button.
    for (size_t i = 0; i < commander().troops.size(); ++i) {
        std::string name = std::to_string(i);
        bool listed = std::find(row.first.begin(), row.first.end(), name) != row.first.end() ||
                      std::find(row.second.begin(), row.second.end(), name) != row.second.end();
        EXPECT_EQ(static_cast<bool>(commander().troops[i].button), listed) << row.what << ", entry " << i;
    }
}

// Without a shop the unlocks are ignored, so entry 3 appears despite its 0. With one, the third
// row keeps entry 0 at value 0 and entries 1, 3 and 11 at value 1, and drops 2 (value 2) and 14
// (value -1). Indices 0 to 10 fill the first list and 11 onwards the second.
INSTANTIATE_TEST_SUITE_P(
    Rosters, UnitBar,
    ::testing::Values(
        BarRow{"no shop: all fifteen", false, {{3, 0}},
               {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}, {"11", "12", "13", "14"}},
        BarRow{"a shop with nothing unlocked", true, {}, {"0"}, {}},
        BarRow{"a shop: entry 0 always, others only at exactly 1", true,
               {{0, 0}, {1, 1}, {2, 2}, {3, 1}, {11, 1}, {14, -1}}, {"0", "1", "3"}, {"11"}},
        BarRow{"a shop with every entry unlocked", true,
               {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}, {10, 1}, {11, 1}, {12, 1}, {13, 1}, {14, 1}},
               {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}, {"11", "12", "13", "14"}}));

TEST_F(CommanderTest, UnitButtonsCarryTheirPictureAndOnlyTheChosenOneShowsItsOutline) {
    load("campaign_cmd_roster");
    within([&] { commander().addCharacterButtons(); });
    auto outline = [&](size_t i) { return commander().troops[i].button->getComponent<Outline>(); };
    for (size_t i = 0; i < 15; ++i) {
        EXPECT_EQ(commander().troops[i].button->getComponent<Image>()->picture, commander().troops[i].buttonImage) << i;
        EXPECT_EQ(outline(i)->effectColor, (Color{0, 1, 0, 1})) << i;
        EXPECT_EQ(outline(i)->enabled(), i == 0) << i;
    }
    within([&] { commander().selectUnit(12); });
    EXPECT_EQ(commander().selectedUnit(), 12);
    for (size_t i = 0; i < 15; ++i) EXPECT_EQ(outline(i)->enabled(), i == 12) << i;
    // The roster holds entries 0 to 14, so 15 is the first index past its end; the earlier choice
    // must survive it.
    within([&] { commander().selectUnit(15); });
    EXPECT_EQ(commander().selectedUnit(), 12) << "an index outside the roster chooses nothing";
}

TEST_F(CommanderTest, UnitButtonsShowStatsUnderThePointerAndChooseTheirUnitWhenPressed) {
    load("campaign_cmd_stats");
    SceneObject& unit = object("2");
    SceneObject& other = object("Shop button");
    SceneObject* unitStats = unit.findChild("Stats");
    SceneObject* otherStats = other.findChild("Stats");
    EXPECT_FALSE(unitStats->activeSelf()) << "hidden at start";

    moveMouse(centreOf("2"));
    frames(1);
    EXPECT_TRUE(unitStats->activeSelf()) << "pointer entered";
    // One move causes both events: the first button's stats hide and the second's show in the same
    // frame.
    moveMouse(centreOf("Shop button"));
    frames(1);
    EXPECT_FALSE(unitStats->activeSelf()) << "pointer left";
    EXPECT_TRUE(otherStats->activeSelf());
    input.queue([](Input& in) { in.pressMouse(0); });
    frames(1);
    EXPECT_FALSE(otherStats->activeSelf()) << "pressed";
    EXPECT_EQ(commander().selectedUnit(), 0) << "a name that is not a number selects nothing";
    // The button must be released before the next press, or the later press would not count as a
    // new one.
    input.queue([](Input& in) { in.releaseMouse(0); });
    frames(1);

    moveMouse(centreOf("2"));
    frames(1);
    EXPECT_TRUE(unitStats->activeSelf());
    input.queue([](Input& in) { in.pressMouse(0); });
    frames(1);
    EXPECT_FALSE(unitStats->activeSelf()) << "pressed";
    // The index comes from the object's name, \"2\", read as a number.
    EXPECT_EQ(commander().selectedUnit(), 2);
    input.queue([](Input& in) { in.releaseMouse(0); });
    frames(1);
}

// The whole name must be the number: trailing letters and leading spaces are refused, a minus sign
// is accepted, and a value beyond 32 bits such as 99999999999 gives no index instead of a wrapped
// one.
TEST(ButtonStatsName, ParsesAsAWholeDecimalInteger) {
    struct Row {
        const char* name;
        std::optional<int32_t> index;
    } rows[] = {{"0", 0}, {"14", 14}, {"-1", -1}, {"", std::nullopt}, {"Shop button", std::nullopt},
                {"3a", std::nullopt}, {" 3", std::nullopt}, {"99999999999", std::nullopt}};
    for (auto& r : rows) EXPECT_EQ(buttonStats::parseIndex(r.name), r.index) << "\"" << r.name << "\"";
}

using DragTest = BattleTest;

TEST_F(DragTest, ADraggedUnitButtonDeploysWhereTheFingerLiftsOverAnyCollider) {
    load("campaign_cmd_touch");
    EXPECT_NE(find("Drag panel"), nullptr) << "the drag panel is switched on on touch layouts";
    EXPECT_FALSE(commander().highlightSelectedButton);
    game->classWide().get<Mobile::Switches>().deployMode = false;  // a drag does not ask deploy mode
    startBattle();
    frames(20);
    Vec2 button = centreOf("0");

    finger(button, TouchPhase::Began);
    frames(1);
    ASSERT_TRUE(commander().canDrag());
    SceneObject* preview = commander().dragPreview();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->parent()->name(), "Canvas") << "no settings menu: the preview goes under the button's canvas";
    EXPECT_EQ(preview->getComponent<buttonStats>(), nullptr) << "the preview is no button";
    // A reference that turns empty when the object is removed; the plain pointer could not be
    // tested after the drag ends.
    Ref<SceneObject> previewRef = preview->ref();

    Vec2 field = screenOf({0, 0, 10});
    finger(field, TouchPhase::Moved);
    frames(1);
    UiRect r = within([&] { return screenRectOf(*preview); });
    EXPECT_NEAR(r.center().x, field.x, 0.5f);
    EXPECT_NEAR(r.center().y, field.y, 0.5f);
    EXPECT_NEAR(r.width, 60, 0.01f);
    EXPECT_TRUE(preview->getComponent<Image>()->enabled()) << "shown over the field";

    // Over the interface only the picture is switched off; the preview object lives on and the
    // drag continues.
    finger(centreOf("Blocker"), TouchPhase::Moved);
    frames(1);
    EXPECT_FALSE(preview->getComponent<Image>()->enabled()) << "hidden over the interface";

    // A plain tap at these coordinates deploys nothing in the table of taps above, since the
    // collider is not battle ground; a drag accepts it.
    Vec2 rock = screenOf({-15, 2, 0});
    finger(rock, TouchPhase::Moved);
    frames(1);
    finger(rock, TouchPhase::Ended);
    frames(1);
    std::vector<SceneObject*> knights = world().findAllWithTag(names::kKnight);
    ASSERT_EQ(knights.size(), 1u);
    expectNear(knights[0]->position(), {-15, 2, 0}, 0.1f, "on top of the rock");
    // This scene's entry 0 costs 150, taken from the starting 500. The drag ends well within the
    // first second, so no income is mixed in.
    EXPECT_EQ(gold(), 350);
    EXPECT_FALSE(commander().canDrag());
    EXPECT_FALSE(previewRef) << "the preview is gone";
}

TEST_F(DragTest, ADragReleasedOverTheInterfaceDeploysNothingAndThePreviewGoes) {
    load("campaign_cmd_touch");
    startBattle();
    frames(20);
    finger(centreOf("0"), TouchPhase::Began);
    frames(1);
    ASSERT_NE(commander().dragPreview(), nullptr);
    Ref<SceneObject> preview = commander().dragPreview()->ref();
    Vec2 blocker = centreOf("Blocker");
    finger(blocker, TouchPhase::Moved);
    frames(1);
    // Lifting the finger ends the drag wherever it is, so the preview must go even though nothing
    // was bought.
    finger(blocker, TouchPhase::Ended);
    frames(1);
    EXPECT_EQ(tagged(names::kKnight), 0u);
    EXPECT_EQ(gold(), 500);
    EXPECT_FALSE(preview);
}

TEST_F(DragTest, NoPreviewForATroopThePlayerCannotAfford) {
    load("campaign_cmd_touch");
    startBattle();
    frames(20);
    // One below the price of 150, so the drag must be refused at the first touch, before a preview
    // is made.
    commanderState().gold = 149;
    finger(centreOf("0"), TouchPhase::Began);
    frames(1);
    EXPECT_FALSE(commander().canDrag());
    EXPECT_EQ(commander().dragPreview(), nullptr);
}

} // namespace
} // namespace cb::test
