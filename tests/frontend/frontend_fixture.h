#pragma once
// A game over the real assets with the campaign's and the front end's kinds, a headless device and
// scripted input, for tests of the menus, the settings and the music.

#include "campaign/campaign_kinds.h"
#include "frontend/frontend_kinds.h"
#include "platform/core/device.h"
#include "platform/core/game.h"
#include "platform/engine.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace cb::test {

class FrontendTest : public ::testing::Test {
public:
    void SetUp() override {
        registerCampaignKinds();
        registerFrontendKinds();
        Game::Options o;
        o.assetDir = CASTLE_ASSET_DIR;
        o.prefsPath = ":memory:";
        o.quietLog = true;
        game = makeGame(o);
        game->setInputSource(&input);
        device = &installDevice<HeadlessDevice>(*game);
    }
    void load(const std::string& scene) {
        ASSERT_TRUE(game->scenes().loadNow(scene)) << (game->log().all().empty() ? "" : game->log().all().back());
        frames(1);
    }
    void frames(int n = 1) {
        for (int i = 0; i < n; ++i) game->frame(dt);
    }
    void seconds(double s) { frames(static_cast<int>(s / dt + 0.5)); }
    // Objects of that name, any activity.
    int count(const std::string& name) {
        int n = 0;
        for (SceneObject* o : game->world().allObjects())
            if (o->name() == name && !o->removing()) ++n;
        return n;
    }
    SceneObject* find(std::string_view name) { return game->world().find(name); }
    Prefs& prefs() { return game->prefs(); }
    const std::string& scene() { return game->scenes().activeName(); }

    float dt = 1.0f / 60;
    std::unique_ptr<Game> game;
    ScriptedInput input;
    HeadlessDevice* device = nullptr;
};

} // namespace cb::test
