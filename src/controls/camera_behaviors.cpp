#include "controls/camera_behaviors.h"

#include "controls/cam_controller.h"
#include "controls/view_centre.h"
#include "platform/core/reflection.h"

#include <algorithm>
#include <cmath>

namespace cb {

namespace {
float finiteOr(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

// Raised to `low` if below it, then lowered to `high` if above it (the later test wins when the
// two cross); `inverted` swaps the roles, so that `low` is then the larger bound.
float bounded(float v, float low, float high, bool inverted) {
    if (!inverted) {
        if (v < low) v = low;
        if (v > high) v = high;
    } else {
        if (v > low) v = low;
        if (v < high) v = high;
    }
    return v;
}
} // namespace

void CameraBehaviors::describe(Describer<CameraBehaviors>& d) {
    d.field("maxSpeed", &CameraBehaviors::maxSpeed, "largest speed on each axis (1: the camera move speed)")
        .field("breakSpeed", &CameraBehaviors::breakSpeed, "share of the gap to the wanted speed closed each frame, 0 to 1")
        .field("BoundTop", &CameraBehaviors::BoundTop, "z limit: the smaller z (the larger with InvertZ)")
        .field("BoundBottom", &CameraBehaviors::BoundBottom, "z limit: the larger z (the smaller with InvertZ)")
        .field("BoundLeft", &CameraBehaviors::BoundLeft, "x limit: the smaller x (the larger with InvertX)")
        .field("BoundRight", &CameraBehaviors::BoundRight, "x limit: the larger x (the smaller with InvertX)")
        .field("InvertX", &CameraBehaviors::InvertX, "move against the horizontal axis")
        .field("InvertZ", &CameraBehaviors::InvertZ, "move against the vertical axis")
        .field("ViewRelative", &CameraBehaviors::ViewRelative,
               "move along the object's own right and forward axes laid on the ground, not world x and z")
        .field("followView", &CameraBehaviors::followView,
               "the bounds hold the view's centre, not the camera, once it has turned or changed height")
        .field("dest_speedX", &CameraBehaviors::dest_speedX, "wanted x speed: this frame's horizontal axis")
        .field("dest_speedZ", &CameraBehaviors::dest_speedZ, "wanted z speed: this frame's vertical axis")
        .field("speedX", &CameraBehaviors::speedX, "current x speed (1: the camera move speed)")
        .field("speedZ", &CameraBehaviors::speedZ, "current z speed (1: the camera move speed)");
}

void CameraBehaviors::awake() { startOffset_ = levelOffsetToViewCentre(object()); }

void CameraBehaviors::update() {
    const Input& in = game().input();
    dest_speedX = std::clamp(finiteOr(in.axis(kHorizontalAxis), 0), -1.0f, 1.0f);
    dest_speedZ = std::clamp(finiteOr(in.axis(kVerticalAxis), 0), -1.0f, 1.0f);
    const float t = std::clamp(finiteOr(breakSpeed, 0), 0.0f, 1.0f);
    speedX = finiteOr(speedX + (dest_speedX - speedX) * t, 0);
    speedZ = finiteOr(speedZ + (dest_speedZ - speedZ) * t, 0);
    const float limit = std::abs(finiteOr(maxSpeed, 0));
    speedX = std::clamp(speedX, -limit, limit);
    speedZ = std::clamp(speedZ, -limit, limit);

    // With a camera move speed (the settings menu's, a stored one or the scene's first), a speed
    // of 1 moves that many world units a second of real time, whatever the frame rate; without
    // one a speed is world units a frame.
    const float perSecond = CamController::moveSpeed();
    const float scale = std::isfinite(perSecond) && perSecond > 0 ? perSecond * game().clock().unscaledDeltaTime() : 1.0f;

    SceneObject& o = object();
    const float sx = (InvertX ? -speedX : speedX) * scale, sz = (InvertZ ? -speedZ : speedZ) * scale;
    Vec3 step{sx, 0, sz};
    if (ViewRelative) {
        auto flat = [](Vec3 v) {
            v.y = 0;
            const float len = v.length();
            return len > 1e-6f ? v * (1 / len) : Vec3{};
        };
        step = flat(o.right()) * sx + flat(o.forward()) * sz;
    }
    // The bounds hold the view's centre once the camera has turned or changed height (see
    // CameraBorderRestrict); until then they hold the position.
    const Vec3 shift = followView ? boundsShift(o, startOffset_) : Vec3{};
    Vec3 p = o.position();
    p.x = bounded(p.x + shift.x + step.x, BoundLeft, BoundRight, InvertX) - shift.x;
    p.z = bounded(p.z + shift.z + step.z, BoundTop, BoundBottom, InvertZ) - shift.z;
    o.setPosition(p);
}

} // namespace cb
