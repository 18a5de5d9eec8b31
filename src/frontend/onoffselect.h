#pragma once
// The mode select screen: the campaign ("MenuButton_02") leads to the level select, online
// ("MenuButton_01") to the online entry screen, both after 2.5 s; the back key to the main menu.
// Relies on: the two buttons with colliders.

#include "frontend/menu_screen.h"

namespace cb {

class ONOFFSELECT : public MenuScreen {
public:
    static constexpr const char* kKind = "ONOFFSELECT";
    static void describe(Describer<ONOFFSELECT>& d);

    static constexpr float kLoadWait = 2.5f, kQuitWait = 0.5f;
    static constexpr Vec3 kPressedScale{6.8f, 0.001f, 2.2f};

    void awake() override { menuAwake(); }
    void start() override { menuStart(); }
    void update() override;
};

// The back-key handler for any scene that needs a way back to the main menu.
class BACKTOMENU : public MenuScreen {
public:
    static constexpr const char* kKind = "BACKTOMENU";
    static void describe(Describer<BACKTOMENU>& d);
    static constexpr float kQuitWait = 0.5f;
    void update() override;
};

} // namespace cb
