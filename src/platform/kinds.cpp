#include "platform/kinds.h"

#include "platform/animation.h"
#include "platform/audio.h"
#include "platform/camera.h"
#include "platform/effects.h"
#include "platform/game.h"
#include "platform/navigation.h"
#include "platform/physics.h"
#include "platform/ui.h"
#include "platform/ui_layout.h"

namespace cb {

void registerPlatformKinds() {
    // One line per engine module: its kinds.
    registerCameraKinds();
    registerPhysicsKinds();
    registerNavigationKinds();
    registerAnimationKinds();
    registerEffectsKinds();
    registerAudioKinds();
    registerUiKinds();
    registerLayoutKinds();
}

void installPlatformServices(Game& game) {
    // One line per engine module: its service.
    installPhysics(game);
    installNavigation(game);
    installAnimation(game);
    installAudio(game);
    installUiServices(game);
}

} // namespace cb
