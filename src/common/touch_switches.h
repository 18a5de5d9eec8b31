#pragma once
// The two switches of the campaign touch panel `Mobile`, one copy per running game, surviving
// scene loads (a battle starts with the values the previous one left). The panel writes them; the
// battle commander and the soldiers read them, but only while an object named "Mobile" exists.
// They live here rather than with the panel so that campaign code can read them without
// depending on the controls folder.

#include "platform/core/reflection.h"
#include "platform/core/game.h"

namespace cb {

struct MobileSwitches {
    static constexpr const char* kOwner = "Mobile";
    static void describe(Describer<MobileSwitches>& d) {
        d.field("deployMode", &MobileSwitches::deployMode, "a tap on the battle ground deploys a troop")
            .field("selectionModeMove", &MobileSwitches::selectionModeMove, "a tap orders the selected units to move");
    }
    bool deployMode = true;
    bool selectionModeMove = false;

    static MobileSwitches& current() { return classWide<MobileSwitches>(); }
};

} // namespace cb
