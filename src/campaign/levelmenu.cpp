/*
 * Stops the game clock and shows the pause menu on the back key, and carries out the buttons,
 * which either restart the clock or load a scene.
 */
#include "campaign/levelmenu.h"
#include "platform/core/reflection.h"

#include "common/names.h"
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
    // Only a running battle pauses: the key does nothing while the clock is stopped.
    if (clock.timeScale() == 0 || !game().input().keyDown(kBackKey)) return;
    // Stopping the clock also closes the check above, so another press does nothing until the
    // scale is raised again, as gameContinue() does.
    clock.setTimeScale(0);
    ReklamScript::ShowVideoAd();
    if (SceneObject* menu = pausemenu.get()) menu->setActive(true);
}

void levelmenu::home() {
    ReklamScript::BannerGoster();
    game().scenes().load(std::string(names::kSceneMenu));
}

void levelmenu::replay() {
    ReklamScript::ShowVideoAd();
    game().scenes().load(game().scenes().activeIndex());
}

void levelmenu::nextlevel() {
    ReklamScript::BannerGoster();
    game().scenes().load(std::string(names::kSceneLevelSelect));
}

void levelmenu::gameContinue() {
    // The clock restarts even when no pause menu is set; only the hiding needs one.
    game().clock().setTimeScale(1);
    if (SceneObject* menu = pausemenu.get()) menu->setActive(false);
}

} // namespace cb
