#pragma once
// A campaign battle scene running in a real game over the test assets, with scripted input:
// taps and clicks go through the event system and the physics ray cast of the main camera.

#include "platform/engine.h"
#include "campaign/campaign_kinds.h"
#include "frontend/frontend_kinds.h"
#include "campaign/character_manager.h"
#include "campaign/manager.h"
#include "platform/world/camera.h"
#include "platform/core/game.h"
#include "platform/ui/canvas.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace cb::test {

class BattleTest : public ::testing::Test {
public:
    template <class F> auto within(F&& f) {
        Game::Scope scope(*game);
        return f();
    }

    // Loads a scene (creation steps run); `beforeFirstFrame` may then change what the start
    // steps of the first frame will see.
    void load(const std::string& scene, const std::function<void()>& beforeFirstFrame = {}) {
        registerCampaignKinds();
        registerFrontendKinds();  // the real battle scene carries the settings menu
        game.reset();
        Game::Options o;
        o.assetDir = assetDir;
        o.prefsPath = ":memory:";
        o.quietLog = true;
        o.threads = threads;
        game = makeGame(o);
        game->setInputSource(&input);
        if (prepare) prepare(*game);
        for (auto& [key, value] : prefs) game->prefs().setString(key, value);
        ASSERT_TRUE(game->scenes().loadNow(scene)) << (game->log().all().empty() ? "" : game->log().all().back());
        if (beforeFirstFrame) within(beforeFirstFrame);
        frames(1);
    }

    void frames(int n = 1) {
        for (int i = 0; i < n; ++i) game->frame(dt);
    }
    // Frames until the game clock reads at least `t` seconds; the clock must be running. Frame
    // times land on multiples of dt, so tests ask for times between them.
    void runUntil(double t) {
        for (int guard = 0; game->clock().time() + 1e-9 < t; ++guard) {
            ASSERT_GT(game->clock().timeScale(), 0) << "the clock is stopped";
            ASSERT_LT(guard, 1000000);
            game->frame(dt);
        }
    }

    World& world() { return game->world(); }
    SceneObject* find(std::string_view name) { return game->world().find(name); }
    SceneObject& object(std::string_view name) {
        SceneObject* o = find(name);
        EXPECT_NE(o, nullptr) << "no active object \"" << name << "\"";
        if (!o) throw std::runtime_error("missing object");
        return *o;
    }
    // An object by name whatever its activity (lookups by name see active objects only).
    SceneObject* anyNamed(std::string_view name) {
        for (SceneObject* o : game->world().allObjects())
            if (o->name() == name && !o->removing()) return o;
        return nullptr;
    }
    CharacterManager& commander() { return *world().findObjectOfType<CharacterManager>(); }
    Manager& mission() { return *world().findObjectOfType<Manager>(); }
    CharacterManager::Shared& commanderState() { return game->classWide().get<CharacterManager::Shared>(); }
    Manager::Shared& battle() { return game->classWide().get<Manager::Shared>(); }
    int32_t gold() { return commanderState().gold; }
    size_t tagged(std::string_view tag) { return world().findAllWithTag(tag).size(); }

    // Presses the start button's operation: the clock runs and the unit bar is built.
    void startBattle() {
        within([&] { mission().startGame(); });
    }

    Vec2 screenOf(Vec3 p) {
        Camera* cam = Camera::mainOf(*game);
        EXPECT_NE(cam, nullptr);
        Vec3 s = cam->worldToScreenPoint(p);
        return {s.x, s.y};
    }
    Vec2 centreOf(std::string_view name) { return within([&] { return screenRectOf(object(name)).center(); }); }

    // A left click: pressed in one frame, released in the next.
    void click(Vec2 p) {
        input.queue([p](Input& in) {
            in.moveMouse(p);
            in.pressMouse(0);
        });
        frames(1);
        input.queue([](Input& in) { in.releaseMouse(0); });
        frames(1);
    }
    void moveMouse(Vec2 p) {
        input.queue([p](Input& in) { in.moveMouse(p); });
    }
    // The first finger: down, moved, lifted, each fed for the next frame.
    void finger(Vec2 p, TouchPhase phase) {
        input.queue([p, phase](Input& in) { in.setTouches({Touch{0, p, {}, phase}}); });
    }
    void fingerTap(Vec2 p) {
        finger(p, TouchPhase::Began);
        frames(1);
        finger(p, TouchPhase::Ended);
        frames(1);
    }

    float dt = 0.02f;
    int threads = 0;  // the game's worker threads (0: the machine's count)
    std::string assetDir = CASTLE_TEST_DIR "/assets";  // the game's own assets for the real battle scene
    std::vector<std::pair<std::string, std::string>> prefs;  // text preferences set before loading
    std::function<void(Game&)> prepare;  // runs on the new game before the scene loads (a device, say)
    ScriptedInput input;  // declared before the game, which points at it
    std::unique_ptr<Game> game;
};

} // namespace cb::test
