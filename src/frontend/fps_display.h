#pragma once
// The frame rate display of the settings menu: a small label with the frames drawn per second
// and the time of one frame, for players who tune the quality settings against their machine.
// Off by default; the player's choice is stored under "showFps" when its control changes and
// applied with its control set when the scene starts. The rate is counted in frames per second
// of real time (the frames' unscaled times, so a paused battle still shows it) and written once
// every `sampleSeconds`.
// Relies on: `label` (the object shown or hidden, with a text in it) and an optional `dropdown`
// (option 0 hidden, 1 shown), scene data.

#include "platform/core/game.h"

namespace cb {

class FpsDisplay : public Component {
public:
    static constexpr const char* kKind = "FpsDisplay";
    static void describe(Describer<FpsDisplay>& d);

    Ref<SceneObject> label;
    Ref<SceneObject> dropdown;
    float sampleSeconds = 0.5f;

    // 0 hides the display, 1 shows it; other values hide it.
    void SetFpsDisplay(int32_t shown);

    void start() override;
    void update() override;

    // The label's text for `frames` frames drawn in `seconds`.
    static std::string textFor(int32_t frames, double seconds);

private:
    void show(bool on);
    int32_t frames_ = 0;
    double seconds_ = 0;
};

} // namespace cb
