// A camera's view tilt and its widening on screens narrower than its fit aspect.

#include "platform/core/scene.h"
#include "platform/world/camera.h"

#include <gtest/gtest.h>

#include <cmath>

namespace cb {
namespace {

struct FitRow {
    float fitAspect;
    float aspect;
    float fov;
    const char* what;
};

class CameraFit : public ::testing::TestWithParam<FitRow> {};

TEST_P(CameraFit, KeepsTheWidthOfItsFitAspect) {
    const FitRow& row = GetParam();
    Camera c;
    c.fieldOfView = 42;
    c.fitAspect = row.fitAspect;
    EXPECT_NEAR(c.fieldOfViewFor(row.aspect), row.fov, 1e-3) << row.what;
}

// 2 atan(tan(21°) * (16/9) / (4/3)) = 54.2084°
INSTANTIATE_TEST_SUITE_P(Aspects, CameraFit,
                         ::testing::Values(FitRow{0, 4.0f / 3, 42, "no fit aspect: the angle as set"},
                                           FitRow{16.0f / 9, 16.0f / 9, 42, "at the fit aspect: as set"},
                                           FitRow{16.0f / 9, 21.0f / 9, 42, "wider screens: as set"},
                                           FitRow{16.0f / 9, 4.0f / 3, 54.2084f, "4:3 widens to keep the width"}));

TEST(CameraFit, TheHorizontalViewIsTheSameOnEveryNarrowerScreen) {
    Camera c;
    c.fieldOfView = 42;
    c.fitAspect = 16.0f / 9;
    const float want = std::tan(21 * kDegToRad) * 16 / 9;
    for (float a : {1.25f, 4.0f / 3, 1.5f, 1.6f, 1.7f}) EXPECT_NEAR(std::tan(c.fieldOfViewFor(a) * 0.5f * kDegToRad) * a, want, 1e-4) << a;
}

TEST(CameraTilt, TheViewLooksBelowTheObjectsForwardAndRaysFollowIt) {
    World w;
    SceneObject& o = w.createObject("Camera");
    Camera* c = o.addComponent<Camera>();
    c->tilt = 52;
    o.setRotation(Quat::euler(0, 90, 0));  // the object level, turned to face +x
    Vec3 view = c->viewRotation() * Vec3::forward();
    EXPECT_NEAR(view.x, std::cos(52 * kDegToRad), 1e-5);
    EXPECT_NEAR(view.y, -std::sin(52 * kDegToRad), 1e-5);
    EXPECT_NEAR(view.z, 0, 1e-5);
    // The ray through the screen's centre runs along the view; a point on it projects to the centre.
    Ray r = c->screenPointToRay({640, 360});
    EXPECT_NEAR(r.direction.dot(view), 1, 1e-5);
    Vec3 s = c->worldToScreenPoint(r.getPoint(30));
    EXPECT_NEAR(s.x, 640, 1e-2);
    EXPECT_NEAR(s.y, 360, 1e-2);
    EXPECT_NEAR(s.z, 30 + c->nearClip, 1e-2);
}

} // namespace
} // namespace cb
