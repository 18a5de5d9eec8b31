/*
 * Holds the decisions common to every kind of device and leaves the system's part to virtual
 * hooks. Requests are checked or compared with the stored state first, so a hook runs for a link
 * that passed the check or for a real change of the awake or fullscreen state. Per-frame work
 * arrives through runPhase. The free functions at the end look up the current game's device on
 * each call and choose what happens when there is none.
 */
#include "platform/core/device.h"

#include <algorithm>
#include <cctype>

namespace cb {

namespace {

bool hexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// The cast matters: passing a negative char to std::isalnum is undefined.
bool allowedLinkChar(char c) {
    if (std::isalnum(static_cast<unsigned char>(c))) return true;
    static constexpr std::string_view kAllowed = "-._~:/?#[]@=+,%";
    return kAllowed.find(c) != std::string_view::npos;
}

// Only s is lowered, so the prefix must be given in lower case.
bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    return true;
}

} // namespace

std::string linkRefusal(std::string_view link) {
    if (link.empty()) return "the link is empty";
    if (link.size() > kMaxLinkLength)
        return "the link is " + std::to_string(link.size()) + " bytes long, more than " + std::to_string(kMaxLinkLength);
    size_t rest = 0;
    if (startsWithNoCase(link, "https://")) rest = 8;
    else if (startsWithNoCase(link, "http://")) rest = 7;
    else return "only http and https links are opened";
    for (size_t i = 0; i < link.size(); ++i) {
        char c = link[i];
        if (!allowedLinkChar(c)) {
            unsigned char u = static_cast<unsigned char>(c);
            std::string shown = u < 0x20 || u >= 0x7f ? "byte " + std::to_string(u) : std::string("'") + c + "'";
            return "the link holds " + shown + " at " + std::to_string(i);
        }
        // The length test comes first so that a '%' among the last two characters is refused
        // without reading past the end.
        if (c == '%' && (i + 2 >= link.size() || !hexDigit(link[i + 1]) || !hexDigit(link[i + 2])))
            return "the link holds a '%' not followed by two hex digits at " + std::to_string(i);
    }
    std::string_view host = link.substr(rest);
    host = host.substr(0, host.find_first_of("/?#"));
    if (auto at = host.rfind('@'); at != std::string_view::npos) host = host.substr(at + 1);
    if (host.empty() || host.front() == ':') return "the link names no host";
    return {};
}

// A component is listed once however often it asks, so a single letSleep undoes all its requests.
void Device::keepAwake(const Component& requester) {
    Ref<Component> r(&requester);
    if (std::find(awakeRequesters_.begin(), awakeRequesters_.end(), r) == awakeRequesters_.end())
        awakeRequesters_.push_back(r);
    refreshAwake();
}

void Device::letSleep(const Component& requester) {
    Ref<Component> r(&requester);
    std::erase(awakeRequesters_, r);
    refreshAwake();
}

// Removed owners are dropped before the list is judged, and applyKeepAwake is called only when the
// answer flips.
void Device::refreshAwake() {
    std::erase_if(awakeRequesters_, [](const Ref<Component>& r) { return !r; });
    bool on = !awakeRequesters_.empty();
    if (on == awake_) return;
    awake_ = on;
    applyKeepAwake(on);
}

void Device::runPhase(FramePhase phase) {
    if (phase == FramePhase::AfterInput) readFullscreenKeys();
    // Catches requesters removed without calling letSleep, since nothing else reports their end.
    if (phase == FramePhase::Draw) refreshAwake();
}

void Device::readFullscreenKeys() {
    Input& in = game_.input();
    bool pressed = in.keyDown(kFullscreenKey);
    if (in.key("left alt") || in.key("right alt")) {
        // Both keys are taken when both went down, and pressed is a plain flag, so F11 and
        // Alt+Return in one frame still switch only once.
        for (const char* enter : {"return", "enter"}) {
            if (!in.keyDown(enter)) continue;
            pressed = true;
            in.takeKeyDown(enter);
        }
    }
    if (pressed) setFullscreen(!fullscreen_);
}

// A 390 by 844 window passes, as 844 is at least 1.6 * 390 = 624; 480 by 700 fails, as 768 would
// be needed. The test for above 0 keeps a size not yet told (0 by 0) from passing.
bool Device::phoneShaped(int w, int h) {
    const int shorter = std::min(w, h), longer = std::max(w, h);
    return shorter > 0 && shorter <= kPhoneMaxShortSide && static_cast<float>(longer) >= kPhoneMinAspect * static_cast<float>(shorter);
}

void Device::setTouchLayout(bool on) {
    touchScreen_ = on;
    game_.refreshLayout();
}

// Only stores the size; the layout follows when decideLayout next runs.
void Device::setWindowPoints(int w, int h) {
    pointWidth_ = w;
    pointHeight_ = h;
}

bool Device::decideLayout() {
    // A touch screen decides alone, even in fullscreen; the window's shape counts only while
    // windowed.
    const bool touch = touchScreen_ || (!fullscreen_ && phoneShaped(pointWidth_, pointHeight_));
    if (touch == touchLayout_) return false;
    touchLayout_ = touch;
    return true;
}

void Device::setFullscreen(bool on) {
    if (on == fullscreen_) return;
    // The state changes only after the hook succeeds, so a refused switch can be tried again.
    if (applyFullscreen(on)) fullscreen_ = on;
    else game_.log().line(on ? "could not fill the screen; the game stays in its window" : "could not leave the full screen");
}

void Device::quit() {
    game_.requestQuit();
    quitRequested();
}

void Device::openLink(std::string_view link) {
    if (std::string why = linkRefusal(link); !why.empty()) {
        game_.log().line("refused to open a link: " + why);
        return;
    }
    launchLink(std::string(link));
}

void Device::share(std::string_view subject, std::string_view text) { offerShare(std::string(subject), std::string(text)); }

bool Device::copyText(std::string_view text) { return putOnClipboard(std::string(text)); }

// The count lets a reader that polls tell a second report of the same link from the first.
void Device::linkNotOpened(std::string link) {
    unopenedLink_ = std::move(link);
    ++unopenedLinks_;
}

void Device::logLine(std::string text) { game_.log().line(std::move(text)); }

namespace device {

namespace {
Device* current() { return Device::of(Game::current()); }
void unserved(const std::string& what) { Game::current().log().line("no device to " + what); }
} // namespace

void keepAwake(const Component& requester) {
    if (Device* d = current()) d->keepAwake(requester);
}

void letSleep(const Component& requester) {
    if (Device* d = current()) d->letSleep(requester);
}

void quit() {
    // The loop must be able to end without a device, so the request then goes straight to the
    // game.
    if (Device* d = current()) d->quit();
    else Game::current().requestQuit();
}

void openLink(std::string_view link) {
    if (Device* d = current()) d->openLink(link);
    else unserved("open a link");
}

void share(std::string_view subject, std::string_view text) {
    if (Device* d = current()) d->share(subject, text);
    else unserved("share a text");
}

bool copyText(std::string_view text) {
    if (Device* d = current()) return d->copyText(text);
    unserved("put a text on the clipboard");
    return false;
}

const std::string& unopenedLink() {
    // Static because a reference is returned, which must outlive the call.
    static const std::string none;
    const Device* d = current();
    return d ? d->unopenedLink() : none;
}

int unopenedLinks() {
    const Device* d = current();
    return d ? d->unopenedLinks() : 0;
}

void logLine(std::string text) { Game::current().log().line(std::move(text)); }

bool touchLayout() {
    Device* d = current();
    return d && d->touchLayout();
}

} // namespace device

} // namespace cb
