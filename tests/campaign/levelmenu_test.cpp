// The pause menu and the result panels' navigation buttons.

#include "battle_fixture.h"
#include "platform/core/reflection.h"
#include "campaign/levelmenu.h"

namespace cb::test {
namespace {

using LevelMenuTest = BattleTest;

// Counts log lines, not occurrences: a line that holds the text twice adds one. Tests can thus
// demand exactly one message or none.
size_t linesContaining(Game& g, const std::string& text) {
    size_t n = 0;
    for (auto& l : g.log().all())
        if (l.find(text) != std::string::npos) ++n;
    return n;
}

// Press and release go in before separate frames, so the key is down for one frame and up in the
// next. Without the release, a later call with the same key would not be a new press. Each call
// costs two frames.
void pressKey(BattleTest& t, const char* key) {
    t.input.queue([key](Input& in) { in.pressKey(key); });
    t.frames(1);
    t.input.queue([key](Input& in) { in.releaseKey(key); });
    t.frames(1);
}

TEST_F(LevelMenuTest, EscapePausesARunningBattleAndContinueResumesIt) {
    load("campaign_cmd_battle");
    SceneObject* pause = anyNamed("Pause menu");
    startBattle();
    frames(5);
    pressKey(*this, "escape");
    EXPECT_EQ(game->clock().timeScale(), 0.0f);
    EXPECT_TRUE(pause->activeSelf());
    EXPECT_EQ(linesContaining(*game, "ShowVideoAd"), 1u) << "a video advertisement was asked for";

    within([&] { world().findObjectOfType<levelmenu>()->gameContinue(); });
    EXPECT_EQ(game->clock().timeScale(), 1.0f);
    EXPECT_FALSE(pause->activeSelf());
}

// Escape works as a toggle, and panel and clock must change together: shown with scale 0, hidden
// with scale 1, shown with scale 0 again.
TEST_F(LevelMenuTest, EscapeClosesThePauseMenuItOpened) {
    load("campaign_cmd_battle");
    SceneObject* pause = anyNamed("Pause menu");
    startBattle();
    frames(5);
    pressKey(*this, "escape");
    ASSERT_TRUE(pause->activeSelf());
    pressKey(*this, "escape");
    EXPECT_FALSE(pause->activeSelf());
    EXPECT_EQ(game->clock().timeScale(), 1.0f);
    // And a third press pauses again.
    pressKey(*this, "escape");
    EXPECT_TRUE(pause->activeSelf());
    EXPECT_EQ(game->clock().timeScale(), 0.0f);
}

// The choice depends on the stored preferences alone. It moves on only when the level in
// CurrentLevel has its own SavedLevel mark and a level follows it; 0 stands for the level select.
TEST_F(LevelMenuTest, NextLevelIsTheOneAfterAWonLevel) {
    struct Row {
        const char* stored;
        int wonLevel;
        int32_t next;
        const char* why;
    } rows[] = {
        {"3", 3, 4, "won level 3: level 4"},
        {"33", 33, 34, "the last level but one leads to the last"},
        {"3", 0, 0, "level 3 not won (a pause or a defeat): the level select"},
        {"3", 2, 0, "another level won does not count"},
        {"34", 34, 0, "after the last level: the level select"},
        {"", 1, 0, "no stored level: the level select"},
        {"x", 1, 0, "a stored text that is no number"},
        {"0", 1, 0, "no level 0"},
    };
    load("campaign_cmd_battle");
    for (const Row& r : rows) {
        // The scene is loaded once for all rows, so each row must wipe the store. Otherwise the
        // SavedLevel3 mark of the first row would make the third row give 4 instead of 0.
        Prefs& p = game->prefs();
        p.clearAll();
        p.setString("CurrentLevel", r.stored);
        if (r.wonLevel) p.setInt("SavedLevel" + std::to_string(r.wonLevel), 1);
        EXPECT_EQ(levelmenu::nextLevelToPlay(p), r.next) << r.why;
    }
}

// A stopped clock also reads 0 after a real pause, so the scale alone proves nothing here. The
// hidden panel and the absence of an advertisement request show that the key was ignored.
TEST_F(LevelMenuTest, EscapeDoesNothingWhileTheClockIsStopped) {
    load("campaign_cmd_battle");  // waiting behind the start panel
    SceneObject* pause = anyNamed("Pause menu");
    pressKey(*this, "escape");
    EXPECT_FALSE(pause->activeSelf());
    EXPECT_EQ(game->clock().timeScale(), 0.0f);
    EXPECT_EQ(linesContaining(*game, "ShowVideoAd"), 0u);
}

// Each way out asks for a scene that cannot be loaded here. The request must fail without half
// leaving the battle: same scene, one load in total, clock still running.
TEST_F(LevelMenuTest, LeavingForAScreenThatDoesNotExistLogsOnceAndKeepsTheBattle) {
    struct Row {
        const char* component;
        const char* operation;
        const char* scene;
    } rows[] = {{"levelmenu", "home", "menu"}, {"levelmenu", "nextlevel", "levelselect"}, {"Manager", "endGame", "levelselect"}};
    for (auto& r : rows) {
        load("campaign_cmd_battle");
        startBattle();
        frames(3);
        const ComponentKind* kind = findKind(r.component);
        ASSERT_NE(kind, nullptr);
        Component* c = object("Manager").getComponent(*kind);
        ASSERT_NE(c, nullptr);
        // The operation is called by its name through reflection, and an empty result is expected
        // from the call even though the scene it asks for cannot be loaded.
        EXPECT_EQ(within([&] { return invokeOperation(*c, r.operation, nullptr); }), "");
        frames(2);
        EXPECT_EQ(linesContaining(*game, "cannot load scene \"" + std::string(r.scene) + "\""), 1u) << r.operation;
        // The count above checks that the right scene was named; this one checks that no other
        // scene was asked for as well.
        EXPECT_EQ(linesContaining(*game, "cannot load scene"), 1u) << r.operation;
        EXPECT_EQ(game->scenes().activeName(), "campaign_cmd_battle") << r.operation;
        EXPECT_EQ(game->scenes().loadCount(), 1) << r.operation;
        EXPECT_EQ(game->clock().timeScale(), 1.0f) << r.operation << ": the battle goes on";
        EXPECT_NE(find("Manager"), nullptr);
    }
}

} // namespace
} // namespace cb::test
