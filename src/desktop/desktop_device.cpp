#include "desktop/desktop_device.h"

#include <SDL.h>

#include <filesystem>
#include <iostream>

namespace cb::desktop {

namespace fs = std::filesystem;

std::string DesktopDevice::logFileBeside(const std::string& prefsPath) {
    if (prefsPath.empty() || prefsPath == ":memory:") return {};
    fs::path p(prefsPath);
    return (p.parent_path() / "castle-battle.log").string();
}

DesktopDevice::DesktopDevice(Game& game, std::string logFile, LinkOpener::Spawner spawner)
    : Device(game),
      logPath_(std::move(logFile)),
      opener_([this](std::string line) { this->game().log().line(std::move(line)); }, std::move(spawner),
              [this](const std::string& link) { linkWithoutBrowser(link); }) {
    if (!logPath_.empty()) {
        std::error_code ec;
        if (fs::file_size(logPath_, ec) > kMaxLogBytes && !ec) fs::rename(logPath_, logPath_ + ".old", ec);
        log_.open(logPath_, std::ios::app);
        if (!log_) std::cerr << "castle-battle: cannot write the log file " << logPath_ << '\n';
    }
    game.log().setSink([this](std::string_view line) { write(line); });
    write("castle-battle " CASTLE_VERSION " started");
}

DesktopDevice::~DesktopDevice() {
    // The sink holds this, so it is removed before log_ is destroyed.
    game().log().setSink({});
    if (keepingAwake()) SDL_EnableScreenSaver();
}

void DesktopDevice::write(std::string_view line) {
    std::cerr << line << '\n';
    if (log_) log_ << line << '\n' << std::flush;
}

void DesktopDevice::runPhase(FramePhase phase) {
    Device::runPhase(phase);
    if (phase == FramePhase::Draw) opener_.reap();
}

void DesktopDevice::applyKeepAwake(bool on) {
    if (on) SDL_DisableScreenSaver();
    else SDL_EnableScreenSaver();
}

void DesktopDevice::attachWindow(SDL_Window* window, bool fullscreen) {
    window_ = window;
    startFullscreen(fullscreen);
}

bool DesktopDevice::resizeWindow(int widthPoints, int heightPoints) {
    if (!window_) return false;
    SDL_SetWindowSize(window_, widthPoints, heightPoints);
    // The window's resize event comes later, from the loop; the game takes the size now, by the
    // same path, so that the next frame runs in it. The event then changes nothing.
    SDL_PumpEvents();
    if (resized_) resized_();
    return true;
}

bool DesktopDevice::applyFullscreen(bool on) {
    if (!window_) return false;
    if (SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
        game().log().line(std::string("the window manager refused the switch: ") + SDL_GetError());
        return false;
    }
    return true;
}

void DesktopDevice::launchLink(const std::string& link) { opener_.open(link); }

void DesktopDevice::linkWithoutBrowser(const std::string& link) {
    // Nothing opened the page: the player gets its address, on the clipboard and on the screen.
    if (SDL_SetClipboardText(link.c_str()) != 0)
        game().log().line(std::string("could not put the link on the clipboard: ") + SDL_GetError());
    linkNotOpened(link);
}

void DesktopDevice::offerShare(const std::string& subject, const std::string& text) {
    // No share sheet on the desktop: the text goes to the clipboard for the player to paste.
    if (SDL_SetClipboardText(text.c_str()) != 0) {
        game().log().line(std::string("could not share \"") + subject + "\": " + SDL_GetError());
        return;
    }
    game().log().line("shared \"" + subject + "\": the text is on the clipboard");
}

bool DesktopDevice::putOnClipboard(const std::string& text) {
    if (SDL_SetClipboardText(text.c_str()) != 0) {
        game().log().line(std::string("could not put the text on the clipboard: ") + SDL_GetError());
        return false;
    }
    return true;
}

} // namespace cb::desktop
