// The simulation behind the Physics service, on Bullet: colliders and bodies mirrored into a
// Bullet world, kept in step with their components, stepped, queried, and trigger overlaps found.
// The only file that names Bullet's types.

#include "platform/world/physics_bridge.h"
#include "platform/world/navigation.h"

#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionShapes/btEmptyShape.h>
#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>

#include <algorithm>
#include <cmath>

namespace cb {

namespace {

// These overloads are the boundary between the engine's maths types and Bullet's. Quaternions pass
// through as x, y, z, w on both sides, so no component is reordered and no unit is converted.
// Angular velocity is the one value that needs converting, and its callers do that.
btVector3 toBt(Vec3 v) { return {v.x, v.y, v.z}; }
Vec3 fromBt(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
btQuaternion toBt(Quat q) { return {q.x, q.y, q.z, q.w}; }
Quat fromBt(const btQuaternion& q) { return {q.x(), q.y(), q.z(), q.w()}; }
btTransform toBt(Vec3 p, Quat q) { return btTransform(toBt(q), toBt(p)); }

constexpr float kFixedStep = Physics::kFixedStep;
constexpr float kMinSize = Physics::kMinSize;
constexpr float kRayReach = Physics::kRayReach;

// Broadphase groups. Colliders without a body only need pairs with moving bodies (and with each
// other through trigger tests, which go through contact queries, not pairs).
constexpr int kGroupDynamic = btBroadphaseProxy::DefaultFilter;
constexpr int kGroupStatic = btBroadphaseProxy::StaticFilter;
constexpr int kGroupKinematic = btBroadphaseProxy::KinematicFilter;
constexpr int kGroupTrigger = btBroadphaseProxy::SensorTrigger;
// Colliders of objects that navigation walks about (soldiers and the like): they move nearly every
// frame, pair with moving bodies only, and queries for ground and buildings leave them out.
constexpr int kGroupAgent = btBroadphaseProxy::CharacterFilter;
// A collider that moves is entered in the broadphase with its box grown by this much (metres), so
// that walking a little takes no broadphase update; only leaving the grown box does.
constexpr float kMovingMargin = 1.0f;
// Bullet's own allowance around every box (gContactBreakingThreshold).
constexpr float kContactAllowance = 0.02f;

struct BodyRec;

// What a Bullet object's user pointer points at.
struct Owner {
    bool isBody = false;
    // Taken from one counter shared by colliders and bodies and never reused, unlike slots. A
    // trigger pair can therefore name either kind by number alone, and a record that reuses a slot
    // cannot be taken for the earlier one.
    uint64_t id = 0;
};

// Everything a built shape depends on, compared as a whole to decide whether it must be rebuilt.
// Height data is identified by vector address, count, data pointer and version rather than by
// content, so an edit that keeps the same storage and size is noticed only when the version
// changes.
struct ShapeKey {
    ColliderShape shape = ColliderShape::Box;
    Vec3 halfExtents;
    float radius = -1, height = -1;
    Axis axis = Axis::Y;
    Vec2 groundSize;
    int columns = 0, rows = 0;
    const std::vector<float>* heights = nullptr;
    size_t heightCount = 0;
    const float* heightData = nullptr;
    uint32_t heightsVersion = 0;
    float heightScale = 1;
    bool operator==(const ShapeKey&) const = default;
};

ShapeKey keyOf(const ColliderGeometry& g) {
    ShapeKey k;
    k.shape = g.shape;
    k.halfExtents = g.halfExtents;
    k.radius = g.radius;
    k.height = g.height;
    k.axis = g.axis;
    k.groundSize = g.groundSize;
    k.columns = g.columns;
    k.rows = g.rows;
    k.heights = g.heights;
    k.heightCount = g.heights ? g.heights->size() : 0;
    k.heightData = g.heights ? g.heights->data() : nullptr;
    k.heightsVersion = g.heightsVersion;
    k.heightScale = g.heightScale;
    return k;
}

struct ColliderRec : Owner {
    Ref<Collider> ref;
    Collider* collider = nullptr;  // valid while the record exists: removed in onDestroy
    uint32_t slot = 0;
    std::unique_ptr<btCollisionShape> shape;
    std::vector<float> heightData;  // the ground's own copy, which Bullet reads from
    btVector3 shapeOffset{0, 0, 0};  // heightfields sit centred on their height range
    ShapeKey built;
    bool hasShape = false;
    std::unique_ptr<btCollisionObject> standalone;
    bool inWorld = false;
    bool inWorldAsTrigger = false;
    bool agent = false;        // on an object moved by navigation: in the agents' group
    bool looseBox = false;     // the broadphase holds the grown box below
    btVector3 boxMin, boxMax;  // the box the broadphase holds while looseBox
    // An agent that left its grown box while the broadphase boxes of agents wait (Sim::dueBoxes):
    // its pose and exact box are current, its broadphase box is not.
    bool boxDue = false;
    // The shape's exact box where it stands (grown by Bullet's allowance), kept from the last
    // pose in the world; trigger tests read it instead of asking the shape again.
    bool exactKnown = false;
    btVector3 exactMin, exactMax;
    // Posed, shaped or put in the world since the last trigger sweep (and listed for it).
    bool changed = false;
    // As a trigger: the colliders without a body it met at the last sweep, by slot and id, while
    // touchKnown. A trigger that stands still meets the same ones as long as they stand still too.
    bool touchKnown = false;
    std::vector<std::pair<uint32_t, uint64_t>> touching;
    // Set when the body's compound is rebuilt with this piece, not when a sync assigns the piece.
    // Until then the assignment shows only in the body's newPieces.
    BodyRec* body = nullptr;
    Ref<Rigidbody> bodyRef;        // the Rigidbody on the same object, looked up when bodies change
    bool bodyLooked = false;
    Vec3 lastPos;
    Quat lastRot;
    bool posed = false;
    // As one of a body's colliders: the shape's pose in the body's space (world units), and the
    // pose the body's compound holds.
    Vec3 localCenter, builtCenter;
    Quat localRotation, builtRotation;
};

// A collider's pose relative to the object of the body it belongs to (itself or an ancestor),
// from local transforms only, so that it stays exactly the same while the body moves.
void poseInBody(const SceneObject& bodyObject, const Collider& c, Vec3& position, Quat& rotation) {
    Vec3 p = c.center;
    Quat q;
    for (const SceneObject* o = &c.object(); o && o != &bodyObject; o = o->parent()) {
        p = o->localPosition() + o->localRotation() * o->localScale().scaled(p);
        q = o->localRotation() * q;
    }
    position = bodyObject.lossyScale().scaled(p);
    rotation = q.normalized();
}

// A collider's own shape fields, as set by data or code (before the object's scale).
struct RawShape {
    Vec3 a;
    float b = 0, c = 0;
    int d = 0;
    const void* p = nullptr;
    size_t n = 0;
    uint32_t v = 0;
    bool operator==(const RawShape&) const = default;
};

// What the last sync saw of a collider: when nothing of it has changed, the sync
// has nothing to do for it (the common case: most colliders stand still). Kept in one array by
// slot, so that the check walks memory in order.
// Whether a collider is enabled and its object active, whether that object is a root and which
// body the collider belongs to change only with the world's activity and hierarchy versions (or a
// body that came or went), so a sync looks at them only then; its own fields and the transform's
// version are looked at every time.
struct Seen {
    Collider* collider = nullptr;  // valid while its record exists
    const SceneObject* object = nullptr;
    uint64_t version = 0;  // the object's transform version when last synced
    BodyRec* body = nullptr;
    Vec3 center;
    bool valid = false;
    bool trigger = false, enabled = false, active = false;
    // A collider standing alone in the world (no body) with the shape and kind it has now: a
    // move is taken up by a new pose alone, as long as its world scale (which sizes the shape)
    // stays. A parent makes no difference: the transform's version covers the ancestors and the
    // parent link, and a new body above is found by the look a hierarchy change brings.
    bool alone = false;
    ColliderShape kind = ColliderShape::Box;
    RawShape shape;
    Vec3 scale;  // world (lossy) scale when last synced
};

struct BodyRec : Owner {
    Ref<Rigidbody> ref;
    Rigidbody* rb = nullptr;
    uint32_t slot = 0;
    std::unique_ptr<btRigidBody> body;
    std::unique_ptr<btCompoundShape> compound;
    btEmptyShape empty;
    std::vector<ColliderRec*> pieces, newPieces;
    bool dirty = true;
    bool moved = false;  // a piece's pose in the body changed
    bool live = false;
    bool inWorld = false;
    bool kinematicInWorld = false;
    bool enteredShapeless = false;  // in the world without pieces: pairs with nothing
    bool flyingFree = false;        // out of the world, stepped by flyFree
    // Mass is raised to at least kMinSize before it is compared, so -1 can never match and makes
    // the next sync enter the body into the world again.
    float appliedMass = -1;
    float appliedDrag = -1, appliedAngularDrag = -1;
    bool appliedGravity = false, appliedFreeze = false;
    Vec3 appliedGravityVector;
    // Velocities as the component last held them, the angular one in degrees. The component's
    // value is sent to Bullet only when it differs from these, so ordinary simulated motion is not
    // fed back as a command.
    Vec3 syncedVelocity, syncedAngular;
    Vec3 lastPos;
    Quat lastRot;
    bool posed = false;
};

// Ray test that passes through triggers (unless asked) and remembers the compound child hit.
struct RayCallback final : btCollisionWorld::ClosestRayResultCallback {
    RayCallback(const btVector3& from, const btVector3& to, bool withTriggers, bool withAgents)
        : ClosestRayResultCallback(from, to), triggers(withTriggers), agents(withAgents) {}
    bool triggers;
    bool agents;
    int child = -1;
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        if (!o || !o->getUserPointer()) return false;
        if (!agents && (proxy->m_collisionFilterGroup & kGroupAgent)) return false;
        if (!triggers && (o->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE)) return false;
        return true;
    }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
        child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
        return ClosestRayResultCallback::addSingleResult(r, normalInWorldSpace);
    }
};

// The box around a Bullet object's shape where it stands now, margins included: the shape lies
// within it. (The broadphase holds grown boxes for colliders that move.)
void exactBox(const btCollisionObject& o, btVector3& lo, btVector3& hi) {
    o.getCollisionShape()->getAabb(o.getWorldTransform(), lo, hi);
}

// The same for any object in the world, from what a collider without a body kept at its last pose.
void keptOrExactBox(const btCollisionObject& o, btVector3& lo, btVector3& hi) {
    auto* owner = static_cast<const Owner*>(o.getUserPointer());
    if (owner && !owner->isBody) {
        auto* r = static_cast<const ColliderRec*>(owner);
        if (r->exactKnown && r->standalone.get() == &o) {
            lo = r->exactMin;
            hi = r->exactMax;
            return;
        }
    }
    exactBox(o, lo, hi);
}

// Collects what overlaps one object.
struct OverlapCallback final : btCollisionWorld::ContactResultCallback {
    OverlapCallback(const btCollisionObject* of, bool withTriggers) : self(of), triggers(withTriggers) {
        exactBox(*of, selfMin, selfMax);
        const btVector3 allowance(kContactAllowance, kContactAllowance, kContactAllowance);
        selfMin -= allowance;
        selfMax += allowance;
    }
    const btCollisionObject* self;
    bool triggers;
    // Leaves out the colliders whose broadphase box waits (their box there is not where they
    // are); whoever sets it tests those on its own.
    bool skipWaiting = false;
    btVector3 selfMin, selfMax;  // its own exact box, grown by Bullet's allowance
    std::vector<std::pair<const btCollisionObject*, int>> found;
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        if (!o || o == self || !o->getUserPointer()) return false;
        if (!triggers && (o->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE)) return false;
        if (skipWaiting)
            if (auto* owner = static_cast<const Owner*>(o->getUserPointer()); !owner->isBody && static_cast<const ColliderRec*>(owner)->boxDue)
                return false;
        // The broadphase offers everything whose grown box meets this one; the shape test (the
        // costly part) only for what its exact box meets. A large flat trigger under the field
        // otherwise tests every walker's capsule on every step.
        btVector3 lo, hi;
        keptOrExactBox(*o, lo, hi);
        return TestAabbAgainstAabb2(selfMin, selfMax, lo, hi);
    }
    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* a, int, int indexA,
                             const btCollisionObjectWrapper* b, int, int indexB) override {
        if (cp.getDistance() > 0) return 0;
        bool selfIsA = a->getCollisionObject() == self;
        const btCollisionObject* other = selfIsA ? b->getCollisionObject() : a->getCollisionObject();
        int index = selfIsA ? indexB : indexA;
        std::pair<const btCollisionObject*, int> entry{other, index};
        if (std::find(found.begin(), found.end(), entry) == found.end()) found.push_back(entry);
        return 0;
    }
};

} // namespace

struct PhysicsBridge::Sim {
    explicit Sim(Game& g) : game(g), dispatcher(&config), world(&dispatcher, &broadphase, &solver, &config) {
        world.setGravity(btVector3(0, 0, 0));  // each body gets its own gravity
        world.setForceUpdateAllAabbs(false);   // still colliders are updated when they move
    }
    // The records are declared after the world and so are destroyed before it. Everything must
    // leave the world first, or the world's own destructor would walk pointers to objects that are
    // already gone.
    ~Sim() {
        for (auto& b : bodies)
            if (b && b->inWorld) world.removeRigidBody(b->body.get());
        for (auto& c : colliders)
            if (c && c->inWorld) world.removeCollisionObject(c->standalone.get());
    }

    // Reads the collider's fields into one comparable value for the quick check in the sync. For a
    // ground it takes the height count, data pointer and version instead of the samples, so the
    // check costs the same for a large grid as for a small one.
    static RawShape rawShapeOf(const Collider& c, ColliderShape kind) {
        // The kind comes from the collider's own class, so the cast matches it.
        switch (kind) {
        case ColliderShape::Box: return {static_cast<const BoxCollider&>(c).size};
        case ColliderShape::Sphere: return {{}, static_cast<const SphereCollider&>(c).radius};
        case ColliderShape::Capsule: {
            auto& k = static_cast<const CapsuleCollider&>(c);
            return {{}, k.radius, k.height, static_cast<int>(k.direction)};
        }
        case ColliderShape::Ground: {
            auto& k = static_cast<const GroundCollider&>(c);
            return {{k.size.x, k.size.y, 0}, 0, 0, k.columns, k.heights.data(), k.heights.size(), k.heightsVersion_};
        }
        }
        return {};
    }

    Game& game;
    // Declaration order matters. The dispatcher takes the configuration and the world takes all
    // four objects by pointer, so they must be constructed before the world and destroyed after
    // it.
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher;
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world;

    std::vector<std::unique_ptr<ColliderRec>> colliders;  // by slot
    std::vector<Seen> seen;                               // by slot
    std::vector<uint32_t> freeColliders;
    std::vector<std::unique_ptr<BodyRec>> bodies;
    std::vector<uint32_t> freeBodies;
    size_t liveColliders = 0;
    uint64_t nextId = 1;
    bool bodiesChanged = true;  // every collider looks for its body at the next sync
    std::vector<Collider*> scratchColliders;
    uint64_t lookedHierarchy = 0;  // the world's hierarchy version at the last body lookup
    uint64_t lookedActivity = 0;   // the world's activity version at the last sync
    // Trigger overlaps after the last step: (trigger id, other id), sorted.
    std::vector<std::pair<uint64_t, uint64_t>> overlaps;
    // Colliders without a body that changed since the last trigger sweep, by slot and id.
    std::vector<std::pair<uint32_t, uint64_t>> changedColliders;
    std::vector<ColliderRec*> changedNow;  // the same for the sweep under way, checked
    std::vector<uint32_t> triggerSlots;    // slots of the triggers in the world, in order
    // Agents whose broadphase box waits, by slot and id. Agents pair with moving bodies only, and
    // every query tests a candidate's exact shape where it stands now, so while no body is in
    // the world an agent's broadphase box matters only to what walks the broadphase: ray casts
    // (whose reach is clipped to the broadphase's bounds), sphere overlaps and the trigger tests
    // that ask the broadphase. Those bring the waiting boxes up to date first (placeDueBoxes);
    // walking soldiers meanwhile cost no broadphase update each time they leave their grown box.
    std::vector<std::pair<uint32_t, uint64_t>> dueBoxes;
    bool boxesWait = false;  // no body is live: agents' boxes may wait (decided at every sync)

    void noteChanged(ColliderRec& r) {
        if (r.changed) return;
        r.changed = true;
        changedColliders.emplace_back(r.slot, r.id);
    }
    ColliderRec* liveRec(uint32_t slot, uint64_t id) const {
        return slot < colliders.size() && colliders[slot] && colliders[slot]->id == id ? colliders[slot].get() : nullptr;
    }

    struct TriggerEvent {
        Ref<SceneObject> target, other;
    };

    void dropStandalone(ColliderRec& r) {
        if (r.inWorld && r.inWorldAsTrigger) {
            auto it = std::lower_bound(triggerSlots.begin(), triggerSlots.end(), r.slot);
            if (it != triggerSlots.end() && *it == r.slot) triggerSlots.erase(it);
        }
        if (r.inWorld) world.removeCollisionObject(r.standalone.get());
        r.inWorld = false;
        r.looseBox = false;
        r.boxDue = false;
    }

    // Keeps one entry for each collider whose box still waits.
    void shedDueBoxes() {
        size_t kept = 0;
        for (auto e : dueBoxes)
            if (ColliderRec* r = liveRec(e.first, e.second); r && r->boxDue) {
                r->boxDue = false;  // a second entry for it goes
                dueBoxes[kept++] = e;
            }
        dueBoxes.resize(kept);
        for (auto [slot, id] : dueBoxes) colliders[slot]->boxDue = true;
    }

    void placeDueBoxes() {
        for (auto [slot, id] : dueBoxes)
            if (ColliderRec* r = liveRec(slot, id); r && r->boxDue) {
                r->boxDue = false;
                if (r->inWorld && r->exactKnown) placeBox(*r, r->exactMin, r->exactMax);
            }
        dueBoxes.clear();
    }

    // The broadphase box of a standalone collider that moved: grown by a margin, and left alone
    // while the collider stays within it.
    void updateBox(ColliderRec& r) {
        btVector3 lo, hi;
        r.standalone->getCollisionShape()->getAabb(r.standalone->getWorldTransform(), lo, hi);
        const btVector3 allowance(kContactAllowance, kContactAllowance, kContactAllowance);
        lo -= allowance;
        hi += allowance;
        r.exactMin = lo;
        r.exactMax = hi;
        r.exactKnown = true;
        if (r.looseBox && lo.x() >= r.boxMin.x() && lo.y() >= r.boxMin.y() && lo.z() >= r.boxMin.z() &&
            hi.x() <= r.boxMax.x() && hi.y() <= r.boxMax.y() && hi.z() <= r.boxMax.z())
            return;
        if (r.agent && boxesWait) {
            if (!r.boxDue) {
                // Entries of colliders gone or placed since stay until the next placing; a battle
                // without one (no bodies, rays or moving triggers) sheds them here now and then.
                if (dueBoxes.size() >= 2 * liveColliders + 64) shedDueBoxes();
                dueBoxes.emplace_back(r.slot, r.id);
            }
            r.boxDue = true;
            return;
        }
        placeBox(r, lo, hi);
    }

    // The broadphase box of a collider around its exact box `lo`..`hi`: grown by the margin.
    void placeBox(ColliderRec& r, const btVector3& lo, const btVector3& hi) {
        if (!((hi - lo).length2() < btScalar(1e12))) {
            world.updateSingleAabb(r.standalone.get());  // Bullet's own handling of huge boxes
            r.looseBox = false;
            return;
        }
        const btVector3 margin(kMovingMargin, kMovingMargin, kMovingMargin);
        r.boxMin = lo - margin;
        r.boxMax = hi + margin;
        r.looseBox = true;
        world.getBroadphase()->setAabb(r.standalone->getBroadphaseHandle(), r.boxMin, r.boxMax, world.getDispatcher());
    }

    // Takes the child out of the compound while its shape still exists, then marks the body dirty
    // so that the compound and the mass properties are rebuilt at the next body sync.
    void detachFromBody(ColliderRec& r) {
        if (!r.body) return;
        BodyRec& b = *r.body;
        if (b.compound && r.shape) b.compound->removeChildShape(r.shape.get());
        b.pieces.erase(std::remove(b.pieces.begin(), b.pieces.end(), &r), b.pieces.end());
        b.dirty = true;
        r.body = nullptr;
    }

    void dropCollider(uint32_t slot) {
        auto& r = colliders[slot];
        if (!r) return;
        detachFromBody(*r);
        // The last sync listed it for at most one body, the one it noted.
        if (BodyRec* b = seen[slot].body)
            b->newPieces.erase(std::remove(b->newPieces.begin(), b->newPieces.end(), r.get()), b->newPieces.end());
        dropStandalone(*r);
        uint64_t id = r->id;
        if (!overlaps.empty())
            overlaps.erase(std::remove_if(overlaps.begin(), overlaps.end(),
                                          [id](auto& p) { return p.first == id || p.second == id; }),
                           overlaps.end());
        if (Collider* c = r->ref.get()) c->physicsSlot_ = -1;
        r.reset();
        seen[slot] = {};
        freeColliders.push_back(slot);
        --liveColliders;
    }

    // The collider is taken up afresh at the next sync: its body looked up again, its shape,
    // pose and place in the world checked.
    void relookAt(ColliderRec& r) {
        r.bodyLooked = false;
        seen[r.slot].valid = false;
    }

    // The body a collider belongs to: the nearest Rigidbody on its object or above. Looked up at
    // every sync after a parent link changed, for every collider, so by kind (the class is final)
    // rather than by a cast of every component on the way up.
    static Rigidbody* bodyAbove(const SceneObject& o) {
        const ComponentKind* body = &kindOf<Rigidbody>();
        for (const SceneObject* at = &o; at; at = at->parent())
            for (const auto& c : at->components())
                if (&c->kind() == body) return static_cast<Rigidbody*>(c.get());
        return nullptr;
    }

    void dropBody(uint32_t slot) {
        auto& b = bodies[slot];
        if (!b) return;
        if (b->inWorld) world.removeRigidBody(b->body.get());
        // Its pieces are the colliders that name it (rebuildBody, detachFromBody and takeOut keep
        // the two in step), so there is no need to look at every collider.
        for (ColliderRec* piece : b->pieces) piece->body = nullptr;
        for (ColliderRec* piece : b->newPieces) seen[piece->slot].body = nullptr;
        uint64_t id = b->id;
        if (!overlaps.empty()) overlaps.erase(std::remove_if(overlaps.begin(), overlaps.end(), [id](auto& p) { return p.second == id; }),
                       overlaps.end());
        if (Rigidbody* rb = b->ref.get()) rb->physicsSlot_ = -1;
        // Only the colliders it held lose their body (a trigger never had it): they are looked
        // at afresh, the rest as usual.
        for (ColliderRec* piece : b->pieces) relookAt(*piece);
        for (ColliderRec* piece : b->newPieces) relookAt(*piece);
        b.reset();
        freeBodies.push_back(slot);
    }

    void buildShape(ColliderRec& r, const ColliderGeometry& g) {
        // A collider that belongs to a body leaves the body's compound before its shape goes.
        if (r.body) detachFromBody(r);
        dropStandalone(r);
        r.shapeOffset = btVector3(0, 0, 0);
        switch (g.shape) {
        case ColliderShape::Box: r.shape = std::make_unique<btBoxShape>(toBt(g.halfExtents)); break;
        case ColliderShape::Sphere: r.shape = std::make_unique<btSphereShape>(g.radius); break;
        case ColliderShape::Capsule: {
            float line = std::max(0.0f, g.height - 2 * g.radius);
            switch (g.axis) {
            case Axis::X: r.shape = std::make_unique<btCapsuleShapeX>(g.radius, line); break;
            case Axis::Y: r.shape = std::make_unique<btCapsuleShape>(g.radius, line); break;
            case Axis::Z: r.shape = std::make_unique<btCapsuleShapeZ>(g.radius, line); break;
            }
            break;
        }
        case ColliderShape::Ground: {
            bool grid = g.hasHeightGrid();
            int cols = grid ? g.columns : 2, rows = grid ? g.rows : 2;
            r.heightData.assign(size_t(cols) * size_t(rows), 0.0f);
            if (grid)
                for (size_t i = 0; i < r.heightData.size(); ++i) r.heightData[i] = (*g.heights)[i] * g.heightScale;
            float lo, hi;
            g.heightRange(lo, hi);
            auto hf = std::make_unique<btHeightfieldTerrainShape>(cols, rows, r.heightData.data(), lo, hi, 1, false);
            hf->setLocalScaling(btVector3(g.groundSize.x / static_cast<float>(cols - 1), 1,
                                          g.groundSize.y / static_cast<float>(rows - 1)));
            r.shapeOffset = btVector3(0, (lo + hi) * 0.5f, 0);
            r.shape = std::move(hf);
            break;
        }
        }
        r.built = keyOf(g);
        r.hasShape = true;
        if (r.standalone) r.standalone->setCollisionShape(r.shape.get());
        r.exactKnown = false;
        r.posed = false;  // the sync that follows puts it back in the world
    }

    void addStandalone(ColliderRec& r, bool trigger) {
        if (!r.standalone) {
            r.standalone = std::make_unique<btCollisionObject>();
            r.standalone->setUserPointer(static_cast<Owner*>(&r));
        }
        r.standalone->setCollisionShape(r.shape.get());
        int flags = btCollisionObject::CF_STATIC_OBJECT;
        if (trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
        r.standalone->setCollisionFlags(flags);
        r.standalone->setActivationState(trigger ? DISABLE_DEACTIVATION : ISLAND_SLEEPING);
        r.posed = false;
        poseStandalone(r, r.lastPos, r.lastRot, true);
        r.agent = r.collider->object().getComponent<NavMeshAgent>() != nullptr;
        if (trigger) world.addCollisionObject(r.standalone.get(), kGroupTrigger, 0);
        else if (r.agent) world.addCollisionObject(r.standalone.get(), kGroupAgent, kGroupDynamic);
        else world.addCollisionObject(r.standalone.get(), kGroupStatic, kGroupDynamic);
        r.inWorld = true;
        r.inWorldAsTrigger = trigger;
        if (trigger) {
            auto it = std::lower_bound(triggerSlots.begin(), triggerSlots.end(), r.slot);
            if (it == triggerSlots.end() || *it != r.slot) triggerSlots.insert(it, r.slot);
        }
    }

    void poseStandalone(ColliderRec& r, Vec3 p, Quat q, bool force) {
        if (!force && r.posed && p == r.lastPos && q == r.lastRot) return;
        btTransform t = toBt(p, q);
        t.setOrigin(t.getOrigin() + t.getBasis() * r.shapeOffset);
        r.standalone->setWorldTransform(t);
        r.standalone->setInterpolationWorldTransform(t);
        r.lastPos = p;
        r.lastRot = q;
        r.posed = true;
        r.exactKnown = false;
        noteChanged(r);
        if (r.inWorld) updateBox(r);
    }

    void syncColliders() {
        for (auto& b : bodies)
            if (b) b->newPieces.clear();
        // A body or a parent link that came or went may give colliders other bodies.
        const uint64_t hierarchy = game.world().hierarchyVersion();
        bool relook = bodiesChanged || hierarchy != lookedHierarchy;
        bodiesChanged = false;
        lookedHierarchy = hierarchy;
        // Enabled flags, active objects and live bodies are as the last sync saw them while the
        // world's activity version reads the same.
        const uint64_t activity = game.world().activityVersion();
        const bool activityChanged = activity != lookedActivity;
        lookedActivity = activity;
        for (uint32_t slot = 0; slot < colliders.size(); ++slot) {
            Seen& was = seen[slot];
            if (!was.collider) continue;
            // A parent link that changed somewhere (a missile stuck in a soldier) leaves most
            // colliders with the body they had: those go on as usual.
            bool look = relook;
            if (look && was.valid && Ref<Rigidbody>(bodyAbove(*was.object)) == colliders[slot]->bodyRef)
                look = false;
            if (!look && was.valid) {
                const Collider* c = was.collider;
                const SceneObject& o = *was.object;
                bool same = c->isTrigger == was.trigger && c->center == was.center && rawShapeOf(*c, was.kind) == was.shape;
                if (same && activityChanged)
                    same = c->enabled() == was.enabled && o.activeInHierarchy() == was.active && (!was.body || was.body->live);
                if (same) {
                    // The transform's version says whether the object or anything above it moved.
                    const uint64_t version = o.transformVersion();
                    if (version == was.version) {
                        if (was.body) was.body->newPieces.push_back(colliders[slot].get());
                        continue;
                    }
                    // Only moved (the common case for walkers): the shape stands as built, so the
                    // new pose is all there is to take up.
                    if (was.alone && o.lossyScale() == was.scale) {
                        was.version = version;
                        poseStandalone(*colliders[slot], o.transformPoint(c->center), o.rotation(), false);
                        continue;
                    }
                }
            }
            ColliderRec& r = *colliders[slot];
            Collider* c = r.ref.get();
            if (!c) {
                dropCollider(slot);
                continue;
            }
            const SceneObject& o = c->object();
            ColliderGeometry local;
            c->localShape(local);
            was.valid = true;
            was.version = o.transformVersion();
            was.scale = o.lossyScale();
            was.center = c->center;
            was.kind = local.shape;
            was.shape = rawShapeOf(*c, local.shape);
            was.trigger = c->isTrigger;
            was.enabled = c->enabled();
            was.active = o.activeInHierarchy();
            was.alone = false;
            was.body = nullptr;
            if (relook || !r.bodyLooked) {
                r.bodyRef = Ref<Rigidbody>(bodyAbove(c->object()));
                r.bodyLooked = true;
            }
            bool live = c->isActiveAndEnabled();
            BodyRec* body = nullptr;
            if (live && !c->isTrigger)
                if (Rigidbody* rb = r.bodyRef.get(); rb && rb->physicsSlot_ >= 0) {
                    BodyRec* b = bodies[size_t(rb->physicsSlot_)].get();
                    if (b && b->live) body = b;
                }
            ColliderGeometry g = c->geometry();
            if (!r.hasShape || !(keyOf(g) == r.built)) buildShape(r, g);
            if (body) {
                dropStandalone(r);
                poseInBody(body->rb->object(), *c, r.localCenter, r.localRotation);
                if (!(r.localCenter == r.builtCenter) || !(r.localRotation == r.builtRotation)) body->moved = true;
                body->newPieces.push_back(&r);
                was.body = body;
                continue;
            }
            if (r.body) detachFromBody(r);
            if (!live) {
                dropStandalone(r);
                continue;
            }
            if (!r.inWorld || r.inWorldAsTrigger != c->isTrigger) {
                dropStandalone(r);
                r.lastPos = g.position;
                r.lastRot = g.rotation;
                addStandalone(r, c->isTrigger);
            } else {
                poseStandalone(r, g.position, g.rotation, false);
            }
            was.alone = !r.body && r.inWorld && r.hasShape && r.inWorldAsTrigger == c->isTrigger;
        }
    }

    // Also records the pose as built, so call it only when the result is put into the compound.
    // Calling it just to read the transform would hide a pending move.
    static btTransform childTransform(ColliderRec& piece) {
        piece.builtCenter = piece.localCenter;
        piece.builtRotation = piece.localRotation;
        btTransform t = toBt(piece.localCenter, piece.localRotation);
        t.setOrigin(t.getOrigin() + t.getBasis() * piece.shapeOffset);
        return t;
    }

    // Pieces that moved within their body (a child turned by code or by an animation).
    void movePieces(BodyRec& b) {
        for (int i = 0; i < static_cast<int>(b.pieces.size()); ++i) {
            ColliderRec& piece = *b.pieces[size_t(i)];
            if (piece.localCenter == piece.builtCenter && piece.localRotation == piece.builtRotation) continue;
            b.compound->updateChildTransform(i, childTransform(piece));
        }
        b.moved = false;
        if (b.inWorld) world.updateSingleAabb(b.body.get());
    }

    // Takes the body out of the world and makes a new compound from newPieces. The body stays out
    // until enter adds it again, which syncBody does in the same pass.
    void rebuildBody(BodyRec& b) {
        if (b.inWorld) {
            world.removeRigidBody(b.body.get());
            b.inWorld = false;
        }
        // A piece may have passed to another body that was rebuilt earlier in this pass. Its body
        // pointer then names the new body and must not be cleared here.
        for (ColliderRec* piece : b.pieces)
            if (piece->body == &b) piece->body = nullptr;
        b.pieces = b.newPieces;
        auto compound = std::make_unique<btCompoundShape>(false, static_cast<int>(b.pieces.size()));
        for (ColliderRec* piece : b.pieces) {
            piece->body = &b;
            compound->addChildShape(childTransform(*piece), piece->shape.get());
        }
        b.moved = false;
        if (b.pieces.empty()) {
            b.body->setCollisionShape(&b.empty);
            // A body without colliders still moves and falls but must not push anything, so
            // contact response is off until it has a piece.
            b.body->setCollisionFlags(b.body->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
        } else {
            b.body->setCollisionShape(compound.get());
            b.body->setCollisionFlags(b.body->getCollisionFlags() & ~btCollisionObject::CF_NO_CONTACT_RESPONSE);
        }
        // The old compound is freed only here, after the body already points at the new shape or
        // at the empty one.
        b.compound = std::move(compound);
        b.appliedMass = -1;  // mass properties depend on the shape
        b.dirty = false;
    }

    // --- Bodies: each live body in the world as its Rigidbody says -----------------------------

    void syncBodies() {
        for (uint32_t slot = 0; slot < bodies.size(); ++slot) {
            auto& bp = bodies[slot];
            if (!bp) continue;
            BodyRec& b = *bp;
            Rigidbody* rb = b.ref.get();
            if (!rb) {
                dropBody(slot);
                continue;
            }
            if (!b.live) {
                takeOut(b);
                continue;
            }
            syncBody(b, *rb);
        }
    }

    void syncBody(BodyRec& b, Rigidbody& rb) {
        if (b.dirty || b.newPieces != b.pieces) rebuildBody(b);
        else if (b.moved) movePieces(b);
        // A body with no shape that neither turns nor follows its object (a missile in flight)
        // meets nothing in the world: it flies on its own (flyFree), out of Bullet's world.
        if (b.pieces.empty() && !rb.isKinematic && (rb.freezeRotation || rb.angularVelocity == Vec3{})) {
            if (b.inWorld) world.removeRigidBody(b.body.get());
            b.inWorld = false;
            b.flyingFree = true;
            rb.sleeping_ = false;
            return;
        }
        b.flyingFree = false;
        const float mass = std::max(rb.mass, kMinSize);
        const bool kinematic = rb.isKinematic;
        if (!b.inWorld || mass != b.appliedMass || kinematic != b.kinematicInWorld || b.pieces.empty() != b.enteredShapeless)
            enter(b, rb, mass, kinematic);
        bool wake = rb.wake_;
        rb.wake_ = false;
        if (followObject(b, rb.object(), kinematic)) wake = true;
        if (applySettings(b, rb)) wake = true;
        if (!(rb.pendingForce_ == Vec3{}) || !(rb.pendingAccel_ == Vec3{})) wake = true;
        if (wake && !kinematic) b.body->activate(true);
        rb.sleeping_ = !kinematic && !b.body->isActive();
    }

    // A body whose component is disabled or whose object is inactive leaves the world; its
    // colliders stand on their own until it comes back.
    void takeOut(BodyRec& b) {
        if (b.inWorld) world.removeRigidBody(b.body.get());
        b.inWorld = false;
        b.flyingFree = false;
        for (ColliderRec* piece : b.pieces) piece->body = nullptr;
        b.pieces.clear();
        b.dirty = true;
    }

    // (Re)enters the world with a mass and kind: Bullet takes mass and kinematic changes only
    // outside the world. Posed at its object, with every setting applied afresh below.
    void enter(BodyRec& b, Rigidbody& rb, float mass, bool kinematic) {
        if (b.inWorld) world.removeRigidBody(b.body.get());
        btVector3 inertia(0, 0, 0);
        if (!kinematic && !b.pieces.empty()) b.compound->calculateLocalInertia(mass, inertia);
        if (!kinematic && b.pieces.empty()) inertia = btVector3(1, 1, 1) * (mass * 0.1f);
        b.body->setMassProps(kinematic ? 0 : mass, inertia);
        b.body->updateInertiaTensor();
        int flags = b.body->getCollisionFlags() & ~(btCollisionObject::CF_KINEMATIC_OBJECT | btCollisionObject::CF_STATIC_OBJECT);
        if (kinematic) flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
        b.body->setCollisionFlags(flags);
        b.body->setFlags(b.body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
        const SceneObject& o = rb.object();
        b.posed = false;
        btTransform t = toBt(o.position(), o.rotation());
        b.body->setWorldTransform(t);
        b.body->setInterpolationWorldTransform(t);
        b.lastPos = o.position();
        b.lastRot = o.rotation();
        b.posed = true;
        // A body without a shape (a missile whose only collider is a trigger) meets nothing: it
        // takes no broadphase pairs, which would otherwise be made and kept with every walker
        // and wall it passes.
        b.enteredShapeless = b.pieces.empty();
        if (kinematic) {
            b.body->setActivationState(DISABLE_DEACTIVATION);
            world.addRigidBody(b.body.get(), kGroupKinematic, b.enteredShapeless ? 0 : kGroupDynamic);
        } else {
            b.body->forceActivationState(ACTIVE_TAG);
            world.addRigidBody(b.body.get(), kGroupDynamic,
                               b.enteredShapeless ? 0 : kGroupDynamic | kGroupStatic | kGroupKinematic | kGroupAgent);
        }
        b.inWorld = true;
        b.kinematicInWorld = kinematic;
        b.appliedMass = mass;
        b.appliedGravity = !rb.useGravity;  // forces the gravity below
        b.syncedVelocity = rb.velocity + Vec3::one();  // forces the velocity below
        b.syncedAngular = rb.angularVelocity + Vec3::one();
        b.appliedDrag = b.appliedAngularDrag = -1;
        b.appliedFreeze = !rb.freezeRotation;
    }

    // An object moved by code (or followed when kinematic) takes its body along; true when it did.
    bool followObject(BodyRec& b, const SceneObject& o, bool kinematic) {
        Vec3 p = o.position();
        Quat q = o.rotation();
        if (p == b.lastPos && q == b.lastRot) return false;
        btTransform t = toBt(p, q);
        b.body->setWorldTransform(t);
        // For a kinematic body the old interpolation transform is kept, because Bullet derives the
        // body's velocity from the difference between the two and uses it to push what it touches.
        // A dynamic body is simply placed, so both are set.
        if (!kinematic) b.body->setInterpolationWorldTransform(t);
        b.lastPos = p;
        b.lastRot = q;
        world.updateSingleAabb(b.body.get());
        return true;
    }

    // Gravity, drag, frozen rotation and velocities the component changed since the last sync;
    // true when a change must wake the body.
    bool applySettings(BodyRec& b, const Rigidbody& rb) {
        bool wake = false;
        Vec3 g = rb.useGravity ? gravity : Vec3{};
        if (rb.useGravity != b.appliedGravity || !(g == b.appliedGravityVector)) {
            b.body->setGravity(toBt(g));
            b.appliedGravity = rb.useGravity;
            b.appliedGravityVector = g;
            wake = true;
        }
        if (rb.drag != b.appliedDrag || rb.angularDrag != b.appliedAngularDrag) {
            b.body->setDamping(damping(rb.drag), damping(rb.angularDrag));
            b.appliedDrag = rb.drag;
            b.appliedAngularDrag = rb.angularDrag;
        }
        if (rb.freezeRotation != b.appliedFreeze) {
            b.body->setAngularFactor(rb.freezeRotation ? 0.0f : 1.0f);
            b.appliedFreeze = rb.freezeRotation;
        }
        if (!(rb.velocity == b.syncedVelocity)) {
            b.body->setLinearVelocity(toBt(rb.velocity));
            b.syncedVelocity = rb.velocity;
            wake = true;
        }
        if (!(rb.angularVelocity == b.syncedAngular)) {
            b.body->setAngularVelocity(toBt(rb.angularVelocity * kDegToRad));
            b.syncedAngular = rb.angularVelocity;
            wake = true;
        }
        return wake;
    }

    // Bullet keeps (1 - damping)^dt each step; this damping makes a step keep 1 - drag x step.
    static float damping(float drag) {
        float keep = std::clamp(1.0f - std::max(0.0f, drag) * kFixedStep, 0.0f, 1.0f);
        return std::clamp(1.0f - std::pow(keep, 1.0f / kFixedStep), 0.0f, 1.0f);
    }

    Vec3 gravity;  // the service's, taken up at every sync

    // A body with a shape of its own pairs with agents. One without (a missile whose only
    // collider is a trigger, which never belongs to a body) meets nothing in the broadphase.
    // A body new since the last sync has no known pieces yet: if the sync gives it some, the
    // check after the sync finds it before the step (a missile shot every few frames would
    // otherwise bring every waiting box up to date each time).
    static bool solid(const BodyRec& b) { return b.live && (!b.pieces.empty() || !b.newPieces.empty()); }

    void sync() {
        bool anySolid = false;
        for (auto& b : bodies)
            if (b) {
                Rigidbody* rb = b->ref.get();
                b->live = rb && rb->isActiveAndEnabled();
                anySolid = anySolid || solid(*b);
            }
        // While a solid body is in the world the agents' boxes are kept up to date; flying
        // missiles alone leave them waiting.
        boxesWait = !anySolid;
        if (!boxesWait) placeDueBoxes();
        syncColliders();
        syncBodies();
        // A body that took a shape in this sync pairs with agents from this step on.
        if (boxesWait)
            for (auto& b : bodies)
                if (b && b->live && !b->pieces.empty()) {
                    boxesWait = false;
                    placeDueBoxes();
                    break;
                }
    }

    // One step of the bodies that fly on their own, as Bullet steps a body: the forces of the
    // step and its gravity (as Bullet holds it, per mass) gained over the step, the drag, then
    // the position moved by the new velocity. Returns whether any object moved.
    bool flyFree() {
        bool moved = false;
        for (auto& bp : bodies) {
            if (!bp || !bp->flyingFree || !bp->live) continue;
            BodyRec& b = *bp;
            Rigidbody* rb = b.ref.get();
            if (!rb) continue;
            const float mass = std::max(rb->mass, kMinSize);
            const float inverseMass = 1.0f / mass;
            const Vec3 g = rb->useGravity ? gravity : Vec3{};
            Vec3 force = rb->pendingForce_ + rb->pendingAccel_ * mass;
            force = force + g * (1.0f / inverseMass);
            rb->pendingForce_ = {};
            rb->pendingAccel_ = {};
            Vec3 v = rb->velocity + force * (inverseMass * kFixedStep);
            v = v * std::pow(1.0f - damping(rb->drag), kFixedStep);
            SceneObject& o = rb->object();
            const uint64_t version = o.transformVersion();
            o.setPosition(o.position() + v * kFixedStep);
            moved = moved || o.transformVersion() != version;
            b.lastPos = o.position();
            b.lastRot = o.rotation();
            rb->velocity = b.syncedVelocity = v;
        }
        return moved;
    }

    // Returns whether any object moved.
    bool writeBack() {
        bool moved = false;
        for (auto& bp : bodies) {
            if (!bp || !bp->inWorld || bp->kinematicInWorld) continue;
            BodyRec& b = *bp;
            Rigidbody* rb = b.ref.get();
            if (!rb) continue;
            const btTransform& t = b.body->getWorldTransform();
            SceneObject& o = rb->object();
            const uint64_t version = o.transformVersion();
            o.setPosition(fromBt(t.getOrigin()));
            o.setRotation(fromBt(t.getRotation()));
            moved = moved || o.transformVersion() != version;
            b.lastPos = o.position();
            b.lastRot = o.rotation();
            rb->velocity = b.syncedVelocity = fromBt(b.body->getLinearVelocity());
            rb->angularVelocity = b.syncedAngular = fromBt(b.body->getAngularVelocity()) * kRadToDeg;
            rb->sleeping_ = !b.body->isActive();
        }
        return moved;
    }

    // What a Bullet object (and compound child) stands for.
    void resolveHit(const btCollisionObject* o, int child, SceneObject*& object, Collider*& collider, Rigidbody*& body) {
        object = nullptr;
        collider = nullptr;
        body = nullptr;
        auto* owner = static_cast<Owner*>(o->getUserPointer());
        if (!owner) return;
        if (owner->isBody) {
            auto* b = static_cast<BodyRec*>(owner);
            body = b->ref.get();
            if (!body) return;
            if (child >= 0 && size_t(child) < b->pieces.size()) collider = b->pieces[size_t(child)]->ref.get();
            else if (!b->pieces.empty()) collider = b->pieces.front()->ref.get();
            object = collider ? &collider->object() : &body->object();
        } else {
            auto* r = static_cast<ColliderRec*>(owner);
            collider = r->ref.get();
            if (!collider) return;
            object = &collider->object();
        }
    }

    static constexpr float kRayClipMargin = 1.0f;  // world units
    std::optional<RayHit> cast(const Ray& ray, float maxDistance, Triggers triggers, QueryGroups groups) {
        Vec3 dir = ray.direction.normalized();
        if (dir.sqrLength() == 0 || !(maxDistance > 0)) return std::nullopt;
        // Only agents' boxes wait, and a ray at the scenery looks through agents.
        if (groups != QueryGroups::Scenery) placeDueBoxes();
        float reach = std::min(maxDistance, kRayReach);
        // Clip to the space that holds colliders: long rays lose precision in the shape tests.
        btVector3 mn, mx;
        broadphase.getBroadphaseAabb(mn, mx);
        float t0 = 0, t1 = reach;
        for (int a = 0; a < 3; ++a) {
            float o = a == 0 ? ray.origin.x : a == 1 ? ray.origin.y : ray.origin.z;
            float d = a == 0 ? dir.x : a == 1 ? dir.y : dir.z;
            // A margin well beyond Bullet's collision margin: a segment that starts inside a shape's
            // margin misses it, which would lose thin shapes (menu plates) in a world of nothing else.
            float lo = mn[a] - kRayClipMargin, hi = mx[a] + kRayClipMargin;
            if (std::abs(d) < 1e-12f) {
                if (o < lo || o > hi) return std::nullopt;
                continue;
            }
            float ta = (lo - o) / d, tb = (hi - o) / d;
            if (ta > tb) std::swap(ta, tb);
            t0 = std::max(t0, ta);
            t1 = std::min(t1, tb);
            if (t0 > t1) return std::nullopt;
        }
        Vec3 from = ray.origin + dir * t0, to = ray.origin + dir * t1;
        RayCallback cb(toBt(from), toBt(to), triggers == Triggers::Hit, groups == QueryGroups::All);
        world.rayTest(toBt(from), toBt(to), cb);
        if (!cb.hasHit()) return std::nullopt;
        RayHit hit;
        resolveHit(cb.m_collisionObject, cb.child, hit.object, hit.collider, hit.rigidbody);
        if (!hit.object) return std::nullopt;
        hit.distance = t0 + cb.m_closestHitFraction * (t1 - t0);
        hit.point = ray.origin + dir * hit.distance;
        hit.normal = fromBt(cb.m_hitNormalWorld).normalized();
        return hit;
    }

    // What overlaps trigger `t` now. A trigger that has not changed since the last sweep keeps
    // what it met then among the colliders that have not changed either, and tests only the
    // colliders that changed and the bodies (which the step moves); any other trigger asks the
    // broadphase. Either way a candidate's exact box is checked before its shape test.
    void overlapsOf(ColliderRec& t, OverlapCallback& cb) {
        btCollisionObject* self = t.standalone.get();
        if (!t.touchKnown || t.changed) {
            // Walkers that left their grown boxes keep their broadphase boxes waiting: a trigger
            // that moves (a missile in flight) asks the broadphase for the rest and looks at
            // those by their exact boxes, instead of bringing every waiting box up to date at
            // every step.
            cb.skipWaiting = !dueBoxes.empty();
            world.contactTest(self, cb);
            if (cb.skipWaiting) {
                cb.skipWaiting = false;
                for (auto [slot, id] : dueBoxes)
                    if (ColliderRec* r = liveRec(slot, id); r && r->boxDue && r->inWorld && r != &t && r->exactKnown &&
                                                            TestAabbAgainstAabb2(cb.selfMin, cb.selfMax, r->exactMin, r->exactMax))
                        world.contactPairTest(self, r->standalone.get(), cb);
            }
        } else {
            for (auto [slot, id] : t.touching)
                if (ColliderRec* r = liveRec(slot, id); r && r->inWorld && !r->changed) cb.found.emplace_back(r->standalone.get(), -1);
            for (ColliderRec* r : changedNow)
                if (r != &t && r->inWorld && cb.needsCollision(r->standalone->getBroadphaseHandle()))
                    world.contactPairTest(self, r->standalone.get(), cb);
            for (auto& b : bodies)
                if (b && b->inWorld && cb.needsCollision(b->body->getBroadphaseHandle()))
                    world.contactPairTest(self, b->body.get(), cb);
        }
        // One order whichever way it was found: by what was met, in the order things were made.
        auto idOf = [](const std::pair<const btCollisionObject*, int>& f) {
            return static_cast<const Owner*>(f.first->getUserPointer())->id;
        };
        std::sort(cb.found.begin(), cb.found.end(), [&](const auto& a, const auto& b) {
            const uint64_t ia = idOf(a), ib = idOf(b);
            return ia != ib ? ia < ib : a.second < b.second;
        });
        t.touching.clear();
        for (auto& [o, index] : cb.found) {
            auto* owner = static_cast<const Owner*>(o->getUserPointer());
            if (owner->isBody) continue;
            auto* r = static_cast<const ColliderRec*>(owner);
            if (t.touching.empty() || t.touching.back().second != r->id) t.touching.emplace_back(r->slot, r->id);
        }
        t.touchKnown = true;
    }

    void detectTriggers(std::vector<TriggerEvent>& events) {
        changedNow.clear();
        for (auto [slot, id] : changedColliders)
            if (ColliderRec* r = liveRec(slot, id); r && r->changed) changedNow.push_back(r);
        changedColliders.clear();
        std::vector<std::pair<uint64_t, uint64_t>> now;
        struct Found {
            uint64_t trigger, other;
            SceneObject* triggerObject;
            SceneObject* otherObject;
            bool otherIsTrigger;
        };
        std::vector<Found> found;
        for (uint32_t slot : triggerSlots) {
            ColliderRec* rp = colliders[slot].get();
            if (!rp || !rp->inWorld || !rp->inWorldAsTrigger) continue;
            Collider* c = rp->ref.get();
            if (!c) continue;
            OverlapCallback cb(rp->standalone.get(), true);
            overlapsOf(*rp, cb);
            for (auto& [o, index] : cb.found) {
                auto* owner = static_cast<Owner*>(o->getUserPointer());
                SceneObject* obj;
                Collider* oc;
                Rigidbody* ob;
                resolveHit(o, index, obj, oc, ob);
                if (!obj || obj == &c->object()) continue;
                bool otherTrigger = !owner->isBody && static_cast<ColliderRec*>(owner)->inWorldAsTrigger;
                found.push_back({rp->id, owner->id, &c->object(), obj, otherTrigger});
                now.emplace_back(rp->id, owner->id);
            }
        }
        for (ColliderRec* r : changedNow) r->changed = false;
        changedNow.clear();
        std::sort(now.begin(), now.end());
        now.erase(std::unique(now.begin(), now.end()), now.end());
        for (auto& f : found) {
            std::pair<uint64_t, uint64_t> key{f.trigger, f.other};
            if (std::binary_search(overlaps.begin(), overlaps.end(), key)) continue;
            // Reported once per pair and step even when several contact points came back.
            bool dup = false;
            for (auto& e : events)
                if (e.target.get() == f.triggerObject && e.other.get() == f.otherObject) dup = true;
            if (dup) continue;
            events.push_back({f.triggerObject->ref(), f.otherObject->ref()});
            if (!f.otherIsTrigger) events.push_back({f.otherObject->ref(), f.triggerObject->ref()});
        }
        overlaps = std::move(now);
    }

    // Calls components that may destroy objects or change component lists. It therefore works on a
    // copied list of references and checks target, other object and component again before each
    // call.
    void deliver(const std::vector<TriggerEvent>& events) {
        std::vector<Ref<Component>> targets;
        for (auto& e : events) {
            SceneObject* t = e.target.get();
            if (!t || !e.other || !t->activeInHierarchy()) continue;
            targets.clear();
            for (auto& c : t->components()) targets.emplace_back(c.get());
            for (auto& r : targets) {
                Component* c = r.get();
                SceneObject* other = e.other.get();
                if (!c || !other || !c->isActiveAndEnabled()) continue;
                c->onTriggerEnter(*other);
            }
        }
    }
};

PhysicsBridge::PhysicsBridge(Game& game) : sim_(std::make_unique<Sim>(game)) {}

PhysicsBridge::~PhysicsBridge() {
    // Components outlive the service at tear-down; they must not find it any more.
    for (auto& c : sim_->colliders)
        if (c)
            if (Collider* col = c->ref.get()) col->physicsSlot_ = -1;
    for (auto& b : sim_->bodies)
        if (b)
            if (Rigidbody* rb = b->ref.get()) rb->physicsSlot_ = -1;
}

size_t PhysicsBridge::colliderCount() const { return sim_->liveColliders; }

// Only registers the collider; its shape and place in the world come with the next sync. The fresh
// Seen entry is not valid, which sends the collider down the full path. Adding it twice has no
// effect.
void PhysicsBridge::addCollider(Collider& c) {
    if (c.physicsSlot_ >= 0) return;
    uint32_t slot;
    if (!sim_->freeColliders.empty()) {
        slot = sim_->freeColliders.back();
        sim_->freeColliders.pop_back();
    } else {
        slot = static_cast<uint32_t>(sim_->colliders.size());
        sim_->colliders.emplace_back();
    }
    auto r = std::make_unique<ColliderRec>();
    r->isBody = false;
    r->id = sim_->nextId++;
    r->ref = Ref<Collider>(&c);
    r->collider = &c;
    r->slot = slot;
    sim_->colliders[slot] = std::move(r);
    if (sim_->seen.size() < sim_->colliders.size()) sim_->seen.resize(sim_->colliders.size());
    sim_->seen[slot] = {};
    sim_->seen[slot].collider = &c;
    sim_->seen[slot].object = &c.object();
    c.physicsSlot_ = static_cast<int32_t>(slot);
    ++sim_->liveColliders;
    if (auto* ground = dynamic_cast<GroundCollider*>(&c)) {
        size_t n = ground->heights.size();
        // The column check comes first and keeps the remainder from dividing by zero. With 3
        // columns, 6 heights make 2 rows and pass, 7 do not divide evenly, and 3 make a single
        // row; the last two are logged. No heights at all is accepted silently as a flat ground.
        if (n > 0 && (ground->columns < 2 || n % size_t(ground->columns) != 0 || n / size_t(ground->columns) < 2))
            sim_->game.log().line("GroundCollider on \"" + c.object().path() + "\": " + std::to_string(n) +
                             " heights do not make rows of " + std::to_string(ground->columns) +
                             " columns (at least 2 by 2); the ground is flat");
    }
}

void PhysicsBridge::removeCollider(Collider& c) {
    if (c.physicsSlot_ < 0) return;
    uint32_t slot = static_cast<uint32_t>(c.physicsSlot_);
    // The slot is dropped only if its record still belongs to this collider, so a stale number
    // cannot remove one that took over the slot.
    if (slot < sim_->colliders.size() && sim_->colliders[slot] && sim_->colliders[slot]->collider == &c)
        sim_->dropCollider(slot);
    c.physicsSlot_ = -1;
}

void PhysicsBridge::addBody(Rigidbody& b) {
    if (b.physicsSlot_ >= 0) return;
    uint32_t slot;
    if (!sim_->freeBodies.empty()) {
        slot = sim_->freeBodies.back();
        sim_->freeBodies.pop_back();
    } else {
        slot = static_cast<uint32_t>(sim_->bodies.size());
        sim_->bodies.emplace_back();
    }
    auto r = std::make_unique<BodyRec>();
    r->isBody = true;
    r->id = sim_->nextId++;
    r->ref = Ref<Rigidbody>(&b);
    r->rb = &b;
    r->slot = slot;
    btRigidBody::btRigidBodyConstructionInfo info(1, nullptr, &r->empty);
    r->body = std::make_unique<btRigidBody>(info);
    r->body->setUserPointer(static_cast<Owner*>(r.get()));
    sim_->bodies[slot] = std::move(r);
    b.physicsSlot_ = static_cast<int32_t>(slot);
    // The colliders it may take are those on its object and below: only they look again for
    // their body (a missile shot every frame would otherwise make every collider look again).
    std::vector<Collider*>& below = sim_->scratchColliders;
    below.clear();
    b.object().getComponentsInChildren(below, true);
    for (Collider* c : below)
        if (c->physicsSlot_ >= 0 && size_t(c->physicsSlot_) < sim_->colliders.size())
            if (ColliderRec* held = sim_->colliders[size_t(c->physicsSlot_)].get(); held && held->collider == c) sim_->relookAt(*held);
    below.clear();
}

void PhysicsBridge::removeBody(Rigidbody& b) {
    if (b.physicsSlot_ < 0) return;
    uint32_t slot = static_cast<uint32_t>(b.physicsSlot_);
    if (slot < sim_->bodies.size() && sim_->bodies[slot] && sim_->bodies[slot]->rb == &b) sim_->dropBody(slot);
    b.physicsSlot_ = -1;
}

void PhysicsBridge::sync(Vec3 gravity) {
    sim_->gravity = gravity;
    sim_->sync();
}

void PhysicsBridge::step() {
    for (auto& bp : sim_->bodies) {
        if (!bp || !bp->inWorld || bp->kinematicInWorld) continue;
        Rigidbody* rb = bp->ref.get();
        if (!rb) continue;
        Vec3 f = rb->pendingForce_ + rb->pendingAccel_ * std::max(rb->mass, kMinSize);
        if (!(f == Vec3{})) {
            bp->body->activate(true);
            bp->body->applyCentralForce(toBt(f));
        }
        rb->pendingForce_ = {};
        rb->pendingAccel_ = {};
    }
    // One step of exactly kFixedStep (no sub-stepping, no interpolation).
    sim_->world.stepSimulation(kFixedStep, 0, kFixedStep);
    const bool flew = sim_->flyFree();
    const bool bodiesMoved = sim_->writeBack() || flew;
    std::vector<Sim::TriggerEvent> events;
    // Triggers on moved bodies' objects follow them. The sync before the step took up everything
    // else, so when no body moved its object there is nothing new for it.
    if (bodiesMoved) sim_->syncColliders();
    sim_->detectTriggers(events);
    sim_->deliver(events);
}

std::optional<RayHit> PhysicsBridge::cast(const Ray& ray, float maxDistance, Triggers triggers, QueryGroups groups) {
    return sim_->cast(ray, maxDistance, triggers, groups);
}

void PhysicsBridge::overlapSphere(Vec3 center, float radius, std::vector<Collider*>& out, Triggers triggers) {
    btSphereShape shape(std::max(radius, kMinSize));
    btCollisionObject probe;
    probe.setCollisionShape(&shape);
    probe.setWorldTransform(toBt(center, Quat::identity()));
    OverlapCallback cb(&probe, triggers == Triggers::Hit);
    sim_->placeDueBoxes();
    sim_->world.contactTest(&probe, cb);
    for (auto& [o, index] : cb.found) {
        SceneObject* obj;
        Collider* c;
        Rigidbody* b;
        sim_->resolveHit(o, index, obj, c, b);
        if (c && std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
    }
}

} // namespace cb
