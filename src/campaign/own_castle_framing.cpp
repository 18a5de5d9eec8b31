/*
 * Measures a box round the player's castle once at the start, then moves the camera backwards
 * until all eight corners of the box project into the free part of the view. The box stays in the
 * members, so a later query tests the camera's current position against the castle as it was
 * measured then.
 */
#include "campaign/own_castle_framing.h"

#include "common/names.h"
#include "controls/camera_border_restrict.h"
#include "platform/core/reflection.h"
#include "platform/world/camera.h"
#include "platform/world/physics.h"

#include <algorithm>
#include <vector>

namespace cb {

void OwnCastleFraming::describe(Describer<OwnCastleFraming>& d) {
    d.field("viewMin", &OwnCastleFraming::viewMin, "lower left of the view left free by the interface (viewport fractions)")
        .field("viewMax", &OwnCastleFraming::viewMax, "upper right of the free view (viewport fractions)")
        .field("margin", &OwnCastleFraming::margin, "world units kept free round the castle's colliders")
        .field("step", &OwnCastleFraming::step, "world units the camera steps back at a time")
        .field("maxSteps", &OwnCastleFraming::maxSteps, "steps back at most");
}

// Without a camera or a measured castle the answer is true, which also keeps the stepping loop
// from running. The bits of i pick the corner: i = 5 takes max x, min y and max z.
bool OwnCastleFraming::castleInView() const {
    const Camera* cam = object().getComponent<Camera>();
    if (!cam || !haveCastle_) return true;
    for (int i = 0; i < 8; ++i) {
        const Vec3 corner{(i & 1) ? max_.x : min_.x, (i & 2) ? max_.y : min_.y, (i & 4) ? max_.z : min_.z};
        const Vec3 v = cam->worldToViewportPoint(corner);
        // A corner at or behind the camera's plane can still project to x and y within the limits,
        // so depth is tested too.
        if (v.z <= 0 || v.x < viewMin.x || v.x > viewMax.x || v.y < viewMin.y || v.y > viewMax.y) return false;
    }
    return true;
}

void OwnCastleFraming::start() {
    Camera* cam = object().getComponent<Camera>();
    if (!cam) return;
    // 1. The bounds of the castle as this level shows it.
    std::vector<Collider*> colliders;
    world().forEachWithTag(names::kPlayerCastle, [&](SceneObject& part) {
        colliders.clear();
        part.getComponentsInChildren<Collider>(colliders);
        for (const Collider* c : colliders) {
            if (c->isTrigger) continue;
            const Bounds b = c->bounds();
            // The first collider seeds the box, so the members' initial values never stretch it.
            if (!haveCastle_) {
                min_ = b.min;
                max_ = b.max;
                haveCastle_ = true;
            }
            min_ = {std::min(min_.x, b.min.x), std::min(min_.y, b.min.y), std::min(min_.z, b.min.z)};
            max_ = {std::max(max_.x, b.max.x), std::max(max_.y, b.max.y), std::max(max_.z, b.max.z)};
        }
    });
    if (haveCastle_) {
        // Sideways and upwards: roofs, flags and towers' tops reach past the colliders there.
        min_ = min_ - Vec3{margin, 0, 0};
        // With margin 3, x from 10 to 20 becomes 7 to 23 and a top of 8 becomes 11; bottom and
        // depth stay as measured.
        max_ = max_ + Vec3{margin, margin, 0};
    }
    // 2. Back along the view, a step at a time, until it fits or the bounds hold the camera.
    CameraBorderRestrict* limits = object().getComponent<CameraBorderRestrict>();
    const Vec3 back = cam->viewRotation() * Vec3{0, 0, -1};
    for (int i = 0; i < maxSteps && !castleInView(); ++i) {
        const Vec3 before = object().position();
        object().setPosition(before + back * step);
        if (limits) limits->restrict();
        const Vec3 after = object().position();
        // An unchanged position means the border put the camera back, so further steps would
        // repeat the same result.
        if (after.x == before.x && after.y == before.y && after.z == before.z) break;
    }
}

} // namespace cb
