#pragma once
// What a flying missile (an Arrow whose body still flies) touches, found after every physics
// step without putting its trigger into the physics world: its box as it stands where the step
// left it, against the soldiers near it (from the search grid) and the battle ground. What it
// touches is told to the missile as the physics world tells a trigger (onTriggerEnter, in the
// order the touched things were made), so that the missile behaves as if its trigger had been
// tested by the physics world, shape for shape: the box with the rounding the physics engine
// gives a box, the soldiers' capsules, the ground's surface and boxes.
//
// A trigger in the physics world costs a full contact test at every step against everything
// near it, and every walker near a flying missile had to keep its broadphase box up to date;
// here a missile costs a look at a few grid cells and an exact test of the soldiers there.
//
// One per running game, as a service that runs in the physics phase after the physics step.
// Relies on: missiles carrying a BoxCollider (their trigger, switched off here) and a Rigidbody;
// soldiers tagged "Knight" or "Enemy" carrying their collider on their own object.

#include "platform/core/game.h"
#include "platform/world/physics.h"

#include <vector>

namespace cb {

class Arrow;
class Collider;
class SearchGrid;

class MissileFlights final : public Service {
public:
    explicit MissileFlights(Game& game);
    ~MissileFlights() override;

    static MissileFlights* of(Game& game);
    static MissileFlights& install(Game& game);

    // Takes up a missile: its trigger leaves the physics world and is tested here until the
    // missile stops flying (it sticks, or goes).
    void add(Arrow& missile);

    void runPhase(FramePhase phase) override;

    size_t flying() const { return missiles_.size(); }

    struct RoundedBox;

private:
    // The steps of one frame looked at, at most (the physics step's own limit).
    static constexpr int kMaxSteps = Physics::kMaxStepsPerFrame;
    void test(Arrow& missile, SearchGrid* grid, int steps, Vec3 gravity);
    // Fills touched_ with what the box meets, in the order those were made; false when nothing.
    bool touches(const Arrow& missile, const RoundedBox& box, SearchGrid* grid);
    // Fills colliders_ with the object's colliders, in the order getComponents gives them.
    void collidersOf(const SceneObject& o);

    Game& game_;
    std::vector<Ref<Arrow>> missiles_;
    uint64_t lastStep_ = 0;
    std::vector<SceneObject*> near_, touched_;
    std::vector<Ref<SceneObject>> told_;
    std::vector<Collider*> colliders_;
    // Per component kind (by its id): 0 not looked at yet, 1 a collider, 2 not one. A kind is
    // asked once rather than every component of every soldier near every missile at every step.
    std::vector<uint8_t> colliderKinds_;
};

} // namespace cb
