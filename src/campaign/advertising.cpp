#include "campaign/advertising.h"
#include "platform/core/reflection.h"

#include "platform/core/game.h"

namespace cb::advertising {

void request(std::string_view operation) {
    Game* game = Game::currentOrNull();
    const ComponentKind* kind = findKind(kComponentKind);
    if (!game || !kind) return;
    // A walk over every object: requests come a few times per battle (result panels, pause),
    // never per frame.
    for (SceneObject* o : game->world().allObjects()) {
        if (o->removing()) continue;
        if (Component* c = o->getComponent(*kind)) {
            std::string error = invokeOperation(*c, operation, nullptr);
            if (!error.empty()) game->log().line("advertising request refused: " + error);
            return;
        }
    }
}

} // namespace cb::advertising
