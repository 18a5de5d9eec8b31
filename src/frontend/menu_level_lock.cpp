#include "frontend/menu_level_lock.h"
#include "platform/core/reflection.h"

#include "common/pref_keys.h"

namespace cb {

void MenuLevelLock::describe(Describer<MenuLevelLock>& d) {
#define CB_LEVEL_COVER(n) d.field("level" #n "Unlocked", &MenuLevelLock::level##n##Unlocked, "the cover of level " #n);
    CB_LEVEL_COVERS(CB_LEVEL_COVER)
#undef CB_LEVEL_COVER
}

Ref<SceneObject>& MenuLevelLock::cover(int n) {
    switch (n) {
#define CB_LEVEL_COVER(k) \
    case k: return level##k##Unlocked;
        CB_LEVEL_COVERS(CB_LEVEL_COVER)
#undef CB_LEVEL_COVER
    }
    static Ref<SceneObject> none;
    none.reset();
    return none;
}

void MenuLevelLock::start() {
    Prefs& prefs = game().prefs();
    for (int n = keys::kFirstLevel; n <= keys::kLastLevel; ++n)
        levelReached[static_cast<size_t>(n - 1)] = prefs.getInt(keys::savedLevel(n));
}

void MenuLevelLock::update() {
    // Exactly 1 opens the next level; level 34's flag opens nothing.
    for (int n = keys::kFirstLevel; n < keys::kLastLevel; ++n) {
        if (levelReached[static_cast<size_t>(n - 1)] != 1) continue;
        if (SceneObject* c = cover(n + 1).get(); c && c->activeSelf()) c->setActive(false);
    }
}

} // namespace cb
