// The engine core under load: frame steps over a large world, tag lookups, many sequences.

#include "platform/engine.h"
#include "platform/core/game.h"

#include <benchmark/benchmark.h>

namespace cb {
namespace {

class Spinner : public Component {
public:
    static constexpr const char* kKind = "BenchSpinner";
    float angle = 0;
    void update() override {
        angle += 90.0f * game().clock().deltaTime();
        object().setLocalRotation(Quat::euler(0, angle, 0));
    }
};

class Waiter : public Component {
public:
    static constexpr const char* kKind = "BenchWaiter";
    int wakes = 0;
    Sequence loop(float period) {
        while (true) {
            co_await wait(period);
            ++wakes;
        }
    }
};

Game::Options benchOptions() {
    Game::Options o;
    o.assetDir = CASTLE_ASSET_DIR;
    o.quietLog = true;
    return engineOptions(o);
}

// 10,000 objects, 2,000 of them with a frame step: the cost of one whole frame.
void BM_FrameOfLargeWorld(benchmark::State& state) {
    Game game(benchOptions());
    Game::Scope scope(game);
    const int objects = static_cast<int>(state.range(0));
    const int stepping = static_cast<int>(state.range(1));
    for (int i = 0; i < objects; ++i) {
        SceneObject& o = game.world().createObject(std::to_string(i));
        o.setTag(i % 2 ? "Knight" : "Enemy");
        if (i % (objects / stepping) == 0) o.addComponent<Spinner>();
    }
    game.frame(1.0f / 60);
    for (auto _ : state) game.frame(1.0f / 60);
    state.counters["objects"] = objects;
    state.counters["steps"] = stepping;
}
BENCHMARK(BM_FrameOfLargeWorld)->Args({10000, 2000})->Args({10000, 1})->Unit(benchmark::kMicrosecond);

// Finding every object with a tag among 10,000 (half of them tagged, a tenth inactive), and the
// first object with a rare tag.
void BM_TagLookup(benchmark::State& state) {
    Game game(benchOptions());
    Game::Scope scope(game);
    for (int i = 0; i < 10000; ++i) {
        SceneObject& o = game.world().createObject("o");
        o.setTag(i % 2 ? "Knight" : (i == 9001 ? "Enemy Castle" : "Untagged"));
        if (i % 10 == 0) o.setActive(false);
    }
    std::vector<SceneObject*> out;
    for (auto _ : state) {
        game.world().findAllWithTag("Knight", out);
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(game.world().findWithTag("Enemy Castle"));
    }
    state.counters["found"] = static_cast<double>(out.size());
}
BENCHMARK(BM_TagLookup)->Unit(benchmark::kMicrosecond);

// 1,000 sequences waiting on staggered periods: the cost of a frame's sequence pass.
void BM_ThousandSequences(benchmark::State& state) {
    Game game(benchOptions());
    Game::Scope scope(game);
    std::vector<Waiter*> waiters;
    for (int i = 0; i < 100; ++i) waiters.push_back(game.world().createObject("w").addComponent<Waiter>());
    for (int i = 0; i < 1000; ++i) {
        Waiter* w = waiters[static_cast<size_t>(i) % waiters.size()];
        w->startSequence(w->loop(0.05f + 0.001f * static_cast<float>(i % 50)));
    }
    for (auto _ : state) game.frame(1.0f / 60);
    state.counters["sequences"] = static_cast<double>(game.scheduler().sequenceCount());
}
BENCHMARK(BM_ThousandSequences)->Unit(benchmark::kMicrosecond);

// Copying a small template tree (a figure of a few parts) into the world and removing it again.
void BM_InstantiateAndRemove(benchmark::State& state) {
    Game game(benchOptions());
    Game::Scope scope(game);
    SceneObject& proto = game.world().createObject("proto");
    for (int i = 0; i < 6; ++i) game.world().createObject("part", &proto).addComponent<Spinner>();
    proto.setActive(false);
    for (auto _ : state) {
        SceneObject& copy = game.world().instantiate(proto);
        game.world().destroy(copy);
        game.frame(1.0f / 60);
    }
}
BENCHMARK(BM_InstantiateAndRemove)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace cb
