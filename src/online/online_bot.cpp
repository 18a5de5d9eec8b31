#include "online/online_bot.h"

#include "common/names.h"
#include "online/castle_multiplayer.h"
#include "online/game_ui.h"
#include "online/initialize_game.h"
#include "online/main_menu.h"
#include "online/unit.h"
#include "platform/automation/scenario.h"
#include "platform/core/game.h"
#include "platform/rooms/rooms.h"
#include "platform/ui/graphics.h"

#include <chrono>
#include <functional>
#include <sstream>
#include <cmath>
#include <limits>
#include <thread>

namespace cb {

namespace {

std::string textOf(const Ref<SceneObject>& o) {
    SceneObject* obj = o.get();
    Text* t = obj ? obj->getComponentInChildren<Text>(true) : nullptr;
    return t ? t->text : std::string();
}

// Attempts at finding a battle (connecting, joining, waiting for the opponent) before the bot
// gives up.
constexpr int kBotAttempts = 8;

// Why the battle ended, as the results panel says it under its title ("The opponent left"), in the
// report's lower case; empty when the panel gives no reason (the castles decided it).
std::string reasonOf(const GameUI& ui) {
    SceneObject* panel = ui.battleResultPanel.get();
    SceneObject* label = panel ? panel->findChild("Battle result reason") : nullptr;
    if (!label || !label->activeInHierarchy()) return {};
    std::string text = textOf(Ref<SceneObject>(label));
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

// One line of the report, written whole and flushed when the statement ends: a report going to a
// file keeps every line up to the moment the process ends, however it ends.
class Line {
public:
    Line(std::ostream& out, const std::string& start) : out_(out) { buf_ << start; }
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;
    ~Line() {
        buf_ << '\n';
        out_ << buf_.str() << std::flush;
    }
    template <class T>
    Line& operator<<(const T& v) {
        buf_ << v;
        return *this;
    }

private:
    std::ostream& out_;
    std::ostringstream buf_;
};

struct Bot {
    Game& game;
    float dt;
    double speed;
    std::ostream& out;
    const std::function<bool()>& stop;
    ScenarioRunner runner;
    std::chrono::steady_clock::time_point began = std::chrono::steady_clock::now();
    double gameAtStart = 0;
    int nextKind = 0;
    float waveGold = 0;
    bool spending = false;
    OnlineBotResult result;

    Line say() const { return Line(out, clock() + " "); }
    bool stopped() const { return stop && stop(); }
    std::string clock() const {
        char buf[32];
        std::snprintf(buf, sizeof buf, "[%6.1f s]", game.clock().time());
        return buf;
    }
    // One frame, then a wait until real time has caught up with game time. Time lost to a stall
    // (the process stopped, a loaded machine) is not made up with a burst of frames: the game
    // goes on from where it stood, as a game in a window does.
    void frame() {
        runner.runFrames(1);
        if (speed <= 0) return;
        const double due = (game.clock().unscaledTime() - gameAtStart) / speed;
        auto at = began + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(due));
        const auto now = std::chrono::steady_clock::now();
        if (now - at > std::chrono::milliseconds(250)) {
            began += now - at;
            at = now;
        }
        std::this_thread::sleep_until(at);
    }
    Vec3 deployPoint(const CastleMultiplayer& c) const {
        const float cx = c.object().position().x;
        const float side = cx < 0 ? 1.0f : -1.0f;  // towards the middle
        const float spread = static_cast<float>((result.deployments % 5) - 2) * 4.0f;
        return {cx + side * 14.0f, 0, spread};
    }
    SceneObject* enemyNearest(const CastleMultiplayer& c) const {
        const std::string& tag = c.master ? c.clientUnit : c.masterClientUnit;
        SceneObject* best = nullptr;
        float bestD = std::numeric_limits<float>::infinity();
        for (SceneObject* o : game.world().findAllWithTag(tag)) {
            float d = distance(o->position(), c.object().position());
            if (d < bestD) {
                bestD = d;
                best = o;
            }
        }
        return best;
    }
};

} // namespace

OnlineBotResult playOnlineBot(Game& game, float frameSeconds, double maxSeconds, double speed, std::ostream& out,
                              const std::function<bool()>& stop) {
    InputSource* previous = game.inputSource();
    Bot b{game, frameSeconds, speed, out, stop, ScenarioRunner(game, frameSeconds, out)};
    Game::Scope scope(game);
    b.gameAtStart = game.clock().unscaledTime();
    Rooms* rooms = Rooms::of(game);
    b.frame();
    MainMenu* menu = game.world().findObjectOfType<MainMenu>();
    if (!rooms || !menu) {
        Line(out, "") << "the bot starts from the online entry screen (\"" << names::kSceneStartMenu << "\")";
        game.setInputSource(previous);
        return b.result;
    }
    if (rooms->nickname().empty()) rooms->setNickname("Bot");
    b.say() << rooms->nickname() << " looks for a battle";
    menu->Battle();

    bool announcedStart = false, wasInRoom = false, signalled = false;
    std::string room;  // the room last announced
    int attempts = 1;
    double retryAt = -1;
    std::string notice;
    double nextReport = 10;
    while (game.clock().unscaledTime() - b.gameAtStart < maxSeconds) {
        if (b.stopped()) {
            signalled = true;
            break;
        }
        b.frame();
        if (rooms->inRoom() && rooms->roomName() != room) {
            room = rooms->roomName();
            wasInRoom = true;
            b.say() << "in room " << room << (rooms->isMasterClient() && rooms->playerCount() == 1 ? " (made it, waiting)" : " (joined)");
        }
        // Before the battle, a failed attempt is tried again, as a player presses "Battle" again:
        // back on the entry screen with nothing under way (the service out of reach, or the room
        // lost while waiting; the waiting room's own looking elsewhere is no failure).
        MainMenu* entry = announcedStart ? nullptr : game.world().findObjectOfType<MainMenu>();
        if (entry && !entry->isConnecting() && !rooms->inRoom() && !rooms->isConnecting() && !game.scenes().pending()) {
            const double now = game.clock().unscaledTime() - b.gameAtStart;
            if (retryAt < 0) {
                std::string cause;
                for (auto& e : rooms->events())
                    if (e.kind == RoomEvent::Kind::Disconnected || e.kind == RoomEvent::Kind::LeftRoom) cause = e.text;
                if (attempts >= kBotAttempts) {
                    b.say() << "no battle after " << attempts << " attempts" << (cause.empty() ? "" : " (" + cause + ")");
                    break;
                }
                b.say() << (wasInRoom ? "out of the room before the battle" : "could not reach the room service")
                        << (cause.empty() ? "" : " (" + cause + ")") << "; trying again";
                retryAt = now + 2;
            } else if (now >= retryAt) {
                retryAt = -1;
                ++attempts;
                room.clear();
                wasInRoom = false;
                entry->Battle();
            }
            continue;
        }
        // The results panel: the battle is over (the castles go with the room right after).
        GameUI* ui = game.world().findObjectOfType<GameUI>();
        if (ui) {
            // What the player is told while the battle waits for a connection.
            const std::string now = shown(ui->reconnectingNotice) ? textOf(ui->reconnectingNotice) : std::string();
            if (now != notice) {
                if (!now.empty()) b.say() << "notice: " << now;
                else if (!notice.empty()) b.say() << "notice gone";
                notice = now;
            }
        }
        if (ui && shown(ui->battleResultPanel)) {
            b.result.finished = true;
            b.result.title = textOf(ui->battleResultTitle);
            b.result.duration = textOf(ui->battleResultDuration);
            b.result.killedEnemies = textOf(ui->battleResultKilledEnemies);
            b.result.killedAllies = textOf(ui->battleResultKilledAllies);
            b.result.won = b.result.title == "VICTORY";
            b.result.reason = reasonOf(*ui);
            b.result.masterWon = b.result.won == b.result.master;
            const CastleMultiplayer::Shared& record = CastleMultiplayer::shared();
            b.result.killNotices = record.killNoticesShown;
            b.result.ownBroken = b.result.master ? record.masterPartsBroken : record.clientPartsBroken;
            b.result.enemyBroken = b.result.master ? record.clientPartsBroken : record.masterPartsBroken;
            break;
        }
        CastleMultiplayer* c = CastleMultiplayer::localController();
        if (!c) {
            // Out of the room without a result once the battle was on (the opponent left, or the
            // connection failed). Before it, whatever fails leads back to the entry screen, and
            // the bot tries again from there (above).
            if (announcedStart && !rooms->inRoom()) break;
            continue;
        }
        b.result.master = c->master;
        if (!c->gameUI) continue;
        if (!announcedStart) {
            announcedStart = true;
            b.result.master = c->master;
            b.say() << "battle started as the " << (c->master ? "master" : "client") << " side, castle at x = " << c->object().position().x;
        }
        // The bomb on the enemy nearest the own castle, whenever charged.
        if (c->bombProgress >= 1)
            if (SceneObject* enemy = b.enemyNearest(*c)) {
                c->PlaceBomb();
                Vec3 at = enemy->position();
                // A tap runs frames, in which the battle may end and its controller go.
                const bool tapped = b.runner.tapWorld(at);
                if (CastleMultiplayer::localController() != c) continue;
                if (tapped && c->bombProgress < 1) {
                    ++b.result.bombs;
                    b.say() << "bomb dropped at (" << at.x << ", " << at.z << ")";
                }
            }
        // Gold is saved up for a wave (its size drawn from the game's seeded source), then spent at
        // once: the next affordable kind of the first eleven, in turn.
        if (b.waveGold <= 0) b.waveGold = game.random().range(200.0f, 1000.0f);
        if (!b.spending && c->gold >= std::min(b.waveGold, c->maxGold)) b.spending = true;
        const size_t kinds = b.spending ? std::min<size_t>(c->troops.size(), 11) : 0;
        int chosen = -1;
        for (size_t k = 0; k < kinds && chosen < 0; ++k) {
            int kind = (b.nextKind + static_cast<int>(k)) % static_cast<int>(kinds);
            if (static_cast<float>(c->troops[static_cast<size_t>(kind)].troopCosts) <= c->gold) chosen = kind;
        }
        if (b.spending && chosen < 0) {
            b.spending = false;
            b.waveGold = 0;
        }
        if (chosen >= 0) {
            c->SelectUnit(chosen);
            const float before = c->gold;
            const bool tapped = b.runner.tapWorld(b.deployPoint(*c));
            if (CastleMultiplayer::localController() != c) continue;
            if (tapped && c->gold < before) {
                if (c->gold < 100) {
                    b.spending = false;
                    b.waveGold = 0;
                }
                ++b.result.deployments;
                b.nextKind = chosen + 1;
                const auto& t = c->troops[static_cast<size_t>(chosen)].deployableTroops;
                b.say() << "deployed " << (t ? t->name() : "?") << ", " << c->gold << " gold left";
            }
        }
        if (c->battleDuration >= nextReport) {
            nextReport += 10;
            CastleMultiplayer* m = c->master ? c : nullptr;
            for (CastleMultiplayer* any : game.world().findObjectsOfType<CastleMultiplayer>())
                if (any->masterSide()) m = any;
            if (m)
                b.say() << "castles: master side " << static_cast<long>(m->masterCastleStrength) << ", client side "
                        << static_cast<long>(m->clientCastleStrength) << "; units " << game.world().findAllWithTag(c->masterClientUnit).size()
                        << " against " << game.world().findAllWithTag(c->clientUnit).size() << (rooms->isReconnecting() ? "; reconnecting" : "");
        }
    }
    // A while on the results panel, in real time (the network's own): what this device still has
    // to send (the end of the battle, leaving the room) goes out before the process ends: it waits
    // until the server has confirmed its leave, which comes after the end of the battle it sent.
    // A device still sharing its room waits for the opponent to leave it, which the opponent does
    // once it has the end of the battle, so a slow or lossy link still delivers it; a bound keeps
    // a silent opponent or server from holding the process.
    {
        const auto begin = std::chrono::steady_clock::now();
        const auto frameTime = std::chrono::duration<double>(frameSeconds);
        auto waited = [&] { return std::chrono::steady_clock::now() - begin; };
        if (signalled) {
            // Asked to stop: out of the room at once, so the opponent hears a leave rather than
            // waiting out a kept seat; the leave goes before the connection is closed.
            b.say() << "stopping on a signal; leaving the room";
            if (rooms->inRoom()) rooms->leaveRoom();
            rooms->disconnect();
        }
        while (!signalled && (waited() < std::chrono::seconds(1) ||
               (b.result.finished && (rooms->leavePending() || (rooms->inRoom() && rooms->playerCount() > 1)) &&
                waited() < std::chrono::seconds(20)))) {
            if (b.stopped()) break;
            b.runner.runFrames(1);
            std::this_thread::sleep_for(frameTime);
        }
    }
    b.result.seconds = game.clock().time();
    b.result.stopped = signalled;
    b.result.decided = b.result.finished && (b.result.title == "VICTORY" || b.result.title == "DEFEAT");
    if (b.result.decided)
        b.say() << "RESULT " << b.result.title << " as the " << (b.result.master ? "master" : "client") << " side; "
                << (b.result.masterWon ? "the master side won" : "the client side won") << "; duration " << b.result.duration
                << ", enemies killed " << b.result.killedEnemies << ", units lost " << b.result.killedAllies << "; "
                << b.result.deployments << " deployments, " << b.result.bombs << " bombs; kill notices " << b.result.killNotices
                << "; broken parts: own " << b.result.ownBroken << ", enemy " << b.result.enemyBroken
                << (b.result.reason.empty() ? "" : "; " + b.result.reason);
    else if (b.result.finished)
        b.say() << "RESULT NONE (" << (b.result.reason.empty() ? b.result.title : b.result.reason) << ")";
    else
        b.say() << "RESULT NONE (" << (signalled ? "stopped on a signal; the room was left" : wasInRoom ? "the room was left before the end" : "no battle")
                << ")";
    game.setInputSource(previous);
    return b.result;
}

} // namespace cb
