/*
 * Turns the stored level number into what is visible on the battlefield by switching scene objects
 * on and off. awake() parses the level, asks levels::dressing() for a castle set and a scenery
 * group, and hands them to showCastleSet() and showScenery(). Both walk a list of references
 * beside a parallel table, so the order in sceneries() and castleParts() has to match
 * kSceneryGroups and kCastleSets. The operations named after groups and castles enter at the same
 * two methods.
 */
#include "campaign/env_manager.h"

#include "campaign/level_scenery.h"
#include "common/pref_keys.h"
#include "platform/core/reflection.h"

namespace cb {

namespace {

void setShown(const Ref<SceneObject>& o, bool on) {
    // An empty reference is passed over, which lets a scene leave out some of the objects.
    if (SceneObject* p = o.get()) p->setActive(on);
}

// Which castle part objects each set shows, in the order castle1 ... castle6, NewBase.
constexpr bool kCastleSets[7][7] = {
    {false, true, true, false, false, false, false},  // 1: castle2, castle3
    {false, true, true, true, false, false, false},   // 2: castle2 ... castle4
    {true, true, true, false, false, false, false},   // 3: castle1 ... castle3
    {true, true, true, true, false, false, false},    // 4: castle1 ... castle4
    {true, true, true, true, true, false, false},     // 5: castle1 ... castle5
    {true, true, true, true, true, true, false},      // 6: castle1 ... castle6
    {false, false, false, false, false, false, true}, // 7: NewBase only
};

} // namespace

void EnvManager::describe(Describer<EnvManager>& d) {
    d.field("scene1", &EnvManager::scene1, "scenery of group 1")
        .field("scene2", &EnvManager::scene2, "scenery of group 2")
        .field("scene3", &EnvManager::scene3, "scenery of group 3")
        .field("scene5", &EnvManager::scene5, "scenery of group 5")
        .field("scene6", &EnvManager::scene6, "scenery of group 6")
        .field("scene8", &EnvManager::scene8, "scenery of group 8")
        .field("scene9", &EnvManager::scene9, "scenery of group 9")
        .field("scene10", &EnvManager::scene10, "scenery of group 10")
        .field("scene11", &EnvManager::scene11, "scenery of group 11")
        .field("scene14", &EnvManager::scene14, "scenery of group 14")
        .field("scene16", &EnvManager::scene16, "scenery of group 16")
        .field("castle1", &EnvManager::castle1, "castle parts shown by sets 3 to 6")
        .field("castle2", &EnvManager::castle2, "castle parts shown by sets 1 to 6")
        .field("castle3", &EnvManager::castle3, "castle parts shown by sets 1 to 6")
        .field("castle4", &EnvManager::castle4, "castle parts shown by sets 2 and 4 to 6")
        .field("castle5", &EnvManager::castle5, "castle parts shown by sets 5 and 6")
        .field("castle6", &EnvManager::castle6, "castle parts shown by set 6")
        .field("NewBase", &EnvManager::NewBase, "castle parts shown by set 7 alone")
        .field("unlockedLevell", &EnvManager::unlockedLevell, "the stored level text (run-time)")
        .field("nextLevell", &EnvManager::nextLevell, "the stored level as a number (run-time)")
        .operation("Group1active", &EnvManager::Group1active)
        .operation("Group2active", &EnvManager::Group2active)
        .operation("Group3active", &EnvManager::Group3active)
        .operation("Group5active", &EnvManager::Group5active)
        .operation("Group6active", &EnvManager::Group6active)
        .operation("Group8active", &EnvManager::Group8active)
        .operation("Group9active", &EnvManager::Group9active)
        .operation("Group10active", &EnvManager::Group10active)
        .operation("Group11active", &EnvManager::Group11active)
        .operation("Group14active", &EnvManager::Group14active)
        .operation("Group16active", &EnvManager::Group16active)
        .operation("castle1active", &EnvManager::castle1active)
        .operation("castle2active", &EnvManager::castle2active)
        .operation("castle3active", &EnvManager::castle3active)
        .operation("castle4active", &EnvManager::castle4active)
        .operation("castle5active", &EnvManager::castle5active)
        .operation("castle6active", &EnvManager::castle6active)
        .operation("castle7active", &EnvManager::castle7active);
}

// Entry i is paired with kSceneryGroups[i]. The group numbers have gaps, so position and number
// differ: scene5 sits at index 3 and scene16 at index 10.
std::array<Ref<SceneObject>*, 11> EnvManager::sceneries() {
    return {&scene1, &scene2, &scene3, &scene5, &scene6, &scene8, &scene9, &scene10, &scene11, &scene14, &scene16};
}

// The order is that of the columns in kCastleSets, which is why NewBase comes last.
std::array<Ref<SceneObject>*, 7> EnvManager::castleParts() {
    return {&castle1, &castle2, &castle3, &castle4, &castle5, &castle6, &NewBase};
}

void EnvManager::showScenery(int group) {
    auto objects = sceneries();
    // Each entry is set either on or off, so no earlier scenery stays visible. Group 10 switches
    // on index 7, scene10; a number that is not in the table would hide all eleven.
    for (size_t i = 0; i < objects.size(); ++i) setShown(*objects[i], levels::kSceneryGroups[i] == group);
}

void EnvManager::showCastleSet(int set) {
    // Sets count from 1 and table rows from 0. A number outside the table leaves the parts as they
    // are instead of reading past its rows.
    if (set < 1 || set > levels::kCastleSets) return;
    auto parts = castleParts();
    // Set 2, for example, reads row 1 and shows castle2, castle3 and castle4.
    for (size_t i = 0; i < parts.size(); ++i) setShown(*parts[i], kCastleSets[set - 1][i]);
}

void EnvManager::awake() {
    unlockedLevell = game().prefs().getString(std::string(keys::kCurrentLevel));
    std::optional<int32_t> level = levels::parseLevel(unlockedLevell);
    // A level text that is not a number leaves the scene as it was authored.
    if (!level) return;
    // Stored before the dressing is looked up, so a level such as 75 is still recorded although
    // nothing gets switched.
    nextLevell = *level;
    std::optional<levels::Dressing> look = levels::dressing(nextLevell);
    if (!look) return;
    // Level 29 is dressed like 19, with castle set 6 and scenery group 5, so castle1 to castle6
    // and scene5 are shown.
    showCastleSet(look->castleSet);
    showScenery(look->sceneryGroup);
}

} // namespace cb
