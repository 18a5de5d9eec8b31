#pragma once
// The enemy of a campaign battle: groups of five soldiers sent from the enemy's spawn points in
// waves that grow from wave to wave, paced by the stored level's row of the level spawn table.
// Relies on: the stored "CurrentLevel" text, objects tagged "Enemy spawn position" (at least one)
// and the five enemy templates set on the scene.

#include "platform/core/game.h"

namespace cb {

// One row of the level spawn table.
struct LevelSpawnRow {
    int32_t startEnemyCount;      // groups in the first wave
    float spawnWait;              // seconds between groups
    int32_t waveWait;             // seconds after a wave
    int32_t extraEnemiesPerWave;  // groups added to every following wave
};

// The row for a level number; numbers outside 1 ... 34 share one row.
LevelSpawnRow levelSpawnRow(int32_t level);

// "CurrentLevel" as a decimal integer; a missing or non-numeric text counts as 0.
int32_t parseLevelNumber(std::string_view text);

class EnemySpawner : public Component {
public:
    static constexpr const char* kKind = "EnemySpawner";
    static void describe(Describer<EnemySpawner>& d);

    TemplateRef enemy, enemy2, enemy3, enemy4, enemy5;
    // Overwritten from the level spawn table at start.
    int32_t startEnemyCount = 0;
    float spawnWait = 0;
    int32_t waveWait = 0;
    int32_t startWait = 1;
    int32_t extraEnemiesPerWave = 0;
    bool randomSpawnPositions = true;

    void awake() override;
    void start() override;

    // Run-time state, readable for tests and dumps.
    int32_t currentSpawnPosition() const { return currentSpawnPosition_; }
    int32_t nextLevel() const { return nextLevell_; }
    int32_t wavesSent() const { return waves_; }

private:
    Sequence waves();
    void spawnGroup();

    Ref<SceneObject> enemyParent_;
    std::vector<Ref<SceneObject>> spawnObjects_;
    int32_t currentSpawnPosition_ = 0;
    std::string unlockedLevell_;
    int32_t nextLevell_ = 0;
    int32_t waves_ = 0;
};

} // namespace cb
