#pragma once
// The interface library's kinds and services, for the engine's umbrella (platform/engine.h).

namespace cb {

class Game;

// Widgets, controls, layout groups and the joystick kit.
void registerUiKinds();
// The event system and the immediate-mode layer.
void installUiServices(Game& game);

} // namespace cb
