#pragma once
// Every component kind of the campaign battle.

namespace cb {

void registerCampaignKinds();

} // namespace cb
