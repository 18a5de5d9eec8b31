// The OpenGL renderer in a real context: anti-aliasing that follows the quality settings while the
// game runs, and cameras drawn into their viewport and into a raw image.

#include "platform/engine.h"
#include "desktop/frame_builder.h"
#include "desktop/gl_renderer.h"
#include "desktop/window.h"
#include "platform/world/effects.h"
#include "platform/core/game.h"
#include "platform/ui/graphics.h"
#include "platform/ui/canvas.h"

#include "display.h"

#include <gtest/gtest.h>

namespace cb::desktop {
namespace {

// Each test opens a hidden window with a renderer, fills a world with cameras and objects, and
// checks the pixels read back from the frame drawn. Gpu has to be built first; if video, the
// window or the renderer cannot be had, its gl stays null and error holds the reason. Scene::draw
// passes the world through the builder and the renderer, then leaves the picture in rgba, w and h
// for at() and the tests' own loops.
struct Gpu {
    std::unique_ptr<Window> window;
    // Declared after the window, so it is destroyed first, while the window still exists.
    std::unique_ptr<GlRenderer> gl;
    std::string error;
    Gpu() {
        std::string why;
        if (!startVideo(why)) {
            error = why;
            return;
        }
        WindowOptions o;
        o.hidden = true;
        o.width = 320;
        o.height = 240;
        window = Window::open(o, error);
        if (window) gl = GlRenderer::create(error);
    }
};

struct Scene {
    Game game{[] {
        Game::Options o;
        o.assetDir = CASTLE_TEST_DIR "/assets";
        o.quietLog = true;
        return engineOptions(o);
    }()};
    Game::Scope scope{game};
    FrameBuilder builder;
    FrameList frame;
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;

    Scene() {
        // The same size as the hidden window, so screen points and picture pixels agree.
        game.screen().width = 320;
        game.screen().height = 240;
    }
    Camera& camera(const char* name, Color background, bool main) {
        SceneObject& o = game.world().createObject(name);
        if (main) o.setTag(Camera::kMainTag);
        o.setPosition({0, 0, -10});
        auto* c = o.addComponent<Camera>();
        c->backgroundColor = background;
        return *c;
    }
    void draw(GlRenderer& gl) {
        builder.build(game, frame);
        gl.submit(frame, builder.glyphs());
        // A fatal assertion leaves only draw(), not the test that called it.
        ASSERT_TRUE(gl.readPixels(rgba, w, h));
    }
    // Pixel at a screen point, origin bottom-left.
    const uint8_t* at(int x, int y) const { return &rgba[(size_t(h - 1 - y) * size_t(w) + size_t(x)) * 4]; }
};

// Alpha is ignored. Each colour channel may be off by less than 4 of 255: 0.1 is 25.5, so 22 to 29
// pass.
bool near(const uint8_t* p, Color c) {
    return std::abs(p[0] - c.r * 255) < 4 && std::abs(p[1] - c.g * 255) < 4 && std::abs(p[2] - c.b * 255) < 4;
}

TEST(GlRenderer, AntiAliasingFollowsTheQualitySettingsWhileRunning) {
    CB_NEEDS_DISPLAY();
    Gpu gpu;
    ASSERT_TRUE(gpu.gl) << gpu.error;
    Scene s;
    s.camera("Main Camera", Color::black(), true);
    SceneObject& box = s.game.world().createObject("Box");
    box.setRotation(Quat::euler(0, 0, 30));  // slanted edges
    auto* m = box.addComponent<MeshRenderer>();
    m->size = {4, 4, 1};
    m->material.unlit = true;
    // Counts pixels whose red is 13 to 242, which neither the black background nor the plain box
    // gives, only a mix of both.
    auto blended = [&s] {
        int n = 0;
        for (size_t i = 0; i < s.rgba.size(); i += 4)
            if (s.rgba[i] > 12 && s.rgba[i] < 243) ++n;
        return n;
    };
    QualitySettings& q = QualitySettings::of(s.game);
    q.antiAliasing = 0;
    s.draw(*gpu.gl);
    EXPECT_EQ(gpu.gl->samples(), 0);
    EXPECT_EQ(blended(), 0) << "hard edges without anti-aliasing";
    q.antiAliasing = 4;
    s.draw(*gpu.gl);
    EXPECT_EQ(gpu.gl->samples(), 4);
    EXPECT_GT(blended(), 40) << "edge pixels blend with four samples";
    // Back to 0 on the same renderer, so switching off is tested as well as switching on.
    q.antiAliasing = 0;
    s.draw(*gpu.gl);
    EXPECT_EQ(blended(), 0);
}

TEST(GlRenderer, CamerasDrawIntoTheirViewportAndIntoARawImage) {
    CB_NEEDS_DISPLAY();
    Gpu gpu;
    ASSERT_TRUE(gpu.gl) << gpu.error;
    Scene s;
    const Color blue{0.1f, 0.2f, 0.9f}, red{0.9f, 0.1f, 0.1f}, green{0.1f, 0.8f, 0.2f};
    s.camera("Main Camera", blue, true);
    Camera& corner = s.camera("Corner camera", red, false);
    // Fractions of the screen: x from 240 to 320 and y from 180 to 240. The point 300, 220 lies
    // inside, and 230, 170 is ten pixels outside both edges.
    corner.rect = {0.75f, 0.75f, 0.25f, 0.25f};
    corner.depth = 1;
    s.camera("Minimap camera", green, false).depth = 2;
    SceneObject& canvas = s.game.world().createObject("Canvas");
    canvas.addComponent<Canvas>()->referenceResolution = {320, 240};
    SceneObject& mini = s.game.world().createObject("Minimap", &canvas);
    auto* rt = mini.addComponent<RectTransform>();
    // Anchored by its bottom-left corner, the image spans 10 to 74 both ways: 42, 42 is its centre
    // and 80, 42 lies just right of it.
    rt->anchorMin = rt->anchorMax = rt->pivot = {0, 0};
    rt->anchoredPosition = {10, 10};
    rt->sizeDelta = {64, 64};
    mini.addComponent<RawImage>()->texture = "Minimap camera";
    s.draw(*gpu.gl);
    EXPECT_TRUE(near(s.at(160, 120), blue)) << "the main camera fills the screen";
    EXPECT_TRUE(near(s.at(300, 220), red)) << "the corner camera covers its quarter";
    EXPECT_TRUE(near(s.at(230, 170), blue)) << "and no more";
    EXPECT_TRUE(near(s.at(42, 42), green)) << "the raw image shows the minimap camera";
    EXPECT_TRUE(near(s.at(80, 42), blue)) << "the minimap camera draws nowhere else";
}

} // namespace
} // namespace cb::desktop
