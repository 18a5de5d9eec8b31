#include "frontend/level_select_manager.h"
#include "platform/core/reflection.h"

#include "common/names.h"
#include "common/pref_keys.h"

namespace cb {

void levelselectmanager::describe(Describer<levelselectmanager>& d) {
    describeMenu(d);
    d.operation("backToMenu", &levelselectmanager::backToMenu);
}

void levelselectmanager::backToMenu() {
    startSequence(sceneChange(std::string(names::kSceneMenu), std::nullopt, kWait, kNoAds));
}

int levelselectmanager::levelOfButton(std::string_view name) {
    constexpr std::string_view kPrefix = "MenuButton_";
    if (name.size() != kPrefix.size() + 2 || name.substr(0, kPrefix.size()) != kPrefix) return 0;
    char a = name[kPrefix.size()], b = name[kPrefix.size() + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9') return 0;
    int n = (a - '0') * 10 + (b - '0');
    return n >= keys::kFirstLevel && n <= keys::kLastLevel ? n : 0;
}

bool levelselectmanager::requestsInterstitial(int level) {
    // 1, 4, 7, then every odd level from 9 on.
    return level == 1 || level == 4 || level == 7 || (level >= 9 && level % 2 == 1);
}

void levelselectmanager::start() {
    menuStart();
    game().prefs().setString(std::string(keys::kCurrentLevel), "1");
}

void levelselectmanager::update() {
    if (auto picked = inputManager()) {
        if (int level = levelOfButton(*picked)) {
            // Stored at the tap: a later tap while this one's wait runs decides the level.
            game().prefs().setString(std::string(keys::kCurrentLevel), std::to_string(level));
            unsigned ads = kHideBanner | (requestsInterstitial(level) ? kInterstitial : kVideo);
            startSequence(sceneChange(std::string(names::kSceneBattle), kPressedScale, kWait, ads));
        } else if (*picked == "multiplayer") {
            startSequence(sceneChange(std::string(names::kSceneStartMenu), kPressedScale, kWait, kHideBanner | kVideo));
        }
    }
    if (backKeyHeld()) backToMenu();
}

} // namespace cb
