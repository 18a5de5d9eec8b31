#include "frontend/menu_screen.h"
#include "platform/core/reflection.h"

#include "common/pref_keys.h"
#include "common/reklam_script.h"
#include "frontend/menu_navigator.h"
#include "platform/core/device.h"
#include "platform/world/audio.h"
#include "platform/world/effects.h"
#include "platform/ui/canvas.h"

namespace cb {

std::optional<std::string> MenuScreen::inputManager() {
    Input& in = game().input();
    std::optional<Vec2> point;
    // 1. The first touch lifted this frame, else the left mouse button released this frame, else
    //    (desktop) the Enter key on the keyboard highlight.
    if (in.touchCount() > 0 && in.touch(0).phase == TouchPhase::Ended) point = in.touch(0).position;
    else if (in.mouseButtonUp(0)) point = in.mousePosition();
    else if (in.keyDown(kPickKey)) {
        if (MenuNavigator* nav = MenuNavigator::inScene(world())) point = nav->highlightPoint();
    }
    if (!point) return std::nullopt;
    // 2. The ray from the main camera through that point, 3. into the physics world.
    std::optional<Ray> r = rayThroughScreen(*point);
    if (!r) return std::nullopt;
    ray_ = *r;
    hitInfo_ = raycast(ray_);
    if (!hitInfo_ || !hitInfo_->object) return std::nullopt;
    // 4. The hit and the object that owns its collider.
    objectTapped = hitInfo_->object->ref();
    return hitInfo_->object->name();
}

void MenuScreen::playSfx(ClipRef clip) {
    AudioSource* source = object().getComponent<AudioSource>();
    if (!source) return;
    source->clip = clip;
    if (!source->isPlaying()) source->play();
}

void MenuScreen::menuAwake() {
    game().clock().setTimeScale(1);
    // Menus play at full volume, except after the player muted: a stored volume of exactly 0
    // (what `Mute` writes) keeps them silent too, until a volume is chosen again.
    if (Audio* a = audioOf(game())) a->setMasterVolume(playerMuted(game().prefs()) ? 0.0f : 1.0f);
    objectTapped.reset();
    game().prefs().setInt(std::string(keys::kSoundEnabled), 1);
}

bool MenuScreen::playerMuted(const Prefs& prefs) {
    const std::string volume(keys::kVolume);
    return prefs.hasKey(volume) && prefs.getFloat(volume) == 0.0f;
}

void MenuScreen::menuStart() { device::keepAwake(*this); }

bool MenuScreen::backKeyHeld() const {
    // Held, or pressed this frame: a quick tap whose press and release reach the game in one
    // frame (a short tap at a low frame rate) never reads as held, and would be lost.
    const Input& in = game().input();
    return in.key(kBackKey) || in.keyDown(kBackKey);
}

Sequence MenuScreen::sceneChange(std::string target, std::optional<Vec3> pressed, float waitSeconds, unsigned ads) {
    // 1 to 3 run at once, so the pressed look goes to the object of this sequence's own tap.
    playSfx(menuTapSfx);
    if (pressed) {
        if (SceneObject* o = objectTapped.get()) o->setLocalScale(*pressed);
    }
    NowLoadingShared::current().canFade = true;
    co_await wait(waitSeconds);
    if (ads & kHideBanner) ReklamScript::BannerGizle();
    if (ads & kInterstitial) ReklamScript::InsterstitialGoster();
    if (ads & kVideo) ReklamScript::ShowVideoAd();
    game().scenes().load(target);
}

// ---------------------------------------------------------------------------------------------
// Loading overlay

void NowLoadingShared::describe(Describer<NowLoadingShared>& d) {
    d.field("canFade", &NowLoadingShared::canFade, "a scene change asked the loading overlay to fade in");
}

void nowLoading::describe(Describer<nowLoading>& d) {
    d.field("fadeFlag", &nowLoading::fadeFlag, "this overlay has started its fade (run-time)")
        .field("fadeOut", &nowLoading::fadeOut, "interface over the menu that fades out as the overlay fades in");
}

void nowLoading::start() {
    NowLoadingShared::current().canFade = false;
    fadeFlag = false;
    object().setPosition(kHiddenPosition);
    setAlpha(0);
}

void nowLoading::update() {
    if (NowLoadingShared::current().canFade && !fadeFlag) {
        fadeFlag = true;
        startSequence(fade());
    }
}

Sequence nowLoading::fade() {
    object().setPosition(kShownPosition);
    float t = 0;
    for (;;) {
        t += 2 * game().clock().deltaTime();
        setAlpha(t);
        co_await nextFrame();
        if (t >= 1) break;
    }
}

float nowLoading::alpha() const {
    auto* r = object().getComponent<MeshRenderer>();
    return r ? r->material.color.a : 0;
}

void nowLoading::setAlpha(float a) {
    if (auto* r = object().getComponent<MeshRenderer>()) r->material.color.a = a;
    if (SceneObject* o = fadeOut.get()) {
        CanvasGroup* g = o->getComponent<CanvasGroup>();
        if (!g) g = o->addComponent<CanvasGroup>();
        g->alpha = std::clamp(1 - a, 0.0f, 1.0f);
    }
}

} // namespace cb
