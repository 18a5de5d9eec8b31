#include "app/game_kinds.h"

#include "app/demo.h"
#include "campaign/campaign_kinds.h"
#include "frontend/frontend_kinds.h"

namespace cb {

void registerGameKinds() {
    registerCampaignKinds();
    registerFrontendKinds();
    demo::registerKinds();
}

} // namespace cb
