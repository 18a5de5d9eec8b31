#pragma once
// A simple built-in player for the headless demo: presses start, deploys troops steadily with
// taps on the battle ground in front of its own castle, and prints the course of the battle
// (waves, deployments, castle strengths, the outcome).

#include <ostream>
#include <string>

namespace cb {

class Game;

struct DemoResult {
    bool victory = false;
    bool defeat = false;
    double seconds = 0;  // game time when the battle ended (or the run gave up)
    int deployments = 0;
};

// Plays the loaded campaign battle until it ends or `maxSeconds` of game time have passed.
DemoResult playDemoBattle(Game& game, float frameSeconds, double maxSeconds, std::ostream& out);

} // namespace cb
