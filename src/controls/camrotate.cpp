#include "controls/camrotate.h"

#include "common/pref_keys.h"
#include "controls/view_centre.h"
#include "platform/core/reflection.h"
#include "platform/world/camera.h"

namespace cb {

void camrotate::describe(Describer<camrotate>& d) { d.operation("camrotation", &camrotate::camrotation); }

void camrotate::start() { game().prefs().setInt(std::string(keys::kCamera), 1); }

void camrotate::quarterTurnMainCamera() {
    Camera* cam = Camera::main();
    if (!cam) return;
    SceneObject& o = cam->object();
    // The camera orbits the ground point in the middle of its view, so that point stays there.
    const std::optional<Vec3> centre = viewCentreOnGround(*cam);
    const Vec3 axis = o.up();
    o.setLocalRotation(o.localRotation() * Quat::euler(0, 90, 0));
    if (centre) o.setPosition(*centre + Quat::angleAxis(90, axis) * (o.position() - *centre));
}

void camrotate::camrotation() {
    quarterTurnMainCamera();
    Prefs& prefs = game().prefs();
    const std::string key(keys::kCamera);
    prefs.setInt(key, prefs.getInt(key) == 1 ? 0 : 1);
}

} // namespace cb
