/*
 * Registers the engine, common and controls kinds on every call, but the two battle kinds once,
 * however many callers or threads arrive.
 */
#include "battle/battle_kinds.h"

#include "battle/arrow.h"
#include "battle/timed_removal.h"
#include "common/common_kinds.h"
#include "controls/controls_kinds.h"
#include "platform/engine.h"

#include <mutex>

namespace cb {

void registerBattleKinds() {
    registerEngineKinds();
    registerCommonKinds();
    registerControlsKinds();
    static std::once_flag once;
    std::call_once(once, [] {
        kindOf<Arrow>();
        kindOf<TimedRemoval>();
    });
}

} // namespace cb
