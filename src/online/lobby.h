#pragma once
// The waiting room: makes this device's castle as a networked object (the master's at the
// template's place turned 180 degrees, the other mirrored to -x and turned 0 degrees) and, on the
// master client, moves both devices to the battle as soon as the second player is in. It follows
// the current master: a device that becomes master while it waits (the room's creator dropped
// and its seat ran out) makes its castle again at the master's place and starts the battle when
// the next player comes.

#include "platform/rooms/rooms.h"

namespace cb {

class Lobby : public RoomListener {
public:
    static constexpr const char* kKind = "Lobby";
    static void describe(Describer<Lobby>& d);

    std::string menuScene = "Start Menu";
    std::string gameScene = "online battle";
    TemplateRef castlePrefab;
    bool master = false;

    void awake() override;
    void start() override;
    void LeaveRoom();
    void onPlayerEntered(const RoomPlayer& player) override;
    void onMasterClientSwitched(const RoomPlayer& newMaster) override;
    void onLeftRoom() override;

    // Looking again (lobby_rematch.cpp): two players who both found no open room and each made
    // one would otherwise wait alone for ever. A friend's (private) room keeps waiting. A master alone in its room for a while (a time of
    // its own, taken from the room's name, so that two such players do not move together) leaves
    // it and joins any open room, or makes a new one when there is none.
    void update() override;
    void onRandomJoinFailed() override;
    void onJoinedRoom() override;
    // Real seconds alone in the room before this device looks again, for a room of that name.
    static double lookAgainSeconds(const std::string& roomName);

private:
    void makeCastle();
    void startBattle();
    void lookAgain();
    bool lookingAgain_ = false;
    double aloneSince_ = -1;  // real seconds when this device was first seen alone; -1 while not alone
};

} // namespace cb
