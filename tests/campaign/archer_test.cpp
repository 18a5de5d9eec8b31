// Archers and arrows in a real game: the launch force measured on the shot arrow's body, the
// shot lock, the held arrow over the animation loops, and arrows sticking, passing and vanishing.

#include "campaign/archer.h"
#include "battle/arrow.h"
#include "platform/world/physics.h"
#include "platform/world/effects.h"
#include "soldier_fixture.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <vector>

namespace cb {
namespace {

class ArcherTest : public test::SoldierTest {
protected:
    // An archer that does not walk: the distances of a shot are the ones set up.
    SceneObject& standingArcher(Vec3 at) {
        SceneObject& a = spawn("campaign_archer", at);
        a.getComponent<NavMeshAgent>()->speed = 0;
        return a;
    }
    static archer& bow(SceneObject& o) { return *o.getComponent<archer>(); }

    // Runs until the archer shoots; the frame of the shot has run. Empty after `seconds`.
    SceneObject* untilShot(archer& a, double seconds) {
        // Handles, not addresses: a new arrow may take the place of a removed one.
        Ref<SceneObject> last(a.newArrow());
        for (int i = 0; i < static_cast<int>(seconds / dt); ++i) {
            frames(1);
            if (a.newArrow() && !(Ref<SceneObject>(a.newArrow()) == last)) return a.newArrow();
        }
        return nullptr;
    }

    // The force the launch put on the arrow, in the archer's axes: the arrow's velocity gained in
    // the next physics step, less gravity, times its mass over the step.
    Vec3 launchForce(SceneObject& archerObject, SceneObject& shot) {
        Rigidbody& body = *shot.getComponent<Rigidbody>();
        const Vec3 before = body.velocity;
        const Quat turn = archerObject.rotation();
        frames(1);
        Vec3 gained = body.velocity - before;
        Vec3 force = (gained * (1 / Physics::kFixedStep) - physics().gravity()) * body.mass;
        return turn.conjugate() * force;
    }
};

// ---------------------------------------------------------------------------------------------
// Launch force

struct ForceCase {
    const char* what;
    const char* scene;
    Vec3 archerAt;
    Vec3 targetAt;
    float aimDistance;  // the distance the force is sized by
    Vec3 force;         // expected, in the archer's axes
};

void PrintTo(const ForceCase& c, std::ostream* os) { *os << c.what; }

class LaunchForceTest : public ArcherTest, public ::testing::WithParamInterface<ForceCase> {};

TEST_P(LaunchForceTest, TheShotArrowGetsTheForceOfTheDistanceToTheAimPointOnce) {
    const ForceCase& c = GetParam();
    load(c.scene);
    SceneObject& a = standingArcher(c.archerAt);
    SceneObject& target = spawn("campaign_target", c.targetAt);
    SceneObject* shot = untilShot(bow(a), 5);
    ASSERT_NE(shot, nullptr) << c.what;
    ASSERT_EQ(soldier(a).currentTarget.get(), &target);
    EXPECT_NEAR(bow(a).shootingForce(), c.aimDistance, 1e-3f) << c.what;

    Vec3 f = launchForce(a, *shot);
    EXPECT_NEAR(f.x, c.force.x, 0.2f) << c.what;
    EXPECT_NEAR(f.y, c.force.y, 0.2f) << c.what;
    EXPECT_NEAR(f.z, c.force.z, 0.2f) << c.what;

    Vec3 g = launchForce(a, *shot);
    EXPECT_LT(g.length(), 0.2f) << "added once";
}

INSTANTIATE_TEST_SUITE_P(
    Aims, LaunchForceTest,
    ::testing::Values(ForceCase{"10 units ahead, equal height", "campaign_field", {0, 0, 0}, {0, 0, 10}, 10, {0, 120, 550}},
                      // 3-D distance sqrt(104); the lift loses 45 x 2.
                      ForceCase{"10 units ahead, 2 units lower", "campaign_field", {0, 0, 0}, {0, -2, 10}, std::sqrt(104.0f),
                                {0, 12 * std::sqrt(104.0f) - 90, 55 * std::sqrt(104.0f)}},
                      // Besieging the north wall (4 units away) while its target stands 30 units west.
                      ForceCase{"besieging, its target far off", "campaign_siege", {0, 0, 16}, {-30, 0, 16}, 30,
                                {0, 360, 1650}}));

// ---------------------------------------------------------------------------------------------
// Shots and the held arrow

struct LockCase {
    float animatorSpeed;  // loops per second
    double gap;           // seconds between shots
};

void PrintTo(const LockCase& c, std::ostream* os) { *os << "animator speed " << c.animatorSpeed; }

class ShotLockTest : public ArcherTest, public ::testing::WithParamInterface<LockCase> {};

TEST_P(ShotLockTest, OneShotPerLoopAndNeverTwoWithinHalfASecond) {
    const LockCase& c = GetParam();
    load("campaign_field");
    SceneObject& a = standingArcher({0, 0, 0});
    spawn("campaign_target", {0, 0, 8});
    a.getComponent<Animator>()->speed = c.animatorSpeed;
    std::vector<double> shots;
    archer& b = bow(a);
    for (Ref<SceneObject> last; game->clock().time() < 9;) {
        frames(1);
        if (b.newArrow() && !(Ref<SceneObject>(b.newArrow()) == last)) {
            last = Ref<SceneObject>(b.newArrow());
            shots.push_back(game->clock().time());
            EXPECT_FALSE(b.animationArrow->activeSelf()) << "the arrow leaves the bow";
        }
    }
    ASSERT_GE(shots.size(), 3u);
    for (size_t i = 1; i < shots.size(); ++i) EXPECT_NEAR(shots[i] - shots[i - 1], c.gap, dt + 1e-6) << "shot " << i;
}

INSTANTIATE_TEST_SUITE_P(Loops, ShotLockTest,
                         ::testing::Values(LockCase{1, 1.0},      // one-second loops
                                           LockCase{0.5f, 2.0},   // two-second loops
                                           LockCase{2.5f, 0.8}));  // 0.4-second loops: the lock skips every other end

struct HeldCase {
    double at;  // seconds of game time since the archer's first frame
    bool shown;
};

TEST_F(ArcherTest, TheHeldArrowShowsFromAQuarterToNineTenthsAndAHalfOfEveryLoopAlsoWhileRunning) {
    load("campaign_field");
    SceneObject& a = standingArcher({0, 0, 0});  // nothing to fight: it stands, its one-second run loop plays
    const HeldCase cases[] = {{0.10, false}, {0.20, false}, {0.30, true}, {0.60, true}, {0.90, true}, {0.99, false},
                              {1.10, false}, {1.30, true},  {1.93, true}, {2.00, false}, {2.50, true}, {3.22, false}};
    frames(1);
    const double t0 = game->clock().time();
    for (const HeldCase& c : cases) {
        run(t0 + c.at - game->clock().time());
        // The frame step reads the loop position before the frame's animation step: a frame behind.
        EXPECT_EQ(bow(a).animationArrow->activeSelf(), c.shown) << "at " << c.at;
    }
    EXPECT_EQ(a.getComponent<Animator>()->currentState(), "Run");
    EXPECT_EQ(bow(a).newArrow(), nullptr) << "no shots while not attacking";
}

TEST_F(ArcherTest, WhileAttackingTheHeldArrowShowsOverTheSamePartOfEachAttackLoop) {
    load("campaign_field");
    SceneObject& a = standingArcher({0, 0, 0});
    spawn("campaign_target", {0, 0, 8});
    Animator& anim = *a.getComponent<Animator>();
    int loopsSeen = 0;
    float previous = 0;
    while (game->clock().time() < 6) {
        float before = anim.normalizedTime();
        bool attackState = anim.currentState() == "Attack";
        frames(1);
        if (!attackState) continue;
        float t = before - std::floor(before);
        if (t < previous) ++loopsSeen;
        previous = t;
        EXPECT_EQ(bow(a).animationArrow->activeSelf(), t > 0.25f && t < 0.95f) << "at loop position " << t;
    }
    EXPECT_GE(loopsSeen, 4);
}

// ---------------------------------------------------------------------------------------------
// Arrows

enum class Outcome { Sticks, FliesOn, Stays, Removed };

struct ArrowCase {
    const char* what;
    const char* hitTag;  // tag of the figure standing 5 units ahead; empty: none
    bool gravity;
    Vec3 velocity;
    double after;        // seconds
    Outcome outcome;
};

void PrintTo(const ArrowCase& c, std::ostream* os) { *os << c.what; }

class ArrowTest : public ArcherTest, public ::testing::WithParamInterface<ArrowCase> {};

TEST_P(ArrowTest, StickingPassingAndVanishing) {
    const ArrowCase& c = GetParam();
    load("campaign_field");
    SceneObject& owner = spawn("campaign_target", {-20, 0, -20});
    owner.setTag(std::string(names::kKnight));
    SceneObject* figure = nullptr;
    if (*c.hitTag) {
        figure = &spawn("campaign_target", {0, 0, 5});
        figure->setTag(c.hitTag);
    }
    SceneObject& shot = spawn("campaign_arrow", {0, 1, 0});
    shot.getComponent<Arrow>()->arrowOwner = owner.ref();
    Rigidbody& body = *shot.getComponent<Rigidbody>();
    body.useGravity = c.gravity;
    body.velocity = c.velocity;
    Ref<SceneObject> handle(shot);

    run(c.after);
    switch (c.outcome) {
    case Outcome::Sticks: {
        ASSERT_TRUE(handle) << c.what;
        EXPECT_EQ(shot.parent(), figure) << c.what;
        // Out of the physics world: no body, no collider (the body above is gone with them).
        EXPECT_EQ(shot.getComponent<Rigidbody>(), nullptr);
        EXPECT_EQ(shot.getComponent<Collider>(), nullptr);
        EXPECT_TRUE(shot.getComponent<MeshRenderer>()->isActiveAndEnabled()) << "still seen";
        const Vec3 held = shot.localPosition();
        figure->setPosition(figure->position() + Vec3{3, 0, 0});
        frames(5);
        EXPECT_LT(distance(shot.localPosition(), held), 1e-4f) << "moves with the figure";
        EXPECT_EQ(shot.parent(), figure);
        run(Arrow::kLifeTime - c.after - 0.2);
        EXPECT_TRUE(handle) << "hangs in the figure until its time is up";
        run(0.3);
        EXPECT_FALSE(handle) << "and fades then";
        break;
    }
    case Outcome::FliesOn:
        ASSERT_TRUE(handle) << c.what;
        EXPECT_EQ(shot.parent(), nullptr) << c.what;
        EXPECT_GT(shot.position().z, 6) << c.what << ": through and beyond";
        EXPECT_FALSE(body.isKinematic);
        EXPECT_GT(shot.forward().dot(body.velocity.normalized()), 0.99f) << "its point along the flight";
        break;
    case Outcome::Stays:
        ASSERT_TRUE(handle) << c.what;
        EXPECT_EQ(shot.parent(), nullptr) << c.what;
        EXPECT_LT(distance(shot.position(), {0, 1, 0}), 1e-4f);
        break;
    case Outcome::Removed:
        EXPECT_FALSE(handle) << c.what;
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Flights, ArrowTest,
    ::testing::Values(ArrowCase{"into a soldier of the other side", "Enemy", false, {0, 0, 20}, 0.5, Outcome::Sticks},
                      ArrowCase{"through a soldier of its own side", "Knight", false, {0, 0, 20}, 0.5, Outcome::FliesOn},
                      ArrowCase{"over nothing", "", false, {0, 2, 20}, 0.5, Outcome::FliesOn},
                      ArrowCase{"onto the battle ground", "", true, {0, 0, 1}, 1.0, Outcome::Removed},
                      ArrowCase{"hanging in the air past its time", "", false, {0, 0, 0}, 5.05, Outcome::Removed},
                      ArrowCase{"hanging in the air before its time", "", false, {0, 0, 0}, 4.9, Outcome::Stays}));

TEST_F(ArcherTest, AnArrowShotFromInsideItsArcherDoesNotStickInIt) {
    load("campaign_field");
    SceneObject& a = standingArcher({0, 0, 0});
    // The spawner inside the archer's own collider: the arrow touches it in the physics step of
    // the frame it is shot in, before its own start step.
    a.findChild("Bow/Spawner")->setPosition({0, 0.9f, 0});
    spawn("campaign_target", {0, 0, 8});
    SceneObject* shot = untilShot(bow(a), 5);
    ASSERT_NE(shot, nullptr);
    frames(1);
    EXPECT_NE(shot->parent(), &a);
    EXPECT_FALSE(shot->getComponent<Rigidbody>()->isKinematic);
}

struct LongFrameCase {
    const char* what;
    float frame;  // seconds: a frame of several physics steps
};

void PrintTo(const LongFrameCase& c, std::ostream* os) { *os << c.what; }

class LongFrameTest : public ArcherTest, public ::testing::WithParamInterface<LongFrameCase> {};

// A missile moves more than a soldier's width between the ends of long frames; each physics step
// of the frame looks for what it touches, so it sticks where a step first met the soldier.
TEST_P(LongFrameTest, AFastArrowSticksWhereAPhysicsStepFirstMetTheSoldier) {
    const LongFrameCase& c = GetParam();
    load("campaign_field");
    dt = c.frame;
    SceneObject& owner = spawn("campaign_target", {-20, 0, -20});
    owner.setTag(std::string(names::kKnight));
    SceneObject& figure = spawn("campaign_target", {0, 0, 10});  // tagged "Enemy", 0.4 wide
    SceneObject& shot = spawn("campaign_arrow", {0, 1, 0});
    shot.getComponent<Arrow>()->arrowOwner = owner.ref();
    Rigidbody& body = *shot.getComponent<Rigidbody>();
    body.useGravity = false;
    body.velocity = {0, 0, 70};  // 1.4 units a step
    Ref<SceneObject> handle(shot);
    for (int i = 0; i < 20 && handle && shot.parent() != &figure; ++i) frames(1);
    ASSERT_TRUE(handle) << c.what;
    ASSERT_EQ(shot.parent(), &figure) << c.what << ": flew through";
    // The step that met it left the arrow's box (0.7 long) touching the 0.4-wide capsule: its
    // middle at most 0.35 + 0.4 before the soldier's axis, and not beyond it by more.
    const float z = shot.position().z;
    EXPECT_GE(z, 10 - 0.75f - 1.4f) << c.what;
    EXPECT_LE(z, 10 + 0.75f) << c.what;
    EXPECT_LT(std::abs(shot.position().x), 1e-4f);
}

INSTANTIATE_TEST_SUITE_P(Frames, LongFrameTest,
                         ::testing::Values(LongFrameCase{"one step a frame", 0.02f},
                                           LongFrameCase{"three steps a frame", 0.06f},
                                           LongFrameCase{"five steps a frame", 0.1f}));

} // namespace
} // namespace cb
