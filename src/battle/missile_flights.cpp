#include "battle/missile_flights.h"

#include "battle/arrow.h"
#include "battle/search_grid.h"
#include "common/names.h"
#include "platform/world/physics.h"

#include <algorithm>
#include <cmath>

namespace cb {

// A box as the physics engine holds it: a core box rounded by a margin.
struct MissileFlights::RoundedBox {
    Vec3 centre;
    Quat rotation;
    Vec3 core;     // half sizes of the core
    float margin;  // the rounding
};

namespace {
using RoundedBox = MissileFlights::RoundedBox;

// The physics engine rounds a box's edges by a margin taken from inside its size: 4 cm, or a
// tenth of its smallest half size when that is less.
constexpr float kBoxMargin = 0.04f;
constexpr float kSafeMarginShare = 0.1f;
// How far (horizontally, world units) a soldier's collider may reach from its object's position.
constexpr float kSoldierReach = 3.0f;

RoundedBox roundedBox(const ColliderGeometry& g) {
    RoundedBox b;
    b.centre = g.position;
    b.rotation = g.rotation;
    const Vec3 h = g.halfExtents;
    b.margin = std::min(kBoxMargin, kSafeMarginShare * std::min({h.x, h.y, h.z}));
    b.core = {std::max(0.0f, h.x - b.margin), std::max(0.0f, h.y - b.margin), std::max(0.0f, h.z - b.margin)};
    return b;
}

// Corner `i` (0 to 7) of the box's core, in the world.
Vec3 cornerOf(const RoundedBox& b, int i) {
    const Vec3 local{(i & 1) ? b.core.x : -b.core.x, (i & 2) ? b.core.y : -b.core.y, (i & 4) ? b.core.z : -b.core.z};
    return b.centre + b.rotation * local;
}

// Distance from a point given in the box's own axes to its core.
float coreDistance(const RoundedBox& b, Vec3 local) {
    const float dx = std::max(0.0f, std::abs(local.x) - b.core.x);
    const float dy = std::max(0.0f, std::abs(local.y) - b.core.y);
    const float dz = std::max(0.0f, std::abs(local.z) - b.core.z);
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Distance from the segment a..b (world) to the box's core: the distance to a convex set is
// convex along a line, so a golden-section search finds its least value.
float segmentToCore(const RoundedBox& b, Vec3 a, Vec3 e) {
    const Quat toLocal = b.rotation.conjugate();
    const Vec3 la = toLocal * (a - b.centre), le = toLocal * (e - b.centre);
    auto at = [&](float t) { return coreDistance(b, la + (le - la) * t); };
    constexpr float kGolden = 0.618034f;
    float lo = 0, hi = 1;
    float x1 = hi - kGolden * (hi - lo), x2 = lo + kGolden * (hi - lo);
    float f1 = at(x1), f2 = at(x2);
    for (int i = 0; i < 28; ++i) {
        if (f1 <= f2) {
            hi = x2, x2 = x1, f2 = f1;
            x1 = hi - kGolden * (hi - lo);
            f1 = at(x1);
        } else {
            lo = x1, x1 = x2, f1 = f2;
            x2 = lo + kGolden * (hi - lo);
            f2 = at(x2);
        }
    }
    return std::min({f1, f2, at(0), at(1)});
}

float pointToSegment(Vec3 p, Vec3 a, Vec3 e) {
    const Vec3 d = e - a;
    const float len2 = d.dot(d);
    const float t = len2 > 0 ? std::clamp((p - a).dot(d) / len2, 0.0f, 1.0f) : 0.0f;
    return distance(p, a + d * t);
}

// Whether the missile's box meets a soldier's collider.
bool meets(const RoundedBox& box, float boxReach, const Collider& c) {
    const ColliderGeometry g = c.geometry();
    switch (g.shape) {
    case ColliderShape::Capsule:
    case ColliderShape::Sphere: {
        const float half = g.shape == ColliderShape::Capsule ? std::max(0.0f, g.height * 0.5f - g.radius) : 0.0f;
        const Vec3 along = g.rotation * axisVector(g.axis) * half;
        const Vec3 a = g.position - along, e = g.position + along;
        const float reach = g.radius + box.margin;
        // Far from the box's centre by more than the box reaches: no need to look closer.
        if (pointToSegment(box.centre, a, e) > reach + boxReach) return false;
        return segmentToCore(box, a, e) <= reach;
    }
    case ColliderShape::Box: {
        // A box against a box: a corner of one inside the other.
        const RoundedBox other = roundedBox(g);
        const Quat toOther = other.rotation.conjugate();
        for (int i = 0; i < 8; ++i) {
            const Vec3 w = cornerOf(box, i);
            if (coreDistance(other, toOther * (w - other.centre)) <= box.margin + other.margin) return true;
        }
        return false;
    }
    case ColliderShape::Ground: return false;
    }
    return false;
}

// Whether the missile's box meets a ground collider: a corner of its core within its rounding
// of the surface (or of a ground box).
bool meetsGround(const RoundedBox& box, const Collider& c) {
    if (auto* ground = dynamic_cast<const GroundCollider*>(&c)) {
        const Bounds footprint = c.bounds();
        for (int i = 0; i < 8; ++i) {
            const Vec3 w = cornerOf(box, i);
            if (w.x < footprint.min.x || w.x > footprint.max.x || w.z < footprint.min.z || w.z > footprint.max.z) continue;
            if (w.y - box.margin <= ground->heightAt(w)) return true;
        }
        return false;
    }
    return meets(box, 0, c);
}

} // namespace

MissileFlights::MissileFlights(Game& game) : game_(game) {}
MissileFlights::~MissileFlights() = default;

MissileFlights* MissileFlights::of(Game& game) { return game.service<MissileFlights>(); }

MissileFlights& MissileFlights::install(Game& game) {
    if (MissileFlights* m = of(game)) return *m;
    SearchGrid::install(game);
    return game.addService(std::make_unique<MissileFlights>(game));
}

void MissileFlights::add(Arrow& missile) {
    colliders_.clear();
    missile.object().getComponents(colliders_);
    for (Collider* c : colliders_) c->setEnabled(false);
    colliders_.clear();
    missiles_.emplace_back(&missile);
}

void MissileFlights::runPhase(FramePhase phase) {
    if (phase != FramePhase::Physics) return;
    // Only a physics step moves missiles; without one nothing new is touched.
    Physics* physics = physicsOf(game_);
    if (!physics || physics->stepCount() == lastStep_) return;
    const uint64_t steps = physics->stepCount() - lastStep_;
    lastStep_ = physics->stepCount();
    SearchGrid* grid = SearchGrid::of(game_);
    const Vec3 gravity = physics->gravity();
    // By index: a missile told of a touch may make others (none do today), which land at the end.
    for (size_t i = 0; i < missiles_.size(); ++i)
        if (Arrow* m = missiles_[i].get(); m && m->inFlight())
            test(*m, grid, static_cast<int>(std::min<uint64_t>(steps, kMaxSteps)), gravity);
    std::erase_if(missiles_, [](const Ref<Arrow>& m) { return !m || !m->inFlight(); });
}

void MissileFlights::test(Arrow& missile, SearchGrid* grid, int steps, Vec3 gravity) {
    SceneObject& self = missile.object();
    if (!self.activeInHierarchy() || self.removing()) return;
    const BoxCollider* shape = self.getComponent<BoxCollider>();
    if (!shape) return;
    const RoundedBox now = roundedBox(shape->geometry());
    // A frame of several physics steps: the missile is looked at where each step left it, as
    // the physics world looked at its trigger. Each step before the last one is found from the
    // one after it (the position less that step's move, the velocity less its gravity: forces
    // come only with a step's start, so only the first step could have had one, and its pose is
    // found from the second's).
    Rigidbody* body = self.getComponent<Rigidbody>();
    if (!body || !body->isActiveAndEnabled() || body->isKinematic) steps = 1;
    const Vec3 g = body && body->useGravity ? gravity : Vec3{};
    Vec3 offset[kMaxSteps], velocity[kMaxSteps];
    Vec3 back, v = body ? body->velocity : Vec3{};
    for (int k = steps - 1; k >= 0; --k) {
        offset[k] = back, velocity[k] = v;
        back = back - v * Physics::kFixedStep;
        v = v - g * Physics::kFixedStep;
    }
    for (int k = 0; k < steps; ++k) {
        RoundedBox box = now;
        box.centre = now.centre + offset[k];
        if (!touches(missile, box, grid)) continue;
        const bool earlier = k < steps - 1;
        const Vec3 at = self.position(), going = body ? body->velocity : Vec3{};
        if (earlier) {
            self.setPosition(at + offset[k]);
            if (body) body->velocity = velocity[k];
        }
        // Told in the order the touched things were made, as the physics world tells its triggers.
        told_.assign(touched_.begin(), touched_.end());
        for (const Ref<SceneObject>& r : told_) {
            SceneObject* o = r.get();
            if (!o || !missile.isActiveAndEnabled()) continue;
            missile.onTriggerEnter(*o);
        }
        if (!missile.inFlight() || self.removing()) return;
        // Flown on (through its own side): the steps after this one took it where it is.
        if (earlier) {
            self.setPosition(at);
            if (body) body->velocity = going;
        }
    }
}

void MissileFlights::collidersOf(const SceneObject& o) {
    colliders_.clear();
    for (const auto& c : o.components()) {
        const uint32_t kind = c->kind().id;
        if (kind >= colliderKinds_.size()) colliderKinds_.resize(kind + 1, 0);
        uint8_t& is = colliderKinds_[kind];
        if (is == 0) is = dynamic_cast<Collider*>(c.get()) ? 1 : 2;
        if (is == 1) colliders_.push_back(static_cast<Collider*>(c.get()));
    }
}

bool MissileFlights::touches(const Arrow& missile, const RoundedBox& box, SearchGrid* grid) {
    const SceneObject& self = missile.object();
    const float boxReach = coreDistance(RoundedBox{{}, {}, {}, 0}, box.core) + box.margin;
    touched_.clear();
    // The ground first: what it is made of comes before the soldiers.
    World& world = game_.world();
    world.forEachWithTag(names::kBattleGround, [&](SceneObject& o) {
        collidersOf(o);
        for (Collider* c : colliders_)
            if (c->isActiveAndEnabled() && meetsGround(box, *c)) {
                touched_.push_back(&o);
                break;
            }
    });
    // Soldiers of the other side (of both when the shooter's side is not known): the missile's
    // own side it passes through either way.
    const std::string& own = missile.archerTag();
    for (std::string_view tag : {names::kKnight, names::kEnemy}) {
        if (tag == own) continue;
        near_.clear();
        if (grid) grid->near(tag, box.centre, boxReach + kSoldierReach, near_);
        else world.forEachWithTag(tag, [&](SceneObject& o) { near_.push_back(&o); });
        for (SceneObject* o : near_) {
            if (o == &self) continue;
            collidersOf(*o);
            for (Collider* c : colliders_)
                if (c->isActiveAndEnabled() && meets(box, boxReach, *c)) {
                    touched_.push_back(o);
                    break;
                }
        }
    }
    std::sort(touched_.begin(), touched_.end(), [](const SceneObject* a, const SceneObject* b) { return a->serial() < b->serial(); });
    return !touched_.empty();
}

} // namespace cb
