/*
 * Turns the chain of objects above an element into a pixel rectangle and a combined group state. A
 * placement query climbs to the topmost canvas, gives that canvas the whole screen, then walks
 * back down one layout step at a time, carrying the rectangle and the pixels per canvas unit.
 * Group state is gathered upward too and applied from the outermost group inward. Nothing is
 * cached, so a changed field shows in the next query. Non-finite field values are swapped for
 * neutral ones before they reach the arithmetic.
 */
#include "platform/ui/canvas.h"

#include "platform/core/game.h"
#include "platform/core/reflection.h"
#include "platform/ui/graphics.h"

#include <algorithm>
#include <cmath>

namespace cb {

namespace {
constexpr EnumName<CanvasScaleMode> kScaleModeNames[] = {
    {CanvasScaleMode::ConstantPixelSize, "ConstantPixelSize"},
    {CanvasScaleMode::ScaleWithScreenSize, "ScaleWithScreenSize"},
};
constexpr EnumName<ScreenMatchMode> kMatchModeNames[] = {
    {ScreenMatchMode::MatchWidthOrHeight, "MatchWidthOrHeight"},
    {ScreenMatchMode::Expand, "Expand"},
    {ScreenMatchMode::Shrink, "Shrink"},
};

// Scale factors are kept in a range where layout arithmetic stays finite.
constexpr float kMinScale = 1e-4f;
constexpr float kMaxScale = 1e4f;

// Needed besides std::clamp, which lets NaN through because comparisons with NaN are false.
float finiteOr(float v, float fallback) { return std::isfinite(v) ? v : fallback; }
} // namespace

std::span<const EnumName<CanvasScaleMode>> enumNames(CanvasScaleMode) { return kScaleModeNames; }
std::span<const EnumName<ScreenMatchMode>> enumNames(ScreenMatchMode) { return kMatchModeNames; }

// ---------------------------------------------------------------------------------------------
// Canvas and layout

void Canvas::describe(Describer<Canvas>& d) {
    d.field("scaleMode", &Canvas::scaleMode, "ConstantPixelSize or ScaleWithScreenSize")
        .field("referenceResolution", &Canvas::referenceResolution, "screen size in pixels the layout is made for")
        .field("matchWidthOrHeight", &Canvas::matchWidthOrHeight, "0 scales with the width, 1 with the height")
        .field("screenMatchMode", &Canvas::screenMatchMode,
               "MatchWidthOrHeight blends by matchWidthOrHeight; Expand keeps the whole reference size on every screen")
        .field("scaleFactor", &Canvas::scaleFactor, "pixels per canvas unit with ConstantPixelSize")
        .field("sortingOrder", &Canvas::sortingOrder, "higher canvases draw over lower ones");
}

void InterfaceScale::describe(Describer<InterfaceScale>& d) {
    d.field("factor", &InterfaceScale::factor, "the player's interface scale, times every canvas's own");
}

// The player's factor is applied after scaleFor has clamped. A canvas scale of 1.5 with a factor
// of 10 gives 1.5 * 4 = 6. Without a game the canvas's own scale stands alone.
float Canvas::scaleOnScreen(const Screen& screen) const {
    float f = scaleFor(screen);
    if (Game* g = object().world().game()) {
        if (const InterfaceScale* s = g->classWide().find<InterfaceScale>()) f *= std::clamp(finiteOr(s->factor, 1), 0.5f, 4.0f);
    }
    return f;
}

float Canvas::scaleFor(const Screen& screen) const {
    float f = 1;
    if (scaleMode == CanvasScaleMode::ConstantPixelSize) {
        f = finiteOr(scaleFactor, 1);
    } else {
        float rw = finiteOr(referenceResolution.x, 0), rh = finiteOr(referenceResolution.y, 0);
        // At least one pixel each way keeps both ratios above 0, so the logarithms below stay
        // finite on a zero-sized screen.
        float w = static_cast<float>(std::max(screen.width, 1)), h = static_cast<float>(std::max(screen.height, 1));
        // A reference side that is zero, negative or not finite leaves the scale at 1 instead of
        // dividing by it.
        if (rw > 0 && rh > 0) {
            float sw = w / rw, sh = h / rh;
            if (screenMatchMode == ScreenMatchMode::Expand) {
                f = std::min(sw, sh);
            } else if (screenMatchMode == ScreenMatchMode::Shrink) {
                f = std::max(sw, sh);
            } else {
                float m = std::clamp(finiteOr(matchWidthOrHeight, 0), 0.0f, 1.0f);
                float lw = std::log2(sw), lh = std::log2(sh);
                // Interpolates between the logarithms. A 2560x720 screen against 1280x720 has
                // ratios 2 and 1, so m = 0.5 gives 2^0.5, about 1.41.
                f = std::exp2(lw + (lh - lw) * m);
            }
        }
    }
    // A scaleFactor of 0 or below becomes kMinScale here, so callers such as Dropdown::show can
    // divide by the scale.
    return std::clamp(f, kMinScale, kMaxScale);
}

const Canvas& Canvas::rootCanvas() const {
    const Canvas* top = this;
    // Climbs to the very top instead of stopping at the first canvas found, so the last match is
    // the outermost one.
    for (const SceneObject* o = object().parent(); o; o = o->parent())
        if (auto* c = detail::componentOf<Canvas>(*o)) top = c;
    return *top;
}

void RectTransform::describe(Describer<RectTransform>& d) {
    d.field("anchorMin", &RectTransform::anchorMin, "lower-left anchor, fractions of the parent's rectangle")
        .field("anchorMax", &RectTransform::anchorMax, "upper-right anchor, fractions of the parent's rectangle")
        .field("pivot", &RectTransform::pivot, "point of the element placed at the anchors, fractions of its size")
        .field("anchoredPosition", &RectTransform::anchoredPosition, "canvas units from the anchors' pivot point")
        .field("sizeDelta", &RectTransform::sizeDelta, "canvas units added to the anchor box's size");
}

UiRect RectTransform::rect() const { return screenRectOf(object()); }

namespace detail {
// One step of layout: the placement of `o` inside its parent's placement.
UiPlacement placeChild(const UiPlacement& parent, const SceneObject& o) {
    const RectTransform* rt = detail::componentOf<RectTransform>(o);
    // The unit is passed on as well as the rectangle, so the local scale of an object without a
    // RectTransform has no effect on layout.
    if (!rt) return parent;
    const UiRect& pr = parent.rect;
    // Both anchor corners come out in pixels, because the parent's rectangle already is. Anchors
    // are not clamped and may lie outside the parent.
    Vec2 aMin{pr.x + pr.width * finiteOr(rt->anchorMin.x, 0), pr.y + pr.height * finiteOr(rt->anchorMin.y, 0)};
    Vec2 aMax{pr.x + pr.width * finiteOr(rt->anchorMax.x, 0), pr.y + pr.height * finiteOr(rt->anchorMax.y, 0)};
    Vec2 pivot{finiteOr(rt->pivot.x, 0.5f), finiteOr(rt->pivot.y, 0.5f)};
    // Canvas units become pixels through the parent's unit. In a 1920x1080 parent with unit 1.5,
    // centred anchors and pivot, sizeDelta 100x100 and anchoredPosition (10, 0), the size is
    // 150x150, the pivot lands at (975, 540) and the rectangle starts at (900, 465).
    Vec2 size{aMax.x - aMin.x + finiteOr(rt->sizeDelta.x, 0) * parent.unit.x,
              aMax.y - aMin.y + finiteOr(rt->sizeDelta.y, 0) * parent.unit.y};
    Vec2 at{aMin.x + (aMax.x - aMin.x) * pivot.x + finiteOr(rt->anchoredPosition.x, 0) * parent.unit.x,
            aMin.y + (aMax.y - aMin.y) * pivot.y + finiteOr(rt->anchoredPosition.y, 0) * parent.unit.y};
    Vec3 s = o.localScale();
    Vec2 k{finiteOr(s.x, 1), finiteOr(s.y, 1)};
    // Only the size is scaled, not `at`, so the pivot point stays where it is while the element
    // grows or shrinks around it.
    size = {size.x * k.x, size.y * k.y};
    UiPlacement out;
    out.canvas = parent.canvas;
    // Children measure in this unit, which is how a local scale reaches everything below.
    out.unit = {parent.unit.x * k.x, parent.unit.y * k.y};
    out.rect = {at.x - size.x * pivot.x, at.y - size.y * pivot.y, size.x, size.y};
    // A negative size (anchors crossed, scale below 0) is a rectangle of the same place turned
    // the right way round, so that containment still means something.
    if (out.rect.width < 0) {
        // With x = 100 and width = -40 this gives x = 60 and width = 40, the same span.
        out.rect.x += out.rect.width;
        out.rect.width = -out.rect.width;
    }
    if (out.rect.height < 0) {
        out.rect.y += out.rect.height;
        out.rect.height = -out.rect.height;
    }
    return out;
}

UiPlacement rootPlacement(const Canvas& canvas, const Screen& screen) {
    UiPlacement p;
    float s = canvas.scaleOnScreen(screen);
    p.canvas = &canvas;
    p.unit = {s, s};
    p.rect = {0, 0, static_cast<float>(std::max(screen.width, 0)), static_cast<float>(std::max(screen.height, 0))};
    return p;
}
} // namespace detail

UiPlacement placementOf(const SceneObject& object, const Screen& screen) {
    std::vector<const SceneObject*> chain;
    const SceneObject* root = nullptr;
    const Canvas* canvas = nullptr;
    size_t rootIndex = 0;
    for (const SceneObject* o = &object; o; o = o->parent()) {
        chain.push_back(o);
        // Each canvas found higher up replaces the one before, so nested canvases end up as plain
        // links in the chain.
        if (auto* c = detail::componentOf<Canvas>(*o)) {
            root = o;
            canvas = c;
            rootIndex = chain.size() - 1;
        }
    }
    if (!root) return {};
    UiPlacement p = detail::rootPlacement(*canvas, screen);
    // Starts at the root canvas's child and ends at index 0, the object itself. The root's own
    // RectTransform and local scale are therefore not applied, and the loop does not run when the
    // object is the root.
    for (size_t i = rootIndex; i-- > 0;) p = detail::placeChild(p, *chain[i]);
    return p;
}

UiPlacement placementOf(const SceneObject& object) {
    Game* g = object.world().game();
    return placementOf(object, g ? g->screen() : Screen{});
}

UiRect screenRectOf(const SceneObject& object) { return placementOf(object).rect; }

// ---------------------------------------------------------------------------------------------
// Groups

void CanvasGroup::describe(Describer<CanvasGroup>& d) {
    d.field("alpha", &CanvasGroup::alpha, "0 ... 1, multiplies the alpha of everything below")
        .field("interactable", &CanvasGroup::interactable, "false: controls below ignore the pointer")
        .field("blocksRaycasts", &CanvasGroup::blocksRaycasts, "false: nothing below takes pointer hits")
        .field("hiddenIgnoresPointer", &CanvasGroup::hiddenIgnoresPointer,
               "true: nothing below takes pointer hits while the alpha reaching here is 0")
        .field("ignoreParentGroups", &CanvasGroup::ignoreParentGroups, "true: groups above do not apply")
        .operation("setAlpha", &CanvasGroup::setAlpha)
        .operation("setInteractable", &CanvasGroup::setInteractable)
        .operation("setBlocksRaycasts", &CanvasGroup::setBlocksRaycasts);
}

namespace detail {
// The order matters: the reset comes before this group's values are applied, and the alpha is
// multiplied before the hidden test, which so sees the product of outer groups and this one. A
// flag once false stays false further down unless a group starts afresh.
void applyGroup(GroupState& s, const CanvasGroup& g) {
    if (g.ignoreParentGroups) s = GroupState{};
    s.alpha *= std::isfinite(g.alpha) ? std::clamp(g.alpha, 0.0f, 1.0f) : 1.0f;
    s.interactable = s.interactable && g.interactable;
    s.takesPointer = s.takesPointer && g.blocksRaycasts && !(g.hiddenIgnoresPointer && s.alpha <= 0);
}
} // namespace detail

GroupState groupStateOf(const SceneObject& object) {
    std::vector<const CanvasGroup*> groups;
    for (const SceneObject* o = &object; o; o = o->parent()) {
        const CanvasGroup* g = detail::componentOf<CanvasGroup>(*o);
        // A disabled group is passed over entirely, so its ignoreParentGroups does not cut off the
        // groups above it.
        if (!g || !g->enabled()) continue;
        groups.push_back(g);
        // Stops after the push, since this group still counts and would discard whatever lies
        // above it.
        if (g->ignoreParentGroups) break;
    }
    GroupState s;
    for (auto it = groups.rbegin(); it != groups.rend(); ++it) detail::applyGroup(s, **it);
    return s;
}


} // namespace cb
