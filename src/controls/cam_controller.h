#pragma once
// The battle camera's speed and the pan step that the touch panels run every frame.
//
// The four camera settings are class-wide values (common/cam_controller.h), written by the
// settings menu only. A battle scene puts a `CamController` on its main camera with the pan speed
// to use while nothing has set one: until a settings menu has written `movespeed`, the pan speed
// is the stored "camMoveSpeed" when it is above 0, else this scene's `firstMoveSpeed`, so a fresh
// store pans too.

#include "common/cam_controller.h"
#include "platform/core/game.h"

namespace cb {

class CamController : public Component {
public:
    static constexpr const char* kKind = "CamController";
    static void describe(Describer<CamController>& d);

    float firstMoveSpeed = 20;  // world units per second while no camera speed has been set or saved

    // The class-wide settings.
    static CamControllerValues& values() { return CamControllerValues::current(); }
    // The pan speed in world units per second of game time (see above).
    static float moveSpeed();

    // Which pan directions are held this frame.
    struct Held {
        bool left = false, right = false, up = false, down = false;
    };
    // The pan step: each held direction moves the main camera by the speed times the frame's game
    // time (0 while the clock is stopped), left and right along the camera's own right axis, up
    // and down along `verticalAxis` given in the camera's own axes (its up axis for the campaign
    // panel, its forward axis for the online one). Opposite directions cancel.
    static void panStep(const Held& held, Vec3 verticalAxis);
};

} // namespace cb
