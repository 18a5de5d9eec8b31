// Effects: particle systems in game time, mesh shapes for the renderer, quality settings and the
// ambient light as per-game state.

#include "platform/world/effects.h"
#include "platform/core/reflection.h"
#include "engine_test_game.h"

#include <gtest/gtest.h>

#include <array>

namespace cb {
namespace {

// Runs whole Game instances in small steps and reads results back from components and settings,
// with no drawing checked. The particle tests load a scene in a fixture and advance it by frames
// of 1/60 s, so every expected count follows from the number of frames run. The mesh test needs no
// game and checks the geometry buildMesh returns. The quality test holds two games side by side to
// show that a change to one does not reach the other. The recolour test builds its objects in code
// and applies looks in an order where each result depends on the look before.
constexpr float kDt = 1.0f / 60.0f;

class ParticleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(game.scenes().loadNow("world_particles"));
        scope.emplace(game);
        sparks = game.world().find("Sparks")->getComponent<ParticleSystem>();
        smoke = game.world().find("Smoke")->getComponent<ParticleSystem>();
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) game.frame(kDt);
    }
    Game game{test::engineTestOptions()};
    // Declared after game, so it is destroyed before the game it refers to; optional because it is
    // only filled in SetUp, once the scene has loaded.
    std::optional<Game::Scope> scope;
    ParticleSystem* sparks = nullptr;
    ParticleSystem* smoke = nullptr;
};

TEST_F(ParticleTest, BurstLivesItsLifetimeThenTheSystemEnds) {
    EXPECT_TRUE(sparks->isPlaying());  // playOnAwake
    // No frame has run yet, so the load alone must have released the whole burst.
    EXPECT_EQ(sparks->particleCount(), 20u);
    frames(15);  // 0.25 s: every spark has flown 1 m at 4 m/s
    // Stops the test here on a wrong count, since the loop below would pass without checking
    // anything if the list were empty.
    ASSERT_EQ(sparks->particleCount(), 20u);
    for (const Particle& p : sparks->particles()) {
        // Distance equal to speed times age holds only for straight flight at constant speed from
        // (0, 1, 0): 4 * 0.25 = 1 m.
        EXPECT_NEAR(distance(p.position, {0, 1, 0}), 4 * p.age, 1e-3f);
        EXPECT_NEAR(p.age, 0.25f, 1e-4f);
    }
    // 15 + 16 = 31 frames make about 0.517 s, one frame beyond the lifetime, so rounding in the
    // summed steps cannot decide the result.
    frames(16);  // past 0.5 s
    EXPECT_EQ(sparks->particleCount(), 0u);
    // Nobody called stop(): the system ends by itself once its burst has died.
    EXPECT_FALSE(sparks->isPlaying());
}

TEST_F(ParticleTest, SteadyRateInGameTimeOnly) {
    EXPECT_FALSE(smoke->isPlaying());
    smoke->play();
    frames(60);  // 30 a second, each living 2 s
    EXPECT_EQ(smoke->particleCount(), 30u);
    // Turned -90 about x: forward is up; within 10 degrees of it.
    for (const Particle& p : smoke->particles()) EXPECT_GT(p.velocity.normalized().y, std::cos(10 * kDegToRad) - 1e-4f);
    game.clock().setTimeScale(0);
    // A copy, because the comparison needs the positions from before the next 60 frames.
    std::vector<Particle> before(smoke->particles().begin(), smoke->particles().end());
    frames(60);
    ASSERT_EQ(smoke->particleCount(), before.size());
    // Exact equality is meant: at time scale 0 a particle must not move even by a rounding error.
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(smoke->particles()[i].position, before[i].position);
    // Time has to run again before the ageing checks below, or the particles would never die.
    game.clock().setTimeScale(1);
    // Stopping ends emission only; particles already in the air live on, as the two counts below
    // show.
    smoke->stop();
    EXPECT_FALSE(smoke->isPlaying());
    frames(60);  // no new ones; the oldest is 1.97 s old
    EXPECT_EQ(smoke->particleCount(), 30u);
    // The youngest was released about 1 s into play and has aged 1 s since the stop; 61 more
    // frames bring it to about 2.017 s.
    frames(61);  // the youngest has lived its 2 s
    EXPECT_EQ(smoke->particleCount(), 0u);
}

TEST(Meshes, EveryShapeFillsTheUnitCubeAndFacesOutward) {
    struct Case {
        MeshShape shape;
        Vec3 min, max;
    };
    const Case cases[] = {
        {MeshShape::Box, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}},
        {MeshShape::Sphere, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}},
        {MeshShape::Cylinder, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}},
        {MeshShape::Capsule, {-0.25f, -0.5f, -0.25f}, {0.25f, 0.5f, 0.25f}},
        {MeshShape::Cone, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}},
        {MeshShape::Plane, {-0.5f, 0, -0.5f}, {0.5f, 0, 0.5f}},
        {MeshShape::Quad, {-0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}},
    };
    for (const Case& c : cases) {
        MeshData m = buildMesh(c.shape, 16);
        // Indexes the name table by the enum's value, so the table must list the shapes in value
        // order from zero.
        std::string what = std::string(enumNames(c.shape)[static_cast<size_t>(c.shape)].name);
        ASSERT_FALSE(m.indices.empty()) << what;
        ASSERT_EQ(m.indices.size() % 3, 0u) << what;
        ASSERT_EQ(m.normals.size(), m.positions.size()) << what;
        ASSERT_EQ(m.uvs.size(), m.positions.size()) << what;
        Vec3 lo = m.positions[0], hi = m.positions[0];
        for (Vec3 p : m.positions) {
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        }
        for (int a = 0; a < 3; ++a) {
            EXPECT_NEAR((&lo.x)[a], (&c.min.x)[a], 1e-5f) << what << " axis " << a;
            EXPECT_NEAR((&hi.x)[a], (&c.max.x)[a], 1e-5f) << what << " axis " << a;
        }
        for (Vec3 n : m.normals) EXPECT_NEAR(n.length(), 1, 1e-5f) << what;
        for (Vec2 uv : m.uvs) EXPECT_TRUE(uv.x >= 0 && uv.x <= 1 && uv.y >= 0 && uv.y <= 1) << what;
        // All the closed shapes here are convex, so their centre lies behind every face and the
        // direction from it to a triangle's middle points outward.
        Vec3 centre = (lo + hi) * 0.5f;
        for (size_t i = 0; i < m.indices.size(); i += 3) {
            // Must come before the positions are read through these indices.
            ASSERT_LT(std::max({m.indices[i], m.indices[i + 1], m.indices[i + 2]}), m.positions.size()) << what;
            Vec3 a = m.positions[m.indices[i]], b = m.positions[m.indices[i + 1]], d = m.positions[m.indices[i + 2]];
            // The corner order decides the direction: (0,0,0), (0,0,1), (1,0,0) gives (0,1,0),
            // facing up. The length is twice the triangle's area, so zero means a degenerate
            // triangle.
            Vec3 face = (b - a).cross(d - a);
            ASSERT_GT(face.length(), 0) << what << " triangle " << i / 3 << " has no area";
            // Outward: away from the centre for closed shapes; along the normal for flat ones.
            Vec3 away = (a + b + d) * (1.0f / 3) - centre;
            // A flat shape's centre lies in its own plane, so the direction computed above would
            // be at right angles to the face and the dot product zero. The plane must face +y and
            // the quad -z.
            if (c.shape == MeshShape::Plane) away = Vec3::up();
            if (c.shape == MeshShape::Quad) away = {0, 0, -1};
            EXPECT_GT(face.dot(away), 0) << what << " triangle " << i / 3 << " faces inward";
        }
    }
}

TEST(Quality, LevelsAreNamedAndEachGameKeepsItsOwn) {
    Game a{test::engineTestOptions()};
    Game b{test::engineTestOptions()};
    QualitySettings& qa = QualitySettings::of(a);
    QualitySettings& qb = QualitySettings::of(b);
    EXPECT_EQ(qa.names(), (std::vector<std::string>{"Fastest", "Fast", "Simple", "Good", "Beautiful", "Fantastic"}));
    // The index is what is asked for; the other fields are what must be in force afterwards.
    struct Case {
        int32_t index;
        int32_t level;
        const char* name;
        int32_t antiAliasing;
        int32_t shadowCascades;
        AnisotropicFiltering anisotropic;
    };
    // The rows alternate between the top and bottom level, so a setLevel call that did nothing
    // would fail on its row. The last row leaves the first game at Fastest, which the checks on
    // the dump rely on.
    const Case cases[] = {
        {5, 5, "Fantastic", 4, 4, AnisotropicFiltering::ForceEnable},
        {0, 0, "Fastest", 0, 1, AnisotropicFiltering::Disable},
        {99, 5, "Fantastic", 4, 4, AnisotropicFiltering::ForceEnable},  // clamped
        {-3, 0, "Fastest", 0, 1, AnisotropicFiltering::Disable},
    };
    for (const Case& c : cases) {
        qa.setLevel(c.index);
        EXPECT_EQ(qa.level, c.level);
        EXPECT_EQ(qa.name, c.name);
        EXPECT_EQ(qa.antiAliasing, c.antiAliasing);
        EXPECT_EQ(qa.shadowCascades, c.shadowCascades);
        EXPECT_EQ(qa.anisotropicFiltering, c.anisotropic);
    }
    // Levels count from zero, so 3 is the fourth name, Good.
    EXPECT_EQ(qb.level, 3);  // the other game's stays at its own
    EXPECT_EQ(qb.name, "Good");

    // Game code changes a value in force; a scene load keeps it.
    qa.antiAliasing = 8;
    RenderSettings::of(a).ambientLight = {0.5f, 0.25f, 0, 1};
    ASSERT_TRUE(a.scenes().loadNow("world_particles"));
    // Makes the first game the current one, which is what the current() calls below resolve to.
    Game::Scope scope(a);
    EXPECT_EQ(QualitySettings::current().antiAliasing, 8);
    EXPECT_EQ(RenderSettings::current().ambientLight, (Color{0.5f, 0.25f, 0, 1}));
    EXPECT_NE(RenderSettings::of(b).ambientLight, RenderSettings::current().ambientLight);
    // And the state dump shows them.
    Json dump = a.classWide().dump();
    EXPECT_EQ(dump["QualitySettings"]["antiAliasing"], 8);
    // Overriding one value does not change the level's name: Fastest set antiAliasing to 0, and
    // the dump shows 8 beside the old name.
    EXPECT_EQ(dump["QualitySettings"]["name"], "Fastest");
}

} // namespace
} // namespace cb

namespace cb {
namespace {

// Alternative looks: colours swapped on the object and its children, emission following its
// colour, a second look undoing the first, an unknown look changing nothing.
TEST(Recolour, LooksSwapColoursOfTheWholeObjectAndUndoEachOther) {
    Game game{test::engineTestOptions()};
    Game::Scope scope(game);
    const Color blue{0.2f, 0.4f, 0.8f}, red{0.8f, 0.1f, 0.1f}, grey{0.5f, 0.5f, 0.5f}, gold{0.9f, 0.8f, 0.1f};
    SceneObject& root = game.world().createObject("Figure");
    SceneObject& arm = game.world().createObject("Arm", &root);
    MeshRenderer* body = root.addComponent<MeshRenderer>();
    // A second renderer on the same object, so a look has to reach more than the first one it
    // finds.
    MeshRenderer* stone = root.addComponent<MeshRenderer>();
    MeshRenderer* sleeve = arm.addComponent<MeshRenderer>();
    body->material.color = blue;
    // Half the colour, which is the ratio the emission must keep: blue 0.8 gives 0.4, and after
    // the red look its blue part is 0.1 * 0.5 = 0.05.
    body->material.emission = Color{blue.r * 0.5f, blue.g * 0.5f, blue.b * 0.5f, 1};
    stone->material.color = grey;
    // Same blue but half transparent: the swap must match on red, green and blue alone and leave
    // alpha as it is.
    sleeve->material.color = Color{blue.r, blue.g, blue.b, 0.5f};
    arm.setActive(false);  // inactive children change too
    Recolour* looks = root.addComponent<Recolour>();
    // Each pair gives the colour to replace, then its replacement, in terms of the object's own
    // colours. The look "own" has no pairs, so applying it only restores.
    looks->looks = {{"red", {{blue, red}}, {}}, {"gold", {{blue, gold}, {grey, red}}, {}}, {"own", {}, {}}};

    // Drops alpha, so colours compare by their three channels.
    auto rgb = [](Color c) { return std::array<float, 3>{c.r, c.g, c.b}; };
    EXPECT_FALSE(looks->apply("green"));
    EXPECT_EQ(rgb(body->material.color), rgb(blue));
    EXPECT_TRUE(looks->apply("red"));
    EXPECT_EQ(looks->applied(), "red");
    EXPECT_EQ(rgb(body->material.color), rgb(red));
    EXPECT_NEAR(body->material.emission.r, red.r * 0.5f, 1e-5f);
    EXPECT_NEAR(body->material.emission.b, red.b * 0.5f, 1e-5f);
    EXPECT_EQ(rgb(sleeve->material.color), rgb(red));
    EXPECT_EQ(sleeve->material.color.a, 0.5f) << "the alpha is kept";
    EXPECT_EQ(rgb(stone->material.color), rgb(grey));
    EXPECT_TRUE(looks->apply("red"));  // again: nothing more changes
    EXPECT_EQ(rgb(body->material.color), rgb(red));
    // The body is red at this point and gold has no pair for red, so blue can only match if the
    // own colours are put back first.
    EXPECT_TRUE(looks->apply("gold"));  // from red back to the own look, then gold
    EXPECT_EQ(rgb(body->material.color), rgb(gold));
    EXPECT_EQ(rgb(stone->material.color), rgb(red));
    EXPECT_TRUE(looks->apply("own"));
    EXPECT_EQ(rgb(body->material.color), rgb(blue));
    EXPECT_EQ(rgb(stone->material.color), rgb(grey));
    EXPECT_NEAR(body->material.emission.b, blue.b * 0.5f, 1e-5f);
}

} // namespace
} // namespace cb
