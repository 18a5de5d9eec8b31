// The real battle scene changing layout while the battle runs: a window resized into a phone's
// shape and back, through the game's one resize path (the window's resize event takes the same).
// The touch layout's objects come on and the desktop's go off, and back, and nothing of the
// battle is lost: gold, troops, the selection, the armed bomb, the camera's view; a pan button
// held through the change lets go.

#include "battle_fixture.h"

#include "campaign/character.h"
#include "campaign/mobile.h"
#include "common/names.h"
#include "controls/camera_behaviors.h"
#include "controls/camera_mouse_control.h"
#include "controls/four_way_controller.h"
#include "platform/core/device.h"
#include "platform/ui/graphics.h"

namespace cb::test {
namespace {

class LayoutSwitchBattle : public BattleTest {
protected:
    void SetUp() override {
        assetDir = CASTLE_ASSET_DIR;
        prefs = {{"CurrentLevel", "1"}};
        prepare = [](Game& g) {
            installDevice<HeadlessDevice>(g);
            g.resizeScreen(1280, 720);
        };
    }
    void resize(int w, int h) { game->resizeScreen(w, h); }

    // An object of the scene by path, whatever its activity and layout.
    SceneObject& at(std::string_view path) {
        for (SceneObject* o : world().allObjects())
            if (o->path() == path && !o->removing()) return *o;
        throw std::runtime_error("no object " + std::string(path));
    }
    bool shown(std::string_view path) { return at(path).activeInHierarchy(); }

    // What belongs to one layout only, by path, and whether it is the touch layout's.
    struct Marked {
        const char* path;
        bool touch;
    };
    static constexpr Marked kMarked[] = {{"Canvas/Mobile/Buttons", true},
                                         {"Canvas/Game panel/Joystick", true},
                                         {"Canvas/Game panel/Drag units hint", true},
                                         {"Canvas/Game panel/Selection panel/Selection label", false}};
    void expectLayout(bool touch) {
        for (const Marked& m : kMarked) {
            // Two labels share the path; each is its layout's.
            bool found = false;
            for (SceneObject* o : world().allObjects())
                if (o->path() == m.path) {
                    const bool ofTouch = o->layout() ? *o->layout() == SceneLayout::Touch : m.touch;
                    EXPECT_EQ(o->heldByLayout(), ofTouch != touch) << m.path << (ofTouch ? " (touch)" : " (desktop)");
                    // While the battle runs, the running layout's are what the player sees.
                    if (battleRunning && ofTouch == touch) {
                        EXPECT_TRUE(o->activeInHierarchy()) << m.path;
                    }
                    found = true;
                }
            EXPECT_TRUE(found) << m.path;
        }
        EXPECT_EQ(find(names::kMobile) != nullptr, touch);
        SceneObject& cam = object("Main Camera");
        EXPECT_EQ(cam.getComponent<CameraBehaviors>()->isActiveAndEnabled(), !touch) << "the desktop's glide";
        EXPECT_EQ(cam.getComponent<CameraMouseControl>()->isActiveAndEnabled(), !touch) << "the desktop's wheel and look";
        EXPECT_EQ(cam.getComponent<FourWayController>()->isActiveAndEnabled(), touch) << "the joystick's mover";
        EXPECT_EQ(commander().mobileDragInput, touch) << "dragging units from the bar is the touch panel's";
        EXPECT_EQ(game->layout(), touch ? SceneLayout::Touch : SceneLayout::Desktop);
    }

    struct Battle {
        int32_t gold;
        size_t knights;
        bool bombArmed, selectionMode;
        Vec3 camera;
        Quat cameraTurn;
        float timeScale;
    };
    Battle battleNow() {
        SceneObject& cam = object("Main Camera");
        return {gold(), tagged(names::kKnight), commander().isPlacingBomb(), commanderState().selectionMode, cam.position(),
                cam.rotation(), game->clock().timeScale()};
    }
    void expectSame(const Battle& a, const Battle& b, const char* when) {
        EXPECT_EQ(a.gold, b.gold) << when;
        EXPECT_EQ(a.knights, b.knights) << when;
        EXPECT_EQ(a.bombArmed, b.bombArmed) << when;
        EXPECT_EQ(a.selectionMode, b.selectionMode) << when;
        EXPECT_NEAR((a.camera - b.camera).length(), 0, 1e-4) << when << ": the view stays where it was";
        const Quat p = a.cameraTurn, q = b.cameraTurn;
        EXPECT_NEAR(std::abs(p.x * q.x + p.y * q.y + p.z * q.z + p.w * q.w), 1, 1e-5) << when << ": and turned as it was";
        EXPECT_EQ(a.timeScale, b.timeScale) << when;
    }

    void beginBattle() {
        startBattle();
        runUntil(game->clock().time() + 2.01);
        ASSERT_FALSE(shown("Canvas/Start panel"));
        battleRunning = true;
    }
    bool battleRunning = false;
    void press(Vec2 p) {
        input.queue([p](Input& in) {
            in.moveMouse(p);
            in.pressMouse(0);
        });
        frames(1);
    }
    void release() {
        input.queue([](Input& in) { in.releaseMouse(0); });
        frames(1);
    }
};

TEST_F(LayoutSwitchBattle, APhoneShapedResizeBringsTheTouchLayoutAndBackWithTheBattleWhole) {
    load("scene1");
    expectLayout(false);
    beginBattle();
    // Two troops deployed by clicks on the desktop, the first of them selected with a box.
    click(screenOf({-20, 0, -4}));
    click(screenOf({-24, 0, 4}));
    ASSERT_EQ(tagged(names::kKnight), 2u);
    within([&] { commander().selectCharacters(); });
    std::vector<SceneObject*> knights = world().findAllWithTag(names::kKnight);
    Vec2 first = screenOf(knights[0]->position());
    press({first.x - 25, first.y - 25});
    moveMouse({first.x + 25, first.y + 25});
    frames(1);
    release();
    ASSERT_TRUE(knights[0]->getComponent<Character>()->selected);
    ASSERT_FALSE(knights[1]->getComponent<Character>()->selected);

    const Battle before = battleNow();
    resize(800, 400);
    expectLayout(true);
    expectSame(before, battleNow(), "desktop to phone");
    EXPECT_TRUE(knights[0]->getComponent<Character>()->selected) << "the selection stays";
    EXPECT_FALSE(knights[1]->getComponent<Character>()->selected);
    frames(3);
    EXPECT_TRUE(shown("Canvas/Mobile/Buttons")) << "the panel's buttons show while the battle runs";
    EXPECT_TRUE(within([&] { return screenRectOf(object("Joystick")).width; }) > 0);

    // Within the phone's class a resize changes nothing but placement.
    const Battle phone = battleNow();
    resize(854, 480);
    expectLayout(true);
    expectSame(phone, battleNow(), "phone to another phone");

    resize(1280, 720);
    expectLayout(false);
    expectSame(phone, battleNow(), "phone to desktop");
    EXPECT_TRUE(knights[0]->getComponent<Character>()->selected);
    // The desktop's unit outline is back on the chosen unit.
    frames(2);
    EXPECT_EQ(tagged(names::kKnight), 2u);
}

TEST_F(LayoutSwitchBattle, AnArmedBombAndAHeldPanButtonComeThroughTheChange) {
    prepare = [](Game& g) {
        installDevice<HeadlessDevice>(g);
        g.resizeScreen(800, 400);
    };
    load("scene1");
    expectLayout(true);
    beginBattle();
    for (int i = 0; i < 120 && commander().bombProgress() < 1.0f; ++i) runUntil(game->clock().time() + 0.5);
    ASSERT_EQ(commander().bombProgress(), 1.0f);
    // A finger holds the right pan button (the camera pans) while the bomb is armed.
    Mobile& panel = *object(names::kMobile).getComponent<Mobile>();
    const Vec2 panRight = centreOf("Pan right");
    finger(panRight, TouchPhase::Began);
    frames(1);
    finger(panRight, TouchPhase::Stationary);
    frames(2);
    ASSERT_TRUE(panel.moveRight);
    within([&] { commander().placeBomb(); });
    frames(1);
    ASSERT_TRUE(commander().isPlacingBomb());

    const Battle before = battleNow();
    resize(1280, 720);
    EXPECT_FALSE(panel.moveRight) << "the held button let go with the change";
    expectLayout(false);
    expectSame(before, battleNow(), "phone to desktop with the bomb armed");
    // The finger comes off where it was: nothing is pressed by it in the new layout.
    EXPECT_TRUE(commander().isPlacingBomb()) << "still armed";
    frames(1);
    EXPECT_TRUE(commander().isPlacingBomb()) << "still armed a frame on";
    finger(panRight, TouchPhase::Ended);
    frames(1);
    EXPECT_TRUE(commander().isPlacingBomb()) << "still armed when the finger comes off";
    input.queue([](Input& in) { in.setTouches({}); });
    frames(1);
    EXPECT_TRUE(commander().isPlacingBomb()) << "still armed";

    // Back on the phone the camera stays put: nothing holds a pan button any more.
    resize(800, 400);
    expectLayout(true);
    const Vec3 cam = object("Main Camera").position();
    frames(10);
    EXPECT_NEAR((object("Main Camera").position() - cam).length(), 0, 1e-4);
    EXPECT_TRUE(commander().isPlacingBomb());
    // The armed bomb drops where the finger taps.
    fingerTap(screenOf({-16, 0, -4}));
    EXPECT_FALSE(commander().isPlacingBomb());
    EXPECT_NE(anyNamed("Bomb explosion"), nullptr);
}

} // namespace
} // namespace cb::test
