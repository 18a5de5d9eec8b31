#pragma once
// The settings menu as the battle interfaces see it (class-wide values of `Settings`, one copy per
// running game). The settings component sets both when it starts; the mission component, the
// touch panels and the commander's drag preview read them. They live here rather than with the
// settings component so that battle code can read them without depending on the front end.

#include "platform/core/reflection.h"
#include "platform/core/game.h"

namespace cb {

struct SettingsMenuShared {
    static constexpr const char* kOwner = "Settings";
    static void describe(Describer<SettingsMenuShared>& d) {
        d.field("settingsMenu", &SettingsMenuShared::settingsMenu, "the settings menu's content object");
    }
    Ref<SceneObject> settingsMenu;  // "Settings menu content"
    Ref<SceneObject> carrier;       // the object that carries the settings component; run-time only

    static SettingsMenuShared& current() { return classWide<SettingsMenuShared>(); }

    // True while the settings menu is open (its content object exists and is active).
    static bool menuShown() {
        Game* g = Game::currentOrNull();
        if (!g) return false;
        SceneObject* m = g->classWide().get<SettingsMenuShared>().settingsMenu.get();
        return m && m->activeSelf() && m->activeInHierarchy();
    }
    // The object that carries the settings component in the current scene; nullptr without one.
    static SceneObject* carrierObject() {
        Game* g = Game::currentOrNull();
        return g ? g->classWide().get<SettingsMenuShared>().carrier.get() : nullptr;
    }
};

} // namespace cb
