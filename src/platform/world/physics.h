#pragma once
// Physics: colliders, rigid bodies, ray casts and trigger volumes.
//
// Colliders and bodies are plain components; the `Physics` service (one per game) keeps the
// simulation in step with them. It reads their fields and their objects' transforms before every
// fixed step and before every ray cast, so moving an object or changing a field takes effect at
// once, and writes moving bodies back to their objects after each step.
//
// Time: fixed steps of `Physics::kFixedStep` seconds of game time; at clock scale 0 no step runs
// and nothing moves. Units: metres, kilograms, seconds; angles in degrees.
//
// A collider with `isTrigger` does not block anything and ray casts pass through it (unless asked
// otherwise); when it starts to overlap another collider, the enabled components of its object get
// `onTriggerEnter(other object)`, and so do those of the other object when that one is not a
// trigger itself. Neither side needs a rigid body: objects moved by code or by navigation count.

#include "platform/core/reflection.h"
#include "platform/world/camera.h"
#include "platform/core/game.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace cb {

class PhysicsBridge;
class Rigidbody;

// The largest shape size or distance from the world's middle the solver is handed (metres).
inline constexpr float kMaxPhysicsSize = 10000;

enum class ColliderShape { Box, Sphere, Capsule, Ground };
enum class Axis { X, Y, Z };
std::span<const EnumName<Axis>> enumNames(Axis);
// The unit vector along an axis.
Vec3 axisVector(Axis a);

// An axis-aligned box in world space.
struct Bounds {
    Vec3 min, max;
    Vec3 center() const { return (min + max) * 0.5f; }
    Vec3 size() const { return max - min; }
};

// A collider's shape in world units (its object's scale applied) and its pose in the world.
struct ColliderGeometry {
    ColliderShape shape = ColliderShape::Box;
    Vec3 position;              // world position of the shape's centre
    Quat rotation;              // world rotation
    Vec3 halfExtents;           // Box
    float radius = 0;           // Sphere, Capsule
    float height = 0;           // Capsule: end to end, caps included
    Axis axis = Axis::Y;        // Capsule: the long axis, in the object's space
    // Ground: a grid of `columns` by `rows` samples spread over `groundSize` (x by z), rows from
    // -z to +z, each from -x to +x; a height is `heights[i] x heightScale` above the centre. No
    // heights means flat. The pointer is the collider's own list, valid within this step.
    Vec2 groundSize;
    int columns = 0, rows = 0;
    const std::vector<float>* heights = nullptr;
    float heightScale = 1;
    uint32_t heightsVersion = 0;

    // Ground: whether the heights make a grid (at least 2 by 2); without one the ground is flat.
    bool hasHeightGrid() const {
        return heights && columns >= 2 && rows >= 2 && heights->size() == size_t(columns) * size_t(rows);
    }
    // Ground: the range of its heights in world units (0..0 when flat).
    void heightRange(float& lo, float& hi) const;
};

// The base of every collider kind.
class Collider : public Component {
public:
    static constexpr const char* kKind = "Collider";

    Vec3 center;             // shape centre in the object's own space
    bool isTrigger = false;  // reports overlaps and blocks nothing

    // The shape as it stands in the world now.
    ColliderGeometry geometry() const;
    Bounds bounds() const;
    // The surface as triangles, three world points each; (b - a) x (c - a) points out of the shape.
    void worldTriangles(std::vector<Vec3>& out) const;
    // The body that moves this collider: the nearest Rigidbody on its object or above it, if
    // any. A trigger never belongs to a body; it follows its object.
    Rigidbody* attachedRigidbody() const;

    void awake() override;
    void onDestroy() override;

protected:
    // Fills shape and sizes in the object's own units; geometry() applies the transform.
    virtual void localShape(ColliderGeometry& g) const = 0;
    template <class T> static void describeCommon(Describer<T>& d) {
        d.field("center", &Collider::center, "shape centre in the object's space")
            .within(-kMaxPhysicsSize, kMaxPhysicsSize)
            .field("isTrigger", &Collider::isTrigger, "reports overlaps instead of blocking");
    }

private:
    friend class PhysicsBridge;
    int32_t physicsSlot_ = -1;
};

class BoxCollider final : public Collider {
public:
    static constexpr const char* kKind = "BoxCollider";
    static void describe(Describer<BoxCollider>& d);
    Vec3 size = Vec3::one();  // edge lengths in the object's units

protected:
    void localShape(ColliderGeometry& g) const override;
};

class SphereCollider final : public Collider {
public:
    static constexpr const char* kKind = "SphereCollider";
    static void describe(Describer<SphereCollider>& d);
    float radius = 0.5f;

protected:
    void localShape(ColliderGeometry& g) const override;
};

class CapsuleCollider final : public Collider {
public:
    static constexpr const char* kKind = "CapsuleCollider";
    static void describe(Describer<CapsuleCollider>& d);
    float radius = 0.5f;
    float height = 2;  // end to end, caps included; never less than twice the radius
    Axis direction = Axis::Y;

protected:
    void localShape(ColliderGeometry& g) const override;
};

// Ground: a flat rectangle, or a height grid when `heights` is given.
class GroundCollider final : public Collider {
public:
    static constexpr const char* kKind = "GroundCollider";
    static void describe(Describer<GroundCollider>& d);
    Vec2 size{100, 100};          // extent along x and z, object units
    int32_t columns = 0;          // samples per row of `heights`
    std::vector<float> heights;   // rows from -z to +z, each from -x to +x; empty is flat

    // Replaces the heights; edits made in place are not seen by a running simulation.
    void setHeights(std::vector<float> h, int32_t columnsPerRow);
    // Height of the surface under a world point (ignoring rotation about x and z).
    float heightAt(Vec3 world) const;
    // Whether a world point lies over the ground's rectangle (its height not considered).
    bool covers(Vec3 world) const;

protected:
    void localShape(ColliderGeometry& g) const override;

private:
    friend class PhysicsBridge;
    uint32_t heightsVersion_ = 0;
};

enum class ForceMode {
    Force,           // newtons over the next fixed step: velocity gains force x step / mass
    Acceleration,    // metres per second squared over the next step, mass ignored
    Impulse,         // newton-seconds at once: velocity gains impulse / mass
    VelocityChange,  // metres per second at once
};

class Rigidbody final : public Component {
public:
    static constexpr const char* kKind = "Rigidbody";
    static void describe(Describer<Rigidbody>& d);

    float mass = 1;            // kilograms, above 0
    float drag = 0;            // per second: each step keeps (1 - drag x step) of the velocity
    float angularDrag = 0.05f;
    bool useGravity = true;
    bool isKinematic = false;  // follows its object's transform, pushes others, is not pushed
    bool freezeRotation = false;
    Vec3 velocity;             // metres per second; written back after every step
    Vec3 angularVelocity;      // degrees per second about each world axis

    void addForce(Vec3 force, ForceMode mode = ForceMode::Force);
    bool isSleeping() const { return sleeping_; }
    void wakeUp() { wake_ = true; }

    void awake() override;
    void onDestroy() override;

private:
    friend class PhysicsBridge;
    int32_t physicsSlot_ = -1;
    Vec3 pendingForce_;   // newtons for the next step
    Vec3 pendingAccel_;   // m/s^2 for the next step
    bool sleeping_ = false;
    bool wake_ = false;
};

struct RayHit {
    SceneObject* object = nullptr;  // the collider's object; valid within this step
    Collider* collider = nullptr;
    Rigidbody* rigidbody = nullptr;  // the body the collider belongs to, if any
    Vec3 point;
    Vec3 normal;
    float distance = 0;  // from the ray's origin
};

enum class Triggers { Ignore, Hit };
// Which colliders a ray looks at: all, or the scenery only (leaving out the colliders of objects
// with a NavMeshAgent, which walk about), for rays after the ground or the buildings.
enum class QueryGroups { All, Scenery };

class Physics final : public Service {
public:
    static constexpr float kFixedStep = 0.02f;      // seconds of game time
    static constexpr int kMaxStepsPerFrame = 16;    // a longer frame drops the rest of its time
    static constexpr float kRayReach = 100000.0f;   // metres; rays of unlimited length stop here
    // Smallest shape size (metres) and body mass (kilograms); smaller ones count as this, which
    // keeps the solver and the ray tests well-conditioned.
    static constexpr float kMinSize = 1e-3f;
    // What the solver is handed at most: shape sizes and centres (metres), masses (kilograms),
    // speeds (metres per second), turning (degrees per second) and forces (newtons). Data
    // fields are bounded by them; what code hands over is held to them.
    static constexpr float kMaxSize = kMaxPhysicsSize;
    static constexpr float kMaxMass = 1e6f;
    static constexpr float kMaxSpeed = 10000;
    static constexpr float kMaxTurn = 1e6f;
    static constexpr float kMaxDrag = 1000;
    static constexpr float kMaxForce = 1e9f;

    explicit Physics(Game& game);
    ~Physics() override;

    void runPhase(FramePhase phase) override;

    // The first collider along the ray within maxDistance; triggers are passed through unless
    // asked for.
    std::optional<RayHit> raycast(const Ray& ray, float maxDistance = std::numeric_limits<float>::infinity(),
                                  Triggers triggers = Triggers::Ignore, QueryGroups groups = QueryGroups::All);
    // Many rays against one still world: the transforms are read once for all of them.
    void raycastBatch(std::span<const Ray> rays, std::span<std::optional<RayHit>> out,
                      float maxDistance = std::numeric_limits<float>::infinity(), Triggers triggers = Triggers::Ignore);
    // Every collider whose shape overlaps a sphere (triggers included when asked).
    void overlapSphere(Vec3 center, float radius, std::vector<Collider*>& out, Triggers triggers = Triggers::Ignore);

    Vec3 gravity() const { return gravity_; }
    void setGravity(Vec3 g) { gravity_ = g; }

    // Reads every collider and body from its component and object now.
    void syncTransforms();
    // One fixed step now, whatever the clock says (tools and benchmarks).
    void step();
    uint64_t stepCount() const { return steps_; }
    size_t colliderCount() const;

private:
    friend class Collider;
    friend class Rigidbody;
    void addCollider(Collider& c);
    void removeCollider(Collider& c);
    void addBody(Rigidbody& b);
    void removeBody(Rigidbody& b);

    Game& game_;
    std::unique_ptr<PhysicsBridge> bridge_;  // the simulation (physics_bridge.h)
    Vec3 gravity_{0, -9.81f, 0};
    double accumulator_ = 0;
    uint64_t steps_ = 0;
};

// The current game's physics.
Physics& physics();
Physics* physicsOf(Game& game);

// One-call ray casts in the current game: along a ray, from the main camera through a screen
// point, and through the pointer (mouse, or the first finger). Empty without a main camera.
std::optional<RayHit> raycast(const Ray& ray, float maxDistance = std::numeric_limits<float>::infinity());
std::optional<RayHit> raycastFromScreen(Vec2 screen, float maxDistance = std::numeric_limits<float>::infinity());
std::optional<RayHit> raycastFromPointer(float maxDistance = std::numeric_limits<float>::infinity());

void registerPhysicsKinds();
void installPhysics(Game& game);

} // namespace cb
