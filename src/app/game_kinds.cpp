#include "app/game_kinds.h"

#include "app/demo.h"
#include "app/reklam_script.h"
#include "campaign/campaign_kinds.h"
#include "platform/engine.h"

namespace cb {

void registerGameKinds() {
    registerEngineKinds();
    demo::registerKinds();
    kindOf<ReklamScript>();
    registerCampaignKinds();
}

} // namespace cb
