#pragma once
// The interface: canvases in screen space, rectangle layout, graphics (text, image, raw image,
// outline), group alpha, bindings of controls to operations, the event system that routes
// pointer events to elements, and the immediate-mode boxes of the onGui pass. The controls
// (button, slider, drop-down, input field, pointer event bindings) are in ui_controls.h, which
// this header includes at its end.
//
// Units. Screen rectangles are pixels with the origin at the bottom-left, like Input. Layout
// values of elements (positions, sizes, font sizes, movement ranges) are canvas units: pixels at
// the canvas's reference resolution, which the canvas scales to the screen. Immediate-mode boxes
// use interface coordinates: pixels with the origin at the top-left.
//
// Drawing order. Root canvases draw by sortingOrder, then creation order; inside a canvas a parent
// draws before its children and a child before its later siblings. "Topmost" is the reverse.

#include "platform/data.h"
#include "platform/game.h"
#include "platform/input.h"
#include "platform/scene.h"
#include "platform/ui_text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cb {

class Game;
class Graphic;
class InputField;

// ---------------------------------------------------------------------------------------------
// Rectangles and canvases

struct UiRect {
    float x = 0, y = 0, width = 0, height = 0;
    Vec2 min() const { return {x, y}; }
    Vec2 max() const { return {x + width, y + height}; }
    Vec2 size() const { return {width, height}; }
    Vec2 center() const { return {x + width * 0.5f, y + height * 0.5f}; }
    // Half-open, so neighbouring elements never both contain a point on their shared edge.
    bool contains(Vec2 p) const { return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height; }
    bool operator==(const UiRect&) const = default;
};

enum class CanvasScaleMode { ConstantPixelSize, ScaleWithScreenSize };
std::span<const EnumName<CanvasScaleMode>> enumNames(CanvasScaleMode);

// A root of interface elements covering the whole screen. A canvas below another canvas is laid
// out as a plain element of its parent and its own scaling and sorting are not used.
class Canvas final : public Component {
public:
    static constexpr const char* kKind = "Canvas";
    static void describe(Describer<Canvas>& d);

    CanvasScaleMode scaleMode = CanvasScaleMode::ScaleWithScreenSize;
    Vec2 referenceResolution{1280, 720};
    // With ScaleWithScreenSize: 0 follows the screen's width, 1 its height, between blends the
    // two on a logarithmic scale (so 0.5 treats a doubled width and a halved height alike).
    float matchWidthOrHeight = 0;
    float scaleFactor = 1;  // with ConstantPixelSize: pixels per canvas unit
    int32_t sortingOrder = 0;

    // Pixels per canvas unit on a screen of that size (always positive).
    float scaleFor(const Screen& screen) const;
    // The topmost canvas at or above this one; itself for a root canvas.
    const Canvas& rootCanvas() const;
};

// Rectangle layout of one element relative to its parent element's rectangle.
//
// The anchors are fractions of the parent's rectangle; the element's rectangle is the anchor box
// grown by sizeDelta, placed so that its pivot (a fraction of its own size) sits at the anchor
// box's pivot point moved by anchoredPosition. With both anchors equal the element keeps its size
// and its distance to that point of the parent (a corner, an edge, the centre); with the anchors
// apart it stretches with the parent. The object's local scale (x, y) scales the element and
// everything below it about the pivot; rotation is left out of layout.
//
// An object under a canvas without a RectTransform takes its parent's rectangle.
class RectTransform final : public Component {
public:
    static constexpr const char* kKind = "RectTransform";
    static void describe(Describer<RectTransform>& d);

    Vec2 anchorMin{0.5f, 0.5f};
    Vec2 anchorMax{0.5f, 0.5f};
    Vec2 pivot{0.5f, 0.5f};
    Vec2 anchoredPosition;      // canvas units
    Vec2 sizeDelta{100, 100};   // canvas units

    // The rectangle on the current screen, in pixels.
    UiRect rect() const;
    void setAnchors(Vec2 min, Vec2 max) {
        anchorMin = min;
        anchorMax = max;
    }
};

// Where an object lies on a screen. `unit` is pixels per canvas unit at the object (the canvas's
// scale times the local scales on the way down); `canvas` is its root canvas, null when the
// object is not under one (its rectangle is then empty).
struct UiPlacement {
    UiRect rect;
    Vec2 unit{1, 1};
    const Canvas* canvas = nullptr;
};
UiPlacement placementOf(const SceneObject& object, const Screen& screen);
// On the screen of the object's game (the default screen size for a template's prototype).
UiPlacement placementOf(const SceneObject& object);
UiRect screenRectOf(const SceneObject& object);

// ---------------------------------------------------------------------------------------------
// Group alpha

// Fades and switches off a subtree of elements together.
class CanvasGroup final : public Component {
public:
    static constexpr const char* kKind = "CanvasGroup";
    static void describe(Describer<CanvasGroup>& d);

    float alpha = 1;              // multiplies the alpha of everything below (and of groups below)
    bool interactable = true;     // false: controls below ignore the pointer and show disabled
    bool blocksRaycasts = true;   // false: nothing below takes pointer hits (the pointer passes through)
    // true: while the alpha reaching this group is 0, nothing below takes pointer hits, as if
    // blocksRaycasts were false (a faded-out panel stops catching clicks by itself).
    bool hiddenIgnoresPointer = false;
    bool ignoreParentGroups = false;  // start afresh here instead of inheriting groups above

    void setAlpha(float a) { alpha = a; }
    void setInteractable(bool on) { interactable = on; }
    void setBlocksRaycasts(bool on) { blocksRaycasts = on; }
};

// What the groups at and above an object make of it.
struct GroupState {
    float alpha = 1;
    bool interactable = true;
    bool takesPointer = true;
};
GroupState groupStateOf(const SceneObject& object);

// ---------------------------------------------------------------------------------------------
// Graphics

// Something drawn in an element's rectangle. With raycastTarget it takes pointer hits over its
// rectangle, even where it is transparent (an invisible hit area is a clear Image).
class Graphic : public Component {
public:
    Color color = Color::white();
    bool raycastTarget = true;
    // Multiplies the colour while a control shows a state (pressed, highlighted); run-time only.
    Color tint = Color::white();

    // color × tint, with the alpha of the groups above.
    Color drawColor() const;
    UiRect rect() const { return screenRectOf(object()); }

    void setColor(Color c) { color = c; }
    void setAlpha(float a) { color.a = a; }

    template <class T>
    static void describeGraphic(Describer<T>& d) {
        d.field("color", &Graphic::color, "colour, multiplied by the groups' alpha")
            .field("raycastTarget", &Graphic::raycastTarget, "takes pointer hits over its rectangle")
            .operation("setAlpha", &Graphic::setAlpha);
    }
};

enum class ImageType { Simple, Sliced, Tiled, Filled };
enum class FillMethod { Horizontal, Vertical, Radial360 };
std::span<const EnumName<ImageType>> enumNames(ImageType);
std::span<const EnumName<FillMethod>> enumNames(FillMethod);

class Image : public Graphic {
public:
    static constexpr const char* kKind = "Image";
    static void describe(Describer<Image>& d);

    PictureRef picture;  // none: a plain rectangle of the colour
    ImageType type = ImageType::Simple;
    FillMethod fillMethod = FillMethod::Horizontal;
    // Horizontal: 0 fills from the left, 1 from the right. Vertical: 0 bottom, 1 top.
    // Radial360: 0 bottom, 1 right, 2 top, 3 left, clockwise.
    int32_t fillOrigin = 0;
    float fillAmount = 1;  // 0 ... 1 of the picture shown when Filled
    bool preserveAspect = false;

    void setFillAmount(float f) { fillAmount = std::isfinite(f) ? std::clamp(f, 0.0f, 1.0f) : 0.0f; }
    float shownFill() const { return std::isfinite(fillAmount) ? std::clamp(fillAmount, 0.0f, 1.0f) : 0.0f; }
};

// A picture or a render target (a camera's view) drawn as is.
class RawImage : public Graphic {
public:
    static constexpr const char* kKind = "RawImage";
    static void describe(Describer<RawImage>& d);

    PictureRef picture;
    // Name of a render target that a camera fills; when set it is shown instead of the picture.
    std::string texture;
    Vec2 uvPosition{0, 0};  // region of the source shown, fractions of its size
    Vec2 uvSize{1, 1};

    void setTexture(std::string name) { texture = std::move(name); }
};

class Text : public Graphic {
public:
    static constexpr const char* kKind = "Text";
    static void describe(Describer<Text>& d);

    std::string text;
    int32_t fontSize = 14;  // canvas units (em height)
    TextAnchor alignment = TextAnchor::UpperLeft;
    bool wrap = true;
    float lineSpacing = 1;
    // Picks the largest size in [minSize, maxSize] that fits the rectangle instead of fontSize.
    bool bestFit = false;
    int32_t minSize = 10;
    int32_t maxSize = 40;

    void setText(std::string t) { text = std::move(t); }

    // The text laid out in its rectangle on the current screen, in pixels (font size scaled by the
    // canvas). Cached until the text, style or rectangle changes.
    const TextLayout& layout() const;
    // Size of the text on one line at fontSize, in canvas units (what a layout would ask for).
    float preferredWidth() const;
    float preferredHeight() const;

private:
    struct Cache {
        std::string text;
        TextStyle style;
        Vec2 box{-1, -1};
        bool bestFit = false;
        float minPx = 0, maxPx = 0;
        TextLayout layout;
        bool valid = false;
    };
    mutable Cache cache_;
};

// The first Text on the object or among its children (depth first, inactive ones included, so a
// hidden label can be set before it shows); null when there is none.
Text* textOf(const SceneObject& object);
// Sets that text; false when there is none.
bool setTextOf(const SceneObject& object, std::string text);

// An outline drawn around the graphics of its object; switched with the component's enabled flag.
class Outline : public Component {
public:
    static constexpr const char* kKind = "Outline";
    static void describe(Describer<Outline>& d);

    Color effectColor{0, 0, 0, 0.5f};
    Vec2 effectDistance{1, -1};  // canvas units
};

// ---------------------------------------------------------------------------------------------
// Listeners from code

// Listeners of a control's event, called in the order they were added. A listener added with an
// owner component is dropped once that component is gone, so it can never run into a removed
// component; listeners added or removed while the event runs take effect from its next run.
template <class... A>
class Signal {
public:
    using Fn = std::function<void(A...)>;
    int add(Fn fn) { return addEntry(Ref<Component>(), std::move(fn), false); }
    int add(const Component& owner, Fn fn) { return addEntry(Ref<Component>(&owner), std::move(fn), true); }
    void remove(int id) {
        std::erase_if(entries_, [id](const Entry& e) { return e.id == id; });
    }
    void clear() { entries_.clear(); }
    bool empty() const { return entries_.empty(); }
    void emit(A... args) {
        std::erase_if(entries_, [](const Entry& e) { return e.owned && !e.owner; });
        auto copy = entries_;
        for (auto& e : copy) {
            if (e.owned && !e.owner) continue;
            if (std::none_of(entries_.begin(), entries_.end(), [&](const Entry& x) { return x.id == e.id; })) continue;
            e.fn(args...);
        }
    }

private:
    struct Entry {
        int id;
        Ref<Component> owner;
        bool owned;
        Fn fn;
    };
    int addEntry(Ref<Component> owner, Fn fn, bool owned) {
        int id = ++next_;
        entries_.push_back({id, owner, owned, std::move(fn)});
        return id;
    }
    std::vector<Entry> entries_;
    int next_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Bindings in data

// One call that a control's event makes: an operation of a component of an object, with a fixed
// argument or with the control's value, run exactly like a scenario's "invoke" step.
//
//     {"target": "Managers/Audio", "component": "MusicPlayer", "operation": "setVolume", "useValue": true}
//     {"targetName": "GameManager", "component": "GameManager", "operation": "loadLevel", "argument": 3}
//
// `target` is a path in the same file, checked when the file loads (and remapped when a template
// is copied). `targetName` is looked up by name among active objects each time the event runs,
// for objects that come from elsewhere, such as those kept across scene loads. Exactly one of the
// two is given. The component kind, the operation and the argument's type are checked at load.
struct UiBinding {
    Ref<SceneObject> target;
    std::string targetName;
    std::string component;
    std::string operation;
    Json argument;          // null, true/false, a number or a text
    bool useValue = false;  // pass the control's value instead of the argument
};

// A binding of an event whose value is of kind V (None for a click or a pointer event).
template <ArgKind V>
struct Binding : UiBinding {};
using ClickBinding = Binding<ArgKind::None>;
using FloatBinding = Binding<ArgKind::Float>;
using IntBinding = Binding<ArgKind::Int>;
using TextBinding = Binding<ArgKind::Text>;

namespace detail {
bool readBinding(UiBinding& b, ArgKind valueKind, const Json& j, const ReadContext& ctx, const std::string& path);
Json writeBinding(const UiBinding& b);
void copyBinding(UiBinding& d, const UiBinding& s, const Remap& remap);
} // namespace detail

template <ArgKind V>
struct Codec<Binding<V>, void> {
    static std::string name() { return "binding"; }
    static Json write(const Binding<V>& b) { return detail::writeBinding(b); }
    static bool read(Binding<V>& b, const Json& j, const ReadContext& ctx, const std::string& path) {
        return detail::readBinding(b, V, j, ctx, path);
    }
    static void copy(Binding<V>& d, const Binding<V>& s, const Remap& m) { detail::copyBinding(d, s, m); }
};

// Runs one binding for `from`'s event; a target that is missing or refuses the call is logged
// with the control's path and the event's name. Returns the error text, empty on success.
std::string runBinding(const UiBinding& binding, const Component& from, std::string_view event, const Json& value);
template <ArgKind V>
void runBindings(const std::vector<Binding<V>>& bindings, const Component& from, std::string_view event,
                 const Json& value = nullptr) {
    // A call may change the list (a copy keeps this run to the bindings it started with).
    auto copy = bindings;
    for (const UiBinding& b : copy) runBinding(b, from, event, value);
}

// ---------------------------------------------------------------------------------------------
// Pointer events

enum class PointerEventKind { Enter, Exit, Down, Up, Click, BeginDrag, Drag, EndDrag, Cancel };

struct PointerEvent {
    PointerEventKind kind = PointerEventKind::Down;
    // -1, -2, -3: the mouse's left, right, middle button (-1 also for moving the mouse);
    // a finger id (0 and up) for a touch.
    int pointerId = -1;
    int button = 0;       // 0 left (and every touch), 1 right, 2 middle
    Vec2 position;        // screen pixels
    // Drag: movement since the previous drag event of this press (the first one, and the begin
    // event: since the press). Other events: movement since the previous frame.
    Vec2 delta;
    Vec2 pressPosition;
    SceneObject* hit = nullptr;      // topmost element under the pointer now, if any
    SceneObject* pressed = nullptr;  // the object that took this press, if any
    bool dragging = false;
    bool isTouch() const { return pointerId >= 0; }
};

// Components that want pointer events implement these. An event goes to the topmost element
// under the pointer (the topmost raycast target) or, when nothing on that element takes the
// event, to the nearest object above it that does; every active, enabled component there that
// implements the handler gets it.
//
// Hover: a pointer is over the topmost element under it and every object above that one; each
// object it comes over gets an enter event, each one it leaves an exit event.
//
// Presses: the object that takes the down event (or, when none does, the one that takes clicks)
// gets the up event wherever the pointer is let go. A click follows when the pointer is let go
// over the same object that would take clicks at the press. Drags start once the pointer has
// moved EventSystem::dragThreshold pixels from where it was pressed and go to the nearest object
// that takes drags; a drag that goes to another object than the one pressed ends that press
// without a click (a list dragged from one of its buttons does not press the button).
class PointerHandler {
public:
    virtual ~PointerHandler() = default;
    // A handler may decline kinds of events it implements (it is then passed over).
    virtual bool takesPointerEvent(PointerEventKind) const { return true; }
};
class PointerEnterHandler : public virtual PointerHandler {
public:
    virtual void onPointerEnter(const PointerEvent& e) = 0;
};
class PointerExitHandler : public virtual PointerHandler {
public:
    virtual void onPointerExit(const PointerEvent& e) = 0;
};
class PointerDownHandler : public virtual PointerHandler {
public:
    virtual void onPointerDown(const PointerEvent& e) = 0;
};
class PointerUpHandler : public virtual PointerHandler {
public:
    virtual void onPointerUp(const PointerEvent& e) = 0;
};
class PointerClickHandler : public virtual PointerHandler {
public:
    virtual void onPointerClick(const PointerEvent& e) = 0;
};
class BeginDragHandler : public virtual PointerHandler {
public:
    virtual void onBeginDrag(const PointerEvent& e) = 0;
};
class DragHandler : public virtual PointerHandler {
public:
    virtual void onDrag(const PointerEvent& e) = 0;
};
class EndDragHandler : public virtual PointerHandler {
public:
    virtual void onEndDrag(const PointerEvent& e) = 0;
};
// A press whose object was switched off (or whose taker was disabled) while held ends without an
// up event; takers of the press hear of it here, although their object is inactive, so that
// nothing stays held (a joystick's axes, say). Sent at the start of the next frame's routing.
class PointerCancelHandler : public virtual PointerHandler {
public:
    virtual void onPointerCancel(const PointerEvent& e) = 0;
};

// ---------------------------------------------------------------------------------------------
// The event system

// One element hit by a ray cast; pointers are valid within the current step only.
struct UiHit {
    SceneObject* object = nullptr;
    Graphic* graphic = nullptr;
    UiRect rect;
};

// One active object under a screen canvas, with what layout and groups make of it.
struct UiElement {
    SceneObject* object = nullptr;
    const Canvas* canvas = nullptr;
    UiRect rect;
    Vec2 unit{1, 1};
    GroupState group;
};

// Routes the pointer (mouse and touches) to interface elements at the start of every frame,
// right after input, so the frame's steps see this frame's presses, clicks and hover. Keeps the
// focus of the text input field being typed into.
class EventSystem final : public Service {
public:
    explicit EventSystem(Game& game);
    ~EventSystem() override;

    // The current game's event system (asserts when the game has none).
    static EventSystem& current();
    static EventSystem* of(Game& game);

    void runPhase(FramePhase phase) override;
    void sceneLoaded() override;

    // Every element under a screen point that takes pointer hits, topmost first.
    std::vector<UiHit> raycastAll(Vec2 screenPoint) const;
    UiHit raycastTop(Vec2 screenPoint) const;
    // Is the mouse pointer (fingerId -1) or that finger over an element that takes pointer hits,
    // as routed this frame. A finger counts through the frame it is lifted in.
    bool isPointerOverElement(int fingerId = -1) const;
    // Every active object of every screen canvas, back to front (for the renderer).
    void collectElements(std::vector<UiElement>& out) const;

    // Is a pointer over this object or one of its descendants; is a pointer holding it pressed.
    bool isHovered(const SceneObject& object) const;
    bool isPressed(const SceneObject& object) const;

    // The text input field that typed characters go to.
    InputField* focusedField() const;
    void focus(InputField& field);
    void clearFocus();

    // Pixels a pressed pointer moves before a drag starts.
    float dragThreshold = 5;

    struct Impl;  // the routing state, opaque

private:
    void route();
    Game& game_;
    std::unique_ptr<Impl> impl_;
};

bool isPointerOverElement(int fingerId = -1);
std::vector<UiHit> raycastAll(Vec2 screenPoint);

// ---------------------------------------------------------------------------------------------
// The immediate-mode pass

// How an immediate-mode box looks.
struct GuiStyle {
    PictureRef background;
    Color backgroundColor = Color::white();
    Color borderColor = Color::clear();
    float borderWidth = 0;  // pixels, inside the box
    Color textColor = Color::black();
    int32_t fontSize = 14;  // pixels
    TextAnchor alignment = TextAnchor::MiddleCenter;
    static void describe(Describer<GuiStyle>& d);
};

// Interface coordinates: pixels, origin at the screen's top-left, y down.
struct GuiRect {
    float x = 0, y = 0, width = 0, height = 0;
    bool operator==(const GuiRect&) const = default;
};

struct GuiBox {
    GuiRect rect;
    GuiStyle style;
    std::string text;
};

// The pointer's picture; the hot spot is the pixel of the picture, from its top-left, that points.
struct PointerImage {
    PictureRef picture;  // none: the system's pointer
    Vec2 hotSpot;
};

// Collects the boxes that components draw during onGui; after the pass they are the frame's list
// for the renderer. Also holds the pointer image that game code sets.
class GuiLayer final : public Service {
public:
    // Boxes past this many in one pass are dropped (a runaway loop must not eat the memory).
    static constexpr size_t kMaxBoxesPerPass = 10000;

    explicit GuiLayer(Game& game) : game_(game) {}
    static GuiLayer& current();

    void box(const GuiRect& rect, const GuiStyle& style, std::string text = {});
    // The boxes of the last finished pass, in drawing order.
    const std::vector<GuiBox>& boxes() const { return shown_; }

    void setPointerImage(PictureRef picture, Vec2 hotSpot);
    const PointerImage& pointerImage() const { return pointer_; }

    void runPhase(FramePhase phase) override;

private:
    Game& game_;
    std::vector<GuiBox> collecting_;
    std::vector<GuiBox> shown_;
    PointerImage pointer_;
    bool overflowLogged_ = false;
};

namespace gui {
// A box in the current game's pass.
void box(const GuiRect& rect, const GuiStyle& style, std::string text = {});
void setPointerImage(PictureRef picture, Vec2 hotSpot);
// Between interface coordinates and screen pixels on the current screen.
Vec2 toScreen(Vec2 guiPoint);
GuiRect fromScreen(const UiRect& r);
} // namespace gui

namespace detail {
// The component of a class that has no subclasses, found by its kind (cheaper than a cast per
// component, which matters in layout walks over every element).
template <class T>
    requires std::is_final_v<T>
T* componentOf(const SceneObject& o) {
    return static_cast<T*>(o.getComponent(kindOf<T>()));
}
} // namespace detail

// ---------------------------------------------------------------------------------------------
// Registration (kinds.cpp)

void registerUiKinds();
void installUiServices(Game& game);

} // namespace cb

#include "platform/ui_controls.h"
