// The interface through real scenes: clicks and what stops them, bindings from data and their
// faults, layout and ray casts at several screen sizes, drags, slider, drop-down, input field,
// text metrics and the immediate-mode pass.

#include "platform/ui/layout.h"
#include "platform/core/reflection.h"
#include "ui_test_game.h"
#include "platform/ui/immediate.h"
#include "platform/ui/event_system.h"
#include "platform/ui/controls.h"
#include "platform/ui/bindings.h"
#include "platform/ui/graphics.h"
#include "platform/ui/canvas.h"
#include "platform/ui/pointer_events.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

namespace fs = std::filesystem;

namespace cb {
namespace {

using uitest::UiGame;
using uitest::UiProbe;
using Calls = std::vector<std::string>;

// Writes down the pointer events it takes.
class DragProbe : public Component,
                  public PointerDownHandler,
                  public PointerUpHandler,
                  public BeginDragHandler,
                  public DragHandler,
                  public EndDragHandler {
public:
    static constexpr const char* kKind = "DragProbe";
    std::vector<std::string> events;
    // Adds up the exact float deltas, whereas the strings in events hold them cut to whole
    // numbers. UiDragBy compares it with the distance between press and release, which shows that
    // no movement is lost or reported twice.
    Vec2 total;

    // Records the id because the drag rows tell mouse and finger apart by it: "down -1" for the
    // mouse, "down 3" for finger 3.
    void onPointerDown(const PointerEvent& e) override { events.push_back("down " + std::to_string(e.pointerId)); }
    void onPointerUp(const PointerEvent&) override { events.push_back("up"); }
    void onBeginDrag(const PointerEvent&) override { events.push_back("begin"); }
    // The casts cut towards zero, so a delta of 2.7 would read "drag 2". The drag tests move by
    // whole pixels, which keeps the exact string comparison valid.
    void onDrag(const PointerEvent& e) override {
        total = total + e.delta;
        events.push_back("drag " + std::to_string(static_cast<int>(e.delta.x)) + " " + std::to_string(static_cast<int>(e.delta.y)));
    }
    void onEndDrag(const PointerEvent&) override { events.push_back("end"); }
};

// Draws one immediate-mode box set from data.
class GuiProbe : public Component {
public:
    static constexpr const char* kKind = "GuiProbe";
    static void describe(Describer<GuiProbe>& d) { d.field("at", &GuiProbe::at).field("size", &GuiProbe::size).field("style", &GuiProbe::style); }
    Vec2 at, size;
    GuiStyle style;
    // Called afresh in each immediate-mode pass, and it keeps nothing between passes. That lets
    // UiGui check that the layer's list is rebuilt and does not grow from frame to frame.
    void onGui() override { gui::box({at.x, at.y, size.x, size.y}, style, "gold"); }
};

// Known before any test runs, so that checks of the whole test asset folder know them too.
[[maybe_unused]] const bool kKindsKnown = [] {
    registerEngineKinds();
    kindOf<UiProbe>();
    kindOf<DragProbe>();
    kindOf<GuiProbe>();
    return true;
}();

// Keeps the order of the hits, so comparing the result also checks the stacking: the element on
// top comes first, as in "Overlay/Badge/Dot" before "Overlay/Badge".
Calls pathsOf(const std::vector<UiHit>& hits) {
    Calls out;
    for (auto& h : hits) out.push_back(h.object->path());
    return out;
}

// Compares number by number with EXPECT, so one failure still shows the others. The tolerance of a
// thousandth of a pixel allows for float rounding in the scaled layout.
void expectRect(const UiRect& got, const UiRect& want, const std::string& what) {
    EXPECT_NEAR(got.x, want.x, 1e-3) << what;
    EXPECT_NEAR(got.y, want.y, 1e-3) << what;
    EXPECT_NEAR(got.width, want.width, 1e-3) << what;
    EXPECT_NEAR(got.height, want.height, 1e-3) << what;
}

// ---------------------------------------------------------------------------------------------
// Clicks

struct ClickRow {
    const char* why;
    Vec2 pressAt;
    std::optional<Vec2> via;  // where the held pointer goes in between
    Vec2 releaseAt;
    // Press and release reach the engine as one batch of input; via is not used then.
    bool oneFrame;
    Calls calls;
};
// GoogleTest finds this overload through the type of the row and prints its text in failure
// messages, where it would otherwise dump the raw bytes of the struct.
void PrintTo(const ClickRow& r, std::ostream* os) { *os << r.why; }


class UiClick : public ::testing::TestWithParam<ClickRow> {};

// Plays one row of pointer moves against ui_buttons and compares what the receiver was told. A
// click needs both the press and the release on the same button; what happens between them does
// not matter, as the "away and back while held" row shows.
TEST_P(UiClick, RunsTheBoundOperationOncePerClick) {
    const ClickRow& row = GetParam();
    UiGame g("ui_buttons");
    if (row.oneFrame) {
        // Move, press and release are queued as one step, so the button is never seen held at the
        // end of a frame. An event system that compared only the held state of two frames would
        // miss this click.
        g.input.queue([&](Input& i) {
            i.moveMouse(row.pressAt);
            i.pressMouse(0);
            i.releaseMouse(0);
        });
        g.frame();
    } else {
        g.press(row.pressAt);
        if (row.via) g.moveMouse(*row.via);
        g.release(row.releaseAt);
    }
    // Two idle frames follow the release, so that a click delivered late or repeated would still
    // show up in the list of calls.
    g.frame();
    g.frame();
    EXPECT_EQ(g.receiver().calls, row.calls) << row.why;
}

INSTANTIATE_TEST_SUITE_P(UiButton, UiClick,
                         ::testing::Values(ClickRow{"pressed and let go on it", {50, 25}, {}, {50, 25}, false, {"Plain"}},
                                           ClickRow{"pressed and let go in one frame", {50, 25}, {}, {50, 25}, true, {"Plain"}},
                                           ClickRow{"let go elsewhere", {50, 25}, {}, {50, 400}, false, {}},
                                           ClickRow{"pressed elsewhere", {50, 400}, {}, {50, 25}, false, {}},
                                           ClickRow{"away and back while held", {50, 25}, Vec2{50, 400}, {50, 25}, false, {"Plain"}},
                                           ClickRow{"on its label", {250, 125}, {}, {250, 125}, false, {"Labelled"}},
                                           ClickRow{"from one button to another", {50, 25}, {}, {250, 125}, false, {}}));

struct BlockRow {
    const char* path;
    bool over;  // is the pointer over an element there
    Calls calls;
};
void PrintTo(const BlockRow& r, std::ostream* os) { *os << r.path; }


class UiBlocked : public ::testing::TestWithParam<BlockRow> {};

// Checks two separate answers for one click: whether the pointer counts as over the interface, and
// whether an operation ran. They differ for "Canvas/Locked/Button", which still catches the
// pointer (over is true) but calls nothing, while "Canvas/Faded/Button" lets the pointer through
// altogether.
TEST_P(UiBlocked, HiddenInactiveOrLockedElementsTakeNoClick) {
    const BlockRow& row = GetParam();
    UiGame g("ui_buttons");
    g.click(g.centreOf(row.path));
    EXPECT_EQ(g.receiver().calls, row.calls) << row.path;
    EXPECT_EQ(EventSystem::of(g.game)->isPointerOverElement(), row.over) << row.path;
}

// Alpha alone does not switch an element off: "Canvas/Invisible/Button" is still clicked.
// "Canvas/Covered" and "Canvas/Glass" are a pair, both with something drawn on top; the click is
// stopped only where that cover is a raycast target.
INSTANTIATE_TEST_SUITE_P(UiButton, UiBlocked,
                         ::testing::Values(BlockRow{"Canvas/Faded/Button", false, {}},           // alpha 0, not blocking
                                           BlockRow{"Canvas/SelfHiding/Button", false, {}},      // alpha 0, hides itself
                                           BlockRow{"Canvas/Invisible/Button", true, {"Invisible"}},  // alpha alone
                                           BlockRow{"Canvas/Off/Button", false, {}},             // inactive
                                           BlockRow{"Canvas/Locked/Button", true, {}},           // group not interactable
                                           BlockRow{"Canvas/Disabled", true, {}},                // button not interactable
                                           BlockRow{"Canvas/Covered", true, {}},                 // clear image on top
                                           BlockRow{"Canvas/Glass", true, {"Glass"}},            // on top, no raycast target
                                           BlockRow{"Canvas/Under", true, {"Under"}}));          // faded cover on top

// Walks one button through highlighted, pressed and normal, reading the tint straight after each
// input step. No extra frame is run in between, so a tint that lagged one frame behind the pointer
// would fail here.
TEST(UiButton, FrameStepsSeeThisFramesPointerAndTheTintFollowsIt) {
    UiGame g("ui_buttons");
    auto& button = g.get<Button>("Canvas/Plain");
    auto& image = g.get<Image>("Canvas/Plain");
    Vec2 on = g.centreOf("Canvas/Plain"), off{50, 400};

    g.moveMouse(on);
    // This flag is the receiver's own view, not a query made by the test after the frame. It
    // therefore checks that pointer handling comes before the components' frame steps; the other
    // order would give the answer of the previous frame.
    EXPECT_TRUE(g.receiver().sawPointerOver);
    EXPECT_EQ(image.tint, button.highlightedColor);
    g.press(on);
    EXPECT_EQ(image.tint, button.pressedColor);
    g.moveMouse(off);  // still held, but away: letting go here will not click
    EXPECT_FALSE(g.receiver().sawPointerOver);
    EXPECT_EQ(image.tint, button.normalColor);
    g.release(off);
    // The pointer never went near this button: its disabled tint must come from its state, without
    // any pointer event.
    EXPECT_EQ(g.get<Image>("Canvas/Disabled").tint, g.get<Button>("Canvas/Disabled").disabledColor);
}

TEST(UiButton, CodeListenersRunAfterBindingsAndEndWithTheirOwner) {
    UiGame g("ui_buttons");
    auto& button = g.get<Button>("Canvas/Plain");
    UiProbe& receiver = g.receiver();
    Calls heard;
    SceneObject& listener = g.game.world().createObject("Listener");
    auto* owner = listener.addComponent<UiProbe>();
    // The text holds the number of calls the receiver has at the moment the listener runs. "after
    // 1 calls" means the data binding had already run; with the order reversed it would read
    // "after 0 calls".
    button.clicked.add(*owner, [&] { heard.push_back("after " + std::to_string(receiver.calls.size()) + " calls"); });
    int unowned = 0;
    // A listener without an owner lasts until it is removed by the id that add returns, so the
    // test has to keep that id.
    int id = button.clicked.add([&] { ++unowned; });

    g.click(g.centreOf("Canvas/Plain"));
    EXPECT_EQ(heard, Calls{"after 1 calls"});
    EXPECT_EQ(unowned, 1);

    // The two listeners end in different ways, one through the death of its owner and one through
    // remove. The second click below must then reach neither, while the binding from the scene
    // data still answers.
    g.game.world().destroy(listener);
    button.clicked.remove(id);
    g.frame();
    // The operation a scenario's "invoke" step calls runs the same click.
    EXPECT_EQ(invokeOperation(button, "press", nullptr), "");
    // Two entries, one from the pointer click and one from the invoked "press". The empty string
    // returned by invokeOperation above stands for success.
    EXPECT_EQ(receiver.calls, (Calls{"Plain", "Plain"}));
    EXPECT_EQ(heard.size(), 1u);
    EXPECT_EQ(unowned, 1);
}

// ---------------------------------------------------------------------------------------------
// Bindings

TEST(UiBinding, TargetNameFindsAnObjectKeptAcrossSceneLoads) {
    // The order of the two scenes matters: the keeper comes with the first one and has to survive
    // the load of the second, whose button refers to it by name.
    UiGame g("ui_keeper");
    ASSERT_TRUE(g.game.scenes().loadNow("ui_buttons"));
    g.click(g.centreOf("Canvas/Named"));
    EXPECT_EQ(g.get<UiProbe>("Keeper").calls, Calls{"Named"});

    // With the keeper gone the same button has no target. The click must not bring the game down
    // but leave one line in the log, naming the element, the event and the missing name.
    g.game.world().destroy(g.at("Keeper"));
    g.frame();
    g.click(g.centreOf("Canvas/Named"));
    const auto& lines = g.game.log().all();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "interface: Canvas/Named: onClick: no active object named \"Keeper\""), lines.end());
}

// Both copies come from one template and cover the same spot, and each has its own UiProbe on its
// root. If the copied binding still pointed at the template or at the other copy, the call would
// be counted on the wrong probe.
TEST(UiBinding, TemplateCopiesCallTheirOwnRoot) {
    UiGame g("ui_buttons");
    const Template* t = g.game.assets().templateNamed("ui_counter");
    ASSERT_TRUE(t && t->root());
    Game::Scope scope(g.game);
    SceneObject& first = g.game.world().instantiate(*t->root());
    SceneObject& second = g.game.world().instantiate(*t->root());
    Vec2 spot{790, 590};  // only the copies cover it; the later one is on top

    g.click(spot);
    EXPECT_EQ(second.getComponent<UiProbe>()->calls, Calls{"counted"});
    EXPECT_TRUE(first.getComponent<UiProbe>()->calls.empty());
    // Switching the upper copy off uncovers the lower one, so the same spot now tests the binding
    // of the first copy.
    second.setActive(false);
    g.click(spot);
    EXPECT_EQ(first.getComponent<UiProbe>()->calls, Calls{"counted"});
}

// Holds a scene folder that lives as long as the object. It creates just "scenes", and write makes
// no parent folders, so a test that wants files in another subfolder must create that folder
// first.
class TempAssets {
public:
    TempAssets() {
        // Static, so that several objects in one process get different folders: process 120 would
        // use cb-ui-120-0, then cb-ui-120-1. The process id keeps test programs running side by
        // side apart.
        static int counter = 0;
        dir_ = fs::temp_directory_path() / ("cb-ui-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fs::create_directories(dir_ / "scenes");
    }
    ~TempAssets() { fs::remove_all(dir_); }
    // The stream is a temporary: it is flushed and closed at the end of the statement, so the file
    // is complete before a game reads it. An existing file of that name is replaced.
    void write(const std::string& rel, const std::string& text) { std::ofstream(dir_ / rel) << text; }
    std::string dir() const { return dir_.string(); }

private:
    fs::path dir_;
};

// The shape of this scene fixes the path that UiBindingFault expects. The canvas is object 1, its
// child "B" is child 0 and the given control is component 0, hence
// /objects/1/children/0/components/0. Reordering the objects or adding a component in front breaks
// every row.
std::string sceneWithControl(const std::string& component) {
    return R"({"objects": [{"name": "Receiver", "components": [{"kind": "UiProbe"}]},
                 {"name": "Canvas", "components": [{"kind": "Canvas"}],
                  "children": [{"name": "B", "components": [)" +
           component + "]}]}]}";
}

// Puts the text into the list unchecked, which lets a row pass something that is no binding at
// all, such as 3. The list has one entry, so paths below it start with /onClick/0.
std::string clickWith(const std::string& binding) { return R"({"kind": "Button", "onClick": [)" + binding + "]}"; }

struct BindingFaultRow {
    const char* why;
    std::string control;
    std::string path;  // below /objects/1/children/0/components/0
    // Looked for as a part of the fault's message, so a row may quote just the telling piece, as
    // "dangling reference" does.
    std::string message;
};
void PrintTo(const BindingFaultRow& r, std::ostream* os) { *os << r.why; }


class UiBindingFault : public ::testing::TestWithParam<BindingFaultRow> {};

// Each broken scene is tried twice: checkScene has to report the fault at its exact place, and
// loadNow has to refuse the scene while the one already loaded stays.
TEST_P(UiBindingFault, IsNamedWithFileAndPlaceAndTheSceneIsRefused) {
    const BindingFaultRow& row = GetParam();
    // Declared before the game, so it is destroyed after it: the folder remains on disk as long as
    // the game exists.
    TempAssets assets;
    assets.write("scenes/good.json", R"({"objects": [{"name": "Stays"}]})");
    assets.write("scenes/bad.json", sceneWithControl(row.control));
    Game::Options o = uitest::options();
    o.assetDir = assets.dir();
    Game game(o);
    ASSERT_TRUE(game.scenes().loadNow("good"));

    auto faults = game.assets().checkScene("bad");
    std::string all;
    for (auto& f : faults) all += f.text() + "\n";
    std::string path = "/objects/1/children/0/components/0" + row.path;
    // One fault with the right file, path and message is enough; further faults in the same scene
    // do not fail the row. All of them are printed on failure, to show what was reported in its
    // place.
    bool named = std::any_of(faults.begin(), faults.end(), [&](const DataFault& f) {
        return f.file.ends_with("scenes/bad.json") && f.path == path && f.message.find(row.message) != std::string::npos;
    });
    EXPECT_TRUE(named) << row.why << "\nwanted " << path << ": " << row.message << "\ngot:\n" << all;

    // The frame after the refused load matters: had the load already marked the old objects for
    // removal, they could still be found right here and would vanish later. "Stays" must outlive
    // that frame.
    EXPECT_FALSE(game.scenes().loadNow("bad"));
    game.frame(1.0f / 60);
    EXPECT_NE(game.world().find("Stays"), nullptr);
}

// A piece of JSON without braces or commas at its ends, so rows can put keys before and after it.
// They have to supply the commas themselves.
const std::string kHit = R"("component": "UiProbe", "operation": "hit")";

// Faults in one key carry the path of that key, even when the key is missing, as in "no
// component". Faults of the binding as a whole stop at /onClick/0, as with both target and
// targetName. An argument of null beside useValue is still a fault: what counts is that the key is
// there, not its value.
INSTANTIATE_TEST_SUITE_P(
    UiBinding, UiBindingFault,
    ::testing::Values(
        BindingFaultRow{"dangling target", clickWith(R"({"target": "Nobody", )" + kHit + R"(, "argument": "x"})"), "/onClick/0/target",
                        "dangling reference"},
        BindingFaultRow{"target without the component", clickWith(R"({"target": "Canvas", )" + kHit + R"(, "argument": "x"})"),
                        "/onClick/0/target", "object \"Canvas\" has no UiProbe component"},
        BindingFaultRow{"unknown kind", clickWith(R"({"target": "Receiver", "component": "Nothing", "operation": "hit"})"),
                        "/onClick/0/component", "unknown component \"Nothing\""},
        BindingFaultRow{"unknown operation", clickWith(R"({"target": "Receiver", "component": "UiProbe", "operation": "jump"})"),
                        "/onClick/0/operation", "UiProbe has no operation \"jump\" (operations: hit, amount, index)"},
        BindingFaultRow{"argument of the wrong type", clickWith(R"({"target": "Receiver", )" + kHit + R"(, "argument": 3})"),
                        "/onClick/0/argument", "takes a text, got number 3"},
        BindingFaultRow{"argument missing", clickWith(R"({"target": "Receiver", )" + kHit + "}"), "/onClick/0/argument",
                        "takes a text, got null"},
        BindingFaultRow{"argument a list", clickWith(R"({"target": "Receiver", )" + kHit + R"(, "argument": [1]})"),
                        "/onClick/0/argument", "an argument is null, true/false, a number or a text"},
        BindingFaultRow{"a click has no value", clickWith(R"({"target": "Receiver", )" + kHit + R"(, "useValue": true})"),
                        "/onClick/0/useValue", "this event has no value to pass"},
        BindingFaultRow{"a slider's number to a text operation",
                        R"({"kind": "Slider", "onValueChanged": [{"target": "Receiver", )" + kHit + R"(, "useValue": true}]})",
                        "/onValueChanged/0/useValue", "takes a text, got number"},
        BindingFaultRow{"both ways of naming the target",
                        clickWith(R"({"target": "Receiver", "targetName": "Receiver", )" + kHit + R"(, "argument": "x"})"),
                        "/onClick/0", "either a target path or a targetName, not both"},
        BindingFaultRow{"no target", clickWith("{" + kHit + R"(, "argument": "x"})"), "/onClick/0",
                        "a binding needs a \"target\" path or a \"targetName\""},
        BindingFaultRow{"unknown key", clickWith(R"({"target": "Receiver", )" + kHit + R"(, "args": "x"})"), "/onClick/0/args",
                        "unknown key \"args\" (a binding has target, targetName, component, operation, argument, useValue)"},
        BindingFaultRow{"no component", clickWith(R"({"target": "Receiver", "operation": "hit", "argument": "x"})"),
                        "/onClick/0/component", "missing: \"component\" is needed (kind of the called component)"},
        BindingFaultRow{"no operation", clickWith(R"({"target": "Receiver", "component": "UiProbe", "argument": "x"})"),
                        "/onClick/0/operation", "missing: \"operation\" is needed (bound operation of that component)"},
        BindingFaultRow{"not an object", clickWith("3"), "/onClick/0",
                        "expected a binding (target, targetName, component, operation, argument, useValue), got number 3"},
        BindingFaultRow{"a targetName that is not a text", clickWith(R"({"targetName": 1, )" + kHit + R"(, "argument": "x"})"),
                        "/onClick/0/targetName", "expected a text, got number 1 (name of an active object, looked up at each event)"},
        BindingFaultRow{"an argument beside useValue",
                        R"({"kind": "Slider", "onValueChanged": [{"target": "Receiver", "component": "UiProbe", "operation": "amount", "useValue": true, "argument": 2}]})",
                        "/onValueChanged/0/argument", "a binding with useValue passes the control's value, not an argument"},
        BindingFaultRow{"even a null argument beside useValue",
                        R"({"kind": "Slider", "onValueChanged": [{"target": "Receiver", "component": "UiProbe", "operation": "amount", "useValue": true, "argument": null}]})",
                        "/onValueChanged/0/argument", "a binding with useValue passes the control's value, not an argument"},
        BindingFaultRow{"the meaning follows the operation's complaint", clickWith(R"({"target": "Receiver", )" + kHit + R"(, "argument": true})"),
                        "/onClick/0/argument", "UiProbe.hit takes a text, got true (the value the operation is given)"}));

TEST(UiPointerEvents, BindingsFollowThePointer) {
    UiGame g("ui_buttons");
    Vec2 on = g.centreOf("Canvas/Hover");
    // Starts away from the element, so that the next move is a real entry and "enter" is the first
    // call recorded.
    g.moveMouse({50, 400});
    g.moveMouse(on);
    g.press(on);
    g.release(on);
    g.moveMouse({50, 400});
    EXPECT_EQ(g.receiver().calls, (Calls{"enter", "down", "up", "click", "exit"}));
}

// ---------------------------------------------------------------------------------------------
// Layout and ray casts

struct LayoutRow {
    Screen screen;
    float scale;  // of the width-matched canvas
    // Screen pixels as x, y, width, height, with y counted upwards from the bottom edge. At 800 ×
    // 600 the top right element ends at 690 + 100 = 790 and 540 + 50 = 590, ten units from both
    // edges; at scale 2 on 1600 × 900 it ends at 1580 and 880, twenty pixels from both.
    UiRect topRight, bottomLeft, stretch, centre, badge, dot;
};
void PrintTo(const LayoutRow& r, std::ostream* os) { *os << r.screen.width << "x" << r.screen.height; }


// Worked out by hand from ui_layout.json: the main canvas is 800 × 600 units matched to the width;
// the overlay is one pixel per unit, its badge scaled by 2.
const LayoutRow kLayoutRows[] = {
    {{800, 600}, 1, {690, 540, 100, 50}, {10, 10, 100, 50}, {200, 150, 400, 300}, {380, 280, 40, 40}, {736, 4, 60, 40}, {736, 34, 10, 10}},
    {{1600, 1200}, 2, {1380, 1080, 200, 100}, {20, 20, 200, 100}, {400, 300, 800, 600}, {760, 560, 80, 80}, {1536, 4, 60, 40}, {1536, 34, 10, 10}},
    {{1600, 900}, 2, {1380, 780, 200, 100}, {20, 20, 200, 100}, {400, 225, 800, 450}, {760, 410, 80, 80}, {1536, 4, 60, 40}, {1536, 34, 10, 10}},
    {{400, 600}, 0.5f, {345, 570, 50, 25}, {5, 5, 50, 25}, {100, 150, 200, 300}, {190, 290, 20, 20}, {336, 4, 60, 40}, {336, 34, 10, 10}},
};

class UiLayoutAt : public ::testing::TestWithParam<LayoutRow> {};

TEST_P(UiLayoutAt, AnchorsKeepElementsInTheirCornersAndStretchesFollowTheScreen) {
    const LayoutRow& row = GetParam();
    // Loaded at the default size first: the layout follows the screen, not the size at load.
    UiGame g("ui_layout", {1280, 720});
    // No frame runs between this change and the checks, so the rectangles have to be worked out
    // from the current screen when they are asked for. Values kept from 1280 × 720 would fail.
    g.game.screen() = row.screen;
    std::string at = std::to_string(row.screen.width) + "x" + std::to_string(row.screen.height) + " ";
    // Read through the transform itself, while the others go through screenRectOf; both ways must
    // give the same kind of pixel rectangle.
    expectRect(g.get<RectTransform>("Canvas/TopRight").rect(), row.topRight, at + "TopRight");
    expectRect(screenRectOf(g.at("Canvas/BottomLeft")), row.bottomLeft, at + "BottomLeft");
    expectRect(screenRectOf(g.at("Canvas/Stretch")), row.stretch, at + "Stretch");
    expectRect(screenRectOf(g.at("Canvas/Stretch/Centre")), row.centre, at + "Centre");
    expectRect(screenRectOf(g.at("Overlay/Badge")), row.badge, at + "Badge");
    expectRect(screenRectOf(g.at("Overlay/Badge/Dot")), row.dot, at + "Dot");
    EXPECT_FLOAT_EQ(g.get<Canvas>("Canvas").scaleFor(row.screen), row.scale);
}

TEST_P(UiLayoutAt, RaycastsAndPointerOverAgreeWithTheLayout) {
    const LayoutRow& row = GetParam();
    UiGame g("ui_layout", row.screen);
    auto& events = *EventSystem::of(g.game);
    // Turns canvas units into pixels for the ghost probe. It lies 50 units right of the centre,
    // outside the centre element, which reaches 20 units to each side.
    float s = row.scale;
    struct Probe {
        Vec2 point;
        Calls hits;
    };
    // Points are derived from the expected rectangles, so new screen sizes need no new points. The
    // ones just outside an edge pin down the borders: the left edge of the top right element is
    // missed by one pixel, and a point exactly on a right edge hits nothing.
    const Probe probes[] = {
        {row.centre.center(), {"Canvas/Stretch/Centre", "Canvas/Stretch"}},
        {{row.stretch.x + 1, row.stretch.y + 1}, {"Canvas/Stretch"}},
        {{row.stretch.center().x + 50 * s, row.stretch.center().y}, {"Canvas/Stretch"}},  // on the ghost, not a target
        {row.topRight.center(), {"Canvas/TopRight"}},
        {{row.topRight.x - 1, row.topRight.center().y}, {}},
        {row.bottomLeft.center(), {"Canvas/BottomLeft"}},
        {{row.bottomLeft.max().x, row.bottomLeft.center().y}, {}},  // the right edge belongs to the neighbour
        {row.dot.center(), {"Overlay/Badge/Dot", "Overlay/Badge"}},
        {{1, static_cast<float>(row.screen.height) - 1}, {}},
    };
    // Asks about each point in three ways, by ray cast, by mouse and by finger, and they must
    // agree. The finger has its own id, so its answer does not come from the mouse, which rests at
    // the same point.
    for (const Probe& p : probes) {
        std::string where = std::to_string(row.screen.width) + "x" + std::to_string(row.screen.height) + " at " +
                            std::to_string(p.point.x) + "," + std::to_string(p.point.y);
        EXPECT_EQ(pathsOf(events.raycastAll(p.point)), p.hits) << where;
        g.moveMouse(p.point);
        EXPECT_EQ(events.isPointerOverElement(), !p.hits.empty()) << where;
        g.touch(7, p.point, TouchPhase::Began);
        EXPECT_EQ(events.isPointerOverElement(7), !p.hits.empty()) << where;
        // A lifted finger still counts as over the element during the frame of its release, so
        // code reacting to the release can ask about it. One frame later it must be forgotten, or
        // a finger that no longer exists would go on blocking the game.
        g.touch(7, p.point, TouchPhase::Ended);
        EXPECT_EQ(events.isPointerOverElement(7), !p.hits.empty()) << where << " (the frame it is lifted)";
        g.frame();
        EXPECT_FALSE(events.isPointerOverElement(7)) << where << " (lifted)";
    }
}

INSTANTIATE_TEST_SUITE_P(UiLayout, UiLayoutAt, ::testing::ValuesIn(kLayoutRows));

TEST(UiLayout, CanvasScaleFollowsTheMatchFactor) {
    struct Row {
        CanvasScaleMode mode;
        float match;
        Screen screen;
        float scale;
    };
    // The reference is 800 × 600, so 3200 × 600 gives the ratios 4 and 1. A plain average would be
    // 2.5; the expected 2 holds just for the logarithmic mean. In the same way 400 × 1200 gives ½
    // and 2, which cancel out to 1.
    const Row rows[] = {
        {CanvasScaleMode::ScaleWithScreenSize, 0, {1600, 600}, 2},    // width
        {CanvasScaleMode::ScaleWithScreenSize, 1, {1600, 600}, 1},    // height
        {CanvasScaleMode::ScaleWithScreenSize, 0.5f, {3200, 600}, 2}, // between, logarithmic: √(4 × 1)
        {CanvasScaleMode::ScaleWithScreenSize, 0.5f, {400, 1200}, 1}, // √(½ × 2)
        {CanvasScaleMode::ConstantPixelSize, 0, {3200, 600}, 1.5f},
    };
    for (const Row& r : rows) {
        // Belongs to no object or game: scaleFor works from the canvas's own fields and the screen
        // it is handed.
        Canvas c;
        c.scaleMode = r.mode;
        c.referenceResolution = {800, 600};
        c.matchWidthOrHeight = r.match;
        // Set for all rows on purpose. The rows that scale with the screen must ignore it, and the
        // constant row must return exactly this number whatever the screen.
        c.scaleFactor = 1.5f;
        EXPECT_NEAR(c.scaleFor(r.screen), r.scale, 1e-5) << r.screen.width << "x" << r.screen.height << " match " << r.match;
    }
}

// ---------------------------------------------------------------------------------------------
// Drags

struct DragRow {
    const char* why;
    int finger;  // -1: the mouse
};
void PrintTo(const DragRow& r, std::ostream* os) { *os << r.why; }


class UiDragBy : public ::testing::TestWithParam<DragRow> {};

// Sends one path through the mouse or a finger and expects the same events, apart from the id. The
// repeated point must give no drag event, and the last stretch of 10 pixels, which arrives
// together with the release, must be reported before "up" and "end".
TEST_P(UiDragBy, ReportsTheMovementSinceTheLastDragEvent) {
    const DragRow& row = GetParam();
    UiGame g("ui_drag");
    auto& pad = g.get<DragProbe>("Canvas/Pad");
    const Vec2 path[] = {{100, 100}, {103, 100}, {120, 100}, {120, 110}, {120, 110}, {130, 110}};
    for (size_t i = 0; i < std::size(path); ++i) {
        bool first = i == 0, last = i + 1 == std::size(path);
        if (row.finger < 0) {
            if (first) g.press(path[i]);
            else if (last) g.release(path[i]);
            else g.moveMouse(path[i]);
        } else {
            // A finger that has not moved is sent as Stationary. The test for the first point has
            // to come first, because path[i - 1] does not exist when i is 0.
            TouchPhase phase = first ? TouchPhase::Began : last ? TouchPhase::Ended : path[i] == path[i - 1] ? TouchPhase::Stationary : TouchPhase::Moved;
            g.touch(row.finger, path[i], phase);
        }
    }
    // Three pixels are under the threshold; the first drag event brings the whole way since the press.
    EXPECT_EQ(pad.events, (Calls{"down " + std::to_string(row.finger), "begin", "drag 20 0", "drag 0 10", "drag 10 0", "up", "end"}))
        << row.why;
    // From the press at 100, 100 to the release at 130, 110, including the three pixels held back
    // at first.
    EXPECT_EQ(pad.total, (Vec2{30, 10}));
}

INSTANTIATE_TEST_SUITE_P(UiDrag, UiDragBy, ::testing::Values(DragRow{"mouse", -1}, DragRow{"finger 3", 3}));

// The list gets no "down" or "up", since the press lands on the button inside it; it gets just the
// drag. Press and release are both on the button, yet the drag in between cancels the click. The
// plain click at the end shows that the button still works afterwards.
TEST(UiDrag, DraggingFromAButtonMovesTheListWithoutAClick) {
    UiGame g("ui_drag");
    auto& list = g.get<DragProbe>("Canvas/List");
    Vec2 item = g.centreOf("Canvas/List/Item");
    g.press(item);
    g.moveMouse(item + Vec2{40, 0});
    g.release(item);
    EXPECT_EQ(list.events, (Calls{"begin", "drag 40 0", "drag -40 0", "end"}));
    EXPECT_TRUE(g.receiver().calls.empty());
    g.click(item);
    EXPECT_EQ(g.receiver().calls, Calls{"Item"});
}

// ---------------------------------------------------------------------------------------------
// Controls

TEST(UiSlider, ChangesCallTheBindingWithTheValue) {
    UiGame g("ui_slider");
    auto& volume = g.get<Slider>("Canvas/Volume");
    auto& fill = g.get<RectTransform>("Canvas/Volume/Fill");
    auto& handle = g.get<RectTransform>("Canvas/Volume/Handle");
    // The track spans x 100 ... 300 and the values 0 ... 10.
    g.press({150, 110});
    g.moveMouse({250, 110});
    g.release({400, 110});  // past the end: the value stops at the maximum
    // Traced along the track: (150 − 100) / 200 × 10 = 2.5, then 7.5 at x 250. The release at 400
    // would be 15 and is held at 10.
    EXPECT_EQ(g.receiver().calls, (Calls{"amount 2.5", "amount 7.5", "amount 10"}));
    EXPECT_FLOAT_EQ(fill.anchorMax.x, 1);
    EXPECT_FLOAT_EQ(handle.anchorMin.x, 1);

    // Setting the value it already has must stay silent; otherwise a listener that writes the
    // value back could set off calls without end. The count of four below covers this.
    EXPECT_EQ(invokeOperation(volume, "setValue", 10), "");  // unchanged: no call
    EXPECT_EQ(invokeOperation(volume, "setValue", 4), "");
    EXPECT_EQ(g.receiver().calls.back(), "amount 4");
    EXPECT_EQ(g.receiver().calls.size(), 4u);
    EXPECT_FLOAT_EQ(fill.anchorMax.x, 0.4f);

    // Whole numbers, right to left, into an operation that takes an int: 75 % from the right is 3.
    g.click({150, 210});
    // Ten pixels from the right end is 5 % of the track, which rounds to 0. The operation gets a
    // whole number, hence "index 0" without decimals.
    g.click({290, 210});
    EXPECT_EQ(g.receiver().calls.size(), 6u);
    EXPECT_EQ(g.receiver().calls[4], "index 3");
    EXPECT_EQ(g.receiver().calls[5], "index 0");
}

// Opens the list twice, once to choose an option and once to leave it without choosing. The
// binding gets the index of the option counted from 0, so "Hard", the third one, arrives as 2.
TEST(UiDropdown, ChoosingAnOptionCallsTheBindingAndShowsItsText) {
    UiGame g("ui_forms");
    auto& difficulty = g.get<Dropdown>("Canvas/Difficulty");
    g.frame();
    EXPECT_EQ(textOf(g.at("Canvas/Difficulty"))->text, "Normal");

    g.click(g.centreOf("Canvas/Difficulty"));
    ASSERT_TRUE(difficulty.shown());
    SceneObject* list = difficulty.listObject();
    ASSERT_EQ(list->childCount(), 3u);
    EXPECT_EQ(textOf(*list->child(2))->text, "Hard");
    expectRect(screenRectOf(*list->child(2)), {100, 310, 160, 30}, "the third option, below the drop-down");

    // The middle of the third option, from the rectangle checked above: 100 + 160 / 2 and 310 + 30
    // / 2. If the list's layout changes, both places need new numbers.
    g.click({180, 325});
    EXPECT_FALSE(difficulty.shown());
    EXPECT_EQ(difficulty.value, 2);
    EXPECT_EQ(g.receiver().calls, Calls{"index 2"});
    EXPECT_EQ(textOf(g.at("Canvas/Difficulty"))->text, "Hard");

    g.click(g.centreOf("Canvas/Difficulty"));
    ASSERT_TRUE(difficulty.shown());
    g.click({700, 100});  // anywhere else closes it without a choice
    EXPECT_FALSE(difficulty.shown());
    EXPECT_EQ(g.receiver().calls.size(), 1u);
    g.frame();
    EXPECT_EQ(g.at("Canvas").findChild("Dropdown List"), nullptr);  // removed at the end of that frame
}

TEST(UiInputField, TypingGoesToTheFocusedFieldAndReturnSubmits) {
    UiGame g("ui_forms");
    auto& name = g.get<InputField>("Canvas/Name");
    // Text and key arrive in the same frame. The release is queued without running a frame, so it
    // takes effect with the next one, and a later press of that key counts as new. The inner
    // lambdas copy what they use because they run later, when the parameters of this call may be
    // gone.
    auto type = [&](std::string text, const char* key = nullptr) {
        g.input.queue([=](Input& i) {
            i.type(text);
            if (key) i.pressKey(key);
        });
        g.frame();
        if (key) g.input.queue([=](Input& i) { i.releaseKey(key); });
    };
    type("ignored");  // nothing is focused yet
    g.click(g.centreOf("Canvas/Name"));
    ASSERT_TRUE(name.isFocused());
    // The é takes two bytes in UTF-8, so the accepted text is five characters but six bytes long.
    // A limit counted in bytes would cut off the "o".
    type("h\xC3\xA9llo!!");  // five characters fit
    EXPECT_EQ(name.text, "h\xC3\xA9llo");
    // Removes a whole character, not a byte.
    type("", "backspace");
    EXPECT_EQ(name.text, "h\xC3\xA9ll");
    EXPECT_FALSE(g.at("Canvas/Name/Placeholder").activeSelf());
    EXPECT_EQ(g.get<Text>("Canvas/Name/Typed").text, "h\xC3\xA9ll");
    type("", "return");
    EXPECT_EQ(g.receiver().calls, Calls{"h\xC3\xA9ll"});
    EXPECT_FALSE(name.isFocused());
    // Submitting took the focus away, so this letter must go nowhere, just like the text typed
    // before the first click.
    type("x");
    EXPECT_EQ(name.text, "h\xC3\xA9ll");

    g.click(g.centreOf("Canvas/Name"));
    ASSERT_TRUE(name.isFocused());
    g.click(g.centreOf("Canvas/Elsewhere"));  // a press anywhere else ends the typing
    EXPECT_FALSE(name.isFocused());
}

// ---------------------------------------------------------------------------------------------
// Text

TEST(UiText, MetricsComeFromTheInterfaceFont) {
    const Font& font = Font::interfaceFont();
    ASSERT_TRUE(font.loaded()) << font.error();
    // DejaVu Sans has 2048 units to the em, an ascender of 1901 and a descender of 483.
    EXPECT_NEAR(font.ascent(2048), 1901, 1e-2);
    // Asking for a size of 2048 pixels makes one font unit one pixel, so the font's own numbers
    // can be compared directly. The descent is given as a positive distance below the baseline.
    EXPECT_NEAR(font.descent(2048), 483, 1e-2);
    EXPECT_GT(font.advance('W', 20), font.advance('i', 20));
}

// Rebuilds the text of each line from its range of glyphs. The expected lines carry no blank at
// the end, so this also checks that the space at a break belongs to neither line.
std::vector<std::string> linesOf(const TextLayout& l) {
    std::vector<std::string> out;
    for (auto& line : l.lines) {
        std::string s;
        for (size_t i = 0; i < line.glyphCount; ++i) appendUtf8(s, l.glyphs[line.firstGlyph + i].codepoint);
        out.push_back(s);
    }
    return out;
}

TEST(UiText, WrapsAtSpacesAndInsideWordsTooLongForALine) {
    const Font& font = Font::interfaceFont();
    TextStyle style;
    style.pixelSize = 20;
    // Measures without wrapping, so the box widths below come from the font itself and no pixel
    // widths have to be written down.
    auto width = [&](const char* s) {
        TextStyle one = style;
        one.wrap = false;
        return layoutText(font, s, one, {}).width;
    };
    struct Row {
        const char* text;
        float boxWidth;
        std::vector<std::string> lines;
    };
    // The margins are small on purpose: one pixel more than "Castle battle" leaves no room for the
    // next word, and a box just wide enough for the longest word holds no two of them. The width
    // of 1000 in the last row shows that the line break alone splits the text.
    const Row rows[] = {
        {"Castle battle begins", width("Castle battle begins") + 1, {"Castle battle begins"}},
        {"Castle battle begins", width("Castle battle") + 1, {"Castle battle", "begins"}},
        {"Castle battle begins", std::max({width("Castle"), width("battle"), width("begins")}) + 1, {"Castle", "battle", "begins"}},
        {"aaaaaa", width("aaa") + 0.1f, {"aaa", "aaa"}},
        {"two\nlines", 1000, {"two", "lines"}},
    };
    for (const Row& r : rows) {
        TextLayout l = layoutText(font, r.text, style, {r.boxWidth, 100});
        EXPECT_EQ(linesOf(l), r.lines) << r.text << " in " << r.boxWidth;
        for (auto& line : l.lines) EXPECT_LE(line.width, r.boxWidth) << r.text;
        EXPECT_NEAR(l.height, font.lineHeight(20) * static_cast<float>(r.lines.size()), 1e-3);
    }
}

TEST(UiText, SizeAndPlacementFollowTheCanvasScale) {
    UiGame g("ui_forms");
    auto& banner = g.get<Text>("Canvas/Banner");
    // Kept as a copy, so it still holds the first layout after the screen has changed and the text
    // has been laid out again.
    TextLayout small = banner.layout();
    g.game.screen() = {1600, 1200};
    const TextLayout& large = banner.layout();
    EXPECT_FLOAT_EQ(small.pixelSize, 20);
    EXPECT_FLOAT_EQ(large.pixelSize, 40);
    ASSERT_EQ(small.lines.size(), large.lines.size());
    UiRect box = banner.rect();
    for (size_t i = 0; i < large.lines.size(); ++i) {
        EXPECT_NEAR(large.lines[i].width, 2 * small.lines[i].width, 1e-2);
        // The x of a line counts from the left edge of the text's box, not of the screen, so box.x
        // does not appear here.
        EXPECT_NEAR(large.lines[i].x, (box.width - large.lines[i].width) / 2, 1e-2);  // centred
    }
}

// ---------------------------------------------------------------------------------------------
// The immediate-mode pass

TEST(UiGui, BoxesOfOnePassAreTheFramesList) {
    UiGame g("ui_gui");
    auto& layer = *g.game.service<GuiLayer>();
    g.frame();
    ASSERT_EQ(layer.boxes().size(), 1u);
    const GuiBox& box = layer.boxes().front();
    EXPECT_EQ(box.rect, (GuiRect{10, 20, 100, 30}));
    EXPECT_EQ(box.style.backgroundColor, (Color{1, 0, 0, 1}));
    EXPECT_FLOAT_EQ(box.style.borderWidth, 2);
    EXPECT_EQ(box.text, "gold");
    g.frame();
    EXPECT_EQ(layer.boxes().size(), 1u);  // each pass replaces the last
    // A painter that is switched off draws nothing, and its last box must not linger in the list.
    g.at("Painter").setActive(false);
    g.frame();
    EXPECT_TRUE(layer.boxes().empty());

    Game::Scope scope(g.game);
    // Immediate-mode positions count down from the top, interface positions up from the bottom:
    // 600 − 20 = 580.
    EXPECT_EQ(gui::toScreen({10, 20}), (Vec2{10, 580}));
}

} // namespace
} // namespace cb

// Layout groups line up children added at run time (a unit bar built when the battle starts).
namespace cb {
namespace {

TEST(UiLayoutGroup, LinesUpActiveChildrenInOrderWithSpacing) {
    Game game(uitest::options());
    Game::Scope scope(game);
    game.screen() = {800, 600};
    SceneObject& canvas = game.world().createObject("Canvas");
    canvas.addComponent<Canvas>()->scaleMode = CanvasScaleMode::ConstantPixelSize;
    SceneObject& bar = game.world().createObject("Bar", &canvas);
    auto* barRect = bar.addComponent<RectTransform>();
    // Anchors and pivot at zero put the bar's lower left corner on that of the screen. Positions
    // inside the bar are then screen positions, and the numbers below need no offset.
    barRect->anchorMin = barRect->anchorMax = {0, 0};
    barRect->pivot = {0, 0};
    barRect->sizeDelta = {500, 100};
    auto* group = bar.addComponent<LayoutGroup>();
    group->spacing = 10;
    group->padding = 5;
    std::vector<SceneObject*> buttons;
    for (int i = 0; i < 4; ++i) {
        SceneObject& b = game.world().createObject(std::to_string(i), &bar);
        b.addComponent<RectTransform>()->sizeDelta = {80, 80};
        buttons.push_back(&b);
    }
    // Taken from the middle, so a gap left for it would show: button 3 would then start at 275,
    // not at 185.
    buttons[2]->setActive(false);  // an inactive child takes no place
    game.frame(1.0f / 60);
    struct Row {
        int button;
        float left;
    } rows[] = {{0, 5}, {1, 95}, {3, 185}};
    // The starts follow from padding, width and spacing: 5, then 5 + 80 + 10 = 95, then 185.
    // Across the bar, (100 − 80) / 2 leaves 10.
    for (auto& r : rows) {
        UiRect rect = screenRectOf(*buttons[static_cast<size_t>(r.button)]);
        EXPECT_NEAR(rect.x, r.left, 1e-3) << "button " << r.button;
        EXPECT_NEAR(rect.width, 80, 1e-3);
        EXPECT_NEAR(rect.y, 10, 1e-3) << "centred across the bar";
    }
    group->alignment = LayoutAlignment::Center;
    game.frame(1.0f / 60);
    // Three active buttons and two gaps take 3 × 80 + 2 × 10 = 260 of the 500 units, which puts
    // the first one at 120.
    EXPECT_NEAR(screenRectOf(*buttons[0]).x, (500 - 260) / 2.0f, 1e-3);
}

} // namespace
} // namespace cb

namespace cb {
namespace {

TEST(UiSliderOverAFigure, ShortensAWorldSpaceFillFromItsStart) {
    // Health bars over soldiers live outside any canvas: their fill is scaled along x.
    Game game(uitest::options());
    Game::Scope scope(game);
    SceneObject& bar = game.world().createObject("Healthbar");
    SceneObject& fill = game.world().createObject("Fill", &bar);
    // A full length other than 1, so the test notices a slider that writes the plain fraction. At
    // a quarter the scale must be 0.25 × 2 = 0.5.
    fill.setLocalScale({2, 1, 1});
    auto* slider = bar.addComponent<Slider>();
    slider->fillRect = &fill;
    slider->maxValue = 100;
    struct Row {
        float value;
        float scaleX;
    } rows[] = {{100, 2}, {25, 0.5f}, {0, 0}, {150, 2}};  // clamped above the maximum
    // The order of the rows counts. After 0 the fill has no length left to read back, so returning
    // to 2 at the last row shows that the slider remembers the original scale and does not
    // multiply the current one.
    for (auto& r : rows) {
        slider->setValue(r.value);
        game.frame(1.0f / 60);
        EXPECT_NEAR(fill.localScale().x, r.scaleX, 1e-5) << "value " << r.value;
        EXPECT_EQ(fill.localScale().y, 1);
    }
}

} // namespace
} // namespace cb
