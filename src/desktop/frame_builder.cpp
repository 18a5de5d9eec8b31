#include "desktop/frame_builder.h"

#include "desktop/frame_math.h"
#include "platform/core/game.h"
#include "platform/core/prefetch.h"
#include "platform/ui/event_system.h"
#include "platform/ui/graphics.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <atomic>
#include <functional>
#include <thread>
#include <span>

namespace cb::desktop {
void FrameList::clear() {
    lights.clear();
    opaque.clear();
    particles.clear();
    targets.clear();
    views.clear();
    uiVertices.clear();
    uiDraws.clear();
    sun = {};
    shadow.cascades = 0;
    for (auto& c : shadow.casters) c.clear();
    drawn.clear();
    pointerImageShown = false;
}

size_t FrameList::drawCalls() const {
    size_t n = 0;
    for (int c = 0; c < shadow.cascades && c < kMaxCascades; ++c) n += shadow.casters[c].size();
    for (auto& v : views) n += v.opaque.size() + v.transparent.size() + (v.particleCount > 0 ? 1 : 0);
    return n + uiDraws.size();
}

FrameBuilder::FrameBuilder(int threads) : glyphs_(std::make_unique<GlyphAtlas>(Font::interfaceFont())) {
    threads_ = std::min(threads > 0 ? threads : std::min(Workers::machineThreads(), 4), Workers::kMaxWidth);
}
FrameBuilder::~FrameBuilder() = default;

namespace {

void copyColor(float* out, Color c) {
    out[0] = c.r, out[1] = c.g, out[2] = c.b, out[3] = c.a;
}

// Radius of the sphere about the origin that holds each unit shape (all fit in the unit cube).
float shapeRadius(MeshShape s) {
    switch (s) {
    case MeshShape::Sphere:
    case MeshShape::Capsule: return 0.5f;
    case MeshShape::Box: return 0.8661f;
    case MeshShape::Cylinder:
    case MeshShape::Cone:
    case MeshShape::Plane:
    case MeshShape::Quad: break;
    }
    return 0.7072f;
}

// The six clip planes of a view-projection matrix (column-major), each scaled to a unit normal
// so that plane distances compare with radii.
void frustumOf(const Mat4& m, float planes[6][4]) {
    auto row = [&m](int r, int k) { return m.m[k * 4 + r]; };
    for (int i = 0; i < 6; ++i) {
        int axis = i / 2;
        float sign = i % 2 == 0 ? 1.0f : -1.0f;
        float len2 = 0;
        for (int k = 0; k < 4; ++k) {
            planes[i][k] = row(3, k) + sign * row(axis, k);
            if (k < 3) len2 += planes[i][k] * planes[i][k];
        }
        float inv = len2 > 0 ? 1.0f / std::sqrt(len2) : 0.0f;
        for (float& v : planes[i]) v *= inv;
    }
}


enum class Side { Outside, Crossing, Inside };

// A float's bits as a key that sorts the larger values first.
uint32_t farFirst(float depth) {
    uint32_t bits;
    std::memcpy(&bits, &depth, sizeof bits);
    const uint32_t ascending = (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
    return ~ascending;
}

// Sorts (key, value) pairs by key, equal keys in the order they came.
void radixSort(std::vector<std::pair<uint32_t, uint32_t>>& keys, std::vector<std::pair<uint32_t, uint32_t>>& spare) {
    spare.resize(keys.size());
    for (int shift = 0; shift < 32; shift += 8) {
        size_t at[257] = {};
        for (const auto& k : keys) ++at[((k.first >> shift) & 0xff) + 1];
        if (at[((keys.empty() ? 0 : keys[0].first) >> shift & 0xff) + 1] == keys.size()) continue;  // one bucket: nothing moves
        for (int b = 0; b < 256; ++b) at[b + 1] += at[b];
        for (const auto& k : keys) spare[at[(k.first >> shift) & 0xff]++] = k;
        keys.swap(spare);
    }
}

// Names each list a build writes, across builders, so that a builder knows the list it wrote last.
uint64_t nextListStamp() {
    static std::atomic<uint64_t> next{0};
    return ++next;
}

Side sideOf(const float planes[6][4], Vec3 c, float r) {
    Side side = Side::Inside;
    for (int i = 0; i < 6; ++i) {
        float d = planes[i][0] * c.x + planes[i][1] * c.y + planes[i][2] * c.z + planes[i][3];
        if (d < -r) return Side::Outside;
        if (d < r) side = Side::Crossing;
    }
    return side;
}

} // namespace

void FrameBuilder::build(Game& game, FrameList& out, double timeSeconds) {
    Game::Scope scope(game);
    game_ = &game;
    out.clear();
    out.screen = game.screen();
    out.quality = QualitySettings::of(game);
    out.shadow.resolution = std::clamp(out.quality.shadowResolution, kLeastShadowResolution, kMostShadowResolution);
    out.ambient = RenderSettings::of(game).ambientLight;

    elements_.clear();
    if (EventSystem* es = EventSystem::of(game)) es->collectElements(elements_);
    // Render targets: cameras whose object a raw image names, at the largest size shown.
    for (const UiElement& e : elements_) {
        auto* raw = e.object->getComponent<RawImage>();
        if (!raw || !raw->isActiveAndEnabled() || raw->texture.empty()) continue;
        SceneObject* camObject = game.world().find(raw->texture);
        Camera* cam = camObject ? camObject->getComponent<Camera>() : nullptr;
        if (!cam || !cam->enabled()) continue;
        int w = std::clamp(static_cast<int>(std::lround(e.rect.width)), 1, 2048);
        int h = std::clamp(static_cast<int>(std::lround(e.rect.height)), 1, 2048);
        auto it = std::find_if(out.targets.begin(), out.targets.end(), [&](const RenderTarget& t) { return t.name == raw->texture; });
        if (it == out.targets.end()) out.targets.push_back({raw->texture, w, h});
        else it->width = std::max(it->width, w), it->height = std::max(it->height, h);
    }

    buildLights(game, out);
    buildViews(game, out);
    buildWorld(game, out);
    buildPasses(out);
    buildUi(game, out, timeSeconds);
}

void FrameBuilder::buildLights(Game& game, FrameList& out) {
    for (Light* l : game.world().findObjectsOfType<Light>()) {
        const SceneObject& o = l->object();
        Color c{l->color.r * l->intensity, l->color.g * l->intensity, l->color.b * l->intensity, 1};
        if (l->type == LightType::Directional) {
            if (out.sun.present) continue;  // the first one lights the scene
            out.sun = {true, o.forward(), c, l->shadows, std::clamp(l->shadowStrength, 0.0f, 1.0f)};
        } else if (out.lights.size() < static_cast<size_t>(kMaxLocalLights)) {
            LocalLight ll{o.position(), o.forward(), c, std::max(l->range, 0.01f)};
            if (l->type == LightType::Spot) {
                float half = std::clamp(l->spotAngle, 1.0f, 179.0f) * 0.5f * kDegToRad;
                ll.cosOuter = std::cos(half);
                ll.cosInner = std::cos(half * 0.8f);
            }
            out.lights.push_back(ll);
        }
    }
}

uint32_t FrameBuilder::nodeOf(const SceneObject& o) {
    const uint32_t slot = o.storeSlot();
    if (slot < nodeBySlot_.size()) {
        const uint32_t n = nodeBySlot_[slot];
        if (n != kNone && nodes_[n].object == &o) return n;
    } else {
        nodeBySlot_.resize(slot + 1 + slot / 2, kNone);
    }
    const uint32_t parent = o.parent() ? nodeOf(*o.parent()) : kNone;
    if (parent != kNone) ++nodes_[parent].refs;
    uint32_t n;
    if (!freeNodes_.empty()) {
        n = freeNodes_.back();
        freeNodes_.pop_back();
    } else {
        n = static_cast<uint32_t>(nodes_.size());
        nodes_.emplace_back();
    }
    Node& node = nodes_[n];
    node = Node{};
    node.object = &o;
    node.objectSlot = slot;
    node.parent = parent;
    node.changed = kNever;
    nodeBySlot_[slot] = n;
    return n;
}

void FrameBuilder::release(uint32_t n) {
    while (n != kNone) {
        Node& node = nodes_[n];
        if (--node.refs > 0) return;
        // Its object may be gone: only its slot is read, through the table that names it.
        const uint32_t parent = node.parent;
        nodeBySlot_[node.objectSlot] = kNone;
        node.object = nullptr;
        freeNodes_.push_back(n);
        n = parent;
    }
}

uint32_t FrameBuilder::groupFor(MeshShape shape, const Picture* picture) {
    for (size_t g = 0; g < groups_.size(); ++g)
        if (groups_[g].shape == shape && groups_[g].picture == picture) return static_cast<uint32_t>(g);
    Group& g = groups_.emplace_back();
    g.shape = shape, g.picture = picture;
    g.base = static_cast<uint32_t>(slotItem_.size());
    return static_cast<uint32_t>(groups_.size() - 1);
}

void FrameBuilder::moveSlot(uint32_t from, uint32_t to, FrameList& out) {
    const uint32_t item = slotItem_[from];
    slotItem_[to] = item;
    items_[item].slot = to;
    // The instance and its masks as they stand: written this build or kept from the last.
    out.instances[to] = out.instances[from];
    masks_[to] = masks_[from];
    ++moves_;
}

void FrameBuilder::shiftRight(Group& g, FrameList& out) {
    // [base, base + count) to one further: the first of the others goes to the end, the first
    // caster to where the others begin.
    const uint32_t b = g.base, n = g.count, c = g.casters;
    if (c < n) moveSlot(b + c, b + n, out);
    if (c > 0) moveSlot(b, b + c, out);
    ++g.base;
}

void FrameBuilder::shiftLeft(Group& g, FrameList& out) {
    const uint32_t b = g.base, n = g.count, c = g.casters;
    if (c > 0) moveSlot(b + c - 1, b - 1, out);
    if (c < n) moveSlot(b + n - 1, b + c - 1, out);
    --g.base;
}

void FrameBuilder::join(uint32_t i, uint32_t group, bool caster, FrameList& out) {
    Item& item = items_[i];
    item.group = group, item.caster = caster;
    item.dirty = true;
    if (!layOutDue_ && moves_ > slotItem_.size() / 2 + 64) layOutDue_ = true;  // cheaper to lay out afresh
    if (layOutDue_) return;
    // One slot more at the end of the list, handed down to this batch's end.
    slotItem_.push_back(kNone);
    masks_.push_back(0);
    out.instances.resize(slotItem_.size());
    for (size_t h = groups_.size() - 1; h > group; --h) shiftRight(groups_[h], out);
    Group& g = groups_[group];
    uint32_t slot = g.base + g.count;
    if (caster) {
        // Casters come first: the first of the others makes room at the end.
        if (g.casters < g.count) moveSlot(g.base + g.casters, slot, out);
        slot = g.base + g.casters;
        ++g.casters;
    }
    ++g.count;
    slotItem_[slot] = i;
    item.slot = slot;
}

void FrameBuilder::leave(uint32_t i, FrameList& out) {
    Item& item = items_[i];
    const uint32_t group = item.group;
    item.group = kSkip;
    if (group >= kSeeThrough || layOutDue_) return;
    Group& g = groups_[group];
    const uint32_t at = item.slot - g.base, last = g.count - 1;
    if (at < g.casters) {
        // The last caster fills the hole, and the last of the others the caster's place.
        const uint32_t lastCaster = g.casters - 1;
        if (at != lastCaster) moveSlot(g.base + lastCaster, g.base + at, out);
        if (lastCaster != last) moveSlot(g.base + last, g.base + lastCaster, out);
        --g.casters;
    } else if (at != last) {
        moveSlot(g.base + last, g.base + at, out);
    }
    --g.count;
    // The hole at this batch's end is handed up to the end of the list.
    for (size_t h = group + 1; h < groups_.size(); ++h) shiftLeft(groups_[h], out);
    slotItem_.pop_back();
    masks_.pop_back();
    out.instances.resize(slotItem_.size());
}

void FrameBuilder::layOut(FrameList& out) {
    // Batches left empty go, so a scene change does not keep old pictures.
    std::vector<uint32_t> casters(groups_.size(), 0), others(groups_.size(), 0);
    for (const Item& item : items_)
        if (item.renderer && item.group < kSeeThrough) ++(item.caster ? casters : others)[item.group];
    std::vector<uint32_t> renumber(groups_.size(), kNone);
    size_t kept = 0;
    uint32_t base = 0;
    std::vector<uint32_t> nextCaster, nextOther;
    for (size_t g = 0; g < groups_.size(); ++g) {
        const uint32_t n = casters[g] + others[g];
        if (n == 0) continue;
        renumber[g] = static_cast<uint32_t>(kept);
        Group moved = groups_[g];
        moved.base = base, moved.count = n, moved.casters = casters[g];
        nextCaster.push_back(base);
        nextOther.push_back(base + casters[g]);
        groups_[kept++] = moved;
        base += n;
    }
    groups_.resize(kept);
    slotItem_.assign(base, kNone);
    for (size_t i = 0; i < items_.size(); ++i) {
        Item& item = items_[i];
        if (!item.renderer || item.group >= kSeeThrough) continue;
        item.group = renumber[item.group];
        item.slot = item.caster ? nextCaster[item.group]++ : nextOther[item.group]++;
        item.dirty = true;
        slotItem_[item.slot] = static_cast<uint32_t>(i);
    }
    out.instances.resize(base);
    masks_.assign(base, 0);
    layOutDue_ = false;
}

void FrameBuilder::follow(MeshRenderer& r) {
    const uint32_t slot = r.storeSlot();
    if (slot >= itemBySlot_.size()) itemBySlot_.resize(slot + 1 + slot / 2, kNone);
    const uint32_t i = static_cast<uint32_t>(items_.size());
    Item& item = items_.emplace_back();
    locals_.emplace_back();
    item.renderer = &r;
    item.handle = &r;
    item.componentSlot = slot;
    item.node = nodeOf(r.object());
    ++nodes_[item.node].refs;
    // The object that holds the figure: the one below the root (a list of soldiers), or the root.
    uint32_t root = item.node, below = item.node;
    while (nodes_[root].parent != kNone) below = root, root = nodes_[root].parent;
    item.root = below;
    itemBySlot_[slot] = i;
}

void FrameBuilder::letGo(uint32_t i) {
    Item& item = items_[i];
    if (!item.renderer) return;
    // Its batch is left by its slot, which needs no look at the renderer (it may be gone).
    leave(i, *out_);
    release(item.node);
    itemBySlot_[item.componentSlot] = kNone;
    item.renderer = nullptr;
    ++freeItems_;
}
void FrameBuilder::compactItems() {
    std::vector<uint32_t> renumber(items_.size(), kNone);
    size_t kept = 0;
    for (size_t i = 0; i < items_.size(); ++i) {
        if (!items_[i].renderer) continue;
        renumber[i] = static_cast<uint32_t>(kept);
        if (kept != i) items_[kept] = items_[i], locals_[kept] = locals_[i];
        itemBySlot_[items_[kept].componentSlot] = static_cast<uint32_t>(kept);
        ++kept;
    }
    items_.resize(kept);
    locals_.resize(kept);
    for (uint32_t& item : slotItem_)
        if (item != kNone) item = renumber[item];
    freeItems_ = 0;
}

void FrameBuilder::gatherRenderers(World& world) {
    items_.clear();
    locals_.clear();
    nodes_.clear();
    freeNodes_.clear();
    nodeBySlot_.assign(nodeBySlot_.size(), kNone);
    itemBySlot_.assign(itemBySlot_.size(), kNone);
    freeItems_ = 0;
    layOutDue_ = true;
    changes_ = world.openChangeLog();
    std::vector<MeshRenderer*> renderers;
    world.findObjectsOfType(renderers);
    items_.reserve(renderers.size());
    for (MeshRenderer* r : renderers) follow(*r);
}

void FrameBuilder::takeUp(uint32_t slot, Component* c) {
    uint32_t i = slot < itemBySlot_.size() ? itemBySlot_[slot] : kNone;
    if (i != kNone && !items_[i].handle) {
        letGo(i);
        i = kNone;
    }
    if (!c || &c->kind() != &kindOf<MeshRenderer>()) return;
    const bool drawn = c->isActiveAndEnabled() && !c->removing();
    if (i != kNone) {
        if (!drawn) letGo(i);
    } else if (drawn) {
        follow(*static_cast<MeshRenderer*>(c));
    }
}

bool FrameBuilder::followChanges(World& world) {
    if (!changes_ || changes_->world() != &world) return false;
    std::span<const WorldChange> changes;
    if (!world.readChanges(*changes_, changes)) return false;
    for (const WorldChange& c : changes) {
        switch (c.kind) {
        case WorldChange::Kind::Component: takeUp(c.slot, world.componentAt(c.slot, c.generation)); break;
        case WorldChange::Kind::Activity: {
            // Every renderer below it may have come or gone.
            const SceneObject* o = world.objectAt(c.slot, c.generation);
            if (!o) break;
            walk_.assign(1, o);
            while (!walk_.empty()) {
                const SceneObject* at = walk_.back();
                walk_.pop_back();
                for (const auto& comp : at->components())
                    if (&comp->kind() == &kindOf<MeshRenderer>()) takeUp(comp->storeSlot(), comp.get());
                for (const SceneObject* child : at->children()) walk_.push_back(child);
            }
            break;
        }
        case WorldChange::Kind::Parent: {
            const SceneObject* o = world.objectAt(c.slot, c.generation);
            if (!o || c.slot >= nodeBySlot_.size()) break;
            const uint32_t n = nodeBySlot_[c.slot];
            if (n == kNone || nodes_[n].object != o) break;
            // The node hangs on its new parent's chain; the old chain lets go of it.
            const uint32_t parent = o->parent() ? nodeOf(*o->parent()) : kNone;
            if (parent != kNone) ++nodes_[parent].refs;
            const uint32_t old = nodes_[n].parent;
            nodes_[n].parent = parent;
            nodes_[n].changed = kNever;
            release(old);
            break;
        }
        }
    }
    return true;
}

template <bool Shared> void FrameBuilder::updateNode(Node& n) {
    // The node's stamp: 2 frame_ while a thread brings it up to date, 2 frame_ + 1 once done.
    // Side by side (Shared), the thread that takes the stamp does the node, and one that needs
    // it as a parent meanwhile waits for it; alone, the stamp is a plain mark.
    const uint64_t taken = 2 * frame_, done = taken + 1;
    if constexpr (Shared) {
        std::atomic_ref<uint64_t> stamp(n.seen);
        uint64_t s = stamp.load(std::memory_order_acquire);
        if (s == taken || s == done || !stamp.compare_exchange_strong(s, taken, std::memory_order_acq_rel)) {
            while (stamp.load(std::memory_order_acquire) != done) std::this_thread::yield();
            return;
        }
    } else {
        if (n.seen == done) return;
        n.seen = done;
    }
    // Its own values.
    const SceneObject& o = *n.object;
    const Vec3 p = o.localPosition(), sc = o.localScale();
    const Quat q = o.localRotation();
    n.moved = n.changed == kNever || !sameBits(p, n.position) || !sameBits(q, n.rotation) || !sameBits(sc, n.scale);
    if (n.moved) {
        n.position = p, n.rotation = q, n.scale = sc;
        n.local = trs(p, q, sc);
    }
    // Then its matrix, its parent's first, composed through the parents (so nested non-uniform
    // scales shear as they would).
    const Node* parent = nullptr;
    if (n.parent != kNone) {
        Node& up = nodes_[n.parent];
        updateNode<Shared>(up);
        parent = &up;
    }
    if (n.moved || (parent && parent->changed == frame_)) {
        n.world = parent ? multiply(parent->world, n.local) : n.local;
        n.changed = frame_;
    }
    if constexpr (Shared) std::atomic_ref<uint64_t>(n.seen).store(done, std::memory_order_release);
}

void FrameBuilder::updateNodes() {
    ++frame_;
    // One pass over the nodes (objects read side by side, on a few threads in a large world),
    // each node brought up to date after its parent.
    const size_t count = nodes_.size();
    auto pass = [this, count]<bool Shared>(size_t begin, size_t end) {
        constexpr size_t kAhead = 8;
        for (size_t i = begin; i < end; ++i) {
            if (i + kAhead < count && nodes_[i + kAhead].object) nodes_[i + kAhead].object->prefetchTransform();
            if (nodes_[i].object) updateNode<Shared>(nodes_[i]);
        }
    };
    if (threads_ > 1 && count >= kParallelItems) runParts(count, [&](size_t begin, size_t end) { pass.template operator()<true>(begin, end); });
    else pass.template operator()<false>(0, count);
}

void FrameBuilder::runParts(size_t count, const std::function<void(size_t begin, size_t end)>& fn, bool onePerPart) {
    if (threads_ <= 1 || (!onePerPart && count < kParallelItems)) {
        fn(0, count);
        return;
    }
    // On the game's worker threads, as wide as this builder is given; each index a part, or
    // parts of a few hundred items at least.
    game_->workers().forEach(count, onePerPart ? 1 : 256, fn, threads_);
}

void FrameBuilder::buildWorld(Game& game, FrameList& out) {
    World& world = game.world();
    out_ = &out;
    seeThrough_.clear();

    const RenderSettings& render = RenderSettings::of(game);
    const bool swapping = !render.colorSwaps.empty();
    // Instances are written only where they changed into the list written last; another list
    // gets every one.
    bool writeAll = out.instancesWrittenBy != written_ || written_ == 0 || out.instances.size() < slotItem_.size();
    out.instances.resize(slotItem_.size());
    moves_ = 0;
    if (!std::equal(swaps_.begin(), swaps_.end(), render.colorSwaps.begin(), render.colorSwaps.end(),
                    [](const ColorSwap& a, const ColorSwap& b) { return a.from == b.from && a.to == b.to; })) {
        swaps_ = render.colorSwaps;
        writeAll = true;
    }

    // The renderers that came or went since the last build, from the world's change log; a world
    // not followed until now is gathered afresh.
    if (!followChanges(world)) gatherRenderers(world);
    if (freeItems_ > 64 && 4 * freeItems_ > items_.size()) compactItems();
    updateNodes();

    // One pass, reading each renderer once, in stretches that may run side by side (each item
    // writes only its own instance, slot mask and fields); renderers that change batch move
    // others' slots, and are taken up after the pass, in order, on this thread.
    frameRender_ = &render;
    swapping_ = swapping;
    // The passes as they were last frame (the same cameras, light and cascades, to the bit).
    passesKept_ = !layOutDue_ && keptPasses_.size() == passes_.size() &&
                  std::equal(passes_.begin(), passes_.end(), keptPasses_.begin(), [](const Pass& a, const Pass& b) { return sameBits(a, b); });
    keptPasses_ = passes_;
    writeAll_ = writeAll;
    const size_t count = items_.size();
    const size_t parts = threads_ > 1 && count >= kParallelItems ? 4 * static_cast<size_t>(threads_) : 1;
    if (stretches_.size() < parts + 1) stretches_.resize(parts + 1);
    for (Stretch& st : stretches_) st.bounds.clear(), st.seeThrough.clear(), st.regroup.clear(), st.root = kNone;
    // Stretches of the item list, one to a part, whatever thread takes them.
    runParts(parts, [&](size_t begin, size_t end) {
        for (size_t k = begin; k < end; ++k) {
            Stretch& st = stretches_[k];
            for (size_t i = count * k / parts, last = count * (k + 1) / parts; i < last; ++i) visit(i, last, st, false);
            cullGroup(st);
        }
    }, parts > 1);
    Stretch& tail = stretches_[parts];
    for (size_t k = 0; k < parts; ++k)
        for (uint32_t i : stretches_[k].regroup) visit(i, i + 1, tail, true);
    cullGroup(tail);
    for (size_t k = 0; k <= parts; ++k)
        seeThrough_.insert(seeThrough_.end(), stretches_[k].seeThrough.begin(), stretches_[k].seeThrough.end());
    if (layOutDue_) {
        // Many renderers changed batches (or the list is new): every batch is laid out again,
        // every instance written and every mask made again.
        layOut(out);
        Stretch& st = stretches_[0];
        st.root = kNone;
        for (size_t i = 0; i < count; ++i) {
            Item& item = items_[i];
            if (!item.renderer || item.group >= kSeeThrough) continue;
            if (item.root != st.root) {
                cullGroup(st);
                st.root = item.root;
            }
            st.bounds.push_back({static_cast<uint32_t>(i), item.centre, item.radius, 0});
            MeshInstance& inst = out.instances[item.slot];
            place(inst, multiply(nodes_[item.node].world, locals_[i]));
            paint(inst, item);
            item.dirty = false;
        }
        cullGroup(st);
    }
    // Batches left empty go, so a scene change does not keep old pictures.
    for (size_t g = groups_.size(); g-- > 0;) {
        if (groups_[g].count > 0) continue;
        groups_.erase(groups_.begin() + static_cast<std::ptrdiff_t>(g));
        for (Item& item : items_)
            if (item.renderer && item.group < kSeeThrough && item.group > g) --item.group;
    }
    for (const Group& g : groups_) out.opaque.push_back(MeshBatch{g.shape, g.picture, g.base, g.count, g.casters});
    written_ = nextListStamp();
    out.instancesWrittenBy = written_;

    particles_.clear();
    // The quality level's budget: the particles past it are not drawn this frame.
    const size_t budget = static_cast<size_t>(std::max(0, out.quality.particleBudget));
    for (ParticleSystem* ps : world.findObjectsOfType<ParticleSystem>())
        for (const Particle& p : ps->particles()) {
            if (particles_.size() >= budget) break;
            ParticleInstance pi{{p.position.x, p.position.y, p.position.z}, p.size, {}};
            copyColor(pi.color, p.color);
            particles_.push_back(pi);
        }
}

void FrameBuilder::place(MeshInstance& inst, const Mat4& m) {
    std::memcpy(inst.model, m.m, sizeof inst.model);
    normalMatrix(m, inst.normal);
}

void FrameBuilder::paint(MeshInstance& inst, const Item& item) const {
    copyColor(inst.color, swapping_ ? frameRender_->drawnColor(item.color) : item.color);
    inst.emission[0] = item.emission.r * item.emission.a;
    inst.emission[1] = item.emission.g * item.emission.a;
    inst.emission[2] = item.emission.b * item.emission.a;
    inst.flags = (item.unlit ? 1.0f : 0.0f) + (item.receiveShadows ? 0.0f : 2.0f);
}

void FrameBuilder::visit(size_t i, size_t end, Stretch& st, bool regrouping) {
    constexpr size_t kAhead = 8;
    if (i + kAhead < end && items_[i + kAhead].renderer) prefetchBytes(items_[i + kAhead].renderer, sizeof(MeshRenderer));
    Item& item = items_[i];
    if (!item.renderer) return;
    const MeshRenderer& r = *item.renderer;
    const Material& mat = r.material;
    const Picture* pic = mat.picture.get();
    // Its batch; one that changes waits for the pass's end (it moves other instances).
    uint32_t group = kSkip;
    if (mat.color.a < 1) {
        if (mat.color.a > 0) group = kSeeThrough;
    } else if (item.group < kSeeThrough && groups_[item.group].shape == r.mesh && groups_[item.group].picture == pic) {
        group = item.group;
    } else if (regrouping) {
        group = groupFor(r.mesh, pic);
    } else {
        st.regroup.push_back(static_cast<uint32_t>(i));
        return;
    }
    if (group != item.group || (group < kSeeThrough && r.castShadows != item.caster)) {
        if (!regrouping) {
            st.regroup.push_back(static_cast<uint32_t>(i));
            return;
        }
        leave(static_cast<uint32_t>(i), *out_);
        item.group = group;
        if (group < kSeeThrough) join(static_cast<uint32_t>(i), group, r.castShadows, *out_);
    }
    if (group == kSkip) return;
    if (!sameBits(item.color, mat.color) || !sameBits(item.emission, mat.emission) || item.unlit != mat.unlit ||
        item.receiveShadows != r.receiveShadows || item.picture != pic) {
        item.color = mat.color, item.emission = mat.emission, item.unlit = mat.unlit, item.receiveShadows = r.receiveShadows;
        item.picture = pic;
        item.dirty = true;
    }
    const Node& node = nodes_[item.node];
    const bool shapeMoved = !item.made || item.mesh != r.mesh || !sameBits(item.offset, r.offset) ||
                            !sameBits(item.rotation, r.rotation) || !sameBits(item.size, r.size);
    if (shapeMoved) {
        item.mesh = r.mesh, item.offset = r.offset, item.rotation = r.rotation, item.size = r.size;
        locals_[i] = trs(r.offset, r.rotation, r.size);
    }
    const bool moved = shapeMoved || item.nodeChanged != node.changed;
    if (item.root != st.root) {
        cullGroup(st);
        st.root = item.root;
    }
    MeshInstance* target = nullptr;
    if (group == kSeeThrough) {
        st.bounds.push_back({kSeeThroughBound + static_cast<uint32_t>(st.seeThrough.size()), item.centre, item.radius, 0});
        target = &st.seeThrough.emplace_back(SeeThrough{item.mesh, pic, item.centre, r.object().serial(), item.componentSlot, 0, {}}).instance;
    } else {
        // Where neither it nor the passes moved, last frame's mask for its slot stands.
        if (moved || item.dirty || !passesKept_) st.bounds.push_back({static_cast<uint32_t>(i), item.centre, item.radius, 0});
        if (!layOutDue_) target = &out_->instances[item.slot];
    }
    const bool whole = target && (item.dirty || writeAll_ || group == kSeeThrough);
    if (moved || whole) {
        const Mat4 m = multiply(node.world, locals_[i]);
        if (moved) {
            item.made = true;
            item.nodeChanged = node.changed;
            // The unit shapes are centred on the origin, so the sphere's centre is the
            // translation and its radius grows with the longest axis.
            float axis2 = std::max({m.m[0] * m.m[0] + m.m[1] * m.m[1] + m.m[2] * m.m[2], m.m[4] * m.m[4] + m.m[5] * m.m[5] + m.m[6] * m.m[6],
                                    m.m[8] * m.m[8] + m.m[9] * m.m[9] + m.m[10] * m.m[10]});
            item.centre = {m.m[12], m.m[13], m.m[14]};
            item.radius = shapeRadius(item.mesh) * std::sqrt(axis2);
            Bound& b = st.bounds.back();
            b.centre = item.centre, b.radius = item.radius;
            if (group == kSeeThrough) st.seeThrough.back().centre = item.centre;
        }
        if (target) place(*target, m);
    }
    if (whole) {
        paint(*target, item);
        if (group != kSeeThrough) item.dirty = false;
    }
}

void FrameBuilder::cullGroup(Stretch& st) {
    std::vector<Bound>& bounds = st.bounds;
    if (bounds.empty()) return;
    uint32_t everything = 0;
    for (const Pass& pass : passes_) everything |= pass.bit;
    // Each renderer is drawn in the passes its own sphere meets, whatever group it is tested in
    // (so a list kept from frame to frame culls as a fresh one does, bit for bit). A sphere about
    // the group's box decides for every member at once where it is inside or outside a pass by
    // more than rounding could change; otherwise the members are tested one by one.
    auto own = [](const Pass& pass, const Bound& b) { return sideOf(pass.frustum.plane, b.centre, b.radius) != Side::Outside; };
    if (bounds.size() == 1) {
        Bound& b = bounds[0];
        for (const Pass& pass : passes_)
            if (pass.bit && own(pass, b)) b.passes |= pass.bit;
    } else {
        Vec3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
        for (const Bound& b : bounds) {
            lo = {std::min(lo.x, b.centre.x - b.radius), std::min(lo.y, b.centre.y - b.radius), std::min(lo.z, b.centre.z - b.radius)};
            hi = {std::max(hi.x, b.centre.x + b.radius), std::max(hi.y, b.centre.y + b.radius), std::max(hi.z, b.centre.z + b.radius)};
        }
        Vec3 centre = (lo + hi) * 0.5f;
        float radius = distance(hi, centre);
        const float slack = 1e-3f + 1e-5f * (std::abs(centre.x) + std::abs(centre.y) + std::abs(centre.z) + radius);
        uint32_t all = 0;
        for (const Pass& pass : passes_) {
            if (!pass.bit) continue;
            bool inside = true, outside = false;
            for (const float* pl : pass.frustum.plane) {
                const float d = pl[0] * centre.x + pl[1] * centre.y + pl[2] * centre.z + pl[3];
                const float margin = slack * (std::abs(pl[3]) + 1);
                if (d < -radius - margin) {
                    outside = true;
                    break;
                }
                if (d < radius + margin) inside = false;
            }
            if (outside) continue;
            if (inside) all |= pass.bit;
            else
                for (Bound& b : bounds)
                    if (own(pass, b)) b.passes |= pass.bit;
        }
        for (Bound& b : bounds) b.passes |= all;
    }
    for (const Bound& b : bounds) {
        uint32_t passes = b.passes & everything;
        if (b.item >= kSeeThroughBound) st.seeThrough[b.item - kSeeThroughBound].passes = passes;
        else if (!layOutDue_) masks_[items_[b.item].slot] = passes;
    }
    bounds.clear();
}

void FrameBuilder::buildViews(Game& game, FrameList& out) {
    std::vector<Camera*> cameras = game.world().findObjectsOfType<Camera>();
    Camera* main = Camera::mainOf(game);
    struct Entry {
        Camera* camera;
        int target;
    };
    std::vector<Entry> entries;
    for (Camera* c : cameras) {
        int target = -1;
        for (size_t i = 0; i < out.targets.size(); ++i)
            if (out.targets[i].name == c->object().name()) target = static_cast<int>(i);
        entries.push_back({c, target});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if ((a.target >= 0) != (b.target >= 0)) return a.target >= 0;
        return a.camera->depth < b.camera->depth;
    });

    for (const Entry& e : entries) {
        const Camera& c = *e.camera;
        View v;
        int tw = e.target >= 0 ? out.targets[size_t(e.target)].width : out.screen.width;
        int th = e.target >= 0 ? out.targets[size_t(e.target)].height : out.screen.height;
        float rx = std::clamp(c.rect.x, 0.0f, 1.0f), ry = std::clamp(c.rect.y, 0.0f, 1.0f);
        float rw = std::clamp(c.rect.width, 0.0f, 1.0f - rx), rh = std::clamp(c.rect.height, 0.0f, 1.0f - ry);
        v.x = static_cast<int>(std::lround(rx * static_cast<float>(tw)));
        v.y = static_cast<int>(std::lround(ry * static_cast<float>(th)));
        v.width = static_cast<int>(std::lround(rw * static_cast<float>(tw)));
        v.height = static_cast<int>(std::lround(rh * static_cast<float>(th)));
        if (v.width <= 0 || v.height <= 0) continue;
        const SceneObject& o = c.object();
        Vec3 eye = o.position();
        Quat q = c.viewRotation();
        v.eye = eye;
        v.right = q * Vec3::right();
        v.up = q * Vec3::up();
        v.forward = q * Vec3::forward();
        v.view = viewFrom(eye, q);
        float aspect = static_cast<float>(v.width) / static_cast<float>(v.height);
        // A screen camera draws no farther than the quality level's draw distance.
        const float drawDistance = out.quality.drawDistance;
        const float farClip = e.target < 0 && drawDistance > 0 && std::isfinite(drawDistance)
                                  ? std::max(std::min(c.farClip, drawDistance), c.nearClip + 1)
                                  : c.farClip;
        v.projection = c.projection == Projection::Perspective
                           ? perspective(c.fieldOfViewFor(aspect), aspect, c.nearClip, farClip)
                           : orthographic(c.orthographicSizeFor(aspect) * aspect, c.orthographicSizeFor(aspect), c.nearClip, farClip);
        v.clear = c.backgroundColor;
        v.clearColor = !c.clearDepthOnly;
        v.target = e.target;
        v.shadows = &c == main && e.target < 0;
        if (v.shadows) buildShadows(c, v, out);
        out.views.push_back(std::move(v));
    }

    // The passes: every view, then every cascade.
    passes_.clear();
    auto addPass = [this](const Mat4& viewProjection) {
        Pass& p = passes_.emplace_back();
        frustumOf(viewProjection, p.frustum.plane);
        p.bit = passes_.size() <= 32 ? 1u << (passes_.size() - 1) : 0u;
    };
    for (const View& v : out.views) addPass(multiply(v.projection, v.view));
    for (int c = 0; c < out.shadow.cascades; ++c) addPass(out.shadow.lightViewProjection[c]);
}

void FrameBuilder::buildPasses(FrameList& out) {
    // See-through instances go after the opaque ones, once; each view lists those it sees.
    const uint32_t seeThroughFirst = static_cast<uint32_t>(out.instances.size());
    for (const SeeThrough& s : seeThrough_) out.instances.push_back(s.instance);
    size_t casters = 0;
    for (const MeshBatch& b : out.opaque) casters += b.casters;
    const size_t opaque = seeThroughFirst;
    const size_t views = out.views.size();
    out.drawn.resize(views * (opaque + seeThrough_.size()) + static_cast<size_t>(out.shadow.cascades) * casters);
    uint32_t* drawn = out.drawn.data();
    uint32_t at = 0;
    // Written unconditionally and kept by moving on, so the loop has no branch to mispredict.
    auto collect = [&](uint32_t bit, const MeshBatch& b, uint32_t count, std::vector<MeshBatch>& into) {
        uint32_t start = at;
        if (!bit) {
            for (uint32_t i = b.first; i < b.first + count; ++i) drawn[at++] = i;
        } else {
            const uint32_t* masks = masks_.data();
            for (uint32_t i = b.first; i < b.first + count; ++i) {
                drawn[at] = i;
                at += (masks[i] & bit) != 0;
            }
        }
        if (at > start) into.push_back({b.shape, b.picture, start, at - start, 0});
    };
    for (size_t p = 0; p < views; ++p)
        for (const MeshBatch& b : out.opaque) collect(passes_[p].bit, b, b.count, out.views[p].opaque);
    for (int c = 0; c < out.shadow.cascades; ++c)
        for (const MeshBatch& b : out.opaque)
            if (b.casters > 0) collect(passes_[views + size_t(c)].bit, b, b.casters, out.shadow.casters[c]);

    for (size_t p = 0; p < views; ++p) {
        View& v = out.views[p];
        const uint32_t bit = passes_[p].bit;
        const Vec3 eye = v.eye;
        // See-through instances in the view, back to front for this eye, in runs of the same
        // shape and picture.
        order_.clear();
        for (uint32_t i = 0; i < seeThrough_.size(); ++i)
            if (!bit || (seeThrough_[i].passes & bit)) order_.push_back(i);
        depths_.resize(seeThrough_.size());
        for (uint32_t i : order_) depths_[i] = (seeThrough_[i].centre - eye).dot(v.forward);
        // Equally far ones in their objects' creation order, so the order is the world's own
        // rather than the order the builder came to know them in.
        std::sort(order_.begin(), order_.end(), [this](uint32_t a, uint32_t b) {
            if (depths_[a] != depths_[b]) return depths_[a] > depths_[b];
            const SeeThrough &x = seeThrough_[a], &y = seeThrough_[b];
            return x.serial != y.serial ? x.serial < y.serial : x.slot < y.slot;
        });
        for (uint32_t i : order_) {
            const SeeThrough& s = seeThrough_[i];
            if (v.transparent.empty() || v.transparent.back().shape != s.shape || v.transparent.back().picture != s.picture)
                v.transparent.push_back({s.shape, s.picture, at, 0, 0});
            drawn[at++] = seeThroughFirst + i;
            ++v.transparent.back().count;
        }

        // Thousands of them: sorted by their depth's bits, farthest first, in four passes of a
        // byte each that keep the order of equally far ones.
        keyed_.resize(particles_.size());
        for (size_t i = 0; i < particles_.size(); ++i) {
            const float* pp = particles_[i].position;
            keyed_[i] = {farFirst((Vec3{pp[0], pp[1], pp[2]} - eye).dot(v.forward)), static_cast<uint32_t>(i)};
        }
        radixSort(keyed_, keyedSpare_);
        v.particleFirst = static_cast<uint32_t>(out.particles.size());
        for (const auto& k : keyed_) out.particles.push_back(particles_[k.second]);
        v.particleCount = static_cast<uint32_t>(particles_.size());
    }
    out.drawn.resize(at);
}

void FrameBuilder::buildShadows(const Camera& cam, const View& view, FrameList& out) {
    const QualityLevel& q = out.quality;
    if (!out.sun.present || out.sun.shadows == LightShadows::None || q.shadowDistance <= 0) return;
    int cascades = q.shadowCascades >= 4 ? 4 : q.shadowCascades >= 2 ? 2 : 1;
    float nearD = std::max(cam.nearClip, 0.01f);
    float farD = std::min(cam.farClip, q.shadowDistance);
    if (farD <= nearD) return;

    Vec3 dir = out.sun.direction.normalized();
    if (dir.sqrLength() < 0.5f) return;
    Vec3 upHint = std::abs(dir.y) > 0.99f ? Vec3::forward() : Vec3::up();
    Quat lightRot = Quat::lookRotation(dir, upHint);
    Mat4 lightAtOrigin = viewFrom({0, 0, 0}, lightRot);
    float aspect = static_cast<float>(view.width) / static_cast<float>(std::max(view.height, 1));
    float tanHalf = std::tan(cam.fieldOfViewFor(aspect) * 0.5f * kDegToRad);
    // Casters up to this far behind a cascade's box (towards the light) still throw into it.
    constexpr float kCasterReach = 60;
    const int res = out.shadow.resolution;

    float start = nearD;
    for (int i = 0; i < cascades; ++i) {
        float f = static_cast<float>(i + 1) / static_cast<float>(cascades);
        float logSplit = nearD * std::pow(farD / nearD, f);
        float uniform = nearD + (farD - nearD) * f;
        float end = i + 1 == cascades ? farD : 0.75f * logSplit + 0.25f * uniform;

        Vec3 corners[8];
        int k = 0;
        for (float d : {start, end}) {
            float hh = cam.projection == Projection::Perspective ? d * tanHalf : cam.orthographicSizeFor(aspect);
            float hw = hh * aspect;
            for (float sy : {-1.0f, 1.0f})
                for (float sx : {-1.0f, 1.0f}) corners[k++] = view.eye + view.forward * d + view.right * (hw * sx) + view.up * (hh * sy);
        }

        Vec3 centre;
        float halfW, halfH, depth;
        if (q.shadowProjection == ShadowProjection::StableFit) {
            // A sphere about the slice: its size never changes as the camera turns, and its centre
            // moves in whole texels, so shadow edges stand still.
            Vec3 sum;
            for (auto& c : corners) sum += c;
            centre = sum / 8.0f;
            float radius = 0;
            for (auto& c : corners) radius = std::max(radius, distance(c, centre));
            radius = std::ceil(radius * 16.0f) / 16.0f;
            halfW = halfH = radius;
            depth = radius;
            float texel = 2 * radius / static_cast<float>(res);
            Vec3 ls = transformPoint(lightAtOrigin, centre);
            ls.x = std::floor(ls.x / texel) * texel;
            ls.y = std::floor(ls.y / texel) * texel;
            centre = lightRot * ls;
        } else {
            // The tightest box about the slice in the light's space.
            Vec3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
            for (auto& c : corners) {
                Vec3 p = transformPoint(lightAtOrigin, c);
                lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
                hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
            }
            centre = lightRot * ((lo + hi) * 0.5f);
            halfW = (hi.x - lo.x) * 0.5f;
            halfH = (hi.y - lo.y) * 0.5f;
            depth = (hi.z - lo.z) * 0.5f;
        }
        Vec3 eye = centre - dir * (depth + kCasterReach);
        Mat4 lv = viewFrom(eye, lightRot);
        Mat4 lp = orthographic(halfW, halfH, 0, 2 * depth + kCasterReach);
        out.shadow.lightViewProjection[i] = multiply(lp, lv);
        out.shadow.splitFar[i] = end;
        start = end;
    }
    out.shadow.cascades = cascades;
}

} // namespace cb::desktop
