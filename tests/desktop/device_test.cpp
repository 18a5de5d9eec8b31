// Device services as the game asks for them: keep-awake held by the screens that asked, quit,
// links, sharing and log lines, headless and on the desktop.

#include "platform/core/reflection.h"
#include "platform/engine.h"
#include "app/game_kinds.h"
#include "desktop/desktop_device.h"
#include "platform/core/device.h"
#include "desktop/window.h"
#include "platform/core/game.h"
#include "platform/core/input.h"

#include "display.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace cb {
namespace {

// A screen component that asks to keep the screen awake from its start step.
class AwakeScreen : public Component {
public:
    static constexpr const char* kKind = "AwakeScreen";
    // The request goes through the free function, which is given no game, so a test needs an open
    // Game::Scope, and it steps a frame before checking because start runs there.
    void start() override { device::keepAwake(*this); }
};

Game::Options options() {
    Game::Options o;
    o.assetDir = CASTLE_TEST_DIR "/assets";
    o.quietLog = true;
    return engineOptions(o);
}

// Matches part of a line anywhere in the game's log so far, so a hit proves the line was written
// but not when or how often. It works with quietLog set.
bool logged(Game& g, std::string_view text) {
    for (auto& l : g.log().all())
        if (l.find(text) != std::string::npos) return true;
    return false;
}

TEST(Device, KeepAwakeLastsWhileAScreenThatAskedLives) {
    Game game(options());
    auto& dev = installDevice<HeadlessDevice>(game);
    Game::Scope scope(game);
    SceneObject& menu = game.world().createObject("Menu");
    menu.addComponent<AwakeScreen>();
    SceneObject& other = game.world().createObject("Other screen");
    auto* second = other.addComponent<AwakeScreen>();
    game.frame(0.016f);
    EXPECT_TRUE(dev.keepingAwake());
    // Two screens asked but there is one entry: the list records changes of state, not requests.
    EXPECT_EQ(dev.awakeChanges, std::vector<bool>{true});

    game.world().destroy(menu);
    // The removal takes effect at the end of a frame, so a second frame lets the device run once
    // with the menu already gone.
    game.frame(0.016f);
    game.frame(0.016f);
    EXPECT_TRUE(dev.keepingAwake()) << "the second screen still asks";

    // Withdrawing the last request takes effect at once, with no frame in between.
    dev.letSleep(*second);
    EXPECT_FALSE(dev.keepingAwake());
    game.world().destroy(other);
    game.frame(0.016f);
    // The destroyed object had already withdrawn its request, so its removal adds no second false.
    EXPECT_EQ(dev.awakeChanges, (std::vector<bool>{true, false}));
}

TEST(Device, KeepAwakeEndsWithTheSceneThatAsked) {
    registerGameKinds();
    kindOf<AwakeScreen>();
    Game game(options());
    auto& dev = installDevice<HeadlessDevice>(game);
    Game::Scope scope(game);
    game.world().createObject("Menu").addComponent<AwakeScreen>();
    game.frame(0.016f);
    ASSERT_TRUE(dev.keepingAwake());
    // Nothing destroys the menu by hand here; replacing the scene has to end its request. A failed
    // load would leave the menu alive, hence the ASSERT.
    ASSERT_TRUE(game.scenes().loadNow("desktop_plain"));
    game.frame(0.016f);
    EXPECT_FALSE(dev.keepingAwake());
}

TEST(Device, RequestsGoToTheDeviceAndFallBackToTheLogWithoutOne) {
    {
        Game game(options());
        auto& dev = installDevice<HeadlessDevice>(game);
        Game::Scope scope(game);
        device::openLink("https://example.org/page");
        device::openLink("file:///etc/passwd");
        device::share("Subject text", "https://example.org/store");
        device::quit();
        // Comparing the whole list also shows that the file link never reached the device.
        EXPECT_EQ(dev.links, std::vector<std::string>{"https://example.org/page"});
        EXPECT_TRUE(logged(game, "refused to open a link: only http and https"));
        ASSERT_EQ(dev.shares.size(), 1u);
        EXPECT_EQ(dev.shares[0].subject, "Subject text");
        EXPECT_EQ(dev.shares[0].text, "https://example.org/store");
        EXPECT_EQ(dev.quits, 1);
        EXPECT_TRUE(game.quitRequested());
    }
    {
        // The same calls with no device installed: link and share end as log lines, while quit
        // still sets the game's own flag.
        Game game(options());
        Game::Scope scope(game);
        device::openLink("https://example.org/page");
        device::share("s", "t");
        device::quit();
        EXPECT_TRUE(logged(game, "no device to open a link"));
        EXPECT_TRUE(logged(game, "no device to share a text"));
        EXPECT_TRUE(game.quitRequested()) << "quit still ends the loop";
        EXPECT_FALSE(device::touchLayout());
    }
}

TEST(DesktopDevice, LogLinesGoToAFileBesideThePreferencesStore) {
    struct Row {
        std::string prefs, log;
    } rows[] = {
        {"/home/p/.local/share/castle-battle/prefs.sqlite", "/home/p/.local/share/castle-battle/castle-battle.log"},
        {"relative/prefs.sqlite", "relative/castle-battle.log"},
        {":memory:", ""},
        {"", ""},
    };
    for (auto& r : rows) EXPECT_EQ(desktop::DesktopDevice::logFileBeside(r.prefs), r.log) << r.prefs;

    // The process id in the name keeps test processes that run at the same time out of each
    // other's directory.
    fs::path dir = fs::temp_directory_path() / ("cb-device-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::string file = desktop::DesktopDevice::logFileBeside((dir / "prefs.sqlite").string());
    {
        // An old file past the limit is moved aside first.
        std::ofstream(file) << std::string(desktop::DesktopDevice::kMaxLogBytes + 10, 'x');
        Game game(options());
        // The oversized file has to exist before the device is made, so that the device meets it
        // as the log of an earlier run.
        installDevice<desktop::DesktopDevice>(game, file);
        Game::Scope scope(game);
        // The text has no line end, yet the check below looks for one: the device adds it.
        device::logLine("Second player entered (Ada)");
        device::openLink("gopher://old");
    }
    // Read after the block has destroyed the game and its device, so the checks don't depend on
    // when lines are flushed.
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("started"), std::string::npos);
    EXPECT_NE(text.str().find("Second player entered (Ada)\n"), std::string::npos);
    EXPECT_NE(text.str().find("refused to open a link"), std::string::npos);
    EXPECT_TRUE(fs::exists(file + ".old"));
    // The new file holds this run's few lines and none of the filler, which went to the .old file.
    EXPECT_LT(fs::file_size(file), 1000u);
    fs::remove_all(dir);
}

// A hidden window, which the clipboard belongs to; null (with the failure noted) without one.
std::unique_ptr<desktop::Window> hiddenWindow() {
    std::string why;
    // Video has to be started before a window can be opened. ADD_FAILURE doesn't stop the test, so
    // callers must still check for null.
    if (!desktop::startVideo(why)) {
        ADD_FAILURE() << why;
        return nullptr;
    }
    desktop::WindowOptions wo;
    wo.hidden = true;
    auto window = desktop::Window::open(wo, why);
    if (!window) ADD_FAILURE() << why;
    return window;
}

TEST(DesktopDevice, HoldsOffTheScreenSaverAndSharesThroughTheClipboard) {
    // Stays first: without a display this runs the whole test in a child process and returns, so
    // anything above it would run in both processes.
    CB_NEEDS_DISPLAY();
    // Declared before the game, so it is destroyed after the game and the device that uses the
    // clipboard.
    auto window = hiddenWindow();
    ASSERT_TRUE(window);
    Game game(options());
    auto& dev = installDevice<desktop::DesktopDevice>(game, "");
    Game::Scope scope(game);
    EXPECT_TRUE(SDL_IsScreenSaverEnabled()) << "allowed until a screen asks";
    SceneObject& menu = game.world().createObject("Menu");
    menu.addComponent<AwakeScreen>();
    game.frame(0.016f);
    EXPECT_FALSE(SDL_IsScreenSaverEnabled());
    game.world().destroy(menu);
    game.frame(0.016f);
    game.frame(0.016f);
    EXPECT_TRUE(SDL_IsScreenSaverEnabled());

    // The text alone goes to the clipboard; the subject appears just in the log line.
    dev.share("Subject text", "https://example.org/store");
    char* clip = SDL_GetClipboardText();
    EXPECT_STREQ(clip, "https://example.org/store");
    // SDL hands over a copy that the caller must free, and not before the comparison above.
    SDL_free(clip);
    EXPECT_TRUE(logged(game, "shared \"Subject text\": the text is on the clipboard"));
}

TEST(DesktopDevice, F11AndAltEnterSwitchTheWindowToTheFullScreenAndBack) {
    CB_NEEDS_DISPLAY();
    std::string why;
    ASSERT_TRUE(desktop::startVideo(why)) << why;
    desktop::WindowOptions wo;
    wo.width = 640;
    wo.height = 360;
    std::string error;
    auto window = desktop::Window::open(wo, error);
    ASSERT_TRUE(window) << error;
    Game game(options());
    ScriptedInput input;
    game.setInputSource(&input);
    auto& dev = installDevice<desktop::DesktopDevice>(game, "");
    dev.attachWindow(window->handle(), false);
    // The desktop full-screen flag is made of several bits, one of them shared with plain full
    // screen (0x1001 contains 0x0001). Testing for non-zero would accept either mode, so the
    // masked value is compared with the whole flag.
    auto filling = [&] { return (SDL_GetWindowFlags(window->handle()) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP; };
    // Holds all the keys down together in one frame and lets them go in the next, so a later press
    // of the same key counts as new. The key list is captured by value, so the queued steps own
    // their copies.
    auto press = [&](std::vector<std::string> keys) {
        input.queue([keys](Input& in) {
            for (auto& k : keys) in.pressKey(k);
        });
        game.frame(0.016f);
        input.queue([keys](Input& in) {
            for (auto& k : keys) in.releaseKey(k);
        });
        game.frame(0.016f);
    };
    EXPECT_FALSE(filling());
    press({"f11"});
    EXPECT_TRUE(dev.fullscreen());
    EXPECT_TRUE(filling()) << "the window fills the screen";
    press({"return"});
    EXPECT_TRUE(filling()) << "Return alone is no shortcut";
    press({"left alt", "return"});
    EXPECT_FALSE(dev.fullscreen());
    EXPECT_FALSE(filling()) << "back in its window";
    // The input source is declared after the game and so is destroyed first; detaching it keeps
    // the game from holding a dangling pointer.
    game.setInputSource(nullptr);
}

} // namespace
TEST(DesktopDevice, ALinkNoProgramOpensGoesToTheClipboardAndIsReported) {
    CB_NEEDS_DISPLAY();
    auto window = hiddenWindow();
    ASSERT_TRUE(window);
    Game game(options());
    // Stands in for the program launcher and reports a failed start with -1 and an error text, so
    // no browser opens during the test.
    auto& dev = installDevice<desktop::DesktopDevice>(game, "", [](const std::vector<std::string>&, std::string& e) -> pid_t {
        e = "No such file or directory";
        return -1;
    });
    Game::Scope scope(game);
    EXPECT_EQ(device::unopenedLinks(), 0);
    dev.openLink("https://example.org/privacy");
    EXPECT_EQ(device::unopenedLinks(), 1);
    EXPECT_EQ(device::unopenedLink(), "https://example.org/privacy");
    char* clip = SDL_GetClipboardText();
    EXPECT_STREQ(clip, "https://example.org/privacy");
    SDL_free(clip);
    dev.openLink("https://example.org/privacy");
    // The count rises even though the link is unchanged, so a caller that watches the count
    // notices a repeat that comparing link texts would miss.
    EXPECT_EQ(device::unopenedLinks(), 2) << "the same link again is a new report";
}

} // namespace cb
