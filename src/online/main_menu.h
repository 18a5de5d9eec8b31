#pragma once
// The online entry screen ("Start Menu"): the player name (entered once, stored under
// "Username", and changed again with `ChangeName`), the battle button that connects to the room
// service and joins any open room or makes a new two-seat one, the connecting state, and the way
// back to the level select. An empty name is refused with the reason, in the name panel's child
// "Name refusal" (optional).
//
// Playing a friend (main_menu_friends.cpp): `PlayFriend` makes a private room (never offered to a
// random join) and shows its short code big in `friendPanel`, to be copied (`CopyCode`) and sent,
// or given up (`CancelFriend`); `JoinByCode` opens `joinPanel`, where `SubmitCode` joins the room
// of the code typed, and a code that is unknown or whose room is full is refused with the
// service's reason in the panel's child "Code refusal". When the friend comes in, both go to the
// waiting room and the battle starts as after a random join.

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
    Ref<SceneObject> friendPanel;      // the private room's code while the friend is awaited
    Ref<SceneObject> friendCodeLabel;  // the code itself, big
    Ref<SceneObject> joinPanel;        // typing a friend's code
    Ref<SceneObject> codeInput;        // the code's input field

    static constexpr const char* kCodeRefusal = "Code refusal";
    static constexpr const char* kCopiedNotice = "Copied notice";
    static constexpr const char* kEmptyCodeRefused = "Type the code your friend sees first.";
    static constexpr const char* kCopied = "Copied: send it to your friend.";
    static constexpr const char* kNotCopied = "Could not copy it: tell your friend the code.";

    void awake() override;
    void start() override;
    void update() override;

    void SubmitName();
    // Opens the name panel again with the stored name in the field (not while connecting).
    void ChangeName();
    void Battle();
    void BacktoOnoff();
    void PlayFriend();
    void CopyCode();
    void CancelFriend();
    void JoinByCode();
    void SubmitCode();
    void CancelJoin();

    void onConnectedToRooms() override;
    void onRandomJoinFailed() override;
    void onDisconnectedFromRooms(const std::string& cause) override;
    void onJoinedRoom() override;
    void onJoinRoomFailed(RefuseCode code, const std::string& reason) override;
    void onPlayerEntered(const RoomPlayer& player) override;
    void onLeftRoom() override;

    bool isConnecting() const { return isConnecting_; }
    const std::string& gameVersion() const { return gameVersion_; }

    bool waitingForFriend() const { return waitingForFriend_; }

private:
    // What the connection being made is for.
    enum class Asked { Random, Friend, Code };
    void ask(Asked what);
    void askNow();
    void showJoinRefusal(const std::string& text);
    void showMain();
    Asked asked_ = Asked::Random;
    std::string codeToJoin_;
    bool waitingForFriend_ = false;  // alone in a private room, its code shown
    bool isConnecting_ = false;
    std::string gameVersion_ = "1";
};

} // namespace cb
