#pragma once
// The axis-driven mover: glides its object over the ground with the "Horizontal" and "Vertical"
// input axes (arrow keys and WASD, a game controller's stick, an on-screen joystick). Each frame
// the current speeds close `breakSpeed` of the gap to the axis values, so the object eases into
// and out of a move; speeds are in world units per frame and do not depend on the frame time or
// the game clock (the camera still moves behind the start panel). The x and z of the result are
// kept between their bounds; the height stays. With `ViewRelative` the horizontal axis moves the
// object along its own right axis and the vertical one along its own forward axis, both laid flat
// on the ground (for a camera that does not look along world z), instead of along world x and z.

#include "platform/core/game.h"

namespace cb {

class CameraBehaviors : public Component {
public:
    static constexpr const char* kKind = "CameraBehaviors";
    static void describe(Describer<CameraBehaviors>& d);

    float maxSpeed = 1;       // world units per frame, on each axis
    float breakSpeed = 0.1f;  // share of the gap to the wanted speed closed each frame (0 ... 1)
    float BoundTop = 0, BoundBottom = 0;  // the z limits
    float BoundLeft = 0, BoundRight = 0;  // the x limits
    bool InvertX = false, InvertZ = false;
    bool ViewRelative = false;
    float dest_speedX = 0, dest_speedZ = 0;  // wanted speeds: this frame's axis values
    float speedX = 0, speedZ = 0;            // current speeds

    void update() override;
};

} // namespace cb
