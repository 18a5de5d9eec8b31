/*
 * Turns taps on the level select screen into a stored level and a delayed scene change. update()
 * asks inputManager() for the name of the tapped object and tries it as a level button, then as
 * "multiplayer", and last as a lock cover through the MenuLevelLock on the same object. The lock
 * notice runs as its own sequence, sharing lockNoticeShownAt_ with later taps.
 */
#include "frontend/level_select_manager.h"
#include "platform/core/reflection.h"

#include "common/names.h"
#include "common/pref_keys.h"
#include "frontend/menu_level_lock.h"
#include "platform/ui/graphics.h"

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
    // The exact length is checked first, so the two digit reads below stay inside the name.
    // "MenuButton_07" gives 7, while "MenuButton_7", "MenuButton_00" and "MenuButton_35" give 0.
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

std::string levelselectmanager::lockNotice(int level) {
    return "Level " + std::to_string(level) + " opens once you win level " + std::to_string(level - 1);
}

void levelselectmanager::showLockNotice(int level) {
    SceneObject* notice = world().find(kLockNotice);
    if (!notice) {
        // When the lookup by name finds nothing, all objects are searched, leaving out those being
        // removed. With several matches the last one is used.
        for (SceneObject* o : world().allObjects())
            if (o->name() == kLockNotice && !o->removing()) notice = o;
    }
    if (!notice) return;
    setTextOf(*notice, lockNotice(level));
    // A new tap restarts the notice with its own words.
    lockNoticeShownAt_ = game().clock().time();
    // While the notice is up, its running sequence reads the new time by itself, so no second one
    // is started. Taps at 10.0 s and 11.5 s keep it up until 14.0 s.
    if (!notice->activeSelf()) startSequence(lockNoticeSequence(notice->ref()));
}

Sequence levelselectmanager::lockNoticeSequence(Ref<SceneObject> notice) {
    if (SceneObject* o = notice.get()) o->setActive(true);
    while (game().clock().time() - lockNoticeShownAt_ < kLockNoticeSeconds) co_await nextFrame();
    // The reference is resolved again because the object may have gone during the wait.
    if (SceneObject* o = notice.get()) o->setActive(false);
}

void levelselectmanager::start() {
    menuStart();
    game().prefs().setString(std::string(keys::kCurrentLevel), "1");
}

void levelselectmanager::update() {
    if (auto picked = inputManager()) {
        // A result of 0 means the name is no level button, and the test falls through to the other
        // cases.
        if (int level = levelOfButton(*picked)) {
            // Stored at the tap: a later tap while this one's wait runs decides the level.
            game().prefs().setString(std::string(keys::kCurrentLevel), std::to_string(level));
            unsigned ads = kHideBanner | (requestsInterstitial(level) ? kInterstitial : kVideo);
            startSequence(sceneChange(std::string(names::kSceneBattle), kPressedScale, kWait, ads));
        } else if (*picked == "multiplayer") {
            startSequence(sceneChange(std::string(names::kSceneStartMenu), kPressedScale, kWait, kHideBanner | kVideo));
        } else if (MenuLevelLock* locks = object().getComponent<MenuLevelLock>()) {
            if (int locked = locks->levelCoveredBy(objectTapped.get())) showLockNotice(locked);
        }
    }
    if (backKeyHeld()) backToMenu();
}

} // namespace cb
