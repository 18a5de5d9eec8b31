#pragma once
// The minimap as a way round the field: it frames the part of the ground the battle camera sees,
// and a press on it (or a drag over it) brings the camera over that point, so that the view's
// centre lands on the ground under the pointer. The camera keeps its height and turn; the bounds
// limiter, which runs after the pointer is handled, then holds it as it holds a pan (with
// `followView`, a turned or zoomed camera's view's centre stays on the field), so a press off the
// field stops the view's centre at the field's nearest point.
// Sits on the minimap's picture: a raw image that shows `minimapCamera`'s view of the field from
// straight above (an orthographic camera), stretched over the picture's rectangle.
// Relies on: `minimapCamera` and an optional `viewFrame` (a LineLoop over the picture), both scene
// data; the scene's main camera. The ground is the level plane at `groundHeight`.

#include "platform/core/game.h"
#include "platform/ui/graphics.h"
#include "platform/ui/pointer_events.h"
#include "platform/world/camera.h"

#include <optional>

namespace cb {

class MinimapNavigator : public Component, public PointerDownHandler, public BeginDragHandler, public DragHandler {
public:
    static constexpr const char* kKind = "MinimapNavigator";
    static void describe(Describer<MinimapNavigator>& d);

    Ref<Camera> minimapCamera;
    Ref<LineLoop> viewFrame;
    float groundHeight = 0;

    void lateUpdate() override { drawViewFrame(); }
    void onPointerDown(const PointerEvent& e) override { moveCameraTo(e.position); }
    void onBeginDrag(const PointerEvent& e) override { moveCameraTo(e.position); }
    void onDrag(const PointerEvent& e) override { moveCameraTo(e.position); }

    // The ground point the minimap shows at a screen point, when the point is on the minimap.
    std::optional<Vec3> groundAt(Vec2 screenPoint) const;
    // Where a world point shows on the minimap, in fractions of its picture from the bottom-left.
    std::optional<Vec2> mapPointOf(Vec3 world) const;
    // The ground point at the centre of the main camera's view, when it looks at the ground.
    static std::optional<Vec3> viewCentre(const Camera& camera, float groundHeight);

    // Moves the main camera so that the centre of its view lands on the ground under the point.
    void moveCameraTo(Vec2 screenPoint);
    // Sets the frame to the main camera's view of the ground, clipped to the picture.
    void drawViewFrame();

private:
    // Half the minimap's view in world units, across and up, and its axes.
    struct MapView {
        Vec3 centre, right, up;
        float halfWidth = 0, halfHeight = 0;
    };
    std::optional<MapView> mapView() const;
};

} // namespace cb
