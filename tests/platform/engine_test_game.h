#pragma once
// A test game with the whole engine installed: physics, navigation, animation, audio, interface.

#include "platform/engine.h"
#include "test_game.h"

namespace cb::test {

inline Game::Options engineTestOptions(uint64_t seed = 1) { return engineOptions(testOptions(seed)); }

} // namespace cb::test
