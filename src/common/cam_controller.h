#pragma once
// The battle camera's settings, one copy per running game (class-wide values of `CamController`).
// The settings menu is their only writer; the battle camera and the touch panels read them.
// `movespeed` is the pan speed of the keys, the stick and the touch panel's buttons; the desktop
// camera's mouse (CameraMouseControl) zooms by `zoomSpeed` and looks by `mouseSensitivity` within
// `clampAngle`.

#include "platform/core/reflection.h"
#include "platform/core/game.h"

namespace cb {

struct CamControllerValues {
    static constexpr const char* kOwner = "CamController";
    static void describe(Describer<CamControllerValues>& d) {
        d.field("movespeed", &CamControllerValues::movespeed, "pan speed in world units per second of game time")
            .field("zoomSpeed", &CamControllerValues::zoomSpeed, "world units along the view a wheel notch zooms")
            .field("mouseSensitivity", &CamControllerValues::mouseSensitivity, "tenths of a degree a pixel of a look drag turns")
            .field("clampAngle", &CamControllerValues::clampAngle, "pitch limit: the steepest tilt a look reaches, in degrees");
    }
    float movespeed = 0.0f;
    float zoomSpeed = 0.0f;
    float mouseSensitivity = 0.0f;
    float clampAngle = 0.0f;

    static CamControllerValues& current() { return classWide<CamControllerValues>(); }
};

} // namespace cb
