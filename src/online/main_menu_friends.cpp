// MainMenu: playing a friend through a private room and its short code (see main_menu.h).

#include "online/main_menu.h"

#include "online/game_ui.h"
#include "platform/core/device.h"
#include "platform/ui/controls.h"
#include "platform/ui/graphics.h"

namespace cb {

void MainMenu::PlayFriend() {
    if (isConnecting_ || waitingForFriend_) return;
    ask(Asked::Friend);
}

void MainMenu::CopyCode() {
    Rooms* rooms = Rooms::of(game());
    if (!rooms || rooms->privateCode().empty()) return;
    const bool copied = device::copyText(rooms->privateCode());
    if (SceneObject* panel = friendPanel.get())
        if (SceneObject* notice = panel->findChild(kCopiedNotice)) {
            setTextOf(*notice, copied ? kCopied : kNotCopied);
            notice->setActive(true);
        }
}

void MainMenu::CancelFriend() {
    Rooms* rooms = Rooms::of(game());
    const bool leave = waitingForFriend_ && rooms && rooms->inRoom();
    showMain();
    if (leave) rooms->leaveRoom();
}

void MainMenu::JoinByCode() {
    if (isConnecting_ || waitingForFriend_) return;
    if (SceneObject* o = codeInput.get())
        if (InputField* field = o->getComponent<InputField>()) field->setText("");
    if (SceneObject* panel = joinPanel.get())
        if (SceneObject* refusal = panel->findChild(kCodeRefusal)) refusal->setActive(false);
    setShown(mainUI, false);
    setShown(joinPanel, true);
}

void MainMenu::SubmitCode() {
    SceneObject* o = codeInput.get();
    InputField* field = o ? o->getComponent<InputField>() : nullptr;
    if (!field || isConnecting_) return;
    if (field->text.empty()) return showJoinRefusal(kEmptyCodeRefused);
    codeToJoin_ = field->text;
    setShown(joinPanel, false);
    ask(Asked::Code);
}

void MainMenu::CancelJoin() {
    if (isConnecting_) return;
    showMain();
}

void MainMenu::onJoinRoomFailed(RefuseCode code, const std::string& reason) {
    (void)code;
    if (!isConnecting_) return;
    if (asked_ != Asked::Code) return showMain();  // a room could not be made: the buttons again
    isConnecting_ = false;
    // The panel again, the code still typed, with the service's reason ("no room has that code").
    showJoinRefusal(reason);
}

void MainMenu::onPlayerEntered(const RoomPlayer& player) {
    (void)player;
    Rooms* rooms = Rooms::of(game());
    if (!waitingForFriend_ || !rooms || !rooms->isMasterClient()) return;
    // The friend is in: both go to the waiting room, which starts the battle of a full room.
    waitingForFriend_ = false;
    setShown(friendPanel, false);
    rooms->loadScene(inbetweenScene);
}

void MainMenu::onLeftRoom() {
    if (waitingForFriend_) showMain();
}

void MainMenu::showJoinRefusal(const std::string& text) {
    setShown(mainUI, false);
    setShown(joinPanel, true);
    if (SceneObject* panel = joinPanel.get())
        if (SceneObject* refusal = panel->findChild(kCodeRefusal)) {
            setTextOf(*refusal, text);
            refusal->setActive(true);
        }
}

void MainMenu::showMain() {
    isConnecting_ = false;
    waitingForFriend_ = false;
    setShown(friendPanel, false);
    setShown(joinPanel, false);
    setShown(mainUI, true);
}

} // namespace cb
