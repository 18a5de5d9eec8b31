/*
 * Stands in for advertising: requests are remembered and logged, but nothing is shown. The wanted
 * banner state and the log marks live in one class-wide ReklamState, so they are shared by every
 * ReklamScript.
 */
#include "app/reklam_script.h"
#include "platform/core/reflection.h"

#include "platform/core/device.h"

namespace cb {

namespace {

enum Request : unsigned { kBannerShow = 1, kBannerHide = 2, kInterstitial = 4, kVideo = 8 };

// Logs each sort of request once, using one bit per sort. After a banner show and a video,
// `logged` is 1 | 8 = 9; an interstitial tests 4 against it, finds 0 and is logged.
void note(Request r, const char* name) {
    ReklamState& s = classWide<ReklamState>();
    if (s.logged & r) return;
    s.logged |= r;
    device::logLine(std::string("advertising: ") + name + " asked; this build shows no advertisements");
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

void ReklamScript::BannerGoster() {
    classWide<ReklamState>().bannerWanted = true;
    note(kBannerShow, "BannerGoster");
}

void ReklamScript::BannerGizle() {
    classWide<ReklamState>().bannerWanted = false;
    note(kBannerHide, "BannerGizle");
}

void ReklamScript::InsterstitialGoster() { note(kInterstitial, "InsterstitialGoster"); }

void ReklamScript::ShowVideoAd() { note(kVideo, "ShowVideoAd"); }

void ReklamScript::awake() {
    World& w = world();
    for (ReklamScript* other : w.findObjectsOfType<ReklamScript>()) {
        // Only a copy already kept across loads makes this one give way, so returning to a scene
        // with its own copy does not leave two.
        if (other != this && w.keptAcrossLoads(other->object())) {
            w.destroy(object());
            return;
        }
    }
    w.keepAcrossLoads(object());  // keeps the whole tree it stands in
}

} // namespace cb
