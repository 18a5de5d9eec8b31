/*
 * Polls the slider through show() and writes its value, formatted as text, to the Text on this
 * component's own object.
 */
#include "frontend/slider_readout.h"

#include "platform/core/reflection.h"
#include "platform/ui/graphics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace cb {

void SliderReadout::describe(Describer<SliderReadout>& d) {
    d.field("slider", &SliderReadout::slider, "the slider whose value is shown")
        .field("decimals", &SliderReadout::decimals, "decimals shown, 0 to 4");
}

std::string SliderReadout::format(float value, int32_t decimals) {
    if (!std::isfinite(value)) return "-";
    char buffer[32];
    // Decimals outside 0 to 4 are clamped, so 7 prints 2.5 as "2.5000".
    std::snprintf(buffer, sizeof buffer, "%.*f", std::clamp(decimals, 0, 4), static_cast<double>(value));
    return buffer;
}

void SliderReadout::show() {
    const Slider* s = slider.get();
    Text* text = object().getComponent<Text>();
    if (!s || !text) return;
    // any_ lets the first value through: a slider starting at 0 equals shown_'s initial 0 and
    // would otherwise stay unwritten.
    if (any_ && s->value == shown_) return;
    shown_ = s->value;
    any_ = true;
    text->setText(format(shown_, decimals));
}

} // namespace cb
