/*
 * Intersects the camera's forward ray with the plane at height 0, and derives from that point an
 * object's level offset to its view centre.
 */
#include "controls/view_centre.h"

#include "platform/core/scene.h"
#include "platform/world/camera.h"

#include <cmath>

namespace cb {

namespace {
// A view flatter than this never meets the ground near enough to count.
constexpr float kLeastDownward = 0.02f;
} // namespace

std::optional<Vec3> viewCentreOnGround(const Camera& camera) {
    const Vec3 eye = camera.object().position();
    const Vec3 ahead = camera.viewRotation() * Vec3::forward();
    if (!(ahead.y < -kLeastDownward) || !std::isfinite(eye.y)) return std::nullopt;
    // An eye at height 10 looking down at -0.5 gives t = 20; an eye below the ground gives a
    // negative t.
    const float t = -eye.y / ahead.y;
    if (t < 0) return std::nullopt;
    return eye + ahead * t;
}

Vec3 levelOffsetToViewCentre(const SceneObject& object) {
    const Camera* camera = object.getComponent<Camera>();
    std::optional<Vec3> centre = camera ? viewCentreOnGround(*camera) : std::nullopt;
    if (!centre) return {};
    Vec3 d = *centre - object.position();
    d.y = 0;
    return d;
}

} // namespace cb
