// The unit shop in the real battle scene, for what its scenarios cannot reach: an outcome of both
// kinds in one frame, and a scene without a battle commander.

#include "battle_fixture.h"

#include "campaign/shop.h"

namespace cb::test {
namespace {

class ShopTest : public BattleTest {
protected:
    void SetUp() override {
        assetDir = CASTLE_ASSET_DIR;
        prefs = {{"CurrentLevel", "1"}};
    }
};

TEST_F(ShopTest, VictoryAndDefeatInOneFramePayTheVictoryAwardOnce) {
    load("scene1");
    Game::Scope scope(*game);
    startBattle();
    frames(30);
    Shop* shop = world().findObjectOfType<Shop>();
    ASSERT_NE(shop, nullptr);
    // Both decided in the same frame (the mission component tests them in the same step).
    battle().victory = true;
    battle().gameOver = true;
    frames(1);
    EXPECT_EQ(game->prefs().getInt("gems"), shop->gemsVictory);
    frames(30);
    EXPECT_EQ(game->prefs().getInt("gems"), shop->gemsVictory) << "paid once";
}

TEST_F(ShopTest, WithoutABattleCommanderTheShopRemovesItself) {
    load("scene1", [&] { world().find("Manager")->setActive(false); });
    Game::Scope scope(*game);
    frames(2);
    EXPECT_EQ(anyNamed("Unit shop"), nullptr);
    battle().gameOver = true;
    frames(2);
    EXPECT_FALSE(game->prefs().hasKey("gems")) << "no award without the shop";
    EXPECT_FALSE(game->prefs().hasKey("unit1")) << "no shop buttons were built";
}

} // namespace
} // namespace cb::test
