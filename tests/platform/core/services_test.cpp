// Game services: found by their type (or the base they name), each game with its own, and run
// phase by phase in the order they were added.

#include "platform/core/device.h"
#include "test_game.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace cb {
namespace {

const char* phaseName(FramePhase p) {
    switch (p) {
    case FramePhase::AfterInput: return "input";
    case FramePhase::Physics: return "physics";
    case FramePhase::Navigation: return "navigation";
    case FramePhase::Interface: return "interface";
    case FramePhase::Draw: return "draw";
    }
    return "?";
}

// Writes "<label>:<phase>" for every phase it runs; `onPhase` runs once, in the physics phase.
template <int N> class Recorder final : public Service {
public:
    Recorder(std::vector<std::string>& log, std::string label) : log_(log), label_(std::move(label)) {}
    void runPhase(FramePhase p) override {
        log_.push_back(label_ + ":" + phaseName(p));
        if (onPhase && p == FramePhase::Physics) std::exchange(onPhase, {})();
    }
    void sceneLoaded() override { log_.push_back(label_ + ":loaded"); }
    std::function<void()> onPhase;

private:
    std::vector<std::string>& log_;
    std::string label_;
};

TEST(GameServices, FoundByTypeAndByTheBaseTheyNamePerGame) {
    Game game(test::testOptions());
    Game other(test::testOptions());
    std::vector<std::string> log;
    auto& first = game.addService(std::make_unique<Recorder<1>>(log, "first"));
    auto& second = game.addService(std::make_unique<Recorder<2>>(log, "second"));
    auto& device = installDevice<HeadlessDevice>(game);
    auto& otherSecond = other.addService(std::make_unique<Recorder<2>>(log, "other"));

    EXPECT_EQ(game.service<Recorder<1>>(), &first);
    EXPECT_EQ(game.service<Recorder<2>>(), &second);
    EXPECT_EQ(game.service<HeadlessDevice>(), &device);
    EXPECT_EQ(game.service<Device>(), &device) << "a device is found as a Device";
    EXPECT_EQ(Device::of(game), &device);
    EXPECT_EQ(game.service<Recorder<3>>(), nullptr) << "a type never added";

    EXPECT_EQ(other.service<Recorder<2>>(), &otherSecond) << "each game has its own";
    EXPECT_EQ(other.service<Recorder<1>>(), nullptr);
    EXPECT_EQ(other.service<Device>(), nullptr);

    // A second service of a type takes part in the frame, but lookups keep finding the first.
    game.addService(std::make_unique<Recorder<1>>(log, "again"));
    EXPECT_EQ(game.service<Recorder<1>>(), &first);
    game.frame(0.02f);
    std::vector<std::string> ofAgain;
    for (auto& l : log)
        if (l.starts_with("again:")) ofAgain.push_back(l);
    EXPECT_EQ(ofAgain.size(), 5u) << "once per phase";
}

TEST(GameServices, PhasesRunInTheOrderServicesWereAdded) {
    Game game(test::testOptions());
    std::vector<std::string> log;
    auto& first = game.addService(std::make_unique<Recorder<1>>(log, "first"));
    game.addService(std::make_unique<Recorder<2>>(log, "second"));
    // Added from inside a phase, as a component that installs a service on its creation does:
    // the newcomer runs from that phase on, and is found at once.
    first.onPhase = [&] {
        game.addService(std::make_unique<Recorder<3>>(log, "late"));
        EXPECT_NE(game.service<Recorder<3>>(), nullptr);
    };
    game.frame(0.02f);
    const std::vector<std::string> expected{
        "first:input",      "second:input",      "first:physics",      "second:physics",    "late:physics",
        "first:navigation", "second:navigation", "late:navigation",    "first:interface",   "second:interface",
        "late:interface",   "first:draw",        "second:draw",        "late:draw"};
    EXPECT_EQ(log, expected);

    log.clear();
    kindOf<test::Probe>();
    ASSERT_TRUE(game.scenes().loadNow("second"));
    EXPECT_EQ(log, (std::vector<std::string>{"first:loaded", "second:loaded", "late:loaded"}));
}

} // namespace
} // namespace cb
