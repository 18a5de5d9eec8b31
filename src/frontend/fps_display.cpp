/*
 * Measures the frame rate over windows of real time and writes it to a label. start() restores the
 * stored choice and SetFpsDisplay() changes it; both go through show(), which clears the counters
 * so that each showing begins a fresh window. update() counts only while the label is active.
 */
#include "frontend/fps_display.h"
#include "platform/core/reflection.h"

#include "common/pref_keys.h"
#include "platform/ui/controls.h"
#include "platform/ui/graphics.h"

#include <cmath>
#include <cstdio>

namespace cb {

void FpsDisplay::describe(Describer<FpsDisplay>& d) {
    d.field("label", &FpsDisplay::label, "the frame rate label, shown or hidden")
        .field("dropdown", &FpsDisplay::dropdown, "drop-down of the display: hidden or shown")
        .field("sampleSeconds", &FpsDisplay::sampleSeconds, "seconds of real time between two readings")
        .operation("SetFpsDisplay", &FpsDisplay::SetFpsDisplay);
}

std::string FpsDisplay::textFor(int32_t frames, double seconds) {
    // Written as !(seconds > 0) so that a NaN time gets the dash as well. 30 frames in 0.5 s give
    // "FPS  60  (16.7 ms)".
    if (frames <= 0 || !(seconds > 0)) return "FPS  -";
    char out[48];
    std::snprintf(out, sizeof out, "FPS  %d  (%.1f ms)", static_cast<int>(std::lround(frames / seconds)), seconds * 1000.0 / frames);
    return out;
}

void FpsDisplay::show(bool on) {
    if (SceneObject* o = label.get()) o->setActive(on);
    frames_ = 0;
    seconds_ = 0;
}

void FpsDisplay::SetFpsDisplay(int32_t shown) {
    show(shown == 1);
    game().prefs().setInt(std::string(keys::kShowFps), shown == 1 ? 1 : 0);
}

void FpsDisplay::start() {
    int32_t shown = game().prefs().getInt(std::string(keys::kShowFps)) == 1 ? 1 : 0;
    show(shown == 1);
    if (SceneObject* o = dropdown.get())
        if (auto* d = o->getComponent<Dropdown>()) d->setValueWithoutNotify(shown);
}

void FpsDisplay::update() {
    SceneObject* o = label.get();
    if (!o || !o->activeSelf()) return;
    ++frames_;
    seconds_ += game().clock().unscaledDeltaTime();
    // An interval that is not finite, or 0.05 s or less, falls back to half a second. The reading
    // divides by the time really gathered, so a window that overruns the interval stays correct.
    const double sample = std::isfinite(sampleSeconds) && sampleSeconds > 0.05f ? sampleSeconds : 0.5;
    if (seconds_ < sample) return;
    setTextOf(*o, textFor(frames_, seconds_));
    frames_ = 0;
    seconds_ = 0;
}

} // namespace cb
