// Missiles over the real battle scene's ground: arrows, bolts and boulders end where they come
// down, on the deployment ground and on the far field beyond it alike (where the player may not
// deploy, so its ground carries no deployment tag); none is ever seen below the ground.

#include "battle_fixture.h"

#include "battle/arrow.h"
#include "platform/core/assets.h"

#include <limits>

namespace cb::test {
namespace {

class ArrowGround : public BattleTest {
protected:
    void SetUp() override { assetDir = CASTLE_ASSET_DIR; }
};

TEST_F(ArrowGround, NoMissileIsEverSeenBelowTheGround) {
    prefs = {{"CurrentLevel", "9"}};
    load("scene1");
    Game::Scope scope(*game);
    startBattle();
    // Shooters of every missile on the deployment ground near its edge: their misses fall on
    // the far field, the enemy archers' on the deployment ground.
    const char* shooters[] = {"archer", "crossbowman", "wizard", "catapult", "archer", "crossbowman"};
    float z = -15;
    for (const char* kind : shooters) {
        const Template* t = game->assets().templateNamed(std::string("battle/troop_") + kind);
        ASSERT_NE(t, nullptr) << kind;
        cb::instantiate(TemplateRef(t), {4, 0, z}, Quat::euler(0, 90, 0));
        z += 6;
    }
    float lowest = std::numeric_limits<float>::infinity();
    int farFieldSightings = 0, seen = 0;
    std::vector<Arrow*> arrows;
    for (int frame = 0; frame < static_cast<int>(90 / dt); ++frame) {
        frames(1);
        world().findObjectsOfType(arrows);
        for (Arrow* a : arrows) {
            Vec3 p = a->object().position();
            ++seen;
            if (p.x > 8 && p.y < 1) ++farFieldSightings;
            lowest = std::min(lowest, p.y);
        }
        arrows.clear();
    }
    EXPECT_GT(seen, 100) << "the shooters shot too little for the test to mean anything";
    EXPECT_GT(farFieldSightings, 0) << "no missile came down on the far field";
    // A missile ends in the physics step in which it touches the ground, so its middle may be a
    // few centimetres under the surface, stuck in it; more than a third of an arrow's length
    // (0.9) under it is a missile falling through.
    EXPECT_GT(lowest, -0.3f) << "a missile was seen below the ground";
}

} // namespace
} // namespace cb::test
