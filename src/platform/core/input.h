#pragma once
// Input: mouse buttons and position, keys by name, named axes, touches and typed text, as the
// game sees them during one frame. A source (the scripted one headless, the window's on the
// desktop) feeds the changes at the start of every frame.
//
// Screen points are in pixels of the current screen size with the origin at the bottom-left.

#include "platform/core/math.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace cb {

struct Screen {
    int width = 1280;
    int height = 720;
};

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
    int fingerId = 0;
    Vec2 position;
    Vec2 deltaPosition;  // movement since the previous frame
    TouchPhase phase = TouchPhase::Began;
};

class Input;

// Where input comes from. `feed` is called once per frame, after last frame's edges are cleared.
class InputSource {
public:
    virtual ~InputSource() = default;
    virtual void feed(Input& input) = 0;
};

class Input {
public:
    static constexpr int kMouseButtons = 3;  // 0 left (primary), 1 right, 2 middle

    // Reading (game code)
    bool mouseButtonDown(int b) const { return valid(b) && mouse_[b].down; }   // went down this frame
    bool mouseButton(int b) const { return valid(b) && mouse_[b].held; }       // held now
    bool mouseButtonUp(int b) const { return valid(b) && mouse_[b].up; }       // released this frame
    Vec2 mousePosition() const { return mousePosition_; }
    float scrollDelta() const { return scroll_; }

    // Keys by name: "space", "escape", "return", "a" ... "z", "0" ... "9", "left", "right", "up",
    // "down", "left shift" and so on, lower case.
    bool keyDown(std::string_view name) const { return find(name).down; }
    bool key(std::string_view name) const { return find(name).held; }
    bool keyUp(std::string_view name) const { return find(name).up; }
    bool anyKeyDown() const;

    // Named axes ("Horizontal", "Vertical") in -1 ... 1: the device's value, or, when that reads
    // 0, a virtual axis of the same name (set by on-screen joysticks).
    float axis(std::string_view name) const;
    void setVirtualAxis(std::string_view name, float value);

    int touchCount() const { return static_cast<int>(touches_.size()); }
    const Touch& touch(int i) const { return touches_.at(static_cast<size_t>(i)); }
    const std::vector<Touch>& touches() const { return touches_; }

    // Characters typed this frame (for text input fields).
    const std::string& typedText() const { return typed_; }

    // Feeding (sources)
    void beginFrame();
    void pressMouse(int b);
    void releaseMouse(int b);
    void moveMouse(Vec2 screenPoint) { mousePosition_ = screenPoint; }
    void scroll(float delta) { scroll_ += delta; }
    void pressKey(std::string_view name);
    void releaseKey(std::string_view name);
    // A press of this frame that a shortcut of the device has taken: the key reads as held but not
    // as gone down, so no frame step acts on it as well.
    void takeKeyDown(std::string_view name);
    void setAxis(std::string_view name, float value);
    // The touches of this frame; phases and movement are the source's to give.
    void setTouches(std::vector<Touch> touches) { touches_ = std::move(touches); }
    void type(std::string_view text) { typed_ += text; }
    // Lets go of every held button and key (focus lost, scene reset by a test).
    void releaseAll();

private:
    struct ButtonState {
        bool down = false, held = false, up = false;
    };
    struct StringHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    static bool valid(int b) { return b >= 0 && b < kMouseButtons; }
    const ButtonState& find(std::string_view name) const;

    ButtonState mouse_[kMouseButtons];
    Vec2 mousePosition_;
    float scroll_ = 0;
    std::unordered_map<std::string, ButtonState, StringHash, std::equal_to<>> keys_;
    std::unordered_map<std::string, float, StringHash, std::equal_to<>> axes_;
    std::unordered_map<std::string, float, StringHash, std::equal_to<>> virtualAxes_;
    std::vector<Touch> touches_;
    std::string typed_;
};

// The named axes that held keys drive, one mapping for every input source (the desktop's and the
// scripted one): "Horizontal" is +1 while "right" or "d" is held and -1 while "left" or "a" is,
// "Vertical" +1 for "up" or "w" and -1 for "down" or "s"; both directions held, or neither, is 0.
inline constexpr std::string_view kHorizontalAxis = "Horizontal";
inline constexpr std::string_view kVerticalAxis = "Vertical";
struct KeyAxis {
    std::string_view name;
    std::string_view positive[2];
    std::string_view negative[2];
};
std::span<const KeyAxis> keyAxes();
// The axis's value from the keys held now: -1, 0 or 1.
float keyAxisValue(const Input& input, const KeyAxis& axis);

// Input from a script (headless runs, tests): changes queued now are fed at the start of the
// next frame. Held buttons and keys stay held until released, and held keys drive the key axes
// (keyAxes) as they do on the desktop.
class ScriptedInput final : public InputSource {
public:
    void queue(std::function<void(Input&)> change) { queued_.push_back(std::move(change)); }
    void feed(Input& input) override;
    bool idle() const { return queued_.empty(); }

private:
    std::vector<std::function<void(Input&)>> queued_;
};

} // namespace cb
