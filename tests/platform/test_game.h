#pragma once
// Shared pieces of the engine tests: a game over the test assets, and a probe component that
// writes down every step it gets, with the frame number.

#include "platform/core/reflection.h"
#include "platform/core/game.h"

#include <string>
#include <vector>

namespace cb::test {

// A game with the core alone: no physics, navigation or interface (engine_test_game.h adds them).
inline Game::Options testOptions(uint64_t seed = 1) {
    Game::Options o;
    o.assetDir = CASTLE_TEST_DIR "/assets";
    o.prefsPath = ":memory:";
    o.seed = seed;
    o.quietLog = true;
    return o;
}

// Every probe of every game in the test writes here; tests clear it.
inline std::vector<std::string>& probeLog() {
    static std::vector<std::string> log;
    return log;
}

class Probe : public Component {
public:
    static constexpr const char* kKind = "Probe";
    static void describe(Describer<Probe>& d) {
        d.field("label", &Probe::label)
            .field("other", &Probe::other)
            .field("peer", &Probe::peer)
            .field("value", &Probe::value)
            .field("ratio", &Probe::ratio)
            .field("offset", &Probe::offset)
            .field("spawn", &Probe::spawn)
            .field("numbers", &Probe::numbers)
            .operation("bump", &Probe::bump)
            .operation("add", &Probe::add);
    }

    std::string label;
    Ref<SceneObject> other;
    Ref<Probe> peer;
    int32_t value = 0;
    float ratio = 1;
    Vec3 offset;
    TemplateRef spawn;
    std::vector<int32_t> numbers;

    int updates = 0;  // run-time state: never copied

    void bump() { ++value; }
    void add(int32_t n) { value += n; }

    void awake() override { note("awake"); }
    void start() override { note("start"); }
    void update() override {
        ++updates;
        note("update");
    }
    void lateUpdate() override { note("lateUpdate"); }
    void onGui() override { note("onGui"); }
    void onDestroy() override { note("removed"); }

private:
    void note(const char* step) {
        Game* g = world().game();
        probeLog().push_back(std::to_string(g ? g->clock().frameCount() : 0) + ":" + (label.empty() ? object().name() : label) + ":" + step);
    }
};

// Entries of the probe log that mention a label.
inline std::vector<std::string> stepsOf(const std::string& label) {
    std::vector<std::string> out;
    for (auto& e : probeLog())
        if (e.find(":" + label + ":") != std::string::npos) out.push_back(e);
    return out;
}

} // namespace cb::test
