// Giving up an online battle. On the master client its own castle ends the battle with the client
// side as the winner; on the client side the call "Surrender" asks the master to end it with the
// master side as the winner. Either way the player who gave up leaves the room and goes back to
// the online menu, and the opponent gets the results ("EndBattleClient" before the leave reaches
// it, since both travel in order on the reliable channel).

#include "common/names.h"
#include "common/reklam_script.h"
#include "online/castle_multiplayer.h"
#include "online/game_ui.h"

namespace cb {

void CastleMultiplayer::SurrenderBattle() {
    Game& g = Game::current();
    Rooms* rooms = Rooms::of(g);
    CastleMultiplayer* own = localController();
    if (rooms && rooms->inRoom() && own && own->gameUI && !own->battleEnded) {
        if (own->master) own->EndBattle(false);
        else if (NetworkView* v = own->view()) v->rpc(kSurrender, RpcTarget::Master);
    }
    if (rooms && rooms->inRoom()) rooms->leaveRoom();
    ReklamScript::ShowVideoAd();
    g.scenes().load(std::string(names::kSceneStartMenu));
}

void CastleMultiplayer::Surrender() {
    if (!requestFromOwner(kSurrender)) return;
    CastleMultiplayer* own = localController();  // the master side's castle, here on the master
    if (own && own->gameUI && !own->battleEnded) own->EndBattle(true);
}

} // namespace cb
