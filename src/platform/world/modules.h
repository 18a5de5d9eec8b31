#pragma once
// The world library's kinds and services, for the engine's umbrella (platform/engine.h).

namespace cb {

class Game;

void registerWorldKinds();
void installWorldServices(Game& game);

} // namespace cb
