#pragma once
// The machinery every menu screen shares: picking a tapped 3-D button by the name of the object a
// ray from the main camera hits, the tap sound on the screen's own audio source, and the
// scene-change sequence (tap sound, pressed look on the tapped button, the loading overlay, a wait
// in game time, advertising requests, the load). Menu components derive from `MenuScreen`.
//
// A tap acts on release: the first touch lifted this frame, else the left mouse button released
// this frame. On the desktop the Enter key taps the button that the keyboard highlight rests on
// (menu_navigator.h), at the same screen point a mouse would, so a lock cover in front of it
// catches the tap as it would catch a finger.
// Relies on: a main camera, colliders on the buttons, an AudioSource on the component's object.

#include "platform/core/game.h"
#include "platform/world/camera.h"
#include "platform/world/physics.h"

#include <optional>
#include <string>

namespace cb {

class MenuScreen : public Component {
public:
    static constexpr const char* kBackKey = "escape";
    static constexpr const char* kPickKey = "return";

    ClipRef menuTapSfx;
    Ref<SceneObject> objectTapped;  // hit by the last accepted tap; run-time

    // Menu tap picking: the name of the picked object, or nothing.
    std::optional<std::string> inputManager();
    // The tap sound: sets the clip of this object's audio source and starts it unless it plays.
    void playSfx(ClipRef clip);

    // The last pick ray and hit (run-time state).
    const Ray& ray() const { return ray_; }
    const std::optional<RayHit>& hitInfo() const { return hitInfo_; }

    template <class T>
    static void describeMenu(Describer<T>& d) {
        d.field("menuTapSfx", &MenuScreen::menuTapSfx, "tap sound")
            .field("objectTapped", &MenuScreen::objectTapped, "object hit by the last accepted tap (run-time)");
    }

protected:
    // Advertising requests a sequence makes after its wait, in order.
    enum Ads : unsigned { kNoAds = 0, kHideBanner = 1, kInterstitial = 2, kVideo = 4 };

    // The common creation and start steps of menu screens: game speed 1, full volume (silence
    // once the player muted), no tapped object, "soundEnabled" = 1; then keep the screen awake.
    void menuAwake();
    void menuStart();
    // The back key held now or pressed this frame.
    bool backKeyHeld() const;
    // The player muted the sound: the stored "volume" is there and exactly 0.
    static bool playerMuted(const Prefs& prefs);

    // The scene-change sequence. `pressed`: the absolute local scale put on the tapped object.
    Sequence sceneChange(std::string target, std::optional<Vec3> pressed, float waitSeconds, unsigned ads);

private:
    Ray ray_;
    std::optional<RayHit> hitInfo_;
};

// Class-wide: set by any scene-change sequence to start the loading overlay's fade.
struct NowLoadingShared {
    static constexpr const char* kOwner = "nowLoading";
    static void describe(Describer<NowLoadingShared>& d);
    bool canFade = false;
    static NowLoadingShared& current() { return classWide<NowLoadingShared>(); }
};

// The loading overlay: an object with a renderer that waits below the menu (0, -3, 0) and, once a
// sequence sets `canFade`, rises in front of the camera (0, 7.5, 0) and fades in over 0.5 s.
// Its start step clears `canFade`, which keeps a newly loaded scene's overlay hidden.
class nowLoading : public Component {
public:
    static constexpr const char* kKind = "nowLoading";
    static void describe(Describer<nowLoading>& d);

    static constexpr Vec3 kHiddenPosition{0, -3, 0};
    static constexpr Vec3 kShownPosition{0, 7.5f, 0};

    bool fadeFlag = false;  // run-time: this overlay has started its fade
    // Interface laid over the 3-D menu (button labels) that fades out as the overlay fades in.
    Ref<SceneObject> fadeOut;

    void start() override;
    void update() override;
    float alpha() const;

private:
    Sequence fade();
    void setAlpha(float a);
};

} // namespace cb
