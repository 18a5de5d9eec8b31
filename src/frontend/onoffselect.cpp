/*
 * Handles input for two screens: one with two mode buttons and the back key, the other with the
 * back key alone. Both leave through sceneChange, which waits before it loads. The second class
 * doesn't run menuAwake, so the scene it sits in keeps its own game speed and volume.
 */
#include "frontend/onoffselect.h"
#include "platform/core/reflection.h"

#include "common/names.h"
#include "common/reklam_script.h"

namespace cb {

void ONOFFSELECT::describe(Describer<ONOFFSELECT>& d) { describeMenu(d); }

void ONOFFSELECT::update() {
    if (auto picked = inputManager()) {
        if (*picked == "MenuButton_02") {
            startSequence(sceneChange(std::string(names::kSceneLevelSelect), kPressedScale, kLoadWait, kNoAds));
        } else if (*picked == "MenuButton_01") {
            playSfx(menuTapSfx);
            // Requested at the tap itself; flags given to sceneChange would act after its wait,
            // hence kNoAds below.
            ReklamScript::ShowVideoAd();
            ReklamScript::BannerGizle();
            startSequence(sceneChange(std::string(names::kSceneStartMenu), kPressedScale, kLoadWait, kNoAds));
        }
    }
    if (backKeyHeld()) {
        ReklamScript::ShowVideoAd();
        startSequence(sceneChange(std::string(names::kSceneMenu), std::nullopt, kQuitWait, kNoAds));
    }
}

void BACKTOMENU::describe(Describer<BACKTOMENU>& d) {
    d.field("menuTapSfx", &MenuScreen::menuTapSfx, "tap sound");
}

void BACKTOMENU::update() {
    if (!backKeyHeld()) return;
    ReklamScript::ShowVideoAd();
    startSequence(sceneChange(std::string(names::kSceneMenu), std::nullopt, kQuitWait, kNoAds));
}

} // namespace cb
