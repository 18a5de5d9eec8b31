/*
 * Drives battles through the game's own controls: playDemoBattle runs one loaded battle to its
 * outcome, and playDemoCampaign loads levels in turn, shops and hands each battle to it. The
 * battle loop works in passes of about one game second: check for an outcome, try one deployment,
 * try the bomb, then run frames. Success is judged from the commander's gold and bomb charge, not
 * from the tap alone. Progress between battles lives in the preferences store, which both
 * functions read, so the current level has to be stored before its scene is loaded.
 */
#include "app/demo_player.h"

#include "campaign/castle.h"
#include "campaign/character_manager.h"
#include "campaign/manager.h"
#include "campaign/shop.h"
#include "platform/ui/controls.h"
#include "platform/ui/graphics.h"
#include "common/names.h"
#include "common/pref_keys.h"
#include "common/number_format.h"
#include "platform/automation/scenario.h"
#include "platform/core/game.h"

#include <cmath>
#include <sstream>

namespace cb {

namespace {

// State of one battle run. The deployments count also picks the place of the next deployment, and
// nextKind is where the search for an affordable troop begins, so both change only after a
// deployment that went through.
struct Player {
    Game& game;
    float dt;
    std::ostream& out;
    ScenarioRunner runner;
    int deployments = 0;
    int bombs = 0;
    int nextKind = 0;
    double start = 0, unscaledStart = 0;  // the battle's own clock starts at its load

    double time() const { return game.clock().time() - start; }

    // The time is padded to six characters so that log lines stay aligned: 12.34 gives "[  12.3
    // s]".
    std::string clock() const {
        char buf[32];
        std::snprintf(buf, sizeof buf, "[%6.1f s]", time());
        return buf;
    }

    void frames(int n) { runner.runFrames(n); }
    // A tap on a world point through the main camera; false when the camera cannot see it.
    bool tapWorld(Vec3 p) { return runner.tapWorld(p); }

    // Where to deploy: a little in front of the player's castle, spread along its width.
    Vec3 deployPoint() {
        // Objects sharing a castle tag are averaged into one centre; castles at z -4 and 4 count
        // as one at z 0.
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
        // Without a tagged castle the sum stays at the origin, and the check avoids dividing by
        // zero.
        if (n) castle = castle / static_cast<float>(n);
        if (m) enemy = enemy / static_cast<float>(m);
        Vec3 towards = (enemy - castle).normalized();
        // A unit vector has squared length 1, so this catches the case where both centres coincide
        // and no direction exists; the player is then taken to face along x.
        if (towards.sqrLength() < 0.5f) towards = Vec3::right();
        Vec3 side = Vec3::up().cross(towards).normalized();
        // Five places in rotation, at -6, -3, 0, 3 and 6 units sideways. With 7 deployments made,
        // 7 % 5 - 2 is 0, the middle place.
        float spread = static_cast<float>((deployments % 5) - 2) * 3.0f;
        Vec3 p = castle + towards * 12.0f + side * spread;
        // The two castles may stand at different heights, which would tilt the direction; the
        // point is brought back to the level of the player's castle.
        p.y = castle.y;
        return p;
    }
};

} // namespace

DemoResult playDemoBattle(Game& game, float frameSeconds, double maxSeconds, std::ostream& out, bool quiet) {
    // Taken before the runner is made and put back on both ways out, so a caller with its own
    // runner can go on using it afterwards.
    InputSource* previous = game.inputSource();
    std::ostringstream discard;
    // Quiet silences the running log; the missing-scene message and the outcome line still go to
    // `out`.
    std::ostream& log = quiet ? static_cast<std::ostream&>(discard) : out;
    Player p{game, frameSeconds, log, ScenarioRunner(game, frameSeconds, log)};
    DemoResult result;
    // Subtracting the scene's age gives the moment of its load: a clock at 100 with a scene time
    // of 3 gives 97, so time() reads 3 even after earlier battles on the same clock.
    p.start = game.clock().time() - game.clock().sceneTime();
    p.unscaledStart = game.clock().unscaledTime();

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
    log << p.clock() << " battle of level " << (game.prefs().getString("CurrentLevel").empty() ? "1" : game.prefs().getString("CurrentLevel"))
        << ": " << commander->troops.size() << " troop kinds, gold " << CharacterManager::shared().gold << "\n";
    invokeOperation(*mission, "startGame", nullptr);
    log << p.clock() << " start pressed\n";

    int lastEnemies = 0;
    double nextReport = 10;
    // While the time scale is 0, game time stands still and cannot measure the limit, so the loop
    // goes on past it and leaves the end to the outcome or the unscaled limit below.
    while (p.time() < maxSeconds || game.clock().timeScale() == 0) {
        if (Manager::shared().victory || Manager::shared().gameOver) break;
        // Unscaled time passes even when game time does not. With maxSeconds at 300 the run gives
        // up after 1200 unscaled seconds.
        if (game.clock().unscaledTime() - p.unscaledStart > maxSeconds * 4) break;  // stopped clock without an outcome

        // Waves: report when the enemy count jumps.
        int enemies = static_cast<int>(game.world().findAllWithTag(names::kEnemy).size());
        // Compared with the previous pass, not with the last report: a rise from 3 to 8 is logged,
        // while 3, 6, 9 over three passes is not.
        if (enemies >= lastEnemies + 5) log << p.clock() << " enemy wave: " << enemies << " enemies on the field\n";
        lastEnemies = enemies;

        // Deploy the next affordable troop kind that has a button (both pages), in turn.
        auto& troops = commander->troops;
        int gold = CharacterManager::shared().gold;
        int chosen = -1;
        // Starts at nextKind and wraps round: with five kinds and nextKind 3 the order is 3, 4, 0,
        // 1, 2. An empty roster skips the loop, so the remainder by its size is not reached.
        for (size_t k = 0; k < troops.size() && chosen < 0; ++k) {
            int kind = (p.nextKind + static_cast<int>(k)) % static_cast<int>(troops.size());
            if (troops[static_cast<size_t>(kind)].button && troops[static_cast<size_t>(kind)].troopCosts <= gold) chosen = kind;
        }
        if (chosen >= 0) {
            commander->selectUnit(chosen);
            Vec3 at = p.deployPoint();
            // The tap alone does not prove a deployment; gold below the amount read earlier in
            // this pass does. Otherwise nextKind and the place stay as they are, and the next pass
            // starts its search from the same kind.
            if (p.tapWorld(at) && CharacterManager::shared().gold < gold) {
                ++p.deployments;
                log << p.clock() << " deployed " << (troops[static_cast<size_t>(chosen)].deployableTroops ? troops[static_cast<size_t>(chosen)].deployableTroops->name() : "?")
                    << " for " << troops[static_cast<size_t>(chosen)].troopCosts << " gold, " << CharacterManager::shared().gold << " left\n";
                p.nextKind = chosen + 1;
            }
        }
        // The bomb, once charged, on the enemy nearest the castle that stands on the deployment
        // ground (where the bomb can be dropped).
        if (commander->bombProgress() >= 1 && !commander->isPlacingBomb()) {
            // This is the next deployment point in front of the castle, so distances to enemies
            // are measured from there.
            Vec3 castle = p.deployPoint();
            SceneObject* nearest = nullptr;
            float best = 1e30f;
            game.world().forEachWithTag(names::kEnemy, [&](SceneObject& e) {
                float d = distance(e.position(), castle);
                // Enemies at x 4 or beyond are passed over however near they are. If none
                // qualifies, no bomb is placed and a later pass looks again.
                if (e.position().x < 4 && d < best) {
                    best = d;
                    nearest = &e;
                }
            });
            if (nearest) {
                // Copied before the bomb is placed, so the tap and the log line use the same spot
                // even if the enemy moves on.
                Vec3 at = nearest->position();
                commander->placeBomb();
                // The tap aims at height 0 whatever the enemy's own height. A charge back below 1
                // shows that the bomb was really used.
                if (p.tapWorld({at.x, 0, at.z}) && commander->bombProgress() < 1) {
                    ++p.bombs;
                    log << p.clock() << " bomb dropped at (" << formatNumber(at.x) << ", " << formatNumber(at.z) << ")\n";
                }
            }
        }
        // Frames in about one game second at normal speed: 0.02 gives 50. A frame longer than two
        // seconds would round to 0, so at least one frame runs and the loop keeps moving.
        p.frames(std::max(1, static_cast<int>(std::lround(1.0 / frameSeconds))));

        if (p.time() >= nextReport) {
            // Stepping from the planned time keeps reports from drifting: one made at 10.4 s is
            // followed by one due at 20, not 20.4.
            nextReport += 10;
            log << p.clock() << " castles: player " << formatNumber(Castle::strength(game.world(), names::kPlayerCastle)) << ", enemy "
                << formatNumber(Castle::strength(game.world(), names::kEnemyCastle)) << "; units: "
                << game.world().findAllWithTag(names::kKnight).size() << " against " << game.world().findAllWithTag(names::kEnemy).size()
                << "; kills " << Manager::shared().enemiesKilled << "\n";
        }
    }
    result.victory = Manager::shared().victory;
    result.defeat = Manager::shared().gameOver;
    result.seconds = p.time();
    result.deployments = p.deployments;
    // Neither flag set means that the run hit one of its time limits.
    out << p.clock() << " " << (result.victory ? "VICTORY" : result.defeat ? "DEFEAT" : "no outcome") << " after "
        << result.deployments << " deployments and " << Manager::shared().enemiesKilled << " kills";
    if (result.victory) out << "; \"" << keys::savedLevelForCurrentLevel(game.prefs().getString("CurrentLevel")) << "\" = " << game.prefs().getInt(keys::savedLevelForCurrentLevel(game.prefs().getString("CurrentLevel")));
    out << "\n";
    game.setInputSource(previous);
    return result;
}

} // namespace cb

namespace cb {

namespace {

// Buys, through the shop's own buttons, every locked troop the stored gems pay for, in roster
// order; returns the names bought.
std::vector<std::string> shopBeforeBattle(Game& game, ScenarioRunner& runner) {
    // Without a shop or commander in the scene nothing is bought, and the battle can still be
    // played.
    std::vector<std::string> bought;
    Shop* shop = game.world().findObjectOfType<Shop>();
    CharacterManager* commander = game.world().findObjectOfType<CharacterManager>();
    if (!shop || !commander) return bought;
    shop->openPanel();
    runner.runFrames(1);
    SceneObject* panel = shop->buttonPanel.get();
    Button* unlock = shop->unlockButton ? shop->unlockButton->getComponent<Button>() : nullptr;
    // Troop 0 is left out because it needs no purchase; the closing summary likewise counts it as
    // owned. The panel's buttons are found by child name, the troop's index as text, such as "3".
    for (size_t i = 1; panel && unlock && i < commander->troops.size(); ++i) {
        const int32_t index = static_cast<int32_t>(i);
        if (shop->unlocked(index)) continue;
        SceneObject* b = panel->findChild(std::to_string(index));
        Button* button = b ? b->getComponent<Button>() : nullptr;
        if (!button) continue;
        // Pressing a troop's button comes first, since the unlock button's state is then read as
        // the answer for that troop.
        button->press();
        // Ends the shopping altogether, so troops further down the roster are not tried, even
        // cheaper ones.
        if (!unlock->interactable) break;  // the next troop costs more than the gems held
        unlock->press();
        const auto& t = commander->troops[i].deployableTroops;
        bought.push_back(t && t->root() ? t->root()->name() : std::to_string(index));
    }
    shop->closePanel();
    runner.runFrames(1);
    return bought;
}

std::string joined(const std::vector<std::string>& names) {
    std::string s;
    for (const auto& n : names) s += (s.empty() ? "" : ", ") + n;
    return s.empty() ? "-" : s;
}

} // namespace

// A level lost on all its attempts does not stop the campaign; it just makes the result false. A
// scene that cannot be loaded ends the run at once, without the closing summary. With `first`
// above `last` nothing is played and the result is true.
bool playDemoCampaign(Game& game, float frameSeconds, double maxSeconds, int first, int last, int attempts,
                      std::ostream& out) {
    Game::Scope scope(game);
    std::ostringstream discard;
    ScenarioRunner runner(game, frameSeconds, discard);
    bool allWon = true;
    char line[256];
    out << "level  title            try  outcome   time s  gems +  gems held  bought before the battle\n";
    for (int level = first; level <= last; ++level) {
        bool won = false;
        for (int attempt = 1; attempt <= attempts && !won; ++attempt) {
            // Stored before the load because the battle scene sets up its castles for the current
            // level. Loading again for each attempt gives a retry a fresh battle.
            game.prefs().setString(std::string(keys::kCurrentLevel), std::to_string(level));
            if (!game.scenes().loadNow(std::string(names::kSceneBattle))) return false;
            runner.runFrames(1);
            std::vector<std::string> bought = shopBeforeBattle(game, runner);
            // Read after the shopping, so the gain leaves out what was spent: 50 held, 30 spent
            // and 45 at the end shows +25, not -5.
            const int before = game.prefs().getInt(std::string(keys::kGems));
            std::string title;
            if (SceneObject* t = game.world().find("Title"))
                if (Text* text = t->getComponent<Text>()) title = text->text;
            DemoResult r = playDemoBattle(game, frameSeconds, maxSeconds, discard, true);
            runner.runFrames(2);  // the shop pays its award in the frame after the outcome
            const int after = game.prefs().getInt(std::string(keys::kGems));
            won = r.victory;
            // A very long title is cut at the buffer's size rather than written past it.
            std::snprintf(line, sizeof line, "%5d  %-15s  %3d  %-8s  %6.1f  %6d  %9d  ", level, title.c_str(), attempt,
                          r.victory ? "VICTORY" : r.defeat ? "DEFEAT" : "NONE", r.seconds, after - before, after);
            out << line << joined(bought) << "\n";
        }
        allWon = allWon && won;
    }
    std::string units;
    // Read from the scene loaded last. Troops other than the first count as owned when their
    // stored value is 1.
    if (auto* commander = game.world().findObjectOfType<CharacterManager>())
        for (size_t i = 0; i < commander->troops.size(); ++i)
            if (i == 0 || game.prefs().getInt(keys::unit(static_cast<int32_t>(i))) == 1) {
                const auto& t = commander->troops[i].deployableTroops;
                units += (units.empty() ? "" : ", ") + (t && t->root() ? t->root()->name() : std::to_string(i));
            }
    out << "troops owned at the end: " << units << "; gems " << game.prefs().getInt(std::string(keys::kGems)) << "\n";
    return allWon;
}

} // namespace cb
