#pragma once
// The joystick mover: each frame it moves its object along one of four world directions chosen
// by the "Horizontal" and "Vertical" axes (an on-screen joystick, read through the axis query).
// A stick pushed less than about a third of its range (|axes|² < 0.1) moves nothing. Of the four
// directions the one best aligned with the stick is taken (pushing up picks "forward"), so the
// view moves the way the stick is pushed, as the touch panel's pan buttons move it; that
// direction is expressed in the main camera's
// own level frame (its height dropped) and the object moves 30 world units per second of game
// time along it, so nothing moves while the clock is stopped.
// Relies on: a main camera when the component is created.

#include "platform/core/game.h"

#include <vector>

namespace cb {

class FourWayController : public Component {
public:
    static constexpr const char* kKind = "FourWayController";
    static void describe(Describer<FourWayController>& d);

    // Forward, back, right, left.
    std::vector<Vec3> directionalVectors{{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}};
    static constexpr float kSpeed = 30;         // world units per second of game time
    static constexpr float kDeadZone = 0.1f;    // squared stick length below which nothing moves

    void awake() override;
    void update() override;
    // Bound to a button: the quarter turn of the main camera, leaving the stored "camera" alone.
    void camrotation();

    // The direction chosen for a stick input (x: horizontal, z: vertical), or -1 in the dead zone.
    int chooseDirection(Vec3 input) const;
    SceneObject* mainCameraTransform() const { return mainCameraTransform_.get(); }

private:
    Ref<SceneObject> mainCameraTransform_;
};

} // namespace cb
