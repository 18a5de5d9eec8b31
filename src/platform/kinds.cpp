#include "platform/kinds.h"

#include "platform/game.h"

namespace cb {

void registerPlatformKinds() {
    // One line per engine module: its kinds.
}

void installPlatformServices(Game& game) {
    // One line per engine module: its service.
    (void)game;
}

} // namespace cb
