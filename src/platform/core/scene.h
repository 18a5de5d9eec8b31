#pragma once
// The scene graph: objects with names, tags, active flags, a parent and children and a transform;
// components attached to them; weak handles; lookups by name, tag and component kind.
//
// Objects and components are owned by their `World`. Game code holds `Ref<T>` handles (world,
// slot, generation) which read empty once the object or component has been removed; raw pointers
// are fine within one step but never kept. Lookups by name and by tag see active objects only and
// answer in creation order (the "search order"); both go through indexes, not a scan of the world.

#include "platform/core/describer.h"
#include "platform/core/math.h"

#include <cstring>
#include <algorithm>
#include <cassert>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace cb {

class World;
class SceneObject;
class Component;
class Game;
struct Description;
struct Remap;
class Sequence;

// The two layouts a game runs in: the desktop's (mouse and keyboard) and the touch screen's. An
// object or a component of a scene may be marked for one of them: an object so marked, and
// everything below it, is active only while its layout runs (its own active flag still counts);
// a component so marked is enabled only then. Unmarked ones belong to both. The world runs one
// layout at a time and switches when the screen changes shape (Game::resizeScreen).
enum class SceneLayout : uint8_t { Desktop, Touch };

// What a component hears when the screen changes: its size in pixels before and after, and the
// layout, which has switched when `layoutChanged` is set (marked objects have then come or gone).
struct ScreenChange {
    int width = 0, height = 0;              // now, pixels
    int previousWidth = 0, previousHeight = 0;
    SceneLayout layout = SceneLayout::Desktop;
    bool layoutChanged = false;
};

// What the engine knows of one component class. Made once per class by `kindOf<T>()`.
struct ComponentKind {
    std::string name;
    std::type_index type;
    std::function<std::unique_ptr<Component>()> create;
    // Which optional steps the class has; the world only keeps step lists for those.
    bool hasUpdate = false;
    bool hasLateUpdate = false;
    bool hasGui = false;
    bool hasScreenChanged = false;
    // Converts a component of this kind to the address its description's member pointers use.
    void* (*self)(Component*) = nullptr;
    const Description* description = nullptr;
    uint32_t id = 0;  // index into the world's per-kind lists
};

// ---------------------------------------------------------------------------------------------
// Weak handles

namespace detail {
SceneObject* resolveObject(const World* w, uint32_t index, uint32_t generation);
Component* resolveComponent(const World* w, uint32_t index, uint32_t generation);
} // namespace detail

template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(const T* p);  // NOLINT: handles are made from live pointers everywhere
    Ref(const T& p) : Ref(&p) {}
    template <class U>
        requires(std::is_base_of_v<T, U> && !std::is_same_v<T, U>)
    Ref(const Ref<U>& other) : Ref(other.get()) {}

    T* get() const;
    explicit operator bool() const { return get() != nullptr; }
    T* operator->() const {
        T* p = get();
        assert(p && "dereferenced an empty Ref");
        return p;
    }
    T& operator*() const { return *operator->(); }
    bool operator==(const Ref& o) const {
        return world_ == o.world_ && index_ == o.index_ && generation_ == o.generation_;
    }
    // True when the handle never pointed at anything (as opposed to pointing at something gone).
    bool isNull() const { return world_ == nullptr; }
    void reset() { *this = Ref(); }

private:
    const World* world_ = nullptr;
    uint32_t index_ = 0;
    uint32_t generation_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Components

class Component {
public:
    virtual ~Component() = default;
    Component() = default;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    SceneObject& object() const { return *object_; }
    World& world() const;
    const ComponentKind& kind() const { return *kind_; }

    // Its own flag; while the component is marked for a layout that does not run, it acts as
    // disabled whatever this says (isActiveAndEnabled).
    bool enabled() const { return enabled_; }
    void setEnabled(bool on);
    // The layout the component is marked for (scene data), if any.
    std::optional<SceneLayout> layout() const;
    void setLayout(std::optional<SceneLayout> layout);
    bool isActiveAndEnabled() const;
    bool started() const { return started_; }
    // Marked for removal (its object going, or itself): no longer among the world's active ones.
    bool removing() const { return removing_; }
    // Its place in the world's store, by which the change log names it; a later component may
    // take the place once this one is gone (a handle tells them apart).
    uint32_t storeSlot() const { return slot_; }

    // Steps, in their order of life. awake: when the object is made (for a loaded scene or a
    // copied template, after every object of it exists). start: once, before the first frame step.
    virtual void awake() {}
    virtual void start() {}
    virtual void update() {}
    virtual void lateUpdate() {}
    virtual void onGui() {}
    virtual void onDestroy() {}
    virtual void onTriggerEnter(SceneObject& other) { (void)other; }
    // The screen changed size or shape (between two frames, before the next one). Started,
    // active and enabled components hear it, after the objects and components of the layout
    // that runs now have been switched on and those of the other one off; one switched on by
    // this change hears nothing but starts before its first frame step as usual.
    virtual void screenChanged(const ScreenChange& change) { (void)change; }

    // Timed sequences and repeating timers owned by this component (clock.h); they end when the
    // component is removed.
    void startSequence(Sequence sequence);
    template <class C>
    void repeat(void (C::*fn)(), float firstDelay, float period) {
        repeatCall([this, fn] { (static_cast<C*>(this)->*fn)(); }, firstDelay, period);
    }
    void repeatCall(std::function<void()> fn, float firstDelay, float period);
    void stopSequences();
    void cancelRepeats();

    // The running game this component belongs to.
    Game& game() const;

private:
    friend class World;
    friend class SceneObject;
    template <class T> friend class Ref;
    SceneObject* object_ = nullptr;
    const ComponentKind* kind_ = nullptr;
    uint32_t slot_ = 0;
    uint32_t generation_ = 0;
    bool enabled_ = true;
    bool layoutOn_ = true;  // false while marked for a layout that does not run
    int8_t layout_ = -1;    // the marked layout, -1 for none
    bool awoken_ = false;
    bool started_ = false;
    bool startQueued_ = false;  // in the world's queue of start steps
    bool removing_ = false;
};

// ---------------------------------------------------------------------------------------------
// Scene objects

class SceneObject {
public:
    static constexpr std::string_view kUntagged = "Untagged";

    SceneObject(const SceneObject&) = delete;
    SceneObject& operator=(const SceneObject&) = delete;
    ~SceneObject();

    World& world() const { return *world_; }
    Ref<SceneObject> ref() const { return Ref<SceneObject>(this); }
    uint64_t serial() const { return serial_; }  // creation order within the world
    // Its place in the world's store, by which the change log names it; a later object may take
    // the place once this one is gone.
    uint32_t storeSlot() const { return slot_; }

    const std::string& name() const { return name_; }
    void setName(std::string name);
    const std::string& tag() const { return tag_; }
    void setTag(std::string tag);
    bool compareTag(std::string_view tag) const { return tag_ == tag; }

    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const { return activeInHierarchy_; }
    void setActive(bool on);
    // The layout the object is marked for (scene data), if any; see SceneLayout.
    std::optional<SceneLayout> layout() const;
    void setLayout(std::optional<SceneLayout> layout);
    // True when this object or one above it is marked for a layout that does not run: it is held
    // inactive, as though it were not in the scene.
    bool heldByLayout() const;
    // Its own flag and its layout mark both let it be active (what a walk down from an active
    // parent asks of each child).
    bool activeSelfInLayout() const { return activeSelf_ && layoutOn_; }
    bool removing() const { return removing_; }

    // Hierarchy
    SceneObject* parent() const { return parent_; }
    // Re-parents; with keepWorld the object stays where it is in the world.
    void setParent(SceneObject* parent, bool keepWorld = true);
    std::span<SceneObject* const> children() const { return children_; }
    size_t childCount() const { return children_.size(); }
    SceneObject* child(size_t i) const { return i < children_.size() ? children_[i] : nullptr; }
    // "a/b/c" below this object (any activity), nullptr when absent.
    SceneObject* findChild(std::string_view path) const;
    bool isChildOf(const SceneObject& ancestor) const;
    // Path from the root: "Canvas/Panel/Button".
    std::string path() const;

    // Transform (local values relative to the parent; world values computed through the chain)
    Vec3 localPosition() const { return localPosition_; }
    Quat localRotation() const { return localRotation_; }
    Vec3 localScale() const { return localScale_; }
    void setLocalPosition(Vec3 p) { assignLocal(localPosition_, p); }
    void setLocalRotation(Quat q) { assignLocal(localRotation_, q.normalized()); }
    void setLocalScale(Vec3 s) { assignLocal(localScale_, s); }
    // World position, rotation and scale are kept from one read to the next until this object,
    // an ancestor or the parent link changes (the same values the chain gives, bit for bit).
    Vec3 position() const;
    Quat rotation() const;
    Vec3 lossyScale() const;
    void setPosition(Vec3 world);
    void setRotation(Quat world);
    void setPositionAndRotation(Vec3 p, Quat q) {
        setPosition(p);
        setRotation(q);
    }
    Vec3 forward() const { return rotation() * Vec3::forward(); }
    Vec3 right() const { return rotation() * Vec3::right(); }
    Vec3 up() const { return rotation() * Vec3::up(); }
    Vec3 transformPoint(Vec3 local) const;
    Vec3 inverseTransformPoint(Vec3 world) const;
    // Turns about an axis given in the object's own space.
    void rotateLocal(Vec3 axis, float degrees) { setLocalRotation(localRotation_ * Quat::angleAxis(degrees, axis)); }
    void lookAt(Vec3 worldPoint, Vec3 up = Vec3::up());
    // Grows whenever the object's place in the world may have changed (its local values, an
    // ancestor's, its parent). Reading it also brings the kept world values up to date; a cache
    // that notes it and finds it unchanged later may keep what it made of the transform.
    uint64_t transformVersion() const {
        refreshWorld();
        return transformVersion_;
    }
    // Ask for the memory that activity reads, or transform reads and writes, touch, ahead of a
    // pass over many objects; they change nothing.
    void prefetchActivity() const { __builtin_prefetch(&activeInHierarchy_); }
    void prefetchTransform() const {
        __builtin_prefetch(&localRotation_);
        __builtin_prefetch(&worldStale_);
    }

    // Components
    std::span<const std::unique_ptr<Component>> components() const { return components_; }
    template <class T> T* addComponent();
    Component* addComponent(const ComponentKind& kind);
    template <class T> T* getComponent() const;
    Component* getComponent(const ComponentKind& kind) const;
    template <class T> void getComponents(std::vector<T*>& out) const;
    // This object first, then its descendants depth first; inactive ones only when asked.
    template <class T> T* getComponentInChildren(bool includeInactive = false) const;
    template <class T> void getComponentsInChildren(std::vector<T*>& out, bool includeInactive = false) const;
    template <class T> T* getComponentInParent() const;

private:
    friend class World;
    template <class T> friend class Ref;
    SceneObject(World& world, std::string name);
    void refreshActive(bool parentActive);
    // Marks this object's world values and those of its subtree as stale. A stale object's
    // descendants are all stale (a read refreshes the ancestors first), so marking stops there.
    void moved();
    void refreshWorld() const;
    // Bit for bit, so that a value of another zero sign is taken up and marks too.
    template <class T> void assignLocal(T& field, const T& value) {
        if (sameBits(field, value)) return;
        field = value;
        moved();
    }
    template <class T> bool visitDown(const std::function<bool(T*)>& fn, bool includeInactive) const;

    World* world_;
    std::string name_;
    std::string tag_{kUntagged};
    uint64_t serial_ = 0;
    uint32_t slot_ = 0;
    uint32_t generation_ = 0;
    bool activeSelf_ = true;
    bool activeInHierarchy_ = true;
    bool layoutOn_ = true;  // false while marked for a layout that does not run
    int8_t layout_ = -1;    // the marked layout, -1 for none
    bool removing_ = false;
    bool kept_ = false;  // survives scene loads
    uint64_t* tagVersion_ = nullptr;  // the world's count of changes to this tag's objects
    SceneObject* parent_ = nullptr;
    std::vector<SceneObject*> children_;
    std::vector<std::unique_ptr<Component>> components_;
    Vec3 localPosition_;
    Quat localRotation_;
    Vec3 localScale_ = Vec3::one();
    uint64_t transformVersion_ = 0;
    mutable bool worldStale_ = true;
    mutable Vec3 worldPosition_;
    mutable Quat worldRotation_;
    mutable Vec3 worldScale_ = Vec3::one();
};

// ---------------------------------------------------------------------------------------------
// The world's change log: what a cache of its components (the renderer's list of what to draw)
// reads to follow the world from frame to frame instead of gathering everything again.

struct WorldChange {
    enum class Kind : uint8_t {
        // A component attached, enabled, disabled, marked for removal or removed.
        Component,
        // An object became active or inactive in the hierarchy, and its subtree with it.
        Activity,
        // An object was given another parent (or none).
        Parent,
    };
    Kind kind;
    // The component's or object's store slot and generation as the change happened: the world's
    // objectAt() / componentAt() read nullptr for them once it is gone.
    uint32_t slot;
    uint32_t generation;
};

// One reader's place in a world's change log, opened with World::openChangeLog(). The world
// keeps changes only while some reader is open, and only as many as its readers still have to
// read, up to a bound: a reader that falls further behind is told so and gathers afresh.
class WorldChangeReader {
public:
    // The world it reads, or nullptr once that world is gone.
    World* world() const { return world_; }

private:
    friend class World;
    World* world_ = nullptr;
    uint64_t next_ = 0;  // the number of the next change to read
};

// ---------------------------------------------------------------------------------------------
// The world: every object of one running game (or of its template store)

class World {
public:
    explicit World(Game* game = nullptr);
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // The running game this world belongs to; nullptr for a template store.
    Game* game() const { return game_; }

    SceneObject& createObject(std::string name, SceneObject* parent = nullptr);
    // Copies an object and everything below it (from this world or another one, such as a
    // template's): described fields are copied, run-time state starts fresh, and references
    // that point inside the copied tree are remapped to the copy. The copy's creation steps
    // run before this returns (when it is active).
    SceneObject& instantiate(const SceneObject& source, SceneObject* parent = nullptr);
    SceneObject& instantiate(const SceneObject& source, Vec3 position, Quat rotation, SceneObject* parent = nullptr);

    // Removal at the end of this frame, or after `delaySeconds` of game time. Children go too.
    void destroy(SceneObject& object, float delaySeconds = 0);
    void destroy(Component& component, float delaySeconds = 0);
    // Removes at once, without waiting for the frame's end. For the engine's own use (failed
    // loads, scene changes, tear-down); game code uses destroy().
    void removeNow(SceneObject& object);

    void keepAcrossLoads(SceneObject& object);
    // The object's tree goes with the scene again at the next load.
    void releaseAtNextLoad(SceneObject& object);
    bool keptAcrossLoads(const SceneObject& object) const;

    // Lookups: active objects only, in creation order.
    SceneObject* find(std::string_view name) const;
    // "Root/child/grandchild" from a root; each part must be active.
    SceneObject* findPath(std::string_view path) const;
    SceneObject* findWithTag(std::string_view tag) const;
    void findAllWithTag(std::string_view tag, std::vector<SceneObject*>& out) const;
    std::vector<SceneObject*> findAllWithTag(std::string_view tag) const {
        std::vector<SceneObject*> out;
        findAllWithTag(tag, out);
        return out;
    }
    // Calls fn(SceneObject&) for each active object with the tag, in creation order.
    template <class F> void forEachWithTag(std::string_view tag, F&& fn) const;
    // Active and enabled components of a kind (subclasses included), in creation order.
    template <class T> T* findObjectOfType() const;
    template <class T> void findObjectsOfType(std::vector<T*>& out) const;
    template <class T> std::vector<T*> findObjectsOfType() const {
        std::vector<T*> out;
        findObjectsOfType(out);
        return out;
    }

    // Every root object (any activity), in creation order.
    std::vector<SceneObject*> roots() const;
    // Every live object in creation order (any activity); for dumps and tools.
    std::vector<SceneObject*> allObjects() const;
    size_t objectCount() const { return liveObjects_; }
    // Grows whenever an object is given another parent: what was found by looking up through
    // parents may have changed.
    uint64_t hierarchyVersion() const { return hierarchyVersion_; }
    // Changes whenever the set of active and enabled components may have changed: one added,
    // removed (or marked for removal), enabled or disabled, or its object activated or
    // deactivated. Its values are never reused, in this world or another, so a list gathered
    // with findObjectsOfType is still whole and current while this reads the same.
    uint64_t activityVersion() const { return activityVersion_; }
    // How often the set of active objects carrying a tag has changed (an object with it made,
    // removed, tagged, untagged, activated or deactivated): what was gathered of a tag's objects
    // is still their full list while this stays the same. The reference stays valid as long as
    // the world, for caches that look at it often.
    const uint64_t& tagVersion(std::string_view tag) const;

    // The change log. A reader opened now reads the changes from now on; it stays open while the
    // caller holds it. readChanges() gives the changes since the reader's last read, in the order
    // they happened (valid until the world changes again), and false with none when some were
    // dropped because the reader fell too far behind: what it kept may be stale, and it should
    // gather afresh.
    std::shared_ptr<WorldChangeReader> openChangeLog();
    bool readChanges(WorldChangeReader& reader, std::span<const WorldChange>& out);

    // The engine's side: steps of one frame. Components created during a step get their start
    // step before their first frame step, which is in a later pass.
    void runStarts();
    void runUpdates();
    void runLateUpdates();
    void runGui();
    // Tells every started, active and enabled component that hears screen changes.
    void runScreenChanged(const ScreenChange& change);

    // The layout that runs (Desktop until set). Setting another one switches the marked objects
    // and components at once: those of the new layout come on (creation steps run for what
    // never ran them, start steps are queued), those of the old one go off.
    SceneLayout layout() const { return layout_; }
    void setLayout(SceneLayout layout);
    // Removals that are due (end of frame, or delayed ones whose game time has come).
    void processRemovals(double gameTime);
    // Scene change: removes every object not kept across loads, at once; with `before`, only the
    // trees made before the object of that serial (a scene built beside the old one stays).
    void clearScene(uint64_t before = UINT64_MAX);
    // The serial the next object made will get.
    uint64_t nextSerial() const { return nextSerial_; }
    // Runs the creation steps of an object tree made by a loader, then queues the start steps.
    void awakeTree(SceneObject& root);

    // Game time for delayed removals; set by the game at the start of every frame.
    void setGameTime(double t) { gameTime_ = t; }

    // While a scope lives, objects made or activated run no creation steps; the builder calls
    // awakeTree() when the tree is complete.
    class BuildScope {
    public:
        explicit BuildScope(World& w) : w_(w) { ++w_.building_; }
        ~BuildScope() { --w_.building_; }
        BuildScope(const BuildScope&) = delete;
        BuildScope& operator=(const BuildScope&) = delete;

    private:
        World& w_;
    };

    // Handle resolution (used by Ref).
    SceneObject* objectAt(uint32_t index, uint32_t generation) const {
        return index < objects_.size() && objects_[index].generation == generation ? objects_[index].object.get()
                                                                                    : nullptr;
    }
    Component* componentAt(uint32_t index, uint32_t generation) const {
        return index < components_.size() && components_[index].generation == generation
                   ? components_[index].component
                   : nullptr;
    }

private:
    friend class SceneObject;
    friend class Component;
    struct ObjectSlot {
        std::unique_ptr<SceneObject> object;
        uint32_t generation = 1;
    };
    struct ComponentSlot {
        Component* component = nullptr;
        uint32_t generation = 1;
    };
    struct PendingRemoval {
        Ref<SceneObject> object;
        Ref<Component> component;
        double due;
    };
    struct StringHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    // The objects of one name or tag in creation order. A removed object leaves a gap (its slot
    // set to kGap), so that a removal costs a binary search instead of moving the rest of the
    // list; the gaps are squeezed out once they make up half of it.
    struct IndexEntry {
        uint64_t serial;
        uint32_t slot;
    };
    static constexpr uint32_t kGap = UINT32_MAX;
    struct IndexList {
        std::vector<IndexEntry> entries;
        size_t gaps = 0;
    };
    using Index = std::unordered_map<std::string, IndexList, StringHash, std::equal_to<>>;
    struct Entry {
        uint32_t slot;
        uint32_t generation;
    };

    void attachComponent(SceneObject& object, std::unique_ptr<Component> c, const ComponentKind& kind);
    void indexInsert(Index& index, const std::string& key, const SceneObject& object);
    void indexErase(Index& index, const std::string& key, const SceneObject& object);
    void removeObjectNow(SceneObject& object);
    void removeComponentNow(Component& c);
    void awakeComponent(Component& c);
    // Puts an awoken component that has not started in the queue of start steps (once).
    void queueStart(Component& c);
    void awakeActive(SceneObject& root);
    SceneObject& instantiateTree(const SceneObject& source, SceneObject* parent, const Vec3* position, const Quat* rotation);
    void copyTree(const SceneObject& src, SceneObject& dst, Remap& remap, std::vector<std::pair<const Component*, Component*>>& pairs);
    template <class F> void runStep(std::vector<Entry>& list, F&& call);
    void compactStepLists();
    Component* resolve(Entry e) const { return componentAt(e.slot, e.generation); }
    SceneObject* firstActive(const Index& index, std::string_view key) const;
    uint32_t componentKindListIndex(const ComponentKind& kind);

    Game* game_;
    std::vector<ObjectSlot> objects_;
    std::vector<uint32_t> freeObjects_;
    std::vector<ComponentSlot> components_;
    std::vector<uint32_t> freeComponents_;
    size_t liveObjects_ = 0;
    uint64_t nextSerial_ = 1;
    uint64_t hierarchyVersion_ = 0;
    uint64_t activityVersion_ = 0;
    void activityChanged();
    // The change log: changes_[0] is change number changesBase_; nothing is kept without readers.
    void logChange(WorldChange::Kind kind, uint32_t slot, uint32_t generation) {
        if (!changeReaders_.empty()) appendChange(kind, slot, generation);
    }
    void logComponent(const Component& c) { logChange(WorldChange::Kind::Component, c.slot_, c.generation_); }
    void logObject(WorldChange::Kind kind, const SceneObject& o) { logChange(kind, o.slot_, o.generation_); }
    void appendChange(WorldChange::Kind kind, uint32_t slot, uint32_t generation);
    std::vector<WorldChange> changes_;
    uint64_t changesBase_ = 0;
    std::vector<std::weak_ptr<WorldChangeReader>> changeReaders_;
    Index byName_;
    Index byTag_;
    // Per tag: changes to its active objects (tagVersion); nodes never move or go.
    mutable std::unordered_map<std::string, uint64_t, StringHash, std::equal_to<>> tagVersions_;
    // Component slots per step and per kind, in creation order. Dead entries are compacted at
    // removal time.
    std::vector<Entry> updateList_, lateUpdateList_, guiList_, screenList_;
    std::vector<std::vector<Entry>> byKind_;
    std::vector<const ComponentKind*> kindsInUse_;
    // Components whose start step is due: made while active, or activated or enabled since.
    // One that is inactive or disabled when the starts run leaves the queue and comes back when
    // it is activated or enabled, so that waiting costs nothing per frame.
    std::vector<Entry> pendingStart_;
    std::vector<PendingRemoval> removals_;
    bool stepListsDirty_ = false;
    size_t deadEntries_ = 0;  // components removed since the step lists were last compacted
    int building_ = 0;  // > 0 while a loader or instantiate builds a tree: no steps run yet
    SceneLayout layout_ = SceneLayout::Desktop;
    // What carries a layout mark (few: a scene's touch and desktop parts), for the switch.
    std::vector<Ref<SceneObject>> layoutObjects_;
    std::vector<Ref<Component>> layoutComponents_;
    double gameTime_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Kinds

namespace detail {
template <class T>
concept HasDescribe = requires(Describer<T>& d) { T::describe(d); };
const Description* buildDescription(const std::type_info& type, void (*describe)(Description&));
uint32_t nextKindId();
void registerKind(ComponentKind& kind);
} // namespace detail

// The kind of a component class. Each class names itself with `static constexpr const char*
// kKind = "Name";` and may describe its fields with `static void describe(Describer<T>&)`.
template <class T>
const ComponentKind& kindOf() {
    static_assert(std::is_base_of_v<Component, T>, "components derive from cb::Component");
    static ComponentKind kind = [] {
        ComponentKind k{T::kKind, std::type_index(typeid(T)), nullptr};
        if constexpr (!std::is_abstract_v<T>) k.create = [] { return std::unique_ptr<Component>(new T()); };
        k.hasUpdate = !std::is_same_v<decltype(&T::update), void (Component::*)()>;
        k.hasLateUpdate = !std::is_same_v<decltype(&T::lateUpdate), void (Component::*)()>;
        k.hasGui = !std::is_same_v<decltype(&T::onGui), void (Component::*)()>;
        k.hasScreenChanged = !std::is_same_v<decltype(&T::screenChanged), void (Component::*)(const ScreenChange&)>;
        k.self = [](Component* c) -> void* { return static_cast<T*>(c); };
        k.id = detail::nextKindId();
        return k;
    }();
    static bool registered = [] {
        if constexpr (detail::HasDescribe<T>) kind.description = detail::buildDescription(typeid(T), &detail::describeThunk<T>);
        detail::registerKind(kind);
        return true;
    }();
    (void)registered;
    return kind;
}

// Object names may themselves hold '/' ("Show/hide units"), so a path step takes the longest
// name that matches the front of what is left: true when `name` is the whole of `rest` or a
// prefix of it followed by '/'.
bool pathStepMatches(std::string_view name, std::string_view rest);


// ---------------------------------------------------------------------------------------------
// Template definitions

inline World& Component::world() const { return object_->world(); }
inline bool Component::isActiveAndEnabled() const { return enabled_ && layoutOn_ && object_->activeInHierarchy(); }

template <class T>
Ref<T>::Ref(const T* p) {
    if (!p) return;
    if constexpr (std::is_base_of_v<SceneObject, T>) {
        world_ = p->world_;
        index_ = p->slot_;
        generation_ = p->generation_;
    } else {
        static_assert(std::is_base_of_v<Component, T>, "Ref holds scene objects or components");
        const Component* c = p;
        world_ = &c->world();
        index_ = c->slot_;
        generation_ = c->generation_;
    }
}

template <class T>
T* Ref<T>::get() const {
    if (!world_) return nullptr;
    // Inline: handles are read on every frame step of every soldier.
    if constexpr (std::is_base_of_v<SceneObject, T>) {
        return world_->objectAt(index_, generation_);
    } else {
        return static_cast<T*>(world_->componentAt(index_, generation_));
    }
}

template <class T>
T* SceneObject::addComponent() {
    return static_cast<T*>(addComponent(kindOf<T>()));
}

template <class T>
T* SceneObject::getComponent() const {
    for (auto& c : components_)
        if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
}

template <class T>
void SceneObject::getComponents(std::vector<T*>& out) const {
    for (auto& c : components_)
        if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
}

template <class T>
T* SceneObject::getComponentInChildren(bool includeInactive) const {
    if (!includeInactive && !activeInHierarchy_) return nullptr;
    if (auto* t = getComponent<T>()) return t;
    for (auto* ch : children_)
        if (auto* t = ch->getComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
}

template <class T>
void SceneObject::getComponentsInChildren(std::vector<T*>& out, bool includeInactive) const {
    if (!includeInactive && !activeInHierarchy_) return;
    getComponents<T>(out);
    for (auto* ch : children_) ch->getComponentsInChildren<T>(out, includeInactive);
}

template <class T>
T* SceneObject::getComponentInParent() const {
    for (const SceneObject* o = this; o; o = o->parent_)
        if (auto* t = o->getComponent<T>()) return t;
    return nullptr;
}

template <class F>
void World::forEachWithTag(std::string_view tag, F&& fn) const {
    auto it = byTag_.find(tag);
    if (it == byTag_.end()) return;
    for (const IndexEntry& e : it->second.entries) {
        if (e.slot == kGap) continue;
        SceneObject* o = objects_[e.slot].object.get();
        if (o && o->activeInHierarchy()) fn(*o);
    }
}

template <class T>
void World::findObjectsOfType(std::vector<T*>& out) const {
    // Per-kind lists keep this to the components of matching kinds; a kind matches when its
    // components are T or derive from it (tested once per kind on its first live member).
    const size_t first = out.size();
    int matchedKinds = 0;
    for (const ComponentKind* k : kindsInUse_) {
        const auto& list = byKind_[k->id];
        bool matches = false, tested = false;
        for (Entry e : list) {
            Component* c = resolve(e);
            if (!c) continue;
            if (!tested) {
                matches = dynamic_cast<T*>(c) != nullptr;
                tested = true;
                if (!matches) break;
                ++matchedKinds;
            }
            if (c->isActiveAndEnabled() && !c->removing_) out.push_back(static_cast<T*>(c));
        }
    }
    if (matchedKinds > 1) {
        // Several kinds matched: restore creation order across them.
        std::stable_sort(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(), [](const T* a, const T* b) {
            const Component* ca = a;
            const Component* cb_ = b;
            return ca->object().serial() < cb_->object().serial();
        });
    }
}

template <class T>
T* World::findObjectOfType() const {
    std::vector<T*> out;
    findObjectsOfType(out);
    return out.empty() ? nullptr : out.front();
}

} // namespace cb

