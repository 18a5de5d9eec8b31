#pragma once
// Keeps the battle camera inside a rectangle of the battlefield given by four marker objects: the
// world x of `X1` and `X2` and the world z of `Z1` and `Z2` are the smallest and largest allowed.
// Each test reads the position the previous one left, so with crossed markers the later one wins.
// The camera's height is its own, except that two optional markers `Y1` and `Y2` (either may be
// left out) bound it too, for scenes whose pan moves the camera up and down.
// With `followView`, once the camera has turned about or changed its height, the x and z bounds
// keep the ground point in the middle of its view where they keep it in the starting heading and
// height (the rectangle moves with the view's centre), so a turned camera still looks at the
// field; while it has done neither (or without the flag) they act on its position as above.
// Runs after the frame steps, so a pan or glide past a bound in this frame is undone before the
// frame is drawn: the camera slides along the edge.

#include "platform/core/game.h"

namespace cb {

class CameraBorderRestrict : public Component {
public:
    static constexpr const char* kKind = "CameraBorderRestrict";
    static void describe(Describer<CameraBorderRestrict>& d);

    Ref<SceneObject> X1, X2, Z1, Z2;
    Ref<SceneObject> Y1, Y2;  // optional height bounds

    void awake() override;
    void lateUpdate() override { restrict(); }
    // One pass of the four tests (and the height tests when their markers are set).
    void restrict();

    // Whether the bounds follow the view's centre once the camera has turned or changed height
    // (scene data: on for a battle camera that turns and zooms).
    bool followView = false;

private:
    // The level offset to the view's centre as the scene placed the camera, taken when it is made:
    // before any start step (the camp framing) moves it, so every mover holds the same rectangle.
    Vec3 startOffset_;
};

} // namespace cb
