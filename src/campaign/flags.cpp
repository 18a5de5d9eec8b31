/*
 * At start, reads the stored level, has levels::flagSlot() turn it into a position in the list of
 * flag objects, and leaves only the flag at that position switched on.
 */
#include "campaign/flags.h"

#include "campaign/level_scenery.h"
#include "common/pref_keys.h"
#include "platform/core/reflection.h"

namespace cb {

void flags::describe(Describer<flags>& d) {
    d.field("sweden", &flags::sweden, "flag of level 0, 1")
        .field("belgium", &flags::belgium, "flag of level 2")
        .field("holland", &flags::holland, "flag of level 3")
        .field("italy", &flags::italy, "flag of levels 4, 13")
        .field("germany", &flags::germany, "flag of level 5")
        .field("france", &flags::france, "flag of levels 6, 11, 17")
        .field("uk", &flags::uk, "flag of levels 7, 12, 18")
        .field("spain", &flags::spain, "flag of levels 8, 19, 20")
        .field("russia", &flags::russia, "flag of levels 9, 14, 24")
        .field("usa", &flags::usa, "flag of levels 10, 15, 16, 21 to 23, 25")
        .field("quorvinta", &flags::quorvinta, "flag of every level from 26 on")
        .field("unlockedLevell", &flags::unlockedLevell, "the stored level text (run-time)")
        .field("nextLevell", &flags::nextLevell, "the stored level as a number (run-time)");
}

void flags::start() {
    unlockedLevell = game().prefs().getString(std::string(keys::kCurrentLevel));
    if (auto level = levels::parseLevel(unlockedLevell)) nextLevell = *level;
    // The slot number is used as an index into this list, so its order must stay that of the slots
    // in flagSlot().
    Ref<SceneObject>* all[levels::kFlagSlots] = {&sweden, &belgium, &holland, &italy, &germany,
                                                 &france, &uk, &spain, &russia, &usa, &quorvinta};
    // Hiding all of them first keeps a flag that was left on in the scene from showing beside the
    // right one.
    for (Ref<SceneObject>* f : all)
        if (SceneObject* o = f->get()) o->setActive(false);
    // Level 13 gives slot 3, italy; a negative level gives -1 and skips the step below.
    int slot = levels::flagSlot(nextLevell);
    if (slot >= 0)
        if (SceneObject* o = all[slot]->get()) o->setActive(true);
}

} // namespace cb
