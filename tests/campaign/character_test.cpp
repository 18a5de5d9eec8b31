// Soldier behaviour in a real game over scenes loaded from data: deaths and kill bonuses, the
// target search, engaging and fighting, marching and besieging, the health bar, summoning,
// roaming and move orders.

#include "campaign/castle.h"
#include "campaign/walk_area.h"
#include "campaign/mobile.h"
#include "platform/world/audio.h"
#include "platform/world/camera.h"
#include "platform/world/effects.h"
#include "platform/ui/controls.h"
#include "soldier_fixture.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <vector>

namespace cb {
namespace {

using test::flat;

constexpr const char* kNobody = "Nobody";  // a tag nothing carries: a soldier with it fights no one

// The parameterised suites below derive from this fixture, so each gets these helpers along with a
// gtest parameter.
class CharacterTest : public test::SoldierTest {
protected:
    // A soldier that stands where it is put and hurts no one (it has no one to fight, and with no
    // castle and no walk area a free soldier does nothing).
    SceneObject& bystander(const std::string& templateName, Vec3 at) {
        // Both edits come straight after the spawn, before the caller steps a frame. Tests that
        // need the soldier to search put a real attackTag back themselves and keep the zero
        // damage, so it can hold a target without wearing it down.
        SceneObject& o = spawn(templateName, at);
        soldier(o).attackTag = kNobody;
        soldier(o).damage = 0;
        return o;
    }
    // Objects already marked for removal are left out, so an object that is going in the current
    // frame does not count as a second copy.
    size_t countNamed(std::string_view name) {
        size_t n = 0;
        for (SceneObject* o : world().allObjects())
            if (o->name() == name && !o->removing()) ++n;
        return n;
    }
    // A frame of no game time: start steps and frame steps run, nothing moves, nobody is hurt.
    void still() { game->frame(0); }
};

// ---------------------------------------------------------------------------------------------
// Death

struct DeathCase {
    // goldGained and killsCounted are differences across the one frame in which the death is due,
    // not totals. leftBehind is read only when dies is true, which is why the surviving case can
    // pass an empty name.
    const char* what;
    const char* templateName;
    float lives;
    bool dies;
    int32_t goldGained;
    int32_t killsCounted;
    const char* leftBehind;  // object placed at death
    int askedBefore = 0;     // calls of the bound `die` before the frame step finds the soldier dying
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of DeathCase.
// Without it a failing case would be reported as raw bytes instead of its description.
void PrintTo(const DeathCase& c, std::ostream* os) { *os << c.what; }

class DeathTest : public CharacterTest, public ::testing::WithParamInterface<DeathCase> {};

// Takes gold and kills before the lives are lowered, steps one frame and compares the differences,
// then looks at what stands in the soldier's place.
TEST_P(DeathTest, BelowOneLifeTheSoldierDiesInItsNextFrameStepAndPaysItsBonus) {
    const DeathCase& c = GetParam();
    load("campaign_field");
    SceneObject& victim = bystander(c.templateName, {3, 0, 4});
    frames(1);
    // Position and rotation are copied now because victim is a plain reference and must not be
    // read once the object is gone. The checks on the burst or ragdoll compare against these
    // copies.
    const Vec3 at = victim.position();
    const Quat turn = victim.rotation();
    // The handle turns false when the object goes, so it can be asked about the soldier after the
    // death, which the reference cannot.
    Ref<SceneObject> handle(victim);
    const int32_t gold = commander().gold, kills = mission().enemiesKilled;

    soldier(victim).lives = c.lives;
    // Lives are already below one when die() is called here, so the call and the following frame
    // step both have a reason to kill. With askedBefore at 1 the expected result is still 20 gold
    // and 1 kill, not 40 and 2.
    for (int i = 0; i < c.askedBefore; ++i) soldier(victim).die();
    frames(1);

    EXPECT_EQ(!handle, c.dies) << c.what;
    EXPECT_EQ(commander().gold - gold, c.goldGained) << c.what;
    EXPECT_EQ(mission().enemiesKilled - kills, c.killsCounted) << c.what;
    if (c.dies) {
        SceneObject* left = world().find(c.leftBehind);
        ASSERT_NE(left, nullptr) << c.what;
        EXPECT_EQ(countNamed(c.leftBehind), 1u) << c.what << ": one death leaves one " << c.leftBehind;
        // The two outcomes exclude each other: a burst sits two units up under a parent, while a
        // ragdoll lies exactly where the soldier stood and has no parent. Each branch also checks
        // that the other object was not made.
        if (std::string_view(c.leftBehind) == "Death burst") {
            EXPECT_LT(distance(left->position(), at + Vec3{0, 2, 0}), 1e-4f) << "two units above the soldier";
            ASSERT_NE(left->parent(), nullptr);
            EXPECT_EQ(left->parent()->name(), "Manager") << "the burst goes under the object \"Manager\"";
            EXPECT_EQ(countNamed("Ragdoll"), 0u);
        } else {
            EXPECT_LT(distance(left->position(), at), 1e-4f);
            EXPECT_EQ(left->parent(), nullptr);
            EXPECT_EQ(countNamed("Death burst"), 0u) << "a ragdoll replaces the burst";
        }
        // A quaternion and its negative describe the same rotation, so the dot product is compared
        // by absolute value. A result of 1 means both are turned the same way.
        Quat q = left->rotation();
        EXPECT_NEAR(std::abs(q.x * turn.x + q.y * turn.y + q.z * turn.z + q.w * turn.w), 1, 1e-4) << "turned like the soldier";
    } else {
        // Ten further frames catch a death that comes late rather than in the first frame step.
        frames(10);
        EXPECT_TRUE(handle) << c.what << ": still standing";
    }
}

// The limit is strict: 0.9 lives dies and exactly 1.0 lives on. Gold is paid for either side, 20
// for the enemies and 15 for the knight, but only an enemy adds to the kill count.
INSTANTIATE_TEST_SUITE_P(
    Lives, DeathTest,
    ::testing::Values(DeathCase{"an enemy below one life", "campaign_enemy", 0.9f, true, 20, 1, "Death burst"},
                      DeathCase{"an enemy at exactly one life", "campaign_enemy", 1.0f, false, 0, 0, ""},
                      DeathCase{"an enemy at no life", "campaign_enemy", 0, true, 20, 1, "Death burst"},
                      DeathCase{"an enemy with a ragdoll", "campaign_enemy_ragdoll", 0.5f, true, 20, 1, "Ragdoll"},
                      DeathCase{"a player's soldier below one life: only the gold changes", "campaign_knight", 0.9f,
                                true, 15, 0, "Death burst"},
                      // The bound operation and the frame step both find it dying in one frame:
                      // it still dies once, one bonus and one kill.
                      DeathCase{"an enemy whose death is also asked for in the same frame", "campaign_enemy", 0.5f,
                                true, 20, 1, "Death burst", 1}));

// Uses frames of no game time throughout, so the distances stay 30 and 6 and a change of target
// can only come from a new search.
TEST_F(CharacterTest, ADeathMakesEveryOtherSoldierSearchAgain) {
    load("campaign_field");
    SceneObject& k = spawn("campaign_knight", {0, 0, 0});
    soldier(k).minAttackDistance = 0;  // never engages: the search result is all that changes
    SceneObject& far = bystander("campaign_enemy", {0, 0, 30});
    SceneObject& nearer = bystander("campaign_enemy", {0, 0, -6});
    SceneObject& doomed = bystander("campaign_enemy", {30, 0, 0});
    still();
    // Overrides whatever the first frame step chose, so the knight now holds the enemy 30 units
    // away although another stands at 6.
    soldier(k).currentTarget = far.ref();
    still();
    // This has to hold first: if an ordinary frame already made it search again, the switch after
    // the death would prove nothing.
    ASSERT_EQ(soldier(k).currentTarget.get(), &far) << "a held target is kept while it lives";

    // The dying enemy is not the knight's target, so its removal does not empty currentTarget. The
    // switch from the enemy at 30 to the one at 6 therefore comes from the death itself.
    soldier(doomed).lives = 0;
    still();
    EXPECT_EQ(soldier(k).currentTarget.get(), &nearer) << "the death elsewhere made it look again and take the nearest";
}

// ---------------------------------------------------------------------------------------------
// Target search

struct KeepCase {
    // The held enemy goes on the positive x side and the other on the negative side. nearer must
    // be smaller than held, which the test asserts, or keeping the target and taking the nearest
    // would give the same answer.
    const char* what;
    float held;     // distance of the held target
    float nearer;   // distance of the other enemy, on the other side
    bool kept;
};

void PrintTo(const KeepCase& c, std::ostream* os) { *os << c.what; }

class TargetKeepTest : public CharacterTest, public ::testing::WithParamInterface<KeepCase> {};

TEST_P(TargetKeepTest, ATargetWithinTwoUnitsStaysOtherwiseTheNearestTakesOver) {
    const KeepCase& c = GetParam();
    load("campaign_field");
    SceneObject& k = bystander("campaign_knight", {0, 0, 0});
    // bystander() gave it a tag that matches nobody, so the search would find no one. Restoring
    // the enemy tag makes the search work while its damage stays zero.
    soldier(k).attackTag = std::string(names::kEnemy);
    SceneObject& held = bystander("campaign_enemy", {c.held, 0, 0});
    SceneObject& other = bystander("campaign_enemy", {-c.nearer, 0, 0});
    still();
    ASSERT_LT(c.nearer, c.held);

    // The frame before may already have given it a target, so the held one is set by hand just
    // before the search that is being tested.
    soldier(k).currentTarget = held.ref();
    soldier(k).findCurrentTarget();  // as a deployment or a death makes every soldier do
    EXPECT_EQ(soldier(k).currentTarget.get(), c.kept ? &held : &other) << c.what;
}

// The limit of two units includes its end: a target at exactly 2 is kept although another is at 1.
// It applies to the held target alone, since with the held one at 2.5 the other takes over at 1
// and at 2.2 alike.
INSTANTIATE_TEST_SUITE_P(Distances, TargetKeepTest,
                         ::testing::Values(KeepCase{"1.5 units: kept", 1.5f, 1, true},
                                           KeepCase{"exactly 2 units: kept", 2, 1, true},
                                           KeepCase{"2.5 units: the nearer one within 2 takes over", 2.5f, 1, false},
                                           KeepCase{"2.5 units: the nearer one beyond 2 takes over", 2.5f, 2.2f, false}));

// The enemies stand at 7, 5 and 9 units, and the nearest is neither the first nor the last one
// spawned, so picking by order of creation would fail. Once the one at 5 is destroyed, the one at
// 7 is next.
TEST_F(CharacterTest, AnEmptyTargetIsFilledWithTheNearestEnemyInTheFrameStep) {
    load("campaign_field");
    SceneObject& k = bystander("campaign_knight", {0, 0, 0});
    soldier(k).attackTag = std::string(names::kEnemy);
    bystander("campaign_enemy", {0, 0, 7});
    SceneObject& nearest = bystander("campaign_enemy", {0, 0, -5});
    bystander("campaign_enemy", {9, 0, 0});
    still();
    EXPECT_EQ(soldier(k).currentTarget.get(), &nearest);

    world().destroy(nearest);
    still();  // removed at the end of this frame
    still();
    ASSERT_NE(soldier(k).currentTarget.get(), nullptr);
    EXPECT_EQ(soldier(k).currentTarget->position().z, 7) << "its object gone, the next frame step searched again";
}

// ---------------------------------------------------------------------------------------------
// Fighting

TEST_F(CharacterTest, InTheEngageDistanceItWalksToTheTargetThenFacesItAndTakesDamageTimesFrameTime) {
    load("campaign_field");
    SceneObject& k = spawn("campaign_knight", {0, 0, 0}, 90);  // facing away to the east
    Character& knight = soldier(k);
    SceneObject& e = bystander("campaign_enemy", {0, 0, 6});
    // Plenty of lives keep the target from dying during the twenty frames of damage, which would
    // end the fight early.
    soldier(e).lives = 1000;
    frames(1);
    ASSERT_EQ(knight.currentTarget.get(), &e);
    // The two asserts below check that the starting distance of 6 lies between the stopping
    // distance and the engage distance. Otherwise the knight would begin in reach and never walk,
    // or would not engage at all.
    const float reach = knight.defaultStoppingDistance();
    ASSERT_LT(reach, 6);
    ASSERT_GT(knight.minAttackDistance, 6);

    bool reached = false;
    int hits = 0;
    for (int i = 0; i < 400 && hits < 20; ++i) {
        // Turned away by something else while it fights from where it stands: it turns back.
        if (hits == 10 || hits == 15) k.setRotation(Quat::euler(0, 90, 0) * k.rotation());
        // The frame step decides from where the soldier stands before it moves, so the distance
        // has to be measured from this position. Using the one after the frame would misjudge the
        // frame in which it crosses into reach.
        const Vec3 before = k.position();  // where its frame step sees it
        const float livesBefore = soldier(e).lives;
        frames(1);
        const float d = distance(before, e.position());
        const float taken = livesBefore - soldier(e).lives;
        if (d > reach) {
            ASSERT_FALSE(reached) << "it stays in reach once there";
            EXPECT_EQ(taken, 0) << "no damage at " << d;
            EXPECT_FALSE(attacking(k)) << "walking, not attacking, at " << d;
            EXPECT_TRUE(knight.dustEffect()->isPlaying()) << "dust while running";
        } else {
            reached = true;
            ++hits;
            // Damage is a rate per second, so one frame takes damage times dt.
            EXPECT_NEAR(taken, knight.damage * dt, 1e-4f);
            EXPECT_TRUE(attacking(k));
            for (auto& a : knight.animators()) EXPECT_TRUE(a->getBool(names::kAttacking)) << "on every controller";
            EXPECT_EQ(knight.source()->clip, knight.attackAudio);
            // The dust step comes before the fight in the frame step: it follows a frame later.
            if (hits > 1) {
                EXPECT_FALSE(knight.dustEffect()->isPlaying());
            }
            // Height is dropped so that only the turn around the vertical axis is compared. A dot
            // product above 0.999 allows about 2.6 degrees. It must hold even in the frames after
            // the knight is turned by 90 degrees at hits 10 and 15, so it turns back within a
            // single frame.
            Vec3 toTarget = e.position() - k.position();
            toTarget.y = 0;
            EXPECT_GT(k.forward().dot(toTarget.normalized()), 0.999f) << "faces the target";
        }
    }
    // The loop also ends after 400 frames, so this tells a finished fight from a knight that never
    // got there.
    EXPECT_EQ(hits, 20);
}

TEST_F(CharacterTest, AHurtSoldierShowsItsHealthBarFacingAlongTheCamerasLineOfSight) {
    load("campaign_field");
    SceneObject& k = bystander("campaign_knight", {6, 0, 8});
    frames(1);
    Character& knight = soldier(k);
    ASSERT_NE(knight.health(), nullptr);
    EXPECT_FALSE(knight.health()->activeSelf()) << "hidden while at full lives";
    Slider* slider = knight.healthbar()->getComponent<Slider>();
    // The slider's upper end is compared while the knight is still unhurt, so lives here is the
    // full amount.
    EXPECT_EQ(slider->maxValue, knight.lives);

    knight.lives = 62.5f;
    frames(1);
    EXPECT_TRUE(knight.health()->activeSelf());
    EXPECT_EQ(slider->value, 62.5f);
    const Vec3 camera = Camera::mainOf(*game)->object().position();
    // The bar looks the same way as the line from the camera to the soldier, away from the camera.
    // A dot product above 0.995 allows a little under 6 degrees.
    EXPECT_GT(knight.health()->forward().dot((k.position() - camera).normalized()), 0.995f);

    knight.lives = knight.startLives();
    frames(1);
    EXPECT_TRUE(knight.health()->activeSelf()) << "never hidden again";
}

// ---------------------------------------------------------------------------------------------
// Marching and besieging

TEST_F(CharacterTest, ItMarchesOnTheCastlePartAndBesiegesItWithinCastleReachPlusSize) {
    load("campaign_siege");
    SceneObject& wall = *world().find("North wall");
    Castle& part = *wall.getComponent<Castle>();
    SceneObject& k = spawn("campaign_knight", {0, 0, 0});
    Character& knight = soldier(k);
    SceneObject& e = bystander("campaign_enemy", {-40, 0, 0});  // its target, beyond the engage distance
    frames(1);
    ASSERT_EQ(knight.castle.get(), &wall);
    EXPECT_EQ(knight.castleAttackPosition, wall.position());
    // The part's size is added to the soldier's own castle reach because distance is measured to
    // the part's position, not to its surface.
    const float siegeReach = knight.castleStoppingDistance + part.size;

    int besieging = 0;
    for (int i = 0; i < 1000 && besieging < 20; ++i) {
        const Vec3 before = k.position();
        const float livesBefore = part.lives;
        frames(1);
        // The enemy 40 units off remains the target, yet the knight walks to the wall: a target
        // beyond the engage distance does not hold up the march.
        ASSERT_EQ(knight.currentTarget.get(), &e) << "the target stays set while it marches";
        const float d = distance(before, wall.position());
        if (d > siegeReach) {
            ASSERT_EQ(besieging, 0) << "it stays at the castle once there";
            EXPECT_EQ(part.lives, livesBefore) << "marching at " << d;
            EXPECT_FALSE(attacking(k));
        } else {
            ++besieging;
            EXPECT_NEAR(livesBefore - part.lives, knight.damage * dt, 1e-3f);
            EXPECT_TRUE(attacking(k));
            EXPECT_TRUE(knight.agent()->isStopped);
        }
    }
    EXPECT_EQ(besieging, 20);
}

// ---------------------------------------------------------------------------------------------
// Summoning

struct SummonCase {
    // With four skeletons they appear half a second apart, and a single one comes at 0.5. Both
    // hold the wizard for 3 seconds, so the hold does not shrink with the amount, while an amount
    // of zero holds it for 1 second.
    int32_t amount;
    std::vector<double> placedAt;  // seconds after the wizard's start
    double holdsStill;             // seconds the summoning keeps it in place
};

void PrintTo(const SummonCase& c, std::ostream* os) { *os << "skeletonAmount " << c.amount; }

class SummonTest : public CharacterTest, public ::testing::WithParamInterface<SummonCase> {};

TEST_P(SummonTest, AWizardHoldsStillAndPlacesItsSkeletonsSpreadOverTwoSeconds) {
    const SummonCase& c = GetParam();
    load("campaign_siege");  // the castle part to the north gives it somewhere to march
    SceneObject& w = spawn("campaign_wizard", {0, 0, 0});
    Character& wizard = soldier(w);
    // Set before the first frame so that the wizard's start already sees this amount.
    wizard.skeletonAmount = c.amount;
    frames(1);
    const double t0 = game->clock().time();  // the frame of its start
    const Vec3 home = w.position();

    // The loop notes the first frame in which each skeleton is seen and the first in which
    // wizardSpawns() is false. If the wizard is never released, the -1 stays and fails the later
    // check.
    std::vector<double> placed;
    double released = -1;
    // Four seconds outlast the longest hold of 3, leaving the wizard about a second to move more
    // than one unit away.
    while (game->clock().time() < t0 + 4) {
        frames(1);
        const double t = game->clock().time() - t0;
        std::vector<SceneObject*> skeletons;
        for (SceneObject* o : world().findAllWithTag(names::kKnight))
            if (o->name() == "Skeleton") skeletons.push_back(o);
        // Skeletons beyond the count already noted are taken as new, which relies on the tag
        // search listing earlier ones first. It is a loop because more than one could appear in
        // the same frame.
        while (placed.size() < skeletons.size()) {
            SceneObject* s = skeletons[placed.size()];
            placed.push_back(t);
            Vec3 off = s->position() - home;
            EXPECT_GE(off.x, 1 - 0.15f);
            EXPECT_LE(off.x, 2 + 0.15f);
            EXPECT_LE(std::abs(off.z), 0.5f + 0.15f);
            EXPECT_EQ(s->parent(), nullptr);
        }
        if (wizard.wizardSpawns()) {
            EXPECT_LT(distance(w.position(), home), 1e-3f) << "holds still while summoning, at " << t;
        } else if (released < 0) {
            released = t;
        }
    }
    ASSERT_EQ(placed.size(), c.placedAt.size());
    // Times are sampled once per frame, so a skeleton can be noticed up to one frame away from its
    // due time. The tolerance is that one frame plus a little for rounding.
    for (size_t i = 0; i < placed.size(); ++i) EXPECT_NEAR(placed[i], c.placedAt[i], dt + 1e-6) << "skeleton " << i;
    EXPECT_NEAR(released, c.holdsStill, dt + 1e-6);
    EXPECT_GT(distance(w.position(), home), 1) << "marches on afterwards";
}

INSTANTIATE_TEST_SUITE_P(Amounts, SummonTest,
                         ::testing::Values(SummonCase{4, {0.5, 1.0, 1.5, 2.0}, 3.0}, SummonCase{1, {0.5}, 3.0},
                                           SummonCase{0, {}, 1.0}));

struct HeldCase {
    const char* what;
    Vec3 wizardAt;
    bool enemyInEngageDistance;
    bool attackingAtStart;
    bool summons;
};

void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.what; }

class SummonHeldTest : public CharacterTest, public ::testing::WithParamInterface<HeldCase> {};

// Runs six seconds of game time and checks two signs, the wizard's own summoning state and the
// skeletons in the world, which must agree with the case.
TEST_P(SummonHeldTest, NoSummoningWhileAttackingOrWithTheTargetInTheEngageDistance) {
    const HeldCase& c = GetParam();
    load("campaign_siege");
    SceneObject& w = spawn("campaign_wizard", c.wizardAt);
    Character& wizard = soldier(w);
    wizard.newSkeletonsWaitTime = 1;
    if (c.enemyInEngageDistance) {
        SceneObject& e = bystander("campaign_enemy", c.wizardAt + Vec3{-5, 0, 0});
        // Keeps the enemy alive for the whole six seconds; its death would leave the wizard free
        // to summon.
        soldier(e).lives = 1e6f;
        wizard.findCurrentTarget();  // as a deployment does before the new soldier's start
    }
    if (c.attackingAtStart) w.getComponent<Animator>()->setBool(names::kAttacking, true);

    // Collected over all frames, since a summoning that began and finished earlier would not show
    // in the last frame.
    bool everSpawning = false;
    for (int i = 0; i < static_cast<int>(6 / dt); ++i) {
        frames(1);
        everSpawning = everSpawning || wizard.wizardSpawns();
    }
    size_t skeletons = 0;
    for (SceneObject* o : world().findAllWithTag(names::kKnight)) skeletons += o->name() == "Skeleton";
    EXPECT_EQ(everSpawning, c.summons) << c.what;
    EXPECT_EQ(skeletons > 0, c.summons) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Conditions, SummonHeldTest,
    ::testing::Values(HeldCase{"free to summon", {0, 0, 0}, false, false, true},
                      HeldCase{"the target inside the engage distance", {0, 0, 0}, true, false, false},
                      // Within reach of the wall (size 3 + castle reach 2): it besieges, "Attacking" stays on.
                      HeldCase{"attacking the castle", {0, 0, 16}, false, true, false}));

// ---------------------------------------------------------------------------------------------
// Roaming

TEST_F(CharacterTest, WithNothingLeftItRoamsTheWalkAreaDrawingANewPointWithinThreeUnits) {
    load("campaign_roam");
    ASSERT_NE(world().findObjectOfType<WalkArea>(), nullptr);
    const WalkArea& area = *world().findObjectOfType<WalkArea>();
    SceneObject& k = spawn("campaign_knight", {0, 0, 0});
    Character& knight = soldier(k);
    // Starting from 3 makes the later check for 2 meaningful: the value has to have been changed
    // by roaming and cannot be the one it began with.
    k.getComponent<NavMeshAgent>()->stoppingDistance = 3;  // the template's reach, above the roaming one
    SceneObject& e = bystander("campaign_enemy", {4, 0, 4});
    frames(1);
    ASSERT_EQ(knight.currentTarget.get(), &e);
    ASSERT_NE(knight.castle.get(), nullptr);
    // The last enemy and the last castle part go.
    soldier(e).lives = 0;
    world().find("East wall")->getComponent<Castle>()->lives = 0;
    frames(2);
    ASSERT_FALSE(knight.castle);
    ASSERT_FALSE(knight.currentTarget);

    // A point is stored only when it differs from the last one, so the vector holds the successive
    // destinations rather than one entry per frame.
    std::vector<Vec3> points;
    Vec3 before = k.position();
    for (int i = 0; i < static_cast<int>(60 / dt); ++i) {
        frames(1);
        Vec3 p = knight.randomTarget();
        if (points.empty() || !(p == points.back())) {
            if (!points.empty()) {
                // before is the position ahead of this frame and points.back() is still the old
                // destination, because the new one is pushed only after these checks.
                EXPECT_LT(distance(before, points.back()), 3.0f) << "a new point only within 3 units of the old one";
            }
            // area.area is the full extent around the centre, so a point may lie at most half of
            // it away on each axis.
            EXPECT_LE(std::abs(p.x - area.center.x), area.area.x / 2);
            EXPECT_LE(std::abs(p.z - area.center.z), area.area.z / 2);
            EXPECT_NEAR(p.y, 0, 1e-4f) << "on the ground";
            points.push_back(p);
        }
        EXPECT_EQ(knight.agent()->stoppingDistance, 2) << "roams with a reach of 2";
        EXPECT_FALSE(attacking(k));
        before = k.position();
    }
    // Without this a knight stuck on its first point would pass, since the three-unit check runs
    // only when the point changes.
    EXPECT_GE(points.size(), 4u) << "it kept roaming from point to point";
}

// ---------------------------------------------------------------------------------------------
// Move orders

enum class Pointer { LeftButton, RightButton, Finger };

struct OrderCase {
    // ordered is the outcome expected after a single press or touch on the ground; the fields
    // before it set up the conditions.
    const char* what;
    bool selected;
    bool touchLayout;  // an object named "Mobile" exists
    bool moveSwitch;   // the touch panel's selectionModeMove
    Pointer pointer;
    bool ordered;
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.what; }

class MoveOrderTest : public CharacterTest, public ::testing::WithParamInterface<OrderCase> {};

// Clicks a known ground point through the camera. Where an order is expected, the soldier is then
// followed until it arrives and fights again; the other cases end once goingToClickedPos is found
// to be false.
TEST_P(MoveOrderTest, ASelectedSoldierGoesToTheGroundPointUnderTheRightButton) {
    const OrderCase& c = GetParam();
    load("campaign_field");
    SceneObject& marker = world().createObject("target");
    // Hidden at first, so that finding it active later shows that the order switched it on.
    marker.setActive(false);
    commander().target = marker.ref();
    if (c.touchLayout) world().createObject(std::string(names::kMobile));
    // The switches are held once for the game rather than by a panel object, so a case can turn
    // the switch on with no panel there.
    game->classWide().get<Mobile::Switches>().selectionModeMove = c.moveSwitch;
    SceneObject& k = spawn("campaign_knight", {0, 0, 0});
    Character& knight = soldier(k);
    // About 6.4 units from both the start and the clicked point, since each is 5 away in x and 4
    // in z. The knight thus has an enemy as near at the end of the walk as at its beginning.
    SceneObject& e = bystander("campaign_enemy", {5, 0, 4});
    soldier(e).lives = 1e6f;
    frames(1);
    knight.selected = c.selected;
    frames(1);
    ASSERT_EQ(knight.currentTarget.get(), &e);

    const Vec3 point{10, 0, 0};
    // Projects the ground point to the screen so that the pointer aims exactly at it; the game has
    // to turn it back into the same point, with 0.05 allowed for the round trip.
    Vec3 screen = Camera::mainOf(*game)->worldToScreenPoint(point);
    const Vec2 at{screen.x, screen.y};
    input.queue([&](Input& in) {
        if (c.pointer == Pointer::Finger) {
            in.setTouches({Touch{0, at, {}, TouchPhase::Began}});
        } else {
            in.moveMouse(at);
            in.pressMouse(c.pointer == Pointer::LeftButton ? 0 : 1);
        }
    });
    frames(1);
    input.queue([&](Input& in) {
        in.setTouches({});
        in.releaseAll();
    });
    ASSERT_EQ(knight.goingToClickedPos, c.ordered) << c.what;
    if (!c.ordered) return;

    EXPECT_LT(distance(knight.targetPosition(), point), 0.05f);
    EXPECT_EQ(commander().clickedPos, knight.targetPosition());
    EXPECT_TRUE(marker.activeSelf());
    EXPECT_EQ(marker.position(), knight.targetPosition());

    // Read after the order was given, because the knight could already hurt the enemy in the
    // frames before it.
    const float enemyLives = soldier(e).lives;
    // The order ends one unit before the usual stopping distance would, so the soldier need not
    // reach the exact point.
    const float ends = knight.defaultStoppingDistance() + 1;
    bool ended = false;
    for (int i = 0; i < 500 && !ended; ++i) {
        // As in the fight, the frame step judges arrival by the position before it moves, so that
        // is the one compared with the limit.
        const Vec3 before = k.position();
        frames(1);
        ended = !knight.goingToClickedPos;
        if (ended) {
            EXPECT_LT(distance(before, knight.targetPosition()), ends);
        } else {
            EXPECT_GE(distance(before, knight.targetPosition()), ends);
            EXPECT_FALSE(attacking(k)) << "no fighting on the way";
            EXPECT_EQ(soldier(e).lives, enemyLives);
        }
    }
    ASSERT_TRUE(ended);
    EXPECT_LT(distance(k.position(), point), ends);
    run(3);
    EXPECT_LT(soldier(e).lives, enemyLives) << "back to fighting what is near once there";
}

// Without the touch layout only the right button orders, whatever the switch says. With it the
// switch must be on, and then a finger or the left button orders while the right button does not.
INSTANTIATE_TEST_SUITE_P(Clicks, MoveOrderTest,
                         ::testing::Values(
                             OrderCase{"selected, right button", true, false, false, Pointer::RightButton, true},
                             OrderCase{"not selected", false, false, false, Pointer::RightButton, false},
                             OrderCase{"left button", true, false, false, Pointer::LeftButton, false},
                             OrderCase{"the touch switch is not read without a panel", true, false, true,
                                       Pointer::LeftButton, false},
                             OrderCase{"touch layout, switch on, a finger", true, true, true, Pointer::Finger, true},
                             OrderCase{"touch layout, switch on, the left button", true, true, true, Pointer::LeftButton, true},
                             OrderCase{"touch layout, switch off", true, true, false, Pointer::Finger, false},
                             OrderCase{"touch layout: the right button orders nothing", true, true, true,
                                       Pointer::RightButton, false}));

} // namespace
} // namespace cb
