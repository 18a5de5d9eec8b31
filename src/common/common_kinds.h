#pragma once
// The game-wide component kinds (those every part of the game may use).

namespace cb {

void registerCommonKinds();

} // namespace cb
