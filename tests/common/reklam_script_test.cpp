// The advertising component: one instance kept across loads, one log line per request kind, the
// class-wide banner wish, and no advertising at all in a game without the component.

#include "common/common_kinds.h"
#include "common/reklam_script.h"
#include "platform/core/reflection.h"
#include "platform/engine.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace cb {
namespace {

// Runs the advertising component in games over the test assets and reads the results from the
// game's log and its class-wide state. The static requests take no game, so each test opens a
// Game::Scope before making them. Preferences stay in memory, so nothing carries over from one
// test to the next.
Game::Options options() {
    Game::Options o;
    o.assetDir = CASTLE_TEST_DIR "/assets";
    o.prefsPath = ":memory:";
    o.quietLog = true;
    return engineOptions(o);
}

TEST(ReklamScript, LivesAcrossLoadsOnceAndEachRequestLogsOnce) {
    registerCommonKinds();
    Game game(options());
    Game::Scope scope(game);
    SceneObject& ads = game.world().createObject("Ads");
    ads.addComponent<ReklamScript>();
    // The first component gets a frame of its own before the second is added, so it is the
    // established one and the later one has to give way.
    game.frame(0.016f);
    SceneObject& again = game.world().createObject("Ads again");
    again.addComponent<ReklamScript>();
    game.frame(0.016f);
    EXPECT_EQ(game.world().findObjectsOfType<ReklamScript>().size(), 1u) << "a second one removes itself";

    ASSERT_TRUE(game.scenes().loadNow("desktop_plain"));
    auto kept = game.world().findObjectsOfType<ReklamScript>();
    ASSERT_EQ(kept.size(), 1u);
    // Compares addresses: the very object made before the load must survive, not an equal one made
    // afterwards.
    EXPECT_EQ(&kept[0]->object(), &ads);
    EXPECT_EQ(ReklamScript::instance(), kept[0]);

    // Takes away the lines logged so far, so that the count below covers the loop alone.
    game.log().takeRecent();
    for (int i = 0; i < 3; ++i) {
        ReklamScript::BannerGoster();
        ReklamScript::InsterstitialGoster();
        ReklamScript::ShowVideoAd();
        // This operation is called by its name through reflection, on the kept instance, and must
        // return an empty result.
        EXPECT_TRUE(invokeOperation(*kept[0], "BannerGizle", nullptr).empty());
    }
    auto lines = game.log().takeRecent();
    // Twelve requests, three rounds of four kinds, leave four lines: repeats of a kind are silent.
    EXPECT_EQ(lines.size(), 4u);
    for (const char* op : {"BannerGoster", "BannerGizle", "InsterstitialGoster", "ShowVideoAd"})
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(op) != std::string::npos; }), 1)
            << op;
    // Each round ends with BannerGizle, which withdraws the wish made by BannerGoster. The wish
    // keeps following the requests even after their log lines have been used up.
    EXPECT_FALSE(classWide<ReklamState>().bannerWanted);
    ReklamScript::BannerGoster();
    EXPECT_TRUE(classWide<ReklamState>().bannerWanted);
}

TEST(ReklamScript, AGameWithoutTheComponentHasNoAdvertising) {
    registerCommonKinds();
    Game game(options());
    Game::Scope scope(game);
    game.frame(0.016f);
    game.log().takeRecent();
    ReklamScript::BannerGoster();
    ReklamScript::InsterstitialGoster();
    ReklamScript::ShowVideoAd();
    EXPECT_TRUE(game.log().takeRecent().empty());
    // The dump is read before the typed lookup on the next line, so it shows just what the three
    // requests left behind.
    EXPECT_FALSE(game.classWide().dump().contains("ReklamScript")) << "no advertising state is made";
    EXPECT_FALSE(classWide<ReklamState>().bannerWanted);
    EXPECT_EQ(ReklamScript::instance(), nullptr);

    // Once the kept one is gone, so is the advertising.
    SceneObject& ads = game.world().createObject("Ads");
    ads.addComponent<ReklamScript>();
    // No frame has run since the component was added: the instance is there at once.
    EXPECT_NE(ReklamScript::instance(), nullptr);
    game.world().destroy(ads);
    game.frame(0.016f);
    EXPECT_EQ(ReklamScript::instance(), nullptr);
    ReklamScript::ShowVideoAd();
    EXPECT_TRUE(game.log().takeRecent().empty());
}

} // namespace
} // namespace cb
