#include "battle/arrow.h"

#include "battle/missile_flights.h"
#include "common/names.h"
#include "platform/world/physics.h"

namespace cb {

Rigidbody* Arrow::rb() const { return rb_.get(); }

void Arrow::takeOwner() {
    if (tookOwner_) return;
    tookOwner_ = true;
    if (SceneObject* owner = arrowOwner.get()) archerTag_ = owner->tag();
    rb_ = Ref<Rigidbody>(object().getComponent<Rigidbody>());
}

void Arrow::awake() {
    // Its touches are found by the battle's missile tests rather than by a trigger in the
    // physics world (see missile_flights.h).
    MissileFlights::install(game()).add(*this);
}

void Arrow::start() {
    takeOwner();
    world().destroy(object(), kLifeTime);
}

void Arrow::update() {
    // Point along the flight.
    if (Rigidbody* body = rb_.get()) object().lookAt(object().position() + body->velocity);
}

void Arrow::leavePhysics() {
    // A stuck arrow only hangs in the soldier until it fades: it has nothing left to meet, and a
    // trigger carried about by a walking soldier would be tested at every physics step of its
    // remaining life. Switched off now, the body and the collider are out of the simulation
    // before its next step, and go with the frame's removals.
    if (left_) return;  // a second touch in the same step
    left_ = true;
    if (Rigidbody* body = object().getComponent<Rigidbody>()) {
        body->velocity = {};
        body->setEnabled(false);
        world().destroy(*body);
    }
    rb_ = {};
    // destroy() only marks: the list stays as it is while walked.
    for (const auto& c : object().components())
        if (auto* collider = dynamic_cast<Collider*>(c.get())) {
            collider->setEnabled(false);
            world().destroy(*collider);
        }
}

void Arrow::onTriggerEnter(SceneObject& other) {
    // The physics step can report a touch before the arrow's first start step (it is placed in a
    // frame step and the step follows); the owner's side is taken then, so that the arrow never
    // sticks into its own archer.
    takeOwner();
    const std::string& tag = other.tag();
    if ((tag == names::kEnemy || tag == names::kKnight) && tag != archerTag_) {
        leavePhysics();
        object().setParent(&other);
    } else if (tag == names::kBattleGround) {
        world().destroy(object());
    }
}

} // namespace cb
