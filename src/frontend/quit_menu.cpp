/*
 * Turns a picked button into quitting, going back or opening a page. Quitting acts at once, while
 * the other choices run as sequences with a half-second wait. Both pages share linkSequence, which
 * differs by link and button sizes.
 */
#include "frontend/quit_menu.h"
#include "platform/core/reflection.h"

#include "common/names.h"
#include "frontend/link_settings.h"
#include "platform/core/device.h"

namespace cb {

void quitmenu::describe(Describer<quitmenu>& d) {
    describeMenu(d);
    d.field("links", &quitmenu::links, "the template holding the outside links")
        .operation("rateus", &quitmenu::rateus)
        .operation("moregame", &quitmenu::moregame);
}

void quitmenu::update() {
    auto picked = inputManager();
    if (!picked) return;
    const LinkSettings& l = LinkSettings::of(links);
    if (*picked == "MenuButton_01") device::quit();
    else if (*picked == "MenuButton_02") startSequence(sceneChange(std::string(names::kSceneMenu), kBackPressed, kWait, kNoAds));
    else if (*picked == "MenuButton_03") rateus(l.storePage);
    else if (*picked == "MenuButton_04") moregame(l.developerPageQuit);
}

// The link is taken by value because the sequence goes on after its caller has returned, and a
// reference might no longer hold then.
Sequence quitmenu::linkSequence(std::string link, Vec3 pressed, Vec3 resting) {
    playSfx(menuTapSfx);
    if (SceneObject* o = objectTapped.get()) o->setLocalScale(pressed);
    co_await wait(kWait);
    device::openLink(link);
    // Whatever was tapped last gets the resting size (a later tap may have moved objectTapped).
    if (SceneObject* o = objectTapped.get()) o->setLocalScale(resting);
}

} // namespace cb
