#include "campaign/campaign_kinds.h"

#include "campaign/castle.h"
#include "campaign/enemy_spawner.h"
#include "campaign/small_components.h"

namespace cb {

void registerCampaignKinds() {
    kindOf<EnemySpawner>();
    kindOf<Castle>();
    registerSmallComponentKinds();
}

} // namespace cb
