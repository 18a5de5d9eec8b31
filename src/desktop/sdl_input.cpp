/*
 * Turns SDL events into the game's per-frame input. handle() converts events as they arrive:
 * buttons, keys, text and scrolling are queued in changes_, while the mouse position, stick values
 * and fingers are kept as current state. feed() then replays the queue in arrival order, passes on
 * the current state and builds the frame's touch list. Screen touches, and the left mouse button
 * when it acts as one, share fingers_, where a finger stays until feed() has reported it Ended.
 * Positions depend on setWindowSize() for the scale and the flip to a bottom-left origin.
 */
#include "desktop/sdl_input.h"

#include <algorithm>
#include <cmath>

namespace cb::desktop {

namespace {

// Right is 1 and middle is 2, unlike SDL's own order. Other buttons give -1, which handle() drops.
int mouseButton(uint8_t sdlButton) {
    switch (sdlButton) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    default: return -1;
    }
}

} // namespace

// The controllers in the list are owned here. Unplugged ones were closed and erased in handle(),
// so none is closed twice.
SdlInput::~SdlInput() {
    for (auto* c : controllers_) SDL_GameControllerClose(c);
}

std::string SdlInput::keyName(SDL_Keycode k) {
    // The range tests rely on SDL giving letters, digits, F1 to F12 and keypad 1 to 9 consecutive
    // codes. Keypad 0 comes after 9 there, so it has its own case below.
    if (k >= SDLK_a && k <= SDLK_z) return std::string(1, static_cast<char>('a' + (k - SDLK_a)));
    if (k >= SDLK_0 && k <= SDLK_9) return std::string(1, static_cast<char>('0' + (k - SDLK_0)));
    if (k >= SDLK_F1 && k <= SDLK_F12) return std::string("f").append(std::to_string(1 + (k - SDLK_F1)));
    if (k >= SDLK_KP_1 && k <= SDLK_KP_9) return std::string("[").append(1, static_cast<char>('1' + (k - SDLK_KP_1))).append("]");
    switch (k) {
    case SDLK_SPACE: return "space";
    case SDLK_ESCAPE: return "escape";
    case SDLK_RETURN: return "return";
    case SDLK_KP_ENTER: return "enter";
    case SDLK_BACKSPACE: return "backspace";
    case SDLK_TAB: return "tab";
    case SDLK_DELETE: return "delete";
    case SDLK_INSERT: return "insert";
    case SDLK_HOME: return "home";
    case SDLK_END: return "end";
    case SDLK_PAGEUP: return "page up";
    case SDLK_PAGEDOWN: return "page down";
    case SDLK_LEFT: return "left";
    case SDLK_RIGHT: return "right";
    case SDLK_UP: return "up";
    case SDLK_DOWN: return "down";
    case SDLK_LSHIFT: return "left shift";
    case SDLK_RSHIFT: return "right shift";
    case SDLK_LCTRL: return "left ctrl";
    case SDLK_RCTRL: return "right ctrl";
    case SDLK_LALT: return "left alt";
    case SDLK_RALT: return "right alt";
    case SDLK_KP_0: return "[0]";
    case SDLK_KP_PLUS: return "[+]";
    case SDLK_KP_MINUS: return "[-]";
    case SDLK_KP_MULTIPLY: return "[*]";
    case SDLK_KP_DIVIDE: return "[/]";
    case SDLK_KP_PERIOD: return "[.]";
    case SDLK_MINUS: return "-";
    case SDLK_EQUALS: return "=";
    case SDLK_LEFTBRACKET: return "[";
    case SDLK_RIGHTBRACKET: return "]";
    case SDLK_SEMICOLON: return ";";
    case SDLK_QUOTE: return "'";
    case SDLK_BACKQUOTE: return "`";
    case SDLK_BACKSLASH: return "\\";
    case SDLK_COMMA: return ",";
    case SDLK_PERIOD: return ".";
    case SDLK_SLASH: return "/";
    // The back button of phones arrives as this key; the game treats it as escape.
    case SDLK_AC_BACK: return "escape";
    default: return {};
    }
}

void SdlInput::setWindowSize(int pointsWidth, int pointsHeight, int pixelWidth, int pixelHeight) {
    // At least 1, so that a minimised window with no area still leaves valid clamp ranges for
    // fingers.
    pixelWidth_ = std::max(1, pixelWidth);
    pixelHeight_ = std::max(1, pixelHeight);
    // Pixels per window point: 2560 pixels over 1280 points gives 2. A size of 0 points falls back
    // to 1 instead of dividing by zero.
    scaleX_ = pointsWidth > 0 ? static_cast<float>(pixelWidth_) / static_cast<float>(pointsWidth) : 1.0f;
    scaleY_ = pointsHeight > 0 ? static_cast<float>(pixelHeight_) / static_cast<float>(pointsHeight) : 1.0f;
}

Vec2 SdlInput::toPixels(float pointX, float pointY) const {
    // SDL counts rows from the top; the game from the bottom, so the top row is height - 1.
    return {pointX * scaleX_, static_cast<float>(pixelHeight_ - 1) - pointY * scaleY_};
}

float SdlInput::stick(int16_t raw) const {
    // The raw range is lopsided: -32768 / 32767 is just below -1, so it is cut to -1.
    float v = std::max(-1.0f, static_cast<float>(raw) / 32767.0f);
    if (std::abs(v) < options_.stickDeadZone) return 0;
    // Rescaled so that the value starts from 0 at the dead zone's edge.
    float sign = v < 0 ? -1.0f : 1.0f;
    // With a dead zone of 0.2, a push of 0.6 gives (0.6 - 0.2) / 0.8 = 0.5, and full travel still
    // gives 1.
    return sign * (std::abs(v) - options_.stickDeadZone) / (1 - options_.stickDeadZone);
}

void SdlInput::fingerDown(int64_t source, Vec2 at) {
    // A finger that SDL reuses before its lift was seen: treat it as lifted, then a new one.
    for (auto& f : fingers_)
        if (f.source == source && !f.lifted) f.lifted = true;
    // Lifted fingers still in the list keep their id until their Ended is fed, so a new finger
    // cannot take it early. With 0 and 2 in use the new one gets 1.
    int id = 0;
    while (std::any_of(fingers_.begin(), fingers_.end(), [id](const Finger& f) { return f.id == id; })) ++id;
    Finger f;
    f.source = source;
    f.id = id;
    f.position = f.fedPosition = at;
    fingers_.push_back(f);
}

void SdlInput::fingerMove(int64_t source, Vec2 at) {
    for (auto& f : fingers_)
        if (f.source == source && !f.lifted) {
            f.position = at;
            f.moved = true;
        }
}

void SdlInput::fingerUp(int64_t source, Vec2 at) {
    for (auto& f : fingers_)
        if (f.source == source && !f.lifted) {
            if (!(at == f.position)) f.moved = true;
            // The lift's place is stored first-hand, so the Ended touch carries the final position
            // and the last bit of movement.
            f.position = at;
            f.lifted = true;
        }
}

void SdlInput::setMouseAsTouch(bool on) {
    if (on == options_.mouseAsTouch) return;
    // The release is queued, not sent, so it reaches the game after the press that may still be
    // waiting in the same queue.
    if (on && leftHeld_) changes_.push_back({Change::ReleaseMouse, 0});
    // Does nothing when the mouse finger is not down; otherwise the game sees it end in a coming
    // feed().
    if (!on) fingerUp(kMouseFinger, mouse_);
    leftHeld_ = false;
    options_.mouseAsTouch = on;
}

void SdlInput::handle(const SDL_Event& e) {
    switch (e.type) {
    case SDL_MOUSEMOTION:
        if (e.motion.which == SDL_TOUCH_MOUSEID) break;  // SDL's copy of a finger: the finger counts
        mouse_ = toPixels(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y));
        if (options_.mouseAsTouch && (e.motion.state & SDL_BUTTON_LMASK)) fingerMove(kMouseFinger, mouse_);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        if (e.button.which == SDL_TOUCH_MOUSEID) break;
        int b = mouseButton(e.button.button);
        if (b < 0) break;
        mouse_ = toPixels(static_cast<float>(e.button.x), static_cast<float>(e.button.y));
        bool down = e.type == SDL_MOUSEBUTTONDOWN;
        if (options_.mouseAsTouch && b == 0) {
            if (down) fingerDown(kMouseFinger, mouse_);
            else fingerUp(kMouseFinger, mouse_);
            break;
        }
        // Tracked only while the button acts as a mouse button, so that setMouseAsTouch() knows
        // whether a release is owed.
        if (b == 0) leftHeld_ = down;
        changes_.push_back({down ? Change::PressMouse : Change::ReleaseMouse, b});
        break;
    }
    case SDL_MOUSEWHEEL:
        // A flipped wheel reports reversed values; negating them gives the same sign whatever the
        // system's scrolling direction.
        changes_.push_back({Change::Scroll, 0, static_cast<float>(e.wheel.y) * (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f)});
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        // A held key sends repeated key-down events; only the first press is passed on.
        if (e.key.repeat) break;
        std::string name = keyName(e.key.keysym.sym);
        if (name.empty()) break;
        changes_.push_back({e.type == SDL_KEYDOWN ? Change::PressKey : Change::ReleaseKey, 0, 0, std::move(name)});
        break;
    }
    case SDL_TEXTINPUT: changes_.push_back({Change::Type, 0, 0, e.text.text}); break;
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
        // Finger positions come in fractions of the window, from the top-left; the edges stay on it.
        float w = static_cast<float>(pixelWidth_), h = static_cast<float>(pixelHeight_);
        // On a window 1280 by 720, x = 1.0 would give 1280 and is held at 1279, while y = 0 gives
        // the top row, 719.
        Vec2 at{std::clamp(e.tfinger.x * w, 0.0f, w - 1), std::clamp(h - 1 - e.tfinger.y * h, 0.0f, h - 1)};
        if (e.type == SDL_FINGERDOWN) fingerDown(e.tfinger.fingerId, at);
        else if (e.type == SDL_FINGERMOTION) fingerMove(e.tfinger.fingerId, at);
        else fingerUp(e.tfinger.fingerId, at);
        break;
    }
    case SDL_CONTROLLERDEVICEADDED:
        if (SDL_GameController* c = SDL_GameControllerOpen(e.cdevice.which)) controllers_.push_back(c);
        break;
    case SDL_CONTROLLERDEVICEREMOVED:
        std::erase_if(controllers_, [&](SDL_GameController* c) {
            // On removal SDL's `which` is the joystick's instance id, whereas on arrival it is a
            // device index, so the two cannot be compared directly.
            if (SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c)) != e.cdevice.which) return false;
            SDL_GameControllerClose(c);
            return true;
        });
        // A removed stick sends no return to centre, so its last value would go on steering.
        if (controllers_.empty()) stickX_ = stickY_ = 0;
        break;
    case SDL_CONTROLLERAXISMOTION:
        if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX) stickX_ = stick(e.caxis.value);
        else if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY) stickY_ = -stick(e.caxis.value);  // SDL's y points down
        break;
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
            // Keys let go while another window has the focus would otherwise stay held.
            changes_.push_back({Change::ReleaseAll});
            for (auto& f : fingers_) f.lifted = true;
        }
        break;
    default: break;
    }
}

// The queue has to be replayed before the axes are read, because keyAxisValue() looks at the keys
// held in `in`, including those pressed this frame.
void SdlInput::feed(Input& in) {
    for (auto& c : changes_) {
        switch (c.kind) {
        case Change::PressMouse: in.pressMouse(c.button); break;
        case Change::ReleaseMouse: in.releaseMouse(c.button); break;
        case Change::PressKey: in.pressKey(c.text); break;
        case Change::ReleaseKey: in.releaseKey(c.text); break;
        case Change::Scroll: in.scroll(c.amount); break;
        case Change::Type: in.type(c.text); break;
        case Change::ReleaseAll: in.releaseAll(); break;
        }
    }
    changes_.clear();
    in.moveMouse(mouse_);

    // Held keys win over the stick on each axis.
    for (const KeyAxis& a : keyAxes()) {
        float keys = keyAxisValue(in, a);
        float stick = a.name == kHorizontalAxis ? stickX_ : a.name == kVerticalAxis ? stickY_ : 0.0f;
        in.setAxis(a.name, keys != 0 ? keys : stick);
    }

    // A finger is reported Began in the frame after it touched down, even when it was lifted
    // again before that frame: its Ended follows one frame later, so no tap is lost.
    std::vector<Touch> touches;
    for (auto& f : fingers_) {
        Touch t;
        t.fingerId = f.id;
        t.position = f.position;
        // Movement since the last feed(), however many motion events came between, because
        // fedPosition changes only here and at touch-down.
        t.deltaPosition = f.position - f.fedPosition;
        if (!f.beganFed) {
            t.phase = TouchPhase::Began;
            t.deltaPosition = {};
            f.beganFed = true;
        } else if (f.lifted) {
            t.phase = TouchPhase::Ended;
        } else {
            t.phase = f.moved ? TouchPhase::Moved : TouchPhase::Stationary;
        }
        f.fedPosition = f.position;
        f.moved = false;
        touches.push_back(t);
    }
    // Removes only fingers whose Ended is in this frame's list. One that was tapped and lifted
    // between two frames has just been fed as Began, so it must stay for the next feed() to end
    // it.
    std::erase_if(fingers_, [&](const Finger& f) {
        return f.lifted && std::any_of(touches.begin(), touches.end(), [&](const Touch& t) { return t.fingerId == f.id && t.phase == TouchPhase::Ended; });
    });
    in.setTouches(std::move(touches));
}

} // namespace cb::desktop
