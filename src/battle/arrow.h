#pragma once
// A shot arrow: flies under physics with its point along its flight, sticks into the first soldier
// of the other side it touches, passes through everything else but the battle ground, which
// removes it, and is removed 5 seconds after it starts at the latest. Deals no damage. A stuck
// arrow leaves the physics world at once (its body and collider go) and only hangs in the
// soldier, moving with it, until its time is up. While it flies its trigger is tested by the
// battle's missile tests (missile_flights.h), not by the physics world.
// Relies on: a Rigidbody and a trigger collider on the same object.

#include "platform/core/game.h"

#include <string>

namespace cb {

class Rigidbody;

class Arrow : public Component {
public:
    static constexpr const char* kKind = "Arrow";

    // Seconds of game time from the arrow's start to its removal.
    static constexpr float kLifeTime = 5;

    // The archer that shot it; set right after the arrow is placed.
    Ref<SceneObject> arrowOwner;

    void awake() override;
    void start() override;
    void update() override;
    void onTriggerEnter(SceneObject& other) override;

    const std::string& archerTag() const { return archerTag_; }
    Rigidbody* rb() const;
    // Still flying: not stuck in a soldier (its body and collider gone).
    bool inFlight() const { return !left_; }

private:
    void takeOwner();
    void leavePhysics();

    std::string archerTag_;
    Ref<Rigidbody> rb_;
    bool tookOwner_ = false;
    bool left_ = false;
};

} // namespace cb
