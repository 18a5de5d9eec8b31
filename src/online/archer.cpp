#include "online/archer.h"

#include "battle/arrow.h"
#include "common/names.h"
#include "online/unit.h"
#include "platform/core/reflection.h"
#include "platform/world/animation.h"
#include "platform/world/physics.h"

#include <cmath>

namespace cb {

void Archer::describe(Describer<Archer>& d) {
    d.field("arrow", &Archer::arrow, "arrow template: a Rigidbody, cosmetic")
        .field("arrowSpawner", &Archer::arrowSpawner, "launch point")
        .field("animationArrow", &Archer::animationArrow, "arrow shown in the hand")
        .field("shooting", &Archer::shooting, "")
        .field("addArrowForce", &Archer::addArrowForce, "");
}

void Archer::start() { animator = Ref<Animator>(object().getComponent<Animator>()); }

void Archer::update() {
    Animator* a = animator.get();
    if (!a) return;
    const float n = a->normalizedTime(0);
    const float t = n - std::floor(n);
    if (t >= kShootFrom && a->getBool(names::kAttacking) && !shooting) startSequence(shot());
    if (SceneObject* held = animationArrow.get()) held->setActive(t > kDrawnFrom && t < kShootFrom);
}

Sequence Archer::shot() {
    shooting = true;
    SceneObject* spawner = arrowSpawner.get();
    SceneObject* made = spawner ? instantiate(arrow, spawner->position(), spawner->rotation()) : nullptr;
    newArrow = Ref<SceneObject>(made);
    if (made)
        if (Arrow* a = made->getComponent<Arrow>()) a->arrowOwner = object().ref();
    addArrowForce = true;
    co_await wait(kShotLock);
    shooting = false;
}

void Archer::lateUpdate() {
    if (!addArrowForce || !newArrow || !arrowSpawner) return;
    if (Unit* u = object().getComponent<Unit>())
        if (Rigidbody* body = newArrow->getComponent<Rigidbody>())
            body->addForce(object().rotation() * u->arrowForce, ForceMode::Force);
    addArrowForce = false;
}

} // namespace cb
