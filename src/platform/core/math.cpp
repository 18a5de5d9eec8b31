/*
 * Goes between three perpendicular axes and a unit quaternion, both ways. lookRotation builds
 * right, up and forward from two vectors and turns that matrix into a quaternion. eulerAngles
 * rotates the same three axes and reads the angles off the result.
 */
#include "platform/core/math.h"

#include <algorithm>

namespace cb {

Quat Quat::lookRotation(Vec3 forward, Vec3 up) {
    Vec3 f = forward.normalized();
    if (f.sqrLength() < 1e-12f) return identity();
    Vec3 r = up.cross(f);
    if (r.sqrLength() < 1e-12f) {
        // Forward is parallel to up: any perpendicular will do.
        r = Vec3::right().cross(f);
        // Needed when f runs along x, where right cross f vanishes as well.
        if (r.sqrLength() < 1e-12f) r = Vec3::forward().cross(f);
    }
    r = r.normalized();
    Vec3 u = f.cross(r);
    // Columns of the rotation matrix are r, u, f.
    float m00 = r.x, m01 = u.x, m02 = f.x;
    float m10 = r.y, m11 = u.y, m12 = f.y;
    float m20 = r.z, m21 = u.z, m22 = f.z;
    // The trace equals 4w² - 1, so each branch divides by four times a component that is not near
    // zero. Looking along -z gives the diagonal -1, 1, -1: the third branch has s = 4 and q = (0,
    // 1, 0, 0).
    float trace = m00 + m11 + m22;
    Quat q;
    if (trace > 0) {
        float s = std::sqrt(trace + 1.0f) * 2;
        q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
    } else if (m00 > m11 && m00 > m22) {
        float s = std::sqrt(1.0f + m00 - m11 - m22) * 2;
        q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
    } else if (m11 > m22) {
        float s = std::sqrt(1.0f + m11 - m00 - m22) * 2;
        q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
    } else {
        float s = std::sqrt(1.0f + m22 - m00 - m11) * 2;
        q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
    }
    return q.normalized();
}

Vec3 Quat::eulerAngles() const {
    // For q = Ry * Rx * Rz; read back from the rotated basis.
    Vec3 f = *this * Vec3::forward();
    Vec3 u = *this * Vec3::up();
    Vec3 r = *this * Vec3::right();
    float pitch = std::asin(std::clamp(-f.y, -1.0f, 1.0f));
    float yaw, roll;
    if (std::abs(f.y) < 0.9999f) {
        yaw = std::atan2(f.x, f.z);
        roll = std::atan2(r.y, u.y);
    } else {
        // Near ±90 pitch, yaw and roll turn about the same line, so yaw takes both: euler(90, 50,
        // 20) reads back as about (90, 30, 0).
        yaw = std::atan2(-r.z, r.x);
        roll = 0;
    }
    auto wrap = [](float deg) {
        deg = std::fmod(deg, 360.0f);
        if (deg < 0) deg += 360.0f;
        // A tiny negative such as -1e-6 rounds to exactly 360 after the addition.
        if (deg >= 360.0f) deg = 0;
        return deg;
    };
    return {wrap(pitch * kRadToDeg), wrap(yaw * kRadToDeg), wrap(roll * kRadToDeg)};
}

} // namespace cb
