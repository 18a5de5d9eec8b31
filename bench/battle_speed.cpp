// battle-speed: the cost of a campaign battle frame on the real scene1 and its real soldier
// templates, beside what the crowd steering alone costs, in one run.
//
//   battle-speed [--frames N] [--only 1000] [--deaths] [--army melee|roster] [--no-render]
//                [--render-only] [--threads N] [--no-parallel] [--build-threads N]
//
// --build-threads N gives the renderer's frame builder N threads (1: the caller's alone; the
// default, 0, the machine's cores up to four).
// --render-only measures the renderer's frame build alone (over --frames frames, 60 unless given).
// The rows run the game on one thread; then the roster rows of 1,000 and 3,000 soldiers run
// again with the game's worker threads (--threads N of them, the machine's count unless given;
// labelled "roster:N"), beside the same bare crowd update on one thread (--no-parallel leaves
// them out).
//
// Two armies: the melee army (four melee kinds a side, placed as copies of their templates) and
// the army a player fields, spawned through the scene's own roster tables the way the game spawns
// them: the player's side through the commander's deployment of every entry of its unit bar in
// turn (archers, crossbowmen, wizards and arch-mages that summon skeletons, siege engines...),
// the enemy's side as the wave spawner's groups of its five kinds under the spawner's parent.
//
// For 300, 1,000 and 3,000 soldiers, with soldiers that cannot die and with deaths (as many new
// soldiers placed at the back as died), it times each whole game frame (every frame step, physics,
// navigation, animation, the interface pass) and, interleaved with it, a bare Detour crowd update
// of the same agents on the same mesh (a second crowd that takes up the game's agents and move
// requests before each update, outside the timed part), and, in a second pass over the same
// seeded frames, the frame with the renderer's frame builder writing its list after it (the CPU
// side of drawing, no GL). It prints the ratio of the mean frame to the mean bare update, the
// frame's p50 and p99, the cost per soldier, and the whole CPU frame with the frame build; then
// where each row's frame goes, phase by phase. Then: the target search of
// 1,000 soldiers from the search grid against a pass over every enemy (checked to pick the same
// targets), the renderer's frame build for 1,000 real figures with its draw calls per (mesh,
// picture) pair, and the cold start of scene1 to its first frame.

#include "platform/engine.h"
#include "app/game_kinds.h"
#include "battle/arrow.h"
#include "campaign/character.h"
#include "campaign/character_manager.h"
#include "campaign/enemy_spawner.h"
#include "campaign/manager.h"
#include "battle/search_grid.h"
#include "common/names.h"
#include "desktop/frame_builder.h"
#include "platform/core/game.h"
#include "platform/world/navigation.h"
#include "platform/world/physics.h"

#include <DetourCommon.h>
#include <DetourCrowd.h>
#include <DetourNavMesh.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace cb {
namespace {

using Clock = std::chrono::steady_clock;
constexpr float kDt = 1.0f / 50;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

int buildThreads = 0;  // --build-threads

// The same program measures older code too (for before-and-after figures): what an older
// navigation service cannot tell reads as not known (-1), and a build is a build.
template <class N> double crowdUpdateMsOf(const N& nav) {
    if constexpr (requires { nav.lastCrowdUpdateMs(); }) return nav.lastCrowdUpdateMs();
    else return -1;
}
template <class N> double pathRequestsOf(const N& nav) {
    if constexpr (requires { nav.pathRequests(); }) return static_cast<double>(nav.pathRequests());
    else return -1;
}
template <class N> void buildFromGround(N& nav) {
    if constexpr (requires { nav.build(false); }) nav.build(false);
    else nav.build();
}
template <class N> const char* meshSource(const N& nav) {
    if constexpr (requires { nav.usedPrebuilt(); }) return nav.usedPrebuilt() ? "the prebuilt tile" : "built";
    else return "built";
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t i = static_cast<size_t>(std::ceil(p * static_cast<double>(v.size()))) - 1;
    return v[std::min(i, v.size() - 1)];
}
double mean(const std::vector<double>& v) {
    double s = 0;
    for (double x : v) s += x;
    return v.empty() ? 0 : s / static_cast<double>(v.size());
}

const char* kTroops[] = {"battle/troop_knight", "battle/troop_swordsman", "battle/troop_spearman", "battle/troop_axeman"};
const char* kEnemies[] = {"battle/enemy_knight", "battle/enemy_swordsman", "battle/enemy_spearman", "battle/enemy_axeman"};

// Which army takes the field.
enum class Army { Melee, Roster };
const char* nameOf(Army a) { return a == Army::Melee ? "melee" : "roster"; }

// Where a frame's time goes: clock readings taken by two services, one run before every other
// service of a phase and one after, so that the stretches between phases (the frame steps, the
// after-frame steps) fall between them.
struct PhaseClock final : Service {
    enum Mark { StepsFrom, StepsTo, PhysicsTo, NavigationFrom, NavigationTo, LateTo, InterfaceTo, RemovalsTo, DrawTo, kMarks };
    Clock::time_point at[kMarks];
    bool first;  // the one run before the others
    explicit PhaseClock(bool runsFirst) : first(runsFirst) {}
    void runPhase(FramePhase p) override {
        const auto now = Clock::now();
        switch (p) {
        case FramePhase::AfterInput: if (!first) at[StepsFrom] = now; break;
        case FramePhase::Physics: if (first) at[StepsTo] = now; else at[PhysicsTo] = now; break;
        case FramePhase::Navigation: if (first) at[NavigationFrom] = now; else at[NavigationTo] = now; break;
        case FramePhase::Interface: if (first) at[LateTo] = now; else at[InterfaceTo] = now; break;
        case FramePhase::Draw: if (first) at[RemovalsTo] = now; else at[DrawTo] = now; break;
        }
    }
};

// The phases as printed: frame steps with the sequences and timers, physics, navigation with
// animation, after-frame steps with the interface pass, the interface events, end-of-frame
// sequences with removals, the draw phase's services.
constexpr int kPhases = 7;
const char* kPhaseNames[kPhases] = {"steps", "physics", "nav+anim", "late+gui", "ui", "removals", "draw"};

struct Probes {
    PhaseClock* before = nullptr;
    PhaseClock* after = nullptr;
    void read(double out[kPhases]) const {
        auto span = [](Clock::time_point a, Clock::time_point b) { return ms(b - a); };
        out[0] = span(after->at[PhaseClock::StepsFrom], before->at[PhaseClock::StepsTo]);
        out[1] = span(before->at[PhaseClock::StepsTo], after->at[PhaseClock::PhysicsTo]);
        out[2] = span(before->at[PhaseClock::NavigationFrom], after->at[PhaseClock::NavigationTo]);
        out[3] = span(after->at[PhaseClock::NavigationTo], before->at[PhaseClock::LateTo]);
        out[4] = span(before->at[PhaseClock::LateTo], after->at[PhaseClock::InterfaceTo]);
        out[5] = span(after->at[PhaseClock::InterfaceTo], before->at[PhaseClock::RemovalsTo]);
        out[6] = span(before->at[PhaseClock::RemovalsTo], after->at[PhaseClock::DrawTo]);
    }
};

// The game's thread count: `threads` worker threads where the engine can split its passes.
template <class O> void setThreads(O& o, int threads) {
    if constexpr (requires { o.threads; }) o.threads = threads;
    else (void)threads;
}

std::unique_ptr<Game> loadScene1(Probes* probes = nullptr, int threads = 1) {
    registerGameKinds();
    Game::Options o;
    o.assetDir = CASTLE_ASSET_DIR;
    o.prefsPath = ":memory:";
    o.quietLog = true;
    setThreads(o, threads);
    std::unique_ptr<Game> game;
    if (probes) {
        // The game's own services between the two clocks.
        Game::Options withClocks = engineOptions(o);
        auto install = std::move(withClocks.install);
        withClocks.install = [probes, install = std::move(install)](Game& g) {
            probes->before = &g.addService(std::make_unique<PhaseClock>(true));
            install(g);
            probes->after = &g.addService(std::make_unique<PhaseClock>(false));
        };
        game = std::make_unique<Game>(std::move(withClocks));
    } else {
        game = makeGame(o);
    }
    if (!game->scenes().loadNow("scene1")) return nullptr;
    return game;
}

// The place of soldier `i` of a side: two blocks facing each other across the middle of the field
// (a gap of 6 units), ranks of 46 along z, 1.2 units apart.
Vec3 placeOf(int side, int i) {
    const int rank = i / 46, file = i % 46;
    float x = 3 + static_cast<float>(rank) * 1.2f;
    float z = (static_cast<float>(file) - 22.5f) * 1.2f;
    return {side == 0 ? -x : x, 0, z};
}

struct Battle {
    std::unique_ptr<Game> game;
    Army army = Army::Melee;
    std::vector<TemplateRef> templates[2];
    int perSide = 0;
    uint64_t placed[2] = {0, 0};
    Probes probes;
    // The roster army's tables: the commander (its unit bar) and the wave spawner's parent.
    CharacterManager* commander = nullptr;
    SceneObject* enemyParent = nullptr;

    SceneObject* place(int side, Vec3 at, float lives) {
        SceneObject* s = nullptr;
        const uint64_t n = placed[side]++;
        if (army == Army::Roster && side == 0) {
            // As a tap on the ground deploys the chosen unit of the bar.
            commander->selectUnit(static_cast<int32_t>(n % commander->troops.size()));
            RayHit hit;
            hit.point = at;
            hit.normal = {0, 1, 0};
            if (auto ground = physics().raycast(Ray{at + Vec3{0, 20, 0}, {0, -1, 0}}, 40, Triggers::Ignore, QueryGroups::Scenery))
                hit = *ground;
            CharacterManager::shared().gold = 1 << 30;
            SceneObject* list = commander->characterParent();
            const size_t before = list ? list->children().size() : 0;
            commander->CreateUnit(hit);
            if (list && list->children().size() > before) s = list->children().back();
        } else {
            const auto& t = templates[side][n % templates[side].size()];
            // The spawner's groups face the player's castle from its spawn points, under its parent.
            s = instantiate(t, at, Quat::euler(0, side == 0 ? 90.0f : -90.0f, 0), army == Army::Roster ? enemyParent : nullptr);
        }
        if (s)
            if (auto* c = s->getComponent<Character>()) c->lives = lives;
        return s;
    }
};

// Soldiers made by the game itself (wizards' skeletons) that have not started yet get the lives
// of the row, so that a row without deaths has none.
void keepAlive(Battle& b, float lives) {
    Game::Scope scope(*b.game);
    b.game->world().forEachWithTag(names::kKnight, [&](SceneObject& o) {
        if (auto* c = o.getComponent<Character>(); c && c->startLives() == 0 && c->lives != lives) c->lives = lives;
    });
}

std::unique_ptr<Battle> battle(Army army, int soldiers, float lives, int threads = 1) {
    auto b = std::make_unique<Battle>();
    b->army = army;
    b->game = loadScene1(&b->probes, threads);
    if (!b->game) return nullptr;
    Game& game = *b->game;
    Game::Scope scope(game);
    // Waves would change the army from run to run of the code; the field holds what is placed here.
    SceneObject* spawnerObject = game.world().find("Enemy spawner");
    if (army == Army::Melee) {
        for (int side = 0; side < 2; ++side)
            for (const char* name : side == 0 ? kTroops : kEnemies) b->templates[side].emplace_back(game.assets().templateNamed(name));
    } else {
        EnemySpawner* spawner = spawnerObject ? spawnerObject->getComponent<EnemySpawner>() : nullptr;
        b->commander = game.world().findObjectOfType<CharacterManager>();
        b->enemyParent = game.world().find(names::kEnemies);
        if (!spawner || !b->commander || b->commander->troops.empty() || !b->enemyParent) return nullptr;
        for (const TemplateRef* t : {&spawner->enemy, &spawner->enemy2, &spawner->enemy3, &spawner->enemy4, &spawner->enemy5})
            b->templates[1].push_back(*t);
    }
    if (spawnerObject) spawnerObject->setActive(false);
    // Every deployment makes every soldier search again: from the grid, as in a running battle.
    SearchGrid::install(game);
    b->perSide = soldiers / 2;
    for (int side = 0; side < 2; ++side)
        for (int i = 0; i < b->perSide; ++i)
            if (!b->place(side, placeOf(side, i), lives)) return nullptr;
    // The mission's start step stops the clock for the start menu; the start button runs it.
    game.frame(kDt);
    if (Manager* m = game.world().findObjectOfType<Manager>()) m->startGame();
    if (game.clock().timeScale() <= 0) return nullptr;
    // Into the fight: every soldier has engaged or set off.
    for (int i = 0; i < 100; ++i) {
        game.frame(kDt);
        keepAlive(*b, lives);
    }
    return b;
}

// Refills both sides to their strength at the back of the field; returns how many came in.
int refill(Battle& b, float lives) {
    Game::Scope scope(*b.game);
    int added = 0;
    for (int side = 0; side < 2; ++side) {
        size_t alive = 0;
        b.game->world().forEachWithTag(side == 0 ? names::kKnight : names::kEnemy, [&](SceneObject&) { ++alive; });
        for (size_t i = alive; i < static_cast<size_t>(b.perSide); ++i, ++added) {
            float z = static_cast<float>(b.placed[side] % 46) * 1.2f - 27;
            b.place(side, {side == 0 ? -52.0f : 52.0f, 0, z}, lives);
        }
    }
    return added;
}

// A bare crowd over the same mesh with the same agents as the game's crowd: before each of its
// updates (outside the timed part) it takes up the agents the game's crowd gained or lost and
// every move request the game made (a new target, a velocity, a stop), so that it plans and
// steers what the game's crowd plans and steers, with nothing of the game around it.
struct BareCrowd {
    struct Seen {
        int bare = -1;
        unsigned char kind = 0;  // 0 none, 1 target, 2 velocity
        dtPolyRef ref = 0;
        float pos[3] = {0, 0, 0};
    };
    dtCrowd* crowd = nullptr;
    dtCrowd* from = nullptr;
    std::vector<Seen> seen;  // by the game crowd's agent index
    int agents = 0;
    ~BareCrowd() { dtFreeCrowd(crowd); }

    bool start(const Navigation& nav) {
        // Detour reads agents through non-const members only.
        from = const_cast<dtCrowd*>(nav.detourCrowd());
        const dtNavMesh* mesh = nav.detourMesh();
        if (!from || !mesh) return false;
        crowd = dtAllocCrowd();
        if (!crowd->init(from->getAgentCount(), 2.0f, const_cast<dtNavMesh*>(mesh))) return false;
        for (int i = 0; i < DT_CROWD_MAX_OBSTAVOIDANCE_PARAMS; ++i)
            crowd->setObstacleAvoidanceParams(i, from->getObstacleAvoidanceParams(i));
        seen.assign(static_cast<size_t>(from->getAgentCount()), {});
        follow();
        return true;
    }

    static unsigned char kindOf(const dtCrowdAgent& a) {
        if (a.targetState == DT_CROWDAGENT_TARGET_VELOCITY) return 2;
        if (a.targetState == DT_CROWDAGENT_TARGET_NONE || a.targetState == DT_CROWDAGENT_TARGET_FAILED) return 0;
        return 1;
    }

    void follow() {
        agents = 0;
        for (int i = 0; i < from->getAgentCount(); ++i) {
            const dtCrowdAgent* a = from->getAgent(i);
            Seen& s = seen[static_cast<size_t>(i)];
            if (!a || !a->active) {
                if (s.bare >= 0) crowd->removeAgent(s.bare);
                s = {};
                continue;
            }
            if (s.bare < 0) {
                s.bare = crowd->addAgent(a->npos, &a->params);
                s.kind = 0;
                if (s.bare < 0) continue;
            }
            ++agents;
            const unsigned char kind = kindOf(*a);
            if (kind == s.kind && a->targetRef == s.ref && dtVequal(a->targetPos, s.pos)) continue;
            s.kind = kind;
            s.ref = a->targetRef;
            dtVcopy(s.pos, a->targetPos);
            if (kind == 1) crowd->requestMoveTarget(s.bare, a->targetRef, a->targetPos);
            else if (kind == 2) crowd->requestMoveVelocity(s.bare, a->targetPos);
            else crowd->resetMoveTarget(s.bare);
        }
    }
};

struct FrameFigures {
    Army army = Army::Melee;
    int soldiers = 0;
    bool deaths = false;
    int threads = 1;
    double frameMean = 0, frameP50 = 0, frameP99 = 0, bareMean = 0, deathsPerFrame = 0;
    double ownCrowdMean = 0, requestsPerFrame = 0;  // the game crowd's own update; its path requests
    double bareP50 = 0;
    // The frame with the renderer's frame build of it.
    double wholeMean = 0, wholeP50 = 0, wholeP99 = 0, buildMean = 0;
    double phases[kPhases] = {};  // means, ms
    int agents = 0;
    int missiles = 0;             // missiles in the world, mean over the frames
    int inFlight = 0;             // of which flying
    int bodies = 0;               // physics bodies other than flying missiles (rubble), mean
};

// One pass over a row's frames. The first pass times the game frame beside the bare crowd; the
// second, over the same seeded frames of a new battle, times the frame with the renderer's frame
// build after it (the whole CPU frame): the build's memory traffic slows the frame that follows
// it, which the first pass, comparable with runs of older code, leaves out.
void measurePass(FrameFigures& f, int frames, bool withBuild) {
    const float lives = f.deaths ? 60 : 1e9f;
    auto b = battle(f.army, f.soldiers, lives, f.threads);
    if (!b) {
        std::fprintf(stderr, "scene1 did not load, or has no roster tables\n");
        std::exit(1);
    }
    Navigation* nav = navigationOf(*b->game);
    BareCrowd bare;
    if (!nav || !bare.start(*nav)) {
        std::fprintf(stderr, "scene1 has no crowd\n");
        std::exit(1);
    }
    desktop::FrameBuilder builder(buildThreads);
    desktop::FrameList list;
    if (withBuild) builder.build(*b->game, list);
    // The copy's first updates plan every agent's path: not part of a steady frame.
    for (int i = 0; i < 10; ++i) bare.crowd->update(kDt, nullptr);
    std::vector<double> frame, crowd, whole;
    double ownCrowd = 0, build = 0, missiles = 0, inFlight = 0, bodies = 0;
    const double requestsBefore = pathRequestsOf(*nav);
    int died = 0;
    double agentFrames = 0;
    for (int i = 0; i < frames; ++i) {
        auto t0 = Clock::now();
        b->game->frame(kDt);
        auto t1 = Clock::now();
        if (withBuild) builder.build(*b->game, list);
        auto t2 = Clock::now();
        double phase[kPhases];
        b->probes.read(phase);
        if (!withBuild)
            for (int p = 0; p < kPhases; ++p) f.phases[p] += phase[p] / frames;
        bare.follow();
        agentFrames += bare.agents;
        auto t3 = Clock::now();
        bare.crowd->update(kDt, nullptr);
        auto t4 = Clock::now();
        frame.push_back(ms(t1 - t0));
        whole.push_back(ms(t2 - t0));
        build += ms(t2 - t1);
        ownCrowd += crowdUpdateMsOf(*nav);
        crowd.push_back(ms(t4 - t3));
        {
            Game::Scope scope(*b->game);
            const auto arrows = b->game->world().findObjectsOfType<Arrow>();
            missiles += static_cast<double>(arrows.size());
            double flying = 0;
            for (const Arrow* a : arrows) flying += a->inFlight();
            inFlight += flying;
            bodies += static_cast<double>(b->game->world().findObjectsOfType<Rigidbody>().size()) - flying;
        }
        if (f.deaths) died += refill(*b, lives);
        else keepAlive(*b, lives);
    }
    if (withBuild) {
        f.wholeMean = mean(whole);
        f.wholeP50 = percentile(whole, 0.5);
        f.wholeP99 = percentile(whole, 0.99);
        f.buildMean = build / frames;
        return;
    }
    f.frameMean = mean(frame);
    f.frameP50 = percentile(frame, 0.5);
    f.frameP99 = percentile(frame, 0.99);
    f.bareMean = mean(crowd);
    f.bareP50 = percentile(crowd, 0.5);
    f.deathsPerFrame = static_cast<double>(died) / frames;
    f.agents = static_cast<int>(std::lround(agentFrames / frames));
    f.missiles = static_cast<int>(std::lround(missiles / frames));
    f.inFlight = static_cast<int>(std::lround(inFlight / frames));
    f.bodies = static_cast<int>(std::lround(bodies / frames));
    f.ownCrowdMean = ownCrowd / frames;
    f.requestsPerFrame = requestsBefore < 0 ? -1 : (pathRequestsOf(*nav) - requestsBefore) / frames;
}

FrameFigures measureFrames(Army army, int soldiers, bool deaths, int frames, int threads = 1) {
    FrameFigures f;
    f.threads = threads;
    f.army = army;
    f.soldiers = soldiers;
    f.deaths = deaths;
    measurePass(f, frames, false);
    measurePass(f, frames, true);
    return f;
}

// --- Target search ----------------------------------------------------------------------------

struct SearchFigures {
    double grid = 0, scan = 0;
    bool same = true;
    int soldiers = 0;
};

SearchFigures measureSearch(int soldiers, int rounds) {
    SearchFigures f;
    f.soldiers = soldiers;
    registerGameKinds();
    Game::Options o;
    o.assetDir = CASTLE_ASSET_DIR;
    o.prefsPath = ":memory:";
    o.quietLog = true;
    Game game(engineOptions(o));
    Game::Scope scope(game);
    SearchGrid& grid = SearchGrid::install(game);
    // A seeded field: tagged objects scattered over the battle ground, the two sides mixed. The
    // searchers stand on the same spots under an inactive holder, so a frame runs no steps of theirs.
    std::vector<Character*> searchers;
    SceneObject& holder = game.world().createObject("searchers");
    holder.setActive(false);
    Random random(1234);
    for (int i = 0; i < soldiers; ++i) {
        const bool knight = i % 2 == 0;
        const Vec3 at{random.range(-50.0f, 50.0f), 0, random.range(-28.0f, 28.0f)};
        SceneObject& s = game.world().createObject("soldier");
        s.setTag(knight ? "Knight" : "Enemy");
        s.setPosition(at);
        SceneObject& searcher = game.world().createObject("searcher", &holder);
        searcher.setPosition(at);
        Character* c = searcher.addComponent<Character>();
        c->attackTag = knight ? "Enemy" : "Knight";
        searchers.push_back(c);
    }
    (void)grid;
    std::vector<SceneObject*> fromGrid(searchers.size()), fromScan(searchers.size());
    std::vector<double> tg, ts;
    for (int r = 0; r < rounds; ++r) {
        game.frame(0);  // a new frame: the grid is built again on the first search
        auto t0 = Clock::now();
        for (size_t i = 0; i < searchers.size(); ++i) {
            Character* c = searchers[i];
            c->currentTarget.reset();
            c->findCurrentTarget();
            fromGrid[i] = c->currentTarget.get();
        }
        auto t1 = Clock::now();
        // The search as the rules give it: a pass over every enemy in search order, nothing copied.
        for (size_t i = 0; i < searchers.size(); ++i) {
            Character* c = searchers[i];
            const Vec3 p = c->object().position();
            float best = std::numeric_limits<float>::infinity();
            SceneObject* pick = nullptr;
            game.world().forEachWithTag(c->attackTag, [&](SceneObject& e) {
                float d = distance(e.position(), p);
                if (!(d < best)) return;
                best = d;
                if (!pick || distance(pick->position(), p) > Character::kKeepTargetDistance) pick = &e;
            });
            fromScan[i] = pick;
        }
        auto t2 = Clock::now();
        tg.push_back(ms(t1 - t0));
        ts.push_back(ms(t2 - t1));
        if (fromGrid != fromScan) f.same = false;
    }
    f.grid = percentile(tg, 0.5);
    f.scan = percentile(ts, 0.5);
    return f;
}

// --- Renderer -----------------------------------------------------------------------------------

struct RenderFigures {
    double p50 = 0, p99 = 0;
    size_t instances = 0, drawCalls = 0, pairs = 0, mainViewDraws = 0, maxPerPair = 0;
    std::string perPass;  // instances each pass draws
    int figures = 0;
};

RenderFigures measureRender(int soldiers, int frames) {
    RenderFigures f;
    auto b = battle(Army::Melee, soldiers, 1e9f);
    if (!b) std::exit(1);
    Game& game = *b->game;
    {
        Game::Scope scope(game);
        game.world().forEachWithTag("Knight", [&](SceneObject&) { ++f.figures; });
        game.world().forEachWithTag("Enemy", [&](SceneObject&) { ++f.figures; });
    }
    desktop::FrameBuilder builder(buildThreads);
    desktop::FrameList frame;
    for (int i = 0; i < 3; ++i) builder.build(game, frame);
    std::vector<double> t;
    for (int i = 0; i < frames; ++i) {
        game.frame(kDt);
        auto t0 = Clock::now();
        builder.build(game, frame);
        t.push_back(ms(Clock::now() - t0));
    }
    f.p50 = percentile(t, 0.5);
    f.p99 = percentile(t, 0.99);
    f.instances = frame.instances.size();
    f.drawCalls = frame.drawCalls();
    // Draws per (shape, picture) pair within each pass: a view's opaque and see-through draws,
    // each shadow cascade's.
    std::map<std::pair<int, const void*>, size_t> pairs;
    auto count = [&](std::map<std::pair<int, const void*>, size_t>& perPair, const std::vector<desktop::MeshBatch>& batches) {
        for (const auto& batch : batches) {
            size_t n = ++perPair[{static_cast<int>(batch.shape), batch.picture}];
            f.maxPerPair = std::max(f.maxPerPair, n);
            pairs[{static_cast<int>(batch.shape), batch.picture}] = 1;
        }
    };
    for (const auto& v : frame.views) {
        std::map<std::pair<int, const void*>, size_t> perPair;
        count(perPair, v.opaque);
        count(perPair, v.transparent);
    }
    for (int c = 0; c < frame.shadow.cascades; ++c) {
        std::map<std::pair<int, const void*>, size_t> perPair;
        count(perPair, frame.shadow.casters[c]);
    }
    f.pairs = pairs.size();
    auto drawnIn = [](const std::vector<desktop::MeshBatch>& batches) {
        size_t n = 0;
        for (const auto& batch : batches) n += batch.count;
        return n;
    };
    for (size_t v = 0; v < frame.views.size(); ++v)
        f.perPass += " view " + std::to_string(v) + ": " + std::to_string(drawnIn(frame.views[v].opaque) + drawnIn(frame.views[v].transparent)) + ";";
    for (int c = 0; c < frame.shadow.cascades; ++c)
        f.perPass += " cascade " + std::to_string(c) + ": " + std::to_string(drawnIn(frame.shadow.casters[c])) + ";";
    return f;
}

// --- Cold start -----------------------------------------------------------------------------

double measureColdStart(std::string& lines) {
    auto t0 = Clock::now();
    registerGameKinds();
    Game::Options o;
    o.assetDir = CASTLE_ASSET_DIR;
    o.prefsPath = ":memory:";
    o.quietLog = true;
    auto game = makeGame(o);
    auto t1 = Clock::now();
    if (!game->scenes().loadNow("scene1")) std::exit(1);
    auto t2 = Clock::now();
    game->frame(kDt);
    double t = ms(Clock::now() - t0);
    lines += "    of which the scene load: " + std::to_string(ms(t2 - t1)) + " ms\n";
    // The same again, warm: a second load of the scene in the same game.
    auto t3 = Clock::now();
    game->scenes().loadNow("scene1");
    lines += "    a second (warm) load of scene1: " + std::to_string(ms(Clock::now() - t3)) + " ms\n";
    if (Navigation* nav = navigationOf(*game)) {
        Game::Scope scope(*game);
        auto t4 = Clock::now();
        buildFromGround(*nav);
        lines += "    a full navigation mesh build from the scene's ground: " + std::to_string(ms(Clock::now() - t4)) + " ms\n";
        auto t5 = Clock::now();
        nav->build();
        lines += "    the navigation mesh at a scene load (" + std::string(meshSource(*nav)) +
                 "): " + std::to_string(ms(Clock::now() - t5)) + " ms\n";
    }
    for (const std::string& l : game->log().all())
        if (l.find("navigation") != std::string::npos) lines += "    log: " + l + "\n";
    return t;
}

} // namespace
} // namespace cb

int main(int argc, char** argv) {
    using namespace cb;
    int frames = 300;
    int only = 0;
    bool render = true;
    bool onlyDeaths = false;
    bool renderOnly = false;
    int renderFrames = 60;
    std::optional<Army> armyOnly;
    int parallelThreads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    bool parallel = true;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--frames") && i + 1 < argc) frames = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--only") && i + 1 < argc) only = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--no-render")) render = false;
        else if (!std::strcmp(argv[i], "--deaths")) onlyDeaths = true;
        else if (!std::strcmp(argv[i], "--render-only")) renderOnly = true;
        else if (!std::strcmp(argv[i], "--threads") && i + 1 < argc) parallelThreads = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--no-parallel")) parallel = false;
        else if (!std::strcmp(argv[i], "--build-threads") && i + 1 < argc) buildThreads = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--army") && i + 1 < argc) {
            const char* a = argv[++i];
            armyOnly = !std::strcmp(a, "melee") ? Army::Melee : Army::Roster;
        }
    }
    auto printRender = [](const RenderFigures& r) {
        std::printf("renderer frame build, %d real figures: p50 %.3f ms, p99 %.3f ms CPU; %zu instances, %zu draw calls, "
                    "%zu (mesh, picture) pairs, at most %zu batches per pair in a pass\n  instances drawn per pass:%s\n",
                    r.figures, r.p50, r.p99, r.instances, r.drawCalls, r.pairs, r.maxPerPair, r.perPass.c_str());
    };
    if (renderOnly) {
        for (int i = 1; i < argc; ++i)
            if (!std::strcmp(argv[i], "--frames") && i + 1 < argc) renderFrames = std::max(1, std::atoi(argv[i + 1]));
        printRender(measureRender(1000, renderFrames));
        return 0;
    }
    // Cold start first: nothing of the scene has been read in this process yet.
    std::string coldLog;
    double cold = measureColdStart(coldLog);

    std::printf("battle frame on scene1 (real templates), %d frames of %.0f ms game time each; the frame build on %d thread(s)\n",
                frames, kDt * 1000, desktop::FrameBuilder(buildThreads).threads());
    // The ratio of the means and, less swayed by other work on the machine, of the medians; the
    // cost per soldier of the frame and of the bare crowd (microseconds); the frame with the
    // renderer's frame build of it, the whole CPU frame.
    std::printf("%9s %9s %6s %6s %6s %10s %10s %10s %10s %10s %6s %6s %7s %7s %10s %10s %6s %7s %11s %7s\n", "soldiers", "army",
                "deaths", "agents", "missl", "frame mean", "frame p50", "frame p99", "bare mean", "bare p50", "ratio", "p50 rt",
                "us/sold", "bare us", "+build mn", "+build p99", "ratio", "died/fr", "game crowd", "plans/fr");
    std::vector<FrameFigures> all;
    auto label = [](const FrameFigures& f) {
        return f.threads > 1 ? std::string(nameOf(f.army)) + ":" + std::to_string(f.threads) : std::string(nameOf(f.army));
    };
    auto row = [&](Army army, int n, bool deaths, int threads) {
                FrameFigures f = measureFrames(army, n, deaths, frames, threads);
                all.push_back(f);
                std::printf("%9d %9s %6s %6d %6d %7.3f ms %7.3f ms %7.3f ms %7.3f ms %7.3f ms %5.2fx %5.2fx %7.2f %7.2f %7.3f ms "
                            "%7.3f ms %5.2fx %7.2f %8.3f ms %7.1f\n",
                            f.soldiers, label(f).c_str(), deaths ? "yes" : "no", f.agents, f.missiles, f.frameMean, f.frameP50,
                            f.frameP99, f.bareMean, f.bareP50, f.frameMean / f.bareMean, f.frameP50 / f.bareP50,
                            1000 * f.frameMean / f.soldiers, 1000 * f.bareMean / f.soldiers, f.wholeMean, f.wholeP99,
                            f.wholeMean / f.bareMean, f.deathsPerFrame, f.ownCrowdMean, f.requestsPerFrame);
                std::fflush(stdout);
    };
    for (Army army : {Army::Melee, Army::Roster}) {
        if (armyOnly && *armyOnly != army) continue;
        for (bool deaths : {false, true})
            for (int n : {300, 1000, 3000}) {
                if ((only && n != only) || (onlyDeaths && !deaths)) continue;
                row(army, n, deaths, 1);
            }
    }
    // The soldiers' step on the game's worker threads, beside the bare crowd on one.
    if (parallel && parallelThreads > 1 && (!armyOnly || *armyOnly == Army::Roster))
        for (bool deaths : {false, true})
            for (int n : {1000, 3000}) {
                if ((only && n != only) || (onlyDeaths && !deaths)) continue;
                row(Army::Roster, n, deaths, parallelThreads);
            }
    std::printf("where the frame goes (means, ms): frame steps and sequences, physics, navigation with animation (the crowd's "
                "own update in it), after-frame steps and the interface pass, interface events, end-of-frame and removals, "
                "the draw phase's services; the frame build\n");
    std::printf("%9s %9s %6s", "soldiers", "army", "deaths");
    for (const char* name : kPhaseNames) std::printf(" %9s", name);
    std::printf(" %9s %9s %7s %7s %7s\n", "crowd", "build", "missl", "flying", "bodies");
    for (const FrameFigures& f : all) {
        std::printf("%9d %9s %6s", f.soldiers, label(f).c_str(), f.deaths ? "yes" : "no");
        for (double p : f.phases) std::printf(" %9.3f", p);
        std::printf(" %9.3f %9.3f %7d %7d %7d\n", f.ownCrowdMean, f.buildMean, f.missiles, f.inFlight, f.bodies);
    }
    for (Army army : {Army::Melee, Army::Roster})
        for (bool deaths : {false, true}) {
            const FrameFigures *a = nullptr, *z = nullptr;
            for (auto& f : all)
                if (f.deaths == deaths && f.army == army && f.threads == 1) {
                    if (f.soldiers == 300) a = &f;
                    if (f.soldiers == 3000) z = &f;
                }
            if (a && z)
                std::printf("growth 300 -> 3000 soldiers, %s army (%s deaths): %.1fx the frame (means), %.1fx (medians); the bare "
                            "crowd %.1fx\n",
                            nameOf(army), deaths ? "with" : "without", z->frameMean / a->frameMean, z->frameP50 / a->frameP50,
                            z->bareMean / a->bareMean);
        }

    for (const FrameFigures& f : all)
        if (f.threads > 1 && f.soldiers == 3000)
            std::printf("parallel step, %d roster soldiers (%s deaths), %d threads: the frame %.3f ms (p50 %.3f ms) against the bare "
                        "crowd update on one thread %.3f ms (p50 %.3f ms): %.2fx (medians %.2fx)\n",
                        f.soldiers, f.deaths ? "with" : "without", f.threads, f.frameMean, f.frameP50, f.bareMean, f.bareP50,
                        f.frameMean / f.bareMean, f.frameP50 / f.bareP50);

    SearchFigures s = measureSearch(1000, 50);
    std::printf("target search, %d soldiers: grid %.3f ms, all-pairs scan %.3f ms, ratio %.3fx, same targets: %s\n",
                s.soldiers, s.grid, s.scan, s.grid / s.scan, s.same ? "yes" : "NO");

    if (render) printRender(measureRender(1000, renderFrames));
    std::printf("cold start to the first frame of scene1: %.1f ms\n%s", cold, coldLog.c_str());
    return 0;
}
