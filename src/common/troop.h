#pragma once
// One roster entry: a troop kind the player can deploy, its price and its unit button. Both
// battles keep their roster as a list of these; the roster index is the troop kind's identity.

#include "platform/core/describer.h"
#include "platform/core/field_types.h"

#include <cstdint>

namespace cb {

struct Troop {
    static void describe(Describer<Troop>& d);
    TemplateRef deployableTroops;   // the troop kind; its soldier component is on it or a child
    int32_t troopCosts = 100;       // gold price of one deployment
    PictureRef buttonImage;         // picture on its unit button
    Ref<SceneObject> button;        // the unit button built for it; empty without one (run-time)
};

} // namespace cb
