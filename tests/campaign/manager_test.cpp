// The mission component: mission text, castle strengths, victory and defeat, result panels, the
// won level, the start panel and the battle's small buttons.

#include "battle_fixture.h"
#include "campaign/castle.h"
#include "common/names.h"
#include "platform/ui/controls.h"
#include "platform/ui/graphics.h"
#include "platform/ui/canvas.h"

namespace cb::test {
namespace {

using MissionTest = BattleTest;

// The three settings that define a mission. A kill or time target of zero or less counts as not
// set, and the mission text ignores both targets when destroyCastle is true.
struct MissionConfig {
    bool destroyCastle;
    int32_t killEnemies;
    int32_t timeSeconds;
};

// Writes straight into the component, so the values last only as long as the loaded scene. After a
// restart they have to be set again on the new component.
void configure(Manager& m, const MissionConfig& c) {
    m.destroyCastle = c.destroyCastle;
    m.killEnemies = c.killEnemies;
    m.timeSeconds = c.timeSeconds;
}

// Dereferences both lookups unchecked, so the name must belong to an object that carries a Castle.
// The reference lets a test set the lives directly instead of fighting for them.
Castle& castle(BattleTest& t, std::string_view name) { return *t.object(name).getComponent<Castle>(); }

TEST_F(MissionTest, TheMissionPanelStatesTheMission) {
    // The castle goal hides the other two, even with 5 kills and 60 seconds set. Negative targets
    // read as none. Two goals are joined as a dashed list, with a space before the line break that
    // the comparison includes.
    struct Row {
        MissionConfig mission;
        const char* text;
    } rows[] = {{{true, 5, 60}, "Destroy castle of the opponent"},
                {{false, 0, 0}, "No mission"},
                {{false, -2, -1}, "No mission"},
                {{false, 0, 60}, "Battle at least 60 seconds."},
                {{false, 3, 0}, "Kill 3 enemies."},
                {{false, 3, 60}, "- Kill 3 enemies. \n- Battle at least 60 seconds."}};
    for (auto& r : rows) {
        // The mission is set in the load's callback because the text is compared right after the
        // load, with no further frame in which it could be rebuilt.
        load("campaign_cmd_battle", [&] { configure(mission(), r.mission); });
        SceneObject* panel = anyNamed("Mission");
        ASSERT_NE(panel, nullptr);
        EXPECT_FALSE(panel->activeSelf()) << "hidden until asked for";
        EXPECT_EQ(textOf(*panel->findChild("Mission text"))->text, r.text);
        within([&] { mission().openMissionPanel(); });
        EXPECT_TRUE(panel->activeSelf());
    }
}

struct VictoryRow {
    const char* what;
    MissionConfig mission;
    int32_t killed;  // enemiesKilled during the battle
    int frames;      // of a quarter second each, after the start button
    bool won;        // after that many frames (and not one frame earlier, when won)
};

// Each row becomes a test of its own with a fresh battle, so kills and time of one row cannot
// reach the next.
class VictoryRules : public BattleTest, public ::testing::WithParamInterface<VictoryRow> {};

TEST_P(VictoryRules, DecideTheBattle) {
    const VictoryRow& row = GetParam();
    dt = 0.25f;  // exact in binary, so the battle time lands on whole seconds
    // The clock is stopped before the first frame too, so that no time counts before the start.
    load("campaign_cmd_battle", [&] {
        configure(mission(), row.mission);
        game->clock().setTimeScale(0);
    });
    startBattle();
    // Set after the load, since a battle begins with its kills at zero and would wipe an earlier
    // value.
    battle().enemiesKilled = row.killed;
    // Stops one frame short to pin the victory to its exact frame: with 9 frames of 0.25 s, the
    // battle stands at 2 s here and at 2.25 s after the last one. A row of one frame has no
    // earlier frame to look at.
    if (row.frames > 1) {
        frames(row.frames - 1);
        EXPECT_FALSE(battle().victory) << row.what << ": one frame early";
    }
    frames(1);
    EXPECT_EQ(battle().victory, row.won) << row.what;
    EXPECT_EQ(game->clock().timeScale(), row.won ? 0.0f : 1.0f) << row.what;
    EXPECT_FALSE(battle().gameOver) << row.what;
}

// Time must be strictly more than its target. Kills alone must equal the target, so 4 of 3 never
// wins, while together with a time target they need only reach it, so 5 of 3 wins. The last row
// wins with the enemy castle still standing, because a set castle goal does not switch the other
// rules off.
INSTANTIATE_TEST_SUITE_P(
    Missions, VictoryRules,
    ::testing::Values(
        VictoryRow{"time only: 2 s is not more than 2 s", {false, 0, 2}, 0, 8, false},
        VictoryRow{"time only: 2.25 s is", {false, 0, 2}, 0, 9, true},
        VictoryRow{"kills only: exactly the target", {false, 3, 0}, 3, 1, true},
        VictoryRow{"kills only: more than the target does not count", {false, 3, 0}, 4, 40, false},
        VictoryRow{"kills only: fewer", {false, 3, 0}, 2, 40, false},
        VictoryRow{"both: kills met, time not yet more", {false, 3, 2}, 3, 8, false},
        VictoryRow{"both: kills met and more time", {false, 3, 2}, 3, 9, true},
        VictoryRow{"both: at least the kills", {false, 3, 2}, 5, 9, true},
        VictoryRow{"both: too few kills", {false, 3, 2}, 2, 40, false},
        VictoryRow{"no mission", {false, 0, 0}, 7, 40, false},
        VictoryRow{"destroy the castle while it stands", {true, 0, 0}, 0, 40, false},
        VictoryRow{"the rules stand side by side: destroy set, kills and time met", {true, 3, 2}, 3, 9, true}));

// The battle's time is the scene's own: the first frame after a load carries time that passed
// before the battle existed, while the clock still ran at the previous scene's scale.
TEST_F(MissionTest, ATimeMissionCountsOnlyTheScenesOwnTime) {
    struct Row {
        const char* what;
        bool fromARunningBattle;
    } rows[] = {{"the game's first scene, the clock running from the start", false},
                {"a restart of a battle whose clock runs", true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        dt = 0.25f;  // exact in binary: 12 frames are 3 s
        const MissionConfig threeSeconds{false, 0, 3};
        load("campaign_cmd_battle", [&] {
            // The restart case is configured later, because its restart loads the scene anew and
            // would drop values set here.
            if (!r.fromARunningBattle) configure(mission(), threeSeconds);
        });
        if (r.fromARunningBattle) {
            startBattle();
            frames(3);
            ASSERT_EQ(game->clock().timeScale(), 1.0f);
            within([&] { mission().restart(); });
            frames(1);  // the load takes effect at the end of this frame
            ASSERT_EQ(game->scenes().loadCount(), 2);
            ASSERT_EQ(game->clock().timeScale(), 1.0f) << "the old battle left its clock running";
            // Falls between the load and the new scene's first frame, so the time target is
            // already in place when that frame is counted or left out.
            configure(mission(), threeSeconds);
            frames(1);
        }
        // That frame lasted 0.25 s. Had it been counted, the battle would reach 3.25 s after the
        // twelve frames below and win one frame too early.
        EXPECT_EQ(mission().time(), 0.0f) << "the first frame counts no battle time";
        EXPECT_EQ(game->clock().sceneTime(), 0.0);
        startBattle();
        frames(12);
        EXPECT_FLOAT_EQ(mission().time(), 3.0f);
        EXPECT_FALSE(battle().victory) << "3 s of battle are not more than 3 s";
        frames(1);
        EXPECT_TRUE(battle().victory);
    }
}

TEST_F(MissionTest, DestroyingTheEnemyCastleWinsTheFirstFrameItsStrengthIsGone) {
    load("campaign_cmd_battle");
    startBattle();
    frames(3);
    EXPECT_FALSE(battle().victory);
    // Sets the strength directly; the scene's own mission is to destroy the castle, so no
    // configuration is needed.
    castle(*this, "Enemy keep").lives = 0;
    frames(1);
    EXPECT_TRUE(battle().victory);
    EXPECT_EQ(game->clock().timeScale(), 0.0f);
    EXPECT_TRUE(anyNamed("Victory panel")->activeSelf());
    EXPECT_FALSE(anyNamed("Game panel")->activeSelf());
    // No CurrentLevel is stored in this test, so the win goes to level one.
    EXPECT_EQ(game->prefs().getInt("SavedLevel1"), 1);
}

TEST_F(MissionTest, ALostPlayerCastleIsADefeat) {
    load("campaign_cmd_battle");
    startBattle();
    // Leaves time for the start panel to fade, so that the game panel is up and its hiding on
    // defeat can be seen.
    frames(20);
    EXPECT_TRUE(anyNamed("Game panel")->activeSelf());
    // A value below zero, as a hit larger than the remaining lives would leave, must count as lost
    // just like exactly zero.
    castle(*this, "Player keep").lives = -3;
    frames(1);
    EXPECT_TRUE(battle().gameOver);
    EXPECT_FALSE(battle().victory);
    EXPECT_EQ(game->clock().timeScale(), 0.0f);
    EXPECT_TRUE(anyNamed("Game over panel")->activeSelf());
    EXPECT_FALSE(anyNamed("Game panel")->activeSelf());
    EXPECT_FALSE(anyNamed("Victory panel")->activeSelf());
    EXPECT_FALSE(game->prefs().hasKey("SavedLevel1"));
}

// Surrender itself only sets the flag and stops the clock. The panel comes from the next frame's
// update, which must therefore run although game time stands still.
TEST_F(MissionTest, SurrenderStopsTheClockAtOnceAndTheNextFrameShowsTheDefeat) {
    load("campaign_cmd_battle");
    startBattle();
    frames(5);
    within([&] { mission().surrender(); });
    EXPECT_EQ(game->clock().timeScale(), 0.0f);
    EXPECT_TRUE(battle().gameOver);
    EXPECT_FALSE(anyNamed("Game over panel")->activeSelf());
    frames(1);
    EXPECT_TRUE(anyNamed("Game over panel")->activeSelf());
}

// Neither outcome shuts out the other: both castles fall before the same frame, both flags are
// set, and the win is still stored for level 7.
TEST_F(MissionTest, DefeatAndVictoryInOneFrameShowBothPanelsAndStillRecordTheLevel) {
    prefs = {{"CurrentLevel", "7"}};
    load("campaign_cmd_battle");
    startBattle();
    castle(*this, "Player keep").lives = 0;
    castle(*this, "Enemy keep").lives = 0;
    frames(1);
    EXPECT_TRUE(battle().gameOver);
    EXPECT_TRUE(battle().victory);
    EXPECT_TRUE(anyNamed("Game over panel")->activeSelf());
    EXPECT_TRUE(anyNamed("Victory panel")->activeSelf());
    EXPECT_EQ(game->prefs().getInt("SavedLevel7"), 1);
}

TEST_F(MissionTest, AWonLevelIsRecordedUnderItsNumberOrElseUnderLevelOne) {
    // The stored text is used in two ways. The record accepts levels up to 34 and falls back to
    // level one, while currentLevel just appends the text to "scene". So 35 is saved under
    // SavedLevel1 yet gives scene35.
    struct Row {
        const char* current;  // nullptr: never stored
        const char* key;
        const char* currentLevel;
    } rows[] = {{"34", "SavedLevel34", "scene34"}, {"35", "SavedLevel1", "scene35"}, {"", "SavedLevel1", "scene"},
                {nullptr, "SavedLevel1", "scene"}, {"1", "SavedLevel1", "scene1"}};
    for (auto& r : rows) {
        // These are the preferences the next load starts with. Clearing them is what makes the
        // nullptr row a store without the key, as opposed to the row with an empty text.
        prefs.clear();
        if (r.current) prefs = {{"CurrentLevel", r.current}};
        load("campaign_cmd_battle");
        startBattle();
        castle(*this, "Enemy keep").lives = 0;
        frames(1);
        // Gathers every key with the prefix, so the comparison also fails when a second level is
        // recorded alongside the expected one.
        std::vector<std::string> saved;
        for (auto& [k, v] : game->prefs().values())
            if (k.rfind("SavedLevel", 0) == 0) saved.push_back(k + "=" + std::to_string(std::get<int32_t>(v)));
        EXPECT_EQ(saved, std::vector<std::string>{std::string(r.key) + "=1"}) << "CurrentLevel " << (r.current ? r.current : "absent");
        EXPECT_EQ(mission().currentLevel, r.currentLevel);

        // Recorded once: the victory panel stays shown and nothing is written again.
        game->prefs().clearAll();
        frames(5);
        EXPECT_FALSE(game->prefs().hasKey(r.key));
    }
}

// The text cuts the fraction off, so 150.9 reads 150 and not 151. The bar uses the unrounded value
// over the starting strength: 150.9 of 300, and 50 of 200 for a quarter.
TEST_F(MissionTest, StrengthTextsShowWholeLivesAndBarsTheShareOfTheStart) {
    load("campaign_cmd_battle");
    EXPECT_FLOAT_EQ(mission().playerCastleStrengthStart(), 200);
    EXPECT_FLOAT_EQ(mission().enemyCastleStrengthStart(), 300);
    castle(*this, "Enemy keep").lives = 150.9f;
    castle(*this, "Player keep").lives = 50;
    frames(1);
    EXPECT_EQ(textOf(*anyNamed("Enemy castle strength text"))->text, "150");
    EXPECT_EQ(textOf(*anyNamed("Player castle strength text"))->text, "50");
    EXPECT_NEAR(anyNamed("Enemy castle strength bar")->getComponent<Image>()->fillAmount, 150.9f / 300, 1e-6f);
    EXPECT_NEAR(anyNamed("Player castle strength bar")->getComponent<Image>()->fillAmount, 0.25f, 1e-6f);
}

TEST_F(MissionTest, ACastleWithoutStrengthAtTheStartShowsAnEmptyBar) {
    load("campaign_cmd_battle", [&] {
        // With the castle goal on, an enemy strength of zero would count as a destroyed castle and
        // win the battle at once.
        mission().destroyCastle = false;
        object("Enemy keep").setActive(false);  // the level's scenery left this castle out
    });
    Image* bar = anyNamed("Enemy castle strength bar")->getComponent<Image>();
    EXPECT_FLOAT_EQ(mission().enemyCastleStrengthStart(), 0);
    EXPECT_EQ(bar->fillAmount, 0.0f);
    // The castle's 300 lives now show in the text, but the starting strength was taken earlier and
    // stays 0. The bar must stay empty instead of dividing by that zero.
    anyNamed("Enemy keep")->setActive(true);
    frames(1);
    EXPECT_EQ(textOf(*anyNamed("Enemy castle strength text"))->text, "300");
    EXPECT_EQ(bar->fillAmount, 0.0f) << "no share of nothing";
    EXPECT_FALSE(battle().victory);
}

TEST_F(MissionTest, TheStartPanelFadesOutAndHandsOverToTheGamePanel) {
    load("campaign_cmd_battle");
    SceneObject* start = anyNamed("Start panel");
    SceneObject* gamePanel = anyNamed("Game panel");
    EXPECT_EQ(game->clock().timeScale(), 0.0f) << "the battle waits behind the start panel";
    // Waiting alone must not begin the fade: after 100 frames the panel is still fully opaque, and
    // only the start button sets it going.
    frames(100);
    EXPECT_TRUE(start->activeSelf());
    EXPECT_FALSE(gamePanel->activeSelf());
    EXPECT_EQ(start->getComponent<CanvasGroup>()->alpha, 1.0f);

    startBattle();
    EXPECT_EQ(game->clock().timeScale(), 1.0f);
    frames(1);
    // One frame of 0.02 s at fade speed 5 takes 0.1 off the alpha, so about ten frames empty it.
    // The limit of 12 below leaves room for the changeover.
    EXPECT_NEAR(start->getComponent<CanvasGroup>()->alpha, 1 - 0.02f * 5, 1e-5f);
    int n = 1;
    // The cap of 50 frames keeps a fade that never ends from hanging the test; the check after the
    // loop then fails instead.
    while (start->activeSelf() && n < 50) {
        frames(1);
        ++n;
    }
    EXPECT_LE(n, 12) << "fadespeed 5 empties the alpha in 0.2 s, then the panels change over";
    EXPECT_TRUE(gamePanel->activeSelf());
    EXPECT_FALSE(mission().fading());
}

// The label names the page that the next click brings, not the one on show: while the tanks are
// visible it offers the soldiers.
TEST_F(MissionTest, TheUnitsPageSwitchAlternatesBetweenSoldiersAndTanks) {
    load("campaign_cmd_battle");
    startBattle();
    frames(20);
    SceneObject* soldiers = anyNamed("Character buttons");
    SceneObject* tanks = anyNamed("Character buttons2");
    EXPECT_TRUE(soldiers->activeSelf());
    EXPECT_FALSE(tanks->activeSelf());
    struct Step {
        bool soldiers, tanks;
        const char* label;
    } steps[] = {{false, true, "Click for Soldiers"}, {true, false, "Click for Tanks (siege engines)"}, {false, true, "Click for Soldiers"},
                 {true, false, "Click for Tanks (siege engines)"}};
    for (auto& s : steps) {
        click(centreOf("Show/hide units"));
        EXPECT_EQ(soldiers->activeSelf(), s.soldiers) << s.label;
        EXPECT_EQ(tanks->activeSelf(), s.tanks) << s.label;
        EXPECT_EQ(textOf(object("Show/hide units"))->text, s.label);
    }
}

TEST_F(MissionTest, TheMinimapShowsWhenWantedOnceTheStartPanelIsGone) {
    load("campaign_cmd_battle");
    SceneObject* minimap = anyNamed("Minimap");
    EXPECT_FALSE(minimap->activeSelf()) << "not wanted at start";
    // Sets the wish directly, without the button, to show that the start panel overrules it. It is
    // taken back below so that the first click switches the map on, not off.
    mission().showMinimap = true;
    frames(1);
    EXPECT_FALSE(minimap->activeSelf()) << "the start panel is shown";
    mission().showMinimap = false;
    startBattle();
    frames(20);
    click(centreOf("Show/hide minimap"));
    EXPECT_TRUE(mission().showMinimap);
    EXPECT_TRUE(minimap->activeSelf());
    EXPECT_EQ(textOf(object("Show/hide minimap"))->text, "-");
    click(centreOf("Show/hide minimap"));
    EXPECT_FALSE(minimap->activeSelf());
    EXPECT_EQ(textOf(object("Show/hide minimap"))->text, "+");

    // Switches the map on again before the surrender; otherwise it would already be hidden and the
    // last check would prove nothing.
    click(centreOf("Show/hide minimap"));
    within([&] { mission().surrender(); });
    frames(1);
    EXPECT_FALSE(minimap->activeSelf()) << "hidden behind the defeat panel";
}

// The link runs both ways: at the start the slider takes its value from the camera, and afterwards
// moving the slider changes the camera.
TEST_F(MissionTest, TheZoomSliderStartsAtTheMinimapCameraSizeAndSetsIt) {
    load("campaign_cmd_battle");
    Slider* zoom = anyNamed("Minimap zoom")->getComponent<Slider>();
    Camera* cam = anyNamed("Minimap camera")->getComponent<Camera>();
    EXPECT_FLOAT_EQ(zoom->value, 40);
    within([&] { zoom->setValue(65); });  // its binding calls setMinimapSize
    EXPECT_FLOAT_EQ(cam->orthographicSize, 65);
}

TEST_F(MissionTest, TheUnitsLabelCountsBothSides) {
    load("campaign_cmd_battle");
    // Bare objects with only a tag are enough, because the label counts by tag: one Knight for the
    // player and three Enemy objects for the other side.
    for (const char* tag : {"Knight", "Enemy", "Enemy", "Enemy"}) world().createObject("figure").setTag(tag);
    frames(1);
    EXPECT_EQ(textOf(*anyNamed("Units label"))->text, "Player Units  :  1     Enemy Units  :  3");
}

TEST_F(MissionTest, EachBattleStartsUndecidedWithNoKills) {
    load("campaign_cmd_battle");
    // Leaves the state as a finished battle would, so the checks below fail if the restart carries
    // any of it over.
    battle().gameOver = battle().victory = true;
    battle().enemiesKilled = 9;
    within([&] { mission().restart(); });
    // The first frame ends with the load, and the second is the new scene's own first frame.
    frames(2);
    EXPECT_EQ(game->scenes().loadCount(), 2);
    EXPECT_EQ(game->scenes().activeName(), "campaign_cmd_battle");
    EXPECT_FALSE(battle().gameOver);
    EXPECT_FALSE(battle().victory);
    EXPECT_EQ(battle().enemiesKilled, 0);
    // The start panel must be looked up again after the load; the shared state has to refer to the
    // new scene's panel, not to the one that went with the old scene.
    EXPECT_EQ(battle().StartMenu.get(), anyNamed("Start panel"));
}

} // namespace
} // namespace cb::test
