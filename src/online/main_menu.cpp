#include "online/main_menu.h"

#include "common/names.h"
#include "common/pref_keys.h"
#include "common/reklam_script.h"
#include "online/game_ui.h"
#include "platform/core/reflection.h"
#include "platform/ui/controls.h"
#include "platform/ui/graphics.h"

namespace cb {

void MainMenu::describe(Describer<MainMenu>& d) {
    d.field("nameLabel", &MainMenu::nameLabel, "shows the player name")
        .field("nameScreen", &MainMenu::nameScreen, "the name-entry panel")
        .field("nameInput", &MainMenu::nameInput, "input field for the name")
        .field("mainUI", &MainMenu::mainUI, "main panel with the battle button; hidden while connecting")
        .field("inbetweenScene", &MainMenu::inbetweenScene, "the waiting-room scene")
        .field("connectingLabel", &MainMenu::connectingLabel, "shown while connecting")
        .field("friendPanel", &MainMenu::friendPanel, "panel showing a private room's code while the friend is awaited")
        .field("friendCodeLabel", &MainMenu::friendCodeLabel, "the private room's code, shown big")
        .field("joinPanel", &MainMenu::joinPanel, "panel where a friend's code is typed")
        .field("codeInput", &MainMenu::codeInput, "input field for a friend's code")
        .operation("SubmitName", &MainMenu::SubmitName)
        .operation("ChangeName", &MainMenu::ChangeName)
        .operation("Battle", &MainMenu::Battle)
        .operation("BacktoOnoff", &MainMenu::BacktoOnoff)
        .operation("PlayFriend", &MainMenu::PlayFriend)
        .operation("CopyCode", &MainMenu::CopyCode)
        .operation("CancelFriend", &MainMenu::CancelFriend)
        .operation("JoinByCode", &MainMenu::JoinByCode)
        .operation("SubmitCode", &MainMenu::SubmitCode)
        .operation("CancelJoin", &MainMenu::CancelJoin);
}

void MainMenu::awake() {
    if (Rooms* rooms = Rooms::of(game())) {
        rooms->setAutomaticSceneSync(true);
        // The master client may bring this device to the waiting room, and from there to the
        // battle (the waiting room adds it), never anywhere else in the game.
        rooms->setSyncScenes({inbetweenScene});
    }
}

void MainMenu::update() {
    if (shown(connectingLabel) != isConnecting_) setShown(connectingLabel, isConnecting_);
}

void MainMenu::start() {
    setShown(connectingLabel, false);
    setShown(friendPanel, false);
    setShown(joinPanel, false);
    const std::string name = game().prefs().getString(std::string(keys::kUsername));
    if (name.empty()) {
        setShown(nameScreen, true);
        return;
    }
    setText(nameLabel, name);
    setShown(nameScreen, false);
    if (Rooms* rooms = Rooms::of(game())) rooms->setNickname(name);
}

void MainMenu::SubmitName() {
    SceneObject* o = nameInput.get();
    InputField* field = o ? o->getComponent<InputField>() : nullptr;
    if (!field) return;
    SceneObject* panel = nameScreen.get();
    SceneObject* refusal = panel ? panel->findChild(kNameRefusal) : nullptr;
    if (field->text.empty()) {
        // Refused, and the player is told why rather than left with a button that does nothing.
        if (refusal) {
            setTextOf(*refusal, kEmptyNameRefused);
            refusal->setActive(true);
        }
        return;
    }
    if (refusal) refusal->setActive(false);
    const std::string name = field->text;
    if (Rooms* rooms = Rooms::of(game())) rooms->setNickname(name);
    game().prefs().setString(std::string(keys::kUsername), name);
    setText(nameLabel, name);
    setShown(nameScreen, false);
}

void MainMenu::ChangeName() {
    if (isConnecting_) return;
    if (SceneObject* o = nameInput.get())
        if (InputField* field = o->getComponent<InputField>()) field->setText(game().prefs().getString(std::string(keys::kUsername)));
    if (SceneObject* panel = nameScreen.get())
        if (SceneObject* refusal = panel->findChild(kNameRefusal)) refusal->setActive(false);
    setShown(nameScreen, true);
}

void MainMenu::Battle() { ask(Asked::Random); }

// Connects when needed, then joins (or makes) the room asked for.
void MainMenu::ask(Asked what) {
    asked_ = what;
    isConnecting_ = true;
    setShown(mainUI, false);
    Rooms* rooms = Rooms::of(game());
    if (!rooms) return;
    // A room this device is still in (a battle left without leaving it) would swallow the join.
    if (rooms->inRoom()) rooms->leaveRoom();
    if (rooms->isConnected()) askNow();
    else rooms->connect(gameVersion_);
}

void MainMenu::askNow() {
    Rooms* rooms = Rooms::of(game());
    if (!rooms) return;
    switch (asked_) {
    // An open room, or a new one when there is none, in one step on the server: a random join
    // that fails and a room made afterwards left two players who looked at once each in a room
    // of their own (over a slow link, again and again).
    case Asked::Random: rooms->joinOrCreateRoom(kRoomSeats); break;
    case Asked::Friend: rooms->createPrivateRoom(kRoomSeats); break;
    case Asked::Code: rooms->joinByCode(codeToJoin_); break;
    }
}

void MainMenu::onConnectedToRooms() {
    if (isConnecting_) askNow();
}

void MainMenu::onRandomJoinFailed() {
    if (Rooms* rooms = Rooms::of(game())) rooms->createRoom(kRoomSeats);
}

void MainMenu::onDisconnectedFromRooms(const std::string& cause) {
    (void)cause;
    showMain();
}

void MainMenu::onJoinedRoom() {
    Rooms* rooms = Rooms::of(game());
    if (!rooms || rooms->playerCount() != 1) return;
    // A private room waits here, its code on screen, until the friend comes in.
    if (!rooms->privateCode().empty()) {
        isConnecting_ = false;
        waitingForFriend_ = true;
        setText(friendCodeLabel, rooms->privateCode());
        if (SceneObject* panel = friendPanel.get())
            if (SceneObject* notice = panel->findChild(kCopiedNotice)) notice->setActive(false);
        setShown(friendPanel, true);
        return;
    }
    rooms->loadScene(inbetweenScene);
}

void MainMenu::BacktoOnoff() {
    ReklamScript::ShowVideoAd();
    ReklamScript::BannerGoster();
    game().scenes().load(std::string(names::kSceneLevelSelect));
}

} // namespace cb
