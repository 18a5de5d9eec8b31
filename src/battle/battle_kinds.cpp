#include "battle/battle_kinds.h"

#include "common/common_kinds.h"
#include "controls/controls_kinds.h"
#include "platform/engine.h"

namespace cb {

void registerBattleKinds() {
    registerEngineKinds();
    registerCommonKinds();
    registerControlsKinds();
}

} // namespace cb
