// The desktop renderer under a full battle: 1,000 soldiers from the battle's own templates, two castles, a spark
// burst, a spot light, the sun with its shadow cascades, the minimap camera, and a battle
// interface (unit bar, gold and gems, castle strengths, bomb charge, minimap, settings panel, a
// selection box). Reported: the time to build the frame (and, where a display exists, to build and
// submit it through OpenGL) and the draw calls it takes, and the whole frame drawn at the fastest
// quality level beside the finest (AtQuality/0 and /5, in one run).

#include "platform/engine.h"
#include "app/game_kinds.h"
#include "desktop/frame_builder.h"
#include "desktop/gl_renderer.h"
#include "desktop/window.h"
#include "platform/world/effects.h"
#include "platform/core/game.h"
#include "platform/ui/immediate.h"
#include "platform/ui/controls.h"
#include "platform/ui/graphics.h"
#include "platform/ui/canvas.h"

#include <benchmark/benchmark.h>

namespace cb {
namespace {

// Draws the selection box in the interface pass, as the battle commander does while dragging.
class SelectionBox : public Component {
public:
    static constexpr const char* kKind = "BenchSelectionBox";
    // Both boxes sit at fixed places, so the interface pass has the same work each time. The
    // caption spans y 270 to 294 and ends 6 short of the frame that starts at 300.
    void onGui() override {
        GuiStyle style;
        style.backgroundColor = {0.8f, 0.8f, 0.95f, 0.25f};
        style.borderColor = {0.9f, 0.9f, 1, 0.9f};
        style.borderWidth = 2;
        gui::box({400, 300, 260, 140}, style);
        GuiStyle label;
        label.backgroundColor = Color::clear();
        label.textColor = Color::white();
        gui::box({400, 270, 260, 24}, label, "12 selected");
    }
};

// battle() places this many figures and report() divides by it, so figures_per_draw stays true
// when the number changes. At six parts each, 1,000 figures give 6,000 mesh renderers; the two
// castles add 9 each and the field 1.
constexpr int kFigures = 1000;

// Adds one mesh as a child of the parent, with its position relative to it. The renderer comes
// back by reference so that a caller can change more than the colour, as figure() does for its
// bars.
MeshRenderer& part(SceneObject& parent, MeshShape shape, Vec3 size, Vec3 at, Color c) {
    SceneObject& o = parent.world().createObject("Part", &parent);
    o.setLocalPosition(at);
    auto* m = o.addComponent<MeshRenderer>();
    m->mesh = shape;
    m->size = size;
    m->material.color = c;
    return *m;
}

// One block and four corner towers, nine parts in all. A tower's cylinder is 6 high around y 3, so
// it ends at 6, where the cone, 2 high around y 7, begins.
void castle(World& w, float x) {
    SceneObject& c = w.createObject("Castle");
    c.setLocalPosition({x, 0, 40});
    part(c, MeshShape::Box, {6, 4, 4}, {0, 2, 0}, {0.64f, 0.62f, 0.58f});
    for (float tx : {-3.4f, 3.4f})
        for (float tz : {-2.4f, 2.4f}) {
            part(c, MeshShape::Cylinder, {2, 6, 2}, {tx, 3, tz}, {0.5f, 0.48f, 0.46f});
            part(c, MeshShape::Cone, {2.6f, 2, 2.6f}, {tx, 7, tz}, {0.7f, 0.16f, 0.12f});
        }
}

// Short-hands for battleInterface(): element() makes a placed rectangle, and image() or text()
// puts a graphic on it and returns that for further settings. It holds references, so it must not
// outlive the world or the canvas object.
struct Ui {
    World& w;
    SceneObject& canvas;
    // One value serves as both anchors and the pivot, so the element hangs from the matching point
    // of its parent and sizeDelta is its real size. The minimap, with anchor {1, 0} and offset
    // {-20, 130}, has its lower right corner 20 in from the right edge and 130 up. Without a
    // parent the element goes directly on the canvas.
    SceneObject& element(const char* name, Vec2 anchor, Vec2 at, Vec2 size, SceneObject* parent = nullptr) {
        SceneObject& o = w.createObject(name, parent ? parent : &canvas);
        auto* rt = o.addComponent<RectTransform>();
        rt->anchorMin = rt->anchorMax = rt->pivot = anchor;
        rt->anchoredPosition = at;
        rt->sizeDelta = size;
        return o;
    }
    Image& image(SceneObject& o, Color c) {
        auto* i = o.addComponent<Image>();
        i->color = c;
        return *i;
    }
    Text& text(SceneObject& o, std::string t, int size, TextAnchor align = TextAnchor::MiddleCenter) {
        auto* x = o.addComponent<Text>();
        x->text = std::move(t);
        x->fontSize = size;
        x->alignment = align;
        return *x;
    }
};

void battleInterface(World& w) {
    SceneObject& canvasObject = w.createObject("Canvas");
    canvasObject.addComponent<Canvas>();
    Ui ui{w, canvasObject};
    // Top bar: gold, gems, wave, enemy count.
    SceneObject& top = ui.element("Top bar", {0.5f, 1}, {0, 0}, {1280, 56});
    ui.image(top, {0.05f, 0.06f, 0.08f, 0.8f});
    const char* labels[] = {"Gold 250", "Gems 12", "Wave 3 / 10", "Enemies 27", "Level 14"};
    // Labels start every 250 and are 230 wide, which leaves gaps of 20. The fifth runs from 1020
    // to 1250, inside the bar's 1280.
    for (int i = 0; i < 5; ++i) ui.text(ui.element("Top label", {0, 0.5f}, {20.0f + 250.0f * static_cast<float>(i), 0}, {230, 40}, &top), labels[i], 22);
    // The unit bar: eight buttons with an icon, a name and a price.
    const char* units[] = {"Knight", "Archer", "Wizard", "Spearman", "Giant", "Cavalry", "Healer", "Catapult"};
    for (int i = 0; i < 8; ++i) {
        // The offsets run from -490 to 490, so the row is centred on the bottom edge; buttons 128
        // wide at steps of 140 leave gaps of 12.
        SceneObject& b = ui.element("Unit button", {0.5f, 0}, {-490.0f + 140.0f * static_cast<float>(i), 16}, {128, 96});
        ui.image(b, {0.2f, 0.22f, 0.28f, 0.95f});
        b.addComponent<Button>();
        b.addComponent<Outline>();
        ui.image(ui.element("Icon", {0.5f, 1}, {0, -6}, {48, 48}, &b), {0.8f, 0.7f, 0.4f, 1});
        ui.text(ui.element("Name", {0.5f, 0}, {0, 24}, {120, 20}, &b), units[i], 16);
        ui.text(ui.element("Price", {0.5f, 0}, {0, 4}, {120, 20}, &b), std::to_string(50 * (i + 1)) + " gold", 14);
    }
    // Castle strengths.
    for (int side = 0; side < 2; ++side) {
        // Side 0 hangs from the top left corner and side 1 from the top right, so the sign of the
        // offset flips with the anchor to keep both 20 inside the screen.
        SceneObject& bar = ui.element("Strength", {side ? 1.0f : 0.0f, 1}, {side ? -20.0f : 20.0f, -70}, {300, 22});
        ui.image(bar, {0.1f, 0.1f, 0.1f, 0.8f});
        Image& fill = ui.image(ui.element("Fill", {0, 0}, {0, 0}, {300, 22}, &bar), side ? Color{0.85f, 0.2f, 0.15f} : Color{0.2f, 0.4f, 0.9f});
        // The rectangle keeps its full size and fillAmount decides how much of it is drawn. The
        // amounts are written apart from the percentages in the labels below, so change them
        // together.
        fill.type = ImageType::Filled;
        fill.fillAmount = side ? 0.4f : 0.8f;
        ui.text(ui.element("Label", {0.5f, 0.5f}, {0, 0}, {300, 22}, &bar), side ? "Enemy castle 40%" : "Your castle 80%", 15);
    }
    // Bomb charge, selection and settings buttons, mission text.
    Image& bomb = ui.image(ui.element("Bomb", {0, 0}, {20, 130}, {90, 90}), {0.95f, 0.45f, 0.1f, 1});
    bomb.type = ImageType::Filled;
    bomb.fillMethod = FillMethod::Radial360;
    // A radial fill of 0.7 covers 252 of the 360 degrees.
    bomb.fillAmount = 0.7f;
    for (int i = 0; i < 3; ++i) {
        SceneObject& b = ui.element("Tool button", {1, 0.5f}, {-20, 80.0f - 70.0f * static_cast<float>(i)}, {60, 60});
        ui.image(b, {0.2f, 0.22f, 0.28f, 0.95f});
        b.addComponent<Button>();
    }
    ui.text(ui.element("Mission", {0.5f, 1}, {0, -100}, {600, 30}), "Destroy the enemy castle before the time runs out", 18);
    // The minimap and its camera.
    SceneObject& mini = ui.element("Minimap", {1, 0}, {-20, 130}, {220, 220});
    // The texture is given by the name of the camera object that battle() creates, so the two
    // strings must stay equal.
    mini.addComponent<RawImage>()->texture = "Minimap camera";
    mini.addComponent<Outline>();
    // A settings panel with a slider and a drop-down, half faded.
    SceneObject& panel = ui.element("Settings", {0, 0.5f}, {20, 0}, {300, 160});
    ui.image(panel, {0.08f, 0.09f, 0.12f, 0.85f});
    // The group sits on the panel itself, so its alpha also reaches the title, slider and
    // drop-down created under it.
    panel.addComponent<CanvasGroup>()->alpha = 0.6f;
    ui.text(ui.element("Title", {0.5f, 1}, {0, -10}, {280, 30}, &panel), "Settings", 22);
    SceneObject& slider = ui.element("Volume", {0.5f, 0.5f}, {0, 10}, {260, 16}, &panel);
    ui.image(slider, {0.25f, 0.26f, 0.32f, 1});
    // The slider is drawn with two plain images; the fill's 150 of 260 shows a volume of about
    // 58%.
    ui.image(ui.element("Fill", {0, 0}, {0, 0}, {150, 16}, &slider), {0.95f, 0.65f, 0.2f, 1});
    SceneObject& drop = ui.element("Quality", {0.5f, 0}, {0, 14}, {260, 32}, &panel);
    ui.image(drop, {0.92f, 0.92f, 0.94f, 1});
    drop.addComponent<Dropdown>()->options = {"Fastest", "Fast", "Simple", "Good", "Beautiful", "Fantastic"};
    ui.text(ui.element("Caption", {0.5f, 0.5f}, {0, 0}, {240, 32}, &drop), "Good", 18, TextAnchor::MiddleLeft);
    // This object stands outside the canvas, because its component draws through the immediate
    // interface in onGui() and needs no rectangle.
    w.createObject("Selection").addComponent<SelectionBox>();
}

std::unique_ptr<Game> battle() {
    registerGameKinds();
    Game::Options o;
    o.assetDir = CASTLE_ASSET_DIR;
    o.quietLog = true;
    auto game = makeGame(o);
    Game::Scope scope(*game);
    World& w = game->world();
    SceneObject& cam = w.createObject("Main Camera");
    cam.setTag(Camera::kMainTag);
    cam.setPosition({20, 22, -20});
    cam.setRotation(Quat::euler(35, 0, 0));
    cam.addComponent<Camera>()->farClip = 300;
    SceneObject& mini = w.createObject("Minimap camera");
    mini.setPosition({20, 60, 20});
    mini.setRotation(Quat::euler(90, 0, 0));
    auto* mc = mini.addComponent<Camera>();
    mc->projection = Projection::Orthographic;
    mc->orthographicSize = 30;
    SceneObject& sun = w.createObject("Sun");
    sun.setRotation(Quat::euler(50, -35, 0));
    sun.addComponent<Light>()->shadows = LightShadows::Soft;
    SceneObject& spot = w.createObject("Bomb light");
    spot.setPosition({20, 10, 10});
    spot.setRotation(Quat::euler(90, 0, 0));
    spot.addComponent<Light>()->type = LightType::Spot;
    SceneObject& field = w.createObject("Field");
    part(field, MeshShape::Plane, {400, 1, 400}, {}, {0.34f, 0.56f, 0.25f});
    castle(w, -5);
    castle(w, 45);
    // The real soldier templates of the battle, both sides mixed.
    const char* soldiers[] = {"battle/troop_knight", "battle/enemy_knight", "battle/troop_swordsman", "battle/enemy_swordsman",
                              "battle/troop_spearman", "battle/enemy_spearman", "battle/troop_axeman", "battle/enemy_axeman"};
    std::vector<TemplateRef> templates;
    for (const char* name : soldiers) templates.emplace_back(game->assets().templateNamed(name));
    for (int i = 0; i < kFigures; ++i)
        instantiate(templates[static_cast<size_t>(i) % templates.size()], {1.2f * float(i % 40), 0, 1.2f * float(i / 40)},
                    Quat::euler(0, i % 2 ? 180.0f : 0.0f, 0));
    SceneObject& sparks = w.createObject("Sparks");
    sparks.setPosition({20, 0.5f, 10});
    auto* ps = sparks.addComponent<ParticleSystem>();
    ps->maxParticles = 400;
    ps->emit(200);
    battleInterface(w);
    game->frame(1.0f / 60);  // layout, particles and the interface pass
    return game;
}

// The draw calls are passed in because the two benchmarks take them from different places: the
// built list, or the renderer that submitted it.
void report(benchmark::State& state, const desktop::FrameList& f, size_t drawCalls) {
    state.counters["figures"] = kFigures;
    state.counters["instances"] = static_cast<double>(f.instances.size());
    state.counters["draw_calls"] = static_cast<double>(drawCalls);
    state.counters["figures_per_draw"] = static_cast<double>(kFigures) / static_cast<double>(drawCalls);
}

// Building the frame: what the CPU does every frame before OpenGL sees anything.
void BM_DesktopBattleFrameBuild(benchmark::State& state) {
    auto game = battle();
    // Builder and list live outside the loop, so each iteration refills the same list and report()
    // can read the last one.
    desktop::FrameBuilder builder;
    desktop::FrameList frame;
    for (auto _ : state) {
        builder.build(*game, frame);
        benchmark::DoNotOptimize(frame.instances.data());
    }
    report(state, frame, frame.drawCalls());
}
BENCHMARK(BM_DesktopBattleFrameBuild)->Unit(benchmark::kMillisecond);

// A hidden window with the renderer in it, or why there is none (the benchmark is skipped).
struct GlWindow {
    std::unique_ptr<desktop::Window> window;
    std::unique_ptr<desktop::GlRenderer> gl;
    bool open(benchmark::State& state, int width = 1280, int height = 720) {
        std::string why;
        if (!desktop::startVideo(why)) {
            state.SkipWithError(("needs a display: " + why).c_str());
            return false;
        }
        desktop::WindowOptions wo;
        wo.hidden = true;
        wo.width = width;
        wo.height = height;
        std::string error;
        window = desktop::Window::open(wo, error);
        gl = window ? desktop::GlRenderer::create(error) : nullptr;
        if (!gl) state.SkipWithError(error.c_str());
        return gl != nullptr;
    }
    // The first frames compile the driver's shader variants and upload the glyphs: not measured.
    void warmUp(Game& game, desktop::FrameBuilder& builder, desktop::FrameList& frame) {
        for (int i = 0; i < 3; ++i) {
            builder.build(game, frame);
            gl->submit(frame, builder.glyphs());
            gl->finish();
        }
    }
};

// Building and submitting through OpenGL in a hidden window (only where a display exists, for
// example under xvfb-run). The time is this thread's; the GPU (or Mesa's threads) finish each
// frame outside the measured part.
void BM_DesktopBattleFrameBuildAndSubmit(benchmark::State& state) {
    GlWindow w;
    if (!w.open(state)) return;
    auto game = battle();
    desktop::FrameBuilder builder;
    desktop::FrameList frame;
    w.warmUp(*game, builder, frame);
    for (auto _ : state) {
        builder.build(*game, frame);
        w.gl->submit(frame, builder.glyphs());
        state.PauseTiming();
        w.gl->finish();
        state.ResumeTiming();
    }
    report(state, frame, w.gl->drawCalls());
}
BENCHMARK(BM_DesktopBattleFrameBuildAndSubmit)->Unit(benchmark::kMillisecond);

// The whole frame at a quality level, drawing finished included, at 1280 x 720: argument 0 is
// the fastest level, 5 the finest, each with the option values that come with it. Both run in one
// program so their costs compare on the same machine and driver.
void BM_DesktopBattleFrameAtQuality(benchmark::State& state) {
    GlWindow w;
    if (!w.open(state)) return;
    auto game = battle();
    game->screen() = {1280, 720};
    QualitySettings& quality = QualitySettings::of(*game);
    quality.setLevel(static_cast<int32_t>(state.range(0)));
    state.SetLabel(quality.name);
    desktop::FrameBuilder builder;
    desktop::FrameList frame;
    w.warmUp(*game, builder, frame);
    for (auto _ : state) {
        builder.build(*game, frame);
        w.gl->submit(frame, builder.glyphs());
        w.gl->finish();
    }
    report(state, frame, w.gl->drawCalls());
    state.counters["samples"] = quality.antiAliasing;
    state.counters["shadow_px"] = frame.shadow.resolution;
    state.counters["cascades"] = frame.shadow.cascades;
}
BENCHMARK(BM_DesktopBattleFrameAtQuality)->Arg(0)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace cb
