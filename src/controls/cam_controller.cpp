/*
 * Works out how fast the battle camera pans and applies one frame of panning to the main camera.
 * The speed is looked up afresh on each call, so a change in the settings takes effect on the next
 * step.
 */
#include "controls/cam_controller.h"

#include "common/pref_keys.h"
#include "platform/core/reflection.h"
#include "platform/world/camera.h"

#include <cmath>

namespace cb {

void CamController::describe(Describer<CamController>& d) {
    d.field("firstMoveSpeed", &CamController::firstMoveSpeed,
            "pan speed in world units per second while no camera speed has been set or saved");
}

float CamController::moveSpeed() {
    const float set = values().movespeed;
    // Any finite value but 0 counts as set, so a negative one is used and reverses the pan; the
    // stored value below must be above 0.
    if (std::isfinite(set) && set != 0) return set;
    Game& g = Game::current();
    const float stored = g.prefs().getFloat(std::string(keys::kCamMoveSpeed));
    if (std::isfinite(stored) && stored > 0) return stored;
    // The scene's first speed sits on its main camera.
    const Camera* cam = Camera::mainOf(g);
    const CamController* scene = cam ? cam->object().getComponent<CamController>() : nullptr;
    // A disabled component supplies no speed, and the resulting 0 makes panStep leave the camera
    // alone.
    return scene && scene->isActiveAndEnabled() && std::isfinite(scene->firstMoveSpeed) ? scene->firstMoveSpeed : 0.0f;
}

void CamController::panStep(const Held& held, Vec3 verticalAxis) {
    if (!held.left && !held.right && !held.up && !held.down) return;
    Camera* cam = Camera::main();
    if (!cam) return;
    SceneObject& o = cam->object();
    // At speed 20 and a frame of 0.05 seconds the camera moves 1 unit for each held direction.
    const float step = moveSpeed() * gameClock().deltaTime();
    if (!std::isfinite(step) || step == 0) return;
    // Each direction moves on its own, in this order, in the camera's own axes.
    const Quat q = o.rotation();
    const Vec3 right = q * Vec3::right();
    const Vec3 vertical = q * verticalAxis;
    if (held.left) o.setPosition(o.position() - right * step);
    if (held.right) o.setPosition(o.position() + right * step);
    if (held.up) o.setPosition(o.position() + vertical * step);
    if (held.down) o.setPosition(o.position() - vertical * step);
}

} // namespace cb
