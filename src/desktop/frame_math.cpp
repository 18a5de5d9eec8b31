#include "desktop/frame_math.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace cb::desktop {

Mat4 multiply(const Mat4& a, const Mat4& b) {
    // Four rows at once: each lane sums its products in the same order as one row at a time
    // would (0 + a0 b0 + a1 b1 + a2 b2 + a3 b3), so the result is the same to the bit.
    using F4 = float __attribute__((vector_size(16)));
    F4 col[4];
    std::memcpy(col, a.m, sizeof col);
    Mat4 r;
    for (int c = 0; c < 4; ++c) {
        F4 s = {0, 0, 0, 0};
        for (int k = 0; k < 4; ++k) s += col[k] * b.m[c * 4 + k];
        std::memcpy(r.m + c * 4, &s, sizeof s);
    }
    return r;
}

// The first three columns are the images of the scaled axes and the fourth is the position, which
// gives the product of the three steps without multiplying matrices.
Mat4 trs(Vec3 p, Quat q, Vec3 s) {
    Vec3 x = q * Vec3{s.x, 0, 0}, y = q * Vec3{0, s.y, 0}, z = q * Vec3{0, 0, s.z};
    Mat4 m;
    m.m[0] = x.x, m.m[1] = x.y, m.m[2] = x.z, m.m[3] = 0;
    m.m[4] = y.x, m.m[5] = y.y, m.m[6] = y.z, m.m[7] = 0;
    m.m[8] = z.x, m.m[9] = z.y, m.m[10] = z.z, m.m[11] = 0;
    m.m[12] = p.x, m.m[13] = p.y, m.m[14] = p.z, m.m[15] = 1;
    return m;
}

// The bottom row is ignored and there is no division by w, so this fits placements and views but
// not a perspective matrix.
Vec3 transformPoint(const Mat4& m, Vec3 p) {
    return {m.m[0] * p.x + m.m[4] * p.y + m.m[8] * p.z + m.m[12], m.m[1] * p.x + m.m[5] * p.y + m.m[9] * p.z + m.m[13],
            m.m[2] * p.x + m.m[6] * p.y + m.m[10] * p.z + m.m[14]};
}

void normalMatrix(const Mat4& m, float out[12]) {
    // a[row][col] of the upper 3 x 3.
    auto a = [&m](int r, int c) { return m.m[c * 4 + r]; };
    float c00 = a(1, 1) * a(2, 2) - a(1, 2) * a(2, 1);
    float c01 = a(1, 2) * a(2, 0) - a(1, 0) * a(2, 2);
    float c02 = a(1, 0) * a(2, 1) - a(1, 1) * a(2, 0);
    float c10 = a(0, 2) * a(2, 1) - a(0, 1) * a(2, 2);
    float c11 = a(0, 0) * a(2, 2) - a(0, 2) * a(2, 0);
    float c12 = a(0, 1) * a(2, 0) - a(0, 0) * a(2, 1);
    float c20 = a(0, 1) * a(1, 2) - a(0, 2) * a(1, 1);
    float c21 = a(0, 2) * a(1, 0) - a(0, 0) * a(1, 2);
    float c22 = a(0, 0) * a(1, 1) - a(0, 1) * a(1, 0);
    // Scaling x by 2 gives a determinant of 2 and diagonal cofactors 1, 2, 2, hence 0.5, 1, 1:
    // normals lean away from the stretched axis.
    float det = a(0, 0) * c00 + a(0, 1) * c01 + a(0, 2) * c02;
    // The inverse transpose is the cofactor matrix over the determinant; a flat shape (zero
    // determinant) keeps the cofactors, which still point the right way.
    float k = std::abs(det) > 1e-20f ? 1.0f / det : 1.0f;
    // Column c of the inverse transpose holds cofactors C[r][c] for r = 0..2.
    float cols[3][3] = {{c00, c01, c02}, {c10, c11, c12}, {c20, c21, c22}};
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 3; ++r) out[c * 4 + r] = cols[r][c] * k;
        out[c * 4 + 3] = 0;
    }
}

// The inverse of a turn and a move: the eye's axes become rows, which holds only for a unit
// quaternion. An unturned eye at z = -5 gets m[14] = 5, so the world's origin lies 5 ahead.
Mat4 viewFrom(Vec3 p, Quat q) {
    Vec3 r = q * Vec3::right(), u = q * Vec3::up(), f = q * Vec3::forward();
    Mat4 m;
    m.m[0] = r.x, m.m[4] = r.y, m.m[8] = r.z, m.m[12] = -r.dot(p);
    m.m[1] = u.x, m.m[5] = u.y, m.m[9] = u.z, m.m[13] = -u.dot(p);
    m.m[2] = f.x, m.m[6] = f.y, m.m[10] = f.z, m.m[14] = -f.dot(p);
    m.m[3] = 0, m.m[7] = 0, m.m[11] = 0, m.m[15] = 1;
    return m;
}

Mat4 perspective(float fovYDegrees, float aspect, float n, float f) {
    n = std::max(n, 1e-4f);
    f = std::max(f, n * 1.001f);
    float t = std::tan(std::clamp(fovYDegrees, 0.01f, 179.0f) * 0.5f * kDegToRad);
    Mat4 m;
    for (float& v : m.m) v = 0;
    m.m[0] = 1 / (t * std::max(aspect, 1e-4f));
    m.m[5] = 1 / t;
    // With m[11] = 1, w becomes the eye depth. For n = 1 and f = 3 these terms are 2 and -3, so
    // depth 1 gives -1 / 1 = -1 and depth 3 gives 3 / 3 = 1.
    m.m[10] = (f + n) / (f - n);
    m.m[11] = 1;
    m.m[14] = -2 * f * n / (f - n);
    return m;
}

Mat4 orthographic(float hw, float hh, float n, float f) {
    f = std::max(f, n + 1e-4f);
    Mat4 m;
    for (float& v : m.m) v = 0;
    m.m[0] = 1 / std::max(hw, 1e-6f);
    m.m[5] = 1 / std::max(hh, 1e-6f);
    // Depth is linear here, as w stays 1: from 0 to 80, a depth of 60 maps to 60 / 40 - 1 = 0.5.
    m.m[10] = 2 / (f - n);
    m.m[14] = -(f + n) / (f - n);
    m.m[15] = 1;
    return m;
}

} // namespace cb::desktop
