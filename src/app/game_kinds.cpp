#include "app/game_kinds.h"

#include "app/demo.h"
#include "platform/kinds.h"

namespace cb {

void registerGameKinds() {
    registerPlatformKinds();
    demo::registerKinds();
}

} // namespace cb
