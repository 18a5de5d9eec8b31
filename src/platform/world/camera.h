#pragma once
// Cameras: how the world maps to the screen and back.
//
// A camera looks along its object's forward axis (+z) with +y up. Screen points are pixels of the
// game's `Screen` with the origin at the bottom-left; a camera draws into its viewport, a region of
// the screen given in fractions 0..1. The main camera is the first active, enabled camera on an
// object tagged "MainCamera", in creation order.

#include "platform/core/field_types.h"
#include "platform/core/scene.h"

#include <optional>
#include <span>

namespace cb {

class Game;

// A half-line: `origin` plus a positive multiple of `direction` (unit length).
struct Ray {
    Vec3 origin;
    Vec3 direction = Vec3::forward();
    Vec3 getPoint(float distance) const { return origin + direction * distance; }
};

// A region of the screen in fractions of its width and height, from the bottom-left.
struct ViewportRect {
    float x = 0, y = 0, width = 1, height = 1;
    static void describe(Describer<ViewportRect>& d);
};

// A 4x4 matrix in column-major order (m[column * 4 + row]), for the renderer.
struct Mat4 {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

enum class Projection { Perspective, Orthographic };
std::span<const EnumName<Projection>> enumNames(Projection);

class Camera : public Component {
public:
    static constexpr const char* kKind = "Camera";
    static constexpr const char* kMainTag = "MainCamera";
    static void describe(Describer<Camera>& d);

    Projection projection = Projection::Perspective;
    float fieldOfView = 60;       // vertical, degrees (perspective)
    float orthographicSize = 5;   // half the viewport's height in world units (orthographic)
    float nearClip = 0.3f;        // world units in front of the camera
    float farClip = 1000;
    ViewportRect rect;
    float depth = 0;              // draw order: higher draws later, on top
    Color backgroundColor{0.19f, 0.3f, 0.47f, 1};
    bool clearDepthOnly = false;  // draws over what is already there (minimap views)
    // The view looks this many degrees below the object's forward axis (about the object's right
    // axis). With a tilt the object itself can stay level, so turning it about its own up axis
    // turns the view about the world's vertical, and moving it along its own axes keeps height.
    float tilt = 0;
    // Narrower screens than this aspect (width / height) widen the vertical view so that the
    // view keeps the width it has at this aspect: a field framed for 16:9 stays framed on 4:3.
    // 0 keeps the vertical view angle on every screen.
    float fitAspect = 0;

    // The current game's main camera, nullptr when there is none.
    static Camera* main();
    static Camera* mainOf(Game& game);

    // Pixels of this camera's viewport on the game's screen.
    float pixelWidth() const;
    float pixelHeight() const;
    float aspect() const;

    // A world point as a screen point: x, y in pixels from the bottom-left, z the distance in
    // front of the camera along its forward axis (negative behind it).
    Vec3 worldToScreenPoint(Vec3 world) const;
    // The same in fractions of the viewport (0..1 inside it).
    Vec3 worldToViewportPoint(Vec3 world) const;
    // The ray from the near plane through a screen point, into the world.
    Ray screenPointToRay(Vec2 screen) const;
    // The world point at distance `screen.z` in front of the camera under a screen point.
    Vec3 screenToWorldPoint(Vec3 screen) const;

    // The turn of the view: the object's rotation, tilted down by `tilt`.
    Quat viewRotation() const;
    // The vertical view angle used on a viewport of this aspect (fieldOfView, widened below
    // fitAspect), in degrees.
    float fieldOfViewFor(float aspect) const;
    // The half view height used on a viewport of this aspect (orthographicSize, grown below
    // fitAspect so the width stays), in world units.
    float orthographicSizeFor(float aspect) const;

    Mat4 viewMatrix() const;
    Mat4 projectionMatrix() const;

private:
    Vec3 viewportToCameraDirection(Vec2 ndc) const;
    Vec2 ndcFromScreen(Vec2 screen) const;
};

// One-call forms on the current game's main camera; empty when there is no main camera.
std::optional<Vec3> projectToScreen(Vec3 world);
std::optional<Ray> rayThroughScreen(Vec2 screen);
// Through the mouse pointer (the first finger on touch screens).
std::optional<Ray> pointerRay();

void registerCameraKinds();

} // namespace cb
