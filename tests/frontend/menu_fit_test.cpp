// Every menu scene on every screen shape from 800 x 600 (and 5:4) to 21:9: each 3-D plate a
// player can click and each interface element lies whole on the screen, and the backdrop reaches
// past every edge, so nothing is cut off and no bare background shows.

#include "frontend_fixture.h"

#include "online/online_kinds.h"
#include "platform/ui/canvas.h"
#include "platform/ui/graphics.h"
#include "platform/world/camera.h"
#include "platform/world/effects.h"
#include "platform/world/physics.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace cb {
namespace {

struct MenuRow {
    const char* scene;
    int width, height;
};

// The front end's game, with the online kinds too for the online menu scenes.
class MenuFit : public test::FrontendTest, public ::testing::WithParamInterface<MenuRow> {
public:
    void SetUp() override {
        registerOnlineKinds();
        FrontendTest::SetUp();
    }
};

TEST_P(MenuFit, EveryPlateAndInterfaceElementIsWholeOnTheScreen) {
    const MenuRow& row = GetParam();
    game->screen() = Screen{row.width, row.height};
    load(row.scene);
    Game::Scope scope(*game);
    const float w = static_cast<float>(row.width), h = static_cast<float>(row.height);
    auto onScreen = [&](Vec3 s) { return s.z > 0 && s.x >= -0.5f && s.y >= -0.5f && s.x <= w + 0.5f && s.y <= h + 0.5f; };
    Camera* cam = Camera::main();
    ASSERT_NE(cam, nullptr);

    int plates = 0, elements = 0;
    for (SceneObject* obj : game->world().allObjects()) {
        if (obj->removing() || !obj->activeInHierarchy()) continue;
        // A clickable 3-D object: the four upper corners of its box, as the camera above sees them.
        if (auto* box = obj->getComponent<BoxCollider>(); box && box->enabled()) {
            ++plates;
            const Vec3 half = box->size * 0.5f;
            for (float sx : {-1.0f, 1.0f})
                for (float sz : {-1.0f, 1.0f}) {
                    Vec3 corner = obj->transformPoint(box->center + Vec3{half.x * sx, half.y, half.z * sz});
                    Vec3 s = cam->worldToScreenPoint(corner);
                    EXPECT_TRUE(onScreen(s)) << obj->path() << " is cut off: a corner lands at " << s.x << ", " << s.y;
                }
        }
        // An interface element that draws something.
        if (auto* g = obj->getComponent<Graphic>(); g && g->enabled() && placementOf(*obj).canvas) {
            ++elements;
            UiRect r = screenRectOf(*obj);
            EXPECT_TRUE(r.x >= -0.5f && r.y >= -0.5f && r.x + r.width <= w + 0.5f && r.y + r.height <= h + 0.5f)
                << obj->path() << " is cut off: " << r.x << ", " << r.y << ", " << r.width << " x " << r.height;
        }
    }
    EXPECT_GT(plates + elements, 0) << "the check saw nothing";

    // The backdrop (where the scene has one) covers the whole view.
    if (SceneObject* backdrop = game->world().find("Backdrop")) {
        auto* mesh = backdrop->getComponent<MeshRenderer>();
        ASSERT_NE(mesh, nullptr);
        const Vec3 half = mesh->size * 0.5f;
        Vec3 low = cam->worldToScreenPoint(backdrop->transformPoint({-half.x, 0, -half.z}));
        Vec3 high = cam->worldToScreenPoint(backdrop->transformPoint({half.x, 0, half.z}));
        EXPECT_LE(std::min(low.x, high.x), 0) << "bare background at the left";
        EXPECT_GE(std::max(low.x, high.x), w) << "bare background at the right";
        EXPECT_LE(std::min(low.y, high.y), 0) << "bare background at the bottom";
        EXPECT_GE(std::max(low.y, high.y), h) << "bare background at the top";
    }
}

std::vector<MenuRow> menuRows() {
    std::vector<MenuRow> rows;
    for (const char* scene : {"splash", "menu", "modeselect", "levelselect", "quit", "Start Menu", "waiting room"})
        for (auto [width, height] : {std::pair{800, 600}, {1024, 768}, {1280, 1024}, {1280, 720}, {1920, 1080}, {2560, 1080}})
            rows.push_back({scene, width, height});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(ScenesAndScreens, MenuFit, ::testing::ValuesIn(menuRows()), [](const ::testing::TestParamInfo<MenuRow>& i) {
    std::string name;
    for (const char* c = i.param.scene; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
    return name + "_" + std::to_string(i.param.width) + "x" + std::to_string(i.param.height);
});

} // namespace
} // namespace cb
