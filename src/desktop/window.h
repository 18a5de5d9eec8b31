#pragma once
// The game's window: SDL2 with an OpenGL 3.3 core context, resizable, optionally fullscreen on
// the desktop's resolution, with the game's icon.

#include <SDL.h>

#include <memory>
#include <string>

namespace cb::desktop {

struct WindowOptions {
    int width = 1280, height = 720;  // window points
    bool fullscreen = false;
    bool hidden = false;             // for tools and benchmarks that draw without showing
    std::string title = "castle-battle";
    std::string iconFile;            // a PNG; empty: none
};

// Starts SDL's video; false with the reason when there is no display to open a window on.
bool startVideo(std::string& why);

class Window {
public:
    // nullptr with `error` set when no window or no GL 3.3 core context could be made.
    static std::unique_ptr<Window> open(const WindowOptions& options, std::string& error);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    SDL_Window* handle() const { return window_; }
    void pointSize(int& w, int& h) const;
    void pixelSize(int& w, int& h) const;
    // 0 off, 1 every refresh, 2 every second one; an interval the driver refuses falls back to 1,
    // then to off.
    void setSwapInterval(int interval);
    void swap();

private:
    Window() = default;
    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    int interval_ = -100;
};

} // namespace cb::desktop
