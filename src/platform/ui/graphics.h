#pragma once
// What interface elements draw: images, raw images (pictures or a camera's view), texts and
// outlines. Units and drawing order as in canvas.h.

#include "platform/ui/canvas.h"
#include "platform/ui/text.h"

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

// Lines through points of its rectangle, each point in fractions of the rectangle from its
// bottom-left (0 ... 1 inside it; points outside are drawn where they fall), joined in order and,
// when `closed`, back to the first: a frame drawn over a picture (the minimap's view of the
// camera). Fewer than two points draw nothing.
class LineLoop : public Graphic {
public:
    static constexpr const char* kKind = "LineLoop";
    static void describe(Describer<LineLoop>& d);
    static constexpr size_t kMaxPoints = 64;  // points past this many are not drawn

    std::vector<Vec2> points;
    float width = 2;  // canvas units
    bool closed = true;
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


} // namespace cb
