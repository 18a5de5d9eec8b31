#pragma once
// The game in a window: opens it, plugs the desktop's renderer, input, sound and device services
// into the game, loads the first scene and runs frames until the game quits or the window closes.
// Frame time is real time from SDL's counter, clamped to kMaxFrameSeconds; a screenshot run uses a
// fixed frame time so that its picture is the same on every run, and draws only the frame it
// writes.

#include "platform/core/game.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

namespace cb::desktop {

constexpr float kMaxFrameSeconds = 0.1f;  // a longer stall does not let the battle jump ahead

struct WindowRun {
    int width = 1280, height = 720;  // window points
    bool fullscreen = false;
    bool touch = false;              // the mouse acts as the first finger
    std::optional<int64_t> frames;   // stop after this many frames
    std::string screenshot;          // PNG written after the last frame
    float screenshotDt = 1.0f / 60;  // frame time of a screenshot run
    std::string logFile;             // beside the preferences store; empty: none
    std::string iconFile;
    // Runs after the first scene has loaded and before the window's own loop (a scenario that
    // brings the game to the moment a screenshot should show). It runs the frames itself, with
    // its own input, and nothing is drawn meanwhile but the pictures it asks the game's
    // FrameCapture for; false ends the run with exit code 1.
    std::function<bool(Game&)> driver;
};

// Frames a screenshot run takes when none are given.
constexpr int64_t kScreenshotFrames = 30;

// True when a window can be opened; otherwise false with a one-line reason.
bool displayAvailable(std::string& why);

// Makes the game (after the window, so that its GL objects go before the context does), lets
// `prepare` set it up (preferences from the command line), and runs it from `scene` (empty: the
// first scene of the build list). Returns the process exit code.
int runWindowed(const Game::Options& options, const std::function<void(Game&)>& prepare, const std::string& scene,
                const WindowRun& run, std::ostream& err);

} // namespace cb::desktop
