/*
 * Pulls the camera back inside its marker rectangle after the frame's movement. The offset
 * recorded in awake is the reference from which restrict derives how far to shift the rectangle,
 * so it must be taken before anything moves the camera.
 */
#include "controls/camera_border_restrict.h"

#include "controls/view_centre.h"
#include "platform/core/reflection.h"

namespace cb {

void CameraBorderRestrict::describe(Describer<CameraBorderRestrict>& d) {
    d.field("X1", &CameraBorderRestrict::X1, "its world x is the smallest allowed camera x")
        .field("X2", &CameraBorderRestrict::X2, "its world x is the largest allowed camera x")
        .field("Z1", &CameraBorderRestrict::Z1, "its world z is the smallest allowed camera z")
        .field("Z2", &CameraBorderRestrict::Z2, "its world z is the largest allowed camera z")
        .field("Y1", &CameraBorderRestrict::Y1, "optional: its world y is the lowest allowed camera height")
        .field("Y2", &CameraBorderRestrict::Y2, "optional: its world y is the highest allowed camera height")
        .field("followView", &CameraBorderRestrict::followView,
               "the x and z bounds hold the view's centre, not the camera, once it has turned or changed height");
}

// Recorded even when followView is off, although only followView makes use of it.
void CameraBorderRestrict::awake() { startOffset_ = levelOffsetToViewCentre(object()); }

void CameraBorderRestrict::restrict() {
    SceneObject& o = object();
    const Vec3 before = o.position();
    // The level bounds hold the view's centre where they hold it in the starting heading and
    // height: with no turn or zoom the shift is zero and they hold the camera itself.
    const Vec3 shift = followView ? boundsShift(o, startOffset_) : Vec3{};
    // The tests run on the shifted point and the shift is taken off again afterwards. With a shift
    // of 5 in x, X1 at 0 and the camera at -7, the point -2 is raised to 0 and the camera ends at
    // -5.
    Vec3 p = before + shift;
    // A marker that is not set leaves its side open.
    if (SceneObject* m = X1.get(); m && p.x <= m->position().x) p.x = m->position().x;
    if (SceneObject* m = X2.get(); m && p.x >= m->position().x) p.x = m->position().x;
    if (SceneObject* m = Z1.get(); m && p.z <= m->position().z) p.z = m->position().z;
    if (SceneObject* m = Z2.get(); m && p.z >= m->position().z) p.z = m->position().z;
    p.x -= shift.x;
    p.z -= shift.z;
    // Heights are tested after the level bounds and against the markers' own heights.
    if (SceneObject* m = Y1.get(); m && p.y <= m->position().y) p.y = m->position().y;
    if (SceneObject* m = Y2.get(); m && p.y >= m->position().y) p.y = m->position().y;
    if (!(p == before)) o.setPosition(p);
}

} // namespace cb
