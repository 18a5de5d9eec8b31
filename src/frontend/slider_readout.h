#pragma once
// Shows a slider's value as text beside it, with a fixed number of decimals, rewritten only when
// the value changes.

#include "platform/core/game.h"
#include "platform/ui/controls.h"

#include <string>

namespace cb {

class SliderReadout : public Component {
public:
    static constexpr const char* kKind = "SliderReadout";
    static void describe(Describer<SliderReadout>& d);

    Ref<Slider> slider;    // the slider read
    int32_t decimals = 1;  // 0 to 4

    void start() override { show(); }
    void update() override { show(); }
    // The text shown for a value.
    static std::string format(float value, int32_t decimals);

private:
    void show();
    float shown_ = 0;
    bool any_ = false;
};

} // namespace cb
