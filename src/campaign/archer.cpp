#include "campaign/archer.h"
#include "platform/core/reflection.h"

#include "battle/arrow.h"
#include "campaign/character.h"
#include "common/names.h"
#include "platform/world/animation.h"
#include "platform/world/physics.h"

#include <cmath>

namespace cb {

void archer::describe(Describer<archer>& d) {
    d.field("arrow", &archer::arrow, "the shot arrow: an Arrow with a Rigidbody and a trigger collider")
        .field("arrowSpawner", &archer::arrowSpawner, "point and rotation at which shot arrows appear")
        .field("animationArrow", &archer::animationArrow, "the arrow held on the bow while it is drawn");
}

Animator* archer::animator() const { return animator_.get(); }

void archer::start() { animator_ = Ref<Animator>(object().getComponent<Animator>()); }

void archer::update() {
    Animator* a = animator_.get();
    if (!a) return;
    // The position within the current loop of whatever the first layer plays.
    float n = a->normalizedTime(0);
    float t = n - std::floor(n);
    if (t >= kShootFrom && a->getBool(names::kAttacking) && !shooting_) startSequence(shotSequence());
    if (SceneObject* held = animationArrow.get()) held->setActive(t > kDrawnFrom && t < kShootFrom);
}

Sequence archer::shotSequence() {
    shooting_ = true;
    SceneObject* spawner = arrowSpawner.get();
    SceneObject* shot = spawner ? instantiate(arrow, spawner->position(), spawner->rotation()) : nullptr;
    newArrow_ = Ref<SceneObject>(shot);
    if (shot)
        if (Arrow* a = shot->getComponent<Arrow>()) a->arrowOwner = object().ref();
    addArrowForce_ = true;
    // A loop's end (0.95 to the wrap) lasts several frames; one arrow per loop.
    co_await wait(kShotLock);
    shooting_ = false;
}

void archer::lateUpdate() {
    if (!addArrowForce_ || !newArrow_ || !arrowSpawner) return;
    SceneObject& self = object();
    Character* soldier = self.getComponent<Character>();
    if (!soldier) return;
    SceneObject* target = soldier->currentTarget.get();
    // The enemy it is after whether or not it fights it, else the castle part it marches on.
    const Vec3 aim = target ? target->position() : soldier->castleAttackPosition;
    const Vec3 at = self.position();
    const float d = distance(at, aim);
    shootingForce_ = d;
    const Vec3 local{0, kLiftPerDistance * d + kLiftPerHeight * (aim.y - at.y), kForwardPerDistance * d};
    if (Rigidbody* body = newArrow_->getComponent<Rigidbody>()) body->addForce(self.rotation() * local, ForceMode::Force);
    addArrowForce_ = false;
}

} // namespace cb
