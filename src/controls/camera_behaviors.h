#pragma once
// The axis-driven mover: glides its object over the ground with the "Horizontal" and "Vertical"
// input axes (arrow keys and WASD, a game controller's stick, an on-screen joystick). Each frame
// the current speeds close `breakSpeed` of the gap to the axis values, so the object eases into
// and out of a move. A speed of 1 moves the camera's move speed (CamController::moveSpeed) in
// world units a second of real time, so the pan is as fast at 22 frames a second as at 60 and
// goes on behind the start panel and the pause; where no move speed exists a speed is world units
// a frame. The x and z of the result are kept between their bounds (with `followView` the view's
// centre's, once the camera has turned or changed height: see CameraBorderRestrict); the height stays. With `ViewRelative` the horizontal axis moves the
// object along its own right axis and the vertical one along its own forward axis, both laid flat
// on the ground (for a camera that does not look along world z), instead of along world x and z.

#include "platform/core/game.h"

namespace cb {

class CameraBehaviors : public Component {
public:
    static constexpr const char* kKind = "CameraBehaviors";
    static void describe(Describer<CameraBehaviors>& d);

    float maxSpeed = 1;       // on each axis, in the speeds' units (a share of the move speed)
    float breakSpeed = 0.1f;  // share of the gap to the wanted speed closed each frame (0 ... 1)
    float BoundTop = 0, BoundBottom = 0;  // the z limits
    float BoundLeft = 0, BoundRight = 0;  // the x limits
    bool InvertX = false, InvertZ = false;
    bool ViewRelative = false;
    float dest_speedX = 0, dest_speedZ = 0;  // wanted speeds: this frame's axis values
    float speedX = 0, speedZ = 0;            // current speeds

    void awake() override;
    void update() override;

    // Whether the bounds follow the view's centre once the camera has turned or changed height
    // (scene data: on for a battle camera that turns and zooms).
    bool followView = false;

private:
    // The level offset to the view's centre as the scene placed the camera (see
    // CameraBorderRestrict): taken when it is made, before a start step moves the camera.
    Vec3 startOffset_;
};

} // namespace cb
