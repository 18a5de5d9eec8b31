/*
 * Reshapes the joystick's output after each drag: afterDrag reads the raw value, passes each axis
 * through shape(), applies the reversal for the stored camera setting and overwrites the virtual
 * axes.
 */
#include "controls/sensitive_joystick.h"

#include "common/pref_keys.h"
#include "platform/core/game.h"
#include "platform/core/reflection.h"

#include <cmath>

namespace cb {

void SensitiveJoystick::describe(Describer<SensitiveJoystick>& d) {
    describeJoystick(d);
    d.field("SensitivityCurve", &SensitiveJoystick::SensitivityCurve, "response over 0 ... 1 of each axis's size");
}

float SensitiveJoystick::shape(float x) const {
    if (!std::isfinite(x)) return 0;
    const float sign = x < 0 ? -1.0f : 1.0f;
    // The curve sees only the size, so one curve serves both directions. With an identity curve,
    // -0.5 stays -0.5.
    const float v = sign * SensitivityCurve.evaluate(std::abs(x));
    return std::isfinite(v) ? v : 0.0f;
}

void SensitiveJoystick::afterDrag(const PointerEvent&) {
    Game* g = world().game();
    if (!g) return;
    const Vec2 raw = value();
    float h = shape(raw.x), v = shape(raw.y);
    // Any stored value other than 1 reverses both axes.
    if (g->prefs().getInt(std::string(keys::kCamera)) != 1) {
        h = -h;
        v = -v;
    }
    Input& in = g->input();
    if (axesToUse != JoystickAxes::OnlyVertical && !horizontalAxisName.empty()) in.setVirtualAxis(horizontalAxisName, h);
    if (axesToUse != JoystickAxes::OnlyHorizontal && !verticalAxisName.empty()) in.setVirtualAxis(verticalAxisName, v);
}

} // namespace cb
