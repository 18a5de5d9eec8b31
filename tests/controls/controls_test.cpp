// The camera movers' and interface aids' rules alone, and the battle scene's camera and interface
// on every screen: a soldier stands tall enough to read at 1280 x 720, and from 800 x 600 to 21:9
// nothing of the battle's interface is cut off or lies on another part of it, in both layouts.

#include "campaign/campaign_kinds.h"
#include "frontend/frontend_kinds.h"
#include "common/pref_keys.h"
#include "campaign/character_manager.h"
#include "campaign/deploy_ground.h"
#include "campaign/manager.h"
#include "campaign/mobile.h"
#include "controls/fix_button_position_on_all_resolutions.h"
#include "controls/camera_border_restrict.h"
#include "controls/four_way_controller.h"
#include "controls/minimap_navigator.h"
#include "controls/sensitive_joystick.h"
#include "platform/core/device.h"
#include "platform/engine.h"
#include "platform/ui/canvas.h"
#include "platform/ui/controls.h"
#include "platform/ui/graphics.h"
#include "platform/ui/text.h"
#include "platform/world/camera.h"
#include "platform/world/effects.h"

#include <gtest/gtest.h>
#include <algorithm>

#include <memory>
#include <span>
#include <string>
#include <vector>

namespace cb {
namespace {

// ---------------------------------------------------------------------------------------------
// The aspect fix

struct ShiftRow {
    int width, height;
    float x0, x;
    const char* what;
};

class AspectShift : public ::testing::TestWithParam<ShiftRow> {};

TEST_P(AspectShift, MovesAnElementAsTheScreensShapeAsks) {
    const ShiftRow& r = GetParam();
    const float a = static_cast<float>(r.width) / static_cast<float>(r.height);
    EXPECT_NEAR(r.x0 + fixButtonPositionOnAllResolutions::shiftFor(a, r.x0), r.x, 0.005) << r.what;
}

INSTANTIATE_TEST_SUITE_P(
    Aspects, AspectShift,
    ::testing::Values(ShiftRow{1920, 1080, 200, 200.37f, "16:9 moves outwards"}, ShiftRow{1920, 1080, -200, -200.37f, "16:9, left side"},
                      ShiftRow{1920, 1080, 0, 0.37f, "16:9, at 0: counts as positive"},
                      ShiftRow{1024, 768, 200, 198.25f, "4:3 moves inwards"}, ShiftRow{1024, 768, -200, -198.25f, "4:3, left side"},
                      ShiftRow{1440, 900, 200, 199.79f, "16:10 moves inwards a little"},
                      ShiftRow{2160, 1080, 200, 200, "18:9: nothing"}, ShiftRow{1200, 720, 200, 200, "5:3: nothing"},
                      ShiftRow{1280, 1024, 200, 200, "5:4, below 1.3: nothing"},
                      ShiftRow{2560, 1080, 200, 200, "21:9: nothing"}));

// ---------------------------------------------------------------------------------------------
// The joystick mover's choice and the joystick's shaping

struct ChoiceRow {
    Vec3 input;
    int chosen;
    const char* what;
};

class JoystickChoice : public ::testing::TestWithParam<ChoiceRow> {};

TEST_P(JoystickChoice, TakesTheBestAlignedDirection) {
    FourWayController c;
    EXPECT_EQ(c.chooseDirection(GetParam().input), GetParam().chosen) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Sticks, JoystickChoice,
    ::testing::Values(ChoiceRow{{0, 0, 1}, 0, "fully up: dots 1, -1, 0, 0, so forward (as the up pan button)"},
                      ChoiceRow{{0, 0, -1}, 1, "fully down: back"},
                      ChoiceRow{{1, 0, 0}, 2, "fully right: right (as the right pan button)"},
                      ChoiceRow{{-1, 0, 0}, 3, "fully left: left"},
                      ChoiceRow{{0.7f, 0, 0.7f}, 0, "up and right alike: forward and right tie, the earlier stays"},
                      ChoiceRow{{0.7f, 0, -0.8f}, 1, "more down than right: back"},
                      ChoiceRow{{0, 0, 0.3f}, -1, "0.3 of the range: inside the dead zone"},
                      ChoiceRow{{0.2f, 0, 0.2f}, -1, "0.08 squared: inside the dead zone"},
                      ChoiceRow{{0, 0, 0.32f}, 0, "just past the dead zone"}));

TEST(SensitiveJoystick, ShapesTheSizeAndKeepsTheSign) {
    SensitiveJoystick j;
    EXPECT_FLOAT_EQ(j.shape(0.4f), 0.4f) << "the default curve reshapes nothing";
    EXPECT_FLOAT_EQ(j.shape(-0.4f), -0.4f);
    EXPECT_FLOAT_EQ(j.shape(0), 0);
    j.SensitivityCurve.keys = {{0, 0, 0, 0}, {1, 1, 2, 2}};
    EXPECT_NEAR(j.shape(0.5f), 0.25f, 1e-6);
    EXPECT_NEAR(j.shape(-0.5f), -0.25f, 1e-6);
}

// ---------------------------------------------------------------------------------------------
// The battle scene on a screen

class BattleScreen {
public:
    BattleScreen(int width, int height, bool touch, const char* level = "1") {
        registerCampaignKinds();
        registerFrontendKinds();
        Game::Options o;
        o.assetDir = CASTLE_ASSET_DIR;
        o.prefsPath = ":memory:";
        o.quietLog = true;
        game = makeGame(o);
        game->setInputSource(&input);
        installDevice<HeadlessDevice>(*game).setTouchLayout(touch);
        game->screen() = Screen{width, height};
        game->prefs().setString("CurrentLevel", level);
        // Every troop bought in the shop: the fullest unit bar there is.
        for (int i = 1; i < 32; ++i) game->prefs().setInt(keys::unit(i), 1);
        loaded = game->scenes().loadNow("scene1");
        if (!loaded) return;
        game->frame(1.0f / 60);
        Game::Scope scope(*game);
        if (auto* m = game->world().findObjectOfType<Manager>()) m->startGame();
        for (int i = 0; i < 90; ++i) game->frame(1.0f / 60);
    }
    SceneObject* find(std::string_view name) { return game->world().find(name); }

    std::unique_ptr<Game> game;
    ScriptedInput input;
    bool loaded = false;
};

TEST(BattleCamera, ASoldierInTheMiddleOfTheViewStandsAtLeastThirtyPixelsTall) {
    BattleScreen s(1280, 720, false);
    ASSERT_TRUE(s.loaded);
    Game::Scope scope(*s.game);
    Camera* cam = Camera::main();
    ASSERT_NE(cam, nullptr);
    auto* commander = s.game->world().findObjectOfType<CharacterManager>();
    ASSERT_NE(commander, nullptr);
    // Every kind of foot soldier, where the view's centre meets the ground.
    Ray centre = cam->screenPointToRay({640, 360});
    ASSERT_LT(centre.direction.y, 0);
    Vec3 ground = centre.getPoint(-centre.origin.y / centre.direction.y);
    const Template* t = s.game->assets().templateNamed("battle/troop_swordsman");
    ASSERT_NE(t, nullptr);
    float height = 0;
    for (auto& c : t->root()->components())
        if (c->kind().name == "CapsuleCollider") height = describedFields(*c)["height"].get<float>();
    ASSERT_GT(height, 0);
    Vec3 feet = cam->worldToScreenPoint(ground), head = cam->worldToScreenPoint(ground + Vec3{0, height, 0});
    EXPECT_GE(head.y - feet.y, 30) << "a soldier " << height << " units tall stands " << head.y - feet.y << " pixels";
}

struct ScreenRow {
    int width, height;
    bool touch;
};

std::string rowName(const ::testing::TestParamInfo<ScreenRow>& i) {
    return std::to_string(i.param.width) + "x" + std::to_string(i.param.height) + (i.param.touch ? "Touch" : "Desktop");
}

class BattleInterface : public ::testing::TestWithParam<ScreenRow> {};

// The separate blocks of the battle's interface: each must lie on the screen whole, and no two
// may overlap.
const char* const kBlocks[] = {"Top bar",      "Units label",    "Bomb panel",      "Selection panel", "Unit bar",
                               "gold warning", "ground warning", "Drag units hint", "Touch switches",  "Pan buttons",
                               "Joystick",     "Battle notice"};

TEST_P(BattleInterface, EveryBlockIsWholeOnTheScreenAndNoneLiesOnAnother) {
    const ScreenRow& row = GetParam();
    BattleScreen s(row.width, row.height, row.touch);
    ASSERT_TRUE(s.loaded);
    Game::Scope scope(*s.game);
    const float w = static_cast<float>(row.width), h = static_cast<float>(row.height);
    auto inside = [&](const UiRect& r) { return r.x >= -0.5f && r.y >= -0.5f && r.x + r.width <= w + 0.5f && r.y + r.height <= h + 0.5f; };

    std::vector<std::pair<std::string, UiRect>> blocks;
    for (const char* name : kBlocks) {
        SceneObject* o = nullptr;
        // Objects of the layout that does not run are held out of the scene.
        for (SceneObject* candidate : s.game->world().allObjects())
            if (candidate->name() == name && !candidate->heldByLayout()) o = candidate;
        bool touchOnly = std::string(name) == "Touch switches" || std::string(name) == "Pan buttons" ||
                         std::string(name) == "Joystick" || std::string(name) == "Drag units hint";
        if (touchOnly && !row.touch) {
            EXPECT_EQ(o, nullptr) << name << " is in the touch layout only";
            continue;
        }
        ASSERT_NE(o, nullptr) << name;
        UiRect r = screenRectOf(*o);
        EXPECT_TRUE(inside(r)) << name << " is cut off: " << r.x << ", " << r.y << ", " << r.width << " x " << r.height;
        blocks.push_back({name, r});
    }
    for (size_t i = 0; i < blocks.size(); ++i)
        for (size_t j = i + 1; j < blocks.size(); ++j) {
            const UiRect& a = blocks[i].second;
            const UiRect& b = blocks[j].second;
            bool apart = a.x + a.width <= b.x + 0.5f || b.x + b.width <= a.x + 0.5f || a.y + a.height <= b.y + 0.5f ||
                         b.y + b.height <= a.y + 0.5f;
            EXPECT_TRUE(apart) << blocks[i].first << " overlaps " << blocks[j].first;
        }

    // Every unit card of the bar is whole on the screen, and the start panel's box too.
    auto* commander = s.game->world().findObjectOfType<CharacterManager>();
    ASSERT_NE(commander, nullptr);
    int cards = 0;
    for (const Troop& t : commander->troops)
        if (SceneObject* b = t.button.get(); b && b->activeInHierarchy()) {
            ++cards;
            EXPECT_TRUE(inside(screenRectOf(*b))) << "unit card " << b->name() << " is cut off";
        }
    EXPECT_GE(cards, 11);
    for (SceneObject* o : s.game->world().allObjects()) {
        if (o->name() == "Start box" || o->name() == "Pause box" || o->name() == "Victory box" || o->name() == "Game over box") {
            EXPECT_TRUE(inside(screenRectOf(*o))) << o->name() << " is cut off";
        }
    }

    // The gem award shows over either result box: inside it, and on none of its buttons.
    auto named = [&](std::string_view name) -> SceneObject* {
        for (SceneObject* candidate : s.game->world().allObjects())
            if (candidate->name() == name) return candidate;
        return nullptr;
    };
    SceneObject* award = named("Gem award");
    ASSERT_NE(award, nullptr);
    const UiRect a = screenRectOf(*award);
    for (const char* name : {"Victory box", "Game over box"}) {
        SceneObject* box = named(name);
        ASSERT_NE(box, nullptr) << name;
        const UiRect b = screenRectOf(*box);
        EXPECT_TRUE(a.x >= b.x && a.y >= b.y && a.x + a.width <= b.x + b.width && a.y + a.height <= b.y + b.height)
            << "the gem award runs out of the " << name;
        int buttons = 0;
        for (SceneObject* c : box->children()) {
            if (!c->getComponent<Button>()) continue;
            ++buttons;
            const UiRect r = screenRectOf(*c);
            bool apart = a.x + a.width <= r.x + 0.5f || r.x + r.width <= a.x + 0.5f || a.y + a.height <= r.y + 0.5f ||
                         r.y + r.height <= a.y + 0.5f;
            EXPECT_TRUE(apart) << "the gem award covers " << c->path();
        }
        EXPECT_EQ(buttons, 3) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, BattleInterface,
                         ::testing::Values(ScreenRow{800, 600, false}, ScreenRow{800, 600, true}, ScreenRow{1024, 768, false},
                                           ScreenRow{1280, 720, false}, ScreenRow{1280, 720, true}, ScreenRow{1440, 900, false},
                                           ScreenRow{1366, 768, true}, ScreenRow{1920, 1080, false}, ScreenRow{2160, 1080, true},
                                           ScreenRow{2560, 1080, false}, ScreenRow{2560, 1080, true}),
                         rowName);

struct FrameRow {
    int width, height;
};

class BattleFraming : public ::testing::TestWithParam<FrameRow> {};

// The castle gate of the player stays in view at the start of a battle on every screen shape: the
// view keeps the width it has at 16:9 on narrower screens.
TEST_P(BattleFraming, ThePlayersGateIsInViewAtTheStart) {
    BattleScreen s(GetParam().width, GetParam().height, false);
    ASSERT_TRUE(s.loaded);
    Game::Scope scope(*s.game);
    Camera* cam = Camera::main();
    ASSERT_NE(cam, nullptr);
    SceneObject* gate = nullptr;
    for (SceneObject* o : s.game->world().findAllWithTag("Player Castle"))
        if (o->name() == "Castle gate") gate = o;
    ASSERT_NE(gate, nullptr);
    Vec3 p = cam->worldToViewportPoint(gate->position());
    EXPECT_GT(p.z, 0);
    EXPECT_GT(p.x, 0.05f) << "the gate is at " << p.x << " of the view's width";
    EXPECT_LT(p.x, 0.95f);
    EXPECT_GT(p.y, 0.05f);
    EXPECT_LT(p.y, 0.95f);
}

INSTANTIATE_TEST_SUITE_P(Screens, BattleFraming,
                         ::testing::Values(FrameRow{800, 600}, FrameRow{1024, 768}, FrameRow{1280, 720}, FrameRow{2560, 1080}),
                         [](const ::testing::TestParamInfo<FrameRow>& i) {
                             return std::to_string(i.param.width) + "x" + std::to_string(i.param.height);
                         });

// ---------------------------------------------------------------------------------------------
// The enemy's camp at the enemy side's framing

// The interface's panels that stay on the screen through a battle (notices come and go, the
// minimap is shown on demand).
const char* const kPanels[] = {"Top bar",         "Units label",     "Level badge",    "Unit bar",    "Bomb panel",
                               "Selection panel", "Settings button", "Touch switches", "Pan buttons", "Joystick",
                               "Drag units hint"};

struct CampRow {
    const char* level;
    int width, height;
    bool touch;
    const char* what;
};

// The screen rectangle round a set of world points, in pixels from the bottom left; `behind` is
// set when one of them lies behind the camera.
UiRect screenBox(const Camera& cam, const std::vector<Vec3>& points, bool& behind) {
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    for (Vec3 p : points) {
        const Vec3 s = cam.worldToScreenPoint(p);
        if (s.z <= 0) behind = true;
        x0 = std::min(x0, s.x), y0 = std::min(y0, s.y), x1 = std::max(x1, s.x), y1 = std::max(y1, s.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

// The corners of the box round every shape drawn for an object and its children, in the world.
void drawnCorners(const SceneObject& o, std::vector<Vec3>& out) {
    std::vector<MeshRenderer*> meshes;
    o.getComponentsInChildren<MeshRenderer>(meshes);
    for (const MeshRenderer* m : meshes) {
        const Bounds b = m->worldBounds();
        for (int i = 0; i < 8; ++i) out.push_back({(i & 1) ? b.max.x : b.min.x, (i & 2) ? b.max.y : b.min.y, (i & 4) ? b.max.z : b.min.z});
    }
}

class EnemyCampFraming : public ::testing::TestWithParam<CampRow> {};

// Panned to the enemy's side as far as the bounds let it, at the height the battle starts with,
// the camera shows every part of the enemy's castle (as drawn: roofs and banners too) and every
// enemy spawn point with a soldier standing on it whole on the screen, and under none of the
// interface's panels.
TEST_P(EnemyCampFraming, TheEnemysCastleAndSpawnPointsLieClearOfEveryPanel) {
    const CampRow& row = GetParam();
    SCOPED_TRACE(row.what);
    BattleScreen s(row.width, row.height, row.touch, row.level);
    ASSERT_TRUE(s.loaded);
    Game::Scope scope(*s.game);
    Camera* cam = Camera::main();
    ASSERT_NE(cam, nullptr);
    SceneObject& eye = cam->object();
    const float startHeight = eye.position().y;

    // Pan right until the bounds hold the camera: the arrow key on the desktop, the touch panel's
    // pan button in the touch layout.
    auto* panel = s.game->world().findObjectOfType<Mobile>();
    ASSERT_EQ(panel != nullptr, row.touch);
    if (panel) panel->moveCameraButtonDown("right");
    else s.input.queue([](Input& in) { in.pressKey("right"); });
    float x = eye.position().x;
    int still = 0;
    for (int i = 0; i < 1200 && still < 10; ++i) {
        s.game->frame(1.0f / 60);
        still = eye.position().x == x ? still + 1 : 0;
        x = eye.position().x;
    }
    ASSERT_EQ(still, 10) << "the camera never came to its bound";
    if (panel) panel->moveCameraButtonUp("right");
    else s.input.queue([](Input& in) { in.releaseKey("right"); });
    for (int i = 0; i < 120; ++i) s.game->frame(1.0f / 60);
    auto* bounds = eye.getComponent<CameraBorderRestrict>();
    ASSERT_NE(bounds, nullptr);
    EXPECT_NEAR(eye.position().x, bounds->X2->position().x, 0.01f) << "the bound toward the enemy holds the camera";

    std::vector<std::pair<std::string, UiRect>> panels;
    for (const char* name : kPanels)
        for (SceneObject* o : s.game->world().allObjects())
            if (o->name() == name && o->activeInHierarchy()) panels.push_back({name, screenRectOf(*o)});
    ASSERT_GE(panels.size(), row.touch ? 11u : 7u) << "every panel of the layout is there";

    const float w = static_cast<float>(row.width), h = static_cast<float>(row.height);
    auto check = [&](const std::string& what, const std::vector<Vec3>& points) {
        bool behind = false;
        const UiRect r = screenBox(*cam, points, behind);
        EXPECT_FALSE(behind) << what << " lies behind the camera";
        EXPECT_TRUE(r.x >= 0 && r.y >= 0 && r.x + r.width <= w && r.y + r.height <= h)
            << what << " runs off the screen: " << r.x << ", " << r.y << ", " << r.width << " x " << r.height;
        for (const auto& [name, p] : panels) {
            const bool apart = r.x + r.width <= p.x || p.x + p.width <= r.x || r.y + r.height <= p.y || p.y + p.height <= r.y;
            EXPECT_TRUE(apart) << what << " (" << r.x << ", " << r.y << ", " << r.width << " x " << r.height << ") lies under "
                               << name << " (" << p.x << ", " << p.y << ", " << p.width << " x " << p.height << ")";
        }
    };
    int parts = 0;
    for (SceneObject* part : s.game->world().findAllWithTag("Enemy Castle")) {
        if (!part->activeInHierarchy()) continue;
        std::vector<Vec3> corners;
        drawnCorners(*part, corners);
        ASSERT_FALSE(corners.empty()) << part->path();
        check("the enemy's " + part->name(), corners);
        ++parts;
    }
    EXPECT_GT(parts, 0) << "the level shows an enemy castle";
    // A soldier stands 3.1 units tall (the figures' capsule): feet and head on the screen.
    int spawns = 0;
    for (SceneObject* spawn : s.game->world().findAllWithTag("Enemy spawn position")) {
        const Vec3 p = spawn->position();
        check(spawn->name(), {p + Vec3{-1, 0, -1}, p + Vec3{1, 0, 1}, p + Vec3{-1, 3.1f, -1}, p + Vec3{1, 3.1f, 1}});
        ++spawns;
    }
    EXPECT_EQ(spawns, 4);
    EXPECT_FLOAT_EQ(eye.position().y, startHeight) << "the pan kept the height";
}

// One level of each castle set (the seven sets differ in width, depth and height), on the
// narrowest, the commonest and the widest screens, in both layouts.
// Every level of the table on every screen of the table, in both layouts.
std::vector<CampRow> levelsOnScreens(std::span<const std::pair<const char*, const char*>> levels,
                                     std::span<const std::pair<int, int>> screens) {
    std::vector<CampRow> rows;
    for (auto [level, what] : levels)
        for (auto [width, height] : screens)
            for (bool touch : {false, true}) rows.push_back({level, width, height, touch, what});
    return rows;
}

std::string campRowName(const ::testing::TestParamInfo<CampRow>& i) {
    return std::string("Level") + i.param.level + "_" + std::to_string(i.param.width) + "x" + std::to_string(i.param.height) +
           (i.param.touch ? "Touch" : "Desktop");
}

constexpr std::pair<const char*, const char*> kCampLevels[] = {
    {"1", "set 1: the keep alone"},       {"3", "set 2: keep and gate"},
    {"5", "set 3: with the inner walls"}, {"7", "set 4: with the outer walls"},
    {"8", "set 5: with the towers"},      {"9", "set 6: the full castle with its bastions"},
    {"2", "set 7: the timber fort"},      {"34", "set 6 again, the last level"}};
constexpr std::pair<int, int> kCampScreens[] = {{800, 600}, {1024, 768}, {1280, 720}, {1920, 1080}, {2560, 1080}};

INSTANTIATE_TEST_SUITE_P(LevelsAndScreens, EnemyCampFraming, ::testing::ValuesIn(levelsOnScreens(kCampLevels, kCampScreens)),
                         campRowName);

class OwnCastleAtTheStart : public ::testing::TestWithParam<CampRow> {};

// Framed for the enemy's camp too, the camera still starts with the player's own castle whole on
// the screen, drawn parts and all, on the levels with the larger castles.
TEST_P(OwnCastleAtTheStart, ThePlayersCastleIsWholeOnTheScreen) {
    const CampRow& row = GetParam();
    SCOPED_TRACE(row.what);
    BattleScreen s(row.width, row.height, row.touch, row.level);
    ASSERT_TRUE(s.loaded);
    Game::Scope scope(*s.game);
    Camera* cam = Camera::main();
    ASSERT_NE(cam, nullptr);
    const float w = static_cast<float>(row.width), h = static_cast<float>(row.height);
    int parts = 0;
    for (SceneObject* part : s.game->world().findAllWithTag("Player Castle")) {
        std::vector<Vec3> corners;
        drawnCorners(*part, corners);
        bool behind = false;
        const UiRect r = screenBox(*cam, corners, behind);
        EXPECT_FALSE(behind) << part->name();
        EXPECT_TRUE(r.x >= 0 && r.y >= 0 && r.x + r.width <= w && r.y + r.height <= h)
            << part->name() << " runs off the screen: " << r.x << ", " << r.y << ", " << r.width << " x " << r.height;
        ++parts;
    }
    EXPECT_GT(parts, 0);
}

constexpr std::pair<const char*, const char*> kBigCastleLevels[] = {
    {"5", "set 3: keep, gate and inner walls"}, {"9", "set 6"}, {"16", "set 6 in the desert"},
    {"27", "set 6 in the highlands"}, {"34", "set 6 on the ash waste"}};
constexpr std::pair<int, int> kBigCastleScreens[] = {{800, 600}, {1024, 768}, {1280, 720}, {2560, 1080}};

INSTANTIATE_TEST_SUITE_P(BigCastles, OwnCastleAtTheStart, ::testing::ValuesIn(levelsOnScreens(kBigCastleLevels, kBigCastleScreens)),
                         campRowName);

TEST(TouchLayout, TheDesktopHasNoTouchPanelAndTheCommanderDropsDragDeployment) {
    for (bool touch : {false, true}) {
        BattleScreen s(1280, 720, touch);
        ASSERT_TRUE(s.loaded);
        Game::Scope scope(*s.game);
        EXPECT_EQ(s.find("Mobile") != nullptr, touch);
        EXPECT_EQ(Mobile::present(), touch);
        auto* commander = s.game->world().findObjectOfType<CharacterManager>();
        ASSERT_NE(commander, nullptr);
        EXPECT_EQ(commander->mobileDragInput, touch);
        EXPECT_EQ(commander->highlightSelectedButton, !touch);
        // The tagged drag panel is switched on only where the panel is.
        SceneObject* hint = s.game->world().findWithTag("Mobile units button");
        EXPECT_EQ(hint != nullptr, touch);
    }
}

// The touch layout's drag hint, in its corner, says its whole text on every level's ground: laid
// out in its rectangle, every ground's wording fits it.
TEST(TouchLayout, TheDragHintFitsItsCornerWithEveryGroundsName) {
    BattleScreen s(1280, 720, true);
    ASSERT_TRUE(s.loaded);
    Game::Scope scope(*s.game);
    SceneObject* label = s.find("Drag units text");
    ASSERT_NE(label, nullptr);
    const Text* text = label->getComponent<Text>();
    const GroundWording* wording = label->getComponent<GroundWording>();
    ASSERT_TRUE(text && wording);
    const UiRect box = screenRectOf(*label);  // canvas units: the canvas is 1:1 at 1280 x 720
    int grounds = 0;
    for (SceneObject* o : s.game->world().allObjects()) {
        const DeployGround* ground = o->getComponent<DeployGround>();
        if (!ground) continue;
        std::string said = wording->wording;
        said.replace(said.find(DeployGround::kPlaceholder), DeployGround::kPlaceholder.size(), ground->groundName);
        const TextLayout laid = layoutText(Font::interfaceFont(), said, {static_cast<float>(text->fontSize), text->alignment, true},
                                           {box.width, box.height});
        EXPECT_LE(laid.width, box.width) << said;
        EXPECT_LE(laid.height, box.height) << said << ": " << laid.lines.size() << " lines";
        ++grounds;
    }
    EXPECT_GE(grounds, 11) << "every scenery's ground";
}

// ---------------------------------------------------------------------------------------------
// The minimap

// Whether a point lies inside a convex outline (either way round).
bool insideOutline(const std::vector<Vec2>& outline, Vec2 p) {
    if (outline.size() < 3) return false;
    int sign = 0;
    for (size_t i = 0; i < outline.size(); ++i) {
        Vec2 a = outline[i], b = outline[(i + 1) % outline.size()];
        float cross = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
        int s = cross > 0 ? 1 : cross < 0 ? -1 : 0;
        if (s == 0) continue;
        if (sign == 0) sign = s;
        else if (s != sign) return false;
    }
    return true;
}

TEST(Minimap, ItFramesWhatTheCameraSeesAndAPressOrADragOnItBringsTheViewsCentreThere) {
    for (bool touch : {false, true}) {
        SCOPED_TRACE(touch ? "touch layout" : "desktop layout");
        BattleScreen s(1280, 720, touch);
        ASSERT_TRUE(s.loaded);
        Game::Scope scope(*s.game);
        s.game->world().findObjectOfType<Manager>()->showHideMinimap();
        s.game->frame(1.0f / 60);
        s.game->frame(1.0f / 60);
        auto* map = s.game->world().findObjectOfType<MinimapNavigator>();
        ASSERT_NE(map, nullptr) << "the minimap is shown";
        Camera* cam = Camera::main();
        ASSERT_NE(cam, nullptr);
        LineLoop* frame = map->viewFrame.get();
        ASSERT_NE(frame, nullptr);
        auto centre = [&] { return MinimapNavigator::viewCentre(*cam, map->groundHeight).value_or(Vec3{1e9f, 0, 1e9f}); };
        auto framed = [&](Vec3 world) { return insideOutline(frame->points, map->mapPointOf(world).value_or(Vec2{-1, -1})); };
        EXPECT_TRUE(framed(centre())) << "the frame holds the view's centre";
        const std::vector<Vec2> before = frame->points;

        // The field the view's centre is held to: the bounds hold the camera while it looks as it
        // started, so the view's centre keeps within their rectangle moved by the way from the
        // camera to its view's centre; turned or zoomed, the bounds hold the view's centre in that
        // same rectangle (as they do for the pan).
        auto* bounds = cam->object().getComponent<CameraBorderRestrict>();
        ASSERT_NE(bounds, nullptr);
        ASSERT_TRUE(bounds->followView) << "the battle camera's bounds follow its view";
        const Vec3 toCentre = centre() - cam->object().position();
        const float x1 = bounds->X1->position().x + toCentre.x, x2 = bounds->X2->position().x + toCentre.x;
        const float z1 = bounds->Z1->position().z + toCentre.z, z2 = bounds->Z2->position().z + toCentre.z;
        auto groundFor = [&](float fx, float fz) { return Vec3{x1 + (x2 - x1) * fx, 0, z1 + (z2 - z1) * fz}; };
        auto screenOf = [&](Vec3 world) {
            Vec2 m = map->mapPointOf(world).value();
            UiRect r = map->object().getComponent<RawImage>()->rect();
            return Vec2{r.x + m.x * r.width, r.y + m.y * r.height};
        };
        const size_t knights = s.game->world().findAllWithTag("Knight").size();

        const Vec3 first = groundFor(0.3f, 0.6f);
        s.input.queue([p = screenOf(first)](Input& in) {
            in.moveMouse(p);
            in.pressMouse(0);
        });
        s.game->frame(1.0f / 60);
        EXPECT_NEAR(centre().x, first.x, 0.05f) << "pressed: the view's centre is on the point";
        EXPECT_NEAR(centre().z, first.z, 0.05f);
        const float height = cam->object().position().y;

        const Vec3 second = groundFor(0.7f, 0.4f);
        Vec2 from = screenOf(first), to = screenOf(second);
        for (int i = 1; i <= 8; ++i)
            s.input.queue([p = from + (to - from) * (static_cast<float>(i) / 8)](Input& in) { in.moveMouse(p); }), s.game->frame(1.0f / 60);
        EXPECT_NEAR(centre().x, second.x, 0.05f) << "dragged: the view follows the pointer";
        EXPECT_NEAR(centre().z, second.z, 0.05f);
        EXPECT_FLOAT_EQ(cam->object().position().y, height) << "the camera keeps its height";
        s.input.queue([](Input& in) { in.releaseMouse(0); });
        s.game->frame(1.0f / 60);
        s.game->frame(1.0f / 60);
        EXPECT_TRUE(framed(second)) << "the frame went with the view";
        EXPECT_NE(frame->points, before);
        EXPECT_EQ(s.game->world().findAllWithTag("Knight").size(), knights) << "a press on the minimap deploys nothing";

        // Turned a quarter round where it stands, the view's centre still lands where the minimap
        // is pressed, anywhere in the same field.
        cam->object().setRotation(Quat::euler(0, 90, 0) * cam->object().rotation());
        s.game->frame(1.0f / 60);
        const Vec3 third = groundFor(0.5f, 0.8f);
        ASSERT_TRUE(insideOutline({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, map->mapPointOf(third).value()));
        s.input.queue([p = screenOf(third)](Input& in) {
            in.moveMouse(p);
            in.pressMouse(0);
        });
        s.game->frame(1.0f / 60);
        s.input.queue([](Input& in) { in.releaseMouse(0); });
        s.game->frame(1.0f / 60);
        EXPECT_NEAR(centre().x, third.x, 0.05f) << "turned camera";
        EXPECT_NEAR(centre().z, third.z, 0.05f) << "turned camera";
        EXPECT_TRUE(framed(third)) << "the frame turned with the view";

        // A press in the minimap's corner, off the field on both axes: the view's centre stops at
        // the field's nearest point, already in the frame of the press, and stays there.
        UiRect r = map->object().getComponent<RawImage>()->rect();
        const Vec2 cornerPoint{r.x + 1, r.y + 1};
        const Vec3 corner = map->groundAt(cornerPoint).value();
        ASSERT_TRUE(corner.x < x1 - 1 || corner.x > x2 + 1) << "the corner lies off the field across";
        ASSERT_TRUE(corner.z < z1 - 1 || corner.z > z2 + 1) << "the corner lies off the field along";
        const Vec3 nearest{std::clamp(corner.x, x1, x2), 0, std::clamp(corner.z, z1, z2)};
        s.input.queue([p = cornerPoint](Input& in) {
            in.moveMouse(p);
            in.pressMouse(0);
        });
        s.game->frame(1.0f / 60);
        EXPECT_NEAR(centre().x, nearest.x, 0.05f) << "pressed off the field";
        EXPECT_NEAR(centre().z, nearest.z, 0.05f) << "pressed off the field";
        s.input.queue([](Input& in) { in.releaseMouse(0); });
        s.game->frame(1.0f / 60);
        s.game->frame(1.0f / 60);
        EXPECT_NEAR(centre().x, nearest.x, 0.05f) << "released off the field";
        EXPECT_NEAR(centre().z, nearest.z, 0.05f) << "released off the field";
        EXPECT_FLOAT_EQ(cam->object().position().y, height) << "the camera keeps its height";
        for (Vec2 p : frame->points) {
            EXPECT_GE(p.x, -1e-4f);
            EXPECT_LE(p.x, 1 + 1e-4f);
            EXPECT_GE(p.y, -1e-4f);
            EXPECT_LE(p.y, 1 + 1e-4f) << "the frame is cut to the minimap";
        }
    }
}

} // namespace
} // namespace cb
