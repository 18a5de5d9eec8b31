/*
 * Toggles the menu panel from the back key and passes surrender on to the castle code. Each frame
 * update reads the key, lets an open settings menu take it first, and otherwise calls Resume or
 * Open as isOpen says. Whether the menu is open is kept only in the panel's active flag.
 */
#include "online/online_menu.h"

#include "common/settings_menu.h"
#include "online/castle_multiplayer.h"
#include "platform/core/reflection.h"

namespace cb {

void OnlineMenu::describe(Describer<OnlineMenu>& d) {
    d.field("menu", &OnlineMenu::menu, "the panel shown while the menu is open")
        .operation("Open", &OnlineMenu::Open)
        .operation("Resume", &OnlineMenu::Resume)
        .operation("Surrender", &OnlineMenu::Surrender);
}

void OnlineMenu::start() {
    if (SceneObject* m = menu.get()) m->setActive(false);
}

bool OnlineMenu::isOpen() const {
    const SceneObject* m = menu.get();
    return m && m->activeSelf();
}

void OnlineMenu::update() {
    if (!game().input().keyDown(kBackKey)) return;
    if (SettingsMenuShared::menuShown()) {
        // Online the settings menu changes no game speed: closing it is hiding it.
        if (SceneObject* s = SettingsMenuShared::current().settingsMenu.get()) s->setActive(false);
        return;
    }
    if (isOpen()) Resume();
    else Open();
}

void OnlineMenu::Open() {
    const CastleMultiplayer* own = CastleMultiplayer::localController();
    // After the battle's end the menu stays shut; without a controller on this device it still
    // opens.
    if (own && own->battleEnded) return;
    if (SceneObject* m = menu.get()) m->setActive(true);
}

void OnlineMenu::Resume() {
    if (SceneObject* m = menu.get()) m->setActive(false);
}

void OnlineMenu::Surrender() {
    Resume();
    CastleMultiplayer::SurrenderBattle();
}

} // namespace cb
