/*
 * Runs a world's tree of objects: creation, copying, activity, transforms, lookup, per-frame steps
 * and removal. Objects and components sit in reusable slots with a generation number, and the step
 * and kind lists hold slot and generation pairs, so an entry of a removed component stops
 * resolving and can wait for compaction. A component is attached, awoken once its object is
 * active, queued for its start, and then visited by the step passes. While building_ is set no
 * creation steps run, so a tree can be completed before its components see it. Version counters
 * and a change log tell readers what to gather again.
 */
#include "platform/core/scene.h"

#include "platform/core/reflection.h"

#include <algorithm>
#include <atomic>
#include <cxxabi.h>
#include <map>
#include <cstdlib>
#include <mutex>

namespace cb {

// ---------------------------------------------------------------------------------------------
// Handles

namespace detail {
SceneObject* resolveObject(const World* w, uint32_t index, uint32_t generation) {
    return w->objectAt(index, generation);
}
Component* resolveComponent(const World* w, uint32_t index, uint32_t generation) {
    return w->componentAt(index, generation);
}
} // namespace detail


// ---------------------------------------------------------------------------------------------
// SceneObject

SceneObject::SceneObject(World& world, std::string name) : world_(&world), name_(std::move(name)) {}
SceneObject::~SceneObject() = default;

// The index entry goes out under the old name before name_ changes, because indexErase looks it up
// by that key. The object keeps its serial, so under the new name it takes its place by creation,
// not by time of renaming.
void SceneObject::setName(std::string name) {
    if (name == name_) return;
    world_->indexErase(world_->byName_, name_, *this);
    name_ = std::move(name);
    world_->indexInsert(world_->byName_, name_, *this);
}

// An empty tag becomes kUntagged, so no object is indexed under an empty key. The erase and the
// insert raise the versions of the old and the new tag, so results kept for either are seen to be
// out of date.
void SceneObject::setTag(std::string tag) {
    if (tag.empty()) tag = std::string(kUntagged);
    if (tag == tag_) return;
    world_->indexErase(world_->byTag_, tag_, *this);
    tag_ = std::move(tag);
    world_->indexInsert(world_->byTag_, tag_, *this);
}

// Only this object is logged, although refreshActive may switch its whole subtree; a reader of the
// log has to treat an Activity entry as covering the descendants. Creation steps run last, when
// the flags of the subtree are settled.
void SceneObject::setActive(bool on) {
    if (on == activeSelf_) return;
    activeSelf_ = on;
    bool was = activeInHierarchy_;
    refreshActive(parent_ ? parent_->activeInHierarchy_ : true);
    if (was != activeInHierarchy_) world_->logObject(WorldChange::Kind::Activity, *this);
    if (!was && activeInHierarchy_ && !world_->building_) world_->awakeActive(*this);
}

namespace {
// A layout mark as objects and components keep it: the layout's number, -1 for none.
int8_t markOf(std::optional<SceneLayout> layout) { return layout ? static_cast<int8_t>(*layout) : int8_t{-1}; }
// A negative mark means no layout, and must be tested before the cast.
std::optional<SceneLayout> layoutOfMark(int8_t mark) {
    if (mark < 0) return std::nullopt;
    return static_cast<SceneLayout>(mark);
}
} // namespace

std::optional<SceneLayout> SceneObject::layout() const { return layoutOfMark(layout_); }

// An object enters layoutObjects_ when it goes from unmarked to marked, and clearing the mark
// leaves the entry there. Marking it again adds a second entry, which World::setLayout passes over
// because layoutOn_ is up to date by then.
void SceneObject::setLayout(std::optional<SceneLayout> layout) {
    const int8_t mark = markOf(layout);
    if (mark == layout_) return;
    if (layout_ < 0) world_->layoutObjects_.push_back(ref());
    layout_ = mark;
    layoutOn_ = !layout || *layout == world_->layout_;
    bool was = activeInHierarchy_;
    refreshActive(parent_ ? parent_->activeInHierarchy_ : true);
    if (!was && activeInHierarchy_ && !world_->building_) world_->awakeActive(*this);
}

// Looks at the layout flags alone, of this object and its ancestors: an object switched off
// through setActive is not held by the layout.
bool SceneObject::heldByLayout() const {
    for (const SceneObject* o = this; o; o = o->parent_)
        if (!o->layoutOn_) return true;
    return false;
}

// Activity is the parent's activity, the object's own switch and its layout flag together.
// Children depend on their parent only through activeInHierarchy_, so the walk can stop at an
// object whose result is unchanged. The tag version rises too, because searches by tag skip
// inactive objects.
void SceneObject::refreshActive(bool parentActive) {
    bool now = parentActive && activeSelf_ && layoutOn_;
    if (now == activeInHierarchy_) return;
    activeInHierarchy_ = now;
    if (tagVersion_) ++*tagVersion_;
    if (!components_.empty()) world_->activityChanged();
    for (auto* c : children_) c->refreshActive(now);
}

// Moves the object to the end of the new parent's children; a null parent makes it a root. With
// keepWorld the local values are worked out anew from the world values; without it they stay and
// the object moves with its new parent.
void SceneObject::setParent(SceneObject* parent, bool keepWorld) {
    if (parent == parent_) return;
    assert((!parent || &parent->world() == world_) && "parent from another world");
    assert((!parent || (parent != this && !parent->isChildOf(*this))) && "a parent cannot be its own descendant");
    // Read before the link changes, since these are worked out through the old parent.
    Vec3 p = position();
    Quat q = rotation();
    Vec3 s = lossyScale();
    if (parent_) {
        auto& sib = parent_->children_;
        sib.erase(std::find(sib.begin(), sib.end(), this));
    }
    parent_ = parent;
    if (parent_) parent_->children_.push_back(this);
    ++world_->hierarchyVersion_;
    world_->logObject(WorldChange::Kind::Parent, *this);
    // The cached world values belong to the old parent, so they are marked stale before
    // setPosition and the other setters use the new one.
    moved();
    if (keepWorld) {
        setPosition(p);
        setRotation(q);
        Vec3 ps = parent_ ? parent_->lossyScale() : Vec3::one();
        // World scale is the product of the scales up the tree, so the local scale is the old
        // world scale over the parent's: 6 under a parent of 2 gives 3. Under a parent scale of
        // about 0 the world value is taken as it is, rather than dividing by zero.
        auto div = [](float a, float b) { return std::abs(b) > 1e-12f ? a / b : a; };
        setLocalScale({div(s.x, ps.x), div(s.y, ps.y), div(s.z, ps.z)});
    }
    bool was = activeInHierarchy_;
    refreshActive(parent_ ? parent_->activeInHierarchy_ : true);
    if (was != activeInHierarchy_) world_->logObject(WorldChange::Kind::Activity, *this);
    if (!was && activeInHierarchy_ && !world_->building_) world_->awakeActive(*this);
}

// Tells whether name is a whole first step of rest: "a" matches "a" and "a/b", but not "ab". Since
// name may itself hold '/', "a/b" also matches "a/b/c".
bool pathStepMatches(std::string_view name, std::string_view rest) {
    return rest.size() >= name.size() && rest.compare(0, name.size(), name) == 0 &&
           (rest.size() == name.size() || rest[name.size()] == '/');
}



// Names may hold '/', so a path can be split in several ways. The longest matching child is tried
// first: with children "a" and "a/b", the path "a/b/c" looks for "c" under "a/b", and only if that
// fails for "b/c" under "a". Among equal names the first child goes first. An empty path gives the
// object itself, and inactive children are found as well.
SceneObject* SceneObject::findChild(std::string_view path) const {
    if (path.empty()) return const_cast<SceneObject*>(this);
    const SceneObject* best = nullptr;
    for (auto* c : children_)
        if (pathStepMatches(c->name_, path) && (!best || c->name_.size() > best->name_.size())) best = c;
    if (!best) return nullptr;
    std::string_view rest = path.size() == best->name_.size() ? std::string_view{} : path.substr(best->name_.size() + 1);
    if (rest.empty()) return const_cast<SceneObject*>(best);
    if (SceneObject* found = best->findChild(rest)) return found;
    // A shorter name may still lead somewhere ("a" with child "b/c" against "a/b" with child "c").
    for (auto* c : children_)
        if (c != best && pathStepMatches(c->name_, path) && path.size() > c->name_.size())
            if (SceneObject* found = c->findChild(path.substr(c->name_.size() + 1))) return found;
    return nullptr;
}

// Strict: an object is not a child of itself, which is why setParent tests for that case
// separately.
bool SceneObject::isChildOf(const SceneObject& ancestor) const {
    for (const SceneObject* p = parent_; p; p = p->parent_)
        if (p == &ancestor) return true;
    return false;
}

std::string SceneObject::path() const {
    if (!parent_) return name_;
    return parent_->path() + "/" + name_;
}

// Scales, rotates and shifts at each level, from the object up to its root. With scale 2, no
// rotation and position (5, 0, 0), the local point (1, 0, 0) becomes (7, 0, 0) in the parent.
Vec3 SceneObject::transformPoint(Vec3 local) const {
    Vec3 p = localPosition_ + localRotation_ * localScale_.scaled(local);
    return parent_ ? parent_->transformPoint(p) : p;
}

// Undoes transformPoint in the opposite order, so the ancestors come first: (7, 0, 0) less the
// position 5 is 2, and over the scale 2 it is 1. An axis with a scale of about 0 has no inverse
// and gives 0.
Vec3 SceneObject::inverseTransformPoint(Vec3 world) const {
    Vec3 p = parent_ ? parent_->inverseTransformPoint(world) : world;
    Vec3 l = localRotation_.conjugate() * (p - localPosition_);
    auto div = [](float a, float b) { return std::abs(b) > 1e-12f ? a / b : 0.0f; };
    return {div(l.x, localScale_.x), div(l.y, localScale_.y), div(l.z, localScale_.z)};
}

// A stale object has only stale descendants, because refreshWorld brings the parents up to date
// before the child. The walk may therefore stop at an object already stale, and many moves between
// two reads cost one walk of the subtree.
void SceneObject::moved() {
    ++transformVersion_;
    if (worldStale_) return;
    worldStale_ = true;
    for (SceneObject* c : children_) c->moved();
}

void SceneObject::refreshWorld() const {
    if (!worldStale_) return;
    if (parent_) {
        parent_->refreshWorld();
        // The position goes through the local transforms of the whole chain and not through
        // worldScale_: that is a product axis by axis, which cannot express a rotation between two
        // scaled ancestors.
        worldPosition_ = parent_->transformPoint(localPosition_);
        worldRotation_ = (parent_->worldRotation_ * localRotation_).normalized();
        worldScale_ = parent_->worldScale_.scaled(localScale_);
    } else {
        worldPosition_ = localPosition_;
        worldRotation_ = localRotation_;
        worldScale_ = localScale_;
    }
    worldStale_ = false;
}

Vec3 SceneObject::position() const {
    refreshWorld();
    return worldPosition_;
}

Quat SceneObject::rotation() const {
    refreshWorld();
    return worldRotation_;
}

Vec3 SceneObject::lossyScale() const {
    refreshWorld();
    return worldScale_;
}

void SceneObject::setPosition(Vec3 world) { setLocalPosition(parent_ ? parent_->inverseTransformPoint(world) : world); }

// For a unit quaternion the conjugate is the inverse, so this takes the parent's rotation out of
// the world rotation. Normalizing keeps rounding errors from building up.
void SceneObject::setRotation(Quat world) {
    assignLocal(localRotation_, parent_ ? (parent_->rotation().conjugate() * world).normalized() : world.normalized());
}

void SceneObject::lookAt(Vec3 worldPoint, Vec3 up) {
    Vec3 d = worldPoint - position();
    // A target closer than about 0.000001 gives no usable direction, so the rotation stays as it
    // was.
    if (d.sqrLength() > 1e-12f) setRotation(Quat::lookRotation(d, up));
}

// The component is taken from the back of the list before it awakes, since its awake() may add
// further components behind it. In an inactive object, or during a build, it waits for
// awakeActive.
Component* SceneObject::addComponent(const ComponentKind& kind) {
    assert(kind.create && "cannot add a component of an abstract kind");
    world_->attachComponent(*this, kind.create(), kind);
    Component* c = components_.back().get();
    if (activeInHierarchy_ && !world_->building_) world_->awakeComponent(*c);
    return c;
}

// Kinds are compared by address, so only a component of exactly this kind matches, and the first
// one added wins.
Component* SceneObject::getComponent(const ComponentKind& kind) const {
    for (auto& c : components_)
        if (&c->kind() == &kind) return c.get();
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// World

World::World(Game* game) : game_(game) { activityChanged(); }

// The counter is shared by all worlds, so no two worlds ever hold the same version, and one
// remembered from an earlier world cannot match a later one by chance.
void World::activityChanged() {
    static std::atomic<uint64_t> next{0};
    activityVersion_ = ++next;
}

// Positions in the log are running numbers: changesBase_ is the number of the first entry still
// held. With base 100 and 20 entries a new reader starts at 120 and sees only what is logged from
// then on. The world keeps the reader weakly; dropping the returned pointer closes it.
std::shared_ptr<WorldChangeReader> World::openChangeLog() {
    auto reader = std::make_shared<WorldChangeReader>();
    reader->world_ = this;
    reader->next_ = changesBase_ + changes_.size();
    changeReaders_.push_back(reader);
    return reader;
}

void World::appendChange(WorldChange::Kind kind, uint32_t slot, uint32_t generation) {
    // A reader that stopped reading (a renderer that draws one frame in many) must not make the
    // log grow without end: past a bound the log is dropped, and its readers gather afresh.
    const size_t bound = std::max<size_t>(size_t{1} << 16, 2 * (components_.size() + objects_.size()));
    // With a bound of 65536 and the furthest reader at 60000 of a log from 0, 60000 entries go and
    // 5536 stay. Had it read only 20000, at least half the bound would remain, so the whole log
    // goes.
    if (changes_.size() >= bound) {
        // What the readers that keep up have read goes; those further behind miss changes.
        uint64_t most = changesBase_;
        std::erase_if(changeReaders_, [&](const std::weak_ptr<WorldChangeReader>& w) {
            auto r = w.lock();
            if (r) most = std::max(most, r->next_);
            return !r;
        });
        size_t drop = static_cast<size_t>(most - changesBase_);
        if (drop == 0 || changes_.size() - drop >= bound / 2) drop = changes_.size();
        changes_.erase(changes_.begin(), changes_.begin() + static_cast<std::ptrdiff_t>(drop));
        changesBase_ += drop;
        // Nobody is left to read the change, so it is not stored.
        if (changeReaders_.empty()) return;
    }
    changes_.push_back({kind, slot, generation});
}

// Hands the reader everything logged since its last read. False means entries it had not read were
// dropped: out is then empty and the caller must gather its state afresh. The span points into the
// log itself, so it must be used before the next change is logged or read.
bool World::readChanges(WorldChangeReader& reader, std::span<const WorldChange>& out) {
    assert(reader.world_ == this && "a reader of another world");
    // What every open reader has read goes first (what was handed out at a read is read).
    uint64_t least = changesBase_ + changes_.size();
    std::erase_if(changeReaders_, [&](const std::weak_ptr<WorldChangeReader>& w) {
        auto r = w.lock();
        // A reader that fell behind the base counts as standing at the base, which keeps the
        // subtraction below from wrapping.
        if (r) least = std::min(least, std::max(r->next_, changesBase_));
        return !r;
    });
    const size_t done = static_cast<size_t>(least - changesBase_);
    // Erasing moves the remaining entries down, so it waits until at least half the log has been
    // read. This reader's next_ has not advanced yet, so what it is about to receive is still
    // kept.
    if (done > 0 && 2 * done >= changes_.size()) {
        changes_.erase(changes_.begin(), changes_.begin() + static_cast<std::ptrdiff_t>(done));
        changesBase_ += done;
    }
    const uint64_t end = changesBase_ + changes_.size();
    const bool whole = reader.next_ >= changesBase_;
    out = whole ? std::span<const WorldChange>(changes_.data() + (reader.next_ - changesBase_), static_cast<size_t>(end - reader.next_))
                : std::span<const WorldChange>();
    reader.next_ = end;
    return whole;
}

World::~World() {
    // Readers may outlive the world, so their pointer to it is cleared.
    for (auto& w : changeReaders_)
        if (auto r = w.lock()) r->world_ = nullptr;
    // Tear down without running any more steps: components see onDestroy only for removals
    // during play.
    for (auto& slot : objects_) slot.object.reset();
}

// The new object is unmarked and takes the activity of its parent. No creation steps run here, as
// it has no components yet.
SceneObject& World::createObject(std::string name, SceneObject* parent) {
    uint32_t slot;
    if (!freeObjects_.empty()) {
        slot = freeObjects_.back();
        freeObjects_.pop_back();
    } else {
        slot = static_cast<uint32_t>(objects_.size());
        objects_.push_back({});
    }
    auto& s = objects_[slot];
    s.object.reset(new SceneObject(*this, std::move(name)));
    SceneObject& o = *s.object;
    o.slot_ = slot;
    // The slot may have been used before; its generation, raised at each removal, tells handles to
    // the new object from those to the old one.
    o.generation_ = s.generation;
    // Slots are reused but serials are not, so the serial gives the order of creation that the
    // indexes and sorted lists rely on.
    o.serial_ = nextSerial_++;
    ++liveObjects_;
    indexInsert(byName_, o.name_, o);
    indexInsert(byTag_, o.tag_, o);
    if (parent) {
        assert(&parent->world() == this);
        o.parent_ = parent;
        parent->children_.push_back(&o);
        o.activeInHierarchy_ = parent->activeInHierarchy_;
    }
    return o;
}

// A tag not seen yet gets a version of 0, so a caller can watch a tag before any object has it.
// Objects keep the address of the number, so entries must neither move nor be erased while the
// world lives.
const uint64_t& World::tagVersion(std::string_view tag) const {
    auto it = tagVersions_.find(tag);
    if (it == tagVersions_.end()) it = tagVersions_.emplace(std::string(tag), 0).first;
    return it->second;
}

void World::indexInsert(Index& index, const std::string& key, const SceneObject& object) {
    if (&index == &byTag_) {
        auto* self = const_cast<SceneObject*>(&object);
        self->tagVersion_ = const_cast<uint64_t*>(&tagVersion(key));
        ++*self->tagVersion_;
    }
    auto& list = index[key].entries;
    const IndexEntry entry{object.serial_, object.slot_};
    // Entries are sorted by serial. A new object has the highest serial and goes to the back; the
    // search is needed only for an older object that changes its name or tag.
    if (list.empty() || list.back().serial < entry.serial) {
        list.push_back(entry);
        return;
    }
    auto at = std::lower_bound(list.begin(), list.end(), entry.serial,
                               [](const IndexEntry& e, uint64_t s) { return e.serial < s; });
    list.insert(at, entry);
}

void World::indexErase(Index& index, const std::string& key, const SceneObject& object) {
    if (&index == &byTag_ && object.tagVersion_) ++*object.tagVersion_;
    auto it = index.find(key);
    if (it == index.end()) return;
    IndexList& list = it->second;
    auto& entries = list.entries;
    auto at = std::lower_bound(entries.begin(), entries.end(), object.serial_,
                               [](const IndexEntry& e, uint64_t s) { return e.serial < s; });
    // An object taken out and put back under the same key is found before its old gap.
    while (at != entries.end() && at->serial == object.serial_ && at->slot != object.slot_) ++at;
    if (at == entries.end() || at->serial != object.serial_) return;
    // The entry becomes a gap, and the list is squeezed once at least half of it is gaps: of 4
    // entries, the second one erased does so. This spreads the cost of moving entries over many
    // removals. A key with nothing but gaps goes altogether.
    at->slot = kGap;
    ++list.gaps;
    if (list.gaps == entries.size()) {
        index.erase(it);
    } else if (list.gaps * 2 >= entries.size()) {
        entries.erase(std::remove_if(entries.begin(), entries.end(), [](const IndexEntry& e) { return e.slot == kGap; }),
                      entries.end());
        list.gaps = 0;
    }
}

// Gives the place of the kind's list in byKind_, growing the table as needed. The caller has to
// add an entry right after, so that a kind noted in kindsInUse_ has a list that is not empty.
uint32_t World::componentKindListIndex(const ComponentKind& kind) {
    if (byKind_.size() <= kind.id) byKind_.resize(kind.id + 1);
    if (byKind_[kind.id].empty() &&
        std::find(kindsInUse_.begin(), kindsInUse_.end(), &kind) == kindsInUse_.end())
        kindsInUse_.push_back(&kind);
    return kind.id;
}

// Gives the component a slot and enters it in the lists of the steps its kind has, without running
// any creation step. It ends up last in object.components_, which addComponent and copyTree rely
// on to fetch it.
void World::attachComponent(SceneObject& object, std::unique_ptr<Component> c, const ComponentKind& kind) {
    uint32_t slot;
    if (!freeComponents_.empty()) {
        slot = freeComponents_.back();
        freeComponents_.pop_back();
    } else {
        slot = static_cast<uint32_t>(components_.size());
        components_.push_back({});
    }
    auto& s = components_[slot];
    s.component = c.get();
    c->object_ = &object;
    c->kind_ = &kind;
    c->slot_ = slot;
    c->generation_ = s.generation;
    Entry e{slot, s.generation};
    if (kind.hasUpdate) updateList_.push_back(e);
    if (kind.hasLateUpdate) lateUpdateList_.push_back(e);
    if (kind.hasGui) guiList_.push_back(e);
    if (kind.hasScreenChanged) screenList_.push_back(e);
    byKind_[componentKindListIndex(kind)].push_back(e);
    logComponent(*c);
    object.components_.push_back(std::move(c));
    activityChanged();
}

// Runs awake() at most once, as the flag is set before the call. The start is queued before
// awake() as well, so that components awake() adds start after this one. Being disabled does not
// hold back awake(), only the start.
void World::awakeComponent(Component& c) {
    if (c.awoken_ || c.removing_) return;
    c.awoken_ = true;
    queueStart(c);
    c.awake();
}

// startQueued_ keeps a component from being in the queue twice, so callers may ask as often as
// they like.
void World::queueStart(Component& c) {
    if (c.started_ || c.startQueued_ || c.removing_ || !c.awoken_) return;
    c.startQueued_ = true;
    pendingStart_.push_back({c.slot_, c.generation_});
}

void Component::setEnabled(bool on) {
    if (on == enabled_) return;
    enabled_ = on;
    if (object_) {
        object_->world().activityChanged();
        object_->world().logComponent(*this);
    }
    // runStarts drops a component that is not yet active and enabled, so enabling it has to put it
    // back in the queue.
    if (on && awoken_ && !started_ && object_) object_->world().queueStart(*this);
}

void World::awakeActive(SceneObject& root) {
    // Steps may change the tree; take handles first and check each before its step.
    std::vector<Ref<Component>> todo;
    std::vector<SceneObject*> stack{&root};
    while (!stack.empty()) {
        SceneObject* o = stack.back();
        stack.pop_back();
        if (!o->activeInHierarchy_) continue;
        for (auto& c : o->components_) {
            if (!c->awoken_) todo.emplace_back(c.get());
            else queueStart(*c);  // made before, waiting for its start while it was inactive
        }
        // Pushed in reverse, so that the stack gives back the first child first: a parent's
        // components awake before its children's, and the children follow in order.
        for (auto it = o->children_.rbegin(); it != o->children_.rend(); ++it) stack.push_back(*it);
    }
    for (auto& r : todo)
        if (Component* c = r.get(); c && c->object().activeInHierarchy()) awakeComponent(*c);
}

void World::awakeTree(SceneObject& root) { awakeActive(root); }

// Copies one object and its subtree into dst, a freshly made object, and notes each source and
// copy in remap and pairs. The fields designers set are not copied here: instantiateTree does that
// once remap covers the whole tree.
void World::copyTree(const SceneObject& src, SceneObject& dst, Remap& remap,
                     std::vector<std::pair<const Component*, Component*>>& pairs) {
    remap.objects[&src] = &dst;
    dst.setTag(src.tag_);
    dst.activeSelf_ = src.activeSelf_;
    // A copy of a marked object (live objects only: templates carry no marks) keeps the mark.
    if (src.layout_ >= 0 && dst.layout_ < 0) layoutObjects_.push_back(dst.ref());
    dst.layout_ = src.layout_;
    dst.layoutOn_ = dst.layout_ < 0 || dst.layout_ == static_cast<int8_t>(layout_);
    // Set directly, since the children and components that refreshActive would have to inform do
    // not exist yet.
    dst.activeInHierarchy_ = (dst.parent_ ? dst.parent_->activeInHierarchy_ : true) && dst.activeSelf_ && dst.layoutOn_;
    dst.localPosition_ = src.localPosition_;
    dst.localRotation_ = src.localRotation_;
    dst.localScale_ = src.localScale_;
    dst.moved();
    for (auto& c : src.components_) {
        if (c->removing_ || !c->kind_->create) continue;
        attachComponent(dst, c->kind_->create(), *c->kind_);
        Component* copy = dst.components_.back().get();
        copy->enabled_ = c->enabled_;
        if (c->layout_ >= 0) copy->setLayout(static_cast<SceneLayout>(c->layout_));
        remap.components[c.get()] = copy;
        pairs.emplace_back(c.get(), copy);
    }
    for (auto* ch : src.children_) {
        if (ch->removing_) continue;
        SceneObject& d = createObject(ch->name_, &dst);
        copyTree(*ch, d, remap, pairs);
    }
}

SceneObject& World::instantiate(const SceneObject& source, SceneObject* parent) {
    return instantiateTree(source, parent, nullptr, nullptr);
}

SceneObject& World::instantiate(const SceneObject& source, Vec3 position, Quat rotation, SceneObject* parent) {
    return instantiateTree(source, parent, &position, &rotation);
}

SceneObject& World::instantiateTree(const SceneObject& source, SceneObject* parent, const Vec3* position, const Quat* rotation) {
    Remap remap;
    std::vector<std::pair<const Component*, Component*>> pairs;
    SceneObject* root;
    {
        BuildScope scope(*this);
        root = &createObject(source.name_, parent);
        copyTree(source, *root, remap, pairs);
        // Placed before the creation steps run, so that they see the final position.
        if (position) root->setPosition(*position);
        if (rotation) root->setRotation(*rotation);
        // A second pass, because a field may refer to an object copied later: a component at the
        // root that points to a child finds the child's copy in remap only now. References to
        // things outside the source tree stay as they are.
        for (auto& [from, to] : pairs) {
            const Description* d = from->kind_->description;
            if (!d) continue;
            const void* s = from->kind_->self(const_cast<Component*>(from));
            void* t = to->kind_->self(to);
            for (auto& f : d->fields) f->copy(t, s, remap);
        }
    }
    // If building_ is still set, this copy is part of a larger build, and its creation steps are
    // left until that is done.
    if (!building_) awakeActive(*root);
    return *root;
}

// Only schedules the removal; processRemovals carries it out. A delay of 2.5 at game time 10 falls
// due at 12.5. No delay gives -1, which is below any game time from 0 up and so due at the next
// pass. The handle resolves to nothing if the object goes earlier by another way.
void World::destroy(SceneObject& object, float delaySeconds) {
    assert(&object.world() == this);
    removals_.push_back({object.ref(), {}, delaySeconds > 0 ? gameTime_ + delaySeconds : -1.0});
}

void World::destroy(Component& component, float delaySeconds) {
    removals_.push_back({{}, Ref<Component>(&component), delaySeconds > 0 ? gameTime_ + delaySeconds : -1.0});
}

void World::keepAcrossLoads(SceneObject& object) {
    // Only whole trees survive a load: keeping a child keeps its root.
    SceneObject* root = &object;
    while (root->parent_) root = root->parent_;
    root->kept_ = true;
}

// The flag belongs to the root, so releasing any one object releases its whole tree, even if
// another object of that tree asked for it to be kept.
void World::releaseAtNextLoad(SceneObject& object) {
    SceneObject* root = &object;
    while (root->parent_) root = root->parent_;
    root->kept_ = false;
}

bool World::keptAcrossLoads(const SceneObject& object) const {
    const SceneObject* root = &object;
    while (root->parent_) root = root->parent_;
    return root->kept_;
}

void World::removeNow(SceneObject& object) { removeObjectNow(object); }

// Works in stages over the whole subtree: mark, call onDestroy, unlink, release the slots,
// destroy. Steps run only in the second stage, while every object of the tree still exists. The
// step lists are not touched here, so objects can be removed in the middle of a step pass.
void World::removeObjectNow(SceneObject& object) {
    if (object.removing_) return;
    std::vector<SceneObject*> tree;
    std::vector<SceneObject*> stack{&object};
    while (!stack.empty()) {
        SceneObject* o = stack.back();
        stack.pop_back();
        tree.push_back(o);
        for (auto* c : o->children_) stack.push_back(c);
    }
    // The whole tree is marked before the first onDestroy, so that a call from there to remove any
    // part of it returns at once.
    for (auto* o : tree) o->removing_ = true;
    activityChanged();
    for (auto* o : tree)
        for (auto& c : o->components_) {
            c->removing_ = true;
            logComponent(*c);
            if (c->awoken_) c->onDestroy();
        }
    if (object.parent_ && !object.parent_->removing_) {
        auto& sib = object.parent_->children_;
        sib.erase(std::find(sib.begin(), sib.end(), &object));
    }
    for (auto* o : tree) {
        indexErase(byName_, o->name_, *o);
        indexErase(byTag_, o->tag_, *o);
        for (auto& c : o->components_) {
            auto& cs = components_[c->slot_];
            cs.component = nullptr;
            // From here on, handles and list entries with the old generation no longer match, even
            // after the slot is given to another component.
            ++cs.generation;
            freeComponents_.push_back(c->slot_);
            ++deadEntries_;
        }
        auto& os = objects_[o->slot_];
        ++os.generation;
        freeObjects_.push_back(o->slot_);
        --liveObjects_;
        stepListsDirty_ = true;
    }
    // Destroy after every slot is released, so that destructors never see half a tree.
    std::vector<std::unique_ptr<SceneObject>> doomed;
    for (auto* o : tree) doomed.push_back(std::move(objects_[o->slot_].object));
    doomed.clear();
}

// Works as removeObjectNow does, for a single component; the object stays. The reference must not
// be used after the call, because the last step destroys the component.
void World::removeComponentNow(Component& c) {
    if (c.removing_) return;
    c.removing_ = true;
    logComponent(c);
    activityChanged();
    if (c.awoken_) c.onDestroy();
    auto& cs = components_[c.slot_];
    cs.component = nullptr;
    ++cs.generation;
    freeComponents_.push_back(c.slot_);
    ++deadEntries_;
    stepListsDirty_ = true;
    auto& list = c.object_->components_;
    auto it = std::find_if(list.begin(), list.end(), [&](auto& p) { return p.get() == &c; });
    if (it != list.end()) list.erase(it);  // destroys c
}

void World::processRemovals(double gameTime) {
    // Removals that wait for a later time (an effect that goes in a few seconds) are left where
    // they are until one falls due; the step lists are compacted only after something went.
    const bool anyDue = std::any_of(removals_.begin(), removals_.end(), [&](const PendingRemoval& r) { return r.due <= gameTime; });
    if (anyDue) {
        // Removals may schedule further removals (from onDestroy); those wait for the next pass.
        std::vector<PendingRemoval> due;
        std::vector<PendingRemoval> later;
        for (auto& r : removals_) (r.due <= gameTime ? due : later).push_back(r);
        // Put back before any onDestroy runs, so that removals scheduled from there are added to
        // this list and not to the one being walked.
        removals_ = std::move(later);
        for (auto& r : due) {
            if (SceneObject* o = r.object.get()) removeObjectNow(*o);
            else if (Component* c = r.component.get()) removeComponentNow(*c);
        }
    }
    // Every reader of the step and kind lists passes over the entries of removed components, so
    // they may wait: compacting on every removal would make each death in a battle cost a pass
    // over every component. They are let build up to an eighth of the live components.
    const size_t live = components_.size() - freeComponents_.size();
    // With 80 live components the lists are compacted once 10 removed ones have built up, as 10 *
    // 8 reaches 80.
    if (stepListsDirty_ && deadEntries_ * 8 >= live) compactStepLists();
}

// Entries shift here, so this must not run while a pass is walking one of the lists.
void World::compactStepLists() {
    // True for entries whose component is gone; these are the ones taken out.
    auto alive = [this](const Entry& e) { return resolve(e) == nullptr; };
    for (auto* list : {&updateList_, &lateUpdateList_, &guiList_, &screenList_, &pendingStart_})
        list->erase(std::remove_if(list->begin(), list->end(), alive), list->end());
    for (auto& list : byKind_) list.erase(std::remove_if(list.begin(), list.end(), alive), list.end());
    // Comes after the kind lists are compacted, since it drops the kinds whose list has just
    // become empty.
    kindsInUse_.erase(std::remove_if(kindsInUse_.begin(), kindsInUse_.end(),
                                     [this](const ComponentKind* k) { return byKind_[k->id].empty(); }),
                      kindsInUse_.end());
    stepListsDirty_ = false;
    deadEntries_ = 0;
}

// Removes the roots that are not kept and were created before the given serial, each with its
// subtree: with 100, a root of serial 99 goes and one of serial 100 stays. Handles are collected
// first, because an onDestroy may remove another root on the list.
void World::clearScene(uint64_t before) {
    std::vector<Ref<SceneObject>> doomed;
    for (auto* r : roots())
        if (!r->kept_ && r->serial_ < before) doomed.push_back(r->ref());
    for (auto& r : doomed)
        if (SceneObject* o = r.get()) removeObjectNow(*o);
    // Removals scheduled by the old scene die with it; kept objects keep theirs.
    removals_.erase(std::remove_if(removals_.begin(), removals_.end(),
                                   [](const PendingRemoval& r) { return !r.object && !r.component; }),
                    removals_.end());
    compactStepLists();
    // The old scene's marked objects and components are gone from the switch's lists too.
    std::erase_if(layoutObjects_, [](const Ref<SceneObject>& r) { return !r.get(); });
    std::erase_if(layoutComponents_, [](const Ref<Component>& r) { return !r.get(); });
}

// Entries lie in order of creation, so among active objects that share a key the oldest is found.
SceneObject* World::firstActive(const Index& index, std::string_view key) const {
    auto it = index.find(key);
    if (it == index.end()) return nullptr;
    for (const IndexEntry& e : it->second.entries) {
        if (e.slot == kGap) continue;
        SceneObject* o = objects_[e.slot].object.get();
        if (o->activeInHierarchy_) return o;
    }
    return nullptr;
}

SceneObject* World::find(std::string_view name) const {
    // A whole name first (names may hold '/'), then a path from a root.
    if (SceneObject* o = firstActive(byName_, name)) return o;
    if (name.find('/') != std::string_view::npos) return findPath(name);
    return nullptr;
}

// Tries the roots in order of creation and goes on to the next when one matches by name but has no
// active object at the rest of the path. When the root's name is the whole path, rest is empty and
// findChild gives back the root.
SceneObject* World::findPath(std::string_view path) const {
    for (SceneObject* root : roots()) {
        if (!root->activeInHierarchy_ || !pathStepMatches(root->name_, path)) continue;
        std::string_view rest = path.size() == root->name_.size() ? std::string_view{} : path.substr(root->name_.size() + 1);
        SceneObject* at = root->findChild(rest);
        if (!at) continue;
        bool active = true;
        for (SceneObject* o = at; o; o = o->parent_) active = active && o->activeSelf_;
        if (active) return at;
    }
    return nullptr;
}

SceneObject* World::findWithTag(std::string_view tag) const { return firstActive(byTag_, tag); }

void World::findAllWithTag(std::string_view tag, std::vector<SceneObject*>& out) const {
    out.clear();
    forEachWithTag(tag, [&](SceneObject& o) { out.push_back(&o); });
}

// Slots are reused, so their order says nothing about age; sorting by serial gives the order of
// creation.
std::vector<SceneObject*> World::allObjects() const {
    std::vector<SceneObject*> out;
    out.reserve(liveObjects_);
    for (auto& s : objects_)
        if (s.object) out.push_back(s.object.get());
    std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->serial_ < b->serial_; });
    return out;
}

// Scans every object slot and sorts at each call, so a caller in a loop should keep the result.
std::vector<SceneObject*> World::roots() const {
    std::vector<SceneObject*> out;
    for (auto& s : objects_)
        if (s.object && !s.object->parent_) out.push_back(s.object.get());
    std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->serial_ < b->serial_; });
    return out;
}

template <class F>
void World::runStep(std::vector<Entry>& list, F&& call) {
    // Components added during the pass are in the list but have not started; they wait for
    // their start step, so only the entries present at the beginning are visited.
    size_t n = list.size();
    for (size_t i = 0; i < n; ++i) {
        // Looked up by index at each turn, because a step may add components and make the list
        // reallocate. A component removed by an earlier call of this pass no longer resolves.
        Component* c = resolve(list[i]);
        if (!c || !c->started_ || !c->enabled_ || !c->layoutOn_ || !c->object_->activeInHierarchy_) continue;
        call(*c);
    }
}

void World::runStarts() {
    if (pendingStart_.empty()) return;
    // Start steps may make components that are due as well: they join this pass.
    for (size_t i = 0; i < pendingStart_.size(); ++i) {
        // Copied, because start() may add to the queue and move its memory.
        Entry e = pendingStart_[i];
        Component* c = resolve(e);
        if (!c) continue;
        // Cleared before the test below, so that a component passed over now can be queued again
        // later.
        c->startQueued_ = false;
        if (c->started_ || !c->isActiveAndEnabled()) continue;  // back in the queue once activated or enabled
        c->started_ = true;
        c->start();
    }
    pendingStart_.clear();  // keeps its memory: a frame with nothing new allocates nothing
}

void World::runUpdates() { runStep(updateList_, [](Component& c) { c.update(); }); }
void World::runLateUpdates() { runStep(lateUpdateList_, [](Component& c) { c.lateUpdate(); }); }
void World::runGui() { runStep(guiList_, [](Component& c) { c.onGui(); }); }

void World::runScreenChanged(const ScreenChange& change) {
    runStep(screenList_, [&change](Component& c) { c.screenChanged(change); });
}

std::optional<SceneLayout> Component::layout() const { return layoutOfMark(layout_); }

// Only the step passes see a component's layout flag: being held by a layout does not undo
// awake(). Coming on before its start has run puts the component back in the queue, as enabling
// does.
void Component::setLayout(std::optional<SceneLayout> layout) {
    const int8_t mark = markOf(layout);
    if (mark == layout_) return;
    if (layout_ < 0 && object_) object_->world().layoutComponents_.push_back(Ref<Component>(this));
    layout_ = mark;
    const bool on = !layout || !object_ || *layout == object_->world().layout_;
    if (on == layoutOn_) return;
    layoutOn_ = on;
    if (object_) object_->world().activityChanged();
    if (on && awoken_ && !started_ && object_) object_->world().queueStart(*this);
}

// Recomputes the flag of each marked component and object and starts what the new layout brings
// on. No steps run inside the two loops, so the handles that resolve after the clean-up stay good
// throughout.
void World::setLayout(SceneLayout layout) {
    if (layout == layout_) return;
    layout_ = layout;
    const int8_t now = static_cast<int8_t>(layout);
    // Components first, so that an object coming on starts its components of the new layout.
    std::erase_if(layoutComponents_, [](const Ref<Component>& r) { return !r.get(); });
    for (auto& r : layoutComponents_) {
        Component* c = r.get();
        const bool on = c->layout_ < 0 || c->layout_ == now;
        if (on == c->layoutOn_) continue;
        c->layoutOn_ = on;
        activityChanged();
        if (on && c->awoken_ && !c->started_) queueStart(*c);
    }
    std::erase_if(layoutObjects_, [](const Ref<SceneObject>& r) { return !r.get(); });
    std::vector<Ref<SceneObject>> cameOn;
    for (auto& r : layoutObjects_) {
        SceneObject* o = r.get();
        const bool on = o->layout_ < 0 || o->layout_ == now;
        // Marked objects may be nested and come in any order. If a child is handled while its
        // parent is still off, the parent's refreshActive reaches it later with its new flag. If
        // the parent comes first, the child may be on for a moment under its old flag, which is
        // why the activity is tested again before awaking.
        if (on == o->layoutOn_) continue;
        o->layoutOn_ = on;
        const bool was = o->activeInHierarchy_;
        o->refreshActive(o->parent_ ? o->parent_->activeInHierarchy_ : true);
        if (!was && o->activeInHierarchy_) cameOn.push_back(r);
    }
    // Creation steps after the whole switch, so that they see the layout as it now is.
    if (building_) return;
    for (auto& r : cameOn)
        if (SceneObject* o = r.get(); o && o->activeInHierarchy_) awakeActive(*o);
}

} // namespace cb
