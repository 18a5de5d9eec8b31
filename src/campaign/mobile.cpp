/*
 * Turns presses on the touch panel into pan flags and two class-wide switches. Press and release
 * of a pan button set and clear a flag, which the frame step passes on to the camera's pan step.
 * The two toggles flip their switch first and then repaint their button, so the switch holds the
 * state and the button merely shows it. The frame step also hides or shows the button group,
 * judging by the state that the battle manager and the settings menu share.
 */
#include "campaign/mobile.h"

#include "campaign/character_manager.h"
#include "campaign/manager.h"
#include "common/names.h"
#include "common/settings_menu.h"
#include "controls/cam_controller.h"
#include "platform/core/reflection.h"
#include "platform/ui/graphics.h"

namespace cb {

namespace {
constexpr const char* kButtons = "Buttons";
constexpr const char* kSwitchSelectionModeButton = "Switch selection mode button";
constexpr const char* kDeployUnitsButton = "Deploy units button";

Image* imageOf(SceneObject* o) { return o ? o->getComponent<Image>() : nullptr; }
} // namespace

void Mobile::Switches::describe(Describer<Switches>& d) {
    d.field("deployMode", &Switches::deployMode, "a tap on the battle ground deploys a troop")
        .field("selectionModeMove", &Switches::selectionModeMove, "a tap orders the selected units to move");
}

void Mobile::describe(Describer<Mobile>& d) {
    d.field("moveRight", &Mobile::moveRight, "the right pan button is held")
        .field("moveLeft", &Mobile::moveLeft, "the left pan button is held")
        .field("moveUp", &Mobile::moveUp, "the up pan button is held")
        .field("moveDown", &Mobile::moveDown, "the down pan button is held")
        .field("moveUnits", &Mobile::moveUnits, "switch picture while move mode is on")
        .field("selectUnits", &Mobile::selectUnits, "switch picture while move mode is off")
        .operation("moveCameraButtonDown", &Mobile::moveCameraButtonDown)
        .operation("moveCameraButtonUp", &Mobile::moveCameraButtonUp)
        .operation("toggleDeployMode", &Mobile::toggleDeployMode)
        .operation("switchSelectionMode", &Mobile::switchSelectionMode);
}

// Also answers false when no game is running. The object is looked up on each call, so the answer
// follows the current scene.
bool Mobile::present() {
    Game* g = Game::currentOrNull();
    return g && g->world().find(names::kMobile) != nullptr;
}

// The switches are there from the panel's making on, whether or not a step has read them yet.
void Mobile::awake() { game().classWide().get<Switches>(); }

void Mobile::start() {
    switchSelectionModeButton_ = world().find(kSwitchSelectionModeButton);
    buttons_ = world().find(kButtons);
}

// A missing start panel counts as not shown, so a scene without one counts as running until a
// victory, a defeat or an open settings menu.
bool Mobile::battleRunning() const {
    const Manager::Shared& m = Manager::shared();
    SceneObject* startPanel = m.StartMenu.get();
    const bool startPanelShown = startPanel && startPanel->activeSelf();
    return !startPanelShown && !m.victory && !m.gameOver && !SettingsMenuShared::menuShown();
}

void Mobile::update() {
    // Up and down pan over the ground along the camera's own forward axis, as the joystick and
    // the online panel move the view; along its up axis they only lifted the camera.
    CamController::panStep({moveLeft, moveRight, moveUp, moveDown}, Vec3::forward());
    if (SceneObject* b = buttons_.get()) {
        const bool shown = battleRunning();
        // Switches the group only when its state differs from the wanted one, not on every frame.
        if (b->activeSelf() != shown) b->setActive(shown);
    }
}

// The names must match exactly; another string changes nothing. The flags are independent, so two
// directions can be held at once, such as right and up.
void Mobile::setHeld(const std::string& direction, bool held) {
    if (direction == "right") moveRight = held;
    else if (direction == "left") moveLeft = held;
    else if (direction == "up") moveUp = held;
    else if (direction == "down") moveDown = held;
}

void Mobile::moveCameraButtonDown(std::string direction) { setHeld(direction, true); }
void Mobile::moveCameraButtonUp(std::string direction) { setHeld(direction, false); }

void Mobile::toggleDeployMode() {
    Switches& s = switches();
    s.deployMode = !s.deployMode;
    if (Image* image = imageOf(world().find(kDeployUnitsButton))) image->color = s.deployMode ? kDeployOnColor : Color::white();
    // Only turning deploy mode on while selection is on goes further. The commander's operation is
    // a switch, so calling it with selection off would not have the wanted effect.
    if (!s.deployMode || !CharacterManager::shared().selectionMode) return;
    // Deploying and selecting exclude each other: the commander's switch turns selection off.
    SceneObject* manager = world().find(names::kManager);
    if (CharacterManager* commander = manager ? manager->getComponent<CharacterManager>() : nullptr) commander->selectCharacters();
}

void Mobile::switchSelectionMode() {
    Switches& s = switches();
    s.selectionModeMove = !s.selectionModeMove;
    // The picture shows the mode now in force, not the one the next press brings.
    if (Image* image = imageOf(switchSelectionModeButton_.get())) image->picture = s.selectionModeMove ? moveUnits : selectUnits;
}

} // namespace cb
