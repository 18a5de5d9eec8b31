#pragma once
// The quarter-turn button of a battle: turns the main camera by 90 degrees about its own vertical
// axis, orbiting the ground point in the middle of its view (which stays there), and remembers in the stored int "camera" whether the camera is in its starting heading
// (1) or not (0), which the on-screen joystick reads to keep its directions with the view.
// Stores 1 when it starts, since every battle begins from the camera placement of its scene.

#include "platform/core/game.h"

namespace cb {

class camrotate : public Component {
public:
    static constexpr const char* kKind = "camrotate";
    static void describe(Describer<camrotate>& d);

    void start() override;
    // Bound to the quarter-turn button.
    void camrotation();

    // The turn itself, shared with the joystick mover's own turn button: the main camera's local
    // rotation followed by +90 degrees about its local y axis, its position carried round the
    // view's centre on the ground by the same turn. Nothing happens without a main camera.
    static void quarterTurnMainCamera();
};

} // namespace cb
