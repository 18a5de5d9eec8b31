/*
 * Turns the two stick axes into a level step of the object. Each update picks one entry of
 * directionalVectors, passes it through the inverse of the main camera's rotation and scales it by
 * speed and frame time. The camera reference is taken once in awake(); without it the direction
 * stays in world axes.
 */
#include "controls/four_way_controller.h"

#include "controls/camrotate.h"
#include "platform/core/reflection.h"
#include "platform/ui/joystick.h"
#include "platform/world/camera.h"

#include <cmath>

namespace cb {

void FourWayController::describe(Describer<FourWayController>& d) {
    d.field("directionalVectors", &FourWayController::directionalVectors, "the four world directions: forward, back, right, left")
        .operation("camrotation", &FourWayController::camrotation);
}

void FourWayController::awake() {
    if (Camera* cam = Camera::main()) mainCameraTransform_ = cam->object().ref();
}

int FourWayController::chooseDirection(Vec3 input) const {
    // The negated test also sends NaN input to the dead zone. A push of 0.3 on one axis gives 0.09
    // and is ignored.
    if (!(input.sqrLength() >= kDeadZone)) return -1;
    int chosen = -1;
    float best = 0;
    // The best aligned one; on equal values the earlier one stays.
    for (size_t i = 0; i < directionalVectors.size(); ++i) {
        float d = directionalVectors[i].dot(input);
        if (chosen < 0 || d > best) {
            chosen = static_cast<int>(i);
            best = d;
        }
    }
    return chosen;
}

void FourWayController::update() {
    const Vec3 input{inputAxis(kHorizontalAxis), 0, inputAxis(kVerticalAxis)};
    const int chosen = chooseDirection(input);
    if (chosen < 0) return;
    Vec3 dir = directionalVectors[static_cast<size_t>(chosen)];
    if (SceneObject* cam = mainCameraTransform_.get()) dir = cam->rotation().conjugate() * dir;
    dir.y = 0;
    // Normalised after the height is dropped, so the camera's tilt does not shorten the step.
    dir = dir.normalized();
    const float step = kSpeed * gameClock().deltaTime();
    if (!std::isfinite(step) || step == 0) return;
    object().setPosition(object().position() + dir * step);
}

void FourWayController::camrotation() { camrotate::quarterTurnMainCamera(); }

} // namespace cb
