#pragma once
// Builds a FrameList from a running game: every active mesh renderer as an instance, grouped
// per shape and picture, each pass (view, shadow cascade) drawing only the instances whose
// bounding sphere meets its frustum or light volume (colour, emission and flags travel per instance, so a thousand figures
// of a few shapes take a few draws), see-through instances sorted back to front per view, the
// cameras' views (into the screen, or into a render target that a raw image shows), the first
// directional light with its shadow cascades (distance and count from the quality settings),
// spot and point lights, particles, and the interface. No GL here.
//
// A builder keeps what it made from frame to frame: the renderer list with each renderer's
// object chain, world matrices (made again only for objects whose local values or parent's
// matrix changed), each renderer's placement and bounding sphere, and each instance's slot in
// the frame's list (kept while no renderer changes its batch); another world is gathered afresh.

#include "desktop/frame.h"
#include "desktop/glyph_atlas.h"
#include "platform/world/camera.h"

#include <memory>
#include <vector>

namespace cb {
class Game;
class MeshRenderer;
class SceneObject;
class World;
struct UiElement;
} // namespace cb

namespace cb::desktop {

class FrameBuilder {
public:
    FrameBuilder();
    ~FrameBuilder();
    FrameBuilder(const FrameBuilder&) = delete;
    FrameBuilder& operator=(const FrameBuilder&) = delete;

    // Replaces `out` with the game's frame as it stands now (the game is made current here).
    // `timeSeconds` drives blinking (the text caret).
    void build(Game& game, FrameList& out, double timeSeconds = 0);

    GlyphAtlas& glyphs() { return *glyphs_; }

private:
    struct Group {
        MeshShape shape;
        const Picture* picture;
        uint32_t casters, others;         // instances this frame
        uint32_t nextCaster, nextOther;   // where the next one goes in the frame's list
    };
    // Where a renderer's instance goes this frame: a group (casters first), or none.
    static constexpr uint32_t kSkip = 0xffffffffu, kSeeThrough = 0xfffffffeu, kNone = 0xffffffffu;
    // A renderer's object or one of its ancestors, parents before their children. The world
    // matrix is kept from frame to frame and made again only when the local values it was made
    // of, or the parent's matrix, changed (so standing scenery costs a comparison per frame).
    struct Node {
        const SceneObject* object;
        uint32_t parent;   // index into nodes_, or kNone
        uint64_t changed;  // the frame (frame_) the matrix was last made
        // The object's serial and its parent's (0 for a root): what a new gather matches it by,
        // since the object of a node from an older gather may be gone.
        uint64_t serial, parentSerial;
        Vec3 position, scale;
        Quat rotation;
        Mat4 world;
    };
    // A kept renderer (in renderers_ order): what its instance placement was made of, the
    // placement with its bounding sphere, and where its instance went last frame.
    struct Item {
        // Last frame: its batch (group kSkip: none, kSeeThrough: drawn see-through) and slot.
        // While every renderer keeps its batch, every instance keeps its slot.
        uint32_t group = kSkip, slot = 0;
        const Picture* picture = nullptr;
        MeshShape shape = MeshShape::Box;
        bool caster = false;
        bool made = false;
        uint64_t objectSerial = 0;  // its object's, which a new gather matches it by
        uint32_t node;         // its object in nodes_
        uint32_t root;         // its root object in nodes_ (one figure's renderers share it)
        uint64_t nodeChanged;  // the node's `changed` the model below was made at
        MeshShape mesh;
        Vec3 offset, size;
        Quat rotation;
        Vec3 centre;
        float radius;
    };
    // An item's matrices, apart from the rest, which a frame reads more of.
    struct Placement {
        float model[16];
        float normal[12];
        Mat4 local;  // the shape's placement in its object: trs(offset, rotation, size)
    };
    struct SeeThrough {
        MeshShape shape;
        const Picture* picture;
        Vec3 centre;
        uint32_t passes;  // the passes that see it (bits as in Pass)
        MeshInstance instance;
    };
    // Planes (a, b, c, d) with a point p inside when a p.x + b p.y + c p.z + d >= 0.
    struct Frustum {
        float plane[6][4];
    };
    // A view (in FrameList::views order) or a shadow cascade (after the views). `bit` marks the
    // instances it sees; 0 for passes past the 32nd, which draw everything.
    struct Pass {
        Frustum frustum;
        uint32_t bit;
    };
    // A renderer's bounding sphere while its object group (the renderers under one root object,
    // which come one after another) is tested against the passes.
    struct Bound {
        uint32_t slot;  // instance index, or kSeeThroughSlot + index into seeThrough_
        Vec3 centre;
        float radius;
        uint32_t passes;
    };
    static constexpr uint32_t kSeeThroughSlot = 0x80000000u;

    // Nodes by their object's serial: a table of indices into the node list (whose nodes hold
    // the serials), small enough to stay in the cache, keeping its room from one gather to the next.
    class NodeIndex {
    public:
        void reset(size_t expected);
        void insert(const std::vector<Node>& nodes, uint32_t node);
        uint32_t find(const std::vector<Node>& nodes, uint64_t serial) const;  // kNone when absent

    private:
        size_t slotOf(uint64_t serial) const { return static_cast<size_t>((serial * 0x9E3779B97F4A7C15ull) >> shift_); }
        std::vector<uint32_t> slots_;
        size_t mask_ = 0;
        int shift_ = 64;  // the hash's top bits pick the slot
        size_t count_ = 0;
    };

    void buildLights(Game& game, FrameList& out);
    void buildViews(Game& game, FrameList& out);
    void buildShadows(const Camera& main, const View& view, FrameList& out);
    void buildWorld(Game& game, FrameList& out);
    // Gathers the active renderers and their objects' chains again.
    void gatherRenderers(World& world);
    // Brings every node's world matrix up to date.
    void updateNodes();
    // Tests the bounds gathered for one object group against every pass and keeps the results.
    void cullGroup();
    void buildPasses(FrameList& out);
    void buildUi(Game& game, FrameList& out, double timeSeconds);

    std::unique_ptr<GlyphAtlas> glyphs_;
    std::vector<Group> groups_;
    std::vector<MeshRenderer*> renderers_;
    // What renderers_, nodes_ and items_ were gathered at: the world, its activity version and
    // its hierarchy version (a new parent changes an object's chain).
    const World* gatheredWorld_ = nullptr;
    uint64_t activityVersion_ = 0, hierarchyVersion_ = 0;
    std::vector<Node> nodes_;
    std::vector<Item> items_;
    std::vector<Placement> placements_;  // per item
    // The gather before: its lists, nodes by serial and items by their renderer's address. A
    // renderer and an object that stay keep what was made of them (matrices, placements).
    std::vector<Node> oldNodes_;
    std::vector<Item> oldItems_;
    std::vector<Placement> oldPlacements_;
    NodeIndex nodeIndex_, oldNodeIndex_;
    std::vector<MeshRenderer*> oldRenderers_;  // the gather before's renderers_ (compared, never read)
    std::vector<const SceneObject*> chain_;
    std::vector<uint32_t> path_;  // the nodes of the object gathered last, up to its root
    bool slotsKept_ = false;  // items_' slots are last frame's, for the same renderers
    uint32_t keptTotal_ = 0;  // last frame's opaque instances
    uint64_t frame_ = 0;  // counts builds, for Node::changed
    std::vector<SeeThrough> seeThrough_;
    std::vector<Pass> passes_;
    std::vector<Bound> bounds_;
    std::vector<uint32_t> masks_;  // per opaque instance: the passes that see it
    std::vector<ParticleInstance> particles_;
    std::vector<UiElement> elements_;
    std::vector<uint32_t> order_;
    std::vector<float> depths_;
};

} // namespace cb::desktop
