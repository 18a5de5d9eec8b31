#include "app/game_kinds.h"

#include "app/demo.h"
#include "campaign/campaign_kinds.h"
#include "platform/kinds.h"

namespace cb {

void registerGameKinds() {
    registerPlatformKinds();
    demo::registerKinds();
    registerCampaignKinds();
}

} // namespace cb
