#include "online/initialize_game.h"

#include "common/names.h"
#include "common/reklam_script.h"
#include "online/battle_hold.h"
#include "online/castle_multiplayer.h"
#include "online/game_ui.h"
#include "platform/core/reflection.h"
#include "platform/world/animation.h"

namespace cb {

void InitializeGame::describe(Describer<InitializeGame>& d) {
    d.field("menuScene", &InitializeGame::menuScene, "scene loaded when the battle is abandoned")
        .field("startUI", &InitializeGame::startUI, "opening banner with an animation controller")
        .field("localPlayerName", &InitializeGame::localPlayerName, "labels for this player's nickname")
        .field("enemyPlayerName", &InitializeGame::enemyPlayerName, "labels for the opponent's nickname")
        .operation("LoadMenu", &InitializeGame::LoadMenu)
        .operation("StartGame", &InitializeGame::StartGame);
}

void InitializeGame::start() {
    Rooms* rooms = Rooms::of(game());
    if (!rooms || !rooms->isConnected()) {
        game().scenes().load(menuScene);
        return;
    }
    rooms->setStreamRate(kStreamRate);
    rooms->setSendRate(kSendRate);
    startSequence(StartUI());
}

Sequence InitializeGame::StartUI() {
    co_await wait(kStartDelay);
    // The joiner made its castle once it was in the room, after the master had already moved
    // to the battle: over a slow link that castle comes in later than the delay. "StartGame"
    // initialises the castles there are, so it waits for the castle of every player in the room.
    while (!everyCastleIn()) co_await nextFrame();
    Rooms* rooms = Rooms::of(game());
    if (rooms && rooms->isMasterClient())
        if (NetworkView* v = object().getComponent<NetworkView>()) v->rpc(kStartGame, RpcTarget::All);
}

bool InitializeGame::everyCastleIn() const {
    Rooms* rooms = Rooms::of(game());
    if (!rooms || !rooms->inRoom()) return true;  // nothing to wait for; the leave is handled elsewhere
    const std::vector<CastleMultiplayer*> castles = world().findObjectsOfType<CastleMultiplayer>();
    for (const RoomPlayer& p : rooms->players()) {
        bool in = false;
        for (const CastleMultiplayer* c : castles)
            if (const NetworkView* v = c->view(); v && v->ownerActor() == p.actor) in = true;
        if (!in) return false;
    }
    return true;
}

void InitializeGame::StartGame() {
    Rooms* rooms = Rooms::of(game());
    if (rooms && rooms->rpcSender() != rooms->masterActor()) {
        game().log().line("InitializeGame: refused \"StartGame\" not sent by the master client");
        return;
    }
    started_ = true;
    CastleMultiplayer::Shared& record = CastleMultiplayer::shared();
    record.killNoticesShown = record.ownUnitsLost = record.masterPartsBroken = record.clientPartsBroken = 0;
    for (CastleMultiplayer* c : world().findObjectsOfType<CastleMultiplayer>()) c->Initialize();
    startSequence(ShowStartUI());
}

Sequence InitializeGame::ShowStartUI() {
    Rooms* rooms = Rooms::of(game());
    const std::string own = rooms ? rooms->nickname() : std::string();
    std::string enemy;
    if (rooms)
        if (auto next = rooms->nextPlayer()) enemy = next->nickname;
    for (size_t i = 0; i < localPlayerName.size(); ++i) {
        setText(localPlayerName[i], own);
        if (i < enemyPlayerName.size()) setText(enemyPlayerName[i], enemy);
    }
    if (SceneObject* ui = startUI.get()) {
        if (Animator* a = ui->getComponent<Animator>()) a->setTrigger(names::kStartTrigger);
    }
    co_await wait(kBannerSeconds);
    setShown(startUI, false);
}

bool InitializeGame::BattleEnded() const {
    CastleMultiplayer* c = CastleMultiplayer::localController();
    return c && c->battleEnded;
}

void InitializeGame::onPlayerLeft(const RoomPlayer& player) {
    game().log().line("OnPlayerLeftRoom() " + player.nickname);
    // An opponent whose seat expired: the results say so before the room is left.
    if (BattleHold* hold = world().findObjectOfType<BattleHold>()) hold->opponentLeft(player);
    Rooms* rooms = Rooms::of(game());
    if (!rooms) return;
    if (BattleEnded()) CastleMultiplayer::leaveKeepingTheField(world(), *rooms);
    else rooms->leaveRoom();
}

void InitializeGame::onLeftRoom() {
    // Out of the room because this device's link is gone: the battle ends without a result.
    if (BattleHold* hold = world().findObjectOfType<BattleHold>()) hold->leftRoom();
    if (!BattleEnded()) LoadMenu();
}

void InitializeGame::LoadMenu() {
    ReklamScript::ShowVideoAd();
    game().scenes().load(menuScene);
}

} // namespace cb
