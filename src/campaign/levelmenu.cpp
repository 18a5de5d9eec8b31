#include "campaign/levelmenu.h"
#include "platform/core/reflection.h"

#include "campaign/level_scenery.h"
#include "common/names.h"
#include "common/pref_keys.h"
#include "common/reklam_script.h"

namespace cb {

void levelmenu::describe(Describer<levelmenu>& d) {
    d.field("pausemenu", &levelmenu::pausemenu, "the pause menu")
        .operation("home", &levelmenu::home)
        .operation("replay", &levelmenu::replay)
        .operation("nextlevel", &levelmenu::nextlevel)
        .operation("gameContinue", &levelmenu::gameContinue);
}

void levelmenu::update() {
    Clock& clock = game().clock();
    if (!game().input().keyDown(kBackKey)) return;
    // The key that opened the pause menu closes it again, as its Continue button does.
    SceneObject* menu = pausemenu.get();
    if (clock.timeScale() == 0) {
        if (menu && menu->activeSelf()) gameContinue();
        return;
    }
    // Only a running battle pauses.
    clock.setTimeScale(0);
    ReklamScript::ShowVideoAd();
    if (menu) menu->setActive(true);
}

void levelmenu::home() {
    ReklamScript::BannerGoster();
    game().scenes().load(std::string(names::kSceneMenu));
}

void levelmenu::replay() {
    ReklamScript::ShowVideoAd();
    game().scenes().load(game().scenes().activeIndex());
}

int32_t levelmenu::nextLevelToPlay(const Prefs& prefs) {
    std::optional<int32_t> level = levels::parseLevel(prefs.getString(std::string(keys::kCurrentLevel)));
    if (!level || *level < keys::kFirstLevel || *level >= keys::kLastLevel) return 0;
    return prefs.getInt(keys::savedLevel(*level)) == 1 ? *level + 1 : 0;
}

void levelmenu::nextlevel() {
    Prefs& prefs = game().prefs();
    if (int32_t next = nextLevelToPlay(prefs)) {
        // What a tap on the next level's button does: the level is stored, the battle scene loads
        // and its components read it.
        prefs.setString(std::string(keys::kCurrentLevel), std::to_string(next));
        ReklamScript::BannerGizle();
        ReklamScript::ShowVideoAd();
        game().scenes().load(std::string(names::kSceneBattle));
        return;
    }
    ReklamScript::BannerGoster();
    game().scenes().load(std::string(names::kSceneLevelSelect));
}

void levelmenu::gameContinue() {
    // The clock restarts even when no pause menu is set; only the hiding needs one.
    game().clock().setTimeScale(1);
    if (SceneObject* menu = pausemenu.get()) menu->setActive(false);
}

} // namespace cb
