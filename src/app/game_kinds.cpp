/*
 * Gathers the registration of the campaign, front end, online and demo kinds behind a single call,
 * demos last.
 */
#include "app/game_kinds.h"

#include "app/demo.h"
#include "app/rooms_demo.h"
#include "campaign/campaign_kinds.h"
#include "frontend/frontend_kinds.h"
#include "online/online_kinds.h"

namespace cb {

void registerGameKinds() {
    registerCampaignKinds();
    registerFrontendKinds();
    registerOnlineKinds();
    demo::registerKinds();
    demo::registerRoomsDemoKinds();
}

} // namespace cb
