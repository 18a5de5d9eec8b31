#pragma once
// The battle camera's settings, one copy per running game (class-wide values of `CamController`).
// The settings menu is their only writer; the battle camera and the touch panels read them.
// Only `movespeed` acts on the camera; the other three are edited and stored by the settings menu.

#include "platform/core/reflection.h"
#include "platform/core/game.h"

namespace cb {

struct CamControllerValues {
    static constexpr const char* kOwner = "CamController";
    static void describe(Describer<CamControllerValues>& d) {
        d.field("movespeed", &CamControllerValues::movespeed, "pan speed in world units per second of game time")
            .field("zoomSpeed", &CamControllerValues::zoomSpeed, "zoom speed setting")
            .field("mouseSensitivity", &CamControllerValues::mouseSensitivity, "look sensitivity setting")
            .field("clampAngle", &CamControllerValues::clampAngle, "pitch limit setting, in degrees");
    }
    float movespeed = 0.0f;
    float zoomSpeed = 0.0f;
    float mouseSensitivity = 0.0f;
    float clampAngle = 0.0f;

    static CamControllerValues& current() { return classWide<CamControllerValues>(); }
};

} // namespace cb
