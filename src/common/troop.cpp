/*
 * Describes a roster entry's data fields to the reflection layer; the run-time button reference is
 * left out, and the price is held between 0 and kMaxGold.
 */
#include "common/troop.h"

#include "common/amounts.h"
#include "platform/core/reflection.h"

namespace cb {

void Troop::describe(Describer<Troop>& d) {
    d.field("deployableTroops", &Troop::deployableTroops, "the troop kind's template")
        .field("troopCosts", &Troop::troopCosts, "gold price of one deployment")
        .within(0, kMaxGold)
        .field("buttonImage", &Troop::buttonImage, "picture on its unit button");
}

} // namespace cb
