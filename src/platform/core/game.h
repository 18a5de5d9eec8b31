#pragma once
// One running game: its world, clock, sequences, input, preferences, assets, random source, log,
// class-wide values and services, and the frame loop that drives them in a fixed order:
//
//   input -> frame steps -> sequences and timers -> physics -> navigation -> after-frame steps
//   -> interface pass -> end-of-frame sequences -> removals -> pending scene load
//   -> preferences commit -> draw
//
// Several games may live in one process (a test of both devices of an online battle); every
// piece of state belongs to one of them. Code that runs inside a game's steps reaches it with
// `Game::current()`.

#include "platform/core/clock.h"
#include "platform/core/assets.h"
#include "platform/core/input.h"
#include "platform/core/log.h"
#include "platform/core/prefs.h"
#include "platform/core/random.h"
#include "platform/core/scene.h"
#include "platform/core/scenes.h"
#include "platform/core/workers.h"

#include <cassert>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace cb {

// The points in a frame at which a service runs.
enum class FramePhase { AfterInput, Physics, Navigation, Interface, Draw };

// An engine service that takes part in the frame (physics, navigation, interface events,
// renderer). Services are owned by their game and found by type (`Game::service<S>()`); a service
// that is also to be found as a base class names that class:
//
//     class Device : public Service { public: using FoundAs = Device; ... };
//
// so that `service<Device>()` finds a HeadlessDevice as well as a DesktopDevice.
class Service {
public:
    virtual ~Service() = default;
    virtual void runPhase(FramePhase) {}
    // After a scene has been built and its creation steps have run.
    virtual void sceneLoaded() {}
    // Before the world switches to another layout (Game::resizeScreen): what a service holds
    // on objects that may go (a pressed button) lets go here.
    virtual void layoutChanging(SceneLayout next) { (void)next; }
};

// Class-wide values: one copy per running game, made on first use, surviving scene loads.
// A holder type may describe itself (`static void describe(Describer<T>&)`) and name its owner
// (`static constexpr const char* kOwner = "CharacterManager";`) to appear in state dumps.
class ClassWideStore {
public:
    template <class T> T& get();
    // The value when something has made it, else nullptr (makes nothing).
    template <class T> const T* find() const {
        size_t slot = slotOf<T>();
        if (slot >= values_.size() || !values_[slot]) return nullptr;
        return &static_cast<const TypedHolder<T>*>(values_[slot].get())->value;
    }
    // Every value made so far, by owner, with its described fields.
    Json dump() const;
    void clear() {
        values_.clear();
        order_.clear();
    }

private:
    struct Holder {
        virtual ~Holder() = default;
        virtual std::string owner() const = 0;
        virtual const void* data() const = 0;
        const Description* description = nullptr;  // nullptr for a holder type without one
    };
    template <class T> struct TypedHolder final : Holder {
        T value{};
        TypedHolder() {
            if constexpr (detail::HasDescribe<T>) description = detail::buildDescription(typeid(T), &detail::describeThunk<T>);
        }
        std::string owner() const override {
            if constexpr (requires { T::kOwner; }) return T::kOwner;
            else return typeid(T).name();
        }
        const void* data() const override { return &value; }
    };
    static size_t nextSlot();
    template <class T> static size_t slotOf() {
        static const size_t slot = nextSlot();
        return slot;
    }
    std::vector<std::unique_ptr<Holder>> values_;  // by slot
    std::vector<Holder*> order_;                   // first use order, for dumps
};

class Game {
public:
    struct Options {
        std::string assetDir;
        std::string prefsPath = ":memory:";
        uint64_t seed = 1;
        bool quietLog = false;  // keep log lines off standard error
        // Threads for the passes a frame splits over workers (workers.h), the caller's included:
        // 0 takes the machine's count, 1 runs everything on the caller's thread. Results are the
        // same for every count.
        int threads = 0;
        // Adds the game's services and makes its component kinds known; runs in the constructor,
        // before the first scene loads. The engine's umbrella (platform/engine.h) fills it in.
        std::function<void(Game&)> install;
    };

    explicit Game(Options options);
    ~Game();
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    // The game whose steps are running on this thread. Asserts when there is none.
    static Game& current();
    static Game* currentOrNull();
    // Makes a game current for a block (the frame loop does this itself).
    class Scope {
    public:
        explicit Scope(Game& g);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        Game* previous_;
    };

    // One frame of `unscaledSeconds` real time.
    void frame(float unscaledSeconds);

    World& world() { return world_; }
    Clock& clock() { return clock_; }
    Scheduler& scheduler() { return scheduler_; }
    Input& input() { return input_; }
    Screen& screen() { return screen_; }
    Log& log() { return log_; }
    Prefs& prefs() { return *prefs_; }
    Random& random() { return random_; }
    Assets& assets() { return assets_; }
    Scenes& scenes() { return scenes_; }
    ClassWideStore& classWide() { return classWide_; }
    const Options& options() const { return options_; }
    // The game's worker threads, started on first use.
    Workers& workers();

    void setInputSource(InputSource* source) { inputSource_ = source; }
    InputSource* inputSource() const { return inputSource_; }

    // Services run their phases in the order they were added. One service per type: a second
    // one of a type already present is kept and run, but service<S>() goes on finding the first.
    template <class S> S& addService(std::unique_ptr<S> s) {
        static_assert(std::is_base_of_v<Service, S>);
        S& ref = *s;
        services_.push_back(std::move(s));
        bindService(serviceSlot<S>(), &ref);
        if constexpr (requires { typename S::FoundAs; }) {
            static_assert(std::is_base_of_v<typename S::FoundAs, S>);
            if constexpr (!std::is_same_v<typename S::FoundAs, S>) bindService(serviceSlot<typename S::FoundAs>(), &ref);
        }
        return ref;
    }
    // The game's service of type S (or the one found as S), nullptr when it has none. An index
    // into a table: cheap enough for every call of a frame step.
    template <class S> S* service() const {
        static_assert(std::is_base_of_v<Service, S>);
        const size_t slot = serviceSlot<S>();
        S* found = slot < servicesBySlot_.size() ? static_cast<S*>(servicesBySlot_[slot]) : nullptr;
        // A miss must be a real one: a service looked up by a base class that it does not name
        // as FoundAs would be missed here although the game has it.
        assert((found || !anyOfKind<S>()) && "a service is looked up by a base it does not name as FoundAs");
        return found;
    }
    void notifySceneLoaded();

    // The one way the screen changes size or shape, for the window's resize events and for the
    // headless driver alike: the new size in pixels and in the system's points (0: the same as
    // the pixels). The screen takes the size, the device's rule decides the layout, the world
    // switches to it when it differs (services hear of it first), and every component that
    // listens hears the change (Component::screenChanged). Runs between frames.
    void resizeScreen(int width, int height, int pointWidth = 0, int pointHeight = 0);
    // Switches the world to the layout the device's rule gives now (after a change of what the
    // rule reads) and tells the components when it did; true when it switched.
    bool refreshLayout();
    SceneLayout layout() const { return world_.layout(); }

    // Set when a component asked the application to quit.
    bool quitRequested() const { return quit_; }
    void requestQuit() { quit_ = true; }

private:
    void runServices(FramePhase p);
    // The device's layout made the world's; true when it switched.
    bool switchLayout();
    // Each service type gets a slot the first time it is named, the same in every game.
    static size_t nextServiceSlot();
    template <class S> bool anyOfKind() const {
        for (auto& s : services_)
            if (dynamic_cast<const S*>(s.get())) return true;
        return false;
    }
    template <class S> static size_t serviceSlot() {
        static const size_t slot = nextServiceSlot();
        return slot;
    }
    void bindService(size_t slot, Service* s);

    Options options_;
    Log log_;
    std::unique_ptr<Prefs> prefs_;
    Clock clock_;
    Input input_;
    Screen screen_;
    Random random_;
    ClassWideStore classWide_;
    Assets assets_;
    // The world outlives the scheduler: sequences are dropped before the components they belong to.
    World world_;
    Scheduler scheduler_;
    Scenes scenes_;
    std::vector<std::unique_ptr<Service>> services_;  // in the order they were added
    std::vector<Service*> servicesBySlot_;             // by service slot; nullptr for none
    std::unique_ptr<Workers> workers_;                 // started on first use; stopped first when the game goes
    InputSource* inputSource_ = nullptr;
    bool quit_ = false;
};

// Shorthands for code running inside a game's steps.
template <class T> T& classWide() { return Game::current().classWide().get<T>(); }
inline Clock& gameClock() { return Game::current().clock(); }

// Copies a template into the current game's world at a position and rotation.
SceneObject* instantiate(const TemplateRef& t, Vec3 position, Quat rotation, SceneObject* parent = nullptr);
SceneObject* instantiate(const TemplateRef& t, SceneObject* parent = nullptr);

template <class T>
T& ClassWideStore::get() {
    size_t slot = slotOf<T>();
    if (slot >= values_.size()) values_.resize(slot + 1);
    if (!values_[slot]) {
        values_[slot] = std::make_unique<TypedHolder<T>>();
        order_.push_back(values_[slot].get());
    }
    return static_cast<TypedHolder<T>*>(values_[slot].get())->value;
}

} // namespace cb
