/*
 * Applies two display preferences to state the whole game shares: the scale factor in
 * InterfaceScale and the colour swaps in RenderSettings. start() loads both from the preferences
 * and sets the controls to match; the two Set operations apply a change first and then store it.
 */
#include "frontend/interface_aids.h"
#include "platform/core/reflection.h"

#include "common/pref_keys.h"
#include "platform/ui/canvas.h"

#include <algorithm>
#include <cmath>

namespace cb {

void InterfaceAids::describe(Describer<InterfaceAids>& d) {
    d.field("scaleSlider", &InterfaceAids::scaleSlider, "slider of the interface scale (0.75 to 2)")
        .field("paletteDropdown", &InterfaceAids::paletteDropdown, "drop-down of the palette: usual or colour-blind")
        .field("colourBlindSwaps", &InterfaceAids::colourBlindSwaps, "the colours the colour-blind palette draws instead")
        .operation("SetInterfaceScale", &InterfaceAids::SetInterfaceScale)
        .operation("SetColourBlindPalette", &InterfaceAids::SetColourBlindPalette);
}

float InterfaceAids::scaleFor(float stored) {
    // The finite test must come before the clamp, because std::clamp hands a NaN back unchanged. A
    // stored 0 gives 1, 0.5 gives 0.75 and 3 gives 2.
    if (!std::isfinite(stored) || stored == 0) return 1;
    return std::clamp(stored, kMinScale, kMaxScale);
}

void InterfaceAids::applyScale(float s) { game().classWide().get<InterfaceScale>().factor = s; }

void InterfaceAids::applyPalette(int32_t palette) {
    auto& swaps = RenderSettings::of(game()).colorSwaps;
    // Only 1 installs the swaps; every other value empties the shared list, which also removes
    // swaps left by an earlier choice.
    if (palette == 1) swaps = colourBlindSwaps;
    else swaps.clear();
}

void InterfaceAids::SetInterfaceScale() {
    Slider* s = scaleSlider.get();
    if (!s) return;
    float v = scaleFor(s->value);
    applyScale(v);
    game().prefs().setFloat(std::string(keys::kInterfaceScale), v);
}

void InterfaceAids::SetColourBlindPalette(int32_t palette) {
    applyPalette(palette);
    game().prefs().setInt(std::string(keys::kColourBlindPalette), palette);
}

void InterfaceAids::start() {
    Prefs& p = game().prefs();
    float scale = scaleFor(p.getFloat(std::string(keys::kInterfaceScale)));
    applyScale(scale);
    // The slider gets the cleaned scale, not the raw stored number, so it agrees with what is
    // drawn.
    if (Slider* s = scaleSlider.get()) s->setValueWithoutNotify(scale);
    int32_t palette = p.getInt(std::string(keys::kColourBlindPalette));
    applyPalette(palette);
    if (SceneObject* o = paletteDropdown.get())
        if (auto* d = o->getComponent<Dropdown>()) d->setValueWithoutNotify(palette);
}

} // namespace cb
