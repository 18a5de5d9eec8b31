/*
 * Publishes the roaming box's middle and size as described fields; their defaults stand in the
 * header.
 */
#include "campaign/walk_area.h"
#include "platform/core/reflection.h"

namespace cb {

void WalkArea::describe(Describer<WalkArea>& d) {
    d.field("center", &WalkArea::center, "middle of the roaming box, world units")
        .field("area", &WalkArea::area, "horizontal size (x, z) and height of the band searched for ground (y)");
}

} // namespace cb
