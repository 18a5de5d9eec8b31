#pragma once
// A small demonstration of the engine: a spawner copies a beacon template on a repeating timer,
// each beacon blinks its lamp with a timed sequence and removes itself after its lifetime, and the
// number of beacons ever made is kept in the preferences store. Used by the demo scene and its
// scenario test.

#include "platform/core/game.h"

namespace cb::demo {

inline constexpr std::string_view kSpawnCountKey = "demoSpawns";
inline constexpr std::string_view kBeaconTag = "Beacon";

class DemoBeacon : public Component {
public:
    static constexpr const char* kKind = "DemoBeacon";
    static void describe(Describer<DemoBeacon>& d);

    Ref<SceneObject> lamp;     // blinks while the beacon lives
    float blinkPeriod = 0.25f; // seconds of game time between lamp changes
    float lifeTime = 2.0f;     // seconds of game time before the beacon removes itself

    void start() override;
    int blinks() const { return blinks_; }

private:
    Sequence blink();
    int blinks_ = 0;  // run-time state: starts at 0 in every copy
};

class DemoSpawner : public Component {
public:
    static constexpr const char* kKind = "DemoSpawner";
    static void describe(Describer<DemoSpawner>& d);

    TemplateRef beacon;
    float firstDelay = 0.5f;  // seconds before the first beacon
    float interval = 1.0f;    // seconds between beacons
    int32_t maxCount = 5;     // beacons made in all
    float spacing = 2.0f;     // distance between beacons along x

    void start() override;
    void spawn();
    // Bound operation: removes every beacon at once.
    void clearBeacons();

private:
    int32_t made_ = 0;
};

// Writes what happens on the field to the log once a second: live beacons and beacons made.
class DemoReporter : public Component {
public:
    static constexpr const char* kKind = "DemoReporter";
    static void describe(Describer<DemoReporter>& d);

    int32_t liveBeacons = 0;  // read-only: refreshed every frame
    void start() override;
    void update() override;

private:
    void report();
    std::vector<SceneObject*> scratch_;
};

void registerKinds();

} // namespace cb::demo
