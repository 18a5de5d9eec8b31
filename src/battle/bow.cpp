/*
 * Turns the attack animation's loop position into arrows. Each update() shows or hides the held
 * arrow and, late in a loop, starts the shot sequence, which makes the arrow and raises
 * addArrowForce_. lateUpdate() then pushes its body and lowers the flag.
 */
#include "battle/bow.h"

#include "battle/arrow.h"
#include "common/names.h"
#include "platform/world/animation.h"
#include "platform/world/physics.h"

#include <cmath>

namespace cb {

Animator* Bow::animator() const { return animator_.get(); }

void Bow::start() { animator_ = Ref<Animator>(object().getComponent<Animator>()); }

void Bow::update() {
    Animator* a = animator_.get();
    if (!a) return;
    // The position within the current loop of whatever the first layer plays.
    const float n = a->normalizedTime(0);
    // Drops finished loops: 2.97 becomes 0.97, late enough to shoot, while 3.1 becomes 0.1.
    const float t = n - std::floor(n);
    if (t >= BowTiming::kShootFrom && a->getBool(names::kAttacking) && !shooting_) startSequence(shotSequence());
    if (SceneObject* held = animationArrow.get())
        held->setActive(t > BowTiming::kDrawnFrom && t < BowTiming::kShootFrom);
}

Sequence Bow::shotSequence() {
    shooting_ = true;
    SceneObject* spawner = arrowSpawner.get();
    SceneObject* shot = spawner ? instantiate(arrow, spawner->position(), spawner->rotation()) : nullptr;
    newArrow_ = Ref<SceneObject>(shot);
    if (shot)
        if (Arrow* a = shot->getComponent<Arrow>()) a->arrowOwner = object().ref();
    addArrowForce_ = true;
    // A loop's end (0.95 to the wrap) lasts several frames; one arrow per loop.
    co_await wait(BowTiming::kShotLock);
    shooting_ = false;
}

void Bow::lateUpdate() {
    if (!addArrowForce_ || !newArrow_ || !arrowSpawner) return;
    // The force comes in the archer's own axes, so the archer's rotation turns it into world axes.
    if (const std::optional<Vec3> local = launchForce())
        if (Rigidbody* body = newArrow_->getComponent<Rigidbody>())
            body->addForce(object().rotation() * *local, ForceMode::Force);
    // Lowered even without a force or body, so each arrow gets one try.
    addArrowForce_ = false;
}

} // namespace cb
