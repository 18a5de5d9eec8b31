#pragma once
// A practice opponent for the online battle: from "Start Menu" it joins an open room (or makes
// one and waits), then plays its side with the demo player's rules: it deploys the next
// affordable unit kind with taps on its own half in front of its castle, drops the bomb on the
// enemy unit nearest its castle whenever it is charged, and prints the course of the battle and
// its result. Game time is paced to real time (times `speed`), so that it plays fair against a
// game in a window.

#include <functional>
#include <ostream>
#include <string>

namespace cb {

class Game;

struct OnlineBotResult {
    bool finished = false;   // the results panel was shown
    bool decided = false;    // ... with a winner (VICTORY or DEFEAT), not "NO RESULT"
    bool stopped = false;    // a signal stopped the bot (it left its room first)
    bool won = false;
    bool masterWon = false;  // the same on both devices of one battle
    bool master = false;
    double seconds = 0;      // game time when it stopped
    int deployments = 0, bombs = 0;
    int killNotices = 0;                // notices of the opponent's losses shown here
    int ownBroken = 0, enemyBroken = 0;  // castle parts broken, as this device last saw them
    std::string title, duration, killedEnemies, killedAllies;
    std::string reason;  // the panel's reason for the end, lower case ("the opponent left"); empty for a castle's fall
};

// Every line of the report is flushed as it is written; the last one is the result: "RESULT VICTORY
// ..." or "RESULT DEFEAT ..." (with the reason, such as "the opponent left", at its end), or
// "RESULT NONE (why)". `stop`, asked every frame, ends the bot early: it leaves its room and
// disconnects before it returns.
OnlineBotResult playOnlineBot(Game& game, float frameSeconds, double maxSeconds, double speed, std::ostream& out,
                              const std::function<bool()>& stop = {});

} // namespace cb
