#pragma once
// Interface aids of the settings menu, beside the settings proper: the interface scale (0.75 to
// 2 times every canvas) and a palette for colour-blind players that draws the two sides' colours
// and health bars in colours told apart without red and green. Each is stored under its own key
// ("interfaceScale", "colourBlindPalette") when its control changes, and applied with its control
// set when the scene starts.
// Relies on: `scaleSlider` and `paletteDropdown` (optional), `colourBlindSwaps` (scene data).

#include "platform/core/game.h"
#include "platform/ui/controls.h"
#include "platform/world/effects.h"

#include <vector>

namespace cb {

class InterfaceAids : public Component {
public:
    static constexpr const char* kKind = "InterfaceAids";
    static void describe(Describer<InterfaceAids>& d);

    static constexpr float kMinScale = 0.75f, kMaxScale = 2.0f;

    Ref<Slider> scaleSlider;
    Ref<SceneObject> paletteDropdown;  // option 0 the usual colours, 1 the colour-blind palette
    std::vector<ColorSwap> colourBlindSwaps;

    // The scale a stored value stands for: 0 (nothing stored) is 1, others are clamped.
    static float scaleFor(float stored);

    void SetInterfaceScale();
    void SetColourBlindPalette(int32_t palette);

    void start() override;

private:
    void applyScale(float s);
    void applyPalette(int32_t palette);
};

} // namespace cb
