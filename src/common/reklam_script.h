#pragma once
// The advertising component. This build shows no advertisements: each of the four requests does
// nothing but say so once per running game on the log, and returns at once (callers never wait for
// or depend on an advertisement). One instance lives across scene loads; a scene that brings
// another one removes the newcomer. A game without the component has no advertising: requests
// then do nothing at all.

#include "platform/core/game.h"

namespace cb {

// Class-wide: what the game last asked of the banner, and which requests were already logged.
struct ReklamState {
    static constexpr const char* kOwner = "ReklamScript";
    static void describe(Describer<ReklamState>& d);
    bool bannerWanted = false;  // BannerGoster sets it, BannerGizle clears it
    unsigned logged = 0;        // one bit per request kind; run-time only
};

class ReklamScript : public Component {
public:
    static constexpr const char* kKind = "ReklamScript";
    static void describe(Describer<ReklamScript>& d);

    // The requests, reachable without a reference: they act on the current game's component, and
    // do nothing when there is no current game or it has none.
    static void BannerGoster();         // show the banner
    static void BannerGizle();          // hide the banner
    static void InsterstitialGoster();  // show a full-screen advertisement once one has loaded
    static void ShowVideoAd();          // show a video advertisement if one is ready

    // The current game's component (the one kept across loads); nullptr without a current game
    // or a component in it.
    static ReklamScript* instance();

    void awake() override;

private:
    // The same requests as bound operations for buttons in the data.
    void showBanner() { BannerGoster(); }
    void hideBanner() { BannerGizle(); }
    void showInterstitial() { InsterstitialGoster(); }
    void showVideo() { ShowVideoAd(); }
};

} // namespace cb
