// The unit shop in the real battle scene, for what its scenarios cannot reach: an outcome of both
// kinds in one frame, and a scene without a battle commander.

#include "battle_fixture.h"

#include "campaign/shop.h"
#include "platform/ui/controls.h"
#include "platform/ui/graphics.h"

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

// The unlock button around its price: it shows as clickable exactly when a click buys, and a buy
// spends exactly the price. The Axeman (entry 3) costs 150; the player clicks as a player would.
struct PriceCase {
    const char* what;
    int32_t gems;
    bool buys;
};

void PrintTo(const PriceCase& c, std::ostream* os) { *os << c.what; }

class ShopPriceTest : public ShopTest, public ::testing::WithParamInterface<PriceCase> {};

TEST_P(ShopPriceTest, TheUnlockButtonIsClickableExactlyWhenAClickBuys) {
    const PriceCase& c = GetParam();
    constexpr int32_t kPrice = 150;
    load("scene1", [&] { game->prefs().setInt("gems", c.gems); });
    const std::string box = "Canvas/Unit shop/shop panel/Shop box/";
    click(centreOf("Canvas/Start panel/Start box/Units button"));
    click(centreOf(box + "Shop buttons/3"));
    ASSERT_EQ(within([&] { return world().findObjectOfType<Shop>()->price(3); }), kPrice) << "the row's premise";

    Button* unlock = object(box + "Unlock button").getComponent<Button>();
    ASSERT_NE(unlock, nullptr);
    EXPECT_EQ(unlock->interactable, c.buys) << c.what;
    EXPECT_EQ(textOf(object(box + "Unlock button/Label"))->text, c.buys ? "Unlock unit" : "Locked") << c.what;

    click(centreOf(box + "Unlock button"));
    EXPECT_EQ(game->prefs().getInt("gems"), c.buys ? c.gems - kPrice : c.gems) << c.what;
    EXPECT_EQ(game->prefs().getInt("unit3"), c.buys ? 1 : 0) << c.what;
    EXPECT_EQ(textOf(object(box + "Unlock button/Label"))->text, c.buys ? "Unlocked" : "Locked") << c.what;
}

INSTANTIATE_TEST_SUITE_P(Gems, ShopPriceTest,
                         ::testing::Values(PriceCase{"one gem short: locked, and a click buys nothing", 149, false},
                                           // Equal to the price is enough, in the display and in the buy.
                                           PriceCase{"gems equal to the price unlock, leaving none", 150, true},
                                           PriceCase{"one gem over: unlocks, leaving one", 151, true}));

} // namespace
} // namespace cb::test
