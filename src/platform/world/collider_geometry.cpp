// Collider shapes as they stand in the world: sizes with the object's scale applied, poses, world
// bounds, surface triangles and ground heights. Plain geometry, shared by the simulation, the
// navigation build and tools; nothing here knows of the physics engine behind the service.

#include "platform/world/physics.h"

#include <algorithm>
#include <cmath>

namespace cb {

namespace {

// Used on scales and axes whose sign would otherwise turn a size negative.
Vec3 absV(Vec3 v) { return {std::abs(v.x), std::abs(v.y), std::abs(v.z)}; }
float maxOf(float a, float b) { return a > b ? a : b; }

} // namespace

Vec3 axisVector(Axis a) {
    switch (a) {
    case Axis::X: return Vec3::right();
    case Axis::Y: return Vec3::up();
    case Axis::Z: return Vec3::forward();
    }
    // Reached only by a value outside the enum.
    return Vec3::up();
}

// Without a height grid both ends are 0. The scale is applied before comparing because it may be
// negative: heights 1 and 3 at scale -2 give lo -6 and hi -2.
void ColliderGeometry::heightRange(float& lo, float& hi) const {
    lo = hi = 0;
    if (!hasHeightGrid()) return;
    lo = hi = (*heights)[0] * heightScale;
    for (float h : *heights) {
        lo = std::min(lo, h * heightScale);
        hi = std::max(hi, h * heightScale);
    }
}

// The subclass fills in its unscaled shape through localShape(), then the pose and the object's
// scale are applied here. Bounds, triangles and ground heights all start from this result, so a
// change to the scaling rules reaches them together.
ColliderGeometry Collider::geometry() const {
    ColliderGeometry g;
    localShape(g);
    const SceneObject& o = object();
    Vec3 s = absV(o.lossyScale());
    g.position = o.transformPoint(center);
    g.rotation = o.rotation();
    switch (g.shape) {
    case ColliderShape::Box: g.halfExtents = g.halfExtents.scaled(s); break;
    // A sphere cannot stretch, so the largest scale wins: radius 0.5 at scale (1, 2, 3) becomes
    // 1.5.
    case ColliderShape::Sphere: g.radius *= maxOf(s.x, maxOf(s.y, s.z)); break;
    case ColliderShape::Capsule:
        // The axis scale stretches the height, and the larger of the two scales across it widens
        // the radius.
        switch (g.axis) {
        case Axis::X: g.radius *= maxOf(s.y, s.z), g.height *= s.x; break;
        case Axis::Y: g.radius *= maxOf(s.x, s.z), g.height *= s.y; break;
        case Axis::Z: g.radius *= maxOf(s.x, s.y), g.height *= s.z; break;
        }
        // The height includes both round ends. Radius 0.5 and height 2 along Y at scale (3, 1, 1)
        // give radius 1.5, so the height rises to 3 and the capsule becomes a sphere.
        g.height = std::max(g.height, 2 * g.radius);
        break;
    case ColliderShape::Ground:
        // The second component of groundSize runs along local z, hence s.z. The height scale below
        // keeps its sign, unlike the sizes.
        g.groundSize = {g.groundSize.x * s.x, g.groundSize.y * s.z};
        g.heightScale = o.lossyScale().y;
        break;
    }
    return g;
}

Bounds Collider::bounds() const {
    ColliderGeometry g = geometry();
    Vec3 half;
    Vec3 offset;
    switch (g.shape) {
    case ColliderShape::Box: half = g.halfExtents; break;
    case ColliderShape::Sphere: half = Vec3::one() * g.radius; break;
    // The radius reaches out on all axes, and the capsule's own axis adds half the straight part.
    // Radius 1 and height 4 along Y give (1, 2, 1).
    case ColliderShape::Capsule: half = Vec3::one() * g.radius + absV(axisVector(g.axis)) * (g.height * 0.5f - g.radius); break;
    case ColliderShape::Ground: {
        float lo, hi;
        g.heightRange(lo, hi);
        half = {g.groundSize.x * 0.5f, (hi - lo) * 0.5f, g.groundSize.y * 0.5f};
        // Ground heights need not lie around zero, so the box is centred on them: heights from 2
        // to 6 give a half height of 2 and an offset of 4.
        offset = {0, (hi + lo) * 0.5f, 0};
        break;
    }
    }
    // The rotated box's extent along each world axis.
    Vec3 r = g.rotation * Vec3::right(), u = g.rotation * Vec3::up(), f = g.rotation * Vec3::forward();
    // A box with half size 1 turned 45 degrees about y reaches 0.71 + 0.71 = 1.41 along x. This
    // encloses the turned local box, so a rotated sphere or capsule may get bounds larger than its
    // surface.
    Vec3 e{std::abs(r.x) * half.x + std::abs(u.x) * half.y + std::abs(f.x) * half.z,
           std::abs(r.y) * half.x + std::abs(u.y) * half.y + std::abs(f.y) * half.z,
           std::abs(r.z) * half.x + std::abs(u.z) * half.y + std::abs(f.z) * half.z};
    Vec3 c = g.position + g.rotation * offset;
    return {c - e, c + e};
}

namespace {
// Appends one triangle as three points, swapping two corners when its winding faces against
// `outward`. Callers may thus pass corners in either order, but need a correct outward direction.
void emit(std::vector<Vec3>& out, Vec3 a, Vec3 b, Vec3 c, Vec3 outward) {
    if ((b - a).cross(c - a).dot(outward) < 0) std::swap(b, c);
    out.push_back(a);
    out.push_back(b);
    out.push_back(c);
}

// A sphere-like surface from rings of latitude; points above the equator move by +stretch along
// the axis and points below by -stretch (a capsule), all in local space.
void roundTriangles(std::vector<Vec3>& out, const ColliderGeometry& g, float radius, Vec3 axis, float stretch) {
    constexpr int kRings = 8, kSegments = 12;
    Vec3 a = axis;
    // Two directions across the axis. The helper vector changes when the axis is close to up, as
    // the cross product of parallel vectors has no direction.
    Vec3 p = std::abs(a.y) < 0.9f ? Vec3::up().cross(a).normalized() : Vec3::right().cross(a).normalized();
    Vec3 q = a.cross(p);
    auto point = [&](int ring, int seg, Vec3& core) {
        float lat = kPi * (static_cast<float>(ring) / kRings - 0.5f);
        float lon = 2 * kPi * static_cast<float>(seg) / kSegments;
        // Ring 4 of 8 is the equator and belongs to the upper half. The band between rings 3 and 4
        // therefore bridges the two shifted halves and forms the capsule's side.
        float side = ring * 2 >= kRings ? stretch : -stretch;
        core = a * side;
        Vec3 local = core + (p * (std::cos(lon) * std::cos(lat)) + q * (std::sin(lon) * std::cos(lat)) + a * std::sin(lat)) * radius;
        return local;
    };
    auto world = [&](Vec3 l) { return g.position + g.rotation * l; };
    for (int ring = 0; ring < kRings; ++ring)
        for (int seg = 0; seg < kSegments; ++seg) {
            Vec3 c00, c01, c10, c11;
            Vec3 v00 = point(ring, seg, c00), v01 = point(ring, seg + 1, c01);
            Vec3 v10 = point(ring + 1, seg, c10), v11 = point(ring + 1, seg + 1, c11);
            Vec3 mid = (v00 + v01 + v10 + v11) * 0.25f;
            Vec3 core = (c00 + c11) * 0.5f;
            // Measured from the averaged core, not from the shape's centre, so the direction stays
            // right on the shifted halves of a long capsule.
            Vec3 outward = g.rotation * (mid - core);
            // At each pole a ring shrinks to a point, so one triangle of each cell has no area and
            // is left out. That leaves 8 * 12 * 2 - 24 = 168 triangles.
            if (ring > 0) emit(out, world(v00), world(v01), world(v11), outward);
            if (ring < kRings - 1) emit(out, world(v00), world(v11), world(v10), outward);
        }
}
} // namespace

// Appends three world points per triangle and leaves what `out` already holds.
void Collider::worldTriangles(std::vector<Vec3>& out) const {
    ColliderGeometry g = geometry();
    auto world = [&](Vec3 l) { return g.position + g.rotation * l; };
    switch (g.shape) {
    case ColliderShape::Box: {
        Vec3 h = g.halfExtents;
        for (int axis = 0; axis < 3; ++axis)
            for (float sign : {-1.0f, 1.0f}) {
                Vec3 n{axis == 0 ? sign : 0, axis == 1 ? sign : 0, axis == 2 ? sign : 0};
                Vec3 t1{axis == 1 ? 1.0f : 0, axis == 2 ? 1.0f : 0, axis == 0 ? 1.0f : 0};
                Vec3 t2 = n.cross(t1);
                // n, t1 and t2 lie along different axes, so the sum has components of 1 or -1 and
                // scaling by the half extents yields a corner.
                auto corner = [&](float a, float b) { return world((n + t1 * a + t2 * b).scaled(h)); };
                Vec3 outward = g.rotation * n;
                Vec3 c00 = corner(-1, -1), c01 = corner(-1, 1), c10 = corner(1, -1), c11 = corner(1, 1);
                emit(out, c00, c10, c11, outward);
                emit(out, c00, c11, c01, outward);
            }
        break;
    }
    case ColliderShape::Sphere: roundTriangles(out, g, g.radius, Vec3::up(), 0); break;
    case ColliderShape::Capsule:
        roundTriangles(out, g, g.radius, axisVector(g.axis), std::max(0.0f, g.height * 0.5f - g.radius));
        break;
    case ColliderShape::Ground: {
        bool grid = g.hasHeightGrid();
        // Without a usable grid the ground is a single flat cell of two triangles.
        int cols = grid ? g.columns : 2, rows = grid ? g.rows : 2;
        float dx = g.groundSize.x / static_cast<float>(cols - 1), dz = g.groundSize.y / static_cast<float>(rows - 1);
        auto vertex = [&](int i, int j) {
            // Heights are stored row by row: i runs along x, j along z.
            float h = grid ? (*g.heights)[size_t(j) * size_t(cols) + size_t(i)] * g.heightScale : 0.0f;
            return world({-g.groundSize.x * 0.5f + dx * static_cast<float>(i), h, -g.groundSize.y * 0.5f + dz * static_cast<float>(j)});
        };
        Vec3 up = g.rotation * Vec3::up();
        for (int j = 0; j + 1 < rows; ++j)
            for (int i = 0; i + 1 < cols; ++i) {
                Vec3 a = vertex(i, j), b = vertex(i + 1, j), c = vertex(i, j + 1), d = vertex(i + 1, j + 1);
                // Cells split along a-d, and heightAt() uses the same diagonal. Change both
                // together, or heights will differ from the surface.
                emit(out, a, c, d, up);
                emit(out, a, d, b, up);
            }
        break;
    }
    }
}

void BoxCollider::localShape(ColliderGeometry& g) const {
    // Negative sizes count by their magnitude, and the minimum keeps a zero size from flattening
    // the box.
    g.shape = ColliderShape::Box;
    g.halfExtents = {std::max(Physics::kMinSize, std::abs(size.x)) * 0.5f, std::max(Physics::kMinSize, std::abs(size.y)) * 0.5f,
                     std::max(Physics::kMinSize, std::abs(size.z)) * 0.5f};
}

void SphereCollider::localShape(ColliderGeometry& g) const {
    g.shape = ColliderShape::Sphere;
    g.radius = std::max(Physics::kMinSize, std::abs(radius));
}

void CapsuleCollider::localShape(ColliderGeometry& g) const {
    g.shape = ColliderShape::Capsule;
    g.radius = std::max(Physics::kMinSize, std::abs(radius));
    // No minimum here, since geometry() raises the height to twice the scaled radius.
    g.height = std::abs(height);
    g.axis = direction;
}

void GroundCollider::localShape(ColliderGeometry& g) const {
    g.shape = ColliderShape::Ground;
    g.groundSize = {std::max(Physics::kMinSize, std::abs(size.x)), std::max(Physics::kMinSize, std::abs(size.y))};
    // The grid counts only if it fills whole rows and has at least two of each: 12 heights in 4
    // columns make 3 rows, while 13 leave the ground flat.
    if (!heights.empty() && columns >= 2 && heights.size() % size_t(columns) == 0 && heights.size() / size_t(columns) >= 2) {
        // Points at this collider's own array, so the geometry must not outlive the collider, and
        // its row count goes stale when heights are added or removed.
        g.heights = &heights;
        g.columns = columns;
        g.rows = static_cast<int>(heights.size() / size_t(columns));
    }
    g.heightsVersion = heightsVersion_;
}

float GroundCollider::heightAt(Vec3 worldPoint) const {
    ColliderGeometry g = geometry();
    Vec3 l = g.rotation.conjugate() * (worldPoint - g.position);
    float h = 0;
    if (g.hasHeightGrid()) {
        // Position in cells: on a ground 10 wide with 3 columns, local x 2.5 gives (0.25 + 0.5) *
        // 2 = 1.5, halfway through cell 1. The clamps below give points off the ground the height
        // of the nearest edge.
        float fx = (l.x / g.groundSize.x + 0.5f) * static_cast<float>(g.columns - 1);
        float fz = (l.z / g.groundSize.y + 0.5f) * static_cast<float>(g.rows - 1);
        fx = std::clamp(fx, 0.0f, static_cast<float>(g.columns - 1));
        fz = std::clamp(fz, 0.0f, static_cast<float>(g.rows - 1));
        // The far edge belongs to the last cell, with a fraction of 1; otherwise i + 1 would read
        // past the row.
        int i = std::min(static_cast<int>(fx), g.columns - 2), j = std::min(static_cast<int>(fz), g.rows - 2);
        float tx = fx - static_cast<float>(i), tz = fz - static_cast<float>(j);
        auto at = [&](int a, int b) { return (*g.heights)[size_t(b) * size_t(g.columns) + size_t(a)] * g.heightScale; };
        // The same split of each cell as the triangles: a-d diagonal.
        if (tz >= tx) h = at(i, j) + (at(i + 1, j + 1) - at(i, j + 1)) * tx + (at(i, j + 1) - at(i, j)) * tz;
        else h = at(i, j) + (at(i + 1, j) - at(i, j)) * tx + (at(i + 1, j + 1) - at(i + 1, j)) * tz;
    }
    // On a tilted ground this is the world height of the surface point at the same local x and z,
    // which need not lie straight below worldPoint.
    return (g.position + g.rotation * Vec3{l.x, h, l.z}).y;
}

// Tests the ground's own rectangle, edges included, and ignores the distance above or below it.
bool GroundCollider::covers(Vec3 worldPoint) const {
    ColliderGeometry g = geometry();
    Vec3 l = g.rotation.conjugate() * (worldPoint - g.position);
    return std::abs(l.x) <= g.groundSize.x * 0.5f && std::abs(l.z) <= g.groundSize.y * 0.5f;
}

} // namespace cb
