#include "desktop/desktop_app.h"

#include "desktop/desktop_device.h"
#include "desktop/mixer_audio.h"
#include "desktop/renderer.h"
#include "desktop/sdl_input.h"
#include "desktop/window.h"
#include "platform/world/audio.h"
#include "platform/world/effects.h"

#include <SDL.h>

#include <algorithm>

namespace cb::desktop {

bool displayAvailable(std::string& why) { return startVideo(why); }


int runWindowed(const Game::Options& options, const std::function<void(Game&)>& prepare, const std::string& sceneName,
                const WindowRun& run, std::ostream& err) {
    std::string why;
    if (!startVideo(why)) {
        err << "castle-battle: " << why << "; the headless demo runs anywhere: castle-battle --headless --demo\n";
        return 1;
    }
    WindowOptions wo;
    wo.width = run.width;
    wo.height = run.height;
    wo.fullscreen = run.fullscreen;
    wo.iconFile = run.iconFile;
    std::string error;
    std::unique_ptr<Window> window = Window::open(wo, error);
    std::unique_ptr<GlRenderer> gl = window ? GlRenderer::create(error) : nullptr;
    if (!gl) {
        err << "castle-battle: " << error << '\n';
        return 1;
    }

    Game game(options);
    if (prepare) prepare(game);
    std::string scene = sceneName;
    if (scene.empty()) {
        const auto& list = game.assets().buildList();
        if (list.empty()) {
            err << "castle-battle: no scene to start: the build list is empty\n";
            return 1;
        }
        scene = list.front();
    }
    DesktopDevice& device = installDevice<DesktopDevice>(game, run.logFile);
    device.attachWindow(window->handle(), run.fullscreen);
    // The layout follows the window: --touch plays the touch layout in any window, and the rule
    // of the device (a phone's shape) decides for the others, now and at every resize.
    device.setTouchLayout(run.touch);
    game.log().line("drawing with " + gl->description());
    Renderer& renderer = game.addService(std::make_unique<Renderer>(game, std::move(gl)));
    SdlInput input(SdlInput::Options{run.touch});
    game.setInputSource(&input);
    if (Audio* audio = audioOf(game)) {
        auto out = MixerAudioOutput::open([&game](std::string line) { game.log().line(std::move(line)); }, error);
        if (out) audio->setOutput(std::move(out));
        else game.log().line("no sound: " + error);
    }

    // The window's size, at the start and after every resize event, through the engine's one
    // resize path (which may switch the layout).
    auto resized = [&] {
        int pw, ph, w, h;
        window->pixelSize(pw, ph);
        window->pointSize(w, h);
        input.setWindowSize(w, h, pw, ph);
        game.resizeScreen(pw, ph, w, h);
        // In the touch layout the mouse is the first finger, as on a phone.
        input.setMouseAsTouch(device.touchLayout());
    };
    resized();
    device.onResized(resized);
    if (!game.scenes().loadNow(scene)) {
        err << "castle-battle: cannot start in scene \"" << scene << "\" (the log says why)\n";
        game.setInputSource(nullptr);
        return 1;
    }

    const bool fixedTime = !run.screenshot.empty();
    if (run.driver) {
        // The window shows nothing while a scenario drives the game, so only the pictures the
        // scenario asks for are drawn.
        renderer.drawEveryFrame = false;
        bool ok = run.driver(game);
        game.setInputSource(&input);
        if (!ok) {
            game.setInputSource(nullptr);
            return 1;
        }
    }
    // A screenshot run draws only the frame it writes; any other run draws what it shows.
    renderer.drawEveryFrame = !fixedTime;

    std::optional<int64_t> frames = run.frames;
    if (fixedTime && !frames) frames = kScreenshotFrames;
    const double frequency = static_cast<double>(SDL_GetPerformanceFrequency());
    uint64_t last = SDL_GetPerformanceCounter();
    int64_t done = 0;
    bool cursorShown = true;
    int code = 0;
    while (!game.quitRequested()) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (e.type == SDL_QUIT) game.requestQuit();
            if (e.type == SDL_WINDOWEVENT && (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_RESIZED))
                resized();
            input.handle(e);
        }
        if (game.quitRequested()) break;
        uint64_t now = SDL_GetPerformanceCounter();
        float dt = static_cast<float>(static_cast<double>(now - last) / frequency);
        last = now;
        dt = fixedTime ? run.screenshotDt : std::clamp(dt, 0.0f, kMaxFrameSeconds);
        game.frame(dt);
        ++done;

        window->setSwapInterval(std::clamp(QualitySettings::of(game).vSyncCount, 0, 2));
        bool wantCursor = !renderer.frame().pointerImageShown;
        if (wantCursor != cursorShown) SDL_ShowCursor(wantCursor ? SDL_ENABLE : SDL_DISABLE);
        cursorShown = wantCursor;

        if (frames && done >= *frames) {
            if (!run.screenshot.empty() && !renderer.writePicture(run.screenshot, error)) {
                err << "castle-battle: " << error << '\n';
                code = 1;
            }
            break;
        }
        if (renderer.drawEveryFrame) window->swap();
    }
    game.setInputSource(nullptr);
    return code;
}

} // namespace cb::desktop
