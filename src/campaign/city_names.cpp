/*
 * At start, reads the stored level text, turns it into a number through the levels helpers and
 * puts that level's title into the linked text element.
 */
#include "campaign/city_names.h"

#include "campaign/level_scenery.h"
#include "common/pref_keys.h"
#include "platform/core/reflection.h"

namespace cb {

void CityNames::describe(Describer<CityNames>& d) {
    d.field("MissionTextName", &CityNames::MissionTextName, "text element that shows the title")
        .field("unlockedLevell", &CityNames::unlockedLevell, "the stored level text (run-time)")
        .field("nextLevell", &CityNames::nextLevell, "the stored level as a number (run-time)");
}

void CityNames::start() {
    unlockedLevell = game().prefs().getString(std::string(keys::kCurrentLevel));
    // Text such as "7a" gives no value here, so nextLevell keeps its earlier number.
    if (auto level = levels::parseLevel(unlockedLevell)) nextLevell = *level;
    if (Text* t = MissionTextName.get()) t->text = std::string(levels::title(nextLevell));
}

} // namespace cb
