#include "campaign/archer.h"
#include "platform/core/reflection.h"

#include "battle/launch_force.h"
#include "campaign/character.h"

namespace cb {

void archer::describe(Describer<archer>& d) {
    d.field("arrow", &archer::arrow, "the shot arrow: an Arrow with a Rigidbody and a trigger collider")
        .field("arrowSpawner", &archer::arrowSpawner, "point and rotation at which shot arrows appear")
        .field("animationArrow", &archer::animationArrow, "the arrow held on the bow while it is drawn");
}

std::optional<Vec3> archer::launchForce() {
    SceneObject& self = object();
    Character* soldier = self.getComponent<Character>();
    if (!soldier) return std::nullopt;
    SceneObject* target = soldier->currentTarget.get();
    // The enemy it is after whether or not it fights it, else the castle part it marches on.
    const Vec3 aim = target ? target->position() : soldier->castleAttackPosition;
    shootingForce_ = distance(self.position(), aim);
    return arrowLaunchForce(self.position(), aim);
}

} // namespace cb
