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

namespace cb::desktop {
namespace {

TEST(SettingsOnTheRenderer, AntiAliasingAndShadowCascadesReachTheGlState) {
    CB_NEEDS_DISPLAY();
    std::string error;
    ASSERT_TRUE(startVideo(error)) << error;
    WindowOptions wo;
    wo.hidden = true;
    wo.width = 320;
    wo.height = 240;
    auto window = Window::open(wo, error);
    ASSERT_TRUE(window) << error;
    auto gl = GlRenderer::create(error);
    ASSERT_TRUE(gl) << error;

    registerGameKinds();
    Game::Options o;
    o.assetDir = CASTLE_ASSET_DIR;
    o.quietLog = true;
    Game game(engineOptions(o));
    game.screen() = {320, 240};
    ASSERT_TRUE(game.scenes().loadNow("scene1"));
    game.frame(1.0f / 60);
    Game::Scope scope(game);
    Settings* settings = game.world().findObjectOfType<Settings>();
    ASSERT_TRUE(settings);

    FrameBuilder builder;
    FrameList frame;
    auto draw = [&] {
        game.frame(1.0f / 60);
        builder.build(game, frame);
        gl->submit(frame, builder.glyphs());
    };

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

    // A new quality level keeps the per-option choices.
    settings->SetQuality(0);
    draw();
    EXPECT_EQ(gl->framebufferSamples(), 4);
    EXPECT_EQ(frame.shadow.cascades, 4);

    settings->AntiAliasing(0);
    draw();
    EXPECT_EQ(gl->framebufferSamples(), 0);
}

} // namespace
} // namespace cb::desktop
