#pragma once
// Shifts an interface element sideways when it starts, and again whenever the screen changes
// size, to suit the screen's aspect ratio:
// a little outwards on screens wider than 5:3 (up to 16:9), inwards on narrower ones (down to
// 1.3), not at all on 5:3, on the widest screens or below 1.3. "Outwards" and "inwards" are
// judged from the element's x measured from its parent's centre (an element anchored to the
// parent's left edge lies left of the centre whatever its anchored x); the shift is in the
// element's own layout units, added to its anchored position.

#include "platform/core/game.h"
#include "platform/ui/canvas.h"

namespace cb {

class fixButtonPositionOnAllResolutions : public Component {
public:
    static constexpr const char* kKind = "fixButtonPositionOnAllResolutions";
    static void describe(Describer<fixButtonPositionOnAllResolutions>& d);

    float positionFix = 0;      // the shift applied (signed)
    float initialPosition = 0;  // the element's local x before the shift, from the parent's centre

    void start() override;
    // A window resized to another aspect shifts the element anew, from where it stood unshifted.
    void screenChanged(const ScreenChange& change) override;

    // The shift for an element at local x `x0` on a screen of aspect `aspect` (width / height).
    static float shiftFor(float aspect, float x0);
    // The local x of an element's pivot from its parent's centre, for a parent `parentWidth`
    // layout units wide.
    static float xFromParentCentre(const RectTransform& rt, float parentWidth);

private:
    void place();
};

} // namespace cb
