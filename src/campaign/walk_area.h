#pragma once
// The box in which soldiers with nothing left to fight roam. One per battle scene; a scene without
// one leaves free soldiers standing.

#include "platform/core/game.h"

namespace cb {

class WalkArea : public Component {
public:
    static constexpr const char* kKind = "WalkArea";
    static void describe(Describer<WalkArea>& d);

    Vec3 center;                // world point at the middle of the box
    Vec3 area{20, 10, 20};      // x and z: horizontal extent; y: height of the band searched for ground
};

} // namespace cb
