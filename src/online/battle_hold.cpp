#include "online/battle_hold.h"

#include "online/castle_multiplayer.h"
#include "online/game_ui.h"
#include "online/initialize_game.h"
#include "platform/core/reflection.h"

#include <cmath>

namespace cb {

void BattleHold::describe(Describer<BattleHold>& d) {
    d.field("reasonLabel", &BattleHold::reasonLabel, "results panel text saying why a battle ended without a fight to the end");
}

void BattleHold::Record::describe(Describer<Record>& d) {
    d.field("holding", &Record::holding, "the battle stands still on this device")
        .field("endReason", &Record::endReason, "why the last battle ended, when not by a castle's fall")
        .field("opponentLeft", &Record::opponentLeft, "the opponent's seat expired in the last battle")
        .field("holds", &Record::holds, "times the last battle was held")
        .field("heldSeconds", &Record::heldSeconds, "real seconds the last battle stood held");
}

std::string BattleHold::waitingText(double seconds) {
    const long n = std::max(0L, static_cast<long>(std::ceil(seconds - 1e-6)));
    return kWaitingPrefix + std::to_string(n) + kWaitingSuffix;
}

void BattleHold::start() {
    record(game()) = Record{};
    setShown(reasonLabel, false);
}

bool BattleHold::battleRunning() const {
    InitializeGame* starter = world().findObjectOfType<InitializeGame>();
    if (!starter || !starter->startGameReceived()) return false;
    CastleMultiplayer* local = CastleMultiplayer::localController();
    return local && local->gameUI && !local->battleEnded;
}

void BattleHold::update() {
    refresh();
    if (Record& r = record(game()); r.holding) r.heldSeconds += game().clock().unscaledDeltaTime();
}

// The room events come before the frame steps: the battle stands from the frame in which the
// link or the seat went, whatever the order of the frame steps.
void BattleHold::onConnectionInterrupted() { refresh(); }
void BattleHold::onConnectionResumed() { refresh(); }
void BattleHold::onPlayerConnectionChanged(const RoomPlayer& player) {
    (void)player;
    refresh();
}

void BattleHold::refresh() {
    Rooms* rooms = Rooms::of(game());
    GameUI* ui = world().findObjectOfType<GameUI>();
    // Out of the room, a link taken up again only delivers the leave: nothing to hold or tell.
    const bool ownDown = rooms && rooms->isReconnecting() && rooms->inRoom();
    linkDown_ = ownDown;
    // The opponent whose seat is away, with the time the service keeps it.
    std::optional<double> awayLeft;
    if (rooms && rooms->inRoom() && !ownDown)
        for (const RoomPlayer& p : rooms->players())
            if (!p.isLocal && !p.active) {
                const double left = rooms->awaySecondsLeft(p.actor).value_or(rooms->settings().reconnectSeconds);
                awayLeft = awayLeft ? std::min(*awayLeft, left) : left;
            }
    const bool running = battleRunning();
    setHeld(running && (ownDown || awayLeft.has_value()));
    if (!ui) return;
    // The reconnecting label carries both notices.
    const bool show = ownDown || (running && awayLeft);
    if (shown(ui->reconnectingNotice) != show) setShown(ui->reconnectingNotice, show);
    if (show) setText(ui->reconnectingNotice, ownDown ? std::string(kReconnecting) : waitingText(*awayLeft));
}

void BattleHold::setHeld(bool on) {
    Record& r = record(game());
    Clock& clock = game().clock();
    if (on) {
        if (!r.holding) {
            ++r.holds;
            clockScale_ = clock.timeScale() > 0 ? clock.timeScale() : 1;
            game().log().line("BattleHold: the battle waits for a connection");
        }
        r.holding = true;
        // Held every frame: nothing else may start the clock while a player is away.
        if (clock.timeScale() != 0) clock.setTimeScale(0);
        return;
    }
    if (!r.holding) return;
    r.holding = false;
    clock.setTimeScale(clockScale_);
    game().log().line("BattleHold: the battle goes on");
}

void BattleHold::onDestroy() {
    if (record(game()).holding) setHeld(false);
}

void BattleHold::endWith(const char* reason, const char* text, bool victory) {
    CastleMultiplayer* local = CastleMultiplayer::localController();
    if (!local) return;
    Record& r = record(game());
    r.endReason = reason;
    GameUI* ui = local->gameUI.get();
    const bool master = local->master;
    // The master side's counters live on the master's own castle; the client side counted the
    // kills it was told of and its own units' deaths. masterWon as seen here: this device's
    // victory, or (no result) anything but a victory, which the title then replaces.
    const bool masterWon = victory == master;
    const CastleMultiplayer::Shared& seen = CastleMultiplayer::shared();
    if (master) local->EndBattleLocally(local->battleDuration, masterWon, local->masterKills, local->clientKills);
    else local->EndBattleLocally(local->battleDuration, masterWon, seen.ownUnitsLost, seen.killNoticesShown);
    setHeld(false);
    if (!ui) return;
    if (!victory) {
        setText(ui->battleResultTitle, kNoResultTitle);
        setImageColor(ui->battleResultPanel, local->loseColor);
    }
    setShown(ui->reconnectingNotice, false);
    setText(reasonLabel, text);
    setShown(reasonLabel, true);
}

void BattleHold::opponentLeft(const RoomPlayer& player) {
    if (player.active || !battleRunning()) return;
    // Its seat was away and the service gave it up: the remaining player wins.
    record(game()).opponentLeft = true;
    game().log().line("BattleHold: " + player.nickname + " did not come back; the battle ends");
    endWith(kOpponentLeft, kOpponentLeftText, true);
}

void BattleHold::leftRoom() {
    if (!linkDown_ || !battleRunning()) return;
    game().log().line("BattleHold: the connection to the room service is lost; the battle ends without a result");
    endWith(kConnectionLost, kConnectionLostText, false);
}

} // namespace cb
