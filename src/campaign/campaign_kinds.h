#pragma once
// Every component kind a campaign battle is made of: the engine's, the game-wide ones and the
// campaign's own. Idempotent; the application adds its own kinds after these.

namespace cb {

void registerCampaignKinds();

} // namespace cb
