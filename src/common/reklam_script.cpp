#include "common/reklam_script.h"
#include "platform/core/reflection.h"

#include "platform/core/device.h"

namespace cb {

namespace {

enum Request : unsigned { kBannerShow = 1, kBannerHide = 2, kInterstitial = 4, kVideo = 8 };

void note(ReklamState& s, Request r, const char* name) {
    if (s.logged & r) return;
    s.logged |= r;
    device::logLine(std::string("advertising: ") + name + " asked; this build shows no advertisements");
}

// The current game's advertising state, when the game has the component. The state is made by
// the first request a component takes, not before (state dumps show it from then on).
ReklamState* stateWithComponent() {
    if (!ReklamScript::instance()) return nullptr;
    return &Game::current().classWide().get<ReklamState>();
}

} // namespace

void ReklamState::describe(Describer<ReklamState>& d) {
    d.field("bannerWanted", &ReklamState::bannerWanted, "the game last asked for the banner to show");
}

void ReklamScript::describe(Describer<ReklamScript>& d) {
    d.operation("BannerGoster", &ReklamScript::showBanner)
        .operation("BannerGizle", &ReklamScript::hideBanner)
        .operation("InsterstitialGoster", &ReklamScript::showInterstitial)
        .operation("ShowVideoAd", &ReklamScript::showVideo);
}

ReklamScript* ReklamScript::instance() {
    Game* g = Game::currentOrNull();
    if (!g) return nullptr;
    // A walk over every object: requests come a few times per battle (result panels, pause),
    // never per frame. Any activity counts; a second one on its way out does not.
    for (SceneObject* o : g->world().allObjects()) {
        if (o->removing()) continue;
        if (ReklamScript* c = o->getComponent<ReklamScript>()) return c;
    }
    return nullptr;
}

void ReklamScript::BannerGoster() {
    if (ReklamState* s = stateWithComponent()) {
        s->bannerWanted = true;
        note(*s, kBannerShow, "BannerGoster");
    }
}

void ReklamScript::BannerGizle() {
    if (ReklamState* s = stateWithComponent()) {
        s->bannerWanted = false;
        note(*s, kBannerHide, "BannerGizle");
    }
}

void ReklamScript::InsterstitialGoster() {
    if (ReklamState* s = stateWithComponent()) note(*s, kInterstitial, "InsterstitialGoster");
}

void ReklamScript::ShowVideoAd() {
    if (ReklamState* s = stateWithComponent()) note(*s, kVideo, "ShowVideoAd");
}

void ReklamScript::awake() {
    World& w = world();
    for (ReklamScript* other : w.findObjectsOfType<ReklamScript>()) {
        if (other != this && w.keptAcrossLoads(other->object())) {
            w.destroy(object());
            return;
        }
    }
    w.keepAcrossLoads(object());  // keeps the whole tree it stands in
}

} // namespace cb
