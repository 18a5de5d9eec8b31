#pragma once
// Keeps the battle camera inside a rectangle of the battlefield given by four marker objects: the
// world x of `X1` and `X2` and the world z of `Z1` and `Z2` are the smallest and largest allowed.
// Each test reads the position the previous one left, so with crossed markers the later one wins.
// The camera's height is its own, except that two optional markers `Y1` and `Y2` (either may be
// left out) bound it too, for scenes whose pan moves the camera up and down.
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

    void lateUpdate() override { restrict(); }
    // One pass of the four tests (and the height tests when their markers are set).
    void restrict();
};

} // namespace cb
