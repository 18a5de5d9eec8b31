// SDL's events as the game's input: key names, the mouse with its origin at the bottom-left in
// pixels, the movement axes, typed text and fingers (real ones, and the mouse in the touch layout).

#include "desktop/sdl_input.h"

#include <gtest/gtest.h>

#include <cstring>

namespace cb::desktop {
namespace {

// SDL events are built by hand, handed to SdlInput and read back from Input, so no window or real
// device is needed. The small builders fill in just the fields that the tests use. Rig joins the
// two sides: events collect in the source until a frame feeds them to the input, and what is held
// carries over to later frames. Several tests therefore depend on the order of their frames, each
// starting from the state that the one before it left.
SDL_Event key(SDL_Keycode k, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.sym = k;
    return e;
}

// x and y are in window points, counted from the top-left corner as SDL does.
SDL_Event button(uint8_t b, bool down, int x, int y) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = b;
    e.button.x = x;
    e.button.y = y;
    return e;
}

// state is the mask of buttons held during the move; 0 means none.
SDL_Event motion(int x, int y, uint32_t state = 0) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    e.motion.state = state;
    return e;
}

// x and y are fractions of the window from 0 to 1, with y growing downwards, not pixels.
SDL_Event finger(uint32_t type, SDL_FingerID id, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.fingerId = id;
    e.tfinger.x = x;
    e.tfinger.y = y;
    return e;
}

struct Rig {
    // Window and drawing area are equally large here, so one point is one pixel unless a test sets
    // other sizes.
    explicit Rig(bool touch = false) : source(SdlInput::Options{touch}) { source.setWindowSize(1280, 720, 1280, 720); }
    // Runs one frame of the game. All events reach the source before the input begins its frame
    // and is fed, so they count as happening together. An empty list is a frame without news, in
    // which held keys stay held.
    void frame(std::initializer_list<SDL_Event> events) {
        for (const auto& e : events) source.handle(e);
        input.beginFrame();
        source.feed(input);
    }
    SdlInput source;
    Input input;
};

TEST(SdlInput, KeysArriveByTheGamesNames) {
    struct Row {
        SDL_Keycode key;
        const char* name;
    } rows[] = {{SDLK_SPACE, "space"},   {SDLK_ESCAPE, "escape"}, {SDLK_RETURN, "return"}, {SDLK_a, "a"},
                {SDLK_z, "z"},           {SDLK_0, "0"},           {SDLK_9, "9"},           {SDLK_LEFT, "left"},
                {SDLK_RIGHT, "right"},   {SDLK_UP, "up"},         {SDLK_DOWN, "down"},     {SDLK_BACKSPACE, "backspace"},
                {SDLK_LSHIFT, "left shift"}, {SDLK_F12, "f12"},   {SDLK_KP_7, "[7]"},      {SDLK_AC_BACK, "escape"}};
    for (const Row& r : rows) {
        // A new Rig for each row: two of the keys share the name "escape", and one must not see
        // the other's state.
        Rig rig;
        rig.frame({key(r.key, true)});
        EXPECT_TRUE(rig.input.keyDown(r.name)) << r.name;
        EXPECT_TRUE(rig.input.key(r.name)) << r.name;
        rig.frame({});
        EXPECT_FALSE(rig.input.keyDown(r.name)) << r.name;
        EXPECT_TRUE(rig.input.key(r.name)) << "held until let go: " << r.name;
        rig.frame({key(r.key, false)});
        EXPECT_TRUE(rig.input.keyUp(r.name)) << r.name;
    }
    EXPECT_EQ(SdlInput::keyName(SDLK_CAPSLOCK), "");
}

TEST(SdlInput, MouseCountsPixelsFromTheBottomLeft) {
    Rig rig;
    rig.frame({motion(0, 0)});
    // The top row of 720 is 719, since y becomes 720 - 1 - y; 700 below becomes 19.
    EXPECT_EQ(rig.input.mousePosition(), (Vec2{0, 719}));
    rig.frame({button(SDL_BUTTON_RIGHT, true, 100, 700)});
    EXPECT_EQ(rig.input.mousePosition(), (Vec2{100, 19}));
    // The game counts buttons as 0 for left and 1 for right, unlike SDL's own numbers.
    EXPECT_TRUE(rig.input.mouseButtonDown(1));
    // A click within one frame still shows its press and its release.
    rig.frame({button(SDL_BUTTON_LEFT, true, 5, 5), button(SDL_BUTTON_LEFT, false, 5, 5)});
    EXPECT_TRUE(rig.input.mouseButtonDown(0));
    EXPECT_TRUE(rig.input.mouseButtonUp(0));

    // A window on a dense screen: 1280 x 720 points drawn in 2560 x 1440 pixels.
    Rig dense;
    dense.source.setWindowSize(1280, 720, 2560, 1440);
    dense.frame({motion(640, 360)});
    // Points are doubled before y is turned over: 640 gives 1280, and 360 gives 720, then 1440 - 1
    // - 720 = 719.
    EXPECT_EQ(dense.input.mousePosition(), (Vec2{1280, 719}));
}

TEST(SdlInput, AxesFollowArrowsWasdAndTheStick) {
    struct Row {
        std::vector<SDL_Keycode> held;
        float horizontal, vertical;
    } rows[] = {
        {{}, 0, 0},
        {{SDLK_RIGHT}, 1, 0},
        {{SDLK_a}, -1, 0},
        {{SDLK_w}, 0, 1},
        {{SDLK_DOWN}, 0, -1},
        {{SDLK_LEFT, SDLK_d}, 0, 0},  // opposite keys cancel out
        {{SDLK_d, SDLK_UP}, 1, 1},
    };
    for (const Row& r : rows) {
        Rig rig;
        // Handled outside a frame, these presses wait in the source until the empty frame feeds
        // them.
        for (SDL_Keycode k : r.held) rig.source.handle(key(k, true));
        rig.frame({});
        EXPECT_EQ(rig.input.axis("Horizontal"), r.horizontal);
        EXPECT_EQ(rig.input.axis("Vertical"), r.vertical);
    }

    Rig rig;
    auto stick = [](uint8_t axis, int16_t v) {
        SDL_Event e{};
        e.type = SDL_CONTROLLERAXISMOTION;
        e.caxis.axis = axis;
        e.caxis.value = v;
        return e;
    };
    rig.frame({stick(SDL_CONTROLLER_AXIS_LEFTX, 32767), stick(SDL_CONTROLLER_AXIS_LEFTY, 32767)});
    EXPECT_FLOAT_EQ(rig.input.axis("Horizontal"), 1);
    EXPECT_FLOAT_EQ(rig.input.axis("Vertical"), -1) << "the stick pulled towards the player is down";
    // 3000 of 32767 is about 0.09. No event comes for the other axis, so it keeps its full
    // deflection for the check further down.
    rig.frame({stick(SDL_CONTROLLER_AXIS_LEFTX, 3000)});
    EXPECT_EQ(rig.input.axis("Horizontal"), 0) << "inside the dead zone";
    rig.frame({key(SDLK_LEFT, true)});
    EXPECT_EQ(rig.input.axis("Vertical"), -1) << "the stick still counts on the other axis";
    EXPECT_EQ(rig.input.axis("Horizontal"), -1) << "a key wins over the stick";
}

TEST(SdlInput, TypedTextAndLostFocus) {
    Rig rig;
    SDL_Event t{};
    t.type = SDL_TEXTINPUT;
    // Four bytes and the closing zero. The last two bytes form one UTF-8 letter and must arrive
    // together.
    std::strcpy(t.text.text, "Ad\xc3\xa4");
    rig.frame({t, key(SDLK_SPACE, true)});
    EXPECT_EQ(rig.input.typedText(), "Ad\xc3\xa4");
    // Typed text lasts for one frame only, whereas the space key stays held until the focus is
    // lost.
    rig.frame({});
    EXPECT_EQ(rig.input.typedText(), "");
    SDL_Event lost{};
    lost.type = SDL_WINDOWEVENT;
    lost.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    rig.frame({lost});
    EXPECT_TRUE(rig.input.keyUp("space")) << "a key let go in another window does not stay held";
}

TEST(SdlInput, FingersKeepTheirIdsAndATapWithinOneFrameIsNotLost) {
    Rig rig;
    rig.frame({finger(SDL_FINGERDOWN, 9001, 0.5f, 0.5f), finger(SDL_FINGERDOWN, 42, 0.25f, 1.0f)});
    ASSERT_EQ(rig.input.touchCount(), 2);
    // SDL's ids can be any number; the game sees small ones, given out from 0 in order of arrival.
    EXPECT_EQ(rig.input.touch(0).fingerId, 0);
    EXPECT_EQ(rig.input.touch(1).fingerId, 1);
    EXPECT_EQ(rig.input.touch(0).phase, TouchPhase::Began);
    EXPECT_EQ(rig.input.touch(0).position, (Vec2{640, 359}));
    // A y of 1.0 is 720 points down, which would give 719 - 720 = -1, so it is held at 0.
    EXPECT_EQ(rig.input.touch(1).position, (Vec2{320, 0})) << "the bottom edge stays on the screen";

    rig.frame({finger(SDL_FINGERMOTION, 9001, 0.5f, 0.25f), finger(SDL_FINGERUP, 42, 0.25f, 1.0f)});
    // A lifted finger is still counted in the frame that reports its end.
    ASSERT_EQ(rig.input.touchCount(), 2);
    EXPECT_EQ(rig.input.touch(0).phase, TouchPhase::Moved);
    // The finger rises from 719 - 360 = 359 to 719 - 180 = 539.
    EXPECT_EQ(rig.input.touch(0).deltaPosition, (Vec2{0, 180}));
    EXPECT_EQ(rig.input.touch(1).phase, TouchPhase::Ended);

    // The lifted finger's id is free again; a finger down and up between two frames is seen
    // as Began, then Ended.
    rig.frame({finger(SDL_FINGERDOWN, 7, 0.1f, 0.1f), finger(SDL_FINGERUP, 7, 0.1f, 0.1f)});
    ASSERT_EQ(rig.input.touchCount(), 2);
    // The first finger is still down from earlier frames but sent no event in this one.
    EXPECT_EQ(rig.input.touch(0).phase, TouchPhase::Stationary);
    EXPECT_EQ(rig.input.touch(1).fingerId, 1);
    EXPECT_EQ(rig.input.touch(1).phase, TouchPhase::Began);
    // No new event is needed: the release held back from the last frame is reported now.
    rig.frame({});
    ASSERT_EQ(rig.input.touchCount(), 2);
    EXPECT_EQ(rig.input.touch(1).phase, TouchPhase::Ended);
    rig.frame({});
    // Only the first finger, never lifted, is left.
    EXPECT_EQ(rig.input.touchCount(), 1);
}

TEST(SdlInput, InTheTouchLayoutTheMouseIsTheFirstFinger) {
    Rig rig(true);
    rig.frame({button(SDL_BUTTON_LEFT, true, 100, 100)});
    ASSERT_EQ(rig.input.touchCount(), 1);
    EXPECT_EQ(rig.input.touch(0).fingerId, 0);
    EXPECT_EQ(rig.input.touch(0).phase, TouchPhase::Began);
    EXPECT_FALSE(rig.input.mouseButtonDown(0)) << "the press is the finger's, not the mouse button's";
    rig.frame({motion(110, 90, SDL_BUTTON_LMASK)});
    EXPECT_EQ(rig.input.touch(0).phase, TouchPhase::Moved);
    // Window y falls from 100 to 90, which is ten pixels up for the game: 619 to 629.
    EXPECT_EQ(rig.input.touch(0).deltaPosition, (Vec2{10, 10}));
    rig.frame({button(SDL_BUTTON_LEFT, false, 110, 90)});
    EXPECT_EQ(rig.input.touch(0).phase, TouchPhase::Ended);
    rig.frame({motion(300, 300)});
    EXPECT_EQ(rig.input.touchCount(), 0) << "moving without a press is no touch";
    rig.frame({button(SDL_BUTTON_RIGHT, true, 1, 1)});
    EXPECT_TRUE(rig.input.mouseButtonDown(1)) << "other buttons stay mouse buttons";
}

} // namespace
} // namespace cb::desktop
