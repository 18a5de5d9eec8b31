#pragma once
// An archer's bow, the same in both battles: the arrow held on the bow shows while it is drawn,
// and once per loop of the attack animation a real arrow is shot as a physics body from the
// spawner, owned by the archer. The launch itself comes after every frame step has run, with the
// force the archer kind gives (launchForce). Arrows deal no damage; the soldier component does.
// Relies on: an Animator on the same object; the arrow template carries an Arrow and a Rigidbody.

#include "platform/core/game.h"

#include <optional>

namespace cb {

class Animator;

// The part of every animation loop (fractions of it) during which the held arrow shows, and from
// which on a loop may shoot; and the seconds of game time after a shot before the next may start.
struct BowTiming {
    static constexpr float kDrawnFrom = 0.25f;
    static constexpr float kShootFrom = 0.95f;
    static constexpr float kShotLock = 0.5f;
};

class Bow : public Component {
public:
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
    Animator* animator() const;

protected:
    // The force for the arrow waiting to be launched, in the archer's own axes; none: it is not
    // pushed (it still counts as launched).
    virtual std::optional<Vec3> launchForce() = 0;

    bool shooting_ = false;
    bool addArrowForce_ = false;

private:
    Sequence shotSequence();

    Ref<SceneObject> newArrow_;
    Ref<Animator> animator_;
};

} // namespace cb
