// Enemy waves: the level spawn table, wave timing in game time, and the choice of spawn points.

#include "platform/engine.h"
#include "campaign/campaign_kinds.h"
#include "campaign/enemy_spawner.h"
#include "common/names.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace cb {
namespace {

// Checks enemy waves at two depths: single rows of the level table, then whole scenes stepped in
// fixed frames while objects with the enemy tag are counted. Expected counts follow from the
// level's row, at five soldiers to a group. Moments are absolute game seconds since the load, so a
// test has to ask for them in rising order.
struct TableRow {
    int32_t level;
    LevelSpawnRow expected;
};

class LevelTableTest : public ::testing::TestWithParam<TableRow> {};

TEST_P(LevelTableTest, RowMatches) {
    LevelSpawnRow r = levelSpawnRow(GetParam().level);
    EXPECT_EQ(r.startEnemyCount, GetParam().expected.startEnemyCount);
    EXPECT_FLOAT_EQ(r.spawnWait, GetParam().expected.spawnWait);
    EXPECT_EQ(r.waveWait, GetParam().expected.waveWait);
    EXPECT_EQ(r.extraEnemiesPerWave, GetParam().expected.extraEnemiesPerWave);
}

INSTANTIATE_TEST_SUITE_P(Levels, LevelTableTest,
                         ::testing::Values(TableRow{1, {2, 13, 7, 1}},      // the first level
                                           TableRow{9, {9, 6, 4, 2}},       // 9 and 10 are equal
                                           TableRow{10, {9, 6, 4, 2}},
                                           TableRow{21, {20, 2.25f, 2, 3}},  // 21 waits less than 22
                                           TableRow{22, {21, 2.31f, 2, 3}},
                                           TableRow{30, {28, 1.4f, 1, 2}},
                                           TableRow{31, {25, 1.35f, 1, 2}},  // drops back after 30
                                           TableRow{34, {25, 1.2f, 1, 2}},   // the last level
                                           TableRow{0, {25, 1.6f, 1, 2}},    // any other number
                                           TableRow{35, {25, 1.6f, 1, 2}}, TableRow{-1, {25, 1.6f, 1, 2}}));

// The whole text has to be a number: a letter before or after the digits gives 0, and so does a
// value too large for int32_t. Level 0 then takes the shared row.
TEST(LevelTable, LevelTextParsesAsDecimalOrCountsAsZero) {
    EXPECT_EQ(parseLevelNumber("12"), 12);
    EXPECT_EQ(parseLevelNumber("-1"), -1);
    EXPECT_EQ(parseLevelNumber(""), 0);
    EXPECT_EQ(parseLevelNumber("x3"), 0);
    EXPECT_EQ(parseLevelNumber("3x"), 0);
    EXPECT_EQ(parseLevelNumber("99999999999"), 0);
}

class SpawnerTest : public ::testing::Test {
protected:
    // Builds a new game on each call, so one test can go through several levels. The level is
    // stored before the scene loads; an empty one stores nothing and so tests an absent
    // preference. A failed ASSERT_TRUE leaves this helper, not the calling test.
    void load(const std::string& scene, const std::string& level) {
        registerCampaignKinds();
        Game::Options o;
        o.assetDir = CASTLE_TEST_DIR "/assets";
        o.quietLog = true;
        game = makeGame(o);
        if (!level.empty()) game->prefs().setString("CurrentLevel", level);
        ASSERT_TRUE(game->scenes().loadNow(scene));
    }
    // Frames until `seconds` of game time have passed since the scene loaded.
    void runUntil(double seconds) {
        while (game->clock().time() + 1e-9 < seconds) game->frame(kDt);
    }
    size_t enemies() { return game->world().findAllWithTag(names::kEnemy).size(); }
    EnemySpawner& spawner() { return *game->world().findObjectOfType<EnemySpawner>(); }

    static constexpr float kDt = 1.0f / 50;  // a whole number of frames per second
    std::unique_ptr<Game> game;
};

// A wave's last group is followed by a full spawn wait and then the wave wait: 14 + 13 + 7 = 34 s.
TEST_F(SpawnerTest, LevelOneWavesArriveOnTheirSchedule) {
    load("spawner_two_points", "1");
    // Group times for level 1: 1, 14 (wave of 2), then 34, 47, 60 (3), then 80 ... (4).
    struct Check {
        double at;
        size_t soldiers;
    } checks[] = {{0.98, 0}, {1.02, 5}, {13.98, 5}, {14.02, 10}, {33.98, 10}, {34.02, 15}, {47.02, 20}, {60.02, 25}, {79.98, 25}, {80.02, 30}};
    for (auto& c : checks) {
        runUntil(c.at);
        EXPECT_EQ(enemies(), c.soldiers) << "at " << c.at << " s";
    }
    SceneObject* first = game->world().findWithTag(names::kEnemy);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->position(), (Vec3{40, 0, 0})) << "the first group comes from the first spawn point";
    EXPECT_EQ(first->parent()->name(), "Enemies");
}

TEST_F(SpawnerTest, NoWavesWhileTheClockIsStopped) {
    load("spawner_two_points", "1");
    game->clock().setTimeScale(0);
    // Counts frames because runUntil would never return while game time stands still. At normal
    // speed 5000 frames are 100 s, enough for seven groups.
    for (int i = 0; i < 5000; ++i) game->frame(kDt);
    EXPECT_EQ(enemies(), 0u);
    game->clock().setTimeScale(1);
    runUntil(1.02);
    EXPECT_EQ(enemies(), 5u);
}

TEST_F(SpawnerTest, LevelThirtysSecondWaveHasThirtyGroups) {
    load("spawner_two_points", "30");
    // First wave: 28 groups 1.4 s apart from t = 1, then a 1 s pause after the last wait.
    double secondWaveStart = 1 + 28 * 1.4 + 1;
    runUntil(secondWaveStart - 0.05);
    EXPECT_EQ(enemies(), 28u * 5);
    // Already raised from 28 by the row's 2 extra before the wave starts at 41.2 s: the field
    // holds the size of the coming wave.
    EXPECT_EQ(spawner().startEnemyCount, 30);
    // The second wave's last group comes at 41.2 + 29 * 1.4 = 81.8 s and the third wave starts at
    // 84.2 s, so 83.15 s falls between them.
    runUntil(secondWaveStart + 30 * 1.4 - 0.05);
    EXPECT_EQ(enemies(), 58u * 5);
}

TEST_F(SpawnerTest, UnusualLevelTextsTakeTheSharedRow) {
    for (const char* level : {"35", "0", "-1", "", "abc"}) {
        load("spawner_two_points", level);
        game->frame(kDt);
        EXPECT_EQ(spawner().startEnemyCount, 25) << level;
        EXPECT_FLOAT_EQ(spawner().spawnWait, 1.6f) << level;
        EXPECT_EQ(spawner().waveWait, 1) << level;
        EXPECT_EQ(spawner().extraEnemiesPerWave, 2) << level;
    }
    // Level 34 differs from the shared row in spawnWait alone, so this value tells the two apart.
    load("spawner_two_points", "34");
    game->frame(kDt);
    EXPECT_FLOAT_EQ(spawner().spawnWait, 1.2f);
}

TEST_F(SpawnerTest, SpawnPointsDrawnLeaveTheLastOneOut) {
    struct Row {
        const char* scene;
        std::set<float> zs;  // spawn points groups may come from, by their z
    } rows[] = {{"spawner_two_points", {0}}, {"spawner_three_points", {0, 10}}};
    for (auto& row : rows) {
        load(row.scene, "34");
        // By 40 s there have been 25 groups from 1 s on and 7 more from 32 s on, which gives the
        // draw 32 chances to show its points.
        runUntil(40);
        std::set<float> seen;
        for (SceneObject* e : game->world().findAllWithTag(names::kEnemy)) seen.insert(e->position().z);
        EXPECT_EQ(seen, row.zs) << row.scene;
    }
}

} // namespace
} // namespace cb
