#pragma once
// The touch control panel of the online battle, on the object "Mobile multiplayer", which exists
// only in the touch layout. Same switches as the campaign panel (their own class-wide copy, kept
// across battles), a deploy-mode text, four pan buttons (panning along the camera's forward axis)
// and the surrender button: the opponent wins, this device leaves the room for "Start Menu".
// Relies on: "Buttons", "Switch selection mode button", "Deploy units button"; each optional.

#include "platform/core/game.h"

namespace cb {

class CastleMultiplayer;
class InitializeGame;
class GameUI;

class MobileMultiplayer : public Component {
public:
    static constexpr const char* kKind = "MobileMultiplayer";
    static void describe(Describer<MobileMultiplayer>& d);
    static constexpr const char* kObjectName = "Mobile multiplayer";
    static constexpr const char* kDeployOn = "DEPLOY MODE ENABLED";
    static constexpr const char* kDeployOff = "DEPLOY MODE DISABLED";

    struct Switches {
        static constexpr const char* kOwner = "MobileMultiplayer";
        static void describe(Describer<Switches>& d);
        bool deployMode = true;
        bool selectionModeMove = false;
    };
    static Switches& switches() { return classWide<Switches>(); }

    bool moveRight = false, moveLeft = false, moveUp = false, moveDown = false;
    Ref<SceneObject> buttons;
    Ref<SceneObject> switchSelectionModeButton;
    Ref<SceneObject> deployText;
    PictureRef moveUnits;
    PictureRef selectUnits;
    Ref<CastleMultiplayer> localCastle;
    Ref<InitializeGame> gameInitializer;
    Ref<GameUI> gameUI;

    void start() override;
    void update() override;

    void MoveCameraButtonDown(std::string direction);
    void MoveCameraButtonUp(std::string direction);
    void ToggleDeployMode();
    void SwitchSelectionMode();
    void surrender();

private:
    void setHeld(const std::string& direction, bool held);
};

} // namespace cb
