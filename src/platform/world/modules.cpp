#include "platform/world/modules.h"

#include "platform/world/animation.h"
#include "platform/world/audio.h"
#include "platform/world/camera.h"
#include "platform/world/effects.h"
#include "platform/world/navigation.h"
#include "platform/world/physics.h"

namespace cb {

void registerWorldKinds() {
    // One line per module: its kinds.
    registerCameraKinds();
    registerPhysicsKinds();
    registerNavigationKinds();
    registerAnimationKinds();
    registerEffectsKinds();
    registerAudioKinds();
}

void installWorldServices(Game& game) {
    // One line per module: its service.
    installPhysics(game);
    installNavigation(game);
    installAnimation(game);
    installAudio(game);
}

} // namespace cb
