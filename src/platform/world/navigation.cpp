#include "platform/world/navigation.h"
#include "platform/core/prefetch.h"
#include "platform/core/reflection.h"

#include "platform/world/physics.h"

#include <DetourCommon.h>
#include <DetourCrowd.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#include <Recast.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>

namespace cb {

namespace {

constexpr std::array<EnumName<ObstacleShape>, 2> kObstacleShapes{{
    {ObstacleShape::Box, "Box"},
    {ObstacleShape::Capsule, "Capsule"},
}};
constexpr std::array<EnumName<AvoidanceQuality>, 5> kAvoidance{{
    {AvoidanceQuality::None, "None"},
    {AvoidanceQuality::Low, "Low"},
    {AvoidanceQuality::Medium, "Medium"},
    {AvoidanceQuality::Good, "Good"},
    {AvoidanceQuality::High, "High"},
}};

constexpr unsigned short kWalkFlag = 1;
// An agent this close to its destination (metres) has arrived even with a stopping distance of 0.
constexpr float kArrivalSlack = 0.05f;
// An object this far (metres) from where the crowd last put it has been moved by code.
constexpr float kMovedByCode = 1e-3f;
// Largest agent radius the crowd's neighbour grid is tuned for; larger agents still work.
constexpr float kCrowdRadius = 2.0f;
constexpr int kInitialCrowd = 256;
// A destination that moves by less than this share of the distance still to go (and by less
// than kMinReplan metres) keeps the path the agent walks: re-planning for every small move of a
// chased target costs a path search each frame and changes nothing one can see.
constexpr float kReplanShare = 0.1f;
constexpr float kMinReplan = 0.5f;
// A destination this close beyond the stopping distance, with a straight line to it over the
// mesh, is steered to directly (a velocity toward it) instead of along a planned path.
constexpr float kDirectRange = 3.0f;
// The straight line to a directly steered destination is looked at again after this many frames
// (sooner when the destination moved by kMinReplan or more).
constexpr uint32_t kLineCheckFrames = 10;
// How far beyond its radius the wall search around a target looks, so that a target that moves
// a little can be known to stay clear of walls without a new search.
constexpr float kWallSearchSlack = 1.0f;

// Recast and Detour take points as three floats in a row, in the order x, y, z.
void toF(Vec3 v, float* out) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}
Vec3 fromF(const float* f) { return {f[0], f[1], f[2]}; }

// Convex hull of points in the plane (monotone chain), counter-clockwise seen from +y in Recast's
// x/z convention.
std::vector<Vec2> convexHull(std::vector<Vec2> p) {
    // Sorting by x, then y, gives the order the chains below rely on and puts equal points side by
    // side, which std::unique needs.
    std::sort(p.begin(), p.end(), [](Vec2 a, Vec2 b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    p.erase(std::unique(p.begin(), p.end()), p.end());
    // One point or a line has no area; build() passes over such a footprint.
    if (p.size() < 3) return p;
    // Positive when o, a, b turn left. The loops drop the middle point at 0 too, so points along a
    // straight edge do not become corners.
    auto cross = [](Vec2 o, Vec2 a, Vec2 b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); };
    // A point enters each of the two chains at most once, so twice the count is room enough.
    std::vector<Vec2> h(p.size() * 2);
    size_t k = 0;
    // Lower chain, from left to right. For the corners of a unit square it leaves (0,0), (1,0),
    // (1,1): (0,1) is dropped when (1,0) turns right.
    for (size_t i = 0; i < p.size(); ++i) {
        while (k >= 2 && cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
        h[k++] = p[i];
    }
    // Upper chain, from right to left. `t` keeps the loop from popping the lower chain's last
    // point, where this chain starts. For the unit square it adds (0,1) and then (0,0).
    for (size_t i = p.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && cross(h[k - 2], h[k - 1], p[i - 1]) <= 0) --k;
        h[k++] = p[i - 1];
    }
    // The upper chain ends on the very first point again, so the last entry is dropped: five
    // entries become the square's four corners.
    h.resize(k - 1);
    return h;
}

// Build errors from Recast go to the game's log.
class BuildContext final : public rcContext {
public:
    // `true` switches the context's logging on; without it doLog() would not be called.
    BuildContext() : rcContext(true) {}
    std::string errors;

protected:
    // Keeps errors and drops warnings and progress messages. Several errors are joined, so "a" and
    // "b" become "a; b", which build() appends to its reason for failing.
    void doLog(const rcLogCategory category, const char* msg, const int len) override {
        if (category == RC_LOG_ERROR) {
            if (!errors.empty()) errors += "; ";
            errors.append(msg, static_cast<size_t>(len));
        }
    }
};

// Deleter that carries the library's own free function as a template argument. These objects come
// from the rcAlloc and dtAlloc functions, so plain delete must not be used on them.
template <class T, void (*F)(T*)> struct Free {
    void operator()(T* p) const { F(p); }
};
using HeightfieldPtr = std::unique_ptr<rcHeightfield, Free<rcHeightfield, rcFreeHeightField>>;
using CompactPtr = std::unique_ptr<rcCompactHeightfield, Free<rcCompactHeightfield, rcFreeCompactHeightfield>>;
using ContourPtr = std::unique_ptr<rcContourSet, Free<rcContourSet, rcFreeContourSet>>;
using PolyMeshPtr = std::unique_ptr<rcPolyMesh, Free<rcPolyMesh, rcFreePolyMesh>>;
using DetailPtr = std::unique_ptr<rcPolyMeshDetail, Free<rcPolyMeshDetail, rcFreePolyMeshDetail>>;
using NavMeshPtr = std::unique_ptr<dtNavMesh, Free<dtNavMesh, dtFreeNavMesh>>;
using QueryPtr = std::unique_ptr<dtNavMeshQuery, Free<dtNavMeshQuery, dtFreeNavMeshQuery>>;
using CrowdPtr = std::unique_ptr<dtCrowd, Free<dtCrowd, dtFreeCrowd>>;

// An obstacle's footprint as Recast marks it: a convex polygon (x, y, z per corner) and the
// height range it stands in.
struct Footprint {
    std::vector<float> verts;
    float lo = 0, hi = 0;
};

// Bump when the mesh build changes what it makes of the same inputs: every prebuilt tile is then
// out of date.
constexpr uint64_t kBuildRecipe = 1;

// FNV-1a over the bytes of everything the build reads, so that a prebuilt tile can tell whether
// it was made from the same scene: the recipe, the surface settings, every ground triangle and
// every obstacle footprint.
struct InputHash {
    uint64_t h = 1469598103934665603ull;
    void bytes(const void* p, size_t n) {
        auto* b = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < n; ++i) {
            h ^= b[i];
            h *= 1099511628211ull;
        }
    }
    template <class T> void value(T v) { bytes(&v, sizeof v); }
};

uint64_t buildInputHash(const NavMeshSurface& s, const std::vector<Vec3>& tris, const std::vector<Footprint>& footprints) {
    InputHash h;
    h.value(kBuildRecipe);
    h.value(Navigation::kMaxCells);
    for (float f : {s.agentRadius, s.agentHeight, s.maxClimb, s.maxSlope, s.cellSize, s.cellHeight}) h.value(f);
    h.value(static_cast<uint64_t>(tris.size()));
    for (Vec3 v : tris) {
        h.value(v.x);
        h.value(v.y);
        h.value(v.z);
    }
    h.value(static_cast<uint64_t>(footprints.size()));
    for (const Footprint& f : footprints) {
        h.value(static_cast<uint64_t>(f.verts.size()));
        h.bytes(f.verts.data(), f.verts.size() * sizeof(float));
        h.value(f.lo);
        h.value(f.hi);
    }
    return h.h;
}

// The prebuilt tile file: a magic and a count, then for each tile its input hash, its size, a
// hash of its bytes and the Detour tile itself. A scene whose ground depends on stored state (which
// obstacles stand) has one tile for each ground it can have. Detour trusts a tile's inner counts,
// so only a tile whose bytes are exactly as written reaches it.
constexpr char kTileMagic[8] = {'C', 'B', 'N', 'A', 'V', 'T', '0', '2'};
constexpr size_t kMaxTileBytes = 64u << 20;
constexpr uint64_t kMaxTilesPerFile = 256;

struct StoredTile {
    uint64_t hash = 0;
    std::vector<unsigned char> data;
};

struct PrebuiltTile {
    bool found = false;   // the file is there (readable or not)
    bool matched = false; // it holds a sound tile made from the wanted input
    bool damaged = false; // it could not be read as a whole
    std::vector<unsigned char> data;
};

// Every tile of a file; false when the file is missing (`found` false) or cannot be read whole.
bool readTileFile(const std::string& file, std::vector<StoredTile>& tiles, bool& found) {
    tiles.clear();
    found = false;
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) return false;
    found = true;
    char magic[8];
    uint64_t count = 0;
    bool ok = std::fread(magic, 1, 8, f) == 8 && std::memcmp(magic, kTileMagic, 8) == 0 &&
              std::fread(&count, sizeof count, 1, f) == 1 && count > 0 && count <= kMaxTilesPerFile;
    for (uint64_t i = 0; ok && i < count; ++i) {
        uint64_t hash = 0, size = 0, sum = 0;
        ok = std::fread(&hash, sizeof hash, 1, f) == 1 && std::fread(&size, sizeof size, 1, f) == 1 &&
             std::fread(&sum, sizeof sum, 1, f) == 1 && size > 0 && size <= kMaxTileBytes;
        if (!ok) break;
        StoredTile t;
        t.hash = hash;
        t.data.resize(static_cast<size_t>(size));
        ok = std::fread(t.data.data(), 1, t.data.size(), f) == t.data.size();
        if (ok) {
            InputHash check;
            check.bytes(t.data.data(), t.data.size());
            ok = check.h == sum;
        }
        if (ok) tiles.push_back(std::move(t));
    }
    ok = ok && std::fgetc(f) == EOF;
    std::fclose(f);
    if (!ok) tiles.clear();
    return ok;
}

PrebuiltTile readPrebuiltTile(const std::string& file, uint64_t wanted) {
    PrebuiltTile t;
    std::vector<StoredTile> tiles;
    const bool whole = readTileFile(file, tiles, t.found);
    t.damaged = t.found && !whole;
    for (StoredTile& s : tiles)
        if (s.hash == wanted) {
            t.matched = true;
            t.data = std::move(s.data);
            break;
        }
    return t;
}

bool writeTileFile(const std::string& file, const std::vector<StoredTile>& tiles, std::string& error) {
    // Written beside and renamed over, so that a reader never sees half a file.
    const std::string part = file + ".part";
    std::FILE* f = std::fopen(part.c_str(), "wb");
    if (!f) {
        error = "cannot write " + part;
        return false;
    }
    const uint64_t count = tiles.size();
    bool ok = std::fwrite(kTileMagic, 1, 8, f) == 8 && std::fwrite(&count, sizeof count, 1, f) == 1;
    for (const StoredTile& t : tiles) {
        const uint64_t n = t.data.size();
        InputHash sum;
        sum.bytes(t.data.data(), t.data.size());
        ok = ok && std::fwrite(&t.hash, sizeof t.hash, 1, f) == 1 && std::fwrite(&n, sizeof n, 1, f) == 1 &&
             std::fwrite(&sum.h, sizeof sum.h, 1, f) == 1 && std::fwrite(t.data.data(), 1, t.data.size(), f) == t.data.size();
    }
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(part.c_str(), file.c_str()) != 0) {
        std::remove(part.c_str());
        error = "cannot write " + file;
        return false;
    }
    return true;
}

} // namespace

std::span<const EnumName<ObstacleShape>> enumNames(ObstacleShape) { return kObstacleShapes; }
std::span<const EnumName<AvoidanceQuality>> enumNames(AvoidanceQuality) { return kAvoidance; }

// ---------------------------------------------------------------------------------------------
// Components

void NavMeshSurface::describe(Describer<NavMeshSurface>& d) {
    d.field("includeChildren", &NavMeshSurface::includeChildren, "the children's colliders are ground too")
        .field("agentRadius", &NavMeshSurface::agentRadius, "the mesh keeps this far from walls, metres")
        .field("agentHeight", &NavMeshSurface::agentHeight, "clearance under overhangs, metres")
        .field("maxClimb", &NavMeshSurface::maxClimb, "highest step walked up, metres")
        .field("maxSlope", &NavMeshSurface::maxSlope, "steepest walkable slope, degrees")
        .field("cellSize", &NavMeshSurface::cellSize, "horizontal build resolution, metres")
        .field("cellHeight", &NavMeshSurface::cellHeight, "vertical build resolution, metres")
        .field("prebuilt", &NavMeshSurface::prebuilt,
               "the mesh may come from the scene's prebuilt tile (off: always built at the load, no tile kept)")
        .check([](const NavMeshSurface& s, const RecordCheck& c) {
            if (std::string why = s.settingsFault(); !why.empty()) {
                size_t colon = why.find(": ");
                c.fault(why.substr(0, colon), why.substr(colon + 2));
            }
        });
}

std::string NavMeshSurface::settingsFault() const {
    auto num = [](float v) {
        std::ostringstream o;
        o << v;
        return o.str();
    };
    auto within = [](float v, float lo, float hi) { return std::isfinite(v) && v >= lo && v <= hi; };
    struct Bound {
        const char* name;
        float value, lo, hi;
        const char* unit;
    };
    for (const Bound& b : {Bound{"cellSize", cellSize, kMinCell, kMaxCell, "metres"},
                           Bound{"cellHeight", cellHeight, kMinCell, kMaxCell, "metres"},
                           Bound{"maxSlope", maxSlope, 0, 89, "degrees"},
                           Bound{"agentRadius", agentRadius, 0, kMaxAgentSize, "metres"},
                           Bound{"agentHeight", agentHeight, 0.1f, kMaxAgentSize, "metres"},
                           Bound{"maxClimb", maxClimb, 0, kMaxAgentSize, "metres"}})
        if (!within(b.value, b.lo, b.hi))
            return std::string(b.name) + ": must be from " + num(b.lo) + " to " + num(b.hi) + " " + b.unit + ", got " + num(b.value);
    struct Across {
        const char* name;
        float value, cell;
    };
    for (const Across& a : {Across{"agentRadius", agentRadius, cellSize}, Across{"agentHeight", agentHeight, cellHeight},
                            Across{"maxClimb", maxClimb, cellHeight}})
        if (a.value / a.cell > static_cast<float>(kMaxCellsAcrossAgent))
            return std::string(a.name) + ": " + num(a.value) + " metres is more than " + std::to_string(kMaxCellsAcrossAgent) +
                   " cells of " + num(a.cell) + " m";
    return {};
}

void NavMeshObstacle::describe(Describer<NavMeshObstacle>& d) {
    d.field("shape", &NavMeshObstacle::shape, "Box or Capsule")
        .field("center", &NavMeshObstacle::center, "in the object's space")
        .within(-kMaxSize, kMaxSize)
        .field("size", &NavMeshObstacle::size, "Box edge lengths in the object's units")
        .within(0, kMaxSize)
        .field("radius", &NavMeshObstacle::radius, "Capsule radius")
        .within(0, kMaxSize)
        .field("height", &NavMeshObstacle::height, "Capsule height")
        .within(0, kMaxSize);
}

// Moves the shape's outline points into the world, notes their lowest and highest y, and takes the
// convex hull of their x and z. A tilted shape is thus covered by its whole outline seen from
// above. In the polygon, a point's y member holds world z.
void NavMeshObstacle::footprint(std::vector<Vec2>& polygon, float& minY, float& maxY) const {
    const SceneObject& o = object();
    std::vector<Vec2> points;
    // Starts from the opposite extremes, so that the first point added sets both bounds.
    minY = std::numeric_limits<float>::max();
    maxY = std::numeric_limits<float>::lowest();
    auto add = [&](Vec3 local) {
        Vec3 w = o.transformPoint(local);
        points.push_back({w.x, w.z});
        minY = std::min(minY, w.y);
        maxY = std::max(maxY, w.y);
    };
    if (shape == ObstacleShape::Box) {
        Vec3 h = size * 0.5f;
        // The three low bits of i pick the sign on each axis: i = 5 has bits 1 and 4 set and gives
        // the corner +x, -y, +z.
        for (int i = 0; i < 8; ++i) add(center + Vec3{i & 1 ? h.x : -h.x, i & 2 ? h.y : -h.y, i & 4 ? h.z : -h.z});
    } else {
        // A sixteen-sided prism around the capsule (object units; the transform scales it).
        constexpr int kSides = 16;
        // A capsule is at least as tall as its two caps: radius 0.5 with height 0.6 gives a half
        // height of 0.5, not 0.3.
        float half = std::max(height * 0.5f, radius);
        for (int i = 0; i < kSides; ++i) {
            float a = 2 * kPi * static_cast<float>(i) / kSides;
            // Corners placed on the circle would let the prism's sides cut into it. Dividing by
            // cos(pi / 16), about 0.981, moves them out until the sides touch the circle: radius
            // 0.5 puts corners at about 0.51.
            Vec3 ring{std::cos(a) * radius / std::cos(kPi / kSides), 0, std::sin(a) * radius / std::cos(kPi / kSides)};
            add(center + ring + Vec3{0, -half, 0});
            add(center + ring + Vec3{0, half, 0});
        }
    }
    polygon = convexHull(std::move(points));
}

void NavMeshAgent::describe(Describer<NavMeshAgent>& d) {
    d.field("speed", &NavMeshAgent::speed, "top speed, metres per second")
        .within(0, kMaxSpeed)
        .field("acceleration", &NavMeshAgent::acceleration, "metres per second squared")
        .within(0, kMaxAcceleration)
        .field("angularSpeed", &NavMeshAgent::angularSpeed, "turning, degrees per second")
        .within(0, kMaxTurn)
        .field("radius", &NavMeshAgent::radius, "metres")
        .within(0, kMaxRadius)
        .field("height", &NavMeshAgent::height, "metres")
        .within(0, kMaxHeight)
        .field("stoppingDistance", &NavMeshAgent::stoppingDistance, "stops this close to the destination, metres")
        .within(0, kMaxStoppingDistance)
        .field("isStopped", &NavMeshAgent::isStopped, "holds still, keeping the destination")
        .field("updateRotation", &NavMeshAgent::updateRotation, "turns to face where it walks")
        .field("avoidance", &NavMeshAgent::avoidance, "how carefully it steers round others: None, Low, Medium, Good, High")
        .field("separationWeight", &NavMeshAgent::separationWeight, "how hard it keeps apart from others")
        .within(0, kMaxSeparation);
}

// Records the wish and nothing more; the crowd hears of it in the next step, when the version
// differs from the one last seen. Setting the same target again also counts as new. pathPending_
// is set at once, so code that asks before that step sees a path under way.
void NavMeshAgent::setDestination(Vec3 target) {
    destination_ = target;
    hasDestination_ = true;
    pathPending_ = true;
    ++destinationVersion_;
}

// The raised version makes the next step take up "no destination" and clear the crowd's target.
void NavMeshAgent::resetPath() {
    hasDestination_ = false;
    hasPath_ = false;
    pathPending_ = false;
    ++destinationVersion_;
}

// The next step finds the object away from where the crowd last put it, places the agent afresh
// there and requests its destination again.
void NavMeshAgent::warp(Vec3 position) { object().setPosition(position); }

// In a world without a game, or a game without navigation, the agent gets no slot and nothing
// moves it.
void NavMeshAgent::awake() {
    if (Game* g = world().game())
        if (Navigation* n = navigationOf(*g)) n->addAgent(*this);
}

// The service's record holds a plain pointer to this agent, so the record has to go before the
// agent does.
void NavMeshAgent::onDestroy() {
    if (Game* g = world().game())
        if (Navigation* n = navigationOf(*g)) n->removeAgent(*this);
}

// ---------------------------------------------------------------------------------------------
// The service

struct Navigation::Impl {
    // Path: a move target the crowd plans a path to. Direct: a close destination in plain sight,
    // steered to by velocity, with no path to plan.
    enum class Steering { None, Path, Direct };

    struct AgentRec {
        Ref<NavMeshAgent> ref;
        NavMeshAgent* agent = nullptr;
        SceneObject* object = nullptr;  // the agent's (a component's object never changes)
        int crowdIndex = -1;
        uint32_t seenVersion = 0;
        bool seenStopped = false;
        bool arrived = false;
        Vec3 lastWritten;
        dtCrowdAgentParams params{};
        uint32_t retryFrame = 0;  // an agent off the mesh tries again from this frame on
        // How the crowd is asked to take the agent to its destination, and what was asked last.
        Steering steering = Steering::None;
        Vec3 askedPoint;      // the destination as the game gave it
        dtPolyRef askedRef = 0;  // the polygon of the crowd's target
        Vec3 askedTarget;     // the crowd's target (on the mesh, clear of walls)
        float askedWall = 0;  // the target's distance to the nearest wall (searched up to the radius)
        uint32_t lineFrame = 0;  // when the straight line to a close destination was last checked
        // The heading (degrees about y) the agent's object was last turned to, and the rotation
        // that left it with; the next turn starts from the heading while the object still has
        // that rotation.
        float heading = 0;
        Quat headingRotation{0, 0, 0, 0};  // none yet: no rotation is all zeros
    };

    NavMeshPtr mesh;
    QueryPtr query;
    CrowdPtr crowd;
    int crowdCapacity = 0;
    int polygons = 0;
    std::vector<std::unique_ptr<AgentRec>> agents;  // by slot
    std::vector<uint32_t> freeSlots;
    size_t liveAgents = 0;
    bool loggedNoMesh = false;
    uint32_t frame = 0;
    uint64_t inputHash = 0;     // of what the last build read (buildInputHash)
    bool hasInputHash = false;  // the scene has walkable ground
    bool prebuiltWanted = true; // its surface takes a prebuilt tile
    bool fromPrebuilt = false;  // the mesh came from the scene's prebuilt tile
    std::string buildFault;     // why the last build stopped (empty: it did not, or no ground)
    uint64_t pathRequests = 0;
    double crowdMs = 0;  // the last crowd update's wall-clock time

    bool adopt(const std::vector<unsigned char>& bytes);

    static dtCrowdAgentParams paramsOf(const NavMeshAgent& a) {
        dtCrowdAgentParams p{};
        // Held to the bounds whatever code wrote into the fields (NaN counts as the low end).
        auto held = [](float v, float lo, float hi) { return v >= lo ? std::min(v, hi) : lo; };
        p.radius = held(a.radius, 0.01f, NavMeshAgent::kMaxRadius);
        p.height = held(a.height, 0.01f, NavMeshAgent::kMaxHeight);
        p.maxAcceleration = held(a.acceleration, 0, NavMeshAgent::kMaxAcceleration);
        p.maxSpeed = held(a.speed, 0, NavMeshAgent::kMaxSpeed);
        p.collisionQueryRange = p.radius * 12;
        p.pathOptimizationRange = p.radius * 30;
        p.separationWeight = held(a.separationWeight, 0, NavMeshAgent::kMaxSeparation);
        p.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO | DT_CROWD_SEPARATION;
        if (a.avoidance != AvoidanceQuality::None) {
            p.updateFlags |= DT_CROWD_OBSTACLE_AVOIDANCE;
            p.obstacleAvoidanceType = static_cast<unsigned char>(static_cast<int>(a.avoidance) - 1);
        }
        return p;
    }
    static bool sameParams(const dtCrowdAgentParams& a, const dtCrowdAgentParams& b) {
        return a.radius == b.radius && a.height == b.height && a.maxAcceleration == b.maxAcceleration &&
               a.maxSpeed == b.maxSpeed && a.separationWeight == b.separationWeight && a.updateFlags == b.updateFlags &&
               a.obstacleAvoidanceType == b.obstacleAvoidanceType;
    }

    // Replaces the crowd by an empty one on the current mesh. Indices into the old crowd mean
    // nothing afterwards, so callers pair this with resetAll().
    bool makeCrowd(int capacity) {
        crowd.reset(dtAllocCrowd());
        if (!crowd || !crowd->init(capacity, kCrowdRadius, mesh.get())) {
            crowd.reset();
            return false;
        }
        crowdCapacity = capacity;
        // Avoidance presets, from cheap to careful.
        dtObstacleAvoidanceParams p;
        // Starts from the library's own values in preset 0, so that the weights not set below keep
        // their defaults.
        std::memcpy(&p, crowd->getObstacleAvoidanceParams(0), sizeof(p));
        const int presets[4][3] = {{5, 2, 1}, {5, 3, 2}, {7, 2, 3}, {7, 3, 3}};
        for (int i = 0; i < 4; ++i) {
            p.velBias = 0.5f;
            p.adaptiveDivs = static_cast<unsigned char>(presets[i][0]);
            p.adaptiveRings = static_cast<unsigned char>(presets[i][1]);
            p.adaptiveDepth = static_cast<unsigned char>(presets[i][2]);
            crowd->setObstacleAvoidanceParams(i, &p);
        }
        return true;
    }

    // Nearest point of the mesh within a horizontal reach, trying small boxes first.
    bool nearest(Vec3 p, float reach, dtPolyRef& ref, Vec3& out) const {
        // Without a mesh there is no query, so searches fail here and callers need no test of
        // their own.
        if (!query) return false;
        dtQueryFilter filter;
        float c[3], found[3];
        toF(p, c);
        // Small boxes keep the common case cheap. A reach of 3.6 tries 2 and then 3.6; a reach of
        // 1 tries 1 alone.
        for (float r : {2.0f, 20.0f, reach}) {
            if (r > reach) r = reach;
            // The box extends at least 4 m up and down, so a short horizontal reach still finds
            // ground well below or above the point.
            float ext[3] = {r, std::max(4.0f, r), r};
            ref = 0;
            // Detour reports success for a box without polygons too; `ref` staying 0 is what tells
            // that nothing was found.
            if (dtStatusSucceed(query->findNearestPoly(c, ext, &filter, &ref, found)) && ref) {
                out = fromF(found);
                // The box search may find a farther polygon corner first; check the reach.
                Vec3 d = out - p;
                // Height does not count towards the reach. With a reach of 10, a point 9 m away in
                // both x and z lies inside the box but about 12.7 m off, and is refused.
                if (std::sqrt(d.x * d.x + d.z * d.z) <= reach + 1e-3f) return true;
            }
            if (r >= reach) break;
        }
        return false;
    }

    // Moves a point of the mesh away from the mesh's edge until an agent of this radius fits
    // there: the crowd keeps agents a radius from the edge, so closer points are never reached.
    // `wall` gets the distance from the final point to the nearest wall, as far as the search
    // looked (at least the radius when the point was moved).
    void standable(dtPolyRef& ref, Vec3& p, float radius, float& wall) const {
        dtQueryFilter filter;
        float at[3], hit[3], normal[3], dist = 0;
        wall = 0;
        // A nearest point often lies right on the edge, where the wall's direction is not
        // defined: start from a hair inside, towards the polygon's middle.
        const dtMeshTile* tile = nullptr;
        const dtPoly* poly = nullptr;
        if (dtStatusFailed(mesh->getTileAndPolyByRef(ref, &tile, &poly))) return;
        Vec3 middle;
        for (int i = 0; i < poly->vertCount; ++i) middle += fromF(&tile->verts[poly->verts[i] * 3]);
        middle = middle / static_cast<float>(std::max<int>(1, poly->vertCount));
        Vec3 inward{middle.x - p.x, 0, middle.z - p.z};
        if (inward.sqrLength() > 1e-12f) p += inward.normalized() * std::min(0.01f, inward.length());
        toF(p, at);
        if (dtStatusFailed(query->findDistanceToWall(ref, at, radius + kWallSearchSlack, &filter, &dist, hit, normal))) return;
        wall = dist;
        if (dist >= radius) return;
        wall = 0;
        Vec3 n{normal[0], 0, normal[2]};
        if (n.sqrLength() < 1e-12f) return;
        dtPolyRef moved;
        Vec3 q;
        if (nearest(p + n.normalized() * (radius - dist + 0.05f), radius, moved, q)) {
            ref = moved;
            p = q;
            wall = radius;
        }
    }

    // Whether the mesh holds a straight line from an agent to a point (no wall in between).
    bool clearLine(const dtCrowdAgent& ag, Vec3 to) const {
        dtPolyRef start = ag.corridor.getFirstPoly();
        if (!start) return false;
        dtQueryFilter filter;
        float end[3], t = 0, normal[3];
        toF(to, end);
        dtPolyRef visited[16];
        int n = 0;
        if (dtStatusFailed(query->raycast(start, ag.npos, end, &filter, &t, normal, visited, &n, 16))) return false;
        return t == FLT_MAX;
    }

    // Stops at once: no target, no speed.
    void halt(int index) {
        // Clearing the target leaves the present velocity, which would carry the agent on while it
        // slows down. So the actual, desired and adjusted velocities are zeroed as well.
        crowd->resetMoveTarget(index);
        if (dtCrowdAgent* ag = crowd->getEditableAgent(index)) {
            dtVset(ag->vel, 0, 0, 0);
            dtVset(ag->dvel, 0, 0, 0);
            dtVset(ag->nvel, 0, 0, 0);
        }
    }

    void removeFromCrowd(AgentRec& r) {
        if (crowd && r.crowdIndex >= 0) crowd->removeAgent(r.crowdIndex);
        r.crowdIndex = -1;
        r.steering = Steering::None;
    }

    void resetAll() {
        for (auto& r : agents)
            if (r) {
                r->crowdIndex = -1;
                r->steering = Steering::None;
                r->seenVersion = r->agent ? r->agent->destinationVersion_ - 1 : 0;
                r->retryFrame = 0;
            }
    }

    // Without a mesh nothing walks: every agent is off the mesh, and the log says so once per scene.
    void standStill(Game& game) {
        if (liveAgents > 0 && !loggedNoMesh) {
            loggedNoMesh = true;
            game.log().line("scene \"" + game.scenes().activeName() +
                            "\" has no navigation mesh (no NavMeshSurface with colliders): its agents stand still");
        }
        // The destination is kept, so that agents set off once a later build() succeeds.
        for (auto& r : agents)
            if (r)
                if (NavMeshAgent* a = r->ref.get()) {
                    a->onMesh_ = false;
                    a->hasPath_ = false;
                    a->velocity_ = {};
                }
    }

    // --- Agent sync: what the game changed since the last step --------------------------------

    // New, removed, moved, stopped agents and new destinations.
    // Passes over the agents ask for the records, then for the objects and components they
    // point to, this many places ahead, so that the cache misses of many agents overlap.
    static constexpr size_t kAhead = 4;

    static void prefetchRecord(const std::unique_ptr<AgentRec>& rp) {
        if (rp) prefetchBytes(rp.get(), sizeof(AgentRec));
    }

    // The record has arrived by now: its agent and object. Either may be gone (a scene change
    // removes objects without telling the agents); they are only asked for here, never read.
    static void prefetchAgent(const std::unique_ptr<AgentRec>& rp) {
        if (!rp) return;
        prefetchBytes(rp->agent, sizeof(NavMeshAgent));
        rp->object->prefetchActivity();  // the activity and the parent link
        rp->object->prefetchTransform();
    }

    void syncAgents() {
        const size_t n = agents.size();
        for (uint32_t slot = 0; slot < n; ++slot) {
            if (slot + 2 * kAhead < n) prefetchRecord(agents[slot + 2 * kAhead]);
            if (slot + kAhead < n) prefetchAgent(agents[slot + kAhead]);
            auto& rp = agents[slot];
            if (!rp) continue;
            AgentRec& r = *rp;
            NavMeshAgent* a = r.ref.get();
            if (!a) {
                removeFromCrowd(r);
                rp.reset();
                freeSlots.push_back(slot);
                --liveAgents;
                continue;
            }
            syncAgent(r, *a);
        }
    }

    void syncAgent(AgentRec& r, NavMeshAgent& a) {
        if (!a.isActiveAndEnabled()) {
            removeFromCrowd(r);
            a.onMesh_ = false;
            a.velocity_ = {};
            return;
        }
        Vec3 pos = a.object().position();
        bool retarget = false;
        if (r.crowdIndex >= 0 && (pos - r.lastWritten).sqrLength() > kMovedByCode * kMovedByCode) {
            removeFromCrowd(r);  // moved by code: placed again below
            r.retryFrame = 0;
        }
        if (r.crowdIndex < 0) {
            if (!place(r, a, pos)) return;
            retarget = true;
        }
        dtCrowdAgentParams p = paramsOf(a);
        if (!sameParams(p, r.params)) {
            r.params = p;
            crowd->updateAgentParameters(r.crowdIndex, &p);
        }
        if (retarget || a.destinationVersion_ != r.seenVersion || a.isStopped != r.seenStopped) takeUpDestination(r, a);
        else if (r.steering == Steering::Direct && !r.arrived && a.hasDestination_ && !a.isStopped) steerDirect(r, a);
    }

    // Puts an agent that is not in the crowd on the mesh near `pos`; false when it stays out for
    // now (too far from the mesh, or no room in the crowd).
    bool place(AgentRec& r, NavMeshAgent& a, Vec3 pos) {
        // Spares agents off the mesh a search in every step: one that fails in step 100 looks
        // again in step 130.
        if (frame < r.retryFrame) return false;
        dtPolyRef ref;
        Vec3 at;
        // The reach is twice the height and at least 2 m: an agent 1.8 m tall is placed on ground
        // up to 3.6 m away.
        if (!nearest(pos, 2 * std::max(a.height, 1.0f), ref, at)) {
            a.onMesh_ = false;
            r.retryFrame = frame + 30;  // far from the mesh: look again in a while
            return false;
        }
        r.params = paramsOf(a);
        float f[3];
        toF(at, f);
        r.crowdIndex = crowd->addAgent(f, &r.params);
        if (r.crowdIndex < 0) {
            // The crowd is full: a bigger one takes everyone, the others from the next step.
            int capacity = crowdCapacity * 2;
            while (capacity <= static_cast<int>(liveAgents)) capacity *= 2;
            if (!makeCrowd(capacity)) return false;
            // The other agents lost their places with the old crowd. writeBack() skips them until
            // syncAgents() places them again; this one is added right away.
            resetAll();
            r.crowdIndex = crowd->addAgent(f, &r.params);
            if (r.crowdIndex < 0) return false;
        }
        // Keeps the object's own position, not the mesh point. If game time stands still nothing
        // is written back, and the mesh point would then look like a move by code in the next
        // step.
        r.lastWritten = pos;
        return true;
    }

    // A new destination, a stop or a go, or a fresh place in the crowd: the crowd's target follows.
    // The crowd is asked again only when that changes where the agent goes: an agent that has
    // arrived stays while the destination is still within its reach, a path is kept while its end
    // moves by a small share of the way left, a close destination in plain sight is steered to
    // directly, and a new target on the polygon of the last one reuses that polygon.
    void takeUpDestination(AgentRec& r, NavMeshAgent& a) {
        r.seenVersion = a.destinationVersion_;
        r.seenStopped = a.isStopped;
        if (!a.hasDestination_) {
            crowd->resetMoveTarget(r.crowdIndex);
            r.arrived = false;
            r.steering = Steering::None;
            return;
        }
        if (a.isStopped) {
            halt(r.crowdIndex);
            r.steering = Steering::None;
            return;
        }
        const dtCrowdAgent* ag = crowd->getAgent(r.crowdIndex);
        if (!ag) return;
        const Vec3 goal = a.destination_;
        const Vec3 pos = fromF(ag->npos);
        const float stop = std::max(a.stoppingDistance, kArrivalSlack);
        const float straight = distance(pos, goal);

        if (r.arrived && r.steering != Steering::None && straight <= stop) {
            // Still within reach: it stays where it stopped.
            r.askedPoint = goal;
            return;
        }
        // Close by: a velocity toward it, when nothing stands in the straight line. Only agents
        // that stop short of the point by their radius or more, so that they never have to stand
        // on a point by a wall.
        if (straight <= stop + kDirectRange && a.stoppingDistance >= r.params.radius) {
            bool keep = r.steering == Steering::Direct && frame < r.lineFrame + kLineCheckFrames &&
                        distance(goal, r.askedPoint) < kMinReplan;
            if (keep || clearLine(*ag, goal)) {
                if (!keep) {
                    r.askedPoint = goal;
                    r.lineFrame = frame;
                }
                r.steering = Steering::Direct;
                r.arrived = false;
                steerDirect(r, a);
                return;
            }
        }
        if (r.steering == Steering::Path && !r.arrived &&
            distance(goal, r.askedPoint) < std::max(kMinReplan, kReplanShare * a.remaining_)) {
            a.destination_ = r.askedTarget;  // the path's end stays the point it walks to
            return;
        }
        requestPath(r, a, goal);
    }

    void requestPath(AgentRec& r, NavMeshAgent& a, Vec3 goal) {
        dtPolyRef ref = 0;
        Vec3 target;
        bool found = false;
        if (r.steering != Steering::None && r.askedRef && mesh->isValidPolyRef(r.askedRef)) {
            // Still over the last target's polygon: that polygon's point under it is the nearest.
            float c[3], out[3];
            bool over = false;
            toF(goal, c);
            if (dtStatusSucceed(query->closestPointOnPoly(r.askedRef, c, out, &over)) && over) {
                ref = r.askedRef;
                target = fromF(out);
                found = true;
            }
        }
        if (!found) found = nearest(goal, 1e4f, ref, target);
        if (!found) {
            crowd->resetMoveTarget(r.crowdIndex);
            a.pathPending_ = false;
            r.steering = Steering::None;
            return;
        }
        const float moved = distance(target, r.askedTarget);
        if (r.steering != Steering::None && ref == r.askedRef && r.askedWall - moved >= r.params.radius) {
            // The last target was this far from every wall; the new one cannot be nearer than
            // that less the distance between them, so it is clear of walls as well.
            r.askedWall -= moved;
        } else {
            standable(ref, target, r.params.radius, r.askedWall);
        }
        float f[3];
        toF(target, f);
        crowd->requestMoveTarget(r.crowdIndex, ref, f);
        ++pathRequests;
        r.steering = Steering::Path;
        r.askedPoint = goal;
        r.askedRef = ref;
        r.askedTarget = target;
        a.destination_ = target;
        r.arrived = false;
    }

    // A directly steered agent heads for its destination at full speed, slowing within two
    // radii of it as the crowd does at the end of a path.
    void steerDirect(AgentRec& r, const NavMeshAgent& a) {
        const dtCrowdAgent* ag = crowd->getAgent(r.crowdIndex);
        if (!ag) return;
        Vec3 d = a.destination_ - fromF(ag->npos);
        d.y = 0;
        float len = d.length();
        float v[3] = {0, 0, 0};
        if (len > 1e-4f) {
            float slow = std::max(2 * r.params.radius, 1e-3f);
            float speed = r.params.maxSpeed * std::min(1.0f, len / slow);
            toF(d * (speed / len), v);
        }
        crowd->requestMoveVelocity(r.crowdIndex, v);
    }

    // --- Crowd update ---------------------------------------------------------------------------

    // Moves the crowd by `seconds` of game time; nothing moves at 0.
    void updateCrowd(float seconds) {
        crowdMs = 0;
        if (seconds > 0 && crowd->getAgentCount() > 0) {
            auto t0 = std::chrono::steady_clock::now();
            crowd->update(seconds, nullptr);
            crowdMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        }
    }

    // --- Write-back: the crowd's step onto the agents and their objects ------------------------

    void writeBack(float seconds) {
        const size_t n = agents.size();
        for (size_t i = 0; i < n; ++i) {
            if (i + 2 * kAhead < n) prefetchRecord(agents[i + 2 * kAhead]);
            if (i + kAhead < n) {
                const auto& ahead = agents[i + kAhead];
                if (ahead && ahead->crowdIndex >= 0) {
                    prefetchAgent(ahead);
                    if (const dtCrowdAgent* ag = crowd->getAgent(ahead->crowdIndex)) {
                        __builtin_prefetch(ag);
                        __builtin_prefetch(ag->npos);
                        __builtin_prefetch(ag->vel);
                        __builtin_prefetch(ag->cornerVerts);
                        __builtin_prefetch(&ag->ncorners);
                        __builtin_prefetch(&ag->targetState);
                    }
                }
            }
            auto& rp = agents[i];
            if (!rp || rp->crowdIndex < 0) continue;
            AgentRec& r = *rp;
            dtCrowdAgent* ag = crowd->getEditableAgent(r.crowdIndex);
            if (!ag || !ag->active) continue;
            writeBackAgent(r, *r.agent, *ag, seconds);
        }
    }

    void writeBackAgent(AgentRec& r, NavMeshAgent& a, const dtCrowdAgent& ag, float seconds) {
        a.onMesh_ = ag.state == DT_CROWDAGENT_STATE_WALKING;
        a.pathPending_ = ag.targetState == DT_CROWDAGENT_TARGET_REQUESTING ||
                         ag.targetState == DT_CROWDAGENT_TARGET_WAITING_FOR_QUEUE ||
                         ag.targetState == DT_CROWDAGENT_TARGET_WAITING_FOR_PATH;
        const bool direct = r.steering == Steering::Direct;
        bool moving = ag.targetState == DT_CROWDAGENT_TARGET_VALID || (direct && ag.targetState == DT_CROWDAGENT_TARGET_VELOCITY);
        a.hasPath_ = a.hasDestination_ && (moving || a.pathPending_ || a.isStopped);
        Vec3 pos = fromF(ag.npos);
        bool endInSight = false;
        float remaining = remainingDistance(r, a, ag, pos, endInSight);
        if (moving && endInSight && remaining <= std::max(a.stoppingDistance, kArrivalSlack)) {
            // Arrived: stop here rather than coast on.
            halt(r.crowdIndex);
            r.arrived = true;
            a.hasPath_ = false;
        }
        a.remaining_ = remaining;
        a.velocity_ = fromF(ag.vel);
        if (seconds > 0) {
            SceneObject& o = *r.object;
            // The turn reads the rotation only, which the new position leaves as it is.
            Quat turned;
            const bool turns = a.updateRotation && faceWalkingDirection(r, o, a, seconds, turned);
            o.setPosition(pos);
            // A root's position is what it was given, bit for bit.
            r.lastWritten = o.parent() ? o.position() : pos;
            if (turns) {
                o.setRotation(turned);
                r.headingRotation = o.parent() ? Quat{0, 0, 0, 0} : o.localRotation();
            }
        }
    }

    // Distance left along the path; exact when the path's end is among the next corners
    // (`endInSight`).
    static float remainingDistance(const AgentRec& r, const NavMeshAgent& a, const dtCrowdAgent& ag, Vec3 pos,
                                   bool& endInSight) {
        float remaining = 0;
        endInSight = false;
        if (r.arrived) remaining = distance(pos, a.destination_);
        if (a.hasDestination_ && !r.arrived && r.steering == Steering::Direct) {
            endInSight = true;
            return distance(pos, a.destination_);
        }
        if (a.hasDestination_ && !r.arrived) {
            Vec3 at = pos;
            for (int i = 0; i < ag.ncorners; ++i) {
                Vec3 c = fromF(&ag.cornerVerts[i * 3]);
                remaining += distance(at, c);
                at = c;
                if (ag.cornerFlags[i] & DT_STRAIGHTPATH_END) endInSight = true;
            }
            if (!endInSight) remaining += distance(at, a.destination_);
        }
        return remaining;
    }

    // An angle in degrees brought into [-180, 180] as std::remainder(d, 360) does; exact (the
    // subtraction of 360 from an angle between 180 and 720 loses nothing).
    static float wrapDegrees(float d) {
        if (d > 180 && d < 540) return d - 360;
        if (d < -180 && d > -540) return d + 360;
        if (d >= -180 && d <= 180) return d;
        return std::remainder(d, 360.0f);
    }

    // The rotation that turns the object about y toward where it walks, at most angularSpeed
    // degrees per second; false when it does not walk. A root object still turned as the last
    // turn left it starts from that turn's heading rather than from its forward.
    static bool faceWalkingDirection(AgentRec& r, const SceneObject& o, const NavMeshAgent& a, float seconds,
                                     Quat& turned) {
        Vec3 v = a.velocity_;
        if (v.x * v.x + v.z * v.z <= 0.01f) return false;
        const float want = std::atan2(v.x, v.z) * kRadToDeg;
        const Quat now = o.localRotation();
        float have = 0, turn = 0;
        bool known = false;
        if (!o.parent() && sameBits(now, r.headingRotation)) {
            // The heading and the forward's angle differ by rounding; near half a turn either
            // way that could put one on the other side, so there the forward decides.
            have = wrapDegrees(r.heading);
            turn = wrapDegrees(want - have);
            known = std::abs(have) < 179 && std::abs(turn) < 179;
        }
        if (!known) {
            Vec3 f = o.forward();
            have = std::atan2(f.x, f.z) * kRadToDeg;
            turn = wrapDegrees(want - have);
        }
        float most = std::max(0.0f, a.angularSpeed) * seconds;
        turn = std::clamp(turn, -most, most);
        r.heading = have + turn;
        turned = Quat::euler(0, r.heading, 0);
        return true;
    }
};

Navigation::Navigation(Game& game) : game_(game), impl_(std::make_unique<Impl>()) {}

// Agents that outlive the service lose their slot number, which would otherwise point into a list
// that is gone.
Navigation::~Navigation() {
    for (auto& r : impl_->agents)
        if (r)
            if (NavMeshAgent* a = r->ref.get()) a->navSlot_ = -1;
}

bool Navigation::hasMesh() const { return impl_->mesh != nullptr; }
int Navigation::polygonCount() const { return impl_->polygons; }
size_t Navigation::agentCount() const { return impl_->liveAgents; }
uint64_t Navigation::pathRequests() const { return impl_->pathRequests; }
double Navigation::lastCrowdUpdateMs() const { return impl_->crowdMs; }
const dtNavMesh* Navigation::detourMesh() const { return impl_->mesh.get(); }
const dtCrowd* Navigation::detourCrowd() const { return impl_->crowd.get(); }

void Navigation::addAgent(NavMeshAgent& a) {
    if (a.navSlot_ >= 0) return;
    uint32_t slot;
    if (!impl_->freeSlots.empty()) {
        slot = impl_->freeSlots.back();
        impl_->freeSlots.pop_back();
    } else {
        slot = static_cast<uint32_t>(impl_->agents.size());
        impl_->agents.emplace_back();
    }
    auto r = std::make_unique<Impl::AgentRec>();
    r->ref = Ref<NavMeshAgent>(&a);
    r->agent = &a;
    r->object = &a.object();
    r->seenVersion = a.destinationVersion_ - 1;  // takes up a destination set before now
    impl_->agents[slot] = std::move(r);
    a.navSlot_ = static_cast<int32_t>(slot);
    ++impl_->liveAgents;
}

void Navigation::removeAgent(NavMeshAgent& a) {
    if (a.navSlot_ < 0) return;
    uint32_t slot = static_cast<uint32_t>(a.navSlot_);
    auto& r = impl_->agents[slot];
    // Frees the slot only while it still holds this agent, so that another agent's record is not
    // removed.
    if (r && r->agent == &a) {
        impl_->removeFromCrowd(*r);
        r.reset();
        impl_->freeSlots.push_back(slot);
        --impl_->liveAgents;
    }
    a.navSlot_ = -1;
}

void Navigation::sceneLoaded() {
    impl_->loggedNoMesh = false;
    build();
}

namespace {

// The mesh built from the scene's ground, in the stages Navigation::build lists. A stage that
// cannot go on logs why (the scene named) and returns false; fault() keeps the last why.
class MeshBuild {
public:
    MeshBuild(Game& game, const std::string& scene) : game_(game), scene_(scene) {}

    // The walkable ground (its colliders' triangles) and the obstacles' footprints on it. False
    // without a word for a scene that has no walkable ground: its agents say so later.
    bool gatherGround();
    // Grid, cells and agent sizes for Recast, from the surface's settings.
    void configure();
    // Ground to height field, obstacles carved in, regions, contours, polygons and detail.
    bool rasterise();
    // The polygons as one Detour tile.
    bool toDetour(std::vector<unsigned char>& bytes);

    bool fail(const std::string& why) {
        game_.log().line("navigation mesh of scene \"" + scene_ + "\" not built: " + why);
        fault_ = why;
        return false;
    }
    const std::string& fault() const { return fault_; }
    const NavMeshSurface& settings() const { return *settings_; }
    uint64_t inputHash() const { return buildInputHash(*settings_, tris_, footprints_); }

private:
    Game& game_;
    const std::string& scene_;
    std::string fault_;
    const NavMeshSurface* settings_ = nullptr;
    std::vector<Vec3> tris_;
    std::vector<Footprint> footprints_;
    rcConfig cfg_{};
    PolyMeshPtr pmesh_;
    DetailPtr dmesh_;
};

bool MeshBuild::gatherGround() {
    std::vector<NavMeshSurface*> surfaces;
    game_.world().findObjectsOfType(surfaces);
    if (surfaces.empty()) return false;
    settings_ = surfaces.front();
    // Data is checked when it loads, but code may have changed the settings since.
    if (std::string why = settings_->settingsFault(); !why.empty()) return fail("its NavMeshSurface has " + why);

    std::vector<Collider*> colliders;
    for (NavMeshSurface* s : surfaces) {
        colliders.clear();
        if (s->includeChildren) s->object().getComponentsInChildren(colliders);
        else s->object().getComponents(colliders);
        for (Collider* c : colliders)
            if (c->isActiveAndEnabled() && !c->isTrigger) c->worldTriangles(tris_);
    }
    if (tris_.empty()) return fail("its NavMeshSurface objects have no colliders");

    std::vector<NavMeshObstacle*> obstacles;
    game_.world().findObjectsOfType(obstacles);
    std::vector<Vec2> poly;
    for (NavMeshObstacle* o : obstacles) {
        Footprint f;
        o->footprint(poly, f.lo, f.hi);
        if (poly.size() < 3) continue;
        for (Vec2 p : poly) f.verts.insert(f.verts.end(), {p.x, f.lo, p.y});
        footprints_.push_back(std::move(f));
    }
    return true;
}

void MeshBuild::configure() {
    const NavMeshSurface& settings = *settings_;
    float bmin[3], bmax[3];
    toF(tris_[0], bmin);
    toF(tris_[0], bmax);
    for (Vec3 v : tris_) {
        bmin[0] = std::min(bmin[0], v.x), bmin[1] = std::min(bmin[1], v.y), bmin[2] = std::min(bmin[2], v.z);
        bmax[0] = std::max(bmax[0], v.x), bmax[1] = std::max(bmax[1], v.y), bmax[2] = std::max(bmax[2], v.z);
    }
    bmax[1] += std::max(settings.agentHeight, 0.1f);

    rcConfig& cfg = cfg_;
    cfg.cs = settings.cellSize;
    cfg.ch = settings.cellHeight;
    int w = 0, h = 0;
    rcCalcGridSize(bmin, bmax, cfg.cs, &w, &h);
    if (static_cast<long>(w) * h > Navigation::kMaxCells) {
        float scale = std::sqrt(static_cast<float>(static_cast<long>(w) * h) / static_cast<float>(Navigation::kMaxCells));
        cfg.cs *= scale * 1.01f;
        rcCalcGridSize(bmin, bmax, cfg.cs, &w, &h);
        game_.log().line("navigation mesh of scene \"" + scene_ + "\": the ground is too large for cells of " +
                         std::to_string(settings.cellSize) + " m; built with " + std::to_string(cfg.cs) + " m");
    }
    cfg.width = w;
    cfg.height = h;
    cfg.walkableSlopeAngle = std::clamp(settings.maxSlope, 0.0f, 89.0f);
    cfg.walkableHeight = std::max(3, static_cast<int>(std::ceil(settings.agentHeight / cfg.ch)));
    cfg.walkableClimb = std::max(0, static_cast<int>(std::floor(settings.maxClimb / cfg.ch)));
    cfg.walkableRadius = std::max(0, static_cast<int>(std::ceil(settings.agentRadius / cfg.cs)));
    cfg.maxEdgeLen = static_cast<int>(12.0f / cfg.cs);
    cfg.maxSimplificationError = 1.3f;
    cfg.minRegionArea = 8 * 8;
    cfg.mergeRegionArea = 20 * 20;
    cfg.maxVertsPerPoly = 6;
    cfg.detailSampleDist = cfg.cs * 6;
    cfg.detailSampleMaxError = cfg.ch;
    rcVcopy(cfg.bmin, bmin);
    rcVcopy(cfg.bmax, bmax);
}

bool MeshBuild::rasterise() {
    const NavMeshSurface& settings = *settings_;
    const rcConfig& cfg = cfg_;
    BuildContext ctx;
    HeightfieldPtr solid(rcAllocHeightfield());
    if (!solid || !rcCreateHeightfield(&ctx, *solid, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch))
        return fail("out of memory for the height field " + ctx.errors);
    int nt = static_cast<int>(tris_.size() / 3);
    std::vector<float> verts(tris_.size() * 3);
    std::vector<int> index(tris_.size());
    for (size_t i = 0; i < tris_.size(); ++i) {
        toF(tris_[i], &verts[i * 3]);
        index[i] = static_cast<int>(i);
    }
    std::vector<unsigned char> areas(static_cast<size_t>(nt), 0);
    rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, verts.data(), static_cast<int>(tris_.size()), index.data(), nt,
                            areas.data());
    if (!rcRasterizeTriangles(&ctx, verts.data(), static_cast<int>(tris_.size()), index.data(), areas.data(), nt, *solid,
                              cfg.walkableClimb))
        return fail("could not rasterise the ground " + ctx.errors);
    rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *solid);
    rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid);
    rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *solid);

    CompactPtr chf(rcAllocCompactHeightfield());
    if (!chf || !rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid, *chf))
        return fail("could not build the compact height field " + ctx.errors);
    solid.reset();

    // Obstacles before erosion, so that the mesh keeps the agents' radius from them too.
    for (const Footprint& f : footprints_)
        rcMarkConvexPolyArea(&ctx, f.verts.data(), static_cast<int>(f.verts.size() / 3), f.lo - settings.maxClimb,
                             f.hi + settings.agentHeight, RC_NULL_AREA, *chf);
    if (!rcErodeWalkableArea(&ctx, cfg.walkableRadius, *chf)) return fail("could not erode the walkable area " + ctx.errors);
    if (!rcBuildDistanceField(&ctx, *chf)) return fail("could not build the distance field " + ctx.errors);
    if (!rcBuildRegions(&ctx, *chf, 0, cfg.minRegionArea, cfg.mergeRegionArea)) return fail("could not build regions " + ctx.errors);
    ContourPtr cset(rcAllocContourSet());
    if (!cset || !rcBuildContours(&ctx, *chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *cset))
        return fail("could not build contours " + ctx.errors);
    pmesh_.reset(rcAllocPolyMesh());
    if (!pmesh_ || !rcBuildPolyMesh(&ctx, *cset, cfg.maxVertsPerPoly, *pmesh_))
        return fail("could not build polygons " + ctx.errors);
    dmesh_.reset(rcAllocPolyMeshDetail());
    if (!dmesh_ || !rcBuildPolyMeshDetail(&ctx, *pmesh_, *chf, cfg.detailSampleDist, cfg.detailSampleMaxError, *dmesh_))
        return fail("could not build the detail mesh " + ctx.errors);
    return true;
}

bool MeshBuild::toDetour(std::vector<unsigned char>& bytes) {
    const NavMeshSurface& settings = *settings_;
    const rcConfig& cfg = cfg_;
    rcPolyMesh& pmesh = *pmesh_;
    rcPolyMeshDetail& dmesh = *dmesh_;
    if (pmesh.npolys == 0) return fail("no walkable ground is left (slopes, obstacles or agent size)");
    if (pmesh.nverts >= 0xffff) return fail("the ground needs more than 65534 corners; use coarser cells");
    for (int i = 0; i < pmesh.npolys; ++i) pmesh.flags[i] = pmesh.areas[i] == RC_WALKABLE_AREA ? kWalkFlag : 0;

    dtNavMeshCreateParams params{};
    params.verts = pmesh.verts;
    params.vertCount = pmesh.nverts;
    params.polys = pmesh.polys;
    params.polyAreas = pmesh.areas;
    params.polyFlags = pmesh.flags;
    params.polyCount = pmesh.npolys;
    params.nvp = pmesh.nvp;
    params.detailMeshes = dmesh.meshes;
    params.detailVerts = dmesh.verts;
    params.detailVertsCount = dmesh.nverts;
    params.detailTris = dmesh.tris;
    params.detailTriCount = dmesh.ntris;
    params.walkableHeight = settings.agentHeight;
    params.walkableRadius = settings.agentRadius;
    params.walkableClimb = settings.maxClimb;
    // Rasterised ground stands one cell above the surface it came from; lower the mesh by
    // that cell so that agents stand on the ground rather than above it.
    rcVcopy(params.bmin, pmesh.bmin);
    rcVcopy(params.bmax, pmesh.bmax);
    params.bmin[1] -= cfg.ch;
    params.bmax[1] -= cfg.ch;
    for (int i = 0; i < dmesh.nverts; ++i) dmesh.verts[i * 3 + 1] -= cfg.ch;
    params.cs = cfg.cs;
    params.ch = cfg.ch;
    params.buildBvTree = true;
    unsigned char* data = nullptr;
    int size = 0;
    if (!dtCreateNavMeshData(&params, &data, &size)) return fail("could not make the mesh data");
    bytes.assign(data, data + size);
    dtFree(data);
    return true;
}

} // namespace

// 1. gather the ground, 2. take the prebuilt tile when it was made of that ground, otherwise
// 3. configure, 4. rasterise and 5. make the Detour tile; then start the mesh with it.
bool Navigation::build(bool usePrebuilt) {
    Impl& m = *impl_;
    m.crowd.reset();
    m.query.reset();
    m.mesh.reset();
    m.polygons = 0;
    m.resetAll();
    m.loggedNoMesh = false;
    m.hasInputHash = false;
    m.fromPrebuilt = false;
    m.buildFault.clear();
    const std::string& scene = game_.scenes().activeName();
    MeshBuild b(game_, scene);
    auto fail = [&](const std::string& why) {
        b.fail(why);
        m.buildFault = b.fault();
        return false;
    };

    if (!b.gatherGround()) {
        m.buildFault = b.fault();
        return false;
    }

    // A prebuilt tile next to the scene serves when it was made from the same ground, obstacles
    // and settings; otherwise the mesh is built here, and the log says the tile is out of date.
    m.inputHash = b.inputHash();
    m.hasInputHash = true;
    m.prebuiltWanted = b.settings().prebuilt;
    const std::string tileFile = usePrebuilt && b.settings().prebuilt ? prebuiltFile() : std::string();
    const PrebuiltTile tile = tileFile.empty() ? PrebuiltTile{} : readPrebuiltTile(tileFile, m.inputHash);
    if (tile.matched && m.adopt(tile.data)) {
        m.fromPrebuilt = true;
        return true;
    }
    const auto buildStart = std::chrono::steady_clock::now();

    b.configure();
    std::vector<unsigned char> bytes;
    if (!b.rasterise() || !b.toDetour(bytes)) {
        m.buildFault = b.fault();
        return false;
    }
    if (!m.adopt(bytes)) return fail("could not start the mesh, its queries or the crowd");
    if (tile.found) {
        auto took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - buildStart).count();
        game_.log().line("navigation mesh of scene \"" + scene + "\": the prebuilt tile " + tileFile +
                         (tile.matched ? " could not be used"
                          : tile.damaged ? " could not be read"
                                         : " holds no mesh of the scene's ground and settings as they stand") +
                         "; built from the ground instead (" + std::to_string(static_cast<int>(std::lround(took))) +
                         " ms). Run castle-navbake to bring it up to date.");
    }
    return true;
}

bool Navigation::bakeTile(std::string& error, PrebuiltWrite mode) {
    if (!build(false)) {
        error = impl_->buildFault.empty() ? "the scene has no walkable ground"
                                          : "its navigation mesh could not be built: " + impl_->buildFault;
        return false;
    }
    return writePrebuilt(error, mode);
}

// Takes a Detour tile as the mesh, with its queries and a crowd for the agents there are.
bool Navigation::Impl::adopt(const std::vector<unsigned char>& bytes) {
    if (bytes.empty() || bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return false;
    const int size = static_cast<int>(bytes.size());
    auto* data = static_cast<unsigned char*>(dtAlloc(static_cast<size_t>(size), DT_ALLOC_PERM));
    if (!data) return false;
    std::memcpy(data, bytes.data(), bytes.size());
    NavMeshPtr nav(dtAllocNavMesh());
    if (!nav || dtStatusFailed(nav->init(data, size, DT_TILE_FREE_DATA))) {
        dtFree(data);  // a mesh owns its tile's data only once init has succeeded
        return false;
    }
    QueryPtr q(dtAllocNavMeshQuery());
    if (!q || dtStatusFailed(q->init(nav.get(), 4096))) return false;
    const dtNavMesh* raw = nav.get();
    const dtMeshTile* t = raw->getTile(0);
    if (!t || !t->header) return false;
    mesh = std::move(nav);
    query = std::move(q);
    polygons = t->header->polyCount;
    int capacity = kInitialCrowd;
    while (capacity < static_cast<int>(liveAgents)) capacity *= 2;
    if (!makeCrowd(capacity)) {
        mesh.reset();
        query.reset();
        polygons = 0;
        return false;
    }
    return true;
}

std::string Navigation::prebuiltFile() const {
    const std::string& scene = game_.scenes().activeName();
    if (scene.empty() || scene.find_first_of("/\\") != std::string::npos || scene.find("..") != std::string::npos) return {};
    return game_.assets().dir() + "/scenes/" + scene + kPrebuiltExtension;
}

Navigation::Prebuilt Navigation::prebuiltState() const {
    if (!impl_->hasInputHash) return Prebuilt::NoGround;
    if (!impl_->prebuiltWanted) return Prebuilt::NotWanted;
    const std::string file = prebuiltFile();
    if (file.empty()) return Prebuilt::Missing;
    PrebuiltTile tile = readPrebuiltTile(file, impl_->inputHash);
    if (!tile.found) return Prebuilt::Missing;
    if (!tile.matched) return Prebuilt::Stale;
    // The right hash over a tile Detour refuses is no use either.
    auto* data = static_cast<unsigned char*>(dtAlloc(tile.data.size(), DT_ALLOC_PERM));
    if (!data) return Prebuilt::Stale;
    std::memcpy(data, tile.data.data(), tile.data.size());
    NavMeshPtr probe(dtAllocNavMesh());
    if (!probe) {
        dtFree(data);
        return Prebuilt::Stale;
    }
    if (dtStatusSucceed(probe->init(data, static_cast<int>(tile.data.size()), DT_TILE_FREE_DATA))) return Prebuilt::Current;
    dtFree(data);
    return Prebuilt::Stale;
}

bool Navigation::usedPrebuilt() const { return impl_->fromPrebuilt; }

bool Navigation::writePrebuilt(std::string& error, PrebuiltWrite mode) const {
    const Impl& m = *impl_;
    const std::string file = prebuiltFile();
    if (file.empty()) {
        error = "the scene has no name to write its tile under";
        return false;
    }
    const dtNavMesh* mesh = m.mesh.get();
    const dtMeshTile* tile = mesh ? mesh->getTile(0) : nullptr;
    if (!m.hasInputHash || !tile || !tile->header || tile->dataSize <= 0) {
        error = "the scene has no navigation mesh";
        return false;
    }
    std::vector<StoredTile> tiles;
    if (mode == PrebuiltWrite::Add) {
        bool found = false;
        readTileFile(file, tiles, found);  // a damaged file starts afresh
        std::erase_if(tiles, [&](const StoredTile& t) { return t.hash == m.inputHash; });
        if (tiles.size() >= kMaxTilesPerFile) {
            error = file + " already holds " + std::to_string(kMaxTilesPerFile) + " tiles";
            return false;
        }
    }
    tiles.push_back({m.inputHash, std::vector<unsigned char>(tile->data, tile->data + tile->dataSize)});
    return writeTileFile(file, tiles, error);
}

std::optional<Vec3> Navigation::nearestPoint(Vec3 p, float maxDistance) const {
    dtPolyRef ref;
    Vec3 out;
    if (!impl_->nearest(p, std::max(0.01f, maxDistance), ref, out)) return std::nullopt;
    return out;
}

// Gives the corners from start to end, both moved onto the mesh. The list is emptied first, so a
// failure leaves no old corners in it.
bool Navigation::calculatePath(Vec3 from, Vec3 to, std::vector<Vec3>& corners) const {
    corners.clear();
    Impl& m = *impl_;
    dtPolyRef a, b;
    Vec3 pa, pb;
    // The start has to be within 10 m of the mesh, the end within 1000 m. Without a mesh this
    // fails, so the query is valid from here on.
    if (!m.nearest(from, 10, a, pa) || !m.nearest(to, 1000, b, pb)) return false;
    dtQueryFilter filter;
    constexpr int kMaxPolys = 512;
    dtPolyRef path[kMaxPolys];
    int n = 0;
    float fa[3], fb[3];
    toF(pa, fa);
    toF(pb, fb);
    if (dtStatusFailed(m.query->findPath(a, b, fa, fb, &filter, path, &n, kMaxPolys)) || n == 0) return false;
    float end[3];
    rcVcopy(end, fb);
    // Detour gives a partial path when the end cannot be reached or the buffer is full. The
    // corners then lead to the point of the last polygon nearest the target, and the result is
    // still true.
    if (path[n - 1] != b) m.query->closestPointOnPoly(path[n - 1], fb, end, nullptr);
    constexpr int kMaxCorners = 256;
    float straight[kMaxCorners * 3];
    int count = 0;
    // Pulls the chain of polygons tight into the corners where the way turns.
    if (dtStatusFailed(m.query->findStraightPath(fa, end, path, n, straight, nullptr, nullptr, &count, kMaxCorners)))
        return false;
    for (int i = 0; i < count; ++i) corners.push_back(fromF(&straight[i * 3]));
    return !corners.empty();
}

void Navigation::runPhase(FramePhase phase) {
    if (phase != FramePhase::Navigation) return;
    step(game_.clock().deltaTime());
}

// One crowd step: take up what the game changed, move the crowd, write the agents back.
void Navigation::step(float seconds) {
    Impl& m = *impl_;
    ++m.frame;
    if (!m.mesh) {
        m.standStill(game_);
        return;
    }
    // Changes come first so that the crowd moves with current targets and positions, and so that
    // write-back does not overwrite an object that code has just moved.
    m.syncAgents();
    m.updateCrowd(seconds);
    m.writeBack(seconds);
}

Navigation* navigationOf(Game& game) { return game.service<Navigation>(); }

// For code that knows the service is installed, which the assertion checks in debug builds. Use
// navigationOf() where it may be absent.
Navigation& navigation() {
    Navigation* n = navigationOf(Game::current());
    assert(n && "this game has no navigation");
    return *n;
}

void registerNavigationKinds() {
    kindOf<NavMeshSurface>();
    kindOf<NavMeshObstacle>();
    kindOf<NavMeshAgent>();
}

// The game owns the service from here on.
void installNavigation(Game& game) { game.addService(std::make_unique<Navigation>(game)); }

} // namespace cb
