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

// The current game's advertising state, when the game has the component.
ReklamState* stateWithComponent() {
    Game* g = Game::currentOrNull();
    if (!g) return nullptr;
    ReklamState& s = g->classWide().get<ReklamState>();
    return s.kept ? &s : nullptr;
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
    ReklamState* s = stateWithComponent();
    return s ? s->kept.get() : nullptr;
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
    if (!w.game()) return;
    ReklamState& s = w.game()->classWide().get<ReklamState>();
    if (ReklamScript* kept = s.kept.get(); kept && kept != this) {
        w.destroy(object());
        return;
    }
    s.kept = this;
    w.keepAcrossLoads(object());  // keeps the whole tree it stands in
}

} // namespace cb
