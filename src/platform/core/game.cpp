/*
 * Runs a game's life: construction makes the game current while preferences, random source and
 * services are set up, each frame moves input, world steps, sequences and service phases through
 * one fixed order, and destruction takes workers and services down first. Scope keeps the running
 * game in a thread-local pointer, which is how free functions such as instantiate find their
 * world. Screen and layout changes share switchLayout, so services hear of a new layout before the
 * world switches and components after it. Scene loads asked for by name or number wait in one
 * pending slot until the frame applies them.
 */
#include "platform/core/game.h"

#include "platform/core/device.h"

#include "platform/core/reflection.h"

#include <algorithm>
#include <atomic>
#include <cassert>

namespace cb {

namespace {
thread_local Game* tCurrent = nullptr;
} // namespace

size_t ClassWideStore::nextSlot() {
    static std::atomic<size_t> next{0};
    return next++;
}

size_t Game::nextServiceSlot() {
    static std::atomic<size_t> next{0};
    return next++;
}

void Game::bindService(size_t slot, Service* s) {
    // Slot numbers are shared by the whole process, so a game may bind slot 5 while its table has
    // 2 entries; the table then grows to 6 and the gaps read as no service.
    if (slot >= servicesBySlot_.size()) servicesBySlot_.resize(slot + 1, nullptr);
    if (!servicesBySlot_[slot]) servicesBySlot_[slot] = s;
}

Json ClassWideStore::dump() const {
    Json out = Json::object();
    for (auto* h : order_) {
        Json fields = Json::object();
        // A holder without a description still appears in the dump, as an empty object.
        if (h->description)
            for (auto& f : h->description->fields) fields[f->name] = f->write(h->data());
        out[h->owner()] = std::move(fields);
    }
    return out;
}

Game::Game(Options options)
    : options_(std::move(options)),
      assets_(options_.assetDir),
      world_(this),
      scheduler_(clock_),
      scenes_(*this) {
    if (options_.quietLog) log_.setSink({});
    // install runs with this game current, so what it calls can use Game::current(); it comes last
    // because by then the preferences exist and the random source is seeded.
    Scope scope(*this);
    prefs_ = std::make_unique<Prefs>(options_.prefsPath, log_);
    random_.seed(options_.seed);
    if (options_.install) options_.install(*this);
}

Game::~Game() {
    Scope scope(*this);
    workers_.reset();
    // Services first (they refer to components), then the scheduler's sequences, then objects.
    servicesBySlot_.clear();
    services_.clear();
}

Workers& Game::workers() {
    if (!workers_) workers_ = std::make_unique<Workers>(*this, options_.threads > 0 ? options_.threads : Workers::machineThreads());
    return *workers_;
}

Game& Game::current() {
    assert(tCurrent && "no game is running on this thread");
    return *tCurrent;
}

Game* Game::currentOrNull() { return tCurrent; }

// Scopes nest: each one remembers the game that was current before it and puts it back, so a step
// of one game may run a frame of another.
Game::Scope::Scope(Game& g) : previous_(tCurrent) { tCurrent = &g; }
Game::Scope::~Scope() { tCurrent = previous_; }

// By index: a phase may add a service (a component made during trigger delivery installs one),
// which moves the vector; the newcomer takes part from this phase on.
void Game::runServices(FramePhase p) {
    for (size_t i = 0; i < services_.size(); ++i) services_[i]->runPhase(p);
}

void Game::notifySceneLoaded() {
    for (size_t i = 0; i < services_.size(); ++i) services_[i]->sceneLoaded();
}

bool Game::switchLayout() {
    Device* device = Device::of(*this);
    if (device) device->decideLayout();
    // A game without a device gets the desktop layout.
    const SceneLayout wanted = device && device->touchLayout() ? SceneLayout::Touch : SceneLayout::Desktop;
    if (wanted == world_.layout()) return false;
    for (size_t i = 0; i < services_.size(); ++i) services_[i]->layoutChanging(wanted);
    world_.setLayout(wanted);
    return true;
}

bool Game::refreshLayout() {
    Scope scope(*this);
    if (!switchLayout()) return false;
    // Only the layout differs here, so the previous size is given equal to the current one.
    ScreenChange change;
    change.width = change.previousWidth = screen_.width;
    change.height = change.previousHeight = screen_.height;
    change.layout = world_.layout();
    change.layoutChanged = true;
    world_.runScreenChanged(change);
    return true;
}

void Game::resizeScreen(int width, int height, int pointWidth, int pointHeight) {
    Scope scope(*this);
    ScreenChange change;
    change.previousWidth = screen_.width;
    change.previousHeight = screen_.height;
    // Sizes below 1 become 1, so 0 by 0 is stored as 1 by 1. The previous size must be read before
    // these lines overwrite it.
    screen_.width = change.width = std::max(1, width);
    screen_.height = change.height = std::max(1, height);
    if (Device* device = Device::of(*this))
        device->setWindowPoints(pointWidth > 0 ? pointWidth : change.width, pointHeight > 0 ? pointHeight : change.height);
    change.layoutChanged = switchLayout();
    change.layout = world_.layout();
    // A resize to the size already held, with the layout unchanged, tells the components nothing.
    if (change.layoutChanged || change.width != change.previousWidth || change.height != change.previousHeight)
        world_.runScreenChanged(change);
}

void Game::frame(float unscaledSeconds) {
    Scope scope(*this);
    clock_.advance(unscaledSeconds);
    world_.setGameTime(clock_.time());

    // Last frame's edges must go before the source feeds new ones; the other way round, every
    // fresh press would be wiped before a step could see it.
    input_.beginFrame();
    if (inputSource_) inputSource_->feed(input_);
    runServices(FramePhase::AfterInput);

    world_.runStarts();
    world_.runUpdates();
    scheduler_.runTimed();
    runServices(FramePhase::Physics);
    runServices(FramePhase::Navigation);
    world_.runLateUpdates();
    world_.runGui();
    runServices(FramePhase::Interface);
    scheduler_.runEndOfFrame();
    world_.processRemovals(clock_.time());
    // A load asked for by any step above takes effect here, after those steps have finished with
    // the old scene, and Draw already shows the new one.
    scenes_.applyPending();
    prefs_->commit();
    runServices(FramePhase::Draw);
}

SceneObject* instantiate(const TemplateRef& t, Vec3 position, Quat rotation, SceneObject* parent) {
    if (!t || !t->root()) return nullptr;
    return &Game::current().world().instantiate(*t->root(), position, rotation, parent);
}

SceneObject* instantiate(const TemplateRef& t, SceneObject* parent) {
    if (!t || !t->root()) return nullptr;
    return &Game::current().world().instantiate(*t->root(), parent);
}

// Scenes

const std::vector<std::string>& Scenes::buildList() const { return game_.assets().buildList(); }

// One slot only: a second request before the frame applies it replaces the first.
void Scenes::load(const std::string& name) { pending_ = name; }

void Scenes::load(int buildIndex) {
    const auto& list = buildList();
    // The negative test comes first because the cast would turn -1 into a huge index. With 3
    // scenes, 0 to 2 pass; a refused number leaves an earlier request pending.
    if (buildIndex < 0 || static_cast<size_t>(buildIndex) >= list.size()) {
        game_.log().line("cannot load scene number " + std::to_string(buildIndex) + ": the build list has " +
                         std::to_string(list.size()) + " scenes");
        return;
    }
    pending_ = list[static_cast<size_t>(buildIndex)];
}

void Scenes::applyPending() {
    if (!pending_) return;
    // The slot is emptied before loading, so a load requested while this one runs stays pending
    // for the next frame instead of being erased.
    std::string name = std::move(*pending_);
    pending_.reset();
    loadNow(name);
}

bool Scenes::loadNow(const std::string& name) {
    Game::Scope scope(game_);
    // Built once, beside the running scene, which goes only when the new one has been built
    // without a fault; a faulty file leaves the running scene as it was.
    World& world = game_.world();
    // Read before anything is built, so it marks the border between the running scene's serials
    // and the new scene's when the callback clears the old one.
    const uint64_t firstNew = world.nextSerial();
    // The scene comes with both layouts; the one the world runs shows.
    auto faults = game_.assets().loadScene(name, world, world.layout(), [&] { world.clearScene(firstNew); });
    if (!faults.empty()) {
        game_.log().line("cannot load scene \"" + name + "\": " + faults.front().text());
        return false;
    }
    activeName_ = name;
    // A scene that is not in the build list keeps -1; a name listed twice gets its last position.
    activeIndex_ = -1;
    const auto& list = buildList();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == name) activeIndex_ = static_cast<int>(i);
    ++loads_;
    game_.clock().startScene();
    // Services hear last, when the active name, index, load count and scene clock already describe
    // the new scene.
    game_.notifySceneLoaded();
    return true;
}

} // namespace cb
