/*
 * Makes the component kinds of a campaign battle known to the engine's reflection, the shared
 * battle kinds first and the campaign's own after them. Lookups by kind name, such as findKind,
 * depend on a kind having been registered.
 */
#include "campaign/campaign_kinds.h"

#include "battle/battle_kinds.h"
#include "campaign/archer.h"
#include "campaign/battle_notices.h"
#include "campaign/button_stats.h"
#include "campaign/castle.h"
#include "campaign/character.h"
#include "campaign/character_manager.h"
#include "campaign/city_names.h"
#include "campaign/deploy_ground.h"
#include "campaign/enemy_spawner.h"
#include "campaign/env_manager.h"
#include "campaign/flags.h"
#include "campaign/level_caption.h"
#include "campaign/levelmenu.h"
#include "campaign/manager.h"
#include "campaign/mobile.h"
#include "campaign/camp_framing.h"
#include "campaign/shop.h"
#include "campaign/sky.h"
#include "campaign/small_components.h"
#include "campaign/unit_page_hint.h"
#include "campaign/walk_area.h"
#include "campaign/wave_manager.h"

namespace cb {

// The kindOf calls are made for their effect alone, and their results are dropped. A new campaign
// component needs its header included above and its own call here, unless
// registerSmallComponentKinds() already covers it.
void registerCampaignKinds() {
    registerBattleKinds();
    kindOf<EnemySpawner>();
    kindOf<Castle>();
    kindOf<Character>();
    kindOf<WalkArea>();
    kindOf<archer>();
    registerSmallComponentKinds();
    kindOf<CharacterManager>();
    kindOf<Manager>();
    kindOf<buttonStats>();
    kindOf<levelmenu>();
    kindOf<Mobile>();
    kindOf<EnvManager>();
    kindOf<WaveManager>();
    kindOf<CityNames>();
    kindOf<flags>();
    kindOf<Shop>();
    kindOf<LevelCaption>();
    kindOf<BattleNotices>();
    kindOf<Sky>();
    kindOf<DeployGround>();
    kindOf<GroundWording>();
    kindOf<UnitPageHint>();
    kindOf<CampFraming>();
}

} // namespace cb
