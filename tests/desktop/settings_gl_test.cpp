// The battle's settings menu acting on the real renderer: a choice made through the `Settings`
// component of the battle scene reaches the GL state (the scene framebuffer's samples, the shadow
// map's cascade layers) on the next frame drawn.

#include "app/game_kinds.h"
#include "desktop/frame_builder.h"
#include "desktop/gl_renderer.h"
#include "desktop/window.h"
#include "frontend/settings.h"
#include "platform/engine.h"
#include "platform/world/effects.h"

#include "display.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace cb::desktop {
namespace {

// The battle scene in a hidden 320 x 240 window with the real renderer, and its settings
// component. Each test first makes sure of a display (CB_NEEDS_DISPLAY runs it again under
// xvfb-run where there is none), then opens all this.
class SettingsOnTheRenderer : public ::testing::Test {
protected:
    void open() {
        std::string error;
        ASSERT_TRUE(startVideo(error)) << error;
        WindowOptions wo;
        wo.hidden = true;
        wo.width = 320;
        wo.height = 240;
        window = Window::open(wo, error);
        ASSERT_TRUE(window) << error;
        gl = GlRenderer::create(error);
        ASSERT_TRUE(gl) << error;

        registerGameKinds();
        Game::Options o;
        o.assetDir = CASTLE_ASSET_DIR;
        o.quietLog = true;
        o.prefsPath = ":memory:";
        game = std::make_unique<Game>(engineOptions(o));
        game->screen() = {320, 240};
        game->prefs().setString("CurrentLevel", "1");
        ASSERT_TRUE(game->scenes().loadNow("scene1"));
        game->frame(1.0f / 60);
        scope.emplace(*game);
        settings = game->world().findObjectOfType<Settings>();
        ASSERT_TRUE(settings);
    }
    // One frame of the game, built and drawn.
    void draw() {
        game->frame(1.0f / 60);
        builder.build(*game, frame);
        gl->submit(frame, builder.glyphs());
    }

    std::unique_ptr<Window> window;
    std::unique_ptr<GlRenderer> gl;
    std::unique_ptr<Game> game;
    std::optional<Game::Scope> scope;
    Settings* settings = nullptr;
    FrameBuilder builder;
    FrameList frame;
};

TEST_F(SettingsOnTheRenderer, AntiAliasingAndShadowCascadesReachTheGlState) {
    CB_NEEDS_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(open());
    settings->AntiAliasing(0);
    settings->SetShadowCascades(1);
    draw();
    EXPECT_EQ(gl->framebufferSamples(), 0);
    EXPECT_EQ(frame.shadow.cascades, 2);
    EXPECT_GE(gl->shadowMapLayers(), 2);

    // Option 2 is four samples.
    settings->AntiAliasing(2);
    settings->SetShadowCascades(2);
    draw();
    EXPECT_EQ(gl->framebufferSamples(), 4);
    EXPECT_EQ(frame.shadow.cascades, 4);
    EXPECT_EQ(gl->shadowMapLayers(), 4);

    // A new quality level brings its own per-option values: the fastest draws without
    // anti-aliasing, with one cascade in the smallest shadow map.
    settings->SetQuality(0);
    draw();
    EXPECT_EQ(gl->framebufferSamples(), 0);
    EXPECT_EQ(frame.shadow.cascades, 1);
    EXPECT_EQ(frame.shadow.resolution, 512);

    // A choice made after the level stands over it.
    settings->AntiAliasing(2);
    draw();
    EXPECT_EQ(gl->framebufferSamples(), 4);
    EXPECT_EQ(frame.shadow.resolution, 512);

    settings->AntiAliasing(0);
    draw();
    EXPECT_EQ(gl->framebufferSamples(), 0);
}


// The two ends of the quality list draw the same battle differently: choosing a level brings
// its anti-aliasing, shadows, picture size and draw distance, so a good share of the pixels
// changes between the fastest and the finest.
TEST_F(SettingsOnTheRenderer, TheFastestAndTheFinestLevelDrawDifferentPictures) {
    CB_NEEDS_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(open());
    auto picture = [&](int level) {
        settings->SetQuality(level);
        // The clock stands behind the start panel, so both pictures show the same moment.
        draw();
        std::vector<uint8_t> rgba;
        int w = 0, h = 0;
        EXPECT_TRUE(gl->readPixels(rgba, w, h));
        return rgba;
    };
    const std::vector<uint8_t> fastest = picture(0);
    const std::vector<uint8_t> finest = picture(5);
    const std::vector<uint8_t> fastestAgain = picture(0);
    ASSERT_EQ(fastest.size(), finest.size());
    ASSERT_FALSE(fastest.empty());
    auto differing = [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        size_t n = 0;
        for (size_t i = 0; i + 3 < a.size(); i += 4)
            if (std::abs(a[i] - b[i]) + std::abs(a[i + 1] - b[i + 1]) + std::abs(a[i + 2] - b[i + 2]) > 24) ++n;
        return n;
    };
    const size_t pixels = fastest.size() / 4;
    EXPECT_GT(differing(fastest, finest), pixels / 20) << "of " << pixels << " pixels";
    // The same level draws the same picture (a moving interface detail may change a few pixels).
    EXPECT_LT(differing(fastest, fastestAgain), pixels / 500) << "of " << pixels << " pixels";
}

} // namespace
} // namespace cb::desktop
