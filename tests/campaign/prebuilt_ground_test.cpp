// The battle scene stands another castle set for each level, and so another ground for its
// navigation mesh: every level of the campaign (and a store without a level) must find its
// ground among the scene's prebuilt tiles rather than build the mesh at each battle.

#include "battle_fixture.h"

#include "platform/world/navigation.h"

namespace cb::test {
namespace {

class PrebuiltGround : public BattleTest {
protected:
    void SetUp() override { assetDir = CASTLE_ASSET_DIR; }
};

TEST_F(PrebuiltGround, EveryLevelLoadsTheBattleSceneFromAPrebuiltTile) {
    for (int level = 0; level <= 34; ++level) {
        prefs.clear();
        if (level > 0) prefs = {{"CurrentLevel", std::to_string(level)}};
        load("scene1");
        Game::Scope scope(*game);
        Navigation* nav = navigationOf(*game);
        ASSERT_NE(nav, nullptr);
        EXPECT_TRUE(nav->usedPrebuilt()) << (level ? "level " + std::to_string(level) : std::string("no stored level"));
    }
}

} // namespace
} // namespace cb::test
