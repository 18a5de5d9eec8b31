#pragma once
// Navigation: a walking mesh built when a scene loads, and agents that walk it as a crowd.
//
// The mesh is made from the colliders of objects marked with `NavMeshSurface` (walkable ground),
// less the footprints of `NavMeshObstacle`s widened by the agents' radius. It is built once per
// scene load; obstacles made later are not carved in (call Navigation::build() again for that).
//
// `NavMeshAgent`s are moved by the crowd in game time (nothing moves at clock scale 0), keep apart
// from each other, and write their positions back to their objects. An agent whose object is
// moved by code is picked up at its new place. In a scene without a mesh, agents stand still and
// the game's log says so once.
//
// Units: metres, seconds, degrees.

#include "platform/core/game.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

class dtNavMesh;
class dtCrowd;

namespace cb {

class Navigation;

// Marks its object's colliders (and its children's) as walkable ground, and holds the settings
// of the mesh built from them. With several surfaces, the first one's settings are used.
class NavMeshSurface final : public Component {
public:
    static constexpr const char* kKind = "NavMeshSurface";
    static void describe(Describer<NavMeshSurface>& d);

    bool includeChildren = true;
    float agentRadius = 0.5f;   // the mesh keeps this far from walls and obstacles
    float agentHeight = 2;      // clearance needed under overhangs
    float maxClimb = 0.4f;      // highest step walked up
    float maxSlope = 45;        // degrees
    float cellSize = 0.3f;      // horizontal resolution of the build
    float cellHeight = 0.2f;    // vertical resolution of the build
    // Whether the scene's mesh may come from its prebuilt tile. Off for a ground whose obstacles
    // come with objects brought over from the scene before (no tile can know them): the mesh is
    // then always built at the load, and no tile is expected.
    bool prebuilt = true;

    // Bounds on the settings, so that no value from data or code can make Recast build an empty
    // grid or spend minutes and gigabytes on a needlessly fine one.
    static constexpr float kMinCell = 0.05f, kMaxCell = 5;
    static constexpr float kMaxAgentSize = 100;
    static constexpr int kMaxCellsAcrossAgent = 250;  // agent size in cells (Recast keeps them in a byte)
    // Empty when the settings are in bounds; otherwise "<field>: why" for the first one that is not.
    std::string settingsFault() const;
};

enum class ObstacleShape { Box, Capsule };
std::span<const EnumName<ObstacleShape>> enumNames(ObstacleShape);

// A still obstacle cut out of the mesh at build time.
class NavMeshObstacle final : public Component {
public:
    static constexpr const char* kKind = "NavMeshObstacle";
    static void describe(Describer<NavMeshObstacle>& d);
    static constexpr float kMaxSize = 10000;  // metres, any of centre, size, radius and height

    ObstacleShape shape = ObstacleShape::Box;
    Vec3 center;              // in the object's space
    Vec3 size = Vec3::one();  // Box: edge lengths in the object's units
    float radius = 0.5f;      // Capsule
    float height = 2;         // Capsule

    // The footprint on the ground as a convex polygon in world x and z, with its height range.
    void footprint(std::vector<Vec2>& polygon, float& minY, float& maxY) const;
};

enum class AvoidanceQuality { None, Low, Medium, Good, High };
std::span<const EnumName<AvoidanceQuality>> enumNames(AvoidanceQuality);

class NavMeshAgent final : public Component {
public:
    static constexpr const char* kKind = "NavMeshAgent";
    static void describe(Describer<NavMeshAgent>& d);
    // What the crowd is handed at most (the fields are bounded by them in data; what code sets is
    // held to them on the way in). A radius of 1e10 kept the crowd's grid busy for ever; the
    // query ranges grow with the radius, so it bounds them too.
    static constexpr float kMaxRadius = 10, kMaxHeight = 100;
    static constexpr float kMaxSpeed = 100, kMaxAcceleration = 1000, kMaxTurn = 36000;
    static constexpr float kMaxSeparation = 100, kMaxStoppingDistance = 10000;

    float speed = 3.5f;           // metres per second, at most
    float acceleration = 8;       // metres per second squared
    float angularSpeed = 120;     // degrees per second, turning to face where it walks
    float radius = 0.5f;
    float height = 2;
    float stoppingDistance = 0;   // stops this close to its destination
    bool isStopped = false;       // holds still, keeping its destination
    bool updateRotation = true;   // turns its object to face where it walks
    AvoidanceQuality avoidance = AvoidanceQuality::Low;
    float separationWeight = 2;   // how hard it keeps apart from nearby agents

    // Walks to the point of the mesh nearest to `target`.
    void setDestination(Vec3 target);
    // The point it walks to (on the mesh once the request has been taken up).
    Vec3 destination() const { return destination_; }
    // Forgets the destination and stops.
    void resetPath();
    // Puts the agent at a point at once.
    void warp(Vec3 position);

    bool hasPath() const { return hasPath_; }
    bool pathPending() const { return pathPending_; }
    // Along the path to the destination; infinity when not known.
    float remainingDistance() const { return remaining_; }
    Vec3 velocity() const { return velocity_; }
    bool isOnNavMesh() const { return onMesh_; }

    void awake() override;
    void onDestroy() override;

private:
    friend class Navigation;
    int32_t navSlot_ = -1;
    Vec3 destination_;
    uint32_t destinationVersion_ = 0;
    bool hasDestination_ = false;
    bool hasPath_ = false;
    bool pathPending_ = false;
    bool onMesh_ = false;
    float remaining_ = 0;
    Vec3 velocity_;
};

class Navigation final : public Service {
public:
    // Largest build grid; bigger grounds are built with coarser cells (and a log line).
    static constexpr long kMaxCells = 16l << 20;

    explicit Navigation(Game& game);
    ~Navigation() override;

    void runPhase(FramePhase phase) override;
    void sceneLoaded() override;

    // Builds the mesh from the world's surfaces and obstacles now (taking the scene's prebuilt
    // tile when it matches, unless told not to); false (with a log line) when there is nothing to
    // build or the build failed.
    bool build(bool usePrebuilt = true);
    bool hasMesh() const;
    int polygonCount() const;

    // The point of the mesh nearest to `p` within `maxDistance` (horizontally).
    std::optional<Vec3> nearestPoint(Vec3 p, float maxDistance = 10) const;
    // Path corners from one point to another (each projected onto the mesh); false when there is
    // no mesh or no path. A partial path ends at the reachable point nearest to `to`.
    bool calculatePath(Vec3 from, Vec3 to, std::vector<Vec3>& corners) const;

    // One crowd step of `seconds` (the frame's game time in play).
    void step(float seconds);
    size_t agentCount() const;
    // Path requests handed to the crowd so far (each one plans a path): for tests and benchmarks.
    uint64_t pathRequests() const;
    // Wall-clock milliseconds the crowd's own update took in the last step (for benchmarks).
    double lastCrowdUpdateMs() const;

    // The prebuilt mesh: the asset tool (castle-navbake) writes each scene's tile next to the
    // scene file (scenes/NAME.navmesh) with a hash of what the build reads (ground triangles,
    // obstacle footprints, surface settings), one tile for each ground the scene can have. A
    // scene load takes the tile whose hash matches and builds the mesh otherwise (with a log
    // line when a file was there but held no such tile).
    static constexpr const char* kPrebuiltExtension = ".navmesh";
    enum class Prebuilt { NoGround, NotWanted, Current, Stale, Missing };
    // How the active scene's tile stands against its ground as the last build read it.
    Prebuilt prebuiltState() const;
    // Whether the last build took the prebuilt tile.
    bool usedPrebuilt() const;
    // Writes the active scene's mesh as its prebuilt tile; false with `error` set when it cannot.
    // `Replace` leaves it the file's only tile; `Add` keeps the tiles of the scene's other grounds
    // (a scene whose obstacles depend on stored state has one tile for each ground it can have).
    enum class PrebuiltWrite { Replace, Add };
    bool writePrebuilt(std::string& error, PrebuiltWrite mode = PrebuiltWrite::Replace) const;
    // Builds the active scene's mesh from its ground (never from the tile) and writes it as its
    // prebuilt tile, as writePrebuilt does; false with `error` set when either step cannot.
    bool bakeTile(std::string& error, PrebuiltWrite mode = PrebuiltWrite::Replace);
    // The active scene's tile file; empty when the scene has no usable name.
    std::string prebuiltFile() const;

    // The mesh and crowd themselves, for tools and benchmarks that drive them directly (nullptr
    // without a mesh). Game code goes through the agents.
    const dtNavMesh* detourMesh() const;
    const dtCrowd* detourCrowd() const;

private:
    friend class NavMeshAgent;
    struct Impl;
    void addAgent(NavMeshAgent& a);
    void removeAgent(NavMeshAgent& a);

    Game& game_;
    std::unique_ptr<Impl> impl_;
};

Navigation& navigation();
Navigation* navigationOf(Game& game);

void registerNavigationKinds();
void installNavigation(Game& game);

} // namespace cb
