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

namespace cb::desktop {

void FrameList::clear() {
    lights.clear();
    instances.clear();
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

FrameBuilder::FrameBuilder() : glyphs_(std::make_unique<GlyphAtlas>(Font::interfaceFont())) {}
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
    out.clear();
    out.screen = game.screen();
    out.quality = QualitySettings::of(game);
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

void FrameBuilder::NodeIndex::reset(size_t expected) {
    size_t size = 16;
    int bits = 4;
    while (size < 2 * expected) size *= 2, ++bits;
    slots_.assign(size, kNone);
    mask_ = size - 1;
    shift_ = 64 - bits;
    count_ = 0;
}

void FrameBuilder::NodeIndex::insert(const std::vector<Node>& nodes, uint32_t node) {
    if (2 * (count_ + 1) > slots_.size()) {
        // Half full at most: grow, and put back what there was.
        std::vector<uint32_t> was;
        was.swap(slots_);
        reset(count_ + 1);
        for (uint32_t n : was)
            if (n != kNone) insert(nodes, n);
    }
    for (size_t at = slotOf(nodes[node].serial);; at = (at + 1) & mask_)
        if (slots_[at] == kNone) {
            slots_[at] = node;
            ++count_;
            return;
        }
}

uint32_t FrameBuilder::NodeIndex::find(const std::vector<Node>& nodes, uint64_t serial) const {
    if (slots_.empty()) return kNone;
    for (size_t at = slotOf(serial);; at = (at + 1) & mask_) {
        const uint32_t n = slots_[at];
        if (n == kNone) return kNone;
        if (nodes[n].serial == serial) return n;
    }
}

void FrameBuilder::gatherRenderers(World& world) {
    // A battle changes its renderers nearly every frame (a missile shot, one stuck, a soldier
    // fallen), so the gather keeps what it can of the one before: an object whose parent stayed
    // keeps its matrix, a renderer that stayed keeps its placement, and only the new ones are made.
    const bool carry = &world == gatheredWorld_;
    std::swap(oldNodes_, nodes_);
    std::swap(oldItems_, items_);
    std::swap(oldPlacements_, placements_);
    std::swap(oldNodeIndex_, nodeIndex_);
    renderers_.clear();
    world.findObjectsOfType(renderers_);
    gatheredWorld_ = &world;
    activityVersion_ = world.activityVersion();
    hierarchyVersion_ = world.hierarchyVersion();
    // Every renderer's object and its ancestors, parents first.
    nodes_.clear();
    path_.clear();
    nodeIndex_.reset(renderers_.size() / 2 + 64);  // a few renderers to an object, mostly
    // Objects come in the order renderers were made, a figure's one after another: the chain of
    // the object looked at last answers most questions of the next one before the map does, and
    // the old nodes, in the same order, are walked along rather than looked up.
    size_t oldAt = 0;
    auto known = [&](const SceneObject* at) {
        for (uint32_t n : path_)
            if (nodes_[n].object == at) return n;
        return nodeIndex_.find(nodes_, at->serial());
    };
    auto carried = [&](uint64_t serial) -> uint32_t {
        if (!carry) return kNone;
        for (size_t at = oldAt, end = std::min(oldNodes_.size(), oldAt + 8); at < end; ++at)
            if (oldNodes_[at].serial == serial) {
                oldAt = at + 1;
                return static_cast<uint32_t>(at);
            }
        return oldNodeIndex_.find(oldNodes_, serial);
    };
    auto nodeOf = [&](const SceneObject& o) {
        chain_.clear();
        uint32_t found = kNone;
        for (const SceneObject* at = &o; at; at = at->parent()) {
            found = known(at);
            if (found != kNone) break;
            chain_.push_back(at);
        }
        uint32_t parent = found;
        for (auto it = chain_.rbegin(); it != chain_.rend(); ++it) {
            const SceneObject* p = (*it)->parent();
            const uint64_t serial = (*it)->serial(), parentSerial = p ? p->serial() : 0;
            Node n{*it, p ? parent : kNone, ~uint64_t{0}, serial, parentSerial, {}, {}, {}, {}};
            if (uint32_t was = carried(serial); was != kNone && oldNodes_[was].parentSerial == parentSerial) {
                const Node& old = oldNodes_[was];
                n.changed = old.changed, n.position = old.position, n.scale = old.scale, n.rotation = old.rotation;
                n.world = old.world;
            }
            parent = static_cast<uint32_t>(nodes_.size());
            nodes_.push_back(n);
            nodeIndex_.insert(nodes_, parent);
        }
        const uint32_t node = chain_.empty() ? found : parent;
        // The chain of this object, root first, for the next one.
        path_.clear();
        for (uint32_t n = node; n != kNone; n = nodes_[n].parent) path_.push_back(n);
        return node;
    };
    items_.assign(renderers_.size(), Item{});
    placements_.resize(renderers_.size());
    // Both lists run in the order the renderers were made, which is their objects' order: a
    // walk along both finds the renderers that stayed (an address alone could be a new one's).
    size_t old = 0;
    uint64_t lastSerial = 0;
    bool ordered = carry;
    const SceneObject* lastObject = nullptr;
    uint32_t lastNode = kNone, lastRoot = kNone;
    constexpr size_t kAhead = 8;
    for (size_t i = 0; i < renderers_.size(); ++i) {
        if (i + 2 * kAhead < renderers_.size()) prefetchBytes(renderers_[i + 2 * kAhead], 64);
        if (i + kAhead < renderers_.size()) prefetchBytes(&renderers_[i + kAhead]->object(), sizeof(SceneObject));
        const SceneObject& o = renderers_[i]->object();
        const uint64_t serial = o.serial();
        if (&o != lastObject) {
            lastObject = &o;
            lastNode = nodeOf(o);
            lastRoot = path_.back();
        }
        Item& item = items_[i];
        if (ordered && serial < lastSerial) ordered = false;  // a renderer added to an older object
        lastSerial = serial;
        if (ordered) {
            while (old < oldItems_.size() && oldItems_[old].objectSerial < serial) ++old;
            // Renderers of one object keep their order among themselves.
            for (size_t at = old; at < oldItems_.size() && oldItems_[at].objectSerial == serial; ++at)
                if (oldRenderers_[at] == renderers_[i]) {
                    if (nodes_[lastNode].changed != ~uint64_t{0}) {
                        item = oldItems_[at];
                        placements_[i] = oldPlacements_[at];
                    }
                    old = at + 1;
                    break;
                }
        }
        item.objectSerial = serial;
        item.node = lastNode;
        item.root = lastRoot;
    }
    oldRenderers_ = renderers_;
    // Every instance is placed afresh: the slots change with the list.
    slotsKept_ = false;
}

void FrameBuilder::updateNodes() {
    ++frame_;
    constexpr size_t kAhead = 8;
    for (size_t i = 0; i < nodes_.size(); ++i) {
        if (i + kAhead < nodes_.size()) prefetchBytes(nodes_[i + kAhead].object, sizeof(SceneObject));
        Node& n = nodes_[i];
        const SceneObject& o = *n.object;
        Vec3 p = o.localPosition(), s = o.localScale();
        Quat q = o.localRotation();
        const Node* parent = n.parent == kNone ? nullptr : &nodes_[n.parent];
        if (n.changed != ~uint64_t{0} && (!parent || parent->changed != frame_) && sameBits(p, n.position) && sameBits(q, n.rotation) &&
            sameBits(s, n.scale))
            continue;
        // Composed through the parents (so nested non-uniform scales shear as they would).
        n.position = p, n.rotation = q, n.scale = s;
        Mat4 local = trs(p, q, s);
        n.world = parent ? multiply(parent->world, local) : local;
        n.changed = frame_;
    }
}

void FrameBuilder::buildWorld(Game& game, FrameList& out) {
    World& world = game.world();
    for (auto& g : groups_) g.casters = g.others = 0;
    seeThrough_.clear();

    const RenderSettings& render = RenderSettings::of(game);
    const bool swapping = !render.colorSwaps.empty();

    // The active renderers in creation order, kept from frame to frame with their objects' chains
    // and gathered again only when a component came, went, or was switched on or off, or an
    // object was given another parent since.
    if (&world != gatheredWorld_ || world.activityVersion() != activityVersion_ || world.hierarchyVersion() != hierarchyVersion_)
        gatherRenderers(world);
    updateNodes();

    // One pass, reading each renderer once: its batch, its placement and bounds where its object
    // or its own offset, turn or size changed, and, while every renderer keeps last frame's batch
    // (so every instance keeps its slot), its instance written straight into its place.
    const size_t count = renderers_.size();
    bool kept = slotsKept_;
    out.instances.resize(keptTotal_);
    masks_.resize(keptTotal_);
    bounds_.clear();
    auto write = [&](MeshInstance& inst, const Placement& placement, const MeshRenderer& r) {
        const Material& mat = r.material;
        std::memcpy(inst.model, placement.model, sizeof inst.model);
        std::memcpy(inst.normal, placement.normal, sizeof inst.normal);
        copyColor(inst.color, swapping ? render.drawnColor(mat.color) : mat.color);
        inst.emission[0] = mat.emission.r * mat.emission.a;
        inst.emission[1] = mat.emission.g * mat.emission.a;
        inst.emission[2] = mat.emission.b * mat.emission.a;
        inst.flags = (mat.unlit ? 1.0f : 0.0f) + (r.receiveShadows ? 0.0f : 2.0f);
    };
    // The renderers under one root object (a figure) come one after another, and are tested
    // against the passes as a group first.
    uint32_t groupRoot = kNone;
    auto place = [&](size_t i, const MeshRenderer& r, uint32_t slot) {
        const Item& item = items_[i];
        if (item.root != groupRoot) {
            cullGroup();
            groupRoot = item.root;
        }
        bounds_.push_back({slot, item.centre, item.radius, 0});
        if (slot >= kSeeThroughSlot) {
            SeeThrough& s = seeThrough_.emplace_back(SeeThrough{item.mesh, r.material.picture.get(), item.centre, 0, {}});
            write(s.instance, placements_[i], r);
        } else {
            write(out.instances[slot], placements_[i], r);
        }
    };
    constexpr size_t kAhead = 8;
    Group* last = nullptr;
    for (size_t i = 0; i < count; ++i) {
        if (i + kAhead < count) prefetchBytes(renderers_[i + kAhead], sizeof(MeshRenderer));
        const MeshRenderer& r = *renderers_[i];
        const Material& mat = r.material;
        Item& item = items_[i];
        uint32_t group = kSkip;
        const Picture* pic = mat.picture.get();
        if (mat.color.a < 1) {
            if (mat.color.a > 0) group = kSeeThrough;
        } else {
            if (!last || last->shape != r.mesh || last->picture != pic) {
                last = nullptr;
                for (auto& g : groups_)
                    if (g.shape == r.mesh && g.picture == pic) last = &g;
                if (!last) last = &groups_.emplace_back(Group{r.mesh, pic, 0, 0, 0, 0});
            }
            group = static_cast<uint32_t>(last - groups_.data());
            ++(r.castShadows ? last->casters : last->others);
        }
        if (group != item.group || (group != kSkip && (r.castShadows != item.caster || r.mesh != item.shape || pic != item.picture)))
            kept = false;
        item.group = group, item.caster = r.castShadows, item.shape = r.mesh, item.picture = pic;
        if (group == kSkip) continue;

        const Node& node = nodes_[item.node];
        bool shapeMoved = !item.made || item.mesh != r.mesh || !sameBits(item.offset, r.offset) ||
                          !sameBits(item.rotation, r.rotation) || !sameBits(item.size, r.size);
        if (shapeMoved || item.nodeChanged != node.changed) {
            if (shapeMoved) {
                item.mesh = r.mesh, item.offset = r.offset, item.rotation = r.rotation, item.size = r.size;
                placements_[i].local = trs(r.offset, r.rotation, r.size);
            }
            item.made = true;
            item.nodeChanged = node.changed;
            Placement& placement = placements_[i];
            Mat4 model = multiply(node.world, placement.local);
            std::copy(std::begin(model.m), std::end(model.m), placement.model);
            normalMatrix(model, placement.normal);
            // The unit shapes are centred on the origin, so the sphere's centre is the
            // translation and its radius grows with the longest axis.
            const float* m = model.m;
            float axis2 = std::max({m[0] * m[0] + m[1] * m[1] + m[2] * m[2], m[4] * m[4] + m[5] * m[5] + m[6] * m[6],
                                    m[8] * m[8] + m[9] * m[9] + m[10] * m[10]});
            item.centre = {m[12], m[13], m[14]};
            item.radius = shapeRadius(r.mesh) * std::sqrt(axis2);
        }
        if (group == kSeeThrough) place(i, r, kSeeThroughSlot + static_cast<uint32_t>(seeThrough_.size()));
        else if (kept) place(i, r, item.slot);
    }
    uint32_t total = 0;
    for (auto& g : groups_) {
        g.nextCaster = total;
        g.nextOther = total + g.casters;
        uint32_t n = g.casters + g.others;
        if (n > 0) out.opaque.push_back(MeshBatch{g.shape, g.picture, total, n, g.casters});
        total += n;
    }
    if (!kept || total != keptTotal_) {
        // A renderer changed its batch (or the list is new): every instance is placed again,
        // from what the pass above kept.
        seeThrough_.clear();
        bounds_.clear();
        groupRoot = kNone;
        out.instances.resize(total);
        masks_.resize(total);
        for (size_t i = 0; i < count; ++i) {
            Item& item = items_[i];
            if (item.group == kSkip) continue;
            if (item.group == kSeeThrough) item.slot = kSeeThroughSlot + static_cast<uint32_t>(seeThrough_.size());
            else item.slot = item.caster ? groups_[item.group].nextCaster++ : groups_[item.group].nextOther++;
            place(i, *renderers_[i], item.slot);
        }
    }
    cullGroup();
    slotsKept_ = true;
    keptTotal_ = total;
    // Groups that stayed empty for a frame go, so a scene change does not keep old pictures.
    std::erase_if(groups_, [](const Group& g) { return g.casters == 0 && g.others == 0; });

    particles_.clear();
    for (ParticleSystem* ps : world.findObjectsOfType<ParticleSystem>())
        for (const Particle& p : ps->particles()) {
            ParticleInstance pi{{p.position.x, p.position.y, p.position.z}, p.size, {}};
            copyColor(pi.color, p.color);
            particles_.push_back(pi);
        }
}

void FrameBuilder::cullGroup() {
    if (bounds_.empty()) return;
    uint32_t everything = 0;
    for (const Pass& pass : passes_) everything |= pass.bit;
    if (bounds_.size() == 1) {
        Bound& b = bounds_[0];
        for (const Pass& pass : passes_)
            if (pass.bit && sideOf(pass.frustum.plane, b.centre, b.radius) != Side::Outside) b.passes |= pass.bit;
    } else {
        // A sphere about the group's box: a pass that holds it or misses it wholly decides for
        // every member at once; only the passes it crosses test the members one by one.
        Vec3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
        for (const Bound& b : bounds_) {
            lo = {std::min(lo.x, b.centre.x - b.radius), std::min(lo.y, b.centre.y - b.radius), std::min(lo.z, b.centre.z - b.radius)};
            hi = {std::max(hi.x, b.centre.x + b.radius), std::max(hi.y, b.centre.y + b.radius), std::max(hi.z, b.centre.z + b.radius)};
        }
        Vec3 centre = (lo + hi) * 0.5f;
        float radius = distance(hi, centre);
        uint32_t all = 0;
        for (const Pass& pass : passes_) {
            if (!pass.bit) continue;
            Side side = sideOf(pass.frustum.plane, centre, radius);
            if (side == Side::Inside) all |= pass.bit;
            else if (side == Side::Crossing)
                for (Bound& b : bounds_)
                    if (sideOf(pass.frustum.plane, b.centre, b.radius) != Side::Outside) b.passes |= pass.bit;
        }
        for (Bound& b : bounds_) b.passes |= all;
    }
    for (const Bound& b : bounds_) {
        uint32_t passes = b.passes & everything;
        if (b.slot >= kSeeThroughSlot) seeThrough_[b.slot - kSeeThroughSlot].passes = passes;
        else masks_[b.slot] = passes;
    }
    bounds_.clear();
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
        v.projection = c.projection == Projection::Perspective
                           ? perspective(c.fieldOfViewFor(aspect), aspect, c.nearClip, c.farClip)
                           : orthographic(c.orthographicSize * aspect, c.orthographicSize, c.nearClip, c.farClip);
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
        std::sort(order_.begin(), order_.end(), [this](uint32_t a, uint32_t b) { return depths_[a] > depths_[b]; });
        for (uint32_t i : order_) {
            const SeeThrough& s = seeThrough_[i];
            if (v.transparent.empty() || v.transparent.back().shape != s.shape || v.transparent.back().picture != s.picture)
                v.transparent.push_back({s.shape, s.picture, at, 0, 0});
            drawn[at++] = seeThroughFirst + i;
            ++v.transparent.back().count;
        }

        order_.resize(particles_.size());
        std::iota(order_.begin(), order_.end(), 0u);
        depths_.resize(particles_.size());
        for (size_t i = 0; i < particles_.size(); ++i) {
            const float* pp = particles_[i].position;
            depths_[i] = (Vec3{pp[0], pp[1], pp[2]} - eye).dot(v.forward);
        }
        std::sort(order_.begin(), order_.end(), [this](uint32_t a, uint32_t b) { return depths_[a] > depths_[b]; });
        v.particleFirst = static_cast<uint32_t>(out.particles.size());
        for (uint32_t i : order_) out.particles.push_back(particles_[i]);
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
            float hh = cam.projection == Projection::Perspective ? d * tanHalf : cam.orthographicSize;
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
