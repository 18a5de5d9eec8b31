#pragma once
// The whole engine in one place: every module's component kinds and services. A game made with
// `makeGame` (or with options from `engineOptions`) has physics, navigation, animation, audio, the
// interface and the room service client before its first scene loads; `Game` itself knows none of them.

#include "platform/core/game.h"

#include <memory>

namespace cb {

// Makes every engine component kind known by name (idempotent).
void registerEngineKinds();
// Adds the engine's services (physics, navigation, animation, audio, interface events) to a game.
void installEngineServices(Game& game);
// `base` with the engine's kinds and services added to what it installs.
Game::Options engineOptions(Game::Options base = {});
std::unique_ptr<Game> makeGame(Game::Options options);

} // namespace cb
