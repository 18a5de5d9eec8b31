#pragma once
// The main menu (scene "menu"): play leads to the level select after 2.5 s, the back key to the
// quit screen; rate, more games and privacy open their pages at once; share offers the share
// text (on the desktop: copied to the clipboard, with a short notice on the screen).
// Relies on: the buttons "MenuButton_01" (play), "_02" (rate), "_03" (more games), "_05"
// (privacy), "_06" (share) with colliders; `links`, the links template; `shareNotice` (optional).

#include "frontend/menu_screen.h"

namespace cb {

class menuManager : public MenuScreen {
public:
    static constexpr const char* kKind = "menuManager";
    static void describe(Describer<menuManager>& d);

    static constexpr float kPlayWait = 2.5f, kQuitWait = 0.5f;
    static constexpr Vec3 kPressedScale{6.8f, 0.001f, 2.2f};

    std::string subject = "Subject text";
    std::string body;             // empty: the store page link
    TemplateRef links;
    Ref<SceneObject> shareNotice;  // shown for `shareNoticeSeconds` after a share
    float shareNoticeSeconds = 2.5f;

    void OnAndroidTextSharingClick();

    void awake() override;
    void start() override;
    void update() override;

private:
    Sequence ShareAndroidText();
    Sequence hideNotice(uint64_t shareNumber);
    void openLink(const std::string& link);
    uint64_t shares_ = 0;
};

} // namespace cb
