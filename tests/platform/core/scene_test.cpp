// The scene graph and the frame loop: step order, removal, handles, lookups, scene loads.

#include "test_game.h"
#include "platform/core/reflection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace cb {
namespace {

using test::probeLog;
using test::Probe;
using test::stepsOf;

constexpr float kDt = 1.0f / 60.0f;

// Each test gets a new fixture and with it a new game, but the probe log is shared by all of them.
// It is cleared in SetUp, as steps left by an earlier test would break the exact comparisons.
class SceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        kindOf<Probe>();
        probeLog().clear();
    }
    Game game{test::testOptions()};
    World& world() { return game.world(); }
};

TEST_F(SceneTest, LoadedSceneRunsEveryCreationStepBeforeAnyStart) {
    ASSERT_TRUE(game.scenes().loadNow("probes"));
    // Creation steps at load, in file order; the inactive object gets none.
    EXPECT_EQ(probeLog(), (std::vector<std::string>{"0:A:awake", "0:B:awake", "0:K:awake"}));
    probeLog().clear();
    game.frame(kDt);
    // Entries read "frame:label:step". Each step runs over all the probes before the next step
    // begins, so B may rely in its update on A and K having started.
    EXPECT_EQ(probeLog(), (std::vector<std::string>{"1:A:start", "1:B:start", "1:K:start", "1:A:update", "1:B:update",
                                                    "1:K:update", "1:A:lateUpdate", "1:B:lateUpdate", "1:K:lateUpdate",
                                                    "1:A:onGui", "1:B:onGui", "1:K:onGui"}));
}

TEST_F(SceneTest, InactiveObjectWakesWhenActivatedAndStartsNextFrame) {
    ASSERT_TRUE(game.scenes().loadNow("probes"));
    game.frame(kDt);
    probeLog().clear();
    SceneObject* hidden = nullptr;
    // Searched by hand among all objects, since find would answer null for a sleeping one.
    for (auto* o : world().allObjects())
        if (o->name() == "Hidden") hidden = o;
    ASSERT_NE(hidden, nullptr);
    EXPECT_EQ(world().find("Hidden"), nullptr) << "lookups see active objects only";
    {
        Game::Scope scope(game);
        hidden->setActive(true);
    }
    // Activation runs the awake step at once, still under frame 1, the last frame that ran; the
    // start waits for frame 2.
    EXPECT_EQ(stepsOf("H"), (std::vector<std::string>{"1:H:awake"}));
    game.frame(kDt);
    EXPECT_EQ(stepsOf("H"), (std::vector<std::string>{"1:H:awake", "2:H:start", "2:H:update", "2:H:lateUpdate", "2:H:onGui"}));
    EXPECT_EQ(world().find("Hidden"), hidden);
}

// A component that waits for its start step (disabled, or its object deactivated after it woke)
// starts in the first frame after it is enabled or activated again, once, whatever happened in
// between.
TEST_F(SceneTest, WaitingComponentsStartOnceWhenEnabledOrActivatedAgain) {
    Game::Scope scope(game);
    SceneObject& a = world().createObject("A");
    auto* disabled = a.addComponent<Probe>();
    disabled->label = "D";
    disabled->setEnabled(false);
    SceneObject& b = world().createObject("B");
    auto* hidden = b.addComponent<Probe>();
    hidden->label = "H";
    b.setActive(false);  // woke, then went inactive before its start
    for (int i = 0; i < 3; ++i) game.frame(kDt);
    // (Their creation steps ran as they were added, before they had their labels.)
    EXPECT_TRUE(stepsOf("D").empty());
    EXPECT_TRUE(stepsOf("H").empty());

    disabled->setEnabled(true);
    disabled->setEnabled(false);
    disabled->setEnabled(true);  // queued once however often it is switched
    b.setActive(true);
    b.setActive(false);
    b.setActive(true);
    game.frame(kDt);
    game.frame(kDt);
    EXPECT_EQ(stepsOf("D"), (std::vector<std::string>{"4:D:start", "4:D:update", "4:D:lateUpdate", "4:D:onGui",
                                                      "5:D:update", "5:D:lateUpdate", "5:D:onGui"}));
    EXPECT_EQ(stepsOf("H"), (std::vector<std::string>{"4:H:start", "4:H:update", "4:H:lateUpdate", "4:H:onGui",
                                                      "5:H:update", "5:H:lateUpdate", "5:H:onGui"}));
}

TEST_F(SceneTest, InstantiateRunsCreationAtOnceAndStartBeforeTheFirstFrameStep) {
    ASSERT_TRUE(game.scenes().loadNow("second"));
    game.frame(kDt);
    probeLog().clear();
    const Template* t = game.assets().templateNamed("probe_tree");
    ASSERT_NE(t, nullptr);
    Game::Scope scope(game);
    SceneObject& copy = world().instantiate(*t->root(), Vec3{1, 2, 3}, Quat::identity());
    EXPECT_EQ(probeLog(), (std::vector<std::string>{"1:R:awake", "1:C:awake"}));
    EXPECT_EQ(copy.position(), (Vec3{1, 2, 3}));
    // The child keeps its offset from the root: (1, 3, 3) is the copy's place (1, 2, 3) plus (0,
    // 1, 0).
    EXPECT_EQ(copy.findChild("Child")->position(), (Vec3{1, 3, 3}));
    game.frame(kDt);
    EXPECT_EQ(stepsOf("R"), (std::vector<std::string>{"1:R:awake", "2:R:start", "2:R:update", "2:R:lateUpdate", "2:R:onGui"}));
}

// Spawns a copy of a template from its frame step, and checks that the copy's first frame step
// comes in the next frame, after its start.
class SpawningProbe : public Component {
public:
    static constexpr const char* kKind = "SpawningProbe";
    TemplateRef what;
    Ref<SceneObject> made;
    void update() override {
        // The handle makes this happen once: it is empty on the first update and set afterwards.
        // It would empty again if the copy were removed, and the next update would then make
        // another.
        if (!made) made = instantiate(what, Vec3{}, Quat::identity());
    }
};

TEST_F(SceneTest, ObjectMadeDuringFrameStepsWaitsForItsStartStep) {
    kindOf<SpawningProbe>();
    ASSERT_TRUE(game.scenes().loadNow("second"));
    Game::Scope scope(game);
    auto* spawner = world().createObject("Spawner").addComponent<SpawningProbe>();
    // Set after the component exists but before any frame runs, so the first update already finds
    // its template.
    spawner->what = TemplateRef(game.assets().templateNamed("probe_tree"));
    game.frame(kDt);
    EXPECT_EQ(stepsOf("R"), (std::vector<std::string>{"1:R:awake"}))
        << "a component made during the frame steps gets no steps that frame: they all wait for its start";
    game.frame(kDt);
    EXPECT_EQ(stepsOf("R"), (std::vector<std::string>{"1:R:awake", "2:R:start", "2:R:update", "2:R:lateUpdate", "2:R:onGui"}));
}

// Counts its frame steps; an actor among them also makes changes to the others during its own
// step, as game code does in the middle of the pass.
class StepCounter : public Component {
public:
    static constexpr const char* kKind = "StepCounter";
    int updates = 0, lateUpdates = 0;
    std::function<void()> act;
    void update() override {
        ++updates;
        if (act) act();
    }
    void lateUpdate() override { ++lateUpdates; }
};

// Over many frames of seeded changes made from inside the frame steps (and runs of frames with
// none), each frame step runs exactly for the components that are started, enabled and on an
// active object when their turn comes, in the frame steps and the late ones alike.
TEST_F(SceneTest, FrameStepsRunForWhatIsDueWhenItsTurnComesThroughChangesMadeDuringThePass) {
    kindOf<StepCounter>();
    Game::Scope scope(game);
    std::mt19937 random(7);
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
    SceneObject& squad = world().createObject("Squad");
    bool squadActive = true;
    struct Member {
        Ref<StepCounter> counter;
        SceneObject* object = nullptr;
        bool inSquad = false, enabled = true, active = true, started = false, goes = false, removed = false;
        int updates = 0, lateUpdates = 0;
    };
    std::vector<Member> members;
    auto make = [&](size_t k) {
        SceneObject& o = world().createObject("Member " + std::to_string(k), members[k].inSquad ? &squad : nullptr);
        members[k].object = &o;
        members[k].counter = Ref<StepCounter>(o.addComponent<StepCounter>());
    };
    auto plan = [&] {  // a member the model knows of, made by the world later
        Member m;
        m.inSquad = members.size() % 3 == 1;
        members.push_back(m);
        return members.size() - 1;
    };
    for (int i = 0; i < 24; ++i) make(plan());
    const size_t actors[] = {0, 12, 23};  // none in the squad

    enum Kind { Enable, Activate, Squad, Remove, Make };
    struct Change {
        Kind kind;
        size_t target;
    };
    std::vector<Change> script[3];
    auto due = [&](const Member& m) { return !m.removed && m.started && m.enabled && m.active && (!m.inSquad || squadActive); };
    for (int a = 0; a < 3; ++a)
        members[actors[a]].counter->act = [&, a] {
            for (const Change& c : script[a]) {
                Member& m = members[c.target];
                switch (c.kind) {
                case Enable: m.counter->setEnabled(!m.counter->enabled()); break;
                case Activate: m.object->setActive(!m.object->activeSelf()); break;
                case Squad: squad.setActive(!squad.activeSelf()); break;
                case Remove: world().destroy(*m.object); break;
                case Make: make(c.target); break;
                }
            }
        };

    int changed = 0;
    for (int frame = 1; frame <= 400; ++frame) {
        // What the actors will change this frame: nothing in most frames.
        for (auto& s : script) {
            s.clear();
            const size_t n = pick(5) == 0 ? 1 + pick(3) : 0;
            for (size_t i = 0; i < n; ++i) {
                const Kind kind = static_cast<Kind>(pick(5));
                const size_t k = pick(members.size());
                if (kind != Squad && kind != Make && (k == actors[0] || k == actors[1] || k == actors[2] || members[k].goes)) continue;
                s.push_back({kind, k});
            }
        }
        // The model: start steps for what is enabled and active, then the pass in creation
        // order with each actor's changes landing at its turn, then the late pass, then removals.
        for (Member& m : members)
            if (!m.removed && !m.started && m.enabled && m.active && (!m.inSquad || squadActive)) m.started = true;
        const size_t listed = members.size();
        for (size_t k = 0; k < listed; ++k) {
            if (!due(members[k])) continue;
            ++members[k].updates;
            for (int a = 0; a < 3; ++a) {
                if (k != actors[a]) continue;
                for (Change& c : script[a]) {
                    ++changed;
                    switch (c.kind) {
                    case Enable: members[c.target].enabled = !members[c.target].enabled; break;
                    case Activate: members[c.target].active = !members[c.target].active; break;
                    case Squad: squadActive = !squadActive; break;
                    case Remove: members[c.target].goes = true; break;
                    case Make: c.target = plan(); break;
                    }
                }
            }
        }
        for (Member& m : members)
            if (due(m)) ++m.lateUpdates;
        for (Member& m : members) m.removed = m.removed || m.goes;

        game.frame(kDt);
        for (size_t k = 0; k < members.size(); ++k) {
            const Member& m = members[k];
            if (m.removed) {
                EXPECT_FALSE(m.counter) << "member " << k << " removed at the end of frame " << frame;
                continue;
            }
            ASSERT_TRUE(m.counter) << "member " << k << " in frame " << frame;
            ASSERT_EQ(m.counter->updates, m.updates) << "member " << k << " in frame " << frame;
            ASSERT_EQ(m.counter->lateUpdates, m.lateUpdates) << "member " << k << " in frame " << frame;
        }
    }
    EXPECT_GT(changed, 100);
}

// A component switched on by an earlier step of the same pass has its step in that pass, wherever
// it stands after the one that switched it on, also after frames in which nothing changed.
TEST_F(SceneTest, AComponentSwitchedOnEarlierInThePassRunsInIt) {
    kindOf<StepCounter>();
    Game::Scope scope(game);
    std::vector<StepCounter*> c;
    for (const char* name : {"Actor", "Second", "Third", "Last"}) c.push_back(world().createObject(name).addComponent<StepCounter>());
    c[1]->setEnabled(false);
    c[3]->object().setActive(false);
    bool now = false;
    c[0]->act = [&] {
        if (!now) return;
        c[1]->setEnabled(true);
        c[3]->object().setActive(true);
    };
    for (int i = 0; i < 3; ++i) game.frame(kDt);
    EXPECT_EQ(c[2]->updates, 3);
    EXPECT_EQ(c[1]->updates, 0);
    // Started now, then switched off again before it is due.
    c[1]->setEnabled(true);
    c[3]->object().setActive(true);
    game.frame(kDt);
    c[1]->setEnabled(false);
    c[2]->setEnabled(false);
    c[3]->object().setActive(false);
    for (int i = 0; i < 3; ++i) game.frame(kDt);
    EXPECT_EQ(c[1]->updates, 1);
    EXPECT_EQ(c[3]->updates, 1);
    now = true;
    game.frame(kDt);
    EXPECT_EQ(c[1]->updates, 2) << "switched on by the last step due";
    EXPECT_EQ(c[3]->updates, 2) << "switched on by the last step due";
    EXPECT_EQ(c[2]->updates, 4) << "switched off";
    c[2]->setEnabled(true);
    for (int i = 0; i < 3; ++i) game.frame(kDt);
    c[0]->act = [&] { c[1]->setEnabled(!c[1]->enabled()); };
    game.frame(kDt);
    EXPECT_EQ(c[1]->updates, 5) << "switched off in the middle of the pass";
    game.frame(kDt);
    EXPECT_EQ(c[1]->updates, 6) << "switched on in the middle of the pass";
    EXPECT_EQ(c[2]->updates, 9);
}

TEST_F(SceneTest, RemovalHappensAtTheEndOfTheFrameWithChildrenAndEmptiesHandles) {
    ASSERT_TRUE(game.scenes().loadNow("probes"));
    game.frame(kDt);
    Game::Scope scope(game);
    SceneObject* a = world().find("A");
    ASSERT_NE(a, nullptr);
    // Handles are taken to the object, its child and the child's component before the removal,
    // because plain pointers could not tell afterwards that their target is gone.
    Ref<SceneObject> aRef = a->ref();
    Ref<SceneObject> bRef = a->findChild("B")->ref();
    Ref<Probe> bProbe = bRef->getComponent<Probe>();
    probeLog().clear();
    world().destroy(*a);
    EXPECT_TRUE(aRef) << "still there until the frame ends";
    game.frame(kDt);
    EXPECT_FALSE(aRef);
    EXPECT_FALSE(bRef);
    EXPECT_FALSE(bProbe);
    EXPECT_EQ(world().find("A"), nullptr);
    EXPECT_EQ(world().find("B"), nullptr);
    EXPECT_EQ(world().findWithTag("Knight"), nullptr);
    // Both ran their frame steps in the frame of the removal, then their removal step.
    EXPECT_EQ(stepsOf("B").back(), "2:B:removed");
    EXPECT_EQ(stepsOf("A").back(), "2:A:removed");
    // A slot reused by a new object does not revive old handles.
    SceneObject& fresh = world().createObject("Fresh");
    // A handle has to tell the new object from the old one even if both used the same slot, so the
    // old handle stays empty while a new one finds its object.
    EXPECT_FALSE(aRef);
    EXPECT_EQ(Ref<SceneObject>(fresh).get(), &fresh);
}

TEST_F(SceneTest, DelayedRemovalWaitsInGameTime) {
    ASSERT_TRUE(game.scenes().loadNow("second"));
    Game::Scope scope(game);
    Ref<SceneObject> s = world().find("S")->ref();
    world().destroy(*s, 0.5f);
    // 29 frames of 1/60 s make 0.483 s. The 120 frames at scale 0 add nothing, and one more frame
    // at scale 1 brings the sum to 0.5 s, when the object goes.
    for (int i = 0; i < 29; ++i) game.frame(kDt);
    EXPECT_TRUE(s) << "0.483 s of 0.5 s passed";
    game.clock().setTimeScale(0);
    for (int i = 0; i < 120; ++i) game.frame(kDt);
    EXPECT_TRUE(s) << "game time stands still at scale 0";
    game.clock().setTimeScale(1);
    game.frame(kDt);
    EXPECT_FALSE(s);
}

TEST_F(SceneTest, ComponentRemovalLeavesTheObject) {
    ASSERT_TRUE(game.scenes().loadNow("second"));
    Game::Scope scope(game);
    SceneObject* s = world().find("S");
    Ref<Probe> p = s->getComponent<Probe>();
    world().destroy(*p);
    game.frame(kDt);
    EXPECT_FALSE(p);
    // The same object as before, not a replacement; only its component is gone, from the object
    // and from the lookup by type.
    EXPECT_EQ(world().find("S"), s);
    EXPECT_EQ(s->getComponent<Probe>(), nullptr);
    EXPECT_TRUE(world().findObjectsOfType<Probe>().empty());
}

TEST_F(SceneTest, TagAndNameLookupsAnswerActiveObjectsInCreationOrder) {
    Game::Scope scope(game);
    auto& w = world();
    SceneObject& first = w.createObject("unit");
    SceneObject& second = w.createObject("unit");
    SceneObject& third = w.createObject("unit");
    SceneObject& parent = w.createObject("parent");
    SceneObject& child = w.createObject("unit", &parent);
    for (SceneObject* o : {&first, &second, &third, &child}) o->setTag("Enemy");
    third.setTag("Knight");
    third.setTag("Enemy");  // re-tagged: still found in its creation place
    second.setActive(false);
    // The second is inactive and drops out. The third left the tag and took it again, yet stands
    // before the child, as the order follows creation and not tagging.
    EXPECT_EQ(w.findAllWithTag("Enemy"), (std::vector<SceneObject*>{&first, &third, &child}));
    parent.setActive(false);  // the child is inactive in the hierarchy now
    EXPECT_EQ(w.findAllWithTag("Enemy"), (std::vector<SceneObject*>{&first, &third}));
    EXPECT_EQ(w.find("unit"), &first);
    first.setName("renamed");
    // With the first renamed and the second inactive, the third is the earliest active "unit".
    EXPECT_EQ(w.find("unit"), &third);
    EXPECT_EQ(w.find("renamed"), &first);
    EXPECT_EQ(w.findWithTag("Nothing"), nullptr);
    parent.setActive(true);
    // A slash leads from parent to child. The parent was activated again just before, as an object
    // below an inactive parent is not found.
    EXPECT_EQ(w.find("parent/unit"), &child);
    EXPECT_EQ(w.find("parent/missing"), nullptr);
}

TEST_F(SceneTest, LookupsKeepCreationOrderThroughRemovalsRetagsAndReusedSlots) {
    // A battle's churn: soldiers fall and go, others are made in their freed slots, some are
    // re-tagged or renamed back and forth. After every step the lookups answer what a list kept
    // in creation order answers.
    Game::Scope scope(game);
    auto& w = world();
    std::mt19937 rng(7);
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    std::vector<Ref<SceneObject>> made;  // creation order
    auto make = [&] {
        SceneObject& o = w.createObject(pick(2) ? "unit" : "other");
        o.setTag(pick(3) ? "Enemy" : "Player");
        made.push_back(o.ref());
    };
    auto expected = [&](auto&& keep) {
        std::vector<SceneObject*> out;
        for (auto& r : made)
            if (SceneObject* o = r.get(); o && keep(*o)) out.push_back(o);
        return out;
    };
    for (int i = 0; i < 200; ++i) make();
    for (int round = 0; round < 300; ++round) {
        SceneObject* o = made[pick(made.size())].get();
        switch (pick(5)) {
        case 0:
            if (o) w.removeNow(*o);
            break;
        case 1:
            if (o) w.destroy(*o);
            game.frame(kDt);
            break;
        case 2:
            if (o) o->setTag(o->tag() == "Enemy" ? "Player" : "Enemy");
            break;
        case 3:
            if (o) o->setName(o->name() == "unit" ? "other" : "unit");
            break;
        default:
            make();
            break;
        }
        ASSERT_EQ(w.findAllWithTag("Enemy"), expected([](SceneObject& x) { return x.tag() == "Enemy"; })) << "round " << round;
        ASSERT_EQ(w.findAllWithTag("Player"), expected([](SceneObject& x) { return x.tag() == "Player"; })) << "round " << round;
        auto units = expected([](SceneObject& x) { return x.name() == "unit"; });
        ASSERT_EQ(w.find("unit"), units.empty() ? nullptr : units.front()) << "round " << round;
        auto enemies = expected([](SceneObject& x) { return x.tag() == "Enemy"; });
        ASSERT_EQ(w.findWithTag("Enemy"), enemies.empty() ? nullptr : enemies.front()) << "round " << round;
    }
    // Emptied and filled again.
    for (auto& r : made)
        if (SceneObject* o = r.get()) w.removeNow(*o);
    EXPECT_TRUE(w.findAllWithTag("Enemy").empty());
    EXPECT_EQ(w.find("unit"), nullptr);
    made.clear();
    for (int i = 0; i < 20; ++i) make();
    EXPECT_EQ(w.findAllWithTag("Enemy"), expected([](SceneObject& x) { return x.tag() == "Enemy"; }));
}

TEST_F(SceneTest, TransformsCompose) {
    Game::Scope scope(game);
    SceneObject& root = world().createObject("root");
    SceneObject& child = world().createObject("child", &root);
    root.setLocalPosition({10, 0, 0});
    root.setLocalRotation(Quat::euler(0, 90, 0));
    child.setLocalPosition({0, 0, 1});
    Vec3 p = child.position();
    // A quarter turn about y carries the child's (0, 0, 1) to (1, 0, 0); added to the root's (10,
    // 0, 0) this gives x = 11 and z = 0.
    EXPECT_NEAR(p.x, 11, 1e-5);
    EXPECT_NEAR(p.z, 0, 1e-5);
    child.setParent(nullptr, true);
    EXPECT_NEAR(child.position().x, 11, 1e-5) << "re-parenting keeps the world position";
    child.setParent(&root, true);
    // Back under the root, the kept world position has to turn back into the original local z of
    // 1, so the root's turn and place are both undone.
    EXPECT_NEAR(child.localPosition().z, 1, 1e-5);
}

// The world values through the chain, from the local values alone (nothing kept).
Vec3 chainPoint(const SceneObject& o, Vec3 p) {
    p = o.localPosition() + o.localRotation() * o.localScale().scaled(p);
    return o.parent() ? chainPoint(*o.parent(), p) : p;
}
Vec3 chainPosition(const SceneObject& o) { return o.parent() ? chainPoint(*o.parent(), o.localPosition()) : o.localPosition(); }
Quat chainRotation(const SceneObject& o) {
    return o.parent() ? (chainRotation(*o.parent()) * o.localRotation()).normalized() : o.localRotation();
}
Vec3 chainScale(const SceneObject& o) { return o.parent() ? chainScale(*o.parent()).scaled(o.localScale()) : o.localScale(); }

TEST_F(SceneTest, KeptWorldValuesStayRightUnderParentMovesReparentingAndScales) {
    Game::Scope scope(game);
    // A seeded run of changes anywhere in a small forest, with reads of only some objects in
    // between, so that stale and fresh objects sit under one another in every mix.
    std::vector<SceneObject*> objects;
    for (int i = 0; i < 12; ++i) {
        SceneObject* parent = i < 3 ? nullptr : objects[size_t(i - 1) / 2];
        std::string name = "o";
        name += std::to_string(i);
        objects.push_back(&world().createObject(std::move(name), parent));
    }
    struct Noted {
        uint64_t version;
        Vec3 position, scale;
        Quat rotation;
    };
    std::vector<Noted> noted(objects.size());
    for (size_t i = 0; i < objects.size(); ++i)
        noted[i] = {objects[i]->transformVersion(), chainPosition(*objects[i]), chainScale(*objects[i]), chainRotation(*objects[i])};
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    auto value = [&]() { return static_cast<float>(next(2001)) / 100.0f - 10.0f; };
    for (int step = 0; step < 3000; ++step) {
        SceneObject& o = *objects[next(uint32_t(objects.size()))];
        switch (next(7)) {
        case 0: o.setLocalPosition({value(), value(), value()}); break;
        case 1: o.setLocalRotation(Quat::euler(value() * 9, value() * 18, value() * 9)); break;
        case 2: o.setLocalScale({0.5f + static_cast<float>(next(4)) * 0.5f, 0.5f + static_cast<float>(next(4)) * 0.5f, 1.0f + static_cast<float>(next(2))}); break;
        case 3: o.setPosition({value(), value(), value()}); break;
        case 4: o.setRotation(Quat::euler(value() * 9, value() * 18, 0)); break;
        case 5: {
            // Re-parent under an object that is not below it (or to the top).
            SceneObject* p = objects[next(uint32_t(objects.size()))];
            if (p == &o || p->isChildOf(o)) p = nullptr;
            o.setParent(p, next(2) == 0);
            break;
        }
        default: o.setLocalPosition(o.localPosition()); break;  // the same value: no change
        }
        // Read a few objects only; the rest stay as they are until a later step reads them.
        for (int r = 0; r < 3; ++r) {
            size_t i = next(uint32_t(objects.size()));
            SceneObject& x = *objects[i];
            ASSERT_TRUE(sameBits(x.position(), chainPosition(x))) << "step " << step << ", " << x.name();
            ASSERT_TRUE(sameBits(x.rotation(), chainRotation(x))) << "step " << step << ", " << x.name();
            ASSERT_TRUE(sameBits(x.lossyScale(), chainScale(x))) << "step " << step << ", " << x.name();
            // Whatever changed in the world shows in the version.
            Noted now{x.transformVersion(), chainPosition(x), chainScale(x), chainRotation(x)};
            if (!sameBits(now.position, noted[i].position) || !sameBits(now.rotation, noted[i].rotation) ||
                !sameBits(now.scale, noted[i].scale)) {
                ASSERT_NE(now.version, noted[i].version) << "step " << step << ", " << x.name() << " moved unannounced";
            }
            noted[i] = now;
        }
    }
    // And in the end every object, stale or not, reads what the chain gives.
    for (SceneObject* x : objects) {
        EXPECT_TRUE(sameBits(x->position(), chainPosition(*x))) << x->name();
        EXPECT_TRUE(sameBits(x->rotation(), chainRotation(*x))) << x->name();
        EXPECT_TRUE(sameBits(x->forward(), chainRotation(*x) * Vec3::forward())) << x->name();
    }
    // A parent's move reaches a grandchild read before it.
    SceneObject& top = world().createObject("top");
    SceneObject& mid = world().createObject("mid", &top);
    SceneObject& leaf = world().createObject("leaf", &mid);
    leaf.setLocalPosition({1, 0, 0});
    EXPECT_EQ(leaf.position(), (Vec3{1, 0, 0}));
    uint64_t v = leaf.transformVersion();
    top.setLocalPosition({0, 5, 0});
    top.setLocalPosition({0, 7, 0});  // a second change while the subtree is stale
    EXPECT_NE(leaf.transformVersion(), v);
    EXPECT_EQ(leaf.position(), (Vec3{1, 7, 0}));
    v = leaf.transformVersion();
    top.setLocalScale({2, 2, 2});
    EXPECT_NE(leaf.transformVersion(), v);
    EXPECT_EQ(leaf.position(), (Vec3{2, 7, 0}));
    EXPECT_EQ(leaf.lossyScale(), (Vec3{2, 2, 2}));
    v = leaf.transformVersion();
    EXPECT_EQ(leaf.transformVersion(), v) << "nothing changed, nothing counted";
}

TEST_F(SceneTest, KeptObjectsSurviveASceneLoadAndTheRestGoes) {
    ASSERT_TRUE(game.scenes().loadNow("probes"));
    game.frame(kDt);
    Ref<SceneObject> keeper = world().find("Keeper")->ref();
    Ref<SceneObject> a = world().find("A")->ref();
    probeLog().clear();
    // Unlike loadNow, load only notes the request. The current frame still runs all its steps on
    // the old scene, and the change follows at its end.
    game.scenes().load("second");
    EXPECT_TRUE(a) << "a load waits for the end of the frame";
    game.frame(kDt);
    EXPECT_FALSE(a);
    EXPECT_TRUE(keeper);
    EXPECT_EQ(game.scenes().activeName(), "second");
    EXPECT_EQ(game.scenes().activeIndex(), 1);
    EXPECT_TRUE(stepsOf("K") == (std::vector<std::string>{"2:K:update", "2:K:lateUpdate", "2:K:onGui"}))
        << "a kept object is not created or started again";
    game.frame(kDt);
    // The new scene's objects are created at the end of frame 2, so their awake step carries that
    // number even though it is read after frame 3.
    EXPECT_EQ(stepsOf("S").front(), "2:S:awake");
}

TEST_F(SceneTest, LoadByBuildIndexAndRefusedLoads) {
    ASSERT_TRUE(game.scenes().loadNow("probes"));
    EXPECT_EQ(game.scenes().buildList(), (std::vector<std::string>{"probes", "second"}));
    // Build indices count from 0 in the order of the build list, so 1 is "second".
    game.scenes().load(1);
    game.frame(kDt);
    EXPECT_EQ(game.scenes().activeName(), "second");
    // Empties the log, so that each request below can be held to exactly one line.
    game.log().takeRecent();

    // A scene that does not exist, a faulty name and a build index past the list: one log line
    // each and the scene stays as it is.
    Ref<SceneObject> s = world().find("S")->ref();
    // Each request gets its own frame, because a load is carried out at the end of one. The handle
    // to S must live through all three, which shows that a refused load does not clear the scene
    // first.
    for (auto request : {std::function<void()>([&] { game.scenes().load(std::string("nowhere")); }),
                         std::function<void()>([&] { game.scenes().load(std::string("../secret")); }),
                         std::function<void()>([&] { game.scenes().load(7); })}) {
        request();
        game.frame(kDt);
        auto lines = game.log().takeRecent();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("cannot load scene"), std::string::npos) << lines[0];
        EXPECT_TRUE(s);
        EXPECT_EQ(game.scenes().activeName(), "second");
    }
}

// Class-wide values: one copy per game, not per process.
struct SharedGold {
    // The name under which the values appear in the dump, read back at the end of the test below.
    static constexpr const char* kOwner = "SharedGold";
    static void describe(Describer<SharedGold>& d) { d.field("gold", &SharedGold::gold); }
    int32_t gold = 500;
};

TEST_F(SceneTest, ClassWideValuesBelongToTheirGameAndSurviveLoads) {
    Game other(test::testOptions());
    {
        // The scope decides whose copy classWide answers with: 42 is written for one game while
        // the other still reads its default of 500.
        Game::Scope scope(game);
        classWide<SharedGold>().gold = 42;
    }
    {
        Game::Scope scope(other);
        EXPECT_EQ(classWide<SharedGold>().gold, 500);
    }
    ASSERT_TRUE(game.scenes().loadNow("second"));
    Game::Scope scope(game);
    EXPECT_EQ(classWide<SharedGold>().gold, 42);
    EXPECT_EQ(game.classWide().dump()["SharedGold"]["gold"], 42);
}

} // namespace
} // namespace cb

namespace cb {
namespace {

// What a cache that follows the world reads of its changes: each change names its component or
// object as it was (a removed one's handle reads empty), in the order they happened; nothing is
// kept for nobody, and a reader that stops reading is told it missed some.
TEST_F(SceneTest, TheChangeLogNamesWhatCameWentSwitchedAndMoved) {
    Game::Scope scope(game);
    World& w = world();
    SceneObject& before = w.createObject("Before");
    before.addComponent<StepCounter>();  // made while nobody reads: never named
    auto reader = w.openChangeLog();
    std::span<const WorldChange> changes;
    ASSERT_TRUE(w.readChanges(*reader, changes));
    EXPECT_TRUE(changes.empty());

    using Kind = WorldChange::Kind;
    SceneObject& parent = w.createObject("Parent");
    SceneObject& child = w.createObject("Child", &parent);
    SceneObject& other = w.createObject("Other");
    StepCounter* c = nullptr;
    struct Row {
        const char* why;
        std::function<void()> change;
        std::vector<std::pair<Kind, std::function<bool(const WorldChange&)>>> named;
    };
    auto isComponent = [&](const Component* of) {
        return [&w, of](const WorldChange& ch) { return w.componentAt(ch.slot, ch.generation) == of; };
    };
    auto isObject = [&](const SceneObject* of) {
        return [&w, of](const WorldChange& ch) { return w.objectAt(ch.slot, ch.generation) == of; };
    };
    auto isGone = [&w](const WorldChange& ch) { return w.componentAt(ch.slot, ch.generation) == nullptr; };
    Row rows[] = {
        {"a component attached", [&] { c = child.addComponent<StepCounter>(); }, {{Kind::Component, [&](const WorldChange& ch) { return isComponent(c)(ch); }}}},
        {"disabled", [&] { c->setEnabled(false); }, {{Kind::Component, [&](const WorldChange& ch) { return isComponent(c)(ch); }}}},
        {"disabled again: no change", [&] { c->setEnabled(false); }, {}},
        {"an object switched off", [&] { parent.setActive(false); }, {{Kind::Activity, isObject(&parent)}}},
        {"a child switched off under an inactive parent: its activity stays", [&] { child.setActive(false); }, {}},
        {"moved to an active parent, active again", [&] { child.setActive(true), child.setParent(&other); },
         {{Kind::Parent, isObject(&child)}, {Kind::Activity, isObject(&child)}}},
        {"to the root", [&] { child.setParent(nullptr); }, {{Kind::Parent, isObject(&child)}}},
        {"a component removed at the frame's end", [&] { w.destroy(*c), game.frame(kDt); }, {{Kind::Component, isGone}}},
        {"an object with a component removed", [&] { other.addComponent<StepCounter>(), w.removeNow(other); },
         {{Kind::Component, isGone}, {Kind::Component, isGone}}},
    };
    for (const Row& row : rows) {
        row.change();
        ASSERT_TRUE(w.readChanges(*reader, changes)) << row.why;
        ASSERT_EQ(changes.size(), row.named.size()) << row.why;
        for (size_t i = 0; i < changes.size(); ++i) {
            EXPECT_EQ(changes[i].kind, row.named[i].first) << row.why << ", change " << i;
            EXPECT_TRUE(row.named[i].second(changes[i])) << row.why << ", change " << i;
        }
    }

    // A second reader reads from when it was opened; each reads every change once.
    auto second = w.openChangeLog();
    parent.setActive(true);
    ASSERT_TRUE(w.readChanges(*reader, changes));
    EXPECT_EQ(changes.size(), 1u);
    ASSERT_TRUE(w.readChanges(*second, changes));
    EXPECT_EQ(changes.size(), 1u);
    ASSERT_TRUE(w.readChanges(*reader, changes));
    EXPECT_TRUE(changes.empty());

    // One that stops reading while the other reads on is told, past the log's bound, that it
    // missed changes; the other reads on whole.
    StepCounter* toggled = before.getComponent<StepCounter>();
    for (int i = 0; i < 70000; ++i) {
        toggled->setEnabled(i % 2 == 0);
        if (i % 1000 == 0) {
            ASSERT_TRUE(w.readChanges(*reader, changes));
        }
    }
    ASSERT_TRUE(w.readChanges(*reader, changes));
    EXPECT_FALSE(w.readChanges(*second, changes)) << "fell behind";
    EXPECT_TRUE(changes.empty());
    toggled->setEnabled(true);
    ASSERT_TRUE(w.readChanges(*second, changes)) << "reads on from where it was told";
    EXPECT_EQ(changes.size(), 1u);

    // A reader outlives its world without reading it.
    {
        Game another(test::testOptions());
        Game::Scope inner(another);
        second = another.world().openChangeLog();
        EXPECT_EQ(second->world(), &another.world());
    }
    EXPECT_EQ(second->world(), nullptr);
}

} // namespace
} // namespace cb
