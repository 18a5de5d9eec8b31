#pragma once
// The online battle's own menu: Escape opens and closes it on the desktop (the touch layout
// opens it with its menu button). It offers the settings, surrender and the way back to the
// battle; the battle runs on behind it, as the opponent plays on. Escape while the settings menu
// is open closes that instead. After the end of the battle the results panel is the way out.
// Relies on: `menu`, the panel shown while the menu is open; the scene's bindings open the
// settings menu (the "Settings" button carries that binding and `Resume`).

#include "platform/core/game.h"

namespace cb {

class OnlineMenu : public Component {
public:
    static constexpr const char* kKind = "OnlineMenu";
    static void describe(Describer<OnlineMenu>& d);
    static constexpr const char* kBackKey = "escape";

    Ref<SceneObject> menu;

    void start() override;
    void update() override;

    void Open();
    void Resume();
    void Surrender();
    bool isOpen() const;
};

} // namespace cb
