// The world services under load: a crowd step of many agents on the battle field, ray casts
// against many colliders, and loading the field with its navigation mesh.

#include "platform/engine.h"
#include "platform/world/navigation.h"
#include "platform/world/physics.h"

#include <benchmark/benchmark.h>

#include <random>

namespace cb {
namespace {

Game::Options options() {
    Game::Options o;
    o.assetDir = CASTLE_TEST_DIR "/assets";
    o.prefsPath = ":memory:";
    o.quietLog = true;
    return engineOptions(o);
}

// Two armies of walkers (capsule collider and agent each) facing each other across the
// 200 x 200 field, each sent to the other's side so that they meet and crowd in the middle.
struct Battle {
    Game game{options()};
    std::vector<NavMeshAgent*> agents;
    explicit Battle(int count) {
        game.scenes().loadNow("world_field");
        Game::Scope scope(game);
        const Template* walker = game.assets().templateNamed("world_walker");
        int perRow = 25;
        for (int i = 0; i < count; ++i) {
            int side = i % 2, k = i / 2;
            float x = -36 + 3.0f * static_cast<float>(k % perRow);
            float z = (side ? 1.0f : -1.0f) * (50 + 2.5f * static_cast<float>(k / perRow));
            SceneObject* o = instantiate(TemplateRef(walker), {x, 0, z}, Quat());
            agents.push_back(o->getComponent<NavMeshAgent>());
        }
        sendAcross();
        for (int i = 0; i < 120; ++i) game.frame(1.0f / 60);  // under way, paths found
    }
    void sendAcross() {
        for (NavMeshAgent* a : agents) {
            Vec3 p = a->object().position();
            a->setDestination({p.x * 0.5f, 0, -p.z});
        }
    }
};

// One navigation step alone.
void crowdStep(benchmark::State& state) {
    Battle b(static_cast<int>(state.range(0)));
    Game::Scope scope(b.game);
    int steps = 0;
    for (auto _ : state) {
        navigation().step(1.0f / 60);
        // Every four seconds of walking, turn everyone round again.
        if (++steps % 240 == 0) b.sendAcross();
    }
    state.counters["agents"] = static_cast<double>(navigation().agentCount());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(crowdStep)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// A whole frame of the same battle: the colliders follow the walkers, the physics step, the crowd.
void battleFrame(benchmark::State& state) {
    Battle b(static_cast<int>(state.range(0)));
    int frames = 0;
    for (auto _ : state) {
        b.game.frame(1.0f / 60);
        if (++frames % 240 == 0) {
            Game::Scope scope(b.game);
            b.sendAcross();
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(battleFrame)->Arg(1000)->Unit(benchmark::kMillisecond);

// 1,000 colliders (boxes, spheres, capsules) on the field and rays from the sky and across it.
struct RayWorld {
    Game game{options()};
    std::vector<Ray> rays;
    RayWorld() {
        game.scenes().loadNow("world_field");
        Game::Scope scope(game);
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> across(-95, 95), up(0.5f, 3);
        for (int i = 0; i < 1000; ++i) {
            SceneObject& o = game.world().createObject("Thing " + std::to_string(i));
            o.setPosition({across(rng), up(rng), across(rng)});
            switch (i % 3) {
            case 0: o.addComponent<BoxCollider>()->size = {1, 2, 1}; break;
            case 1: o.addComponent<SphereCollider>()->radius = 0.6f; break;
            default: o.addComponent<CapsuleCollider>()->height = 1.8f; break;
            }
        }
        for (int i = 0; i < 10000; ++i) {
            if (i % 2) rays.push_back({{across(rng), 50, across(rng)}, Vec3{across(rng) * 0.002f, -1, across(rng) * 0.002f}});
            else rays.push_back({{-100, up(rng), across(rng)}, Vec3{1, 0, across(rng) * 0.005f}});
        }
        game.frame(1.0f / 60);
    }
};

void raycasts(benchmark::State& state) {
    RayWorld w;
    Game::Scope scope(w.game);
    Physics& p = physics();
    size_t hits = 0;
    for (auto _ : state) {
        for (const Ray& r : w.rays) hits += p.raycast(r).has_value();
    }
    benchmark::DoNotOptimize(hits);
    state.counters["colliders"] = static_cast<double>(p.colliderCount());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(w.rays.size()));
}
BENCHMARK(raycasts)->Unit(benchmark::kMillisecond);

// The same rays with one transform read for all of them.
void raycastBatch(benchmark::State& state) {
    RayWorld w;
    Game::Scope scope(w.game);
    Physics& p = physics();
    std::vector<std::optional<RayHit>> out(w.rays.size());
    for (auto _ : state) {
        p.raycastBatch(w.rays, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(w.rays.size()));
}
BENCHMARK(raycastBatch)->Unit(benchmark::kMillisecond);

// Loading the field: its objects and the navigation mesh built from them.
void loadField(benchmark::State& state) {
    Game game(options());
    for (auto _ : state) {
        if (!game.scenes().loadNow("world_field")) {
            state.SkipWithError("world_field did not load");
            return;
        }
    }
    Game::Scope scope(game);
    state.counters["polygons"] = navigation().polygonCount();
}
BENCHMARK(loadField)->Unit(benchmark::kMillisecond);

void buildFieldMesh(benchmark::State& state) {
    Game game(options());
    game.scenes().loadNow("world_field");
    Game::Scope scope(game);
    for (auto _ : state) benchmark::DoNotOptimize(navigation().build());
}
BENCHMARK(buildFieldMesh)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace cb
