#pragma once
// Builds a FrameList from a running game: every active mesh renderer as an instance, grouped
// per shape and picture, each pass (view, shadow cascade) drawing only the instances whose
// bounding sphere meets its frustum or light volume (colour, emission and flags travel per instance, so a thousand figures
// of a few shapes take a few draws), see-through instances sorted back to front per view, the
// cameras' views (into the screen, or into a render target that a raw image shows), the first
// directional light with its shadow cascades (distance and count from the quality settings),
// spot and point lights, particles, and the interface. No GL here.
//
// A builder keeps what it made from frame to frame and follows the world through its change log
// (renderers added, removed, switched on or off, objects activated or given another parent):
// its renderers with their objects' chains, world matrices (made again only for objects whose
// local values or parent's matrix changed), each renderer's bounding sphere and pass mask, and
// each instance's slot in the frame's list. The (shape, picture) batches lie one after another
// in the list; a renderer that comes or goes moves at most two instances of each batch, and into
// the list it wrote last the builder writes only what changed of each instance. A world it has
// not followed (another one, or one whose log it fell behind) is gathered afresh. In a large
// world the pass over the renderers, and the reading of their objects, run on a few of the
// game's worker threads.

#include "desktop/frame.h"
#include "desktop/glyph_atlas.h"
#include "platform/world/camera.h"
#include "platform/world/effects.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace cb {
class Game;
class MeshRenderer;
class SceneObject;
class Component;
class World;
class WorldChangeReader;
struct UiElement;
} // namespace cb

namespace cb::desktop {

class FrameBuilder {
public:
    // `threads`: how wide the pass over the renderers of a large world runs on the game's worker
    // threads (Game::workers()), the caller's among them: 0 for the machine's cores (at most
    // four), 1 for none but the caller's.
    explicit FrameBuilder(int threads = 0);
    ~FrameBuilder();
    FrameBuilder(const FrameBuilder&) = delete;
    FrameBuilder& operator=(const FrameBuilder&) = delete;

    // Replaces `out` with the game's frame as it stands now (the game is made current here).
    // `timeSeconds` drives blinking (the text caret).
    void build(Game& game, FrameList& out, double timeSeconds = 0);

    GlyphAtlas& glyphs() { return *glyphs_; }
    int threads() const { return threads_; }

private:
    static constexpr uint32_t kNone = 0xffffffffu;
    // A (shape, picture) batch: instances [base, base + count) of the frame's list, casters
    // first. The batches lie one after another in the list, in the order they came.
    struct Group {
        MeshShape shape;
        const Picture* picture;
        uint32_t base = 0, count = 0, casters = 0;
    };
    // Where an item's instance is drawn: a batch (group index), see-through, or not at all.
    static constexpr uint32_t kSkip = 0xffffffffu, kSeeThrough = 0xfffffffeu;
    // A renderer's object or one of its ancestors. The world matrix is kept from frame to frame
    // and made again only when the local values it was made of, or the parent's matrix, changed.
    struct Node {
        const SceneObject* object = nullptr;
        uint32_t objectSlot = 0;  // its object's store slot
        uint32_t parent = kNone;  // index into nodes_
        uint32_t refs = 0;        // child nodes and items that hang on it; 0: a free node
        uint64_t changed = 0;     // the frame (frame_) the matrix was last made; kNever: not yet
        uint64_t seen = 0;        // 2 frame_ (+ 1 once done): the frame it was last brought up to date
        bool moved = false;       // its own values changed this frame
        Vec3 position, scale;
        Quat rotation;
        Mat4 local;               // trs(position, rotation, scale)
        Mat4 world;
    };
    static constexpr uint64_t kNever = ~uint64_t{0};
    // A followed renderer: what its instance was made of last, the placement's bounds, and where
    // its instance goes.
    struct Item {
        MeshRenderer* renderer = nullptr;  // nullptr: a free item
        Ref<MeshRenderer> handle;          // reads empty once the renderer is gone
        uint32_t componentSlot = 0;
        uint32_t node = kNone;  // its object in nodes_
        // Its object's ancestor below the root when it came, or the root (one figure's renderers
        // share it, also under a list of soldiers): what it is culled together with.
        uint32_t root = kNone;
        uint32_t group = kSkip;
        uint32_t slot = 0;      // its instance's index in the frame's list
        bool caster = false;
        bool made = false;      // the bounds below are made
        bool dirty = true;      // the instance in its slot must be written again
        uint64_t nodeChanged = 0;
        // What the instance was written from.
        MeshShape mesh = MeshShape::Box;
        const Picture* picture = nullptr;
        Vec3 offset, size;
        Quat rotation;
        Color color, emission;
        bool unlit = false, receiveShadows = true;
        Vec3 centre;
        float radius = 0;
    };
    struct SeeThrough {
        MeshShape shape;
        const Picture* picture;
        Vec3 centre;
        uint64_t serial;  // its object's, then
        uint32_t slot;    // its component's store slot: the order of equally far ones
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
    // A renderer's bounding sphere while its object group (renderers under one root object that
    // come one after another) is tested against the passes.
    struct Bound {
        uint32_t item;  // into items_, or kSeeThroughBound + index into seeThrough_
        Vec3 centre;
        float radius;
        uint32_t passes;
    };
    static constexpr uint32_t kSeeThroughBound = 0x80000000u;

    void buildLights(Game& game, FrameList& out);
    void buildViews(Game& game, FrameList& out);
    void buildShadows(const Camera& main, const View& view, FrameList& out);
    void buildWorld(Game& game, FrameList& out);
    // Forgets every renderer and gathers the world's active ones afresh.
    void gatherRenderers(World& world);
    // Takes up the world's changes since the last build; false when they cannot be had.
    bool followChanges(World& world);
    // A component named by the change log: followed while it is an active renderer, let go when not.
    void takeUp(uint32_t slot, Component* component);
    void follow(MeshRenderer& renderer);
    void letGo(uint32_t item);
    // Closes the gaps that renderers let go of left in items_.
    void compactItems();
    // The node of an object (made with its ancestors' where missing), and letting go of one.
    uint32_t nodeOf(const SceneObject& object);
    void release(uint32_t node);
    // Puts an item into a batch or takes it out: the batches after it move along by one, each
    // moving at most two of its instances (with their pass masks), and the item's batch moves at
    // most two. Many changes at once lay everything out again instead.
    void join(uint32_t item, uint32_t group, bool caster, FrameList& out);
    void leave(uint32_t item, FrameList& out);
    void moveSlot(uint32_t from, uint32_t to, FrameList& out);
    void shiftRight(Group& g, FrameList& out);
    void shiftLeft(Group& g, FrameList& out);
    // Lays every batch out again from its members; every instance is written again.
    void layOut(FrameList& out);
    uint32_t groupFor(MeshShape shape, const Picture* picture);
    // Brings every node's world matrix up to date.
    void updateNodes();
    // Reads one node's own values and makes its matrix, its parent's first; `Shared` when
    // threads go over the nodes side by side.
    template <bool Shared> void updateNode(Node& node);
    // Calls fn over [0, count) in parts on the game's worker threads (as wide as threads()), or at
    // once on this one when the count is small (or the builder has one thread); `onePerPart`
    // makes each index a part.
    void runParts(size_t count, const std::function<void(size_t begin, size_t end)>& fn, bool onePerPart = false);
    // A stretch of the pass over the renderers: what it gathers of its own (bounds to cull,
    // see-through instances, renderers that change batch) until they are put together in order.
    struct Stretch {
        std::vector<Bound> bounds;
        std::vector<SeeThrough> seeThrough;
        std::vector<uint32_t> regroup;
        uint32_t root = kNone;  // the object group being gathered
    };
    // Below this many renderers the pass runs on the caller's thread alone.
    static constexpr size_t kParallelItems = 2048;
    // Takes up one renderer: its batch (or, `regrouping`, a new one), what its instance is made
    // of, its bounds, and what changed of its instance. `end` bounds the look ahead.
    void visit(size_t item, size_t end, Stretch& st, bool regrouping);
    static void place(MeshInstance& inst, const Mat4& model);
    void paint(MeshInstance& inst, const Item& item) const;
    // Tests the bounds gathered for one object group against every pass and keeps the results.
    void cullGroup(Stretch& st);
    void buildPasses(FrameList& out);
    void buildUi(Game& game, FrameList& out, double timeSeconds);

    std::unique_ptr<GlyphAtlas> glyphs_;
    std::vector<Group> groups_;
    // The world followed and where its change log is read.
    std::shared_ptr<WorldChangeReader> changes_;
    std::vector<Node> nodes_;
    std::vector<uint32_t> freeNodes_;
    std::vector<uint32_t> nodeBySlot_;  // by object store slot: its node, or kNone
    std::vector<Item> items_;           // in the order they came, with free items left where they were
    std::vector<Mat4> locals_;          // per item: its shape's placement in its object, trs(offset, rotation, size)
    std::vector<uint32_t> itemBySlot_;  // by component store slot: its item, or kNone
    std::vector<uint32_t> slotItem_;    // by instance slot: the item drawn there
    size_t moves_ = 0;                  // instances moved this build
    size_t freeItems_ = 0;
    std::vector<ColorSwap> swaps_;      // the colour swaps the instances were written with
    // The list the instances were written into last (FrameList::instancesWrittenBy).
    uint64_t written_ = 0;
    // The slots are not kept up to date this build: every batch is laid out at its end.
    bool layOutDue_ = false;
    uint64_t frame_ = 0;  // counts builds, for Node::changed
    std::vector<SeeThrough> seeThrough_;
    std::vector<Pass> passes_;
    std::vector<Stretch> stretches_;
    int threads_ = 1;
    Game* game_ = nullptr;  // the game being built
    // What the pass over the renderers reads of the frame.
    const RenderSettings* frameRender_ = nullptr;
    bool swapping_ = false, writeAll_ = false;
    // The passes of the last build, and whether this build's are the same: then the masks of
    // renderers that did not move stand.
    std::vector<Pass> keptPasses_;
    bool passesKept_ = false;
    std::vector<uint32_t> masks_;  // per opaque instance slot: the passes that see it
    std::vector<ParticleInstance> particles_;
    std::vector<UiElement> elements_;
    std::vector<uint32_t> order_;
    std::vector<float> depths_;
    std::vector<std::pair<uint32_t, uint32_t>> keyed_, keyedSpare_;  // particles by depth
    std::vector<const SceneObject*> walk_;
    FrameList* out_ = nullptr;  // the list being built
};

} // namespace cb::desktop
