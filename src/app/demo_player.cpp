/*
 * Plays a battle from outside through a ScenarioRunner, which advances frames and taps the world.
 * After startGame, each turn of the loop checks for an outcome, tries one deployment, then runs
 * about a second of game time. Progress is judged from shared manager state, such as gold and the
 * victory flag. The input source found on entry is put back on both ways out.
 */
#include "app/demo_player.h"

#include "campaign/castle.h"
#include "campaign/character_manager.h"
#include "campaign/manager.h"
#include "common/names.h"
#include "common/pref_keys.h"
#include "common/number_format.h"
#include "platform/automation/scenario.h"
#include "platform/core/game.h"

#include <cmath>

namespace cb {

namespace {

// Bundles the runner with the two counters that steer the next move: `deployments` picks the spot
// and `nextKind` the troop kind where the search begins.
struct Player {
    Game& game;
    float dt;
    std::ostream& out;
    ScenarioRunner runner;
    int deployments = 0;
    int nextKind = 0;

    std::string clock() const {
        char buf[32];
        std::snprintf(buf, sizeof buf, "[%6.1f s]", game.clock().time());
        return buf;
    }

    void frames(int n) { runner.runFrames(n); }
    // A tap on a world point through the main camera; false when the camera cannot see it.
    bool tapWorld(Vec3 p) { return runner.tapWorld(p); }

    // Where to deploy: a little in front of the player's castle, spread along its width.
    Vec3 deployPoint() {
        Vec3 castle{}, enemy{};
        int n = 0, m = 0;
        game.world().forEachWithTag(names::kPlayerCastle, [&](SceneObject& o) {
            castle += o.position();
            ++n;
        });
        game.world().forEachWithTag(names::kEnemyCastle, [&](SceneObject& o) {
            enemy += o.position();
            ++m;
        });
        // Positions are averaged because several objects may carry a castle's tag. With none
        // found, the sum stays at the origin and the division by zero is avoided.
        if (n) castle = castle / static_cast<float>(n);
        if (m) enemy = enemy / static_cast<float>(m);
        Vec3 towards = (enemy - castle).normalized();
        // A normalized direction has squared length 1, so a value under 0.5 means the two centres
        // gave no direction, and the x axis stands in.
        if (towards.sqrLength() < 0.5f) towards = Vec3::right();
        Vec3 side = Vec3::up().cross(towards).normalized();
        // Cycles through five places across the front, at -6, -3, 0, 3 and 6 units. With 6
        // deployments made, 6 % 5 - 2 is -1, which gives -3.
        float spread = static_cast<float>((deployments % 5) - 2) * 3.0f;
        Vec3 p = castle + towards * 12.0f + side * spread;
        p.y = castle.y;
        return p;
    }
};

} // namespace

DemoResult playDemoBattle(Game& game, float frameSeconds, double maxSeconds, std::ostream& out) {
    // Read before the runner is built, so that the value restored later is the caller's own.
    InputSource* previous = game.inputSource();
    Player p{game, frameSeconds, out, ScenarioRunner(game, frameSeconds, out)};
    DemoResult result;

    Game::Scope scope(game);
    auto* commander = game.world().findObjectOfType<CharacterManager>();
    auto* mission = game.world().findObjectOfType<Manager>();
    if (!commander || !mission) {
        out << "the demo needs a campaign battle scene (no commander or mission component in \"" << game.scenes().activeName()
            << "\")\n";
        game.setInputSource(previous);
        return result;
    }
    p.frames(1);
    out << p.clock() << " battle of level " << (game.prefs().getString("CurrentLevel").empty() ? "1" : game.prefs().getString("CurrentLevel"))
        << ": " << commander->troops.size() << " troop kinds, gold " << CharacterManager::shared().gold << "\n";
    invokeOperation(*mission, "startGame", nullptr);
    out << p.clock() << " start pressed\n";

    int lastEnemies = 0;
    double nextReport = 10;
    // Game time stands still while the time scale is 0, so the loop goes on through a pause rather
    // than counting it as the end. The unscaled limit below bounds that case: with 900 seconds it
    // gives up after 3600.
    while (game.clock().time() < maxSeconds || game.clock().timeScale() == 0) {
        if (Manager::shared().victory || Manager::shared().gameOver) break;
        if (game.clock().unscaledTime() > maxSeconds * 4) break;  // stopped clock without an outcome

        // Waves: report when the enemy count jumps.
        int enemies = static_cast<int>(game.world().findAllWithTag(names::kEnemy).size());
        // Compares with the previous turn, so a rise from 3 to 8 is reported and a slow trickle is
        // not.
        if (enemies >= lastEnemies + 5) out << p.clock() << " enemy wave: " << enemies << " enemies on the field\n";
        lastEnemies = enemies;

        // Deploy the next affordable troop kind of the soldier page, cheapest first when poor.
        auto& troops = commander->troops;
        int gold = CharacterManager::shared().gold;
        int chosen = -1;
        for (size_t k = 0; k < troops.size() && chosen < 0; ++k) {
            // Searches in rotation from nextKind and takes the first kind that has a button and is
            // affordable. Only the first 11 kinds take part: with 14 kinds and nextKind 10, the
            // order is 10, 0, 1. An empty list never enters the loop, so the divisor is at least
            // 1.
            int kind = (p.nextKind + static_cast<int>(k)) % static_cast<int>(std::min<size_t>(troops.size(), 11));
            if (troops[static_cast<size_t>(kind)].button && troops[static_cast<size_t>(kind)].troopCosts <= gold) chosen = kind;
        }
        if (chosen >= 0) {
            commander->selectUnit(chosen);
            Vec3 at = p.deployPoint();
            // A tap can land without deploying anything, so the drop in gold is taken as proof.
            // Otherwise both counters stay, and the next turn tries the same spot again.
            if (p.tapWorld(at) && CharacterManager::shared().gold < gold) {
                ++p.deployments;
                out << p.clock() << " deployed " << (troops[static_cast<size_t>(chosen)].deployableTroops ? troops[static_cast<size_t>(chosen)].deployableTroops->name() : "?")
                    << " for " << troops[static_cast<size_t>(chosen)].troopCosts << " gold, " << CharacterManager::shared().gold << " left\n";
                p.nextKind = chosen + 1;
            }
        }
        // About one second of game time: 60 frames at 1/60. At least one frame runs, so the clock
        // can move on every turn.
        p.frames(std::max(1, static_cast<int>(std::lround(1.0 / frameSeconds))));

        if (game.clock().time() >= nextReport) {
            nextReport += 10;
            out << p.clock() << " castles: player " << formatNumber(Castle::strength(game.world(), names::kPlayerCastle)) << ", enemy "
                << formatNumber(Castle::strength(game.world(), names::kEnemyCastle)) << "; units: "
                << game.world().findAllWithTag(names::kKnight).size() << " against " << game.world().findAllWithTag(names::kEnemy).size()
                << "; kills " << Manager::shared().enemiesKilled << "\n";
        }
    }
    result.victory = Manager::shared().victory;
    result.defeat = Manager::shared().gameOver;
    result.seconds = game.clock().time();
    result.deployments = p.deployments;
    out << p.clock() << " " << (result.victory ? "VICTORY" : result.defeat ? "DEFEAT" : "no outcome") << " after "
        << result.deployments << " deployments and " << Manager::shared().enemiesKilled << " kills";
    if (result.victory) out << "; \"" << keys::savedLevelForCurrentLevel(game.prefs().getString("CurrentLevel")) << "\" = " << game.prefs().getInt(keys::savedLevelForCurrentLevel(game.prefs().getString("CurrentLevel")));
    out << "\n";
    game.setInputSource(previous);
    return result;
}

} // namespace cb
