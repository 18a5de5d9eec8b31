/*
 * Keeps what game code reads as input during one frame. Each button and key has a held state that
 * lasts until release, and down and up edges that last until beginFrame clears them. A source then
 * applies its changes through the press, release and axis methods, and the read methods report the
 * result. ScriptedInput is such a source: it replays queued changes and then derives the key axes
 * from the keys held.
 */
#include "platform/core/input.h"

#include <algorithm>

namespace cb {

void Input::beginFrame() {
    // held is left alone, so a button kept pressed goes on reading as held without a new down
    // edge.
    for (auto& m : mouse_) m.down = m.up = false;
    for (auto& [n, k] : keys_) k.down = k.up = false;
    scroll_ = 0;
    typed_.clear();
    // Touches that ended last frame are gone; the rest are stationary until the source says
    // otherwise.
    touches_.erase(std::remove_if(touches_.begin(), touches_.end(),
                                  [](const Touch& t) { return t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled; }),
                   touches_.end());
    for (auto& t : touches_) {
        t.phase = TouchPhase::Stationary;
        t.deltaPosition = {};
    }
}

void Input::pressMouse(int b) {
    // A press of a button already held is ignored, so repeats give no second down edge.
    if (!valid(b) || mouse_[b].held) return;
    mouse_[b].down = true;
    mouse_[b].held = true;
}

void Input::releaseMouse(int b) {
    if (!valid(b) || !mouse_[b].held) return;
    mouse_[b].held = false;
    // down is not cleared, so a press and release fed in the same frame show both edges although
    // held is false.
    mouse_[b].up = true;
}

void Input::pressKey(std::string_view name) {
    auto it = keys_.find(name);
    if (it == keys_.end()) it = keys_.emplace(std::string(name), ButtonState{}).first;
    if (it->second.held) return;
    it->second.down = true;
    it->second.held = true;
}

void Input::releaseKey(std::string_view name) {
    auto it = keys_.find(name);
    // Releasing a key that is not held gives no up edge and adds no entry.
    if (it == keys_.end() || !it->second.held) return;
    it->second.held = false;
    it->second.up = true;
}

bool Input::anyKeyDown() const {
    for (auto& [n, k] : keys_)
        if (k.down) return true;
    for (auto& m : mouse_)
        if (m.down) return true;
    return false;
}

void Input::takeKeyDown(std::string_view name) {
    // held stays set, so the later release still gives its up edge.
    if (auto it = keys_.find(name); it != keys_.end()) it->second.down = false;
}

const Input::ButtonState& Input::find(std::string_view name) const {
    // Static because a reference is returned; a key never pressed reads as all false without being
    // added.
    static const ButtonState none;
    auto it = keys_.find(name);
    return it == keys_.end() ? none : it->second;
}

void Input::setAxis(std::string_view name, float value) {
    value = std::clamp(value, -1.0f, 1.0f);
    auto it = axes_.find(name);
    if (it == axes_.end()) axes_.emplace(std::string(name), value);
    else it->second = value;
}

void Input::setVirtualAxis(std::string_view name, float value) {
    value = std::clamp(value, -1.0f, 1.0f);
    auto it = virtualAxes_.find(name);
    if (it == virtualAxes_.end()) virtualAxes_.emplace(std::string(name), value);
    else it->second = value;
}

float Input::axis(std::string_view name) const {
    auto it = axes_.find(name);
    float v = it == axes_.end() ? 0.0f : it->second;
    // The device wins whenever it is not 0: device -1 with virtual 0.4 gives -1, device 0 with
    // virtual 0.4 gives 0.4.
    if (v != 0) return v;
    auto vi = virtualAxes_.find(name);
    return vi == virtualAxes_.end() ? 0.0f : vi->second;
}

void Input::releaseAll() {
    for (int b = 0; b < kMouseButtons; ++b) releaseMouse(b);
    for (auto& [n, k] : keys_)
        if (k.held) {
            k.held = false;
            k.up = true;
        }
    // Cancelled touches stay readable until the next beginFrame removes them.
    for (auto& t : touches_) t.phase = TouchPhase::Canceled;
}

std::span<const KeyAxis> keyAxes() {
    // Static storage keeps the returned span valid after the call.
    static constexpr KeyAxis kAxes[] = {
        {kHorizontalAxis, {"right", "d"}, {"left", "a"}},
        {kVerticalAxis, {"up", "w"}, {"down", "s"}},
    };
    return kAxes;
}

float keyAxisValue(const Input& input, const KeyAxis& axis) {
    auto held = [&input](const std::string_view (&keys)[2]) { return input.key(keys[0]) || input.key(keys[1]); };
    // Two keys of one direction count once: "right" with "d" gives 1, "right" with "a" gives 1 - 1
    // = 0.
    return (held(axis.positive) ? 1.0f : 0.0f) - (held(axis.negative) ? 1.0f : 0.0f);
}

void ScriptedInput::feed(Input& input) {
    // The queue is moved out first, so a change that queues another one leaves it for the next
    // frame and does not disturb this loop.
    auto changes = std::move(queued_);
    queued_.clear();
    for (auto& c : changes) c(input);
    // Runs after the changes, so a key pressed in this feed moves its axis in the same frame.
    for (const KeyAxis& a : keyAxes()) input.setAxis(a.name, keyAxisValue(input, a));
}

} // namespace cb
