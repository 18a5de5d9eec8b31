/*
 * Drives the demo scene with three components that never call each other. They meet through shared
 * state: beacons are found by the tag kBeaconTag, and the number ever made is kept in the
 * preferences under kSpawnCountKey.
 */
#include "app/demo.h"
#include "platform/core/reflection.h"

#include "common/number_format.h"

namespace cb::demo {

void DemoBeacon::describe(Describer<DemoBeacon>& d) {
    d.field("lamp", &DemoBeacon::lamp, "child object that blinks")
        .field("blinkPeriod", &DemoBeacon::blinkPeriod, "seconds between lamp changes")
        .field("lifeTime", &DemoBeacon::lifeTime, "seconds before the beacon removes itself");
}

// Sets the end of the beacon's life at once; the blinking sequence has no end of its own and
// relies on the object being destroyed.
void DemoBeacon::start() {
    startSequence(blink());
    world().destroy(object(), lifeTime);
}

Sequence DemoBeacon::blink() {
    while (true) {
        co_await wait(blinkPeriod);
        // The wait comes first, so the lamp keeps its initial state for one period. A missing lamp
        // is skipped, yet the change is still counted.
        if (SceneObject* l = lamp.get()) l->setActive(!l->activeSelf());
        ++blinks_;
    }
}

void DemoSpawner::describe(Describer<DemoSpawner>& d) {
    d.field("beacon", &DemoSpawner::beacon, "template copied on every tick")
        .field("firstDelay", &DemoSpawner::firstDelay, "seconds before the first beacon")
        .field("interval", &DemoSpawner::interval, "seconds between beacons")
        .field("maxCount", &DemoSpawner::maxCount, "beacons made in all")
        .field("spacing", &DemoSpawner::spacing, "distance between beacons along x")
        .operation("spawn", &DemoSpawner::spawn)
        .operation("clearBeacons", &DemoSpawner::clearBeacons);
}

void DemoSpawner::start() { repeat(&DemoSpawner::spawn, firstDelay, interval); }

// Runs from the timer and as a bound operation, and the limit holds for both. With maxCount 5, the
// sixth call makes nothing and stops the timer.
void DemoSpawner::spawn() {
    if (made_ >= maxCount) {
        cancelRepeats();
        return;
    }
    // Copies line up by number made: with spacing 2, the third has made_ at 2 and stands 4 units
    // along x. A failed copy is not counted, so the next call tries the same place.
    Vec3 at = object().position() + Vec3{spacing * static_cast<float>(made_), 0, 0};
    if (!instantiate(beacon, at, Quat::identity())) return;
    ++made_;
    Prefs& prefs = game().prefs();
    prefs.setInt(std::string(kSpawnCountKey), prefs.getInt(std::string(kSpawnCountKey)) + 1);
}

void DemoSpawner::clearBeacons() {
    // Leaves made_ as it is, so cleared beacons still count towards the limit.
    for (SceneObject* b : world().findAllWithTag(kBeaconTag)) world().destroy(*b);
}

void DemoReporter::describe(Describer<DemoReporter>& d) { d.field("liveBeacons", &DemoReporter::liveBeacons); }

void DemoReporter::start() { repeat(&DemoReporter::report, 1.0f, 1.0f); }

void DemoReporter::update() {
    world().findAllWithTag(kBeaconTag, scratch_);
    liveBeacons = static_cast<int32_t>(scratch_.size());
}

// The total comes from the preferences, so with a lasting store it includes beacons of earlier
// runs, unlike the live count.
void DemoReporter::report() {
    int32_t made = game().prefs().getInt(std::string(kSpawnCountKey));
    game().log().line("t=" + formatNumber(static_cast<float>(game().clock().time())) + " s: " + formatNumber(liveBeacons) +
                      (liveBeacons == 1 ? " beacon" : " beacons") + " on the field, " + formatNumber(made) + " made so far");
}

void registerKinds() {
    kindOf<DemoBeacon>();
    kindOf<DemoSpawner>();
    kindOf<DemoReporter>();
}

} // namespace cb::demo
