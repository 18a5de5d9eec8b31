#pragma once
// Every component kind of the game, made known by name before any scene loads.

namespace cb {

void registerGameKinds();

} // namespace cb
