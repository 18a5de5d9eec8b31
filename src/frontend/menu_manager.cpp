/*
 * Turns the name of a picked 3-D button into an action: a timed scene change, a link opened at
 * once, or a share of the text. On each update the pick is handled first and the back key after
 * it, apart from it, so both can act in the same frame. A share runs as a sequence of its own and
 * numbers itself through shares_, which lets hideNotice tell whether a later share has taken over
 * the notice.
 */
#include "frontend/menu_manager.h"
#include "platform/core/reflection.h"

#include "common/names.h"
#include "frontend/link_settings.h"
#include "platform/core/device.h"

namespace cb {

void menuManager::describe(Describer<menuManager>& d) {
    describeMenu(d);
    d.field("subject", &menuManager::subject, "subject of the shared text")
        .field("body", &menuManager::body, "the shared text; empty: the store page link")
        .field("links", &menuManager::links, "the template holding the outside links")
        .field("shareNotice", &menuManager::shareNotice, "notice shown after a share (optional)")
        .field("shareNoticeSeconds", &menuManager::shareNoticeSeconds, "seconds the share notice stays")
        .operation("OnAndroidTextSharingClick", &menuManager::OnAndroidTextSharingClick);
}

void menuManager::awake() {
    menuAwake();
    if (body.empty()) body = LinkSettings::of(links).storePage;
}

void menuManager::start() {
    menuStart();
    if (SceneObject* n = shareNotice.get()) n->setActive(false);
}

void menuManager::openLink(const std::string& link) {
    playSfx(menuTapSfx);
    device::openLink(link);
}

void menuManager::update() {
    if (auto picked = inputManager()) {
        const LinkSettings& l = LinkSettings::of(links);
        if (*picked == "MenuButton_01") startSequence(sceneChange(std::string(names::kSceneLevelSelect), kPressedScale, kPlayWait, kNoAds));
        else if (*picked == "MenuButton_02") openLink(l.storePage);
        else if (*picked == "MenuButton_03") openLink(l.developerPage);
        else if (*picked == "MenuButton_05") openLink(l.privacyPolicy);
        else if (*picked == "MenuButton_06") startSequence(ShareAndroidText());
    }
    // With no pressed scale, the object of the last tap keeps its size.
    if (backKeyHeld()) startSequence(sceneChange(std::string(names::kSceneQuit), std::nullopt, kQuitWait, kNoAds));
}

void menuManager::OnAndroidTextSharingClick() { startSequence(ShareAndroidText()); }

Sequence menuManager::ShareAndroidText() {
    co_await endOfFrame();
    // The desktop's share service stands in for the phone's share sheet: the device copies the
    // text (to the clipboard on the desktop); the notice tells the player where it went.
    device::share(subject, body);
    if (SceneObject* n = shareNotice.get()) {
        n->setActive(true);
        // The count is raised before it is handed on. With 2.5 s and shares at 0 s and 1 s, the
        // first sequence wakes at 2.5 s holding 1 while shares_ is 2, so it leaves the notice; the
        // second hides it at 3.5 s.
        startSequence(hideNotice(++shares_));
    }
}

Sequence menuManager::hideNotice(uint64_t shareNumber) {
    co_await wait(shareNoticeSeconds);
    // A later share keeps the notice up for its own full time.
    if (shareNumber != shares_) co_return;
    if (SceneObject* n = shareNotice.get()) n->setActive(false);
}

} // namespace cb
