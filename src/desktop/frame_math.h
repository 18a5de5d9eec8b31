#pragma once
// Matrix helpers for the renderer. Matrices are column-major (m[column * 4 + row]), like
// platform/camera.h; the world is left-handed with y up and cameras look along +z. Clip depth
// runs from -1 (near) to 1 (far).

#include "platform/world/camera.h"

namespace cb::desktop {

Mat4 multiply(const Mat4& a, const Mat4& b);
// Translation, then rotation, then scale, applied to a point in that reverse order.
Mat4 trs(Vec3 position, Quat rotation, Vec3 scale);
Vec3 transformPoint(const Mat4& m, Vec3 p);
// The inverse transpose of the upper 3 x 3 (turns normals), as three columns of four floats.
void normalMatrix(const Mat4& m, float out[12]);
// World to the space of an eye at `position` turned by `rotation`.
Mat4 viewFrom(Vec3 position, Quat rotation);
Mat4 perspective(float fovYDegrees, float aspect, float nearClip, float farClip);
// A box from -halfWidth..halfWidth, -halfHeight..halfHeight, nearClip..farClip in eye space.
Mat4 orthographic(float halfWidth, float halfHeight, float nearClip, float farClip);

} // namespace cb::desktop
