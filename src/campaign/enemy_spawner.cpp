/*
 * Sends an endless run of enemy waves whose pace comes from a table row picked by the stored
 * level. awake() collects the spawn points and parses the level, start() copies the row into the
 * public fields, and the waves() coroutine then alternates spawnGroup() calls with timed waits.
 * The random draw and spawnGroup() share currentSpawnPosition_, so a draw decides where the next
 * group appears. The level must be parsed before start() runs, because the row is chosen from
 * nextLevell_.
 */
#include "campaign/enemy_spawner.h"
#include "common/amounts.h"
#include "platform/core/reflection.h"

#include "common/names.h"
#include "common/pref_keys.h"

#include <charconv>

namespace cb {

namespace {
// The table's uneven steps are deliberate (levels 9 and 10 are equal, 22 waits longer than 21,
// 31 to 34 start below 30); fractional values are single-precision.
constexpr LevelSpawnRow kLevels[34] = {
    {2, 13, 7, 1},    {3, 12, 7, 1},    {4, 11, 6, 1},    {5, 10, 6, 1},     {6, 10, 5, 1},    {7, 9, 5, 1},
    {8, 8, 4, 2},     {9, 7, 4, 2},     {9, 6, 4, 2},     {9, 6, 4, 2},      {10, 5.5f, 3, 3}, {11, 5.2f, 3, 3},
    {12, 5, 3, 3},    {13, 4.5f, 3, 4}, {14, 4, 3, 4},    {15, 3.8f, 3, 4},  {16, 3.5f, 3, 4}, {17, 3.25f, 2, 3},
    {18, 3.1f, 2, 3}, {19, 3, 2, 3},    {20, 2.25f, 2, 3}, {21, 2.31f, 2, 3}, {22, 2.15f, 2, 3}, {23, 2.1f, 1, 2},
    {24, 2, 1, 2},    {25, 1.8f, 1, 2}, {26, 1.7f, 1, 2}, {26, 1.6f, 1, 2},  {27, 1.5f, 1, 2}, {28, 1.4f, 1, 2},
    {25, 1.35f, 1, 2}, {25, 1.3f, 1, 2}, {25, 1.25f, 1, 2}, {25, 1.2f, 1, 2},
};
// Serves levels of 0 and below and of 35 and up, including the 0 that parseLevelNumber() returns
// for unreadable text.
constexpr LevelSpawnRow kOtherLevel = {25, 1.6f, 1, 2};
} // namespace

LevelSpawnRow levelSpawnRow(int32_t level) {
    if (level >= 1 && level <= 34) return kLevels[level - 1];
    return kOtherLevel;
}

int32_t parseLevelNumber(std::string_view text) {
    int32_t n = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // from_chars stops at the first character it cannot use, so "12a" yields 12 with p short of
    // the end, and the second test turns that into 0. Empty and overflowing texts are caught
    // through ec.
    if (ec != std::errc() || p != text.data() + text.size()) return 0;
    return n;
}

void EnemySpawner::describe(Describer<EnemySpawner>& d) {
    d.field("enemy", &EnemySpawner::enemy, "first soldier of a group")
        .field("enemy2", &EnemySpawner::enemy2, "second soldier of a group")
        .field("enemy3", &EnemySpawner::enemy3, "third soldier of a group")
        .field("enemy4", &EnemySpawner::enemy4, "fourth soldier of a group")
        .field("enemy5", &EnemySpawner::enemy5, "fifth soldier of a group")
        .field("startEnemyCount", &EnemySpawner::startEnemyCount, "groups in the next wave (set from the level table)")
        .within(0, kMaxCount)
        .field("spawnWait", &EnemySpawner::spawnWait, "seconds between groups (set from the level table)")
        .field("waveWait", &EnemySpawner::waveWait, "seconds after a wave (set from the level table)")
        .field("startWait", &EnemySpawner::startWait, "seconds before the first group")
        .field("extraEnemiesPerWave", &EnemySpawner::extraEnemiesPerWave, "groups added per wave (set from the level table)")
        .field("randomSpawnPositions", &EnemySpawner::randomSpawnPositions,
               "set again at start; spawn points are drawn at random either way");
}

void EnemySpawner::awake() {
    enemyParent_ = world().createObject(std::string(names::kEnemies));
    spawnObjects_.clear();
    for (SceneObject* s : world().findAllWithTag(names::kEnemySpawnPosition)) spawnObjects_.emplace_back(s);
    unlockedLevell_ = game().prefs().getString(std::string(keys::kCurrentLevel));
    nextLevell_ = parseLevelNumber(unlockedLevell_);
}

void EnemySpawner::start() {
    LevelSpawnRow row = levelSpawnRow(nextLevell_);
    startEnemyCount = row.startEnemyCount;
    spawnWait = row.spawnWait;
    waveWait = row.waveWait;
    extraEnemiesPerWave = row.extraEnemiesPerWave;
    startWait = 1;
    randomSpawnPositions = true;
    // The first group of the battle comes from the first point found, since waves() draws a new
    // position only after a group has been sent.
    currentSpawnPosition_ = 0;
    startSequence(waves());
}

Sequence EnemySpawner::waves() {
    co_await wait(static_cast<float>(startWait));
    while (true) {
        for (int32_t i = 0; i < startEnemyCount; ++i) {
            spawnGroup();
            // The draw's exclusive bound is one below the number of points, so the last spawn
            // point in search order is never drawn.
            int32_t count = static_cast<int32_t>(spawnObjects_.size());
            currentSpawnPosition_ = game().random().range(0, count - 1);
            co_await wait(spawnWait);
        }
        ++waves_;
        // At level 1 the waves have 2, 3, 4 and so on groups. The 13 seconds of spawnWait follow
        // the last group too, so with the 7 of waveWait 20 seconds pass before the next wave.
        startEnemyCount += extraEnemiesPerWave;
        co_await wait(static_cast<float>(waveWait));
    }
}

void EnemySpawner::spawnGroup() {
    if (spawnObjects_.empty()) return;
    // The unsigned cast makes a negative position huge, so it fails the test and, like one past
    // the end, falls back to the first point.
    size_t at = static_cast<size_t>(currentSpawnPosition_) < spawnObjects_.size() ? static_cast<size_t>(currentSpawnPosition_) : 0;
    SceneObject* point = spawnObjects_[at].get();
    // A point that no longer resolves costs the wave this group; the loop in waves() still counts
    // it.
    if (!point) return;
    Vec3 p = point->position();
    Quat q = point->rotation();
    for (const TemplateRef* t : {&enemy, &enemy2, &enemy3, &enemy4, &enemy5}) {
        SceneObject* e = instantiate(*t, p, q, enemyParent_.get());
        (void)e;
    }
}

} // namespace cb
