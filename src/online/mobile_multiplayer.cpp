/*
 * Turns the on-screen battle buttons into camera panning, the deploy and move modes, and
 * surrender. Press and release calls only set held flags, which update() passes to the camera on
 * each frame. The two mode toggles flip a flag in the record that switches() returns, then redraw
 * their button from the new value. start() caches references for update() and the toggles, and a
 * step whose reference is empty is skipped.
 */
#include "online/mobile_multiplayer.h"

#include "common/names.h"
#include "common/settings_menu.h"
#include "controls/cam_controller.h"
#include "online/castle_multiplayer.h"
#include "online/game_ui.h"
#include "online/initialize_game.h"
#include "platform/core/reflection.h"
#include "platform/ui/graphics.h"

namespace cb {

namespace {
constexpr const char* kButtons = "Buttons";
constexpr const char* kSwitchSelectionModeButton = "Switch selection mode button";
constexpr const char* kDeployUnitsButton = "Deploy units button";
} // namespace

void MobileMultiplayer::Switches::describe(Describer<Switches>& d) {
    d.field("deployMode", &Switches::deployMode, "a tap on the battle ground deploys a unit")
        .field("selectionModeMove", &Switches::selectionModeMove, "a tap orders the selected units to move");
}

void MobileMultiplayer::describe(Describer<MobileMultiplayer>& d) {
    d.field("moveRight", &MobileMultiplayer::moveRight, "")
        .field("moveLeft", &MobileMultiplayer::moveLeft, "")
        .field("moveUp", &MobileMultiplayer::moveUp, "")
        .field("moveDown", &MobileMultiplayer::moveDown, "")
        .field("deployText", &MobileMultiplayer::deployText, "text showing the deploy mode")
        .field("moveUnits", &MobileMultiplayer::moveUnits, "switch picture while move mode is on")
        .field("selectUnits", &MobileMultiplayer::selectUnits, "switch picture while move mode is off")
        .operation("MoveCameraButtonDown", &MobileMultiplayer::MoveCameraButtonDown)
        .operation("MoveCameraButtonUp", &MobileMultiplayer::MoveCameraButtonUp)
        .operation("ToggleDeployMode", &MobileMultiplayer::ToggleDeployMode)
        .operation("SwitchSelectionMode", &MobileMultiplayer::SwitchSelectionMode)
        .operation("surrender", &MobileMultiplayer::surrender);
}

void MobileMultiplayer::start() {
    switchSelectionModeButton = world().find(kSwitchSelectionModeButton);
    buttons = world().find(kButtons);
    localCastle = Ref<CastleMultiplayer>(CastleMultiplayer::localController());
    gameInitializer = Ref<InitializeGame>(world().findObjectOfType<InitializeGame>());
    gameUI = Ref<GameUI>(world().findObjectOfType<GameUI>());
}

void MobileMultiplayer::update() {
    // Comes before the early return below, so panning does not depend on the buttons object being
    // found.
    CamController::panStep({moveLeft, moveRight, moveUp, moveDown}, Vec3::forward());
    SceneObject* b = buttons.get();
    if (!b) return;
    // The first condition that applies decides: an open settings menu hides the buttons, then the
    // opening banner does, and only after both does the game panel's own state count. With the
    // banner up and the panel shown, the result is still false; with no GameUI found, it stays
    // true.
    bool show = true;
    if (SettingsMenuShared::menuShown()) show = false;
    else if (InitializeGame* g = gameInitializer.get(); g && shown(g->startUI)) show = false;
    else if (GameUI* ui = gameUI.get()) show = shown(ui->gamePanel);
    if (b->activeSelf() != show) b->setActive(show);
}

// Each direction has its own flag, so pressing "left" and then "up" holds both until each is
// released. The match is exact, and any other string changes nothing.
void MobileMultiplayer::setHeld(const std::string& direction, bool held) {
    if (direction == "right") moveRight = held;
    else if (direction == "left") moveLeft = held;
    else if (direction == "up") moveUp = held;
    else if (direction == "down") moveDown = held;
}

void MobileMultiplayer::MoveCameraButtonDown(std::string direction) { setHeld(direction, true); }
void MobileMultiplayer::MoveCameraButtonUp(std::string direction) { setHeld(direction, false); }

void MobileMultiplayer::ToggleDeployMode() {
    Switches& s = switches();
    s.deployMode = !s.deployMode;
    SceneObject* button = world().find(kDeployUnitsButton);
    if (Image* image = button ? button->getComponent<Image>() : nullptr) image->color = s.deployMode ? Color{1, 0, 0, 1} : Color::white();
    setText(deployText, s.deployMode ? kDeployOn : kDeployOff);
    // Only switching deploy on touches the castle's selection mode; switching it off leaves that
    // mode as it is.
    if (!s.deployMode) return;
    // The check on selectionMode keeps the call from being made when selection is already off.
    if (CastleMultiplayer* c = localCastle.get(); c && c->selectionMode) c->ChangeSelectionMode();
}

void MobileMultiplayer::SwitchSelectionMode() {
    Switches& s = switches();
    // Flipped before the button is looked at, so the mode changes even without a picture to
    // update.
    s.selectionModeMove = !s.selectionModeMove;
    if (SceneObject* o = switchSelectionModeButton.get())
        if (Image* image = o->getComponent<Image>()) image->picture = s.selectionModeMove ? moveUnits : selectUnits;
}

void MobileMultiplayer::surrender() { CastleMultiplayer::SurrenderBattle(); }

} // namespace cb
