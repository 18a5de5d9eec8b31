/*
 * Describes the drawable interface components to the reflection layer, works out their final
 * colour and lays out their text. Text does its layout lazily: layout() gathers the current style
 * and rectangle, compares them with its cache, and runs the font code again only when something
 * differs. Setters and direct writes to the fields therefore need no notification. layout() works
 * in screen pixels, while the preferred sizes are in canvas units.
 */
#include "platform/ui/graphics.h"

#include "platform/core/game.h"
#include "platform/core/reflection.h"

#include <algorithm>
#include <cmath>

namespace cb {

namespace {
constexpr EnumName<ImageType> kImageTypeNames[] = {
    {ImageType::Simple, "Simple"}, {ImageType::Sliced, "Sliced"}, {ImageType::Tiled, "Tiled"}, {ImageType::Filled, "Filled"}};
constexpr EnumName<FillMethod> kFillMethodNames[] = {
    {FillMethod::Horizontal, "Horizontal"}, {FillMethod::Vertical, "Vertical"}, {FillMethod::Radial360, "Radial360"}};
} // namespace

// The unnamed parameter only selects the overload; the span refers to a table with static storage,
// so it stays valid for callers to keep.
std::span<const EnumName<ImageType>> enumNames(ImageType) { return kImageTypeNames; }
std::span<const EnumName<FillMethod>> enumNames(FillMethod) { return kFillMethodNames; }

// ---------------------------------------------------------------------------------------------
// Graphics

Color Graphic::drawColor() const {
    // Group alpha scales the alpha channel alone: colour alpha 0.8, tint alpha 0.5 and group alpha
    // 0.5 draw at 0.2, with red, green and blue unaffected by the group.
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

void LineLoop::describe(Describer<LineLoop>& d) {
    describeGraphic(d);
    d.field("points", &LineLoop::points, "points joined by the lines, fractions of the rectangle from its bottom-left")
        .field("width", &LineLoop::width, "line width in canvas units")
        .field("closed", &LineLoop::closed, "the last point is joined back to the first");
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

const TextLayout& Text::layout() const {
    UiPlacement p = placementOf(object());
    // A zero or negative scale counts as 1, so the font size is not wiped out by it.
    float unit = p.unit.y > 0 ? p.unit.y : 1;
    TextStyle style;
    // A negative fontSize becomes 0, for which layoutText returns a layout without lines.
    style.pixelSize = static_cast<float>(std::clamp(fontSize, 0, 4096)) * unit;
    style.alignment = alignment;
    style.wrap = wrap;
    style.lineSpacing = lineSpacing;
    Vec2 box = p.rect.size();
    float minPx = static_cast<float>(std::clamp(minSize, 1, 4096)) * unit;
    float maxPx = static_cast<float>(std::clamp(maxSize, 1, 4096)) * unit;
    Cache& c = cache_;
    // The size limits count only while bestFit is on, so editing them otherwise keeps the cached
    // layout.
    bool same = c.valid && c.text == text && c.style.pixelSize == style.pixelSize && c.style.alignment == style.alignment &&
                c.style.wrap == style.wrap && c.style.lineSpacing == style.lineSpacing && c.box == box &&
                c.bestFit == bestFit && (!bestFit || (c.minPx == minPx && c.maxPx == maxPx));
    if (same) return c.layout;
    c.text = text;
    // Stored before best fit replaces pixelSize below. The key must hold the size derived from
    // fontSize, as the comparison above does; storing the fitted size would miss the cache
    // whenever the two differ.
    c.style = style;
    c.box = box;
    c.bestFit = bestFit;
    c.minPx = minPx;
    c.maxPx = maxPx;
    const Font& font = Font::interfaceFont();
    // With limits 10 and 40 at 1.5 pixels per unit, whole pixel sizes from 15 to 60 are tried;
    // when even the smallest does not fit, it is used anyway.
    if (bestFit) style.pixelSize = bestFitSize(font, text, style, box, minPx, maxPx);
    c.layout = layoutText(font, text, style, box);
    c.valid = true;
    // The reference points into the cache, so a later call that finds a change overwrites what the
    // caller is holding.
    return c.layout;
}

float Text::preferredWidth() const {
    TextStyle style;
    // Without the canvas scale, one pixel of this layout stands for one canvas unit. Line breaks
    // in the text still split it, and the widest line counts.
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
    // The rectangle is in pixels and the font size here in canvas units, so the wrapping width is
    // converted: 300 pixels at scale 1.5 wrap at 200 units. The height uses fontSize even when
    // bestFit is on.
    float width = p.unit.x > 0 ? p.rect.width / p.unit.x : p.rect.width;
    return layoutText(Font::interfaceFont(), text, style, {width, 0}).height;
}

Text* textOf(const SceneObject& object) { return object.getComponentInChildren<Text>(true); }

bool setTextOf(const SceneObject& object, std::string text) {
    Text* t = textOf(object);
    if (!t) return false;
    // No cache reset is needed, since layout() compares the text itself.
    t->text = std::move(text);
    return true;
}

void Outline::describe(Describer<Outline>& d) {
    d.field("effectColor", &Outline::effectColor)
        .field("effectDistance", &Outline::effectDistance, "offset of the outline in canvas units")
        .operation("setEnabled", &Outline::setEnabled);
}


} // namespace cb
