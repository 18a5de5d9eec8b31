/*
 * Turns wheel and drag input into camera movement. Each update handles the wheel first and then
 * the drag, which lives across frames in looking_ and lastPointer_. Zooming moves the camera along
 * its line of sight, while looking turns the object sideways and changes only the camera's tilt up
 * and down.
 */
#include "controls/camera_mouse_control.h"

#include "controls/cam_controller.h"
#include "controls/camera_border_restrict.h"
#include "controls/view_centre.h"
#include "platform/core/reflection.h"
#include "platform/ui/event_system.h"
#include "platform/world/camera.h"

#include <algorithm>
#include <cmath>

namespace cb {

namespace {
constexpr int kRightButton = 1, kMiddleButton = 2;

bool usable(float v) { return std::isfinite(v) && v > 0; }
} // namespace

void CameraMouseControl::describe(Describer<CameraMouseControl>& d) {
    d.field("leastTilt", &CameraMouseControl::leastTilt, "degrees below the horizon the view keeps at least while looking")
        .operation("zoom", &CameraMouseControl::zoom);
}

void CameraMouseControl::update() {
    const Input& in = game().input();
    const float notches = in.scrollDelta();
    if (notches != 0 && std::isfinite(notches) && !isPointerOverElement()) zoom(notches);

    const bool held = in.mouseButton(kRightButton) || in.mouseButton(kMiddleButton);
    const bool began = in.mouseButtonDown(kRightButton) || in.mouseButtonDown(kMiddleButton);
    const Vec2 pointer = in.mousePosition();
    // Tests looking_ as the previous frame left it, so the frame of the press only records the
    // pointer and the view does not jump.
    if (held && looking_) look(pointer - lastPointer_);
    // A press that began over the interface does not become a look when the pointer leaves it,
    // since only a new press can start one.
    looking_ = held && (looking_ || (began && !isPointerOverElement()));
    lastPointer_ = pointer;
}

void CameraMouseControl::zoom(float notches) {
    const float speed = CamController::values().zoomSpeed;
    Camera* cam = object().getComponent<Camera>();
    if (!usable(speed) || !cam || !std::isfinite(notches)) return;
    const std::optional<Vec3> centre = viewCentreOnGround(*cam);
    if (!centre) return;
    SceneObject& o = object();
    const Vec3 ahead = cam->viewRotation() * Vec3::forward();
    const float along = -ahead.y;  // height lost a unit along the view
    float low = kLowestHeight, high = std::numeric_limits<float>::infinity();
    if (const auto* bounds = o.getComponent<CameraBorderRestrict>()) {
        if (SceneObject* m = bounds->Y1.get()) low = std::max(low, m->position().y);
        if (SceneObject* m = bounds->Y2.get()) high = m->position().y;
    }
    // The lower limit is never below kLowestHeight, even with a lower Y1, and it wins over a Y2
    // beneath it. From height 20 with along 0.5, two notches at speed 3 take off 3 and give 17.
    const float height = std::clamp(o.position().y - notches * speed * along, low, std::max(low, high));
    // Placing the camera back from the centre along the view keeps that point in the middle;
    // height 17 with along 0.5 puts it 34 units away.
    o.setPosition(*centre - ahead * (height / along));
}

void CameraMouseControl::look(Vec2 pixels) {
    const float sensitivity = CamController::values().mouseSensitivity;
    Camera* cam = object().getComponent<Camera>();
    if (!usable(sensitivity) || !cam || !std::isfinite(pixels.x) || !std::isfinite(pixels.y)) return;
    const float k = sensitivity * kDegreesPerPixel;
    SceneObject& o = object();
    // The turn is applied on the left, so it goes about the world's vertical whatever the object's
    // own rotation.
    if (pixels.x != 0) o.setRotation(Quat::angleAxis(pixels.x * k, Vec3::up()) * o.rotation());
    const float limit = CamController::values().clampAngle;
    const float high = usable(limit) ? std::min(limit, 89.0f) : 89.0f;
    // Lowered to the upper limit if need be, because clamp needs ordered bounds: a leastTilt of 15
    // with a limit of 10 holds the tilt at 10.
    const float low = std::min(std::isfinite(leastTilt) ? leastTilt : 0.0f, high);
    if (pixels.y != 0) cam->tilt = std::clamp(cam->tilt - pixels.y * k, low, high);
}

} // namespace cb
