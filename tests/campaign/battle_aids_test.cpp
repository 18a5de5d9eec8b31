// The small aids of the real battle scene: the mission button opens and closes its panel, the
// notices of an attack on the player's castle and of a charged bomb, and the level caption.

#include "battle_fixture.h"

#include "campaign/battle_notices.h"
#include "campaign/castle.h"
#include "common/names.h"
#include "platform/ui/controls.h"
#include "platform/ui/graphics.h"

namespace cb::test {
namespace {

class BattleAids : public BattleTest {
protected:
    void SetUp() override {
        assetDir = CASTLE_ASSET_DIR;
        prefs = {{"CurrentLevel", "1"}};
    }
    // The notice's text, shown or not (the battle's panel shows once the start panel has faded).
    std::string noticeText() {
        SceneObject* o = anyNamed("Battle notice");
        return o ? o->getComponent<Text>()->text : "(no notice)";
    }
};

TEST_F(BattleAids, TheMissionButtonOpensAndClosesItsPanel) {
    load("scene1");
    SceneObject* panel = anyNamed("Mission");
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->activeSelf());
    click(centreOf("Show mission button"));
    EXPECT_TRUE(panel->activeSelf());
    click(centreOf("Show mission button"));
    EXPECT_FALSE(panel->activeSelf()) << "a second press closes it";
    click(centreOf("Show mission button"));
    EXPECT_TRUE(panel->activeSelf());
}

TEST_F(BattleAids, NoticesOfAnAttackOnTheCastleAndOfTheCharge) {
    load("scene1");
    Game::Scope scope(*game);
    startBattle();
    frames(2);
    EXPECT_EQ(noticeText(), "");
    const float whole = Castle::strength(world(), names::kPlayerCastle);
    // Nobody defends: the first enemies reach the castle; the notice comes with the first hit (a
    // frame later at most: it reads the strength the mission component sums in its own step).
    bool announced = false;
    int firstHit = -1, frame = 0;
    for (; frame < static_cast<int>(120 / dt) && !announced; ++frame) {
        frames(1);
        if (firstHit < 0 && Castle::strength(world(), names::kPlayerCastle) < whole) firstHit = frame;
        announced = noticeText() == "Your castle is under attack!";
    }
    ASSERT_GE(firstHit, 0);
    EXPECT_LE(frame - 1 - firstHit, 2) << "announced " << frame - 1 - firstHit << " frames after the first hit";
    EXPECT_TRUE(announced);
    // It goes after its seconds even while the attack goes on, and is not repeated meanwhile.
    runUntil(game->clock().time() + 3.0);
    EXPECT_EQ(noticeText(), "");

    // The bomb's charge is full after 40 s of battle.
    bool ready = false;
    for (int i = 0; i < static_cast<int>(60 / dt) && !ready; ++i) {
        frames(1);
        ready = commander().bombProgress() >= 1;
    }
    ASSERT_TRUE(ready);
    EXPECT_EQ(noticeText(), "The bomb is ready!");
}

TEST_F(BattleAids, TheBattlePanelShowsTheLevelAndItsTitle) {
    prefs = {{"CurrentLevel", "12"}};
    load("scene1");
    startBattle();
    frames(60);
    EXPECT_EQ(within([&] { return object("Level badge text").getComponent<Text>()->text; }), "LEVEL 12  MANCHESTER");
}

} // namespace
} // namespace cb::test
