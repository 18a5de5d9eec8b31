#pragma once
// Canvases in screen space, rectangle layout of elements and group alpha.
//
// Units. Screen rectangles are pixels with the origin at the bottom-left, like Input. Layout
// values of elements (positions, sizes, font sizes, movement ranges) are canvas units: pixels at
// the canvas's reference resolution, which the canvas scales to the screen. Immediate-mode boxes
// use interface coordinates: pixels with the origin at the top-left.
//
// Drawing order. Root canvases draw by sortingOrder, then creation order; inside a canvas a parent
// draws before its children and a child before its later siblings. "Topmost" is the reverse.

#include "platform/core/field_types.h"
#include "platform/core/input.h"
#include "platform/core/scene.h"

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

class Graphic;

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
// How ScaleWithScreenSize meets a screen of another shape than the reference: blend the width's
// and the height's scale (matchWidthOrHeight), or take the smaller of the two (Expand: the
// canvas is at least the reference size both ways, so a layout made for it is never cut), or the
// larger (Shrink: the canvas is at most the reference size both ways).
enum class ScreenMatchMode { MatchWidthOrHeight, Expand, Shrink };
std::span<const EnumName<ScreenMatchMode>> enumNames(ScreenMatchMode);

// The player's interface scale, one copy per running game: every root canvas's scale is
// multiplied by it (clamped to 0.5 ... 4). Absent until something sets it, which reads as 1.
struct InterfaceScale {
    static constexpr const char* kOwner = "InterfaceScale";
    static void describe(Describer<InterfaceScale>& d);
    float factor = 1;
};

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
    ScreenMatchMode screenMatchMode = ScreenMatchMode::MatchWidthOrHeight;
    float scaleFactor = 1;  // with ConstantPixelSize: pixels per canvas unit
    int32_t sortingOrder = 0;

    // Pixels per canvas unit on a screen of that size (always positive).
    float scaleFor(const Screen& screen) const;
    // The same times the player's interface scale (InterfaceScale) of the canvas's game.
    float scaleOnScreen(const Screen& screen) const;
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


namespace detail {
// The component of a class that has no subclasses, found by its kind (cheaper than a cast per
// component, which matters in layout walks over every element).
template <class T>
    requires std::is_final_v<T>
T* componentOf(const SceneObject& o) {
    return static_cast<T*>(o.getComponent(kindOf<T>()));
}
} // namespace detail

} // namespace cb
