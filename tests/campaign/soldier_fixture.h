#pragma once
// Soldiers in a real game over the test assets: a battle field scene loaded from data, soldiers
// placed from their templates, frames of a fixed length, scripted input.

#include "platform/engine.h"
#include "campaign/campaign_kinds.h"
#include "campaign/character.h"
#include "campaign/character_manager.h"
#include "campaign/manager.h"
#include "common/names.h"
#include "platform/world/animation.h"
#include "platform/core/game.h"
#include "platform/world/navigation.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace cb::test {

class SoldierTest : public ::testing::Test {
protected:
    void load(const std::string& scene) {
        registerCampaignKinds();
        scope.reset();
        game.reset();
        Game::Options o;
        o.assetDir = CASTLE_TEST_DIR "/assets";
        o.prefsPath = ":memory:";
        o.quietLog = true;
        game = makeGame(o);
        game->setInputSource(&input);
        scope.emplace(*game);
        ASSERT_TRUE(game->scenes().loadNow(scene)) << (game->log().all().empty() ? "" : game->log().all().back());
    }

    // A copy of a template at a point, turned by `yaw` degrees about the vertical.
    SceneObject& spawn(const std::string& templateName, Vec3 at, float yaw = 0) {
        const Template* t = game->assets().templateNamed(templateName);
        if (!t) throw std::runtime_error("no template " + templateName);
        SceneObject* o = instantiate(TemplateRef(t), at, Quat::euler(0, yaw, 0));
        if (!o) throw std::runtime_error("template " + templateName + " has no object");
        return *o;
    }
    static Character& soldier(SceneObject& o) {
        Character* c = o.getComponent<Character>();
        if (!c) throw std::runtime_error(o.name() + " has no Character");
        return *c;
    }
    static bool attacking(SceneObject& o) { return o.getComponent<Animator>()->getBool(names::kAttacking); }

    void frames(int n = 1) {
        for (int i = 0; i < n; ++i) game->frame(dt);
    }
    // Frames until `seconds` more of game time have passed.
    void run(double seconds) {
        double until = game->clock().time() + seconds;
        while (game->clock().time() + 1e-9 < until) game->frame(dt);
    }

    World& world() { return game->world(); }
    CharacterManager::Shared& commander() { return game->classWide().get<CharacterManager::Shared>(); }
    Manager::Shared& mission() { return game->classWide().get<Manager::Shared>(); }

    float dt = 0.02f;  // one physics step per frame
    ScriptedInput input;  // declared before the game, which points at it
    std::unique_ptr<Game> game;
    std::optional<Game::Scope> scope;
};

inline float flat(Vec3 a, Vec3 b) { return std::hypot(a.x - b.x, a.z - b.z); }

} // namespace cb::test
