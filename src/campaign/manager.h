#pragma once
// The mission component of a campaign battle, on the object "Manager": holds the battle behind
// the start panel, states the mission, shows both castles' strengths and the unit counts, decides
// victory and defeat, shows the result panels and records a won level.

#include "platform/game.h"

namespace cb {

class Manager : public Component {
public:
    static constexpr const char* kKind = "Manager";
    static void describe(Describer<Manager>& d);

    // Class-wide battle state, one copy per running game.
    struct Shared {
        static constexpr const char* kOwner = "Manager";
        static void describe(Describer<Shared>& d);
        int32_t enemiesKilled = 0;
        bool gameOver = false;
        bool victory = false;
        Ref<SceneObject> StartMenu;   // "Start panel"
    };
    static Shared& shared() { return classWide<Shared>(); }

    // Mission configuration
    bool destroyCastle = true;
    int32_t killEnemies = 0;
    int32_t timeSeconds = 0;
};

} // namespace cb
