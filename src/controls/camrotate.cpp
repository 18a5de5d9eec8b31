#include "controls/camrotate.h"

#include "common/pref_keys.h"
#include "platform/core/reflection.h"
#include "platform/world/camera.h"

namespace cb {

void camrotate::describe(Describer<camrotate>& d) { d.operation("camrotation", &camrotate::camrotation); }

void camrotate::start() { game().prefs().setInt(std::string(keys::kCamera), 1); }

void camrotate::quarterTurnMainCamera() {
    Camera* cam = Camera::main();
    if (!cam) return;
    SceneObject& o = cam->object();
    o.setLocalRotation(o.localRotation() * Quat::euler(0, 90, 0));
}

void camrotate::camrotation() {
    quarterTurnMainCamera();
    Prefs& prefs = game().prefs();
    const std::string key(keys::kCamera);
    prefs.setInt(key, prefs.getInt(key) == 1 ? 0 : 1);
}

} // namespace cb
