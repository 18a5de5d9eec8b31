#include "campaign/campaign_kinds.h"

#include "campaign/archer.h"
#include "campaign/arrow.h"
#include "campaign/button_stats.h"
#include "campaign/castle.h"
#include "campaign/character.h"
#include "campaign/character_manager.h"
#include "campaign/enemy_spawner.h"
#include "campaign/levelmenu.h"
#include "campaign/manager.h"
#include "campaign/mobile.h"
#include "campaign/small_components.h"
#include "campaign/walk_area.h"
#include "common/common_kinds.h"
#include "controls/controls_kinds.h"
#include "platform/engine.h"

namespace cb {

void registerCampaignKinds() {
    registerEngineKinds();
    registerCommonKinds();
    registerControlsKinds();
    kindOf<EnemySpawner>();
    kindOf<Castle>();
    kindOf<Character>();
    kindOf<WalkArea>();
    kindOf<archer>();
    kindOf<Arrow>();
    registerSmallComponentKinds();
    kindOf<CharacterManager>();
    kindOf<Manager>();
    kindOf<buttonStats>();
    kindOf<levelmenu>();
    kindOf<Mobile>();
}

} // namespace cb
