/*
 * Reads the stored level text when the component awakes, parses it and shows the environment group
 * that the level's dressing names. A text that does not parse, or a level without a dressing,
 * leaves the groups untouched.
 */
#include "campaign/wave_manager.h"

#include "campaign/level_scenery.h"
#include "common/pref_keys.h"
#include "platform/core/reflection.h"

namespace cb {

void WaveManager::describe(Describer<WaveManager>& d) {
    d.field("env1", &WaveManager::env1, "environment group 1")
        .field("env2", &WaveManager::env2, "environment group 2")
        .field("env3", &WaveManager::env3, "environment group 3")
        .field("env4", &WaveManager::env4, "environment group 4")
        .field("env5", &WaveManager::env5, "environment group 5")
        .field("unlockedLevell", &WaveManager::unlockedLevell, "the stored level text (run-time)")
        .field("nextLevell", &WaveManager::nextLevell, "the stored level as a number (run-time)")
        .operation("Group1active", &WaveManager::Group1active)
        .operation("Group2active", &WaveManager::Group2active)
        .operation("Group3active", &WaveManager::Group3active)
        .operation("Group4active", &WaveManager::Group4active)
        .operation("Group5active", &WaveManager::Group5active);
}

// Groups count from 1 and the array from 0: group 3 activates envs[2] and deactivates the others.
// A number outside 1 to 5 hides every group that is set.
void WaveManager::showEnvironment(int group) {
    Ref<SceneObject>* envs[] = {&env1, &env2, &env3, &env4, &env5};
    for (int i = 0; i < 5; ++i)
        if (SceneObject* e = envs[i]->get()) e->setActive(i + 1 == group);
}

void WaveManager::awake() {
    unlockedLevell = game().prefs().getString(std::string(keys::kCurrentLevel));
    std::optional<int32_t> level = levels::parseLevel(unlockedLevell);
    // nextLevell keeps its earlier value here, 0 by default, while unlockedLevell already holds
    // the raw text.
    if (!level) return;
    nextLevell = *level;
    if (auto look = levels::dressing(nextLevell)) showEnvironment(look->environment);
}

} // namespace cb
