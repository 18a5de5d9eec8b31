/*
 * Makes the online battle's components and remote calls known to the engine, on top of the
 * campaign's kinds. The campaign's registration runs first, then a block guarded for the whole
 * process registers the component kinds and binds the name of each remote call to its method.
 */
#include "online/online_kinds.h"

#include "battle/battle_kinds.h"
#include "online/archer.h"
#include "online/battle_hold.h"
#include "online/box_select_units.h"
#include "online/castle_multiplayer.h"
#include "online/game_ui.h"
#include "online/initialize_game.h"
#include "online/lobby.h"
#include "online/main_menu.h"
#include "online/mobile_multiplayer.h"
#include "online/multiplayer_delete.h"
#include "online/online_menu.h"
#include "online/unit.h"
#include "platform/core/reflection.h"

#include <mutex>

namespace cb {

void registerOnlineKinds() {
    // Stands outside the once-guard, so it runs on every call of this function, while the block
    // below runs on the first only.
    registerBattleKinds();
    static std::once_flag once;
    std::call_once(once, [] {
        kindOf<GameUI>();
        kindOf<BoxSelectUnits>();
        kindOf<CastleMultiplayer>();
        kindOf<Unit>();
        kindOf<Archer>();
        kindOf<MainMenu>();
        kindOf<Lobby>();
        kindOf<InitializeGame>();
        kindOf<MultiplayerDelete>();
        kindOf<MobileMultiplayer>();
        kindOf<BattleHold>();
        kindOf<OnlineMenu>();
        // A call is bound under the same name constant its sender passes, as Unit::start does with
        // kSetLocalState; a new remote method of these classes is registered here in the same way.
        registerRpc(InitializeGame::kStartGame, &InitializeGame::StartGame);
        registerRpc(Unit::kSetLocalState, &Unit::SetLocalState);
        registerRpc(Unit::kStartSkeletonSpawner, &Unit::StartSkeletonSpawner);
        registerRpc(CastleMultiplayer::kMoveSelectedRPC, &CastleMultiplayer::MoveSelectedRPC);
        registerRpc(CastleMultiplayer::kClientSpawn, &CastleMultiplayer::ClientSpawn);
        registerRpc(CastleMultiplayer::kBombRPC, &CastleMultiplayer::BombRPC);
        registerRpc(CastleMultiplayer::kDestroyCastlePart, &CastleMultiplayer::DestroyCastlePart);
        registerRpc(CastleMultiplayer::kClientKillNotification, &CastleMultiplayer::ClientKillNotification);
        registerRpc(CastleMultiplayer::kEndBattleClient, &CastleMultiplayer::EndBattleClient);
        registerRpc(CastleMultiplayer::kDisconnect, &CastleMultiplayer::Disconnect);
        registerRpc(CastleMultiplayer::kSpawnRefused, &CastleMultiplayer::SpawnRefused);
        registerRpc(CastleMultiplayer::kSurrender, &CastleMultiplayer::Surrender);
    });
}

} // namespace cb
