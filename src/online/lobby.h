#pragma once
// The waiting room: makes this device's castle as a networked object (the master's at the
// template's place turned 180 degrees, the other mirrored to -x and turned 0 degrees) and, on the
// master client, moves both devices to the battle as soon as the second player is in.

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
    void onLeftRoom() override;
};

} // namespace cb
