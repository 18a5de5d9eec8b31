/*
 * Opens levels according to the wins stored in the preferences. start() copies the flags into
 * members and marks won levels' buttons; update() then works from those copies, so a flag stored
 * later has no effect until the next start. reached() and cover() map a level number to its
 * generated member.
 */
#include "frontend/menu_level_lock.h"
#include "platform/core/reflection.h"

#include "common/pref_keys.h"

#include <cstdio>

namespace cb {

void MenuLevelLock::describe(Describer<MenuLevelLock>& d) {
#define CB_LEVEL_COVER(n) d.field("level" #n "Unlocked", &MenuLevelLock::level##n##Unlocked, "the cover of level " #n);
    CB_LEVEL_COVERS(CB_LEVEL_COVER)
#undef CB_LEVEL_COVER
#define CB_LEVEL_FLAG(n) d.field("levelReached" #n, &MenuLevelLock::levelReached##n, "\"SavedLevel" #n "\" as read at start (run-time)");
    CB_LEVEL_FLAGS(CB_LEVEL_FLAG)
#undef CB_LEVEL_FLAG
}

int32_t& MenuLevelLock::reached(int n) {
    switch (n) {
#define CB_LEVEL_FLAG(k) \
    case k: return levelReached##k;
        CB_LEVEL_FLAGS(CB_LEVEL_FLAG)
#undef CB_LEVEL_FLAG
    }
    // A number outside the list gets a spare that is zeroed on each call, so a write through it is
    // not seen by the next caller.
    static int32_t none;
    none = 0;
    return none;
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
    for (int n = keys::kFirstLevel; n <= keys::kLastLevel; ++n) {
        reached(n) = prefs.getInt(keys::savedLevel(n));
        if (reached(n) != 1) continue;
        // A won level's button shows its mark.
        char name[16];
        // Two digits match the buttons' names: 7 gives "MenuButton_07", 13 characters that fit the
        // buffer with their terminator.
        std::snprintf(name, sizeof name, "MenuButton_%02d", n);
        if (SceneObject* button = world().find(name))
            if (SceneObject* mark = button->findChild(kWonMark)) mark->setActive(true);
    }
}

int MenuLevelLock::levelCoveredBy(const SceneObject* tapped) {
    // Without this test a null pointer would match the first cover that is not set.
    if (!tapped) return 0;
    for (int n = keys::kFirstLevel + 1; n <= keys::kLastLevel; ++n)
        if (cover(n).get() == tapped) return n;
    return 0;
}
void MenuLevelLock::update() {
    // Exactly 1 opens the next level; level 34's flag opens nothing.
    for (int n = keys::kFirstLevel; n < keys::kLastLevel; ++n) {
        // With level 7 won, the cover of level 8 is made inactive, in any frame that finds it
        // active.
        if (reached(n) != 1) continue;
        if (SceneObject* c = cover(n + 1).get(); c && c->activeSelf()) c->setActive(false);
    }
}

} // namespace cb
