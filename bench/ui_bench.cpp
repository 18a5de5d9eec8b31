// The interface under load: pointer routing over a screen full of controls, and text layout.

#include "platform/engine.h"
#include "platform/core/game.h"
#include "platform/ui/event_system.h"
#include "platform/ui/controls.h"
#include "platform/ui/graphics.h"
#include "platform/ui/canvas.h"

#include <benchmark/benchmark.h>

namespace cb {
namespace {

Game::Options uiBenchOptions() {
    Game::Options o;
    o.assetDir = CASTLE_ASSET_DIR;
    o.quietLog = true;
    return engineOptions(o);
}

// A canvas with a grid of `n` buttons, each with a label, as a crowded menu would have.
void buildGrid(Game& game, int n) {
    World& w = game.world();
    SceneObject& canvasObject = w.createObject("Canvas");
    canvasObject.addComponent<Canvas>();
    int columns = 25;
    for (int i = 0; i < n; ++i) {
        SceneObject& b = w.createObject("Button " + std::to_string(i), &canvasObject);
        auto* rt = b.addComponent<RectTransform>();
        rt->setAnchors({0, 0}, {0, 0});
        rt->pivot = {0, 0};
        rt->anchoredPosition = {static_cast<float>(i % columns) * 50, static_cast<float>(i / columns) * 30};
        rt->sizeDelta = {48, 28};
        b.addComponent<Image>();
        b.addComponent<Button>();
        SceneObject& label = w.createObject("Label", &b);
        label.addComponent<RectTransform>()->setAnchors({0, 0}, {1, 1});
        auto* t = label.addComponent<Text>();
        t->text = "Item";
        t->raycastTarget = false;
    }
}

// One frame with the mouse moving over a grid of controls: routing, hover and button tints.
void BM_FrameWithPointerOverControls(benchmark::State& state) {
    Game game(uiBenchOptions());
    ScriptedInput input;
    game.setInputSource(&input);
    buildGrid(game, static_cast<int>(state.range(0)));
    float x = 0;
    for (auto _ : state) {
        x = x > 1200 ? 0 : x + 7;
        input.queue([x](Input& i) { i.moveMouse({x, 300}); });
        game.frame(1.0f / 60);
    }
}
BENCHMARK(BM_FrameWithPointerOverControls)->Arg(100)->Arg(500);

void BM_RaycastAll(benchmark::State& state) {
    Game game(uiBenchOptions());
    buildGrid(game, static_cast<int>(state.range(0)));
    auto& events = *EventSystem::of(game);
    for (auto _ : state) benchmark::DoNotOptimize(events.raycastAll({612, 301}));
}
BENCHMARK(BM_RaycastAll)->Arg(100)->Arg(500);

// Wrapping a paragraph, as a text whose content changes every frame (a timer, a score) costs.
void BM_LayoutParagraph(benchmark::State& state) {
    const Font& font = Font::interfaceFont();
    std::string text;
    for (int i = 0; i < 20; ++i) text += "The castle gate holds while the archers have arrows. ";
    TextStyle style;
    style.pixelSize = 18;
    for (auto _ : state) benchmark::DoNotOptimize(layoutText(font, text, style, {400, 1000}));
}
BENCHMARK(BM_LayoutParagraph);

} // namespace
} // namespace cb
