// How a canvas scaled with the screen meets screens of other shapes.

#include "platform/ui/canvas.h"

#include <gtest/gtest.h>

namespace cb {
namespace {

struct MatchRow {
    ScreenMatchMode mode;
    int width, height;
    float scale;
    const char* what;
};

class CanvasMatch : public ::testing::TestWithParam<MatchRow> {};

TEST_P(CanvasMatch, ScalesAsItsModeSays) {
    const MatchRow& row = GetParam();
    Canvas c;
    c.referenceResolution = {1280, 720};
    c.matchWidthOrHeight = 0.5f;
    c.screenMatchMode = row.mode;
    EXPECT_NEAR(c.scaleFor(Screen{row.width, row.height}), row.scale, 1e-5) << row.what;
    if (row.mode == ScreenMatchMode::Expand) {
        // The canvas holds the whole reference size both ways.
        float s = c.scaleFor(Screen{row.width, row.height});
        EXPECT_GE(static_cast<float>(row.width) / s, 1280 - 0.01f) << row.what;
        EXPECT_GE(static_cast<float>(row.height) / s, 720 - 0.01f) << row.what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, CanvasMatch,
    ::testing::Values(MatchRow{ScreenMatchMode::Expand, 1280, 720, 1, "the reference screen"},
                      MatchRow{ScreenMatchMode::Expand, 800, 600, 0.625f, "4:3: the width decides"},
                      MatchRow{ScreenMatchMode::Expand, 2560, 1080, 1.5f, "21:9: the height decides"},
                      MatchRow{ScreenMatchMode::Expand, 1920, 1080, 1.5f, "16:9 at a larger size"},
                      MatchRow{ScreenMatchMode::Shrink, 800, 600, 0.8333333f, "4:3 shrunk: the height decides"},
                      MatchRow{ScreenMatchMode::Shrink, 2560, 1080, 2, "21:9 shrunk: the width decides"},
                      // sqrt(800 / 1280 * 600 / 720)
                      MatchRow{ScreenMatchMode::MatchWidthOrHeight, 800, 600, 0.7216878f, "the blend, halfway"}));

} // namespace
} // namespace cb
