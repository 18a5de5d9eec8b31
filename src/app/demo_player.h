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

// Plays the loaded campaign battle until it ends or `maxSeconds` of game time have passed; with
// `quiet` only the outcome line is printed.
DemoResult playDemoBattle(Game& game, float frameSeconds, double maxSeconds, std::ostream& out, bool quiet = false);

// Plays the campaign levels `first` ... `last` in the battle scene on the game's one store, as a
// player would: before each battle it buys in the unit shop every troop it can afford, in roster
// order; a lost level is tried again up to `attempts` times in all. Prints one line per battle
// (level, title, outcome, time, gems earned and held, unlocks). True when every level was won.
bool playDemoCampaign(Game& game, float frameSeconds, double maxSeconds, int first, int last, int attempts,
                      std::ostream& out);

} // namespace cb
