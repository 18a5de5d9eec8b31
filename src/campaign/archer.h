#pragma once
// What the player sees of an archer: the arrow held on the bow while it is drawn, and once per
// loop of the attack animation a real arrow shot as a physics body, its launch force growing with
// the distance to the aim point. The fighting itself (reach, damage) is the soldier component's on
// the same object; arrows deal no damage.
// Relies on: an Animator and a Character on the same object; the `arrow` template carries an
// Arrow and a Rigidbody.

#include "platform/core/game.h"

namespace cb {

class Animator;

class archer : public Component {
public:
    static constexpr const char* kKind = "archer";
    static void describe(Describer<archer>& d);

    // The part of every animation loop (fractions of it) during which the held arrow shows, and
    // from which on a loop may shoot.
    static constexpr float kDrawnFrom = 0.25f;
    static constexpr float kShootFrom = 0.95f;
    // Seconds of game time after a shot before the next one may start.
    static constexpr float kShotLock = 0.5f;
    // Launch force per unit of distance to the aim point (newtons per world unit): up and forward
    // in the archer's own axes, and up per unit of height of the aim point above the archer.
    static constexpr float kLiftPerDistance = 12;
    static constexpr float kLiftPerHeight = 45;
    static constexpr float kForwardPerDistance = 55;

    // Set on the template
    TemplateRef arrow;
    Ref<SceneObject> arrowSpawner;
    Ref<SceneObject> animationArrow;

    void start() override;
    void update() override;
    // The launch, after every frame step has run.
    void lateUpdate() override;

    // Run-time state, readable.
    bool shooting() const { return shooting_; }
    bool addArrowForce() const { return addArrowForce_; }
    SceneObject* newArrow() const { return newArrow_.get(); }
    float shootingForce() const { return shootingForce_; }
    Animator* animator() const;

private:
    Sequence shotSequence();

    bool shooting_ = false;
    bool addArrowForce_ = false;
    Ref<SceneObject> newArrow_;
    float shootingForce_ = 0;
    Ref<Animator> animator_;
};

} // namespace cb
