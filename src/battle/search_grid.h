#pragma once
// The battle's searches among tagged objects (nearest enemy, nearest castle part), answered from
// a uniform grid per tag instead of a pass over every tagged object for every soldier.
//
// A grid holds the active objects of one tag in search order (creation order) with their world
// positions, bucketed by x and z. It is built on the first question after it went stale and then
// shared by every soldier of the game: it goes stale at every phase of the frame (input, physics,
// navigation, interface, draw), on a scene load and whenever the set of active objects with its
// tag changed since the build (the world's per-tag version: an object with the tag made, removed,
// activated or deactivated during the frame steps; other objects made meanwhile, such as the
// remains of the fallen, leave it as it is). Objects do not move during the
// frame steps, so within them the answers are those of a pass over the tag in search order. A
// change of tag or activity made in the middle of the frame steps is seen from the next phase on.
//
// One per running game, as an engine service; nothing here is process-wide. Hot paths allocate
// nothing once the buffers have grown to the battle's size.

#include "platform/core/game.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cb {

class Camera;
class Character;

class SearchGrid final : public Service {
public:
    explicit SearchGrid(Game& game);
    ~SearchGrid() override;

    // The game's grid; nullptr before install().
    static SearchGrid* of(Game& game);
    // Adds the service when the game has none. Only outside the engine's service phases (a start
    // step, a test), since the game's service list must not grow while it is being walked.
    static SearchGrid& install(Game& game);

    void runPhase(FramePhase phase) override;
    void sceneLoaded() override;

    // The earliest object with the tag, in search order, whose distance to `p` is at most
    // `radius`; nullptr when none is.
    SceneObject* earliestWithin(std::string_view tag, Vec3 p, float radius);
    // The object with the tag nearest to `p`, the earliest of equally near ones; nullptr when no
    // object carries the tag.
    SceneObject* nearest(std::string_view tag, Vec3 p);
    // earliestWithin(tag, p, radius), or nearest(tag, p) when that is nullptr: one walk over the
    // cells instead of two.
    SceneObject* earliestWithinOrNearest(std::string_view tag, Vec3 p, float radius);
    // Appends every object with the tag whose horizontal distance (x and z) to `p` is at most
    // `radius`, in search order within each cell (the cells in no promised order).
    void near(std::string_view tag, Vec3 p, float radius, std::vector<SceneObject*>& out);
    // Brings the tag's grid up to date for this stretch of the frame. After it, and while no
    // object with the tag is made, removed or switched, the questions about the tag only read,
    // so that worker threads may ask them side by side.
    void prepare(std::string_view tag) { (void)fresh(tag); }
    // Active objects with the tag in search order; valid within the step.
    std::span<SceneObject* const> inSearchOrder(std::string_view tag);

    // The main camera, looked up once per stretch of the frame.
    Camera* mainCamera();
    // The first thing under the pointer, looked up once per stretch of the frame: its tag's
    // object and the point. Empty without a main camera or physics, or when the ray hits nothing.
    struct PointerHit {
        Ref<SceneObject> object;
        Vec3 point;
    };
    const std::optional<PointerHit>& pointerHit();

    // A list for passes over the soldiers (kept to save an allocation per pass). One user at a
    // time: whoever fills it finishes with it before calling anything that could fill it again.
    std::vector<Character*>& soldierScratch() { return soldiers_; }

    // A pass in which every soldier searches again (after a death): false when one already ran
    // in this stretch of the frame and no tagged set has changed since, so that this one would
    // find what that one found. A pass that runs calls endSearchPass() when done.
    bool beginSearchPass();
    void endSearchPass();

    // How many grids have been built and how many search passes run so far (for tests and
    // benchmarks).
    uint64_t builds() const { return builds_; }
    uint64_t searchPasses() const { return passes_; }

private:
    struct Grid;
    Grid& fresh(std::string_view tag);
    void build(Grid& g);
    bool stale(uint64_t epoch, size_t objects) const;
    SceneObject* nearestOr(std::string_view tag, Vec3 p, float radius);

    Game& game_;
    uint64_t epoch_ = 1;
    uint64_t builds_ = 0;
    std::vector<std::unique_ptr<Grid>> grids_;
    std::vector<Vec3> positions_;  // scratch of a build

    uint64_t cameraEpoch_ = 0;
    const uint64_t* cameraVersion_ = nullptr;
    uint64_t cameraSeen_ = 0;
    Ref<Camera> camera_;

    uint64_t pointerEpoch_ = 0;
    size_t pointerObjects_ = 0;
    std::optional<PointerHit> pointer_;

    std::vector<Character*> soldiers_;

    uint64_t passEpoch_ = 0;
    std::vector<uint64_t> passVersions_;  // per grid, its tag's version at the last pass
    uint64_t passes_ = 0;
};

} // namespace cb
