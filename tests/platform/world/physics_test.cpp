// Physics through scenes loaded from data: ray casts, forces over a fixed step, trigger entries,
// colliders following their objects, and a stopped clock.

#include "platform/world/navigation.h"
#include "platform/world/physics.h"
#include "engine_test_game.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace cb {
namespace {

// Writes down the objects that entered its object's triggers (or whose triggers it entered).
class TriggerLog : public Component {
public:
    static constexpr const char* kKind = "TriggerLog";
    // Keyed by name, so two objects sharing a name would share a count. A name appears only once
    // it has entered, which lets a test compare the whole map and catch unexpected entries too.
    std::map<std::string, int> entries;
    void onTriggerEnter(SceneObject& other) override { ++entries[other.name()]; }
};
// Known before any test runs, so that every check of the test scenes finds it.
[[maybe_unused]] const bool kTriggerLogKnown = (kindOf<TriggerLog>(), true);

// The tolerance holds for each axis on its own, not for the distance between the points. The label
// matters because a failure is reported from here, not from the calling line.
void expectNear(Vec3 got, Vec3 want, float tolerance, const std::string& what) {
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
    EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

// Gives each test a freshly loaded ray scene that has run one frame, so what a test moves,
// disables or destroys does not reach the next.
class RayTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(game.scenes().loadNow("world_rays"));
        game.frame(1.0f / 60);
        scope.emplace(game);
    }
    // Looks the object up at each call and dereferences the result, so the name must exist in the
    // scene at that moment.
    SceneObject& object(const char* name) { return *game.world().find(name); }
    Game game{test::engineTestOptions()};
    std::optional<Game::Scope> scope;
};

TEST_F(RayTest, FindsTheFirstColliderAlongTheRay) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        Ray ray;
        float maxDistance;
        Triggers triggers;
        const char* object;  // nullptr: no hit
        float distance;
        Vec3 normal;
    };
    // The distances follow from one layout along z: the trigger Veil has its front at 4.75, Near
    // its front at 9, and Far is a sphere of radius 1 around 20. From z = 30 looking back, Far's
    // surface at 21 is therefore 9 away.
    const Case cases[] = {
        {"unlimited: the box before the sphere", {{0, 0, 0}, {0, 0, 1}}, kInf, Triggers::Ignore, "Near", 9, {0, 0, -1}},
        {"just short of the box", {{0, 0, 0}, {0, 0, 1}}, 8.9f, Triggers::Ignore, nullptr, 0, {}},
        {"triggers asked for", {{0, 0, 0}, {0, 0, 1}}, kInf, Triggers::Hit, "Veil", 4.75f, {0, 0, -1}},
        {"from the far side", {{0, 0, 30}, {0, 0, -1}}, kInf, Triggers::Ignore, "Far", 9, {0, 0, 1}},
        {"passing above everything", {{0, 5, 0}, {0, 0, 1}}, kInf, Triggers::Ignore, nullptr, 0, {}},
        {"from fifty kilometres away", {{0, 0, -50000}, {0, 0, 1}}, kInf, Triggers::Ignore, "Near", 50009, {0, 0, -1}},
        {"a direction that is not unit length", {{0, 0, 0}, {0, 0, 7}}, kInf, Triggers::Ignore, "Near", 9, {0, 0, -1}},
        {"a body's collider, centre raised", {{30, 1.5f, 0}, {0, 0, 1}}, kInf, Triggers::Ignore, "Cart", 9, {0, 0, -1}},
        {"under the raised centre", {{30, -0.5f, 0}, {0, 0, 1}}, kInf, Triggers::Ignore, nullptr, 0, {}},
    };
    for (const Case& c : cases) {
        auto hit = physics().raycast(c.ray, c.maxDistance, c.triggers);
        // A row without an object expects a miss; skipping the rest keeps the empty hit from being
        // read.
        if (!c.object) {
            EXPECT_FALSE(hit) << c.what << ": hit " << (hit ? hit->object->name() : "");
            continue;
        }
        ASSERT_TRUE(hit) << c.what;
        EXPECT_EQ(hit->object->name(), c.object) << c.what;
        EXPECT_NEAR(hit->distance, c.distance, 1e-2f) << c.what;
        // Distance is in metres whatever the direction's length, so the direction is normalised
        // here as well: (0, 0, 7) still gives 9. From 50 km away neighbouring floats are about
        // 0.004 apart, which the 1e-2 tolerance leaves room for.
        expectNear(hit->point, c.ray.origin + c.ray.direction.normalized() * c.distance, 1e-2f, c.what);
        expectNear(hit->normal, c.normal, 1e-3f, c.what);
        EXPECT_EQ(&hit->collider->object(), hit->object) << c.what;
    }
    // The flag on the cart belongs to the cart's body.
    for (Vec3 at : {Vec3{30, 1.5f, 0}, Vec3{30, 3, 0}}) {
        // The lower ray meets the cart's own collider, the upper one the flag on its child object;
        // both hits must name the cart's body.
        auto cart = physics().raycast({at, {0, 0, 1}});
        ASSERT_TRUE(cart);
        EXPECT_EQ(cart->rigidbody, object("Cart").getComponent<Rigidbody>());
    }
}

// Until the destroy at the end no frame runs between a change and the next cast, so moves, scales,
// radii and switches have to reach the colliders without waiting for a physics step.
TEST_F(RayTest, CollidersFollowTheirObjectsAtOnce) {
    Ray ray{{0, 0, 0}, {0, 0, 1}};
    // Lifts Near out of the ray's way, leaving Far's surface at 20 - 1 = 19 as the first hit.
    object("Near").setPosition({0, 100, 10});
    auto hit = physics().raycast(ray);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->object->name(), "Far");
    EXPECT_NEAR(hit->distance, 19, 1e-2f);

    object("Far").setLocalScale({3, 3, 3});  // radius 3 now
    hit = physics().raycast(ray);
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit->distance, 17, 1e-2f);
    // The collider's radius is multiplied by the object's scale: 2 x 3 = 6, so the surface comes
    // forward to 20 - 6 = 14.
    object("Far").getComponent<SphereCollider>()->radius = 2;  // 6 with the scale
    hit = physics().raycast(ray);
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit->distance, 14, 1e-2f);

    // A child's collider goes where its parent takes it.
    Ray atFlag{{30, 3, 0}, {0, 0, 1}};
    hit = physics().raycast(atFlag);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->object->name(), "Flag");
    EXPECT_NEAR(hit->distance, 9.5f, 1e-2f);
    // The flag moves ten metres along x with its parent: the old ray finds nothing and one shifted
    // by the same ten metres hits it.
    object("Cart").setPosition({40, 0, 10});
    EXPECT_FALSE(physics().raycast(atFlag));
    hit = physics().raycast({{40, 3, 0}, {0, 0, 1}});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->object->name(), "Flag");

    // Near is still a hundred metres up, so with Far switched off nothing is left on the ray. The
    // collider is enabled again before the object is deactivated, so that each switch is tested
    // alone.
    object("Far").getComponent<SphereCollider>()->setEnabled(false);
    EXPECT_FALSE(physics().raycast(ray));
    object("Far").getComponent<SphereCollider>()->setEnabled(true);
    object("Far").setActive(false);
    EXPECT_FALSE(physics().raycast(ray));

    // Puts Near back on the ray first; otherwise the last cast would miss whether or not the
    // object had been destroyed.
    object("Near").setPosition({0, 0, 10});
    game.world().destroy(object("Near"));
    // Destroyed objects are removed towards the end of a frame, so one has to run before the cast.
    game.frame(1.0f / 60);
    EXPECT_FALSE(physics().raycast(ray));
}

// What changes while a collider is out of the world (disabled, its object or an ancestor
// inactive, its body switched off) is taken up when it comes back, as are its own fields; with
// and without fixed steps between the changes and the next ray.
TEST_F(RayTest, ChangesMadeWhileOutAreTakenUpOnReturn) {
    SceneObject& near = object("Near");
    SceneObject& cart = object("Cart");
    SceneObject& holder = game.world().createObject("Holder");
    const Ray alongZ{{0, 0, 0}, {0, 0, 1}};
    const Ray atCart{{30, 1, 0}, {0, 0, 1}};
    const Ray offside{{2.5f, 0, 0}, {0, 0, 1}};  // passes Near unless it is stretched along x
    struct Step {
        const char* what;
        std::function<void()> change;
        const Ray* ray;
        const char* object;  // the first hit, ignoring triggers
        float distance;
    };
    const Step steps[] = {
        {"disabled", [&] { near.getComponent<Collider>()->setEnabled(false); }, &alongZ, "Far", 19},
        {"moved while disabled", [&] { near.setPosition({0, 0, 15}); }, &alongZ, "Far", 19},
        {"enabled again", [&] { near.getComponent<Collider>()->setEnabled(true); }, &alongZ, "Near", 14},
        {"made a trigger", [&] { near.getComponent<Collider>()->isTrigger = true; }, &alongZ, "Far", 19},
        {"no trigger again", [&] { near.getComponent<Collider>()->isTrigger = false; }, &alongZ, "Near", 14},
        {"its centre moved back", [&] { near.getComponent<Collider>()->center = {0, 0, -2}; }, &alongZ, "Near", 12},
        {"under a holder", [&] { near.setParent(&holder, true); }, &alongZ, "Near", 12},
        {"the holder inactive", [&] { holder.setActive(false); }, &alongZ, "Far", 19},
        {"the holder moved while inactive", [&] { holder.setPosition({0, 0, -3}); }, &alongZ, "Far", 19},
        {"the holder active again", [&] { holder.setActive(true); }, &alongZ, "Near", 9},
        {"the holder stretched along x", [&] { holder.setLocalScale({3, 1, 1}); }, &offside, "Near", 9},
        {"the cart as it stands", [] {}, &atCart, "Cart", 9},
        {"its body switched off", [&] { cart.getComponent<Rigidbody>()->setEnabled(false); }, &atCart, "Cart", 9},
        {"moved without its body", [&] { cart.setPosition({30, 0, 20}); }, &atCart, "Cart", 19},
        {"its body back", [&] { cart.getComponent<Rigidbody>()->setEnabled(true); }, &atCart, "Cart", 19},
        {"moved with its body", [&] { cart.setPosition({30, 0, 25}); }, &atCart, "Cart", 24},
    };
    for (bool stepped : {false, true}) {
        for (const Step& s : steps) {
            s.change();
            if (stepped) game.frame(Physics::kFixedStep);
            auto hit = physics().raycast(*s.ray);
            const std::string what = std::string(s.what) + (stepped ? ", after a step" : "");
            ASSERT_TRUE(hit) << what;
            EXPECT_EQ(hit->object->name(), s.object) << what;
            EXPECT_NEAR(hit->distance, s.distance, 1e-2f) << what;
        }
        // Back as the scene had them for the second round.
        near.setParent(nullptr, false);
        near.setPosition({0, 0, 10});
        near.getComponent<Collider>()->center = {};
        holder.setPosition({});
        holder.setLocalScale(Vec3::one());
        cart.setPosition({30, 0, 10});
    }
}

TEST_F(RayTest, AChildsColliderFollowsReparentingAndItsNewParentsMovesAndScale) {
    object("Cart").setPosition({40, 0, 10});
    ASSERT_TRUE(physics().raycast({{40, 3, 0}, {0, 0, 1}}));
    SceneObject& holder = game.world().createObject("Holder");
    object("Flag").setParent(&holder, true);
    auto hit = physics().raycast({{40, 3, 0}, {0, 0, 1}});
    ASSERT_TRUE(hit) << "re-parented where it stood";
    EXPECT_EQ(hit->object->name(), "Flag");
    holder.setPosition({10, 0, 0});
    EXPECT_FALSE(physics().raycast({{40, 3, 0}, {0, 0, 1}}));
    hit = physics().raycast({{50, 3, 0}, {0, 0, 1}});
    ASSERT_TRUE(hit) << "its new parent took it along";
    EXPECT_EQ(hit->object->name(), "Flag");
    // The cart no longer carries it.
    object("Cart").setPosition({-40, 0, 10});
    hit = physics().raycast({{50, 3, 0}, {0, 0, 1}});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->object->name(), "Flag");
    // Scaling the parent about its origin doubles the flag's offset from it.
    Vec3 before = object("Flag").position();
    holder.setLocalScale({2, 2, 2});
    Vec3 after = holder.position() + (before - holder.position()) * 2.0f;
    EXPECT_FALSE(physics().raycast({{before.x, before.y, 0}, {0, 0, 1}}));
    hit = physics().raycast({{after.x, after.y, 0}, {0, 0, 1}});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->object->name(), "Flag");
    // Standing still for a frame and moving again: nothing of the move is missed.
    game.frame(1.0f / 60);
    holder.setPosition({0, 0, 0});
    hit = physics().raycast({{after.x - 10, after.y, 0}, {0, 0, 1}});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->object->name(), "Flag");
}

TEST_F(RayTest, SphereOverlapFindsWhatItTouches) {
    struct Case {
        Vec3 center;
        float radius;
        Triggers triggers;
        std::vector<std::string> names;
    };
    // Between the boxes' facing surfaces at z = 11 and 19, a sphere around 15 needs a radius of 4
    // to touch: 4.5 reaches both, 3.9 neither.
    const Case cases[] = {
        {{0, 0, 10}, 0.5f, Triggers::Ignore, {"Near"}},
        {{0, 0, 5}, 0.5f, Triggers::Ignore, {}},
        {{0, 0, 5}, 0.5f, Triggers::Hit, {"Veil"}},
        {{0, 0, 15}, 4.5f, Triggers::Ignore, {"Far", "Near"}},
        {{0, 0, 15}, 3.9f, Triggers::Ignore, {}},  // 0.1 short of either
        {{30, 1, 10}, 0.5f, Triggers::Ignore, {"Cart"}},
    };
    // Shared by the cases on purpose: the second expects nothing, so overlapSphere has to replace
    // the Near left over from the first rather than add to it.
    std::vector<Collider*> found;
    for (const Case& c : cases) {
        physics().overlapSphere(c.center, c.radius, found, c.triggers);
        std::vector<std::string> names;
        for (Collider* f : found) names.push_back(f->object().name());
        // Sorted because the test does not depend on the order in which colliders are reported.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.names) << c.center.x << ", " << c.center.y << ", " << c.center.z << " r " << c.radius;
    }
}

TEST_F(RayTest, BatchAnswersLikeSingleCasts) {
    std::vector<Ray> rays;
    for (int i = -8; i <= 8; ++i) rays.push_back({{static_cast<float>(i) * 0.25f, 0.3f, -3}, {0, 0, 1}});
    // Sized before the call, one slot for each ray; slot i must answer ray i.
    std::vector<std::optional<RayHit>> out(rays.size());
    physics().raycastBatch(rays, out);
    for (size_t i = 0; i < rays.size(); ++i) {
        auto single = physics().raycast(rays[i]);
        // Stops on a mismatch, so that the batch result is not read below when it is empty.
        ASSERT_EQ(out[i].has_value(), single.has_value()) << i;
        if (single) {
            EXPECT_EQ(out[i]->object, single->object);
            EXPECT_FLOAT_EQ(out[i]->distance, single->distance);
        }
    }
}

TEST(Forces, ContinuousForceActsOverOneFixedStep) {
    struct Case {
        const char* what;
        float mass;
        bool useGravity;
        float drag;
        Vec3 startVelocity;
        Vec3 force;
        ForceMode mode;
        Vec3 velocity;  // after one step of 0.02 s
    };
    // The speed gravity adds in one step: 9.81 x 0.02 = 0.1962 m/s.
    const float g = 9.81f * Physics::kFixedStep;
    // A force adds force / mass x step: 120 x 0.02 = 2.4 on 1 kg and 1.2 on 2 kg. Acceleration
    // leaves out the mass, and an impulse leaves out the step: 120 / 2 = 60. Drag scales the speed
    // by 1 - 5 x 0.02 = 0.9, taking 10 to 9.
    const Case cases[] = {
        {"force on 1 kg, no gravity", 1, false, 0, {}, {0, 120, 550}, ForceMode::Force, {0, 2.4f, 11}},
        {"force on 1 kg with gravity", 1, true, 0, {}, {0, 120, 550}, ForceMode::Force, {0, 2.4f - g, 11}},
        {"force on 2 kg", 2, false, 0, {}, {0, 120, 550}, ForceMode::Force, {0, 1.2f, 5.5f}},
        {"acceleration ignores mass", 2, false, 0, {}, {0, 120, 550}, ForceMode::Acceleration, {0, 2.4f, 11}},
        {"impulse at once", 2, false, 0, {}, {0, 120, 550}, ForceMode::Impulse, {0, 60, 275}},
        {"drag keeps 1 - drag x step", 1, false, 5, {10, 0, 0}, {}, ForceMode::Force, {9, 0, 0}},
    };
    for (const Case& c : cases) {
        // A new game for each case, so no velocity, force or leftover step time carries over from
        // the one before.
        Game game{test::engineTestOptions()};
        ASSERT_TRUE(game.scenes().loadNow("world_force"));
        Game::Scope scope(game);
        auto* body = game.world().find("Ball")->getComponent<Rigidbody>();
        body->mass = c.mass;
        body->useGravity = c.useGravity;
        body->drag = c.drag;
        body->velocity = c.startVelocity;
        body->addForce(c.force, c.mode);
        // The expected velocities hold for exactly one step, so the count is checked before they
        // are.
        uint64_t before = physics().stepCount();
        game.frame(Physics::kFixedStep);
        ASSERT_EQ(physics().stepCount(), before + 1) << c.what;
        expectNear(body->velocity, c.velocity, 1e-3f, c.what);
        // The force was for one step only.
        Vec3 after = body->velocity;
        game.frame(Physics::kFixedStep);
        // Without the force only drag and gravity are left: 9 becomes 8.1 in the drag case, and
        // 2.4 - g becomes 2.4 - 2g in the gravity case. No case combines the two.
        Vec3 expectSecond = after * (1 - c.drag * Physics::kFixedStep) - Vec3{0, c.useGravity ? g : 0, 0};
        expectNear(body->velocity, expectSecond, 1e-3f, c.what);
    }
}

TEST(Forces, FallingBodyMovesItsObjectAndStopsOnTheGround) {
    Game game{test::engineTestOptions()};
    ASSERT_TRUE(game.scenes().loadNow("world_paused"));
    Game::Scope scope(game);
    SceneObject& ball = *game.world().find("Ball");
    // Each step adds speed before moving, so n steps fall g x step² x n(n + 1) / 2. For 50 steps
    // that is 9.81 x 0.0004 x 1275, about 5.0 m, which is where the factor 1.02 below comes from.
    for (int i = 0; i < 50; ++i) game.frame(Physics::kFixedStep);
    // One second of free fall from 8 m: about 4.9 m down (semi-implicit steps fall a little more).
    EXPECT_NEAR(ball.position().y, 8 - 0.5f * 9.81f * 1.02f, 0.05f);
    // Four more seconds, enough to land and settle.
    for (int i = 0; i < 200; ++i) game.frame(Physics::kFixedStep);
    EXPECT_NEAR(ball.position().y, 0.5f, 0.05f);  // resting on the ground
    EXPECT_NEAR(ball.position().x, 5, 1e-3f);
    // The barrow's box is on a child half a metre up: the body rests with its pivot on the ground.
    SceneObject& barrow = *game.world().find("Barrow");
    EXPECT_NEAR(barrow.position().y, 0, 0.05f);
    EXPECT_NEAR(barrow.findChild("Load")->position().y, 0.5f, 0.05f);
    // The collider sits on the child and the body on its parent, so the lookup has to go up the
    // hierarchy.
    EXPECT_EQ(game.world().find("Load")->getComponent<BoxCollider>()->attachedRigidbody(), barrow.getComponent<Rigidbody>());
}

TEST(Triggers, EachEntryIsReportedOnceToBothSides) {
    Game game{test::engineTestOptions()};
    ASSERT_TRUE(game.scenes().loadNow("world_trigger"));
    Game::Scope scope(game);
    SceneObject& walker = *game.world().find("Walker");
    // The spelled-out return type matters: without the reference the lambda would return a copy of
    // the map.
    auto logOf = [&](const char* name) -> std::map<std::string, int>& {
        return game.world().find(name)->getComponent<TriggerLog>()->entries;
    };
    // The walker crosses the gate by code, 0.1 m a step; the stone falls through it meanwhile.
    for (int i = 0; i <= 100; ++i) {
        // Goes from x = -5 to 5, with one physics step after each small move, so the walker does
        // not jump over the gate between steps.
        walker.setPosition({-5 + 0.1f * static_cast<float>(i), 0, 0});
        game.frame(Physics::kFixedStep);
    }
    // Whole maps are compared, so a repeated entry or one from any other object fails as well.
    EXPECT_EQ(logOf("Gate"), (std::map<std::string, int>{{"Stone", 1}, {"Walker", 1}}));
    EXPECT_EQ(logOf("Walker"), (std::map<std::string, int>{{"Gate", 1}}));
    EXPECT_EQ(logOf("Stone"), (std::map<std::string, int>{{"Gate", 1}}));
    EXPECT_LT(game.world().find("Stone")->position().y, -2.0f);  // triggers block nothing

    // Coming back in is a new entry; standing inside is not.
    walker.setPosition({0, 0, 0});
    // Twenty steps inside the gate add one entry, from 1 to 2, not one for each step.
    for (int i = 0; i < 20; ++i) game.frame(Physics::kFixedStep);
    EXPECT_EQ(logOf("Gate")["Walker"], 2);

    // No time, no steps, no entries.
    walker.setPosition({5, 0, 0});
    // One step outside while time still runs, so that the gate sees the walker leave. Otherwise
    // coming back would be no new entry, and the last check would pass even with the clock
    // running.
    game.frame(Physics::kFixedStep);
    game.clock().setTimeScale(0);
    walker.setPosition({0, 0, 0});
    for (int i = 0; i < 20; ++i) game.frame(Physics::kFixedStep);
    EXPECT_EQ(logOf("Gate")["Walker"], 2);
}

// A wide flat trigger just under the ground (as under a battle field) meets what reaches down into
// it and nothing that only walks above it, however the walkers move about; a falling body enters
// it too.
TEST(Triggers, AFlatTriggerUnderTheGroundMeetsOnlyWhatReachesIntoIt) {
    Game game{test::engineTestOptions()};
    ASSERT_TRUE(game.scenes().loadNow("world_paused"));
    Game::Scope scope(game);
    SceneObject& under = game.world().createObject("Under");
    under.setPosition({0, -0.65f, 0});
    auto* sheet = under.addComponent<BoxCollider>();
    sheet->isTrigger = true;
    sheet->size = {200, 1, 200};  // its top 0.15 under the ground
    auto& log = under.addComponent<TriggerLog>()->entries;
    auto capsule = [&](const char* name, Vec3 at) -> SceneObject& {
        SceneObject& o = game.world().createObject(name);
        o.setPosition(at);
        auto* c = o.addComponent<CapsuleCollider>();
        c->center = {0, 1, 0};
        c->radius = 0.5f;
        c->height = 2;
        return o;
    };
    // (Tests run at several positions and heights: a wrong box anywhere would show in one.)
    const struct {
        const char* name;
        Vec3 from, step;
        bool enters;
    } cases[] = {
        {"Strider", {-8, 0, 3}, {0.04f, 0, 0}, false},       // along the ground
        {"Hopper", {4, 0.3f, -4}, {0, -0.0125f, 0.03f}, false},  // down to 0.05 over the sheet
        {"Grazer", {-3, 0, -6}, {0.03f, -0.01f, 0}, true},    // its foot 0.05 into the sheet at last
        {"Digger", {6, 0.2f, 6}, {-0.02f, -0.025f, 0}, true},  // down to 0.3 under the ground
    };
    std::vector<SceneObject*> movers;
    for (const auto& c : cases) movers.push_back(&capsule(c.name, c.from));
    SceneObject& ball = *game.world().find("Ball");
    for (int i = 1; i <= 20; ++i) {
        for (size_t k = 0; k < movers.size(); ++k) movers[k]->setPosition(cases[k].from + cases[k].step * static_cast<float>(i));
        game.frame(Physics::kFixedStep);
    }
    for (const auto& c : cases) EXPECT_EQ(log.count(c.name), c.enters ? 1u : 0u) << c.name;
    EXPECT_EQ(log.count("Ball"), 0u) << "the ball is still falling from above";
    EXPECT_EQ(log.count("Ground"), 0u) << "the ground lies above the sheet";

    // Standing still inside is no new entry, neither for what came in nor for a post put there;
    // out and back in is one.
    capsule("Post", {1, -0.5f, 1});
    for (int i = 0; i < 10; ++i) game.frame(Physics::kFixedStep);
    SceneObject& digger = *movers[3];
    const Vec3 dug = digger.position();
    digger.setPosition(dug + Vec3{0, 1, 0});
    game.frame(Physics::kFixedStep);
    for (int i = 0; i < 5; ++i) game.frame(Physics::kFixedStep);
    digger.setPosition(dug);
    for (int i = 0; i < 5; ++i) game.frame(Physics::kFixedStep);
    EXPECT_EQ(log, (std::map<std::string, int>{{"Digger", 2}, {"Grazer", 1}, {"Post", 1}}));
    // Gone and made again in the same place: a new collider, a new entry.
    game.world().destroy(*game.world().find("Post"));
    game.frame(Physics::kFixedStep);
    capsule("Post", {1, -0.5f, 1});
    game.frame(Physics::kFixedStep);
    EXPECT_EQ(log["Post"], 2);
    // The sheet itself moved away from everything and back: the ones still down there meet it again.
    under.setPosition({0, -50, 0});
    game.frame(Physics::kFixedStep);
    under.setPosition({0, -0.65f, 0});
    game.frame(Physics::kFixedStep);
    EXPECT_EQ(log, (std::map<std::string, int>{{"Digger", 3}, {"Grazer", 2}, {"Post", 3}}));
    // The ground stops the ball before the sheet; lifted off, the ground gone, it falls in.
    game.world().destroy(*game.world().find("Ground"));
    ball.setPosition({0, 3, 0});
    for (int i = 0; i < 100; ++i) game.frame(Physics::kFixedStep);
    EXPECT_EQ(log.count("Ball"), 1u);
}

TEST(StoppedClock, NeitherBodiesNorAgentsMove) {
    Game game{test::engineTestOptions()};
    ASSERT_TRUE(game.scenes().loadNow("world_paused"));
    Game::Scope scope(game);
    SceneObject& ball = *game.world().find("Ball");
    SceneObject& walker = *game.world().find("Walker");
    walker.getComponent<NavMeshAgent>()->setDestination({10, 0, 10});
    game.frame(1.0f / 60);  // one frame of play first: both are under way
    game.clock().setTimeScale(0);
    Vec3 ballAt = ball.position(), walkerAt = walker.position();
    uint64_t steps = physics().stepCount();
    for (int i = 0; i < 120; ++i) game.frame(1.0f / 60);
    // Exact comparison on purpose: with no steps run, not even rounding may change a position.
    EXPECT_EQ(ball.position(), ballAt);
    EXPECT_EQ(walker.position(), walkerAt);
    EXPECT_EQ(physics().stepCount(), steps);

    game.clock().setTimeScale(1);
    // Half a second of free fall is about 1.2 m, well past the half metre asked for.
    for (int i = 0; i < 30; ++i) game.frame(1.0f / 60);
    EXPECT_LT(ball.position().y, ballAt.y - 0.5f);
    EXPECT_GT(distance(walker.position(), walkerAt), 0.5f);
}

TEST(GroundCollider, HeightGridShapesRaysAndHeights) {
    Game game{test::engineTestOptions()};
    ASSERT_TRUE(game.scenes().loadNow("world_kinds"));
    Game::Scope scope(game);
    // 30 x 20 with heights 0, 0.5 (row at -z) and 0.25, 1 (row at +z), centre 0.5 down.
    auto* ground = game.world().find("Ground")->getComponent<GroundCollider>();
    struct Case {
        Vec2 xz;
        float height;
    };
    // The four corners plus the middle of the -z edge. Each expected value is the grid height less
    // 0.5: the corner at 1 gives 0.5, and halfway between 0 and 0.5 gives 0.25 - 0.5 = -0.25.
    for (Case c : {Case{{-15, -10}, -0.5f}, Case{{15, -10}, 0}, Case{{-15, 10}, -0.25f}, Case{{15, 10}, 0.5f},
                   Case{{0, -10}, -0.25f}}) {
        EXPECT_NEAR(ground->heightAt({c.xz.x, 0, c.xz.y}), c.height, 1e-4f);
        // Pulled in by a thousandth so that the ray does not graze the grid's very edge; on these
        // slopes that changes the height by less than 0.001, well inside the tolerance.
        auto hit = physics().raycast({{c.xz.x * 0.999f, 10, c.xz.y * 0.999f}, {0, -1, 0}});
        ASSERT_TRUE(hit);
        EXPECT_EQ(hit->object->name(), "Ground");
        EXPECT_NEAR(hit->point.y, c.height, 0.01f);
    }
}

} // namespace
} // namespace cb

namespace cb {
namespace {

// A walking object as navigation moves one: an agent with a capsule two units tall standing on
// its feet.
SceneObject& addWalker(World& world, const std::string& name, Vec3 at, float radius = 0.5f) {
    SceneObject& o = world.createObject(name);
    o.setPosition(at);
    o.addComponent<NavMeshAgent>();
    auto* c = o.addComponent<CapsuleCollider>();
    c->center = {0, 1, 0};
    c->radius = radius;
    c->height = 2;
    return o;
}

// A world whose only collider is a thin plate (a menu button seen from above): the ray is clipped
// to the space that holds colliders, and that clip must leave room for the shape's margin.
TEST(ThinPlates, ARayFromAboveHitsThePlateWhenItIsAloneInTheWorld) {
    Game game{test::engineTestOptions()};
    Game::Scope scope(game);
    SceneObject& plate = game.world().createObject("Plate");
    plate.setLocalScale({6.2f, 0.001f, 2.0f});
    plate.addComponent<BoxCollider>();
    game.frame(1.0f / 60);
    for (Vec3 origin : {Vec3{0, 20, 0}, Vec3{2.9f, 1, 0.9f}, Vec3{0, 0.2f, 0}}) {
        auto hit = physics().raycast({origin, {0, -1, 0}});
        ASSERT_TRUE(hit) << "from " << origin.x << ", " << origin.y << ", " << origin.z;
        EXPECT_EQ(hit->object, &plate);
        EXPECT_NEAR(hit->point.y, 0.0005f, 0.002f);
    }
    EXPECT_FALSE(physics().raycast({{3.2f, 20, 0}, {0, -1, 0}})) << "beside the plate";
}

// Colliders of walking objects (with a NavMeshAgent) sit in a group of their own: they still
// stop falling bodies and rays that look at everything, rays after the scenery pass through them,
// and one that walks on in small steps is found where it stands at every step.
TEST(Walkers, BlockBodiesAreLookedThroughForSceneryAndAreFoundWhereTheyWalk) {
    Game game{test::engineTestOptions()};
    ASSERT_TRUE(game.scenes().loadNow("world_paused"));
    Game::Scope scope(game);
    auto walker = [&](const char* name, Vec3 at) -> SceneObject& { return addWalker(game.world(), name, at); };
    walker("Under the ball", {5, 0, 5});
    SceneObject& stander = walker("Stander", {0, 0, -5});
    for (int i = 0; i < 250; ++i) game.frame(Physics::kFixedStep);
    SceneObject& ball = *game.world().find("Ball");
    EXPECT_NEAR(ball.position().y, 2.5f, 0.05f) << "the ball rests on the walker's head";

    const Ray down{{0, 10, -5}, {0, -1, 0}};
    auto all = physics().raycast(down);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->object, &stander);
    EXPECT_NEAR(all->point.y, 2, 1e-2f);
    auto scenery = physics().raycast(down, std::numeric_limits<float>::infinity(), Triggers::Ignore, QueryGroups::Scenery);
    ASSERT_TRUE(scenery);
    EXPECT_NE(scenery->object, &stander);
    EXPECT_NEAR(scenery->point.y, 0, 1e-2f);

    // Walking along x a few centimetres at a time, as navigation moves it.
    for (int step = 1; step <= 60; ++step) {
        const float x = 0.04f * static_cast<float>(step);
        stander.setPosition({x, 0, -5});
        auto here = physics().raycast({{x, 1, -14}, {0, 0, 1}});
        ASSERT_TRUE(here) << "step " << step;
        EXPECT_EQ(here->object, &stander) << "step " << step;
        EXPECT_NEAR(here->distance, 8.5f, 1e-2f) << "step " << step;
        EXPECT_FALSE(physics().raycast({{x - 0.6f, 1, -14}, {0, 0, 1}})) << "step " << step << ": behind it";
    }
}

// Walkers that have gone far since the broadphase last placed them are met where they stand now by
// everything that asks: rays, sphere overlaps, a trigger standing still, a trigger moved onto them
// and a body that comes into the world above one (with no body about, their broadphase boxes may
// wait for the next query).
TEST(Walkers, ThoseThatWentFarAreMetWhereTheyNowStand) {
    Game game{test::engineTestOptions()};
    ASSERT_TRUE(game.scenes().loadNow("world_paused"));
    Game::Scope scope(game);
    SceneObject& ball = *game.world().find("Ball");
    ball.setActive(false);
    game.world().find("Barrow")->setActive(false);
    auto walker = [&](const char* name, Vec3 at) -> SceneObject& { return addWalker(game.world(), name, at); };
    auto trigger = [&](const char* name, Vec3 at) -> std::map<std::string, int>& {
        SceneObject& o = game.world().createObject(name);
        o.setPosition(at);
        auto* box = o.addComponent<BoxCollider>();
        box->isTrigger = true;
        box->size = {1, 1, 1};
        return o.addComponent<TriggerLog>()->entries;
    };
    SceneObject& strider = walker("Strider", {-12, 0, -12});
    SceneObject& stander = walker("Stander", {10, 0, -10});
    auto& pool = trigger("Pool", {-2, 1, -2});  // on the strider's way
    auto& sweeper = trigger("Sweeper", {10, 1, 10});
    SceneObject& sweeperObject = *game.world().find("Sweeper");
    for (int i = 0; i < 5; ++i) game.frame(Physics::kFixedStep);

    const Vec3 start = strider.position();
    Vec3 was = start;
    std::vector<Collider*> found;
    for (int i = 1; i <= 200; ++i) {
        strider.setPosition(start + Vec3{0.1f, 0, 0.1f} * static_cast<float>(i));
        game.frame(Physics::kFixedStep);
        const Vec3 at = strider.position();
        if (i % 25 != 0) continue;
        const std::string when = "after " + std::to_string(i) + " steps";
        ASSERT_GT(distance(at, was), 3.0f) << when << ": the walker moved as set";
        auto onHead = physics().raycast({{at.x, 10, at.z}, {0, -1, 0}});
        ASSERT_TRUE(onHead) << when;
        EXPECT_EQ(onHead->object, &strider) << when;
        EXPECT_NEAR(onHead->point.y, at.y + 2, 1e-2f) << when;
        auto behind = physics().raycast({{was.x, 10, was.z}, {0, -1, 0}});
        ASSERT_TRUE(behind) << when;
        EXPECT_NE(behind->object, &strider) << when << ": nothing is left where it stood";
        physics().overlapSphere(at + Vec3{0, 1, 0}, 0.1f, found);
        EXPECT_EQ(found, std::vector<Collider*>{strider.getComponent<Collider>()}) << when;
        physics().overlapSphere(was + Vec3{0, 1, 0}, 0.1f, found);
        EXPECT_TRUE(found.empty()) << when;
        if (i == 150) sweeperObject.setPosition(at + Vec3{0, 1, 0});
        was = at;
    }
    EXPECT_EQ(pool, (std::map<std::string, int>{{"Strider", 1}}));
    EXPECT_EQ(sweeper, (std::map<std::string, int>{{"Strider", 1}}));

    // A body let in over the walker that went furthest lands on its head, and one over the
    // walker that never moved on its (and stays there a while: a ball on a round head rolls off
    // in the end).
    ball.setPosition(strider.position() + Vec3{0, 5, 0});
    ball.setActive(true);
    SceneObject& second = game.world().instantiate(ball, stander.position() + Vec3{0, 5, 0}, Quat::identity());
    for (int i = 0; i < 60; ++i) game.frame(Physics::kFixedStep);
    EXPECT_NEAR(ball.position().y, strider.position().y + 2.5f, 0.05f);
    EXPECT_NEAR(second.position().y, stander.position().y + 2.5f, 0.05f);
}

// Walkers coming and going in numbers while none is looked for (as in a long battle with nothing
// but soldiers): every one standing is still found where it stands by the next rays.
TEST(Walkers, ManyComingAndGoingAreAllFoundWhereTheyStand) {
    Game game{test::engineTestOptions()};
    ASSERT_TRUE(game.scenes().loadNow("world_paused"));
    Game::Scope scope(game);
    game.world().find("Ball")->setActive(false);
    game.world().find("Barrow")->setActive(false);
    std::vector<SceneObject*> walkers;
    int made = 0;
    auto walker = [&] { walkers.push_back(&addWalker(game.world(), "Walker " + std::to_string(made++), {-14, 0, -14}, 0.3f)); };
    // Where walker k stands after `t` steps: a lane of its own, further along with every step.
    auto place = [](size_t k, int t) { return Vec3{-14 + 0.7f * static_cast<float>(k % 40), 0, -14 + 0.05f * static_cast<float>(t % 560)}; };
    for (int i = 0; i < 40; ++i) walker();
    for (int t = 1; t <= 600; ++t) {
        for (size_t k = 0; k < walkers.size(); ++k) walkers[k]->setPosition(place(k, t + static_cast<int>(k)));
        game.frame(Physics::kFixedStep);
        if (t % 20 == 0) {
            // A few fall and as many come in at the back of the list.
            for (int n = 0; n < 5; ++n) {
                const size_t k = (static_cast<size_t>(t) * 7 + static_cast<size_t>(n) * 3) % walkers.size();
                game.world().destroy(*walkers[k]);
                walkers.erase(walkers.begin() + static_cast<std::ptrdiff_t>(k));
            }
            game.frame(Physics::kFixedStep);  // the fallen go at the end of that frame
            for (int n = 0; n < 5; ++n) walker();
        }
    }
    for (size_t k = 0; k < walkers.size(); ++k) walkers[k]->setPosition(place(k, 601 + static_cast<int>(k)));
    game.frame(Physics::kFixedStep);
    ASSERT_GT(made, 150);
    for (size_t k = 0; k < walkers.size(); ++k) {
        const Vec3 at = walkers[k]->position();
        auto hit = physics().raycast({{at.x, 10, at.z}, {0, -1, 0}});
        ASSERT_TRUE(hit) << walkers[k]->name();
        EXPECT_EQ(hit->object, walkers[k]) << walkers[k]->name() << " hit " << hit->object->name();
    }
}

} // namespace
} // namespace cb
