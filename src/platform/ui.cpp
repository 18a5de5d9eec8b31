// Canvases, layout, groups, graphics, bindings, the immediate-mode layer and registration.

#include "platform/ui.h"

#include "platform/game.h"
#include "platform/joystick.h"

#include <algorithm>
#include <cmath>

namespace cb {

namespace {
constexpr EnumName<CanvasScaleMode> kScaleModeNames[] = {
    {CanvasScaleMode::ConstantPixelSize, "ConstantPixelSize"},
    {CanvasScaleMode::ScaleWithScreenSize, "ScaleWithScreenSize"},
};
constexpr EnumName<ImageType> kImageTypeNames[] = {
    {ImageType::Simple, "Simple"}, {ImageType::Sliced, "Sliced"}, {ImageType::Tiled, "Tiled"}, {ImageType::Filled, "Filled"}};
constexpr EnumName<FillMethod> kFillMethodNames[] = {
    {FillMethod::Horizontal, "Horizontal"}, {FillMethod::Vertical, "Vertical"}, {FillMethod::Radial360, "Radial360"}};

// Scale factors are kept in a range where layout arithmetic stays finite.
constexpr float kMinScale = 1e-4f;
constexpr float kMaxScale = 1e4f;

// Swaps NaN and infinities for the fallback, so one bad field cannot spread through the layout
// arithmetic.
float finiteOr(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

// Appends a key with JSON Pointer escaping: "a/b~c" becomes "a~1b~0c". Working one character at a
// time keeps the tilde of an added escape from being escaped again.
std::string pathJoin(const std::string& base, std::string_view key) {
    std::string out = base + "/";
    for (char c : key) {
        if (c == '~') out += "~0";
        else if (c == '/') out += "~1";
        else out += c;
    }
    return out;
}
} // namespace

// In these three overloads the unnamed argument serves to pick the table by its type; its value is
// not read.
std::span<const EnumName<CanvasScaleMode>> enumNames(CanvasScaleMode) { return kScaleModeNames; }
std::span<const EnumName<ImageType>> enumNames(ImageType) { return kImageTypeNames; }
std::span<const EnumName<FillMethod>> enumNames(FillMethod) { return kFillMethodNames; }

// ---------------------------------------------------------------------------------------------
// Canvas and layout

void Canvas::describe(Describer<Canvas>& d) {
    d.field("scaleMode", &Canvas::scaleMode, "ConstantPixelSize or ScaleWithScreenSize")
        .field("referenceResolution", &Canvas::referenceResolution, "screen size in pixels the layout is made for")
        .field("matchWidthOrHeight", &Canvas::matchWidthOrHeight, "0 scales with the width, 1 with the height")
        .field("scaleFactor", &Canvas::scaleFactor, "pixels per canvas unit with ConstantPixelSize")
        .field("sortingOrder", &Canvas::sortingOrder, "higher canvases draw over lower ones");
}

// Blends the width and height ratios on a log scale, so doubling and halving weigh the same. With
// reference 800x600 on a 1600x600 screen the logs are 1 and 0: match 0 gives 2, match 1 gives 1
// and match 0.5 gives about 1.41.
float Canvas::scaleFor(const Screen& screen) const {
    float f = 1;
    if (scaleMode == CanvasScaleMode::ConstantPixelSize) {
        f = finiteOr(scaleFactor, 1);
    } else {
        float rw = finiteOr(referenceResolution.x, 0), rh = finiteOr(referenceResolution.y, 0);
        // At least one pixel each way, because the logarithm of zero would be minus infinity.
        float w = static_cast<float>(std::max(screen.width, 1)), h = static_cast<float>(std::max(screen.height, 1));
        // A reference size that is zero, negative or not finite leaves the factor at 1.
        if (rw > 0 && rh > 0) {
            float m = std::clamp(finiteOr(matchWidthOrHeight, 0), 0.0f, 1.0f);
            float lw = std::log2(w / rw), lh = std::log2(h / rh);
            f = std::exp2(lw + (lh - lw) * m);
        }
    }
    // Also catches a `scaleFactor` of zero or below, which comes out as the smallest allowed
    // scale. Text::preferredHeight divides by the resulting unit.
    return std::clamp(f, kMinScale, kMaxScale);
}

// Climbs to the top without stopping at the first hit, so the outermost canvas wins. With no
// canvas above, the result is this canvas itself.
const Canvas& Canvas::rootCanvas() const {
    const Canvas* top = this;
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
    // An object without a RectTransform hands its parent's placement on unchanged, and its local
    // scale has no effect on layout.
    if (!rt) return parent;
    const UiRect& pr = parent.rect;
    // Anchors are fractions of the parent's rectangle, already in pixels. `sizeDelta` and
    // `anchoredPosition` are canvas units and need `parent.unit`. For a 200x100 parent at the
    // origin with unit 2, anchors and pivot at 0.5, sizeDelta (40, 10) and anchoredPosition (10,
    // 0), the size is 80x20, the pivot lands at (120, 50) and the rectangle starts at (80, 40).
    Vec2 aMin{pr.x + pr.width * finiteOr(rt->anchorMin.x, 0), pr.y + pr.height * finiteOr(rt->anchorMin.y, 0)};
    Vec2 aMax{pr.x + pr.width * finiteOr(rt->anchorMax.x, 0), pr.y + pr.height * finiteOr(rt->anchorMax.y, 0)};
    Vec2 pivot{finiteOr(rt->pivot.x, 0.5f), finiteOr(rt->pivot.y, 0.5f)};
    Vec2 size{aMax.x - aMin.x + finiteOr(rt->sizeDelta.x, 0) * parent.unit.x,
              aMax.y - aMin.y + finiteOr(rt->sizeDelta.y, 0) * parent.unit.y};
    // The pivot is used twice: here it picks the point inside the anchor box, and further down the
    // point of the element that is put there.
    Vec2 at{aMin.x + (aMax.x - aMin.x) * pivot.x + finiteOr(rt->anchoredPosition.x, 0) * parent.unit.x,
            aMin.y + (aMax.y - aMin.y) * pivot.y + finiteOr(rt->anchoredPosition.y, 0) * parent.unit.y};
    Vec3 s = o.localScale();
    Vec2 k{finiteOr(s.x, 1), finiteOr(s.y, 1)};
    // Scaling follows the computation of `at`, so the element grows or shrinks around its pivot,
    // which stays where it is.
    size = {size.x * k.x, size.y * k.y};
    UiPlacement out;
    out.canvas = parent.canvas;
    // Children inherit the scale through the unit, which turns their offsets, size deltas and font
    // sizes into pixels.
    out.unit = {parent.unit.x * k.x, parent.unit.y * k.y};
    out.rect = {at.x - size.x * pivot.x, at.y - size.y * pivot.y, size.x, size.y};
    // A negative size (anchors crossed, scale below 0) is a rectangle of the same place turned
    // the right way round, so that containment still means something.
    if (out.rect.width < 0) {
        // The left edge moves before the sign is flipped: x 100 with width -40 becomes x 60 with
        // width 40.
        out.rect.x += out.rect.width;
        out.rect.width = -out.rect.width;
    }
    if (out.rect.height < 0) {
        out.rect.y += out.rect.height;
        out.rect.height = -out.rect.height;
    }
    return out;
}

// The root canvas covers the whole screen from the origin, whatever RectTransform or local scale
// its object has. A negative screen size counts as 0 here, giving an empty rectangle.
UiPlacement rootPlacement(const Canvas& canvas, const Screen& screen) {
    UiPlacement p;
    float s = canvas.scaleFor(screen);
    p.canvas = &canvas;
    p.unit = {s, s};
    p.rect = {0, 0, static_cast<float>(std::max(screen.width, 0)), static_cast<float>(std::max(screen.height, 0))};
    return p;
}
} // namespace detail

// Climbs from the object to the top of the hierarchy, then lays out downwards from the root
// canvas, since a placement depends on the one above it. Nothing is cached: the cost grows with
// the depth at each call.
UiPlacement placementOf(const SceneObject& object, const Screen& screen) {
    std::vector<const SceneObject*> chain;
    const SceneObject* root = nullptr;
    const Canvas* canvas = nullptr;
    size_t rootIndex = 0;
    for (const SceneObject* o = &object; o; o = o->parent()) {
        chain.push_back(o);
        if (auto* c = detail::componentOf<Canvas>(*o)) {
            // Overwritten at each canvas on the way up, so the outermost one remains. A nested
            // canvas is then placed like any other child.
            root = o;
            canvas = c;
            rootIndex = chain.size() - 1;
        }
    }
    // Outside any canvas the result is a default placement.
    if (!root) return {};
    UiPlacement p = detail::rootPlacement(*canvas, screen);
    // The chain runs from the object upwards, so the index counts down from just below the root.
    // For {label, panel, canvas} `rootIndex` is 2: the panel is placed first, then the label. When
    // the object is the root canvas itself, the loop does not run and the full screen is returned.
    for (size_t i = rootIndex; i-- > 0;) p = detail::placeChild(p, *chain[i]);
    return p;
}

UiPlacement placementOf(const SceneObject& object) {
    Game* g = object.world().game();
    // In a world without a game the layout is measured against a default Screen.
    return placementOf(object, g ? g->screen() : Screen{});
}

UiRect screenRectOf(const SceneObject& object) { return placementOf(object).rect; }

// ---------------------------------------------------------------------------------------------
// Groups

void CanvasGroup::describe(Describer<CanvasGroup>& d) {
    // The operations listed in a description are the names a UiBinding can call: readBinding
    // checks against this list when a binding is read.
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
// Folds one group into the state coming from above. The steps depend on their order: the reset has
// to precede the group's own values, and the alpha has to be multiplied before the pointer test,
// which looks at the product. A group with alpha 1 and `hiddenIgnoresPointer` below one with alpha
// 0 therefore takes no hits.
void applyGroup(GroupState& s, const CanvasGroup& g) {
    if (g.ignoreParentGroups) s = GroupState{};
    // An alpha that is not finite counts as 1, so a bad value leaves the element visible.
    s.alpha *= std::isfinite(g.alpha) ? std::clamp(g.alpha, 0.0f, 1.0f) : 1.0f;
    s.interactable = s.interactable && g.interactable;
    s.takesPointer = s.takesPointer && g.blocksRaycasts && !(g.hiddenIgnoresPointer && s.alpha <= 0);
}
} // namespace detail

GroupState groupStateOf(const SceneObject& object) {
    std::vector<const CanvasGroup*> groups;
    for (const SceneObject* o = &object; o; o = o->parent()) {
        const CanvasGroup* g = detail::componentOf<CanvasGroup>(*o);
        // A disabled group is passed over completely, so its `ignoreParentGroups` does not cut off
        // the groups above either.
        if (!g || !g->enabled()) continue;
        groups.push_back(g);
        // applyGroup would discard the state from above at this group anyway, so climbing further
        // is pointless.
        if (g->ignoreParentGroups) break;
    }
    GroupState s;
    // Groups were gathered from the inside out, so they are applied in reverse, outermost first.
    // `ignoreParentGroups` and `hiddenIgnoresPointer` would give wrong results the other way
    // round.
    for (auto it = groups.rbegin(); it != groups.rend(); ++it) detail::applyGroup(s, **it);
    return s;
}

// ---------------------------------------------------------------------------------------------
// Graphics

Color Graphic::drawColor() const {
    // Group alpha scales the alpha channel alone and leaves red, green and blue as they are. It is
    // worked out from the hierarchy at each call, so a change in a group shows at the next draw.
    float a = groupStateOf(object()).alpha;
    return {color.r * tint.r, color.g * tint.g, color.b * tint.b, color.a * tint.a * a};
}

void Image::describe(Describer<Image>& d) {
    describeGraphic(d);
    d.field("picture", &Image::picture, "picture shown; none: a plain rectangle of the colour")
        .field("type", &Image::type, "Simple, Sliced, Tiled or Filled")
        .field("fillMethod", &Image::fillMethod, "Horizontal, Vertical or Radial360 when Filled")
        .field("fillOrigin", &Image::fillOrigin, "where the fill starts (see the fill method)")
        .field("fillAmount", &Image::fillAmount, "0 ... 1 shown when Filled")
        .field("preserveAspect", &Image::preserveAspect, "keeps the picture's proportions inside the rectangle")
        .operation("setFillAmount", &Image::setFillAmount);
}

void RawImage::describe(Describer<RawImage>& d) {
    describeGraphic(d);
    d.field("picture", &RawImage::picture)
        .field("texture", &RawImage::texture, "render target shown instead of the picture (a camera's view)")
        .field("uvPosition", &RawImage::uvPosition, "lower-left of the region shown, fractions of the source")
        .field("uvSize", &RawImage::uvSize, "size of the region shown, fractions of the source")
        .operation("setTexture", &RawImage::setTexture);
}

void Text::describe(Describer<Text>& d) {
    describeGraphic(d);
    d.field("text", &Text::text)
        .field("fontSize", &Text::fontSize, "em height in canvas units")
        .field("alignment", &Text::alignment)
        .field("wrap", &Text::wrap, "breaks lines to the rectangle's width")
        .field("lineSpacing", &Text::lineSpacing, "multiple of the font's line height")
        .field("bestFit", &Text::bestFit, "picks the largest size in minSize ... maxSize that fits")
        .field("minSize", &Text::minSize)
        .field("maxSize", &Text::maxSize)
        .operation("setText", &Text::setText);
}

// Lays the text out in screen pixels and keeps the result until an input changes. The reference
// points into this component's cache, so a later call after a change overwrites what an earlier
// caller still holds.
const TextLayout& Text::layout() const {
    UiPlacement p = placementOf(object());
    // A unit of zero or below, as under a negative vertical scale, is replaced by 1 to keep the
    // font size from turning negative.
    float unit = p.unit.y > 0 ? p.unit.y : 1;
    TextStyle style;
    // The size is limited in canvas units and then scaled: font size 20 with unit 1.5 gives 30
    // pixels.
    style.pixelSize = static_cast<float>(std::clamp(fontSize, 0, 4096)) * unit;
    style.alignment = alignment;
    style.wrap = wrap;
    style.lineSpacing = lineSpacing;
    Vec2 box = p.rect.size();
    float minPx = static_cast<float>(std::clamp(minSize, 1, 4096)) * unit;
    float maxPx = static_cast<float>(std::clamp(maxSize, 1, 4096)) * unit;
    Cache& c = cache_;
    // Compares each input of the layout, so fields can be set directly without telling the cache.
    // The size limits count only with `bestFit`; without it, changing them does not force a new
    // layout. An input added to the layout has to be added here and to the stored copy below.
    bool same = c.valid && c.text == text && c.style.pixelSize == style.pixelSize && c.style.alignment == style.alignment &&
                c.style.wrap == style.wrap && c.style.lineSpacing == style.lineSpacing && c.box == box &&
                c.bestFit == bestFit && (!bestFit || (c.minPx == minPx && c.maxPx == maxPx));
    if (same) return c.layout;
    c.text = text;
    // Stored before `bestFit` replaces the pixel size, so the cache remembers the size asked for.
    // Keeping the fitted size instead would make the comparison miss on later calls whenever the
    // two differ.
    c.style = style;
    c.box = box;
    c.bestFit = bestFit;
    c.minPx = minPx;
    c.maxPx = maxPx;
    const Font& font = Font::interfaceFont();
    if (bestFit) style.pixelSize = bestFitSize(font, text, style, box, minPx, maxPx);
    c.layout = layoutText(font, text, style, box);
    c.valid = true;
    return c.layout;
}

// Measures a single unwrapped run in canvas units, as the font size is not multiplied by the unit.
// `bestFit` plays no part: `fontSize` is what counts.
float Text::preferredWidth() const {
    TextStyle style;
    style.pixelSize = static_cast<float>(std::clamp(fontSize, 0, 4096));
    style.wrap = false;
    return layoutText(Font::interfaceFont(), text, style, {}).width;
}

float Text::preferredHeight() const {
    UiPlacement p = placementOf(object());
    TextStyle style;
    style.pixelSize = static_cast<float>(std::clamp(fontSize, 0, 4096));
    style.wrap = wrap;
    style.lineSpacing = lineSpacing;
    // The rectangle is in pixels while the font size here is in canvas units, so the width is
    // converted back: 300 pixels at unit 1.5 wrap at 200. Mixing the two would break lines in the
    // wrong places.
    float width = p.unit.x > 0 ? p.rect.width / p.unit.x : p.rect.width;
    return layoutText(Font::interfaceFont(), text, style, {width, 0}).height;
}

Text* textOf(const SceneObject& object) { return object.getComponentInChildren<Text>(true); }

// Returns false and changes nothing when no Text is found. Assigning the field is enough, because
// Text::layout compares the string at its next call.
bool setTextOf(const SceneObject& object, std::string text) {
    Text* t = textOf(object);
    if (!t) return false;
    t->text = std::move(text);
    return true;
}

void Outline::describe(Describer<Outline>& d) {
    d.field("effectColor", &Outline::effectColor)
        .field("effectDistance", &Outline::effectDistance, "offset of the outline in canvas units")
        .operation("setEnabled", &Outline::setEnabled);
}

// ---------------------------------------------------------------------------------------------
// Bindings

namespace detail {

namespace {
// A key outside this list is reported as a fault by readBinding, so a new binding field has to be
// added here as well as to the reading, writing and copying code.
constexpr std::string_view kBindingKeys[] = {"target", "targetName", "component", "operation", "argument", "useValue"};

// Gives a value of the kind an event passes, so that readBinding can try the conversion to the
// operation's argument before any event has happened.
Json sampleValue(ArgKind k) {
    switch (k) {
    case ArgKind::Int: return 0;
    case ArgKind::Float: return 0.0;
    case ArgKind::Text: return "";
    case ArgKind::Bool: return false;
    case ArgKind::None: break;
    }
    return nullptr;
}
} // namespace

// Checks a binding in two stages. The first goes over the shape of the JSON and gathers as many
// faults as it can; the second looks up names and stops at the first failure. Everything is read
// into a local binding, so `out` keeps its old value when the result is false.
bool readBinding(UiBinding& out, ArgKind valueKind, const Json& j, const ReadContext& ctx, const std::string& path) {
    if (!j.is_object()) {
        ctx.fault(path, "expected a binding {target or targetName, component, operation, argument or useValue}, got " +
                            describeJson(j));
        return false;
    }
    bool ok = true;
    for (auto it = j.begin(); it != j.end(); ++it)
        if (std::find(std::begin(kBindingKeys), std::end(kBindingKeys), it.key()) == std::end(kBindingKeys)) {
            ctx.fault(pathJoin(path, it.key()), "unknown key \"" + it.key() +
                                                    "\" (a binding has target, targetName, component, operation, argument, useValue)");
            ok = false;
        }
    UiBinding b;
    SceneObject* target = nullptr;
    if (auto it = j.find("target"); it != j.end()) {
        if (!readObjectRef(target, *it, ctx, pathJoin(path, "target"))) ok = false;
    }
    if (auto it = j.find("targetName"); it != j.end()) {
        if (!Codec<std::string>::read(b.targetName, *it, ctx, pathJoin(path, "targetName"))) ok = false;
    }
    // Equal truth values mean both were given or neither was, and an empty `targetName` counts as
    // not given. The test is skipped after an earlier fault, since a target that failed to read
    // would be reported a second time as missing.
    if (ok && (target != nullptr) == !b.targetName.empty()) {
        ctx.fault(path, target ? "a binding names either a target path or a targetName, not both"
                               : "a binding needs a \"target\" path or a \"targetName\"");
        ok = false;
    }
    auto textField = [&](const char* key, std::string& into) {
        auto it = j.find(key);
        if (it == j.end()) {
            ctx.fault(path, std::string("a binding needs a \"") + key + "\"");
            return false;
        }
        return Codec<std::string>::read(into, *it, ctx, pathJoin(path, key));
    };
    if (!textField("component", b.component)) ok = false;
    if (!textField("operation", b.operation)) ok = false;
    if (auto it = j.find("useValue"); it != j.end()) {
        if (!Codec<bool>::read(b.useValue, *it, ctx, pathJoin(path, "useValue"))) ok = false;
    }
    if (auto it = j.find("argument"); it != j.end()) {
        if (it->is_array() || it->is_object()) {
            ctx.fault(pathJoin(path, "argument"), "an argument is null, true/false, a number or a text, got " + describeJson(*it));
            ok = false;
        } else {
            b.argument = *it;
        }
        // Relies on `useValue` having been read above. The presence of the key is what matters, so
        // even a null argument is refused together with `useValue`.
        if (b.useValue) {
            ctx.fault(pathJoin(path, "argument"), "a binding with useValue passes the control's value, not an argument");
            ok = false;
        }
    }
    // The lookups below need complete names, so they wait until the shape is known to be right.
    if (!ok) return false;

    const ComponentKind* kind = findKind(b.component);
    if (!kind) {
        ctx.fault(pathJoin(path, "component"), "unknown component \"" + b.component + "\"");
        return false;
    }
    const OperationInfo* op = kind->description ? kind->description->operation(b.operation) : nullptr;
    if (!op) {
        // The message lists the operations the component does have, so a misspelt name can be
        // corrected from the log line alone.
        std::string known;
        if (kind->description)
            for (auto& o : kind->description->operations) known += (known.empty() ? "" : ", ") + o.name;
        ctx.fault(pathJoin(path, "operation"), b.component + " has no operation \"" + b.operation + "\"" +
                                                   (known.empty() ? " (it has none)" : " (operations: " + known + ")"));
        return false;
    }
    // Only a target given by path can be checked now. An object given by `targetName` is looked up
    // when the event fires, and runBinding reports it if it or its component is missing then.
    if (target && !target->getComponent(*kind)) {
        ctx.fault(pathJoin(path, "target"), "object \"" + target->path() + "\" has no " + b.component + " component");
        return false;
    }
    std::string error;
    if (b.useValue) {
        if (valueKind == ArgKind::None) {
            ctx.fault(pathJoin(path, "useValue"), "this event has no value to pass");
            return false;
        }
        // Tries the conversion with a sample of the event's value kind. A mismatch between control
        // and operation thus shows up on reading, not at the first click or drag.
        if (!toOperationArg(op->arg, sampleValue(valueKind), error)) {
            ctx.fault(pathJoin(path, "useValue"), b.component + "." + b.operation + " " + error + " (the control's value is " +
                                                      argKindName(valueKind) + ")");
            return false;
        }
    } else if (!toOperationArg(op->arg, b.argument, error)) {
        // A fixed argument is tested itself; one that was left out goes in as the binding's
        // default.
        ctx.fault(pathJoin(path, "argument"), b.component + "." + b.operation + " " + error);
        return false;
    }
    b.target = Ref<SceneObject>(target);
    out = std::move(b);
    return true;
}

// Writes a form that keeps to readBinding's rules: one of `targetName` and `target`, and no
// argument beside `useValue`. A false `useValue` and a null argument are left out, as they are
// what a reader assumes for missing keys.
Json writeBinding(const UiBinding& b) {
    Json o = Json::object();
    if (!b.targetName.empty()) o["targetName"] = b.targetName;
    else o["target"] = Codec<Ref<SceneObject>>::write(b.target);
    o["component"] = b.component;
    o["operation"] = b.operation;
    if (b.useValue) o["useValue"] = true;
    else if (!b.argument.is_null()) o["argument"] = b.argument;
    return o;
}

void copyBinding(UiBinding& d, const UiBinding& s, const Remap& remap) {
    // The target goes through the remap, unlike the plain values below, so a reference inside a
    // copied group of objects can be redirected to the copy.
    Codec<Ref<SceneObject>>::copy(d.target, s.target, remap);
    d.targetName = s.targetName;
    d.component = s.component;
    d.operation = s.operation;
    d.argument = s.argument;
    d.useValue = s.useValue;
}

} // namespace detail

// Finds the target afresh at each event and calls the operation on it. The result is the error
// text, empty on success; a failure is also logged when there is a game.
std::string runBinding(const UiBinding& b, const Component& from, std::string_view event, const Json& value) {
    Ref<Component> fromRef(&from);
    Game* game = from.world().game();
    // The path is taken before the operation runs, because the operation may destroy the control
    // and the log line still needs to name it.
    std::string where = from.object().path();
    std::string error;
    SceneObject* target = nullptr;
    if (!b.targetName.empty()) {
        // Looked up by name at each event, so the target may be created after the binding was
        // read, or replaced between two events.
        target = from.world().find(b.targetName);
        if (!target) error = "no active object named \"" + b.targetName + "\"";
    } else {
        target = b.target.get();
        if (!target) error = "its target object is gone";
    }
    Component* c = nullptr;
    if (target) {
        const ComponentKind* kind = findKind(b.component);
        c = kind ? target->getComponent(*kind) : nullptr;
        if (!c) error = "object \"" + target->path() + "\" has no " + b.component + " component";
    }
    // Without a component the error is already set by one of the branches above, so no failure
    // passes silently.
    if (c) error = invokeOperation(*c, b.operation, b.useValue ? value : b.argument);
    if (!error.empty() && game) game->log().line("interface: " + where + ": " + std::string(event) + ": " + error);
    return error;
}

// ---------------------------------------------------------------------------------------------
// The immediate-mode layer

void GuiStyle::describe(Describer<GuiStyle>& d) {
    d.field("background", &GuiStyle::background, "picture drawn over the background colour")
        .field("backgroundColor", &GuiStyle::backgroundColor)
        .field("borderColor", &GuiStyle::borderColor)
        .field("borderWidth", &GuiStyle::borderWidth, "pixels, inside the box")
        .field("textColor", &GuiStyle::textColor)
        .field("fontSize", &GuiStyle::fontSize, "pixels")
        .field("alignment", &GuiStyle::alignment);
}

// For callers that require the layer: the current game must have one. The functions in `gui` do
// nothing instead when there is no game or no layer.
GuiLayer& GuiLayer::current() {
    GuiLayer* g = Game::current().service<GuiLayer>();
    assert(g && "the game has no immediate-mode layer");
    return *g;
}

// Adds a box to the list being collected; it reaches the shown list at the next Interface phase.
// The order of calls is kept.
void GuiLayer::box(const GuiRect& rect, const GuiStyle& style, std::string text) {
    if (collecting_.size() >= kMaxBoxesPerPass) {
        if (!overflowLogged_)
            game_.log().line("interface: more than " + std::to_string(kMaxBoxesPerPass) +
                             " immediate-mode boxes in one pass; the rest are dropped");
        // Limits the message to one per pass, however many boxes are dropped. runPhase clears the
        // flag for the next pass.
        overflowLogged_ = true;
        return;
    }
    collecting_.push_back({rect, style, std::move(text)});
}

// Held apart from the box lists and not cleared by runPhase, so the image stays until it is set
// again.
void GuiLayer::setPointerImage(PictureRef picture, Vec2 hotSpot) { pointer_ = {picture, hotSpot}; }

void GuiLayer::runPhase(FramePhase phase) {
    if (phase != FramePhase::Interface) return;
    // Swap rather than move, so both lists keep their memory from frame to frame.
    shown_.swap(collecting_);
    // After the swap this list holds the boxes shown before; left in place, they would come back
    // at the next pass.
    collecting_.clear();
    overflowLogged_ = false;
}

namespace gui {
void box(const GuiRect& rect, const GuiStyle& style, std::string text) {
    Game* g = Game::currentOrNull();
    if (auto* layer = g ? g->service<GuiLayer>() : nullptr) layer->box(rect, style, std::move(text));
}

void setPointerImage(PictureRef picture, Vec2 hotSpot) {
    Game* g = Game::currentOrNull();
    if (auto* layer = g ? g->service<GuiLayer>() : nullptr) layer->setPointerImage(picture, hotSpot);
}

// Flips between a y axis that points down and one that points up: on a screen 600 high, y 100
// becomes 500. A current game is needed for the height.
Vec2 toScreen(Vec2 p) { return {p.x, static_cast<float>(Game::current().screen().height) - p.y}; }

GuiRect fromScreen(const UiRect& r) {
    float h = static_cast<float>(Game::current().screen().height);
    // The flipped rectangle is anchored at its top edge, so the height is added before
    // subtracting. On a screen 600 high, y 100 with height 50 becomes 450; flipping y alone would
    // put it one box height too low.
    return {r.x, h - (r.y + r.height), r.width, r.height};
}
} // namespace gui

// ---------------------------------------------------------------------------------------------
// Registration

void registerUiKinds() {
    // readBinding finds components by name and refuses unknown ones, so these kinds have to be
    // registered before any scene with bindings is read.
    kindOf<Canvas>();
    kindOf<RectTransform>();
    kindOf<CanvasGroup>();
    kindOf<Image>();
    kindOf<RawImage>();
    kindOf<Text>();
    kindOf<Outline>();
    kindOf<Button>();
    kindOf<Slider>();
    kindOf<Dropdown>();
    kindOf<DropdownOption>();
    kindOf<InputField>();
    kindOf<PointerEvents>();
    kindOf<Joystick>();
}

void installUiServices(Game& game) {
    // The game takes ownership of both services. The GuiLayer added here is the one the functions
    // in `gui` look up.
    game.addService(std::make_unique<EventSystem>(game));
    game.addService(std::make_unique<GuiLayer>(game));
    // Read once per process; a missing font leaves the game running with stand-in metrics.
    if (const Font& font = Font::interfaceFont(); !font.loaded())
        game.log().line("interface: " + font.error() + "; text is laid out with stand-in metrics");
}

} // namespace cb
