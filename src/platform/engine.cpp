/*
 * Gathers the world, interface and room modules into one install hook, which makeGame hands to
 * Game, so that a caller's own hook runs with them already in place.
 */
#include "platform/engine.h"

#include "platform/rooms/rooms.h"
#include "platform/ui/modules.h"
#include "platform/world/modules.h"

namespace cb {

void registerEngineKinds() {
    registerWorldKinds();
    registerUiKinds();
    registerRoomsKinds();
}

void installEngineServices(Game& game) {
    installWorldServices(game);
    installUiServices(game);
    installRooms(game);
}

Game::Options engineOptions(Game::Options base) {
    // Moved out first, because the next statement overwrites base.install.
    auto before = std::move(base.install);
    base.install = [before = std::move(before)](Game& game) {
        registerEngineKinds();
        installEngineServices(game);
        if (before) before(game);
    };
    return base;
}

std::unique_ptr<Game> makeGame(Game::Options options) { return std::make_unique<Game>(engineOptions(std::move(options))); }

} // namespace cb
