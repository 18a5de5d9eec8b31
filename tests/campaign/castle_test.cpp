// Castle parts: strength and the debris a destroyed part leaves.

#include "battle_fixture.h"
#include "campaign/castle.h"
#include "common/names.h"
#include "platform/core/assets.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace cb::test {
namespace {

using CastleTest = BattleTest;

// Setting lives to 0 by hand removes nothing in itself; the frame that follows does. The debris it
// leaves is then matched to the rows by place.
TEST_F(CastleTest, DebrisTurnsLikeThePartAboutTheVerticalExceptForGatesAndPartOne) {
    load("campaign_cmd_debris");
    EXPECT_FLOAT_EQ(Castle::strength(world(), names::kEnemyCastle), 250);
    // The component is used unchecked, so each object with this tag in the scene must carry a
    // Castle.
    for (SceneObject* part : world().findAllWithTag(names::kEnemyCastle)) part->getComponent<Castle>()->lives = 0;
    frames(1);
    EXPECT_EQ(tagged(names::kEnemyCastle), 0u) << "every broken part is removed";
    EXPECT_FLOAT_EQ(Castle::strength(world(), names::kEnemyCastle), 0);

    // The pitch of 10 is left out because the debris is expected to stand upright.
    const Quat yaw = Quat::euler(0, 30, 0);  // the parts are turned (10, 30, 0)
    struct Row {
        const char* part;
        float x;
        Quat turn;
    } rows[] = {{"Castle gate", 0, Quat{}}, {"1", 10, Quat{}}, {"Tower", 20, yaw}, {"Wall", 30, yaw}};
    std::vector<SceneObject*> debris;
    for (SceneObject* o : world().allObjects())
        if (o->name() == "Debris") debris.push_back(o);
    ASSERT_EQ(debris.size(), 4u) << "a part without debris leaves none";
    for (auto& r : rows) {
        // The debris objects share one name, so the x of the lost part (0, 10, 20 or 30) tells
        // them apart.
        auto it = std::find_if(debris.begin(), debris.end(), [&](SceneObject* d) { return std::abs(d->position().x - r.x) < 1e-4f; });
        ASSERT_NE(it, debris.end()) << r.part;
        // Directions are compared because q and -q are the same turn with opposite components.
        Vec3 f = (*it)->forward(), u = (*it)->up();
        Vec3 ef = r.turn * Vec3::forward(), eu = r.turn * Vec3::up();
        EXPECT_NEAR(f.x, ef.x, 1e-4f) << r.part;
        EXPECT_NEAR(f.y, ef.y, 1e-4f) << r.part;
        EXPECT_NEAR(f.z, ef.z, 1e-4f) << r.part;
        EXPECT_NEAR(u.y, eu.y, 1e-4f) << r.part << ": upright";
    }
}

// A designer's mistake in a castle part names the place and what the field is for.
TEST(CastleData, StrengthGivenAsTextIsNamedWithItsPlaceAndMeaning) {
    namespace fs = std::filesystem;
    registerCampaignKinds();
    // The process id keeps runs side by side out of each other's directory.
    fs::path dir = fs::temp_directory_path() / ("cb-castle-data-" + std::to_string(::getpid()));
    fs::create_directories(dir / "scenes");
    // The stream is a temporary that closes at the end of the statement, so the text is written
    // out before the check reads it.
    std::ofstream(dir / "scenes" / "walls.json")
        << R"({"objects": [{"name": "Tower", "components": [{"kind": "Castle", "lives": "lots"}]}]})";
    std::vector<DataFault> faults;
    {
        Assets assets(dir.string());
        faults = assets.checkScene("walls");
    }
    // Removed ahead of the ASSERT, which returns on failure and would leave the directory behind.
    fs::remove_all(dir);
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0].text(), (dir / "scenes" / "walls.json").string() +
                                    ": /objects/0/components/0/lives: expected a number, got text \"lots\" (remaining strength)");
}

} // namespace
} // namespace cb::test
