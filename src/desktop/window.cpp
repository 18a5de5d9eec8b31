/*
 * Starts SDL's video, opens a window with an OpenGL 3.3 core context, and handles its sizes, swap
 * interval and buffer swap. startVideo() has to succeed before Window::open(), and the window has
 * to be destroyed before SDL shuts down. Both report a failure as text through their string
 * argument.
 */
#include "desktop/window.h"

#include <stb_image.h>

#include <cstdlib>

namespace cb::desktop {

bool startVideo(std::string& why) {
    // A variable that is set but empty counts as unset.
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    if (!set("DISPLAY") && !set("WAYLAND_DISPLAY") && !set("SDL_VIDEODRIVER")) {
        why = "no display to open a window on (neither DISPLAY nor WAYLAND_DISPLAY is set)";
        return false;
    }
    // The screen saver stays allowed until a screen asks to keep the screen awake.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // The mouse is the mouse; --touch turns it into a finger by itself.
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        why = std::string("no display to open a window on (") + SDL_GetError() + ")";
        return false;
    }
    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);  // without controllers the game still runs
    return true;
}

std::unique_ptr<Window> Window::open(const WindowOptions& o, std::string& error) {
    // These attributes have to be set before the window is created, since SDL chooses its pixel
    // format from them.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // The renderer draws into its own (multisampled) framebuffer; the window's needs no depth.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (o.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (o.hidden) flags |= SDL_WINDOW_HIDDEN;
    // Owned from here on, so the early returns below destroy whatever was already made.
    std::unique_ptr<Window> w(new Window());
    w->window_ = SDL_CreateWindow(o.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, o.width, o.height, flags);
    if (!w->window_) {
        error = std::string("cannot open a window: ") + SDL_GetError();
        return nullptr;
    }
    w->context_ = SDL_GL_CreateContext(w->window_);
    if (!w->context_) {
        error = std::string("cannot make an OpenGL 3.3 core context: ") + SDL_GetError();
        return nullptr;
    }
    if (!o.iconFile.empty()) {
        int iw = 0, ih = 0, n = 0;
        if (unsigned char* px = stbi_load(o.iconFile.c_str(), &iw, &ih, &n, 4)) {
            // The surface borrows the pixels without copying them, so it is freed before they are.
            // An icon that cannot be loaded is skipped and the window still opens.
            if (SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(px, iw, ih, 32, iw * 4, SDL_PIXELFORMAT_RGBA32)) {
                SDL_SetWindowIcon(w->window_, s);
                SDL_FreeSurface(s);
            }
            stbi_image_free(px);
        }
    }
    return w;
}

Window::~Window() {
    // The context goes first, while the window it was made for still exists.
    if (context_) SDL_GL_DeleteContext(context_);
    if (window_) SDL_DestroyWindow(window_);
}

void Window::pointSize(int& w, int& h) const { SDL_GetWindowSize(window_, &w, &h); }
void Window::pixelSize(int& w, int& h) const { SDL_GL_GetDrawableSize(window_, &w, &h); }

void Window::setSwapInterval(int interval) {
    if (interval == interval_) return;
    // Remembers the request, not what the driver accepted, so a refused interval is not tried
    // again on each call.
    interval_ = interval;
    if (SDL_GL_SetSwapInterval(interval) == 0) return;
    // A refused 2 falls back to 1 and then to 0; a refused -1 goes straight to 0.
    if (interval > 1 && SDL_GL_SetSwapInterval(1) == 0) return;
    SDL_GL_SetSwapInterval(0);
}

void Window::swap() { SDL_GL_SwapWindow(window_); }

} // namespace cb::desktop
