// The showcase scene drawn by the real game in a window under Xvfb, written as a PNG, and looked
// at where a red figure, the sky, the ground and a text label must be. Where those are is worked
// out from the same scene in a headless game, through its main camera and interface layout. And a
// scripted battle that writes pictures mid-script and at its end, drawing no other frame.

#include "platform/engine.h"
#include "app/game_kinds.h"
#include "platform/world/camera.h"
#include "platform/core/game.h"
#include "platform/ui/graphics.h"
#include "platform/ui/canvas.h"

#include "display.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <filesystem>
#include <fstream>

namespace cb {
namespace {

using test::kXvfbHeight;
using test::kXvfbWidth;

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    // Pixel at a screen point of the game (origin bottom-left).
    const uint8_t* at(int x, int yFromBottom) const {
        int row = height - 1 - yFromBottom;
        return &rgba[(size_t(row) * size_t(width) + size_t(x)) * 4];
    }
    template <class F> int count(int x0, int y0, int x1, int y1, F&& pred) const {
        int n = 0;
        for (int y = std::max(0, y0); y <= std::min(height - 1, y1); ++y)
            for (int x = std::max(0, x0); x <= std::min(width - 1, x1); ++x)
                if (pred(at(x, y))) ++n;
        return n;
    }
};

Picture loadPng(const std::string& file) {
    Picture p;
    int channels = 0;
    unsigned char* data = stbi_load(file.c_str(), &p.width, &p.height, &channels, 4);
    if (!data) return p;
    p.rgba.assign(data, data + size_t(p.width) * size_t(p.height) * 4);
    stbi_image_free(data);
    return p;
}

// The same scene in a headless game of the screen's size, one frame in: where things are drawn.
std::unique_ptr<Game> headlessGame(const char* scene) {
    registerGameKinds();
    Game::Options o;
    o.assetDir = CASTLE_ASSET_DIR;
    o.quietLog = true;
    auto game = makeGame(o);
    Game::Scope scope(*game);
    if (!game->scenes().loadNow(scene)) return nullptr;
    game->frame(1.0f / 60);
    return game;
}

TEST(Screenshot, ShowcaseShowsItsFigureSkyGroundAndText) {
    namespace fs = std::filesystem;
    std::string dir = CASTLE_BINARY_DIR;
    if (std::string why = test::xvfbUnavailable(); !why.empty()) GTEST_SKIP() << why;

    std::string png = dir + "/showcase.png";
    fs::remove(png);
    auto game = test::runUnderXvfb({CASTLE_GAME_BINARY, "--scene", "showcase", "--screenshot", png, "--frames", "30", "--prefs", ":memory:",
                                    "--assets", CASTLE_ASSET_DIR},
                                   dir + "/showcase.log", {"SDL_AUDIODRIVER=dummy"});
    ASSERT_EQ(game.code, 0) << game.output;
    Picture shot = loadPng(png);
    ASSERT_FALSE(shot.rgba.empty()) << "no PNG at " << png << "; the game said: " << game.output;
    ASSERT_EQ(shot.width, kXvfbWidth);
    ASSERT_EQ(shot.height, kXvfbHeight);

    // Where things are, from the same scene in a headless game of the same screen size.
    auto headless = headlessGame("showcase");
    ASSERT_TRUE(headless);
    Game& g = *headless;
    Game::Scope scope(g);
    Camera* cam = Camera::mainOf(g);
    ASSERT_TRUE(cam);
    SceneObject* body = g.world().findPath("Red Knight/Model/Body");
    ASSERT_TRUE(body);
    // The body's box on the screen: a capsule 0.8 across standing from 0 to 1.6.
    Vec3 feet = cam->worldToScreenPoint(body->position() + Vec3{-0.4f, 0.2f, 0});
    Vec3 chest = cam->worldToScreenPoint(body->position() + Vec3{0.4f, 1.4f, 0});
    Vec3 ground = cam->worldToScreenPoint({0, 0, -9});
    Vec2 sky{640, 700};
    ASSERT_GT(cam->screenPointToRay(sky).direction.y, 0.05f) << "the sky point looks above the horizon";
    SceneObject* title = g.world().findPath("Canvas/Panel/Title");
    ASSERT_TRUE(title && textOf(*title));
    EXPECT_EQ(textOf(*title)->text, "Castle Battle");
    UiRect label = screenRectOf(*title);

    int bx0 = static_cast<int>(feet.x), by0 = static_cast<int>(feet.y);
    int bx1 = static_cast<int>(chest.x), by1 = static_cast<int>(chest.y);
    ASSERT_GT(bx1 - bx0, 10);
    ASSERT_GT(by1 - by0, 30);
    int redPixels = shot.count(bx0, by0, bx1, by1, [](const uint8_t* p) { return p[0] > 130 && p[1] < 90 && p[2] < 90; });
    EXPECT_GT(redPixels, (bx1 - bx0) * (by1 - by0) / 6) << "the red knight's body in " << bx0 << ", " << by0 << " - " << bx1 << ", " << by1;

    const uint8_t* s = shot.at(static_cast<int>(sky.x), static_cast<int>(sky.y));
    Color bg = cam->backgroundColor;
    EXPECT_NEAR(s[0], bg.r * 255, 3);
    EXPECT_NEAR(s[1], bg.g * 255, 3);
    EXPECT_NEAR(s[2], bg.b * 255, 3);

    int gx = static_cast<int>(ground.x), gy = static_cast<int>(ground.y);
    int green = shot.count(gx - 2, gy - 2, gx + 2, gy + 2, [](const uint8_t* p) { return p[1] > p[0] + 25 && p[1] > p[2] + 25; });
    EXPECT_EQ(green, 25) << "grass at " << gx << ", " << gy;

    int x0 = static_cast<int>(label.x), y0 = static_cast<int>(label.y);
    int x1 = static_cast<int>(label.x + label.width) - 1, y1 = static_cast<int>(label.y + label.height) - 1;
    int ink = shot.count(x0, y0, x1, y1, [](const uint8_t* p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; });
    int panel = shot.count(x0, y0, x1, y1, [](const uint8_t* p) { return p[0] < 60 && p[1] < 60 && p[2] < 60; });
    int area = (x1 - x0 + 1) * (y1 - y0 + 1);
    EXPECT_GT(ink, area / 40) << "white letters in the title";
    EXPECT_GT(panel, area / 2) << "on the dark panel";
}

TEST(Screenshot, AScriptedRunWritesItsPicturesMidScriptAndDrawsNoOtherFrame) {
    namespace fs = std::filesystem;
    std::string dir = std::string(CASTLE_BINARY_DIR) + "/scripted-shots";
    if (std::string why = test::xvfbUnavailable(); !why.empty()) GTEST_SKIP() << why;
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string waiting = dir + "/waiting.png", deployed = dir + "/deployed.png", last = dir + "/last.png";
    const std::string script = dir + "/battle.json";
    std::ofstream(script) << R"({"scene": "scene1", "prefs": {"CurrentLevel": "1"}, "steps": [
        {"frames": 2}, {"screenshot": ")" << waiting << R"("},
        {"click": "Start button"}, {"seconds": 3},
        {"click": "Canvas/Game panel/Unit bar/Character buttons/1"}, {"click": "Battle ground"}, {"seconds": 1},
        {"screenshot": ")" << deployed << R"("}, {"seconds": 20}]})";
    auto game = test::runUnderXvfb({CASTLE_GAME_BINARY, "--script", script, "--screenshot", last, "--frames", "2", "--prefs", ":memory:",
                                    "--assets", CASTLE_ASSET_DIR},
                                   dir + "/battle.log", {"SDL_AUDIODRIVER=dummy"});
    ASSERT_EQ(game.code, 0) << game.output;
    // The picture of frame 2, of the one after the deployment, and the last one: three frames
    // drawn in a run of over 1400.
    EXPECT_NE(game.output.find("wrote the screenshot " + waiting + " (1280 x 720, frame 2, 1 frame drawn)"), std::string::npos) << game.output;
    EXPECT_NE(game.output.find("wrote the screenshot " + deployed + " (1280 x 720, frame 248, 2 frames drawn)"), std::string::npos)
        << game.output;
    EXPECT_NE(game.output.find("wrote the screenshot " + last + " (1280 x 720, frame 1450, 3 frames drawn)"), std::string::npos) << game.output;

    // Where the start box and the gold text are, from the same scene in a headless game.
    auto headless = headlessGame("scene1");
    ASSERT_TRUE(headless);
    Game& g = *headless;
    Game::Scope scope(g);
    SceneObject* box = g.world().findPath("Canvas/Start panel/Start box");
    ASSERT_TRUE(box);
    UiRect r = screenRectOf(*box);
    // A strip of the box between its help text and its buttons: the box's dark ground alone.
    int x0 = static_cast<int>(r.x + r.width * 0.1f), x1 = static_cast<int>(r.x + r.width * 0.9f);
    int y0 = static_cast<int>(r.y + r.height * 0.3f), y1 = static_cast<int>(r.y + r.height * 0.4f);
    auto dark = [](const uint8_t* p) { return p[0] < 60 && p[1] < 60 && p[2] < 60; };
    auto grass = [](const uint8_t* p) { return p[1] > p[0] + 25 && p[1] > p[2] + 25; };
    const int area = (x1 - x0 + 1) * (y1 - y0 + 1);

    Picture before = loadPng(waiting);
    ASSERT_EQ(before.width, kXvfbWidth) << waiting;
    ASSERT_EQ(before.height, kXvfbHeight);
    EXPECT_GT(before.count(x0, y0, x1, y1, dark), area * 9 / 10) << "the start box waits in the middle";
    for (const std::string& file : {deployed, last}) {
        Picture after = loadPng(file);
        ASSERT_EQ(after.width, kXvfbWidth) << file;
        ASSERT_EQ(after.height, kXvfbHeight) << file;
        EXPECT_LT(after.count(x0, y0, x1, y1, dark), area / 10) << file << ": the start box is gone";
        EXPECT_GT(after.count(x0, y0, x1, y1, grass), area / 2) << file << ": the field shows where it was";
    }
}

} // namespace
} // namespace cb
