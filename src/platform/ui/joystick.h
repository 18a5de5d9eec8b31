#pragma once
// The on-screen joystick kit: an interface element that turns a finger (or the mouse) dragging it
// into two named virtual axes in -1 ... 1, read through Input::axis like a device's axes.

#include "platform/core/reflection.h"
#include "platform/ui/pointer_events.h"

#include <string>
#include <string_view>

namespace cb {

enum class JoystickAxes { Both, OnlyHorizontal, OnlyVertical };
std::span<const EnumName<JoystickAxes>> enumNames(JoystickAxes);

// While pressed, each axis is the pointer's displacement from the joystick's resting centre
// divided by movementRange, clamped to -1 ... 1; the element itself (the knob) follows the pointer
// within that range. Letting go sets the axes back to 0 and the knob to rest. One pointer at a
// time: the first one to press it owns it until it lets go.
//
// Subclasses extend it by overriding afterDrag, which runs after the kit's own handling of every
// press and drag movement, with the axes already set. They describe the kit's fields with
// describeJoystick.
// Switching a held joystick off lets go of it at the next frame (the press is cancelled).
class Joystick : public Component,
                 public PointerDownHandler,
                 public DragHandler,
                 public PointerUpHandler,
                 public PointerCancelHandler {
public:
    static constexpr const char* kKind = "Joystick";
    static void describe(Describer<Joystick>& d) { describeJoystick(d); }

    float movementRange = 100;  // canvas units
    JoystickAxes axesToUse = JoystickAxes::Both;
    std::string horizontalAxisName = "Horizontal";
    std::string verticalAxisName = "Vertical";

    // The axes as last set (0 while not pressed).
    Vec2 value() const { return value_; }
    bool held() const { return pointerId_ != kNoPointer; }

    // Lets go: axes to 0, knob back to rest.
    void release();

    void onDestroy() override;
    void onPointerDown(const PointerEvent& e) override;
    void onDrag(const PointerEvent& e) override;
    void onPointerUp(const PointerEvent& e) override;
    void onPointerCancel(const PointerEvent& e) override;

    template <class T>
    static void describeJoystick(Describer<T>& d) {
        d.field("movementRange", &Joystick::movementRange, "canvas units of displacement for a full axis")
            .field("axesToUse", &Joystick::axesToUse)
            .field("horizontalAxisName", &Joystick::horizontalAxisName, "virtual axis set from the x displacement")
            .field("verticalAxisName", &Joystick::verticalAxisName, "virtual axis set from the y displacement")
            .operation("release", &Joystick::release);
    }

protected:
    virtual void afterDrag(const PointerEvent&) {}

private:
    static constexpr int kNoPointer = -1000;
    void follow(Vec2 screenPoint);
    void setAxes(Vec2 v);
    int pointerId_ = kNoPointer;
    Vec2 restCentre_;    // screen pixels, taken at the press
    Vec2 restPosition_;  // the knob's anchoredPosition at rest, taken at the press
    Vec2 unit_{1, 1};    // pixels per canvas unit at the press
    Vec2 value_;
};

// An axis of the current game's input by name: the device's value, or the virtual one that a
// joystick sets when the device reads 0.
float inputAxis(std::string_view name);

} // namespace cb
