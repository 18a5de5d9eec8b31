#pragma once
// The online entry screen ("Start Menu"): the player name (entered once, stored under
// "Username", and changed again with `ChangeName`), the battle button that connects to the room
// service and joins any open room or makes a new two-seat one, the connecting state, and the way
// back to the level select. An empty name is refused with the reason, in the name panel's child
// "Name refusal" (optional).

#include "platform/rooms/rooms.h"

namespace cb {

class MainMenu : public RoomListener {
public:
    static constexpr const char* kKind = "MainMenu";
    static void describe(Describer<MainMenu>& d);

    static constexpr int kRoomSeats = 2;
    static constexpr const char* kNameRefusal = "Name refusal";
    static constexpr const char* kEmptyNameRefused = "Type a name first: your opponent sees it when the battle starts.";

    Ref<SceneObject> nameLabel;
    Ref<SceneObject> nameScreen;
    Ref<SceneObject> nameInput;
    Ref<SceneObject> mainUI;
    std::string inbetweenScene = "waiting room";
    Ref<SceneObject> connectingLabel;  // shown while a connection attempt runs

    void awake() override;
    void start() override;
    void update() override;

    void SubmitName();
    // Opens the name panel again with the stored name in the field (not while connecting).
    void ChangeName();
    void Battle();
    void BacktoOnoff();

    void onConnectedToRooms() override;
    void onRandomJoinFailed() override;
    void onDisconnectedFromRooms(const std::string& cause) override;
    void onJoinedRoom() override;

    bool isConnecting() const { return isConnecting_; }
    const std::string& gameVersion() const { return gameVersion_; }

private:
    void findRoom(Rooms& rooms);
    bool isConnecting_ = false;
    std::string gameVersion_ = "1";
};

} // namespace cb
