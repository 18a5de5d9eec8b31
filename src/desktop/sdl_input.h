#pragma once
// Input from SDL's events: the mouse (origin bottom-left, in pixels of the window's drawable
// area), keys by the names the game uses, the "Horizontal" and "Vertical" axes from the arrow
// keys, WASD and a game controller's left stick, typed text, and the fingers of a touch screen.
// With `mouseAsTouch` (the --touch layout) the left mouse button is the first finger instead of a
// mouse button.
//
// Events arrive between frames through handle(); feed() hands the frame's changes to the game at
// the start of its next frame.

#include "platform/core/input.h"

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

namespace cb::desktop {

class SdlInput final : public InputSource {
public:
    struct Options {
        bool mouseAsTouch = false;
        float stickDeadZone = 0.2f;  // of the stick's full travel
    };

    explicit SdlInput(Options options) : options_(options) {}
    ~SdlInput() override;
    SdlInput(const SdlInput&) = delete;
    SdlInput& operator=(const SdlInput&) = delete;

    // The window's size in its own points and its drawable size in pixels (they differ on high
    // density screens).
    void setWindowSize(int pointsWidth, int pointsHeight, int pixelWidth, int pixelHeight);
    // The left mouse button becomes the first finger, or a mouse button again, as the game's
    // layout changes; a press held across the change is let go first, so nothing stays down.
    void setMouseAsTouch(bool on);

    void handle(const SDL_Event& e);
    void feed(Input& input) override;

    // The game's name of a key, empty for keys it does not name.
    static std::string keyName(SDL_Keycode key);

private:
    struct Change {
        enum Kind { PressMouse, ReleaseMouse, PressKey, ReleaseKey, Scroll, Type, ReleaseAll } kind;
        int button = 0;
        float amount = 0;
        std::string text;
    };
    struct Finger {
        int64_t source = 0;   // SDL's finger id, or kMouseFinger
        int id = 0;           // the game's finger id: the lowest free from 0
        Vec2 position;
        Vec2 fedPosition;     // where the game last saw it
        bool beganFed = false;
        bool moved = false;
        bool lifted = false;
    };
    static constexpr int64_t kMouseFinger = -1;
    bool leftHeld_ = false;  // the left button is down as a mouse button

    Vec2 toPixels(float pointX, float pointY) const;
    void fingerDown(int64_t source, Vec2 at);
    void fingerMove(int64_t source, Vec2 at);
    void fingerUp(int64_t source, Vec2 at);
    float stick(int16_t raw) const;

    Options options_;
    std::vector<Change> changes_;
    std::vector<Finger> fingers_;
    Vec2 mouse_;
    float scaleX_ = 1, scaleY_ = 1;
    int pixelHeight_ = 720;
    int pixelWidth_ = 1280;
    float stickX_ = 0, stickY_ = 0;
    std::vector<SDL_GameController*> controllers_;
};

} // namespace cb::desktop
