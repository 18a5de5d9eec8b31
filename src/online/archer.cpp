/*
 * Gives the shared bow its launch force, taken from the Unit on the same object, and describes the
 * fields used for shooting.
 */
#include "online/archer.h"

#include "online/unit.h"
#include "platform/core/reflection.h"

namespace cb {

void Archer::describe(Describer<Archer>& d) {
    d.field("arrow", &Archer::arrow, "arrow template: a Rigidbody, cosmetic")
        .field("arrowSpawner", &Archer::arrowSpawner, "launch point")
        .field("animationArrow", &Archer::animationArrow, "arrow shown in the hand")
        .field("shooting", &Archer::shooting_, "")
        .field("addArrowForce", &Archer::addArrowForce_, "");
}

// Read afresh on each call; without a Unit the result is empty, distinct from a zero force.
std::optional<Vec3> Archer::launchForce() {
    if (const Unit* u = object().getComponent<Unit>()) return u->arrowForce;
    return std::nullopt;
}

} // namespace cb
