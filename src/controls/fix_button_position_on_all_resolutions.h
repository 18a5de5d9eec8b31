#pragma once
// Shifts an interface element sideways once, when it starts, to suit the screen's aspect ratio:
// a little outwards on screens wider than 5:3 (up to 16:9), inwards on narrower ones (down to
// 1.3), not at all on 5:3, on the widest screens or below 1.3. The shift is in the element's own
// layout units, along its local x (its anchored position).

#include "platform/core/game.h"

namespace cb {

class fixButtonPositionOnAllResolutions : public Component {
public:
    static constexpr const char* kKind = "fixButtonPositionOnAllResolutions";
    static void describe(Describer<fixButtonPositionOnAllResolutions>& d);

    float positionFix = 0;      // the shift applied (signed)
    float initialPosition = 0;  // the element's local x before the shift

    void start() override;

    // The shift for an element at local x `x0` on a screen of aspect `aspect` (width / height).
    static float shiftFor(float aspect, float x0);
};

} // namespace cb
