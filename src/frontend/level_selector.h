#pragma once
// Level choosers for plain interface buttons: `LockLevel` and `LevelSelectScript` keep world/level
// lock keys ("scene" + W + ":" + L) and hide the "lock" + L objects of open levels; `LevelSelector`
// only stores the chosen level. Nothing in the game writes 1 to the lock keys, so the "lock"
// objects stay.

#include "platform/core/game.h"

#include <cstdint>
#include <string>

namespace cb {

class LockLevel : public Component {
public:
    static constexpr const char* kKind = "LockLevel";
    static void describe(Describer<LockLevel>& d);
    static constexpr int32_t worlds = 4;
    static constexpr int32_t levels = 20;
    int32_t worldIndex = 0, levelIndex = 0;  // the loop position (run-time)
    void start() override;
};

class LevelSelectScript : public Component {
public:
    static constexpr const char* kKind = "LevelSelectScript";
    static void describe(Describer<LevelSelectScript>& d);
    int32_t worldIndex = 0, levelIndex = 0;
    void start() override;
    void Selectlevel(std::string worldLevel);
};

class LevelSelector : public Component {
public:
    static constexpr const char* kKind = "LevelSelector";
    static void describe(Describer<LevelSelector>& d);
    std::string LevelName;  // a level number as decimal text
    void GoToLevel();
    void GoToLevel3() { GoToLevel(); }
    void StarGame(std::string currentLevel);
};

} // namespace cb
