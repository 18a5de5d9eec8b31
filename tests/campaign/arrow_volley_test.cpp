// A seeded volley over the real battle scene: arrows, bolts, magic bolts and boulders launched at
// a block of standing soldiers of both sides, each one followed to its end. The table below is
// what every missile met (which soldier, in which frame, where it stood then), taken from the
// missiles as they flew under the physics step with their triggers in the world; however the
// missiles are tested for hits, the volley must end the same way.

#include "battle_fixture.h"

#include "battle/arrow.h"
#include "campaign/character.h"
#include "common/names.h"
#include "platform/core/assets.h"
#include "platform/world/navigation.h"
#include "platform/world/physics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace cb::test {
namespace {

// How a missile ended: stuck in soldier `target` (index into the block), removed by the ground
// before its time, or removed at the end of its life.
enum class End { Stuck, Ground, Expired };

struct Hit {
    int missile;  // launch number
    End end;
    int target;   // Stuck: the soldier's index in the block; else -1
    int frame;    // frames after the first launch in which it ended
    Vec3 at;      // the missile's world position at its end (last seen, when removed)
};

// The recorded volley (see the file's head).
const Hit kVolley[] = {
    {0, End::Ground, -1, 41, {1.356f, 0.232f, 4.564f}},
    {1, End::Stuck, 6, 32, {1.596f, 2.779f, -3.304f}},
    {2, End::Stuck, 9, 51, {1.963f, 2.118f, 6.043f}},
    {3, End::Stuck, 0, 65, {-1.081f, 2.102f, -5.979f}},
    {4, End::Ground, -1, 80, {6.836f, 0.369f, -1.794f}},
    {5, End::Ground, -1, 49, {10.835f, 0.024f, 2.617f}},
    {6, End::Stuck, 14, 69, {4.361f, 0.383f, 5.878f}},
    {7, End::Stuck, 6, 74, {1.838f, 0.960f, -3.967f}},
    {8, End::Stuck, 3, 47, {-0.144f, 1.275f, 2.145f}},
    {9, End::Ground, -1, 72, {5.054f, 0.229f, 1.986f}},
    {10, End::Ground, -1, 92, {26.382f, 0.042f, 1.737f}},
    {11, End::Stuck, 1, 69, {-0.787f, 2.383f, -2.209f}},
    {12, End::Stuck, 4, 68, {-0.803f, 1.528f, 5.445f}},
    {13, End::Stuck, 4, 54, {-0.865f, 2.037f, 5.939f}},
    {14, End::Ground, -1, 108, {10.782f, 0.150f, -2.845f}},
    {15, End::Stuck, 2, 58, {-0.994f, 1.059f, 0.674f}},
    {16, End::Stuck, 2, 54, {-0.408f, 1.140f, -0.132f}},
    {17, End::Stuck, 11, 61, {4.396f, 2.280f, -3.166f}},
    {18, End::Stuck, 12, 79, {4.921f, 2.593f, 0.665f}},
    {19, End::Stuck, 4, 80, {-0.566f, 1.221f, 6.990f}},
    {20, End::Ground, -1, 75, {0.241f, 0.168f, 1.562f}},
    {21, End::Stuck, 8, 91, {2.587f, 3.061f, 2.352f}},
    {22, End::Stuck, 8, 95, {2.227f, 1.202f, 2.264f}},
    {23, End::Ground, -1, 94, {1.303f, 0.502f, 4.595f}},
    {24, End::Stuck, 6, 89, {1.802f, 3.254f, -2.890f}},
    {25, End::Ground, -1, 118, {3.708f, 0.193f, 4.088f}},
    {26, End::Stuck, 1, 83, {-0.477f, 2.212f, -3.480f}},
    {27, End::Stuck, 10, 100, {4.191f, 1.437f, -5.884f}},
    {28, End::Stuck, 14, 113, {4.048f, 2.549f, 6.126f}},
    {29, End::Ground, -1, 108, {13.621f, -0.003f, -9.121f}},
    {30, End::Stuck, 8, 112, {1.802f, 3.140f, 2.977f}},
    {31, End::Stuck, 4, 121, {-0.929f, 1.490f, 6.673f}},
    {32, End::Ground, -1, 149, {7.267f, 0.269f, -7.842f}},
    {33, End::Stuck, 2, 90, {-0.282f, 3.026f, -0.519f}},
    {34, End::Stuck, 2, 121, {-0.306f, 3.462f, 0.433f}},
    {35, End::Stuck, 7, 103, {1.684f, 0.696f, -0.692f}},
    {36, End::Ground, -1, 131, {3.410f, 0.365f, -7.089f}},
    {37, End::Ground, -1, 105, {2.659f, 0.232f, -6.879f}},
    {38, End::Stuck, 9, 106, {2.310f, 2.065f, 5.778f}},
    {39, End::Stuck, 10, 116, {4.099f, 1.832f, -5.357f}},
    {40, End::Ground, -1, 109, {5.123f, 0.192f, 3.920f}},
    {41, End::Stuck, 11, 130, {4.208f, 0.946f, -2.998f}},
    {42, End::Stuck, 4, 109, {-0.333f, 1.514f, 6.049f}},
    {43, End::Ground, -1, 126, {17.137f, 0.360f, 7.572f}},
    {44, End::Ground, -1, 162, {18.091f, 0.146f, -1.258f}},
    {45, End::Stuck, 2, 134, {-0.638f, 1.207f, 0.226f}},
    {46, End::Stuck, 4, 146, {-0.805f, 1.561f, 5.912f}},
    {47, End::Ground, -1, 157, {10.913f, 0.380f, 2.379f}},
};

class ArrowVolley : public BattleTest {
protected:
    void SetUp() override { assetDir = CASTLE_ASSET_DIR; }
};

const char* kMissiles[] = {"battle/arrow", "battle/bolt", "battle/magic_bolt", "battle/boulder"};
const char* kSoldiers[] = {"battle/enemy_knight", "battle/troop_swordsman", "battle/enemy_spearman",
                           "battle/troop_axeman", "battle/enemy_axeman", "battle/troop_knight"};

TEST_F(ArrowVolley, EveryMissileOfASeededVolleyEndsInTheSoldierTheFrameAndThePlaceItDidBefore) {
    prefs = {{"CurrentLevel", "1"}};
    load("scene1");
    Game::Scope scope(*game);
    if (SceneObject* spawner = world().find("Enemy spawner")) spawner->setActive(false);
    startBattle();

    // The block: three ranks of five, the sides mixed, standing still and never dying.
    std::vector<Ref<SceneObject>> block;
    for (int i = 0; i < 15; ++i) {
        const Template* t = game->assets().templateNamed(kSoldiers[i % 6]);
        ASSERT_NE(t, nullptr);
        const Vec3 at{2.5f * static_cast<float>(i / 5), 0, -6 + 3.0f * static_cast<float>(i % 5)};
        SceneObject* s = cb::instantiate(TemplateRef(t), at, Quat::euler(0, -90, 0));
        ASSERT_NE(s, nullptr);
        s->getComponent<NavMeshAgent>()->speed = 0;
        s->getComponent<Character>()->lives = 1e9f;
        block.emplace_back(s);
    }
    // The shooters' sides: a missile passes through its own side.
    SceneObject& knights = world().createObject("Knight shooter");
    knights.setTag(std::string(names::kKnight));
    knights.setPosition({-30, 0, 30});
    SceneObject& enemies = world().createObject("Enemy shooter");
    enemies.setTag(std::string(names::kEnemy));
    enemies.setPosition({-30, 0, -30});
    frames(5);

    struct Flight {
        Ref<SceneObject> missile;
        bool over = false;
        Vec3 last;
    };
    std::vector<Flight> flights;
    std::vector<Hit> seen;
    Random random(2027);
    const int launches = 48;
    const Vec3 g = physics().gravity();
    for (int frame = 0; frame < 2 * launches + static_cast<int>(6 / dt); ++frame) {
        if (frame % 2 == 0 && frame / 2 < launches) {
            const int n = frame / 2;
            const Template* t = game->assets().templateNamed(kMissiles[n % 4]);
            ASSERT_NE(t, nullptr);
            const Vec3 from{random.range(-24.0f, -14.0f), random.range(1.0f, 3.0f), random.range(-9.0f, 9.0f)};
            SceneObject* aim = block[static_cast<size_t>(random.range(0, 15))].get();
            const Vec3 to = aim->position() + Vec3{random.range(-1.5f, 1.5f), random.range(0.0f, 3.5f), random.range(-1.5f, 1.5f)};
            const float flight = random.range(0.5f, 1.3f);
            // The launch velocity that reaches `to` after `flight` seconds under gravity.
            const Vec3 v = (to - from - g * (0.5f * flight * flight)) * (1 / flight);
            SceneObject* m = cb::instantiate(TemplateRef(t), from, Quat::lookRotation(v, Vec3::up()));
            ASSERT_NE(m, nullptr);
            m->getComponent<Arrow>()->arrowOwner = (n % 3 == 2 ? enemies : knights).ref();
            // As an archer launches: a force over one physics step.
            Rigidbody* body = m->getComponent<Rigidbody>();
            ASSERT_NE(body, nullptr);
            body->addForce(v * (body->mass / Physics::kFixedStep), ForceMode::Force);
            flights.push_back({Ref<SceneObject>(m), false, from});
        }
        frames(1);
        for (size_t i = 0; i < flights.size(); ++i) {
            Flight& f = flights[i];
            if (f.over) continue;
            SceneObject* m = f.missile.get();
            if (!m) {
                f.over = true;
                const bool expired = frame - 2 * static_cast<int>(i) >= static_cast<int>(Arrow::kLifeTime / dt) - 1;
                seen.push_back({static_cast<int>(i), expired ? End::Expired : End::Ground, -1, frame, f.last});
                continue;
            }
            f.last = m->position();
            if (SceneObject* parent = m->parent()) {
                f.over = true;
                int target = -1;
                for (size_t b = 0; b < block.size(); ++b)
                    if (block[b].get() == parent) target = static_cast<int>(b);
                seen.push_back({static_cast<int>(i), End::Stuck, target, frame, m->position()});
            }
        }
    }
    std::sort(seen.begin(), seen.end(), [](const Hit& a, const Hit& b) { return a.missile < b.missile; });

    // The volley means something only if it hits, misses and passes through.
    int stuck = 0, grounded = 0;
    for (const Hit& h : seen) {
        stuck += h.end == End::Stuck;
        grounded += h.end == End::Ground;
    }
    EXPECT_GE(stuck, 10);
    EXPECT_GE(grounded, 5);

    std::string table;
    for (const Hit& h : seen) {
        char line[200];
        std::snprintf(line, sizeof line, "{%d, End::%s, %d, %d, {%.3ff, %.3ff, %.3ff}},\n", h.missile,
                      h.end == End::Stuck ? "Stuck" : h.end == End::Ground ? "Ground" : "Expired", h.target, h.frame, h.at.x,
                      h.at.y, h.at.z);
        table += line;
    }
    ASSERT_EQ(seen.size(), std::size(kVolley)) << "the volley now ends so:\n" << table;
    for (size_t i = 0; i < seen.size(); ++i) {
        const Hit& h = seen[i];
        const Hit& w = kVolley[i];
        EXPECT_EQ(h.missile, w.missile);
        EXPECT_EQ(h.end, w.end) << "missile " << w.missile;
        EXPECT_EQ(h.target, w.target) << "missile " << w.missile;
        EXPECT_EQ(h.frame, w.frame) << "missile " << w.missile;
        EXPECT_LT(distance(h.at, w.at), 0.01f) << "missile " << w.missile;
    }
    if (HasFailure()) ADD_FAILURE() << "the volley now ends so:\n" << table;
}

} // namespace
} // namespace cb::test
