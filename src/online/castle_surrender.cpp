// Giving up an online battle. The battle ends for both players with the results panel, as any
// end does: on the master client its own castle ends it with the client side as the winner; on
// the client side the call "Surrender" asks the master to end it with the master side as the
// winner, and the master's "EndBattleClient" and "Disconnect" bring the client its results (with
// the master's counters) and out of the room. A master that does not answer within
// kSurrenderWait seconds is not waited for: the client leaves the room and goes to the menu.

#include "online/castle_multiplayer.h"
#include "online/game_ui.h"
#include "online/initialize_game.h"

namespace cb {

void CastleMultiplayer::SurrenderBattle() {
    CastleMultiplayer* own = localController();
    Rooms* rooms = Rooms::of(Game::current());
    if (!own || !rooms || !rooms->inRoom() || !own->gameUI || own->battleEnded) {
        // Nothing to give up (before the start, or after the end): just go back to the menu.
        if (rooms && rooms->inRoom()) rooms->leaveRoom();
        if (InitializeGame* g = Game::current().world().findObjectOfType<InitializeGame>()) g->LoadMenu();
        return;
    }
    if (own->master) {
        own->EndBattle(false);
        return;
    }
    if (NetworkView* v = own->view()) v->rpc(kSurrender, RpcTarget::Master);
    own->startSequence(own->surrenderWait());
}

Sequence CastleMultiplayer::surrenderWait() {
    co_await wait(kSurrenderWait);
    if (battleEnded) co_return;
    Rooms* rooms = Rooms::of(game());
    if (rooms && rooms->inRoom()) rooms->leaveRoom();  // the battle scene then loads the menu
}

void CastleMultiplayer::Surrender() {
    if (!requestFromOwner(kSurrender)) return;
    CastleMultiplayer* own = localController();  // the master side's castle, here on the master
    if (own && own->gameUI && !own->battleEnded) own->EndBattle(true);
}

} // namespace cb
