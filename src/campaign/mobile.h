#pragma once
// The touch control panel of the campaign battle, on the object "Mobile", which exists only in
// the touch layout. On a touch screen a tap on the field could mean deploy here, move my soldiers
// here or start a selection box here: two switches make the player choose. Deploy mode lets a tap
// on the battle ground deploy a troop; move mode makes a tap send the selected soldiers, and
// without it a tap or drag selects. The switches are class-wide and outlive the scene (a battle
// starts with what the previous one left); the commander and the soldiers read them, but only
// while an object named "Mobile" exists. Four buttons pan the camera over the ground (the pan
// step: up and down along the camera's forward axis), the way the joystick moves it, shown only
// while the battle runs.
// Relies on: "Buttons" (the panel's buttons), "Switch selection mode button" (an image button),
// "Deploy units button" (an image), the commander on "Manager"; each optional.

#include "platform/core/game.h"

#include <string>

namespace cb {

class Mobile : public Component {
public:
    static constexpr const char* kKind = "Mobile";
    static void describe(Describer<Mobile>& d);

    // The panel's switches, one copy per running game.
    struct Switches {
        static constexpr const char* kOwner = "Mobile";
        static void describe(Describer<Switches>& d);
        bool deployMode = true;          // a tap on the battle ground deploys a troop
        bool selectionModeMove = false;  // a tap orders the selected units to move
    };
    static Switches& switches() { return classWide<Switches>(); }
    // Whether the running scene has a campaign touch panel (an object named "Mobile").
    static bool present();

    static constexpr Color kDeployOnColor{1, 0, 0, 1};

    bool moveRight = false, moveLeft = false, moveUp = false, moveDown = false;  // pan buttons held
    PictureRef moveUnits;    // switch picture while move mode is on
    PictureRef selectUnits;  // switch picture while move mode is off

    void awake() override;
    void start() override;
    void update() override;

    // Bound to the panel's buttons.
    void moveCameraButtonDown(std::string direction);
    void moveCameraButtonUp(std::string direction);
    void toggleDeployMode();
    void switchSelectionMode();

    SceneObject* buttons() const { return buttons_.get(); }
    SceneObject* switchSelectionModeButton() const { return switchSelectionModeButton_.get(); }

private:
    void setHeld(const std::string& direction, bool held);
    bool battleRunning() const;

    Ref<SceneObject> buttons_;
    Ref<SceneObject> switchSelectionModeButton_;
};

} // namespace cb
