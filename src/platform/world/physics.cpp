// The physics service: the fixed-step clock, queries and the component hooks. The simulation
// itself is the bridge's (physics_bridge.cpp); collider shapes are collider_geometry.cpp's.

#include "platform/world/physics.h"
#include "platform/core/reflection.h"

#include "platform/world/physics_bridge.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>

namespace cb {

namespace {

// Turns uneven frame time into whole physics steps and passes registration, queries and stepping
// on to the bridge. Colliders and bodies register from awake() and leave in onDestroy(), and both
// hooks do nothing when the game has no Physics service. Steps and queries begin with a sync, so a
// ray cast right after moving an object sees the new pose. Continuous forces wait in the Rigidbody
// until a step uses them, while impulses change its velocity at once.
constexpr std::array<EnumName<Axis>, 3> kAxes{{{Axis::X, "X"}, {Axis::Y, "Y"}, {Axis::Z, "Z"}}};

} // namespace

// The unnamed argument only selects the overload for this enum; its value is not read.
std::span<const EnumName<Axis>> enumNames(Axis) { return kAxes; }

// ---------------------------------------------------------------------------------------------
// Colliders

Rigidbody* Collider::attachedRigidbody() const { return object().getComponentInParent<Rigidbody>(); }

// Registration only makes a record; the shape is built and placed at the next sync.
void Collider::awake() {
    if (Game* g = world().game())
        if (Physics* p = physicsOf(*g)) p->addCollider(*this);
}

// The bridge keeps a plain pointer to the collider in its record, so the record must go before the
// component does.
void Collider::onDestroy() {
    if (Game* g = world().game())
        if (Physics* p = physicsOf(*g)) p->removeCollider(*this);
}

void BoxCollider::describe(Describer<BoxCollider>& d) {
    describeCommon(d);
    d.field("size", &BoxCollider::size, "edge lengths in the object's units").within(0, Physics::kMaxSize);
}

void SphereCollider::describe(Describer<SphereCollider>& d) {
    describeCommon(d);
    d.field("radius", &SphereCollider::radius, "in the object's units").within(0, Physics::kMaxSize);
}

void CapsuleCollider::describe(Describer<CapsuleCollider>& d) {
    describeCommon(d);
    d.field("radius", &CapsuleCollider::radius, "in the object's units")
        .within(0, Physics::kMaxSize)
        .field("height", &CapsuleCollider::height, "end to end, caps included")
        .within(0, Physics::kMaxSize)
        .field("direction", &CapsuleCollider::direction, "long axis in the object's space: X, Y or Z");
}

void GroundCollider::describe(Describer<GroundCollider>& d) {
    describeCommon(d);
    d.field("size", &GroundCollider::size, "extent along x and z in the object's units")
        .within(0, Physics::kMaxSize)
        .field("columns", &GroundCollider::columns, "samples per row of heights")
        .within(0, 4096)
        .field("heights", &GroundCollider::heights, "rows from -z to +z, each from -x to +x; empty is flat");
}

// The bridge simulates its own scaled copy of the heights and compares the version at each sync,
// so the increment forces a rebuild even if size and address match. The count must fill at least
// two rows of two or more columns: 12 heights at 4 columns make 3 rows, but 4 heights at 4 columns
// leave the ground flat.
void GroundCollider::setHeights(std::vector<float> h, int32_t columnsPerRow) {
    heights = std::move(h);
    columns = columnsPerRow;
    ++heightsVersion_;
}

// ---------------------------------------------------------------------------------------------
// Rigidbody

void Rigidbody::describe(Describer<Rigidbody>& d) {
    d.field("mass", &Rigidbody::mass, "kilograms, above 0")
        .within(Physics::kMinSize, Physics::kMaxMass)
        .field("drag", &Rigidbody::drag, "per second; each step keeps (1 - drag x step) of the velocity")
        .within(0, Physics::kMaxDrag)
        .field("angularDrag", &Rigidbody::angularDrag, "per second, for turning")
        .within(0, Physics::kMaxDrag)
        .field("useGravity", &Rigidbody::useGravity, "falls under the world's gravity")
        .field("isKinematic", &Rigidbody::isKinematic, "follows its object's transform and is not pushed")
        .field("freezeRotation", &Rigidbody::freezeRotation, "never turns from collisions")
        .field("velocity", &Rigidbody::velocity, "metres per second")
        .within(-Physics::kMaxSpeed, Physics::kMaxSpeed)
        .field("angularVelocity", &Rigidbody::angularVelocity, "degrees per second about each world axis")
        .within(-Physics::kMaxTurn, Physics::kMaxTurn);
}

void Rigidbody::addForce(Vec3 force, ForceMode mode) {
    // A force past what the solver takes (or not a number at all) is held to the bound.
    if (!std::isfinite(force.x) || !std::isfinite(force.y) || !std::isfinite(force.z)) return;
    // Scaling the whole vector keeps its direction: a length of 4e9 is multiplied by 0.25.
    if (const float length = force.length(); length > Physics::kMaxForce) force = force * (Physics::kMaxForce / length);
    float m = std::max(mass, Physics::kMinSize);
    // The first two modes add up over calls until the next step clears them; the others act on
    // velocity, which the next sync hands to the solver. At mass 2, a value of 10 gains 0.1 m/s as
    // Force (10 x 0.02 / 2), 0.2 as Acceleration, 5 as Impulse and 10 as VelocityChange.
    switch (mode) {
    case ForceMode::Force: pendingForce_ += force; break;
    case ForceMode::Acceleration: pendingAccel_ += force; break;
    case ForceMode::Impulse: velocity += force / m; break;
    case ForceMode::VelocityChange: velocity += force; break;
    }
    wake_ = true;
}

void Rigidbody::awake() {
    if (Game* g = world().game())
        if (Physics* p = physicsOf(*g)) p->addBody(*this);
}

// Colliders this body held look for another body above them at the next sync, or stand alone.
void Rigidbody::onDestroy() {
    if (Game* g = world().game())
        if (Physics* p = physicsOf(*g)) p->removeBody(*this);
}

// ---------------------------------------------------------------------------------------------
// The service

Physics::Physics(Game& game) : game_(game), bridge_(std::make_unique<PhysicsBridge>(game)) {}

// Defined here because the unique_ptr needs the complete PhysicsBridge type, which the header only
// declares.
Physics::~Physics() = default;

size_t Physics::colliderCount() const { return bridge_->colliderCount(); }

void Physics::addCollider(Collider& c) { bridge_->addCollider(c); }
void Physics::removeCollider(Collider& c) { bridge_->removeCollider(c); }
void Physics::addBody(Rigidbody& b) { bridge_->addBody(b); }
void Physics::removeBody(Rigidbody& b) { bridge_->removeBody(b); }

// Gravity travels with each sync, so setGravity() takes effect at the next one.
void Physics::syncTransforms() { bridge_->sync(gravity_); }

void Physics::step() {
    syncTransforms();
    ++steps_;  // before the step: trigger calls made during it already see its number
    bridge_->step();
}

void Physics::runPhase(FramePhase phase) {
    if (phase != FramePhase::Physics) return;
    float dt = game_.clock().deltaTime();
    // Written as a negation so that a NaN delta also ends here and does not reach the accumulator.
    if (!(dt > 0)) {
        // Stopped clock: nothing moves, but what the game changed is still seen by ray casts.
        syncTransforms();
        return;
    }
    accumulator_ += dt;
    int steps = 0;
    // Float frame times add up a little short of whole steps; this much counts as a full step.
    constexpr double kSlack = 1e-5;
    // A 0.05 s frame runs two steps and carries 0.01 s over; a second such frame then has 0.06 s
    // and runs three.
    while (accumulator_ + kSlack >= kFixedStep && steps < kMaxStepsPerFrame) {
        step();
        accumulator_ -= kFixedStep;
        ++steps;
    }
    // A 1 s frame runs 16 steps (0.32 s) and loses the other 0.68 s. A remainder shorter than a
    // step is kept.
    if (accumulator_ + kSlack >= kFixedStep) accumulator_ = 0;  // too far behind: drop the rest
    // A step taken on the slack leaves the accumulator slightly below zero.
    if (accumulator_ < 0) accumulator_ = 0;
    // step() syncs by itself, so only a frame too short for a step needs this.
    if (steps == 0) syncTransforms();
}

std::optional<RayHit> Physics::raycast(const Ray& ray, float maxDistance, Triggers triggers, QueryGroups groups) {
    syncTransforms();
    return bridge_->cast(ray, maxDistance, triggers, groups);
}

void Physics::raycastBatch(std::span<const Ray> rays, std::span<std::optional<RayHit>> out, float maxDistance,
                           Triggers triggers) {
    assert(out.size() >= rays.size());
    syncTransforms();
    // Where asserts are compiled out, a short output span limits the casts instead of being
    // overrun.
    size_t n = std::min(rays.size(), out.size());
    for (size_t i = 0; i < n; ++i) out[i] = bridge_->cast(rays[i], maxDistance, triggers, QueryGroups::All);
}

void Physics::overlapSphere(Vec3 center, float radius, std::vector<Collider*>& out, Triggers triggers) {
    // The bridge appends to the list and skips colliders already in it, so old entries must go
    // first.
    out.clear();
    syncTransforms();
    bridge_->overlapSphere(center, radius, out, triggers);
}

Physics* physicsOf(Game& game) { return game.service<Physics>(); }

Physics& physics() {
    Physics* p = physicsOf(Game::current());
    assert(p && "this game has no physics");
    return *p;
}

std::optional<RayHit> raycast(const Ray& ray, float maxDistance) { return physics().raycast(ray, maxDistance); }

std::optional<RayHit> raycastFromScreen(Vec2 screen, float maxDistance) {
    auto ray = rayThroughScreen(screen);
    if (!ray) return std::nullopt;
    return physics().raycast(*ray, maxDistance);
}

std::optional<RayHit> raycastFromPointer(float maxDistance) {
    auto ray = pointerRay();
    if (!ray) return std::nullopt;
    return physics().raycast(*ray, maxDistance);
}

// Collider is abstract, so only the concrete kinds are listed.
void registerPhysicsKinds() {
    kindOf<BoxCollider>();
    kindOf<SphereCollider>();
    kindOf<CapsuleCollider>();
    kindOf<GroundCollider>();
    kindOf<Rigidbody>();
}

// Must run before colliders and bodies wake: their awake() skips registration when there is no
// service and does not retry.
void installPhysics(Game& game) { game.addService(std::make_unique<Physics>(game)); }

} // namespace cb
