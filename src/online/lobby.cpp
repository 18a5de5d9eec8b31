#include "online/lobby.h"

#include "online/castle_multiplayer.h"
#include "platform/core/reflection.h"

namespace cb {

void Lobby::describe(Describer<Lobby>& d) {
    d.field("menuScene", &Lobby::menuScene, "scene loaded when not connected or after leaving")
        .field("gameScene", &Lobby::gameScene, "the battle scene")
        .field("castlePrefab", &Lobby::castlePrefab, "castle template; its name is the network resource")
        .field("master", &Lobby::master, "this device is the master client")
        .operation("LeaveRoom", &Lobby::LeaveRoom);
}

// At creation, before the master client's load of the battle can arrive: this device may follow
// it there.
void Lobby::awake() {
    if (Rooms* rooms = Rooms::of(game())) rooms->allowSyncScene(gameScene);
}

void Lobby::start() {
    Rooms* rooms = Rooms::of(game());
    if (!rooms || !rooms->isConnected()) {
        game().scenes().load(menuScene);
        return;
    }
    master = rooms->isMasterClient();
    if (castlePrefab && !CastleMultiplayer::shared().LocalCastle) makeCastle();
    // A friend's room comes here full (the friend came in on the entry screen): no one else is
    // to enter, so the battle starts now.
    if (master && rooms->playerCount() >= rooms->maxPlayers()) startBattle();
}

void Lobby::startBattle() {
    Rooms* rooms = Rooms::of(game());
    // A room in battle takes no one new: a player who comes later (after a leave or the end)
    // would find a battle that is not theirs, and keep the leavers from meeting anyone else.
    rooms->setRoomOpen(false);
    rooms->loadScene(gameScene);
}

void Lobby::makeCastle() {
    Rooms* rooms = Rooms::of(game());
    if (!rooms || !castlePrefab) return;
    const SceneObject* root = castlePrefab->root();
    Vec3 p = root ? root->localPosition() : Vec3{};
    Quat q = Quat::angleAxis(180, Vec3::up());
    if (!master) {
        p.x = -p.x;
        q = Quat::identity();
    }
    rooms->instantiate(castlePrefab->name(), p, q, 0);
}

void Lobby::onMasterClientSwitched(const RoomPlayer& newMaster) {
    (void)newMaster;
    Rooms* rooms = Rooms::of(game());
    const bool now = rooms && rooms->isMasterClient();
    if (now == master) return;
    master = now;
    // The castle was made for the other side's place: make it again where this side stands, so
    // the next player to come finds the two castles mirrored.
    if (SceneObject* castle = CastleMultiplayer::shared().LocalCastle.get()) {
        rooms->destroy(*castle);
        CastleMultiplayer::shared().LocalCastle = {};
    }
    makeCastle();
}

void Lobby::onPlayerEntered(const RoomPlayer& player) {
    game().log().line("Second player entered (" + player.nickname + ")");
    // Asked now, not at start: the master may have changed while this device waited.
    Rooms* rooms = Rooms::of(game());
    master = rooms && rooms->isMasterClient();
    if (!master) return;
    startBattle();
}

void Lobby::LeaveRoom() {
    if (Rooms* rooms = Rooms::of(game())) rooms->leaveRoom();
}

void Lobby::onLeftRoom() {
    if (lookingAgain_) return;  // left to look for an opponent elsewhere (lobby_rematch.cpp)
    game().scenes().load(menuScene);
}

} // namespace cb
