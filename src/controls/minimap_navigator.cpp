/*
 * Links points on the minimap picture with points on the ground, in both directions. mapView()
 * gathers the minimap camera's axes and half extents, which mapPointOf and groundAt use to convert
 * one way and the other. A press or drag goes through groundAt and viewCentre to shift the main
 * camera, while lateUpdate projects that camera's four view corners onto the map and clips them
 * for the frame. When the view or a ground point cannot be found, these steps leave the camera
 * where it is.
 */
#include "controls/minimap_navigator.h"
#include "platform/core/reflection.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace cb {

namespace {

constexpr float kLevel = 1e-4f;  // a ray flatter than this never meets the ground

// Cuts a polygon to the unit square, one side of the square at a time: each pass keeps what lies
// on the inner side and adds the points where the outline crosses that side. Every pass adds at
// most one point, so 4 points in give at most 8 out; returns the count written to `out`.
constexpr size_t kMaxClipped = 8;
size_t clipToUnitSquare(const Vec2 (&in)[4], Vec2 (&out)[kMaxClipped]) {
    struct Side {
        bool alongX;
        float bound;
        bool keepBelow;
    };
    static constexpr Side kSides[4] = {{true, 0, false}, {true, 1, true}, {false, 0, false}, {false, 1, true}};
    Vec2 a[kMaxClipped], b[kMaxClipped];
    std::copy(std::begin(in), std::end(in), a);
    Vec2 *from = a, *to = b;
    size_t count = 4;
    for (const Side& side : kSides) {
        auto coord = [&](Vec2 p) { return side.alongX ? p.x : p.y; };
        // Points exactly on the side count as inside, so an outline that touches the border is
        // kept whole.
        auto inside = [&](Vec2 p) { return side.keepBelow ? coord(p) <= side.bound : coord(p) >= side.bound; };
        size_t written = 0;
        for (size_t i = 0; i < count; ++i) {
            Vec2 p = from[i], q = from[(i + 1) % count];
            bool ip = inside(p), iq = inside(q);
            if (ip) to[written++] = p;
            if (ip != iq) {
                // The divisor is not zero here, because one end is inside and the other is not.
                // From x = -0.5 to x = 0.5 against the side at 0, t is 0.5.
                float t = (side.bound - coord(p)) / (coord(q) - coord(p));
                to[written++] = Vec2{p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t};
            }
        }
        // This pass's output becomes the next pass's input, so after the loop `from` holds the
        // result, even when it ends early.
        std::swap(from, to);
        count = written;
        if (count == 0) break;
    }
    std::copy(from, from + count, out);
    return count;
}

} // namespace

void MinimapNavigator::describe(Describer<MinimapNavigator>& d) {
    d.field("minimapCamera", &MinimapNavigator::minimapCamera, "the orthographic camera whose view the minimap shows, looking down")
        .field("viewFrame", &MinimapNavigator::viewFrame, "lines over the minimap that frame what the battle camera sees")
        .field("groundHeight", &MinimapNavigator::groundHeight, "height of the level ground, in world units");
}

std::optional<MinimapNavigator::MapView> MinimapNavigator::mapView() const {
    const Camera* cam = minimapCamera.get();
    const Graphic* picture = object().getComponent<RawImage>();
    if (!picture) picture = object().getComponent<Graphic>();
    if (!cam || !picture) return std::nullopt;
    UiRect r = picture->rect();
    // An empty picture has no aspect ratio, and its height is a divisor below.
    if (!(r.width > 0 && r.height > 0)) return std::nullopt;
    MapView v;
    Quat q = cam->viewRotation();
    v.centre = cam->object().position();
    v.right = q * Vec3::right();
    v.up = q * Vec3::up();
    // The floor keeps the half extents above zero, since mapPointOf divides by them.
    v.halfHeight = std::max(cam->orthographicSize, 1e-3f);
    // The width follows the picture's shape: a half height of 20 on a 300 by 200 picture gives a
    // half width of 30.
    v.halfWidth = v.halfHeight * r.width / r.height;
    return v;
}

std::optional<Vec2> MinimapNavigator::mapPointOf(Vec3 world) const {
    std::optional<MapView> v = mapView();
    if (!v) return std::nullopt;
    Vec3 d = world - v->centre;
    // The map camera's position lands at 0.5, 0.5. With a half width of 30, a point 15 units to
    // the right gives 0.75. Points outside the view fall outside 0 to 1 and are not clamped here.
    return Vec2{0.5f + d.dot(v->right) / (2 * v->halfWidth), 0.5f + d.dot(v->up) / (2 * v->halfHeight)};
}

std::optional<Vec3> MinimapNavigator::groundAt(Vec2 screenPoint) const {
    std::optional<MapView> v = mapView();
    const Graphic* picture = object().getComponent<Graphic>();
    if (!v || !picture) return std::nullopt;
    UiRect r = picture->rect();
    // A drag that leaves the picture holds the camera at its edge.
    float fx = std::clamp((screenPoint.x - r.x) / r.width, 0.0f, 1.0f);
    float fy = std::clamp((screenPoint.y - r.y) / r.height, 0.0f, 1.0f);
    Vec3 p = v->centre + v->right * ((fx - 0.5f) * 2 * v->halfWidth) + v->up * ((fy - 0.5f) * 2 * v->halfHeight);
    // Replacing the height drops the point vertically onto the ground, which matches what is seen
    // only when the map camera looks straight down.
    p.y = groundHeight;
    return p;
}

std::optional<Vec3> MinimapNavigator::viewCentre(const Camera& camera, float groundHeight) {
    const Screen& screen = Game::current().screen();
    Vec2 centre{camera.rect.x * static_cast<float>(screen.width) + camera.pixelWidth() * 0.5f,
                camera.rect.y * static_cast<float>(screen.height) + camera.pixelHeight() * 0.5f};
    Ray ray = camera.screenPointToRay(centre);
    if (ray.direction.y > -kLevel) return std::nullopt;
    // From a height of 20 with a downward slope of -0.5 and ground at 0, t is 40. A negative t
    // means the ground lies behind the ray, as when the eye is below it.
    float t = (groundHeight - ray.origin.y) / ray.direction.y;
    if (t < 0) return std::nullopt;
    return ray.getPoint(t);
}

void MinimapNavigator::moveCameraTo(Vec2 screenPoint) {
    Camera* main = Camera::main();
    if (!main) return;
    std::optional<Vec3> target = groundAt(screenPoint);
    std::optional<Vec3> centre = viewCentre(*main, groundHeight);
    if (!target || !centre) return;
    SceneObject& eye = main->object();
    // A level shift of the eye moves its view centre by the same amount, so adding the difference
    // puts that centre on the target and keeps the height.
    eye.setPosition(eye.position() + Vec3{target->x - centre->x, 0, target->z - centre->z});
}

void MinimapNavigator::drawViewFrame() {
    LineLoop* frame = viewFrame.get();
    if (!frame) return;
    // Cleared before the early returns, so that a failed projection leaves no stale outline.
    frame->points.clear();
    Camera* main = Camera::main();
    if (!main) return;
    const Screen& screen = game().screen();
    const float x0 = main->rect.x * static_cast<float>(screen.width), y0 = main->rect.y * static_cast<float>(screen.height);
    const float x1 = x0 + main->pixelWidth(), y1 = y0 + main->pixelHeight();
    // The corners go round the view in order, because the clipper treats neighbouring points as
    // edges.
    const Vec2 corners[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    Vec2 onMap[4];
    for (int i = 0; i < 4; ++i) {
        Ray ray = main->screenPointToRay(corners[i]);
        // A corner that looks above the ground reaches as far as the camera draws.
        float t = ray.direction.y < -kLevel ? (groundHeight - ray.origin.y) / ray.direction.y : std::numeric_limits<float>::infinity();
        // The negated test catches NaN as well as a ground hit behind the camera.
        if (!(t >= 0) || t > main->farClip) t = main->farClip;
        Vec3 p = ray.getPoint(t);
        p.y = groundHeight;
        std::optional<Vec2> m = mapPointOf(p);
        if (!m) return;
        onMap[i] = *m;
    }
    Vec2 clipped[kMaxClipped];
    size_t n = clipToUnitSquare(onMap, clipped);
    frame->points.assign(clipped, clipped + n);
}

} // namespace cb
