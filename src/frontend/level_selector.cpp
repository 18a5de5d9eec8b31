/*
 * Keeps numbered level locks in the preferences and records which level was chosen. LockLevel
 * creates the missing lock entries, LevelSelectScript reads those of world 1 and hides the
 * matching lock objects, and LevelSelector writes the choice under the current-level keys. The
 * three share no members, only the preferences.
 */
#include "frontend/level_selector.h"
#include "platform/core/reflection.h"

#include "common/pref_keys.h"
#include "common/reklam_script.h"
#include "platform/core/device.h"

namespace cb {

void LockLevel::describe(Describer<LockLevel>& d) {
    d.field("worldIndex", &LockLevel::worldIndex, "world of the loop position (run-time)")
        .field("levelIndex", &LockLevel::levelIndex, "level of the loop position (run-time)");
}

void LockLevel::start() {
    Prefs& prefs = game().prefs();
    // The members themselves are the loop counters, so they end at 5 and 21, one past the last
    // world and level. Level 1 gets no key, which makes 4 times 19, or 76 keys.
    for (worldIndex = 1; worldIndex <= worlds; ++worldIndex)
        for (levelIndex = 2; levelIndex <= levels; ++levelIndex) {
            std::string key = keys::levelLock(worldIndex, levelIndex);
            // Only a missing key is written, so a stored lock state survives each start.
            if (!prefs.hasKey(key)) prefs.setInt(key, 0);
        }
}

void LevelSelectScript::describe(Describer<LevelSelectScript>& d) {
    d.field("worldIndex", &LevelSelectScript::worldIndex, "world whose locks are shown")
        .field("levelIndex", &LevelSelectScript::levelIndex, "level of the loop position (run-time)")
        .operation("Selectlevel", &LevelSelectScript::Selectlevel);
}

void LevelSelectScript::start() {
    // Any value set for the field before is overwritten, as only world 1 is read below.
    worldIndex = 1;
    Prefs& prefs = game().prefs();
    for (levelIndex = 2; levelIndex <= LockLevel::levels; ++levelIndex) {
        if (prefs.getInt(keys::levelLock(1, levelIndex)) != 1) continue;
        if (SceneObject* lock = world().find("lock" + std::to_string(levelIndex))) {
            lock->setActive(false);
            device::logLine("Unlocked");
        }
    }
}

void LevelSelectScript::Selectlevel(std::string worldLevel) {
    ReklamScript::ShowVideoAd();
    // The argument is the rest of the scene's name: "1" loads "scene1".
    game().scenes().load("scene" + worldLevel);
}

void LevelSelector::describe(Describer<LevelSelector>& d) {
    d.field("LevelName", &LevelSelector::LevelName, "the level chosen, as decimal text")
        .operation("GoToLevel", &LevelSelector::GoToLevel)
        .operation("GoToLevel3", &LevelSelector::GoToLevel3)
        .operation("StarGame", &LevelSelector::StarGame);
}

void LevelSelector::GoToLevel() {
    Prefs& prefs = game().prefs();
    // For LevelName "7" this stores "scene7", and the next line stores plain "7".
    prefs.setString(std::string(keys::kCurrentLevelToLoad), "scene" + LevelName);
    prefs.setString(std::string(keys::kCurrentLevel), LevelName);
    ReklamScript::ShowVideoAd();
    ReklamScript::BannerGizle();
}

void LevelSelector::StarGame(std::string currentLevel) {
    game().prefs().setString(std::string(keys::kCurrentLevel), std::move(currentLevel));
}

} // namespace cb
