/*
 * Turns one pointer's press and drags into two virtual axes and moves the knob to match. A press
 * records the owner, the scale and the rest position, and later moves are measured from those.
 * follow computes the value and setAxes passes it to the game's input; afterDrag comes last, so
 * overrides see the new axes.
 */
#include "platform/ui/joystick.h"

#include "platform/core/game.h"
#include "platform/ui/canvas.h"
#include "platform/ui/graphics.h"
#include "platform/ui/pointer_events.h"

#include <algorithm>
#include <cmath>

namespace cb {

namespace {
constexpr EnumName<JoystickAxes> kAxesNames[] = {
    {JoystickAxes::Both, "Both"}, {JoystickAxes::OnlyHorizontal, "OnlyHorizontal"}, {JoystickAxes::OnlyVertical, "OnlyVertical"}};
} // namespace

std::span<const EnumName<JoystickAxes>> enumNames(JoystickAxes) { return kAxesNames; }

void Joystick::onDestroy() {
    // The virtual axes live in the game's input, so a held value would outlast the component if it
    // were not zeroed.
    if (held()) setAxes({0, 0});
}

void Joystick::onPointerDown(const PointerEvent& e) {
    if (held() || e.button != 0) return;
    pointerId_ = e.pointerId;
    // Not held, so the knob is at rest now (wherever layout or game code last put it). Its
    // offset is in its parent's canvas units, so the range is measured in those too.
    SceneObject* parent = object().parent();
    unit_ = parent ? placementOf(*parent).unit : placementOf(object()).unit;
    if (auto* rt = object().getComponent<RectTransform>()) restPosition_ = rt->anchoredPosition;
    // Must be read before follow moves the knob, or displacement would be measured from the wrong
    // centre.
    restCentre_ = screenRectOf(object()).center();
    follow(e.position);
    afterDrag(e);
}

void Joystick::onDrag(const PointerEvent& e) {
    if (e.pointerId != pointerId_) return;
    follow(e.position);
    afterDrag(e);
}

void Joystick::onPointerUp(const PointerEvent& e) {
    if (e.pointerId == pointerId_) release();
}

void Joystick::onPointerCancel(const PointerEvent& e) {
    if (e.pointerId == pointerId_) release();
}

void Joystick::release() {
    // Without this check, a release with no press would move the knob to an old or default
    // restPosition_.
    if (!held()) return;
    pointerId_ = kNoPointer;
    setAxes({0, 0});
    if (auto* rt = object().getComponent<RectTransform>()) rt->anchoredPosition = restPosition_;
}

void Joystick::follow(Vec2 p) {
    float range = std::isfinite(movementRange) && movementRange > 0 ? movementRange : 1;
    auto axis = [&](float from, float to, float unit) {
        float units = unit > 0 ? (to - from) / unit : 0;
        return std::clamp(units / range, -1.0f, 1.0f);
    };
    // With range 100 and 2 pixels per unit, 100 pixels right is 50 units, so 0.5; 300 pixels
    // clamps to 1. Each axis clamps alone, so a diagonal can reach (1, 1).
    Vec2 v{axis(restCentre_.x, p.x, unit_.x), axis(restCentre_.y, p.y, unit_.y)};
    if (axesToUse == JoystickAxes::OnlyHorizontal) v.y = 0;
    if (axesToUse == JoystickAxes::OnlyVertical) v.x = 0;
    setAxes(v);
    if (auto* rt = object().getComponent<RectTransform>()) rt->anchoredPosition = restPosition_ + v * range;
}

void Joystick::setAxes(Vec2 v) {
    value_ = v;
    Game* g = world().game();
    if (!g) return;
    // An axis excluded by axesToUse, or one with an empty name, is not written, which leaves it
    // free for another joystick.
    if (axesToUse != JoystickAxes::OnlyVertical && !horizontalAxisName.empty()) g->input().setVirtualAxis(horizontalAxisName, v.x);
    if (axesToUse != JoystickAxes::OnlyHorizontal && !verticalAxisName.empty()) g->input().setVirtualAxis(verticalAxisName, v.y);
}

float inputAxis(std::string_view name) { return Game::current().input().axis(name); }

} // namespace cb
