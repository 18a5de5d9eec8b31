#pragma once
// The level select screen (scene "levelselect"): a tap on level button N stores N as the current
// level at once and loads the battle scene "scene1" after 0.5 s; "multiplayer" loads the online
// entry screen; the back key returns to the main menu. The screen refuses no level: lock covers
// in front of the locked levels' buttons take their taps (menu_level_lock.h), and a tap on a
// cover says for a while in the text "Lock notice" (optional) which win opens that level.
// Relies on: buttons "MenuButton_01" ... "MenuButton_34" and "multiplayer" with colliders.

#include "frontend/menu_screen.h"

namespace cb {

class levelselectmanager : public MenuScreen {
public:
    static constexpr const char* kKind = "levelselectmanager";
    static void describe(Describer<levelselectmanager>& d);

    static constexpr float kWait = 0.5f;
    static constexpr Vec3 kPressedScale{4.8f, 0.001f, 2.2f};

    // The level of a button name: "MenuButton_01" ... "MenuButton_34" (two digits), else 0.
    static int levelOfButton(std::string_view name);
    // Levels whose button requests an interstitial after the wait; the others request a video.
    static bool requestsInterstitial(int level);

    // The back button's way to the main menu: the back key's sequence, for a pointer.
    void backToMenu();

    static constexpr const char* kLockNotice = "Lock notice";
    static constexpr double kLockNoticeSeconds = 2.5;
    // What the notice says for a tap on the cover of level `level` (2 ... 34).
    static std::string lockNotice(int level);

    void awake() override { menuAwake(); }
    void start() override;
    void update() override;

private:
    void showLockNotice(int level);
    Sequence lockNoticeSequence(Ref<SceneObject> notice);
    double lockNoticeShownAt_ = 0;
};

} // namespace cb
