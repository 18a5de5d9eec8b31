#pragma once
// The on-screen joystick with the game's own shaping: after the kit has set its two axes from a
// drag, each value keeps its sign and takes its size from `SensitivityCurve` (so a curve can make
// small pushes finer), and both are reversed while the stored "camera" says the battle camera is
// not in its starting heading, so the stick keeps its meaning on the turned view.

#include "platform/core/curve.h"
#include "platform/ui/joystick.h"

namespace cb {

class SensitiveJoystick : public Joystick {
public:
    static constexpr const char* kKind = "SensitiveJoystick";
    static void describe(Describer<SensitiveJoystick>& d);

    ResponseCurve SensitivityCurve = ResponseCurve::identity();

    // The shaping of one axis value: sign(x) * curve(|x|), with sign 1 for 0.
    float shape(float x) const;

protected:
    void afterDrag(const PointerEvent& e) override;
};

} // namespace cb
