#pragma once
// The desktop's device services: the screen saver is held off while a screen asks for it, quit
// ends the window's loop, links go to the desktop's opener (link_opener.h), a shared text goes to
// the clipboard with a notice on the log, log lines go to standard error and to a log file
// beside the preferences store, and the fullscreen switch fills the desktop with the window (at
// the desktop's own resolution) or gives the window back.

#include "desktop/link_opener.h"
#include "platform/core/device.h"

#include <SDL.h>

#include <fstream>
#include <functional>
#include <string>

namespace cb::desktop {

class DesktopDevice final : public Device {
public:
    // `logFile` empty: no file. The file is appended to; one grown past kMaxLogBytes is moved
    // aside to NAME.old first.
    DesktopDevice(Game& game, std::string logFile, LinkOpener::Spawner spawner = LinkOpener::spawnDirect);
    ~DesktopDevice() override;

    static constexpr uintmax_t kMaxLogBytes = 1u << 20;

    // Where the log file goes for a preferences store path; empty for a store in memory.
    static std::string logFileBeside(const std::string& prefsPath);

    const std::string& logFile() const { return logPath_; }
    // The window the fullscreen switch acts on, and whether it was opened filling the screen.
    void attachWindow(SDL_Window* window, bool fullscreen);
    // What the application does with a new window size (the same as for the window's resize
    // event); resizeWindow calls it once the window has its new size.
    void onResized(std::function<void()> resized) { resized_ = std::move(resized); }
    bool resizeWindow(int widthPoints, int heightPoints) override;
    void runPhase(FramePhase phase) override;

protected:
    void applyKeepAwake(bool on) override;
    void launchLink(const std::string& link) override;
    void offerShare(const std::string& subject, const std::string& text) override;
    bool putOnClipboard(const std::string& text) override;
    bool applyFullscreen(bool on) override;

private:
    void linkWithoutBrowser(const std::string& link);
    void write(std::string_view line);
    std::string logPath_;
    std::ofstream log_;
    LinkOpener opener_;
    SDL_Window* window_ = nullptr;
    std::function<void()> resized_;
};

} // namespace cb::desktop
