#include "online/castle_multiplayer.h"
#include "online/lobby.h"

#include <chrono>
#include <functional>

namespace cb {

double Lobby::lookAgainSeconds(const std::string& roomName) {
    // 6 to 12 s in tenths, spread by the room's name (unique on the server).
    return 6.0 + static_cast<double>(std::hash<std::string>{}(roomName) % 61) / 10.0;
}

void Lobby::update() {
    Rooms* rooms = Rooms::of(game());
    const bool alone = rooms && !lookingAgain_ && rooms->inRoom() && rooms->isConnected() && !rooms->isReconnecting() &&
                       rooms->isMasterClient() && rooms->playerCount() == 1 && rooms->privateCode().empty();
    if (!alone) {
        aloneSince_ = -1;
        return;
    }
    // Real time: players arrive over the network, however fast this game's frames run.
    const double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    if (aloneSince_ < 0) aloneSince_ = now;
    if (now - aloneSince_ >= lookAgainSeconds(rooms->roomName())) lookAgain();
}

void Lobby::lookAgain() {
    Rooms* rooms = Rooms::of(game());
    game().log().line("Nobody came to " + rooms->roomName() + "; looking for another room");
    lookingAgain_ = true;
    aloneSince_ = -1;
    rooms->leaveRoom();  // the castle goes with the room
    rooms->joinOrCreateRoom(2);
}

void Lobby::onRandomJoinFailed() {
    if (!lookingAgain_) return;
    if (Rooms* rooms = Rooms::of(game())) rooms->createRoom(2);
}

void Lobby::onJoinedRoom() {
    if (!lookingAgain_) return;
    lookingAgain_ = false;
    Rooms* rooms = Rooms::of(game());
    master = rooms->isMasterClient();
    if (rooms->playerCount() == 1) {
        // A room of its own again: the waiting room is loaded anew for it (and named as the
        // room's scene, for whoever joins), which makes the castle.
        rooms->loadScene(game().scenes().activeName());
        return;
    }
    // Someone else's waiting room, this very scene: the castle is made here, and that room's
    // master starts the battle as it hears this device come in.
    if (!CastleMultiplayer::shared().LocalCastle) makeCastle();
}

} // namespace cb
