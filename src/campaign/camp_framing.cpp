#include "campaign/camp_framing.h"

#include "common/names.h"
#include "controls/camera_border_restrict.h"
#include "platform/core/reflection.h"
#include "platform/world/camera.h"
#include "platform/world/effects.h"
#include "platform/world/physics.h"

#include <algorithm>
#include <limits>

namespace cb {

namespace {

void grow(Vec3& lo, Vec3& hi, const Bounds& b) {
    lo = {std::min(lo.x, b.min.x), std::min(lo.y, b.min.y), std::min(lo.z, b.min.z)};
    hi = {std::max(hi.x, b.max.x), std::max(hi.y, b.max.y), std::max(hi.z, b.max.z)};
}

std::vector<Vec3> corners(Vec3 lo, Vec3 hi) {
    std::vector<Vec3> out;
    for (int i = 0; i < 8; ++i) out.push_back({(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z});
    return out;
}

} // namespace

void CampFraming::describe(Describer<CampFraming>& d) {
    d.field("viewMin", &CampFraming::viewMin, "lower left of the view left free by the interface (viewport fractions)")
        .field("viewMax", &CampFraming::viewMax, "upper right of the free view (viewport fractions)")
        .field("margin", &CampFraming::margin, "world units kept free round the player's castle's colliders")
        .field("panels", &CampFraming::panels,
               "names of the interface's objects over the field that the enemy's camp must stay clear of")
        .field("soldierHeight", &CampFraming::soldierHeight, "world units a soldier on a spawn point stands tall")
        .field("soldierRadius", &CampFraming::soldierRadius, "world units of a soldier's half width")
        .field("step", &CampFraming::step, "world units the camera steps back at a time")
        .field("maxSteps", &CampFraming::maxSteps, "steps back at most");
}

bool CampFraming::castleInView() const {
    const Camera* cam = object().getComponent<Camera>();
    if (!cam || !haveCastle_) return true;
    for (const Vec3& corner : corners(min_, max_)) {
        const Vec3 v = cam->worldToViewportPoint(corner);
        if (v.z <= 0 || v.x < viewMin.x || v.x > viewMax.x || v.y < viewMin.y || v.y > viewMax.y) return false;
    }
    return true;
}

bool CampFraming::clearOfPanels(const std::vector<Vec3>& points) const {
    const Camera* cam = object().getComponent<Camera>();
    if (!cam) return true;
    float x0 = std::numeric_limits<float>::max(), y0 = x0, x1 = -x0, y1 = -x0;
    for (const Vec3& p : points) {
        const Vec3 s = cam->worldToScreenPoint(p);
        if (s.z <= 0) return false;
        x0 = std::min(x0, s.x), y0 = std::min(y0, s.y), x1 = std::max(x1, s.x), y1 = std::max(y1, s.y);
    }
    if (x0 < 0 || y0 < 0 || x1 > cam->pixelWidth() || y1 > cam->pixelHeight()) return false;
    for (const UiRect& r : panelRects_)
        if (x1 > r.x && x0 < r.x + r.width && y1 > r.y && y0 < r.y + r.height) return false;
    return true;
}

bool CampFraming::enemyCampInView() const {
    return std::all_of(enemyCamp_.begin(), enemyCamp_.end(), [&](const std::vector<Vec3>& c) { return clearOfPanels(c); });
}

void CampFraming::start() {
    Camera* cam = object().getComponent<Camera>();
    if (!cam) return;
    // 1. The bounds of the player's castle as this level shows it, by its colliders.
    std::vector<Collider*> colliders;
    world().forEachWithTag(names::kPlayerCastle, [&](SceneObject& part) {
        colliders.clear();
        part.getComponentsInChildren<Collider>(colliders);
        for (const Collider* c : colliders) {
            if (c->isTrigger) continue;
            const Bounds b = c->bounds();
            if (!haveCastle_) min_ = b.min, max_ = b.max, haveCastle_ = true;
            grow(min_, max_, b);
        }
    });
    if (haveCastle_) {
        // Sideways and upwards: roofs, flags and towers' tops reach past the colliders there.
        min_ = min_ - Vec3{margin, 0, 0};
        max_ = max_ + Vec3{margin, margin, 0};
    }
    // 2. The enemy's camp: each castle part as drawn, and a soldier on each spawn point.
    std::vector<MeshRenderer*> meshes;
    float enemyX = 0;  // the middle of the enemy's castle across the field
    int enemyParts = 0;
    world().forEachWithTag(names::kEnemyCastle, [&](SceneObject& part) {
        enemyX += part.position().x;
        ++enemyParts;
        meshes.clear();
        part.getComponentsInChildren<MeshRenderer>(meshes);
        // Every shape's own box: one box round them all would put a banner's top over the part's
        // far edge, higher on the screen than anything drawn.
        std::vector<Vec3> points;
        for (const MeshRenderer* m : meshes) {
            const Bounds b = m->worldBounds();
            for (const Vec3& c : corners(b.min, b.max)) points.push_back(c);
        }
        if (!points.empty()) enemyCamp_.push_back(std::move(points));
    });
    if (enemyParts > 0) enemyX /= static_cast<float>(enemyParts);
    world().forEachWithTag(names::kEnemySpawnPosition, [&](SceneObject& spawn) {
        const Vec3 p = spawn.position(), side{soldierRadius, 0, soldierRadius};
        enemyCamp_.push_back(corners(p - side, p + side + Vec3{0, soldierHeight, 0}));
    });
    // The panels wherever they are, shown or not yet: the battle's panel waits behind the start
    // panel now.
    for (const SceneObject* o : world().allObjects())
        if (std::find(panels.begin(), panels.end(), o->name()) != panels.end()) panelRects_.push_back(screenRectOf(*o));

    // 3. Back along the view, a step at a time, until both fit or the bounds hold the camera.
    CameraBorderRestrict* limits = object().getComponent<CameraBorderRestrict>();
    auto bothInView = [&] {
        if (!castleInView()) return false;
        if (!limits) return enemyCampInView();
        // Where a pan to the enemy's side ends: as far along x toward the enemy's castle as the
        // bounds let the camera go.
        const Vec3 here = object().position();
        object().setPosition(here + Vec3{enemyX >= here.x ? 1e4f : -1e4f, 0, 0});
        limits->restrict();
        const bool clear = enemyCampInView();
        object().setPosition(here);
        return clear;
    };
    const Vec3 back = cam->viewRotation() * Vec3{0, 0, -1};
    for (int i = 0; i < maxSteps && !bothInView(); ++i) {
        const Vec3 before = object().position();
        object().setPosition(before + back * step);
        if (limits) limits->restrict();
        const Vec3 after = object().position();
        if (after.x == before.x && after.y == before.y && after.z == before.z) break;
    }
}

} // namespace cb
