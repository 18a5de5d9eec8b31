/*
 * Maps world points to screen pixels and back, and builds the view and projection matrices for the
 * same camera. Each conversion reads the camera's fields, its object's pose and the game's screen
 * at the moment of the call; nothing is cached, so a result goes stale as soon as one of these
 * changes. World to screen passes through viewport fractions, screen to world through coordinates
 * that run from -1 to 1 across the viewport. Both directions take the view angle or half height
 * from the same two functions, which keeps them consistent with each other and with the projection
 * matrix. The free functions at the end apply this to the current game's main camera.
 */
#include "platform/world/camera.h"
#include "platform/core/reflection.h"

#include "platform/core/game.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace cb {

namespace {
constexpr std::array<EnumName<Projection>, 2> kProjections{{
    {Projection::Perspective, "Perspective"},
    {Projection::Orthographic, "Orthographic"},
}};

// Below this a size or distance counts as zero (keeps divisions finite).
constexpr float kTiny = 1e-6f;

// A divisor within kTiny of zero gives 0 instead of infinity. A point level with the camera (local
// z 0) therefore lands in the middle of a perspective viewport.
float safeDiv(float a, float b) { return std::abs(b) > kTiny ? a / b : 0.0f; }
} // namespace

// The argument's value is ignored; its type alone selects the overload.
std::span<const EnumName<Projection>> enumNames(Projection) { return kProjections; }

void ViewportRect::describe(Describer<ViewportRect>& d) {
    d.field("x", &ViewportRect::x, "left edge, fraction of the screen width")
        .field("y", &ViewportRect::y, "bottom edge, fraction of the screen height")
        .field("width", &ViewportRect::width, "fraction of the screen width")
        .field("height", &ViewportRect::height, "fraction of the screen height");
}

void Camera::describe(Describer<Camera>& d) {
    d.field("projection", &Camera::projection, "Perspective or Orthographic")
        .field("fieldOfView", &Camera::fieldOfView, "vertical view angle in degrees (perspective)")
        .field("orthographicSize", &Camera::orthographicSize, "half the view height in world units (orthographic)")
        .field("nearClip", &Camera::nearClip, "nearest drawn distance, world units")
        .field("farClip", &Camera::farClip, "farthest drawn distance, world units")
        .field("rect", &Camera::rect, "viewport on the screen, fractions from the bottom-left")
        .field("depth", &Camera::depth, "draw order; higher draws later")
        .field("backgroundColor", &Camera::backgroundColor, "clear colour")
        .field("clearDepthOnly", &Camera::clearDepthOnly, "draw over what is already on the screen")
        .field("tilt", &Camera::tilt, "degrees the view looks below the object's forward axis")
        .field("fitAspect", &Camera::fitAspect, "narrower screens widen the view (or grow the orthographic size) to keep the width it has at this aspect; 0: off");
}

Camera* Camera::main() {
    Game* g = Game::currentOrNull();
    return g ? mainOf(*g) : nullptr;
}

Camera* Camera::mainOf(Game& game) {
    Camera* found = nullptr;
    // The tag index answers in creation order and only with active objects.
    game.world().forEachWithTag(kMainTag, [&](SceneObject& o) {
        // Returning from the callback does not end the walk over the tagged objects, so this test
        // is what keeps the first match.
        if (found) return;
        for (auto& c : o.components())
            if (auto* cam = dynamic_cast<Camera*>(c.get()); cam && cam->enabled()) {
                found = cam;
                return;
            }
    });
    return found;
}

namespace {
const Screen& screenOf(const Component& c) {
    // A component whose world has no game still gets a screen to measure against. It is static
    // because the function returns a reference.
    static const Screen kDefault;
    Game* g = c.object().world().game();
    return g ? g->screen() : kDefault;
}
} // namespace

float Camera::pixelWidth() const { return std::max(0.0f, rect.width) * static_cast<float>(screenOf(*this).width); }
float Camera::pixelHeight() const { return std::max(0.0f, rect.height) * static_cast<float>(screenOf(*this).height); }

float Camera::aspect() const {
    float h = pixelHeight();
    // A viewport without height counts as square, which keeps the divisions by aspect finite
    // there.
    return h > kTiny ? pixelWidth() / h : 1.0f;
}

Quat Camera::viewRotation() const {
    Quat q = object().rotation();
    // Multiplying on the right turns about the object's own right axis, not the world's. A NaN or
    // infinite tilt is ignored, as it would spread into each converted point.
    if (std::isfinite(tilt) && tilt != 0) q = q * Quat::angleAxis(tilt, Vec3::right());
    return q;
}

float Camera::fieldOfViewFor(float a) const {
    // The clamp keeps the half angle below 90 degrees, where the tangent has no finite value. A
    // field of view that is not finite falls back to 60.
    float fov = std::clamp(std::isfinite(fieldOfView) ? fieldOfView : 60.0f, 0.01f, 179.0f);
    // Only a screen narrower than fitAspect goes past this line. For 60 degrees framed at 16:9 and
    // shown at 4:3, t is 0.577 * 1.778 / 1.333 = 0.770, which gives about 75.2 degrees.
    if (!(std::isfinite(fitAspect) && fitAspect > 0 && std::isfinite(a) && a > kTiny && a < fitAspect)) return fov;
    // Keep the horizontal half-angle of the fit aspect: tan(h) = tan(v) * aspect.
    float t = std::tan(fov * 0.5f * kDegToRad) * fitAspect / a;
    return std::clamp(2 * std::atan(t) / kDegToRad, 0.01f, 179.0f);
}

float Camera::orthographicSizeFor(float a) const {
    if (!(std::isfinite(fitAspect) && fitAspect > 0 && std::isfinite(a) && a > kTiny && a < fitAspect)) return orthographicSize;
    // The half width is this result times a, so it stays at orthographicSize * fitAspect. Size 5
    // framed at 16:9 becomes 6.67 at 4:3, and 6.67 * 1.333 is again 8.89.
    return orthographicSize * fitAspect / a;
}

Vec2 Camera::ndcFromScreen(Vec2 s) const {
    const Screen& screen = screenOf(*this);
    float left = rect.x * static_cast<float>(screen.width);
    float bottom = rect.y * static_cast<float>(screen.height);
    // With a viewport 800 pixels wide starting at pixel 100, x 500 gives 400 / 800 * 2 - 1 = 0,
    // the centre. Points outside the viewport go beyond -1 and 1, as nothing clamps them.
    return {safeDiv(s.x - left, pixelWidth()) * 2 - 1, safeDiv(s.y - bottom, pixelHeight()) * 2 - 1};
}

Vec3 Camera::viewportToCameraDirection(Vec2 ndc) const {
    // Camera-space point on the plane one unit ahead.
    float t = std::tan(fieldOfViewFor(aspect()) * 0.5f * kDegToRad);
    // Left unnormalized on purpose of its callers: z is exactly 1, so multiplying by a depth gives
    // the point at that distance along the forward axis.
    return {ndc.x * t * aspect(), ndc.y * t, 1};
}

Vec3 Camera::worldToViewportPoint(Vec3 world) const {
    const SceneObject& o = object();
    // The conjugate of a unit rotation is its inverse, so this takes the world offset into camera
    // space. The object's scale plays no part.
    Vec3 local = viewRotation().conjugate() * (world - o.position());
    Vec2 ndc;
    if (projection == Projection::Perspective) {
        float t = std::tan(fieldOfViewFor(aspect()) * 0.5f * kDegToRad);
        // Behind the camera local.z is negative and x and y come out mirrored, so callers have to
        // check the sign of the returned z before using them.
        ndc = {safeDiv(local.x, local.z * t * aspect()), safeDiv(local.y, local.z * t)};
    } else {
        const float h = orthographicSizeFor(aspect());
        ndc = {safeDiv(local.x, h * aspect()), safeDiv(local.y, h)};
    }
    return {(ndc.x + 1) * 0.5f, (ndc.y + 1) * 0.5f, local.z};
}

Vec3 Camera::worldToScreenPoint(Vec3 world) const {
    const Screen& screen = screenOf(*this);
    Vec3 v = worldToViewportPoint(world);
    return {rect.x * static_cast<float>(screen.width) + v.x * pixelWidth(),
            rect.y * static_cast<float>(screen.height) + v.y * pixelHeight(), v.z};
}

Vec3 Camera::screenToWorldPoint(Vec3 screen) const {
    const SceneObject& o = object();
    Vec2 ndc = ndcFromScreen({screen.x, screen.y});
    Vec3 local;
    if (projection == Projection::Perspective) {
        // screen.z is depth along the forward axis, not the length of the line to the point.
        local = viewportToCameraDirection(ndc) * screen.z;
    } else {
        const float h = orthographicSizeFor(aspect());
        local = {ndc.x * h * aspect(), ndc.y * h, screen.z};
    }
    return o.position() + viewRotation() * local;
}

Ray Camera::screenPointToRay(Vec2 screen) const {
    const SceneObject& o = object();
    Quat q = viewRotation();
    Vec2 ndc = ndcFromScreen(screen);
    if (projection == Projection::Perspective) {
        Vec3 d = viewportToCameraDirection(ndc);
        // The origin uses the unnormalized direction, which puts it on the near plane; only the
        // ray's own direction is made unit length.
        return {o.position() + q * (d * nearClip), (q * d).normalized()};
    }
    const float h = orthographicSizeFor(aspect());
    Vec3 local{ndc.x * h * aspect(), ndc.y * h, nearClip};
    // Orthographic rays are all parallel, so the screen point moves the origin and leaves the
    // direction alone.
    return {o.position() + q * local, q * Vec3::forward()};
}

Mat4 Camera::viewMatrix() const {
    const SceneObject& o = object();
    Quat q = viewRotation();
    Vec3 r = q * Vec3::right(), u = q * Vec3::up(), f = q * Vec3::forward(), p = o.position();
    Mat4 m;
    // Rows are the camera's axes: world to camera space.
    m.m[0] = r.x, m.m[4] = r.y, m.m[8] = r.z, m.m[12] = -r.dot(p);
    m.m[1] = u.x, m.m[5] = u.y, m.m[9] = u.z, m.m[13] = -u.dot(p);
    m.m[2] = f.x, m.m[6] = f.y, m.m[10] = f.z, m.m[14] = -f.dot(p);
    m.m[3] = 0, m.m[7] = 0, m.m[11] = 0, m.m[15] = 1;
    return m;
}

Mat4 Camera::projectionMatrix() const {
    // Camera space looks along +z; clip depth runs -1 (near) to 1 (far).
    float n = std::max(nearClip, kTiny), f = std::max(farClip, n + kTiny);
    Mat4 m;
    for (float& v : m.m) v = 0;
    if (projection == Projection::Perspective) {
        float t = std::tan(fieldOfViewFor(aspect()) * 0.5f * kDegToRad);
        m.m[0] = 1 / (t * aspect());
        m.m[5] = 1 / t;
        // With the -2fn / (f - n) term below, depth n comes out as -n and depth f as f. Dividing
        // by w, which m[11] sets to the depth, turns these into -1 and 1.
        m.m[10] = (f + n) / (f - n);
        m.m[11] = 1;
        m.m[14] = -2 * f * n / (f - n);
    } else {
        float h = std::max(orthographicSizeFor(aspect()), kTiny);
        m.m[0] = 1 / (h * aspect());
        m.m[5] = 1 / h;
        // No division by depth happens here, as w stays 1: depth n gives (2n - f - n) / (f - n) =
        // -1 and depth f gives 1.
        m.m[10] = 2 / (f - n);
        m.m[14] = -(f + n) / (f - n);
        m.m[15] = 1;
    }
    return m;
}

std::optional<Vec3> projectToScreen(Vec3 world) {
    Camera* c = Camera::main();
    if (!c) return std::nullopt;
    return c->worldToScreenPoint(world);
}

std::optional<Ray> rayThroughScreen(Vec2 screen) {
    Camera* c = Camera::main();
    if (!c) return std::nullopt;
    return c->screenPointToRay(screen);
}

std::optional<Ray> pointerRay() {
    Game* g = Game::currentOrNull();
    if (!g) return std::nullopt;
    const Input& in = g->input();
    return rayThroughScreen(in.touchCount() > 0 ? in.touch(0).position : in.mousePosition());
}

void registerCameraKinds() { kindOf<Camera>(); }

} // namespace cb
