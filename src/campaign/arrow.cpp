#include "campaign/arrow.h"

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

void Arrow::start() {
    takeOwner();
    world().destroy(object(), kLifeTime);
}

void Arrow::update() {
    // Point along the flight.
    if (Rigidbody* body = rb_.get()) object().lookAt(object().position() + body->velocity);
}

void Arrow::onTriggerEnter(SceneObject& other) {
    // The physics step can report a touch before the arrow's first start step (it is placed in a
    // frame step and the step follows); the owner's side is taken then, so that the arrow never
    // sticks into its own archer.
    takeOwner();
    const std::string& tag = other.tag();
    if ((tag == names::kEnemy || tag == names::kKnight) && tag != archerTag_) {
        if (Rigidbody* body = rb_.get()) {
            body->velocity = {};
            body->isKinematic = true;
        }
        object().setParent(&other);
    } else if (tag == names::kBattleGround) {
        world().destroy(object());
    }
}

} // namespace cb
