// Cameras: screen points to world rays and back, the main camera, the one-call forms.

#include "platform/world/camera.h"
#include "platform/world/physics.h"
#include "engine_test_game.h"

#include <gtest/gtest.h>

namespace cb {
namespace {

constexpr float kDt = 1.0f / 60.0f;

void expectNear(Vec3 got, Vec3 want, float tolerance, const std::string& what) {
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
    EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

class CameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(game.scenes().loadNow("world_camera"));
        game.frame(kDt);
        scope.emplace(game);
    }
    Game game{test::engineTestOptions()};
    std::optional<Game::Scope> scope;
};

// The camera stands at (0, 10, -10) looking 45 degrees down; the screen is 1280 x 720, so the
// view is 60 degrees high and 60 x 16/9 wide.
TEST_F(CameraTest, RayThroughScreenPointHitsGroundWhereTheGeometrySays) {
    struct Case {
        const char* what;
        Projection projection;
        ViewportRect rect;
        Vec2 screen;
        Vec3 ground;
    };
    const Case cases[] = {
        {"centre", Projection::Perspective, {}, {640, 360}, {0, 0, 0}},
        // 30 degrees above the centre: 15 degrees below the horizon, 10 / tan 15 ahead.
        {"top edge", Projection::Perspective, {}, {640, 720}, {0, 0, 27.3205f}},
        // 75 degrees below the horizon.
        {"bottom edge", Projection::Perspective, {}, {640, 0}, {0, 0, -7.3205f}},
        // Half the width to the right: tan 30 x 16/9 sideways per unit ahead, 14.142 ahead.
        {"right edge", Projection::Perspective, {}, {1280, 360}, {14.5154f, 0, 0}},
        {"bottom-left corner", Projection::Perspective, {}, {0, 0}, {-9.2021f, 0, -7.3205f}},
        // The right half of the screen: its middle looks straight ahead.
        {"viewport centre", Projection::Perspective, {0.5f, 0, 0.5f, 1}, {960, 360}, {0, 0, 0}},
        {"orthographic centre", Projection::Orthographic, {}, {640, 360}, {0, 0, 0}},
        // Five units up the view plane moves the ray's start by (0, 3.536, 3.536).
        {"orthographic top", Projection::Orthographic, {}, {640, 720}, {0, 0, 7.0711f}},
    };
    Camera* cam = Camera::main();
    ASSERT_NE(cam, nullptr);
    for (const Case& c : cases) {
        cam->projection = c.projection;
        cam->orthographicSize = 5;
        cam->rect = c.rect;
        Ray ray = cam->screenPointToRay(c.screen);
        auto hit = physics().raycast(ray);
        ASSERT_TRUE(hit) << c.what;
        EXPECT_EQ(hit->object->name(), "Ground") << c.what;
        expectNear(hit->point, c.ground, 2e-3f, c.what);
        expectNear(hit->normal, Vec3::up(), 1e-4f, c.what);
        // And back: the ground point projects onto the same screen point.
        Vec3 back = cam->worldToScreenPoint(hit->point);
        EXPECT_NEAR(back.x, c.screen.x, 0.05f) << c.what;
        EXPECT_NEAR(back.y, c.screen.y, 0.05f) << c.what;
        Vec3 again = cam->screenToWorldPoint({c.screen.x, c.screen.y, back.z});
        expectNear(again, hit->point, 2e-3f, c.what);
    }
}

TEST_F(CameraTest, ScreenPointDepthIsDistanceAlongTheViewAndBehindIsNegative) {
    Camera* cam = Camera::main();
    ASSERT_NE(cam, nullptr);
    // The origin lies on the view axis, 10 x sqrt 2 ahead.
    Vec3 s = cam->worldToScreenPoint({0, 0, 0});
    expectNear(s, {640, 360, 14.1421f}, 1e-3f, "origin");
    EXPECT_LT(cam->worldToScreenPoint({0, 20, -20}).z, 0);
}

TEST_F(CameraTest, OneCallFormsUseTheMainCameraAndThePointer) {
    auto hit = raycastFromScreen({640, 360});
    ASSERT_TRUE(hit);
    expectNear(hit->point, {0, 0, 0}, 2e-3f, "screen centre");

    auto projected = projectToScreen({14.5154f, 0, 0});
    ASSERT_TRUE(projected);
    EXPECT_NEAR(projected->x, 1280, 0.05f);
    EXPECT_NEAR(projected->y, 360, 0.05f);

    ScriptedInput input;
    game.setInputSource(&input);
    input.queue([](Input& in) { in.moveMouse({640, 720}); });
    game.frame(kDt);
    auto pointed = raycastFromPointer();
    ASSERT_TRUE(pointed);
    expectNear(pointed->point, {0, 0, 27.3205f}, 2e-3f, "pointer");
    game.setInputSource(nullptr);
}

TEST(MainCamera, IsTheFirstActiveEnabledCameraTaggedMainCamera) {
    Game game{test::engineTestOptions()};
    ASSERT_TRUE(game.scenes().loadNow("world_cameras"));
    Game::Scope scope(game);
    ASSERT_NE(Camera::main(), nullptr);
    EXPECT_EQ(Camera::main()->object().name(), "Main");

    Camera::main()->setEnabled(false);
    ASSERT_NE(Camera::main(), nullptr);
    EXPECT_EQ(Camera::main()->object().name(), "Second Main");

    game.world().find("Second Main")->setActive(false);
    EXPECT_EQ(Camera::main(), nullptr);
    EXPECT_FALSE(projectToScreen({0, 0, 0}));
    EXPECT_FALSE(raycastFromScreen({0, 0}));

    // An inactive main camera comes back when its object does.
    SceneObject* inactive = nullptr;
    for (SceneObject* o : game.world().allObjects())
        if (o->name() == "Inactive Main") inactive = o;
    ASSERT_NE(inactive, nullptr);
    inactive->setActive(true);
    ASSERT_NE(Camera::main(), nullptr);
    EXPECT_EQ(Camera::main()->object().name(), "Inactive Main");
}

} // namespace
} // namespace cb
