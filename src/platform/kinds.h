#pragma once
// The engine's own component kinds and services. Every module of the engine adds its kinds and
// its service here, so that a game has them all before its first scene loads.

namespace cb {

class Game;

// Makes every engine component kind known by name (idempotent).
void registerPlatformKinds();
// Adds the engine's services (physics, navigation, interface events, ...) to a new game.
void installPlatformServices(Game& game);

} // namespace cb
