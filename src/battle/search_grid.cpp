#include "battle/search_grid.h"

#include "platform/world/camera.h"
#include "platform/world/physics.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace cb {

namespace {
constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();
// Cells are at least this wide (world units): the soldiers' 2-unit question then looks at a
// handful of cells, and a crowded spot does not split into specks.
constexpr float kMinCell = 1.0f;
// Rounding allowance (relative to the size of the coordinates involved) for deciding that a cell
// cannot hold anything near enough; generous, since it only costs a look at one more ring.
constexpr float kRelativeSlack = 1e-5f;
} // namespace

struct SearchGrid::Grid {
    struct Item {
        Vec3 p;
        uint32_t order;  // index into `order`
    };

    std::string tag;
    bool built = false;
    uint64_t epoch = 0;
    const uint64_t* tagVersion = nullptr;  // the world's count of changes to the tag's objects
    uint64_t seenTagVersion = 0;

    std::vector<SceneObject*> order;  // search order
    std::vector<Item> items;          // by cell, then by search order
    std::vector<uint32_t> start;      // first item of each cell; one more entry at the end
    std::vector<uint32_t> fill;       // scratch of the build
    float minX = 0, minZ = 0, maxX = 0, maxZ = 0;
    float cell = 1, inv = 1;
    float magnitude = 0;  // largest coordinate of the bounds
    int cols = 0, rows = 0;

    // Monotone in x, and the same in the build and the questions; non-finite values go to the edge.
    int cellX(float x) const {
        float f = (x - minX) * inv;
        if (!(f >= 0)) return 0;
        if (f >= static_cast<float>(cols)) return cols - 1;
        return std::min(static_cast<int>(f), cols - 1);
    }
    int cellZ(float z) const {
        float f = (z - minZ) * inv;
        if (!(f >= 0)) return 0;
        if (f >= static_cast<float>(rows)) return rows - 1;
        return std::min(static_cast<int>(f), rows - 1);
    }
    float slack(Vec3 p, float d) const {
        return kRelativeSlack * (magnitude + std::abs(p.x) + std::abs(p.z) + d + cell) + kRelativeSlack;
    }
};

SearchGrid::SearchGrid(Game& game) : game_(game) {}
SearchGrid::~SearchGrid() = default;

SearchGrid* SearchGrid::of(Game& game) { return game.service<SearchGrid>(); }

SearchGrid& SearchGrid::install(Game& game) {
    if (SearchGrid* g = of(game)) return *g;
    return game.addService(std::make_unique<SearchGrid>(game));
}

void SearchGrid::runPhase(FramePhase) { ++epoch_; }
void SearchGrid::sceneLoaded() {
    ++epoch_;
    // A scene load may replace the world's objects wholesale; tag versions still count that,
    // but the lists of the old scene are no use to keep.
    for (auto& g : grids_) g->built = false;
}

bool SearchGrid::beginSearchPass() {
    // Answers depend on the tagged sets and on where objects stand; within one stretch of the
    // frame nothing moves, so while no tagged set changed a second pass would give the first
    // pass's answers again.
    bool same = passEpoch_ == epoch_ && passVersions_.size() == grids_.size();
    for (size_t i = 0; same && i < grids_.size(); ++i) same = passVersions_[i] == *grids_[i]->tagVersion;
    if (same) return false;
    passEpoch_ = epoch_;
    passVersions_.resize(grids_.size());
    for (size_t i = 0; i < grids_.size(); ++i) passVersions_[i] = *grids_[i]->tagVersion;
    ++passes_;
    return true;
}

void SearchGrid::endSearchPass() {
    // Grids made by the pass's searches take part in the next comparison.
    passVersions_.resize(grids_.size());
    for (size_t i = 0; i < grids_.size(); ++i) passVersions_[i] = *grids_[i]->tagVersion;
}

bool SearchGrid::stale(uint64_t epoch, size_t objects) const {
    return epoch != epoch_ || objects != game_.world().objectCount();
}

SearchGrid::Grid& SearchGrid::fresh(std::string_view tag) {
    Grid* g = nullptr;
    for (auto& candidate : grids_)
        if (candidate->tag == tag) {
            g = candidate.get();
            break;
        }
    if (!g) {
        grids_.push_back(std::make_unique<Grid>());
        g = grids_.back().get();
        g->tag = std::string(tag);
        g->tagVersion = &game_.world().tagVersion(tag);
    }
    if (!g->built || g->epoch != epoch_ || *g->tagVersion != g->seenTagVersion) build(*g);
    return *g;
}

void SearchGrid::build(Grid& g) {
    ++builds_;
    World& world = game_.world();
    g.built = true;
    g.epoch = epoch_;
    g.seenTagVersion = *g.tagVersion;
    g.order.clear();
    world.forEachWithTag(g.tag, [&](SceneObject& o) { g.order.push_back(&o); });
    const size_t n = g.order.size();
    g.items.resize(n);
    if (n == 0) {
        g.cols = g.rows = 0;
        g.start.assign(1, 0);
        return;
    }

    positions_.resize(n);
    bool any = false;
    float minX = 0, maxX = 0, minZ = 0, maxZ = 0;
    for (size_t i = 0; i < n; ++i) {
        Vec3 p = g.order[i]->position();
        positions_[i] = p;
        if (!std::isfinite(p.x) || !std::isfinite(p.z)) continue;
        if (!any) {
            minX = maxX = p.x;
            minZ = maxZ = p.z;
            any = true;
        } else {
            minX = std::min(minX, p.x);
            maxX = std::max(maxX, p.x);
            minZ = std::min(minZ, p.z);
            maxZ = std::max(maxZ, p.z);
        }
    }
    g.minX = minX;
    g.maxX = maxX;
    g.minZ = minZ;
    g.maxZ = maxZ;
    g.magnitude = std::max({std::abs(minX), std::abs(maxX), std::abs(minZ), std::abs(maxZ)});

    // About one object per cell, never more cells than twice the objects (plus a few).
    const double ex = static_cast<double>(maxX) - minX, ez = static_cast<double>(maxZ) - minZ;
    const double limit = 2.0 * static_cast<double>(n) + 64;
    double cell = std::max({static_cast<double>(kMinCell), std::sqrt(ex * ez / static_cast<double>(n)), ex / limit, ez / limit});
    double cols = std::floor(ex / cell) + 1, rows = std::floor(ez / cell) + 1;
    while (cols * rows > limit) {
        cell *= 1.5;
        cols = std::floor(ex / cell) + 1;
        rows = std::floor(ez / cell) + 1;
    }
    g.cell = static_cast<float>(cell);
    g.inv = 1.0f / g.cell;
    g.cols = static_cast<int>(cols);
    g.rows = static_cast<int>(rows);

    // Counting sort by cell; taking the objects in search order keeps each cell in search order.
    const size_t cells = static_cast<size_t>(g.cols) * static_cast<size_t>(g.rows);
    g.start.assign(cells + 1, 0);
    g.fill.resize(n);
    for (size_t i = 0; i < n; ++i) {
        uint32_t c = static_cast<uint32_t>(g.cellZ(positions_[i].z) * g.cols + g.cellX(positions_[i].x));
        g.fill[i] = c;
        ++g.start[c + 1];
    }
    for (size_t c = 0; c < cells; ++c) g.start[c + 1] += g.start[c];
    for (size_t i = 0; i < n; ++i) {
        uint32_t at = g.start[g.fill[i]]++;
        g.items[at] = {positions_[i], static_cast<uint32_t>(i)};
    }
    // The placing pass moved every start to the next cell's; put them back.
    for (size_t c = cells; c > 0; --c) g.start[c] = g.start[c - 1];
    g.start[0] = 0;
}

SceneObject* SearchGrid::earliestWithin(std::string_view tag, Vec3 p, float radius) {
    Grid& g = fresh(tag);
    if (g.order.empty() || !(radius >= 0)) return nullptr;
    const float reach = radius + g.slack(p, radius);
    if (p.x + reach < g.minX || p.x - reach > g.maxX || p.z + reach < g.minZ || p.z - reach > g.maxZ) {
        // Only objects with non-finite coordinates could lie outside the bounds, and they are
        // never within any distance.
        return nullptr;
    }
    const int x0 = g.cellX(p.x - reach), x1 = g.cellX(p.x + reach);
    const int z0 = g.cellZ(p.z - reach), z1 = g.cellZ(p.z + reach);
    uint32_t best = kNone;
    for (int z = z0; z <= z1; ++z)
        for (int x = x0; x <= x1; ++x) {
            size_t c = static_cast<size_t>(z) * static_cast<size_t>(g.cols) + static_cast<size_t>(x);
            for (uint32_t i = g.start[c], e = g.start[c + 1]; i < e; ++i) {
                const Grid::Item& it = g.items[i];
                if (it.order >= best) break;  // the rest of the cell comes later in search order
                if (distance(it.p, p) <= radius) {
                    best = it.order;
                    break;
                }
            }
        }
    return best == kNone ? nullptr : g.order[best];
}

void SearchGrid::near(std::string_view tag, Vec3 p, float radius, std::vector<SceneObject*>& out) {
    Grid& g = fresh(tag);
    if (g.order.empty() || !(radius >= 0)) return;
    const float reach = radius + g.slack(p, radius);
    if (p.x + reach < g.minX || p.x - reach > g.maxX || p.z + reach < g.minZ || p.z - reach > g.maxZ) return;
    const int x0 = g.cellX(p.x - reach), x1 = g.cellX(p.x + reach);
    const int z0 = g.cellZ(p.z - reach), z1 = g.cellZ(p.z + reach);
    const float r2 = radius * radius;
    for (int z = z0; z <= z1; ++z)
        for (int x = x0; x <= x1; ++x) {
            size_t c = static_cast<size_t>(z) * static_cast<size_t>(g.cols) + static_cast<size_t>(x);
            for (uint32_t i = g.start[c], e = g.start[c + 1]; i < e; ++i) {
                const Grid::Item& it = g.items[i];
                const float dx = it.p.x - p.x, dz = it.p.z - p.z;
                if (dx * dx + dz * dz <= r2) out.push_back(g.order[it.order]);
            }
        }
}

SceneObject* SearchGrid::nearest(std::string_view tag, Vec3 p) { return nearestOr(tag, p, -1); }

SceneObject* SearchGrid::earliestWithinOrNearest(std::string_view tag, Vec3 p, float radius) {
    return nearestOr(tag, p, radius);
}

SceneObject* SearchGrid::nearestOr(std::string_view tag, Vec3 p, float radius) {
    Grid& g = fresh(tag);
    if (g.order.empty()) return nullptr;
    // One walk outwards in rings of cells answers both questions: the nearest object, and the
    // earliest within `radius` (none when the radius is negative). Once something within the
    // radius is seen, the answer is the earliest of those, and only the cells within reach are
    // left to look at, for earlier ones.
    const bool withRadius = radius >= 0;
    const int cx = g.cellX(p.x), cz = g.cellZ(p.z);
    float bestD = std::numeric_limits<float>::infinity();
    uint32_t best = kNone;
    uint32_t within = kNone;
    // What the cells still to be looked at must come within: the radius once something within
    // it was seen, else the nearest distance so far (with the rounding allowance).
    float reach = std::numeric_limits<float>::infinity();
    auto narrow = [&] {
        const float needed = within != kNone ? radius : bestD;
        reach = needed + g.slack(p, needed);
    };
    auto visit = [&](int x, int z) {
        size_t c = static_cast<size_t>(z) * static_cast<size_t>(g.cols) + static_cast<size_t>(x);
        const uint32_t e = g.start[c + 1];
        if (g.start[c] == e) return;
        if (best != kNone) {
            // A cell wholly farther (horizontally) than the reach holds nothing that could win.
            const float x0 = g.minX + static_cast<float>(x) * g.cell, z0 = g.minZ + static_cast<float>(z) * g.cell;
            const float dx = std::max({0.0f, x0 - p.x, p.x - (x0 + g.cell)});
            const float dz = std::max({0.0f, z0 - p.z, p.z - (z0 + g.cell)});
            if (dx > reach || dz > reach || std::sqrt(dx * dx + dz * dz) > reach) return;
        }
        if (within != kNone) {
            for (uint32_t i = g.start[c]; i < e; ++i) {
                const Grid::Item& it = g.items[i];
                if (it.order >= within) break;  // the rest of the cell comes later in search order
                if (distance(it.p, p) <= radius) {
                    within = it.order;
                    break;
                }
            }
            return;
        }
        const uint32_t bestBefore = best, withinBefore = within;
        for (uint32_t i = g.start[c]; i < e; ++i) {
            const Grid::Item& it = g.items[i];
            float d = distance(it.p, p);
            // Strictly nearer wins; an equal distance goes to the earlier object.
            if (d < bestD || (d == bestD && best != kNone && it.order < best)) {
                bestD = d;
                best = it.order;
            }
            if (withRadius && d <= radius && it.order < within) within = it.order;
        }
        if (best != bestBefore || within != withinBefore) narrow();
    };
    for (int k = 0;; ++k) {
        const int xa = cx - k, xb = cx + k, za = cz - k, zb = cz + k;
        if (k == 0) {
            visit(cx, cz);
        } else {
            const int xl = std::max(xa, 0), xr = std::min(xb, g.cols - 1);
            if (za >= 0)
                for (int x = xl; x <= xr; ++x) visit(x, za);
            if (zb < g.rows)
                for (int x = xl; x <= xr; ++x) visit(x, zb);
            const int zl = std::max(za + 1, 0), zr = std::min(zb - 1, g.rows - 1);
            if (xa >= 0)
                for (int z = zl; z <= zr; ++z) visit(xa, z);
            if (xb < g.cols)
                for (int z = zl; z <= zr; ++z) visit(xb, z);
        }
        if (xa <= 0 && xb >= g.cols - 1 && za <= 0 && zb >= g.rows - 1) break;  // every cell seen
        if (best == kNone) continue;
        // Everything not yet seen lies in the grid's cells outside the square seen: left or right
        // of it, or above or below it. Each part is at least this far away horizontally (and so
        // at least this far in space); a point outside the grid is far from all of them.
        const float left = g.minX + static_cast<float>(std::max(xa, 0)) * g.cell;
        const float right = g.minX + static_cast<float>(std::min(xb, g.cols - 1) + 1) * g.cell;
        const float bottom = g.minZ + static_cast<float>(std::max(za, 0)) * g.cell;
        const float top = g.minZ + static_cast<float>(std::min(zb, g.rows - 1) + 1) * g.cell;
        const float outX = std::max({0.0f, g.minX - p.x, p.x - (g.minX + static_cast<float>(g.cols) * g.cell)});
        const float outZ = std::max({0.0f, g.minZ - p.z, p.z - (g.minZ + static_cast<float>(g.rows) * g.cell)});
        auto apart = [](float a, float b) { return std::sqrt(a * a + b * b); };
        float gap = std::numeric_limits<float>::infinity();
        if (xa > 0) gap = std::min(gap, apart(std::max(0.0f, p.x - left), outZ));
        if (xb < g.cols - 1) gap = std::min(gap, apart(std::max(0.0f, right - p.x), outZ));
        if (za > 0) gap = std::min(gap, apart(std::max(0.0f, p.z - bottom), outX));
        if (zb < g.rows - 1) gap = std::min(gap, apart(std::max(0.0f, top - p.z), outX));
        // With something within the radius seen, the nearest is within it too; what is left to
        // find is an earlier object within the radius.
        const float needed = within != kNone ? radius : bestD;
        if (gap > needed + g.slack(p, needed)) break;
    }
    if (within != kNone) return g.order[within];
    return best == kNone ? nullptr : g.order[best];
}

std::span<SceneObject* const> SearchGrid::inSearchOrder(std::string_view tag) { return fresh(tag).order; }

Camera* SearchGrid::mainCamera() {
    // The main camera is the first active object tagged for it: looked up again when that tag's
    // objects change (or the frame moved on, as a camera component may have been added).
    if (!cameraVersion_) cameraVersion_ = &game_.world().tagVersion(Camera::kMainTag);
    if (cameraEpoch_ != epoch_ || *cameraVersion_ != cameraSeen_) {
        camera_ = Ref<Camera>(Camera::mainOf(game_));
        cameraEpoch_ = epoch_;
        cameraSeen_ = *cameraVersion_;
    }
    return camera_.get();
}

const std::optional<SearchGrid::PointerHit>& SearchGrid::pointerHit() {
    if (stale(pointerEpoch_, pointerObjects_)) {
        pointer_.reset();
        if (physicsOf(game_)) {
            Game::Scope scope(game_);
            if (auto hit = raycastFromPointer())
                pointer_ = PointerHit{hit->object ? hit->object->ref() : Ref<SceneObject>(), hit->point};
        }
        pointerEpoch_ = epoch_;
        pointerObjects_ = game_.world().objectCount();
    }
    return pointer_;
}

} // namespace cb
