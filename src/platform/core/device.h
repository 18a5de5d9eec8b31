#pragma once
// Device services: what the game asks of the machine it runs on. Keep the screen awake while a
// screen asks for it, quit, open a link, share a text, put a text on the clipboard, write a log line, whether the game runs
// its touch layout, and whether its window fills the screen. The application installs one device per game (the headless one records what
// was asked; the desktop one acts); game code reaches it through the `device::` calls below, which
// fall back to a log line when the game has none.

#include "platform/core/game.h"

#include <string>
#include <string_view>
#include <vector>

namespace cb {

class Component;

// Links the game may hand to the system: http or https, a host, at most kMaxLinkLength bytes, and
// only letters, digits and - . _ ~ : / ? # [ ] @ = + , % (with % followed by two hex digits).
// Characters a shell gives meaning to are refused even though no shell ever sees a link: the game's
// links are configuration that never needs them, so one showing up means the data is wrong.
constexpr size_t kMaxLinkLength = 2048;
// Empty when the link may be opened, otherwise why not.
std::string linkRefusal(std::string_view link);

class Device : public Service {
public:
    using FoundAs = Device;  // service<Device>() finds every kind of device
    explicit Device(Game& game) : game_(game) {}
    ~Device() override = default;

    // The game's device, nullptr when the application installed none.
    static Device* of(Game& game) { return game.service<Device>(); }

    // Keeps the screen from dimming or sleeping for as long as `requester` lives (or until it
    // lets go). Several requesters may hold it at once.
    void keepAwake(const Component& requester);
    void letSleep(const Component& requester);
    bool keepingAwake() const { return awake_; }

    // Ends the application at the end of this frame.
    void quit();
    // Hands an http or https link to the system's opener; a refused link is logged and nothing
    // else happens. The game does not learn whether a page opened.
    void openLink(std::string_view link);
    // Offers a text to other applications (a share sheet where the system has one).
    void share(std::string_view subject, std::string_view text);
    // Puts a text on the system's clipboard for the player to paste elsewhere; false (with a log
    // line) when the system refused.
    bool copyText(std::string_view text);
    // What the device reports when no program could open a link it was handed (it has put the
    // address where the player can take it, such as the clipboard): the game shows the address.
    // The count grows by one with each report, so a reader notices a repeat of the same link.
    void linkNotOpened(std::string link);
    const std::string& unopenedLink() const { return unopenedLink_; }
    int unopenedLinks() const { return unopenedLinks_; }
    // The log line output (the game's log, which the device echoes where it keeps logs).
    void logLine(std::string text);

    // The layout rule, one for the start and for every change of the screen: a touch screen
    // (or the desktop's --touch) plays the touch layout; otherwise a window of a phone's shape
    // held either way (at most kPhoneMaxShortSide points across, the long side at least
    // kPhoneMinAspect times the short one) does, unless it fills the screen.
    static constexpr int kPhoneMaxShortSide = 480;
    static constexpr float kPhoneMinAspect = 1.6f;
    static bool phoneShaped(int widthPoints, int heightPoints);

    // True when the game runs its touch layout (decided by the rule above).
    bool touchLayout() const { return touchLayout_; }
    // Whether the screen is a touch screen (the desktop's --touch says so of the mouse); the
    // game's layout follows at once.
    void setTouchLayout(bool on);
    bool touchScreen() const { return touchScreen_; }
    // The window's size in the system's points, which the rule reads (Game::resizeScreen tells it).
    void setWindowPoints(int widthPoints, int heightPoints);
    // Asks the window to take a size in points, as a player dragging its border would; the
    // change reaches the game through Game::resizeScreen like any resize. False when the device
    // has no window (the headless one): the caller resizes the game's screen itself.
    virtual bool resizeWindow(int widthPoints, int heightPoints) {
        (void)widthPoints;
        (void)heightPoints;
        return false;
    }
    // Applies the rule to what the device knows now; true when the layout changed. The game
    // calls it and then switches the world (Game::refreshLayout): call that instead.
    bool decideLayout();

    // Whether the game fills the screen rather than standing in a window. The keys kFullscreenKey,
    // or Return (or the keypad's Enter) with Alt held, switch it in every scene; they are read
    // right after input, and a Return so taken reaches no frame step (a menu does not also pick
    // its highlighted button). A switch the system refuses leaves the state as it was.
    static constexpr const char* kFullscreenKey = "f11";
    bool fullscreen() const { return fullscreen_; }
    void setFullscreen(bool on);
    // The state the window was opened in (the application's --fullscreen).
    void startFullscreen(bool on) { fullscreen_ = on; }

    // Right after input: the fullscreen keys. Once a frame, before drawing: drops requesters that
    // are gone and applies the awake state.
    void runPhase(FramePhase phase) override;

protected:
    Game& game() const { return game_; }
    virtual void applyKeepAwake(bool on) = 0;
    virtual void launchLink(const std::string& link) = 0;
    virtual void offerShare(const std::string& subject, const std::string& text) = 0;
    virtual bool putOnClipboard(const std::string& text) = 0;
    virtual void quitRequested() {}
    // Fills the screen or goes back to the window; false when the system refused.
    virtual bool applyFullscreen(bool on) = 0;

private:
    void refreshAwake();
    void readFullscreenKeys();
    Game& game_;
    std::vector<Ref<Component>> awakeRequesters_;
    bool awake_ = false;
    bool touchLayout_ = false;
    bool touchScreen_ = false;
    int pointWidth_ = 0, pointHeight_ = 0;
    bool fullscreen_ = false;
    std::string unopenedLink_;
    int unopenedLinks_ = 0;
};

// Records every request (headless runs and tests); nothing leaves the process.
class HeadlessDevice final : public Device {
public:
    struct Shared {
        std::string subject, text;
    };
    explicit HeadlessDevice(Game& game) : Device(game) {}

    std::vector<bool> awakeChanges;   // each change of the keep-awake state, in order
    std::vector<std::string> links;   // links that passed the check
    std::vector<Shared> shares;
    std::string clipboard;            // the last text put there
    int quits = 0;
    std::vector<bool> fullscreenChanges;  // each switch asked for, in order

protected:
    void applyKeepAwake(bool on) override { awakeChanges.push_back(on); }
    void launchLink(const std::string& link) override { links.push_back(link); }
    void offerShare(const std::string& subject, const std::string& text) override { shares.push_back({subject, text}); }
    bool putOnClipboard(const std::string& text) override {
        clipboard = text;
        return true;
    }
    void quitRequested() override { ++quits; }
    bool applyFullscreen(bool on) override {
        fullscreenChanges.push_back(on);
        return true;
    }
};

// Installs a device into a game (once, before its first frame); returns it.
template <class D, class... A>
D& installDevice(Game& game, A&&... args) {
    return game.addService(std::make_unique<D>(game, std::forward<A>(args)...));
}

// The current game's device services. Without a device, each request is written to the log and
// otherwise dropped (quit still ends the loop).
namespace device {
void keepAwake(const Component& requester);
void letSleep(const Component& requester);
void quit();
void openLink(std::string_view link);
void share(std::string_view subject, std::string_view text);
bool copyText(std::string_view text);
void logLine(std::string text);
bool touchLayout();
// The device's last link that no program opened, and how many such reports there were (0 without
// a device).
const std::string& unopenedLink();
int unopenedLinks();
} // namespace device

} // namespace cb
