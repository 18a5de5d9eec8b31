#pragma once
// The desktop battle camera's mouse: the wheel zooms toward the ground point in the middle of the
// view (the camera settings' zoom speed, in world units along the view a wheel notch, between the
// height bounds of the camera's CameraBorderRestrict), and a held right or middle button dragged
// over the field looks about: sideways turns the camera about the vertical where it stands, up
// and down tilts its view, both by the settings' mouse sensitivity (a tenth of a degree a pixel
// at 1) with the tilt kept between `leastTilt` and the settings' pitch limit. A drag or a wheel
// turn that begins over the interface is the interface's. With a zoom speed or sensitivity of 0
// (nothing set) the wheel or the drag does nothing.

#include "platform/core/game.h"

namespace cb {

class CameraMouseControl : public Component {
public:
    static constexpr const char* kKind = "CameraMouseControl";
    static void describe(Describer<CameraMouseControl>& d);

    float leastTilt = 15;  // degrees below the horizon the view keeps at least while looking

    void update() override;

    // One wheel movement of `notches` (positive: toward the ground).
    void zoom(float notches);
    // One drag of the look by a screen movement in pixels.
    void look(Vec2 pixels);

    static constexpr float kDegreesPerPixel = 0.1f;
    static constexpr float kLowestHeight = 4;  // without height bounds, the zoom stops this high

private:
    bool looking_ = false;
    Vec2 lastPointer_;
};

} // namespace cb
