// A campaign battle under load: one whole frame (every frame step, physics, navigation, animation,
// the interface pass) of a field where two armies of soldiers fight, at 300, 1,000 and 3,000
// soldiers: once with soldiers that cannot die, so that every frame holds the same army, and once
// with deaths (each makes every other soldier search again) and as many new soldiers placed at the
// back. Beside them, the searches alone: every soldier of a field looks for its target once, from
// the grid and by a pass over every enemy.

#include "platform/engine.h"
#include "app/game_kinds.h"
#include "campaign/character.h"
#include "battle/search_grid.h"
#include "platform/core/game.h"
#include "platform/world/navigation.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace cb {
namespace {

constexpr float kDt = 1.0f / 50;

std::unique_ptr<Game> battle(int soldiers, float lives) {
    registerGameKinds();
    Game::Options o;
    o.assetDir = CASTLE_TEST_DIR "/assets";
    o.quietLog = true;
    auto game = makeGame(o);
    Game::Scope scope(*game);
    if (!game->scenes().loadNow("campaign_bench")) return nullptr;
    TemplateRef knight(game->assets().templateNamed("campaign_knight"));
    TemplateRef enemy(game->assets().templateNamed("campaign_enemy"));
    // Two blocks facing each other across a gap of 6 units, about one soldier per 1.44 square
    // units; the front ranks are within each other's engage distance from the start.
    const int perSide = soldiers / 2;
    const int width = static_cast<int>(std::ceil(std::sqrt(perSide * 2.0)));
    for (int side = 0; side < 2; ++side)
        for (int i = 0; i < perSide; ++i) {
            float x = (static_cast<float>(i % width) - static_cast<float>(width) / 2) * 1.2f;
            float z = (3 + static_cast<float>(i / width) * 1.2f) * (side == 0 ? -1.0f : 1.0f);
            SceneObject* s = instantiate(side == 0 ? knight : enemy, {x, 0, z}, Quat::euler(0, side == 0 ? 0.0f : 180.0f, 0));
            if (!s) return nullptr;
            s->getComponent<Character>()->lives = lives;
        }
    // Into the fight: every soldier has engaged or set off.
    for (int i = 0; i < 100; ++i) game->frame(kDt);
    return game;
}

void BM_BattleFrame(benchmark::State& state) {
    const int soldiers = static_cast<int>(state.range(0));
    auto game = battle(soldiers, 1e9f);
    if (!game) {
        state.SkipWithError("the battle scene did not load");
        return;
    }
    SearchGrid* grid = SearchGrid::of(*game);
    const uint64_t buildsBefore = grid ? grid->builds() : 0;
    for (auto _ : state) game->frame(kDt);
    state.counters["soldiers"] = soldiers;
    state.counters["agents"] = static_cast<double>(navigationOf(*game)->agentCount());
    state.counters["gridBuilds/frame"] =
        benchmark::Counter(static_cast<double>((grid ? grid->builds() : 0) - buildsBefore), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_BattleFrame)->Arg(300)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_BattleFrameWithDeaths(benchmark::State& state) {
    const int soldiers = static_cast<int>(state.range(0));
    auto game = battle(soldiers, 20);
    if (!game) {
        state.SkipWithError("the battle scene did not load");
        return;
    }
    Game::Scope scope(*game);
    TemplateRef knight(game->assets().templateNamed("campaign_knight"));
    TemplateRef enemy(game->assets().templateNamed("campaign_enemy"));
    int64_t deaths = 0;
    uint64_t placed = 0;
    for (auto _ : state) {
        game->frame(kDt);
        // As many as died come in at the back of their side.
        for (int side = 0; side < 2; ++side) {
            const char* tag = side == 0 ? "Knight" : "Enemy";
            size_t alive = 0;
            game->world().forEachWithTag(tag, [&](SceneObject&) { ++alive; });
            for (size_t i = alive; i < static_cast<size_t>(soldiers / 2); ++i, ++deaths, ++placed) {
                float x = static_cast<float>(placed % 40) * 1.2f - 24;
                instantiate(side == 0 ? knight : enemy, {x, 0, side == 0 ? -40.0f : 40.0f},
                            Quat::euler(0, side == 0 ? 0.0f : 180.0f, 0));
            }
        }
    }
    state.counters["soldiers"] = soldiers;
    state.counters["deaths/frame"] = benchmark::Counter(static_cast<double>(deaths), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_BattleFrameWithDeaths)->Arg(300)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond)->MinTime(2);

// Every soldier of a field looks for its target once: arg 1 from the grid (built once), arg 0 by
// a pass over every enemy, as the search is written down.
void BM_EverySoldierSearches(benchmark::State& state) {
    const int soldiers = static_cast<int>(state.range(0));
    const bool fromGrid = state.range(1) != 0;
    registerGameKinds();
    Game::Options o;
    o.assetDir = CASTLE_TEST_DIR "/assets";
    o.quietLog = true;
    Game game(engineOptions(o));
    Game::Scope scope(game);
    SearchGrid& grid = SearchGrid::install(game);
    // The field: tagged objects on a square lattice, the two sides mixed. The searchers stand on
    // the same spots under an inactive holder, so that a frame runs no steps of theirs.
    std::vector<Character*> searchers;
    SceneObject& holder = game.world().createObject("searchers");
    holder.setActive(false);
    const int width = static_cast<int>(std::ceil(std::sqrt(soldiers)));
    for (int i = 0; i < soldiers; ++i) {
        const bool knight = i % 2 == 0;
        const Vec3 at{static_cast<float>(i % width) * 1.5f, 0, static_cast<float>(i / width) * 1.5f};
        SceneObject& s = game.world().createObject("soldier");
        s.setTag(knight ? "Knight" : "Enemy");
        s.setPosition(at);
        SceneObject& searcher = game.world().createObject("searcher", &holder);
        searcher.setPosition(at);
        Character* c = searcher.addComponent<Character>();
        c->attackTag = knight ? "Enemy" : "Knight";
        searchers.push_back(c);
    }
    std::vector<SceneObject*> candidates;
    const uint64_t buildsBefore = grid.builds();
    for (auto _ : state) {
        game.frame(0);  // a new frame: the grid is built again on the first search
        for (Character* c : searchers) {
            c->currentTarget.reset();
            if (fromGrid) {
                c->findCurrentTarget();
            } else {
                const Vec3 p = c->object().position();
                game.world().findAllWithTag(c->attackTag, candidates);
                float best = std::numeric_limits<float>::infinity();
                SceneObject* pick = nullptr;
                for (SceneObject* e : candidates) {
                    float d = distance(e->position(), p);
                    if (d < best) {
                        best = d;
                        if (!pick || distance(pick->position(), p) > 2) pick = e;
                    }
                }
                c->currentTarget = Ref<SceneObject>(pick);
            }
            benchmark::DoNotOptimize(c->currentTarget);
        }
    }
    state.counters["soldiers"] = soldiers;
    state.counters["gridBuilds/frame"] =
        benchmark::Counter(static_cast<double>(grid.builds() - buildsBefore), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_EverySoldierSearches)
    ->ArgsProduct({{300, 1000, 3000}, {1, 0}})
    ->ArgNames({"soldiers", "grid"})
    ->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace cb

namespace cb {
namespace {

// Loading the real campaign battle scene (scene1 from assets/), over and over in one game: the
// file's objects, their templates' copies, creation steps, the navigation mesh.
void BM_LoadBattleScene(benchmark::State& state) {
    registerGameKinds();
    Game::Options o;
    o.assetDir = CASTLE_ASSET_DIR;
    o.quietLog = true;
    auto game = makeGame(o);
    Game::Scope scope(*game);
    if (!game->scenes().loadNow("scene1")) {
        state.SkipWithError("scene1 did not load");
        return;
    }
    for (auto _ : state) game->scenes().loadNow("scene1");
    state.counters["objects"] = static_cast<double>(game->world().objectCount());
}
BENCHMARK(BM_LoadBattleScene)->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace
} // namespace cb
