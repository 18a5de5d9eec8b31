#pragma once
// The simulation behind the Physics service, for physics.cpp alone: colliders and bodies mirrored
// into the physics engine and kept in step with their components, fixed steps, ray and overlap
// queries, trigger overlaps. The engine's types stay in physics_bridge.cpp; none is named here.

#include "platform/world/physics.h"

#include <memory>
#include <optional>
#include <vector>

namespace cb {

class PhysicsBridge {
public:
    explicit PhysicsBridge(Game& game);
    // Components outlive the service at tear-down: they are told they are no longer in it.
    ~PhysicsBridge();
    PhysicsBridge(const PhysicsBridge&) = delete;
    PhysicsBridge& operator=(const PhysicsBridge&) = delete;

    void addCollider(Collider& c);
    void removeCollider(Collider& c);
    void addBody(Rigidbody& b);
    void removeBody(Rigidbody& b);
    size_t colliderCount() const;

    // Reads every collider and body from its component and object; bodies fall under `gravity`.
    void sync(Vec3 gravity);
    // One step of exactly Physics::kFixedStep after a sync: the bodies' pending forces, the solver,
    // moving bodies written back to their objects, then new trigger overlaps delivered.
    void step();
    // The queries against the world as the last sync left it.
    std::optional<RayHit> cast(const Ray& ray, float maxDistance, Triggers triggers, QueryGroups groups);
    void overlapSphere(Vec3 center, float radius, std::vector<Collider*>& out, Triggers triggers);

private:
    struct Sim;  // the physics engine's world and the records that mirror the components
    std::unique_ptr<Sim> sim_;
};

} // namespace cb
