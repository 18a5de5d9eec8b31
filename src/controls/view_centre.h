#pragma once
// Where the battle camera looks: the ground point under the middle of its view. The quarter turn
// orbits it, the zoom moves toward it, and the bounds keep it (not the camera itself) inside their
// rectangle once the camera has turned or changed height, so the field stays in view.

#include "platform/core/math.h"

#include <optional>

namespace cb {

class Camera;
class SceneObject;

// The point at height 0 under the middle of the camera's view; none when the view does not
// look down.
std::optional<Vec3> viewCentreOnGround(const Camera& camera);

// The level way from the object to the middle of its view on the ground: zero when the object
// carries no camera or its camera does not look down.
Vec3 levelOffsetToViewCentre(const SceneObject& object);

// How far the object's bounds move with it since `startOffset` (its level offset when the scene
// began): a bounds test made on position + shift keeps the view's centre where the authored
// rectangle keeps it in the starting heading and height. Zero while nothing has turned or zoomed.
inline Vec3 boundsShift(const SceneObject& object, Vec3 startOffset) { return levelOffsetToViewCentre(object) - startOffset; }

} // namespace cb
