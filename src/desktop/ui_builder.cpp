// The interface part of a frame: every element of every screen canvas back to front (images with
// their fill, raw images and camera pictures, texts, outlines, the caret of the focused input
// field), then the immediate-mode boxes, then the pointer image.

#include "desktop/frame_builder.h"
#include "platform/world/effects.h"

#include "platform/core/game.h"
#include "platform/ui/immediate.h"
#include "platform/ui/event_system.h"
#include "platform/ui/controls.h"
#include "platform/ui/graphics.h"
#include "platform/ui/canvas.h"

#include <algorithm>
#include <cmath>

namespace cb::desktop {

namespace {

// A rectangle with its texture coordinates: u0, v0 belong to the bottom-left corner and u1, v1 to
// the top-right. Swapping v0 and v1 turns the picture over, as the glyph quads do.
struct Quad {
    float x0, y0, x1, y1;  // pixels, bottom-left origin
    float u0, v0, u1, v1;
};

// Appends triangles to the frame's vertex list and groups them into draws by texture. Call use()
// or useSolid() before writing vertices, since vertex() counts into the last draw. Draws keep the
// order of the calls, so what is written later covers what came before.
class UiWriter {
public:
    UiWriter(FrameList& out) : out_(out) {}

    // Plain rectangles: the atlas's white texel.
    void useSolid() {
        // use() clears solid_, so the flag has to be set after it.
        use(UiTextureKind::Atlas);
        solid_ = true;
    }
    void use(UiTextureKind kind, const Picture* picture = nullptr, int target = -1, bool repeat = false) {
        solid_ = false;
        if (!out_.uiDraws.empty()) {
            UiDraw& d = out_.uiDraws.back();
            // The same texture as before continues the open draw. Plain rectangles and glyphs both
            // use the atlas, so a box followed by its text can share one draw.
            if (d.kind == kind && d.picture == picture && d.target == target && d.repeat == repeat) return;
            // The last draw got no vertices, so it is replaced in place instead of leaving an
            // empty one behind.
            if (d.count == 0) {
                d = {kind, picture, target, repeat, static_cast<uint32_t>(out_.uiVertices.size()), 0};
                return;
            }
        }
        out_.uiDraws.push_back({kind, picture, target, repeat, static_cast<uint32_t>(out_.uiVertices.size()), 0});
    }

    void vertex(float x, float y, float u, float v, uint32_t c) {
        // In solid mode the caller's texture coordinates are ignored and the white texel is used,
        // leaving just the vertex colour.
        if (solid_) u = GlyphAtlas::kWhiteU, v = GlyphAtlas::kWhiteV;
        out_.uiVertices.push_back({x, y, u, v, c});
        ++out_.uiDraws.back().count;
    }

    void quad(const Quad& q, uint32_t c) {
        // Empty or reversed rectangles and colours whose top byte, the alpha, is 0 add nothing.
        // This can leave a draw with a count of 0, which buildUi() removes at the end.
        if (q.x1 <= q.x0 || q.y1 <= q.y0 || (c >> 24) == 0) return;
        vertex(q.x0, q.y0, q.u0, q.v0, c);
        vertex(q.x1, q.y0, q.u1, q.v0, c);
        vertex(q.x1, q.y1, q.u1, q.v1, c);
        vertex(q.x0, q.y0, q.u0, q.v0, c);
        vertex(q.x1, q.y1, q.u1, q.v1, c);
        vertex(q.x0, q.y1, q.u0, q.v1, c);
    }

    void rect(float x, float y, float w, float h, Color c) {
        useSolid();
        quad({x, y, x + w, y + h, 0, 0, 1, 1}, packColor(c));
    }

    FrameList& out_;
    bool solid_ = false;
};

// Scales the alpha alone; the colour parts are not premultiplied.
Color times(Color c, float alpha) { return {c.r, c.g, c.b, c.a * alpha}; }

// Rectangle of a picture kept in proportion inside `r`.
UiRect fitted(const UiRect& r, const Picture* p) {
    // Without a usable picture or area there is no proportion to keep, and the divisions below
    // would fail.
    if (!p || p->width <= 0 || p->height <= 0 || r.width <= 0 || r.height <= 0) return r;
    float pa = static_cast<float>(p->width) / static_cast<float>(p->height);
    float ra = r.width / r.height;
    // The picture is wider in proportion than the rectangle, so the width limits it: 200 by 100 in
    // a square of 100 becomes 100 by 50, moved up by 25 to sit in the middle.
    if (pa > ra) {
        float h = r.width / pa;
        return {r.x, r.y + (r.height - h) * 0.5f, r.width, h};
    }
    float w = r.height * pa;
    return {r.x + (r.width - w) * 0.5f, r.y, w, r.height};
}

// Draws one image, or one outline copy of it when `shift` is not zero. `unit` is the number of
// pixels per canvas unit and matters only for tiling. Filled images show a part of the picture
// according to shownFill(); other types draw the full rectangle.
void drawImage(UiWriter& w, const Image& img, UiRect r, Vec2 unit, Color color, Vec2 shift) {
    const Picture* pic = img.picture.get();
    if (pic && pic->file.empty()) pic = nullptr;  // the engine's white picture
    if (img.preserveAspect) r = fitted(r, pic);
    r.x += shift.x;
    r.y += shift.y;
    uint32_t c = packColor(color);
    bool tiled = img.type == ImageType::Tiled && pic && pic->width > 0 && pic->height > 0;
    if (pic) w.use(UiTextureKind::Picture, pic, -1, tiled);
    else w.useSolid();
    Quad q{r.x, r.y, r.x + r.width, r.y + r.height, 0, 0, 1, 1};
    if (tiled) {
        // Tiles at the picture's own size in canvas units.
        q.u1 = r.width / (static_cast<float>(pic->width) * std::max(unit.x, 1e-3f));
        q.v1 = r.height / (static_cast<float>(pic->height) * std::max(unit.y, 1e-3f));
    }
    if (img.type != ImageType::Filled) {
        w.quad(q, c);
        return;
    }
    float f = img.shownFill();
    if (f <= 0) return;
    switch (img.fillMethod) {
    case FillMethod::Horizontal:
        // The picture is cropped, not squeezed: the texture edge moves along with the rectangle's
        // edge. At 0.25 of a width of 200, origin 1 keeps the right-hand 50 pixels with u from
        // 0.75 to 1; otherwise the left-hand 50 stay, with u from 0 to 0.25.
        if (img.fillOrigin == 1) q.x0 = q.x1 - r.width * f, q.u0 = 1 - f;
        else q.x1 = q.x0 + r.width * f, q.u1 = f;
        w.quad(q, c);
        return;
    case FillMethod::Vertical:
        if (img.fillOrigin == 1) q.y0 = q.y1 - r.height * f, q.v0 = 1 - f;
        else q.y1 = q.y0 + r.height * f, q.v1 = f;
        w.quad(q, c);
        return;
    case FillMethod::Radial360: {
        // A fan about the centre, clockwise from the origin's side, in steps that end on the
        // rectangle's corners so its edges stay straight.
        static const Vec2 kStart[4] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
        // Origins 0 to 3 start at the middle of the bottom, right, top and left sides; values
        // outside are clamped.
        Vec2 s = kStart[std::clamp(img.fillOrigin, 0, 3)];
        auto onEdge = [&](float turn) {
            float a = turn * 2 * kPi;
            float ca = std::cos(a), sa = std::sin(a);
            Vec2 d{s.x * ca + s.y * sa, -s.x * sa + s.y * ca};  // turned clockwise
            // Dividing by the larger part pushes the direction out to the square's edge. An eighth
            // of a turn from the bottom gives (-0.71, -0.71), which becomes the corner (-1, -1).
            float m = std::max(std::abs(d.x), std::abs(d.y));
            return Vec2{d.x / m, d.y / m};  // on the square -1 ... 1
        };
        // Maps the square to the rectangle and to the texture alike, so the picture keeps its
        // place while the fan uncovers it.
        auto put = [&](Vec2 p) {
            float u = (p.x + 1) * 0.5f, v = (p.y + 1) * 0.5f;
            w.vertex(r.x + r.width * u, r.y + r.height * v, u, v, c);
        };
        float done = 0;
        while (done < f - 1e-6f) {
            // Moves on to the next eighth of a turn or to the fill's end, whichever comes first. A
            // fill of 0.3 takes the steps 0.125, 0.25 and 0.3, one triangle each. The small
            // addition keeps a value just under an eighth from giving a sliver.
            float next = std::min(f, (std::floor(done * 8 + 1e-4f) + 1) / 8);
            put({0, 0});
            put(onEdge(done));
            put(onEdge(next));
            done = next;
        }
        return;
    }
    }
}

// Each segment a band of the line's width about it (two triangles), in the rectangle's pixels.
void drawLines(UiWriter& w, const LineLoop& l, const UiRect& r, Vec2 unit, Color color, Vec2 shift) {
    const size_t n = std::min(l.points.size(), LineLoop::kMaxPoints);
    // The finite check matters because a NaN width would pass the `<= 0` test.
    if (n < 2 || !std::isfinite(l.width) || l.width <= 0) return;
    const float half = l.width * 0.5f * std::max(unit.x, unit.y);
    const uint32_t c = packColor(color);
    w.useSolid();
    auto at = [&](size_t i) {
        // The index wraps, so the last segment of a closed loop ends at point 0.
        Vec2 p = l.points[i % n];
        return Vec2{r.x + shift.x + p.x * r.width, r.y + shift.y + p.y * r.height};
    };
    // Two points marked as closed still give one segment; a second would cover the first and blend
    // twice.
    const size_t segments = l.closed && n > 2 ? n : n - 1;
    for (size_t i = 0; i < segments; ++i) {
        Vec2 a = at(i), b = at(i + 1);
        Vec2 d{b.x - a.x, b.y - a.y};
        float len = std::sqrt(d.x * d.x + d.y * d.y);
        // Points that coincide have no direction to divide by. Written as a negation so that a NaN
        // length is skipped as well.
        if (!(len > 1e-4f)) continue;
        // Lengthened by half the width at both ends, so that the corners close.
        Vec2 along{d.x / len * half, d.y / len * half}, across{-along.y, along.x};
        Vec2 p0{a.x - along.x - across.x, a.y - along.y - across.y}, p1{b.x + along.x - across.x, b.y + along.y - across.y};
        Vec2 p2{b.x + along.x + across.x, b.y + along.y + across.y}, p3{a.x - along.x + across.x, a.y - along.y + across.y};
        for (Vec2 v : {p0, p1, p2, p0, p2, p3}) w.vertex(v.x, v.y, 0, 0, c);
    }
}

// Places the glyphs of the text's finished layout, whose baselines are measured downwards from the
// rectangle's top. Asking the atlas for a glyph may make it start afresh, which buildUi() checks
// for after the pass.
void drawText(UiWriter& w, GlyphAtlas& atlas, const Text& t, const UiRect& r, Color color, Vec2 shift) {
    const TextLayout& layout = t.layout();
    if (layout.glyphs.empty() || layout.pixelSize <= 0) return;
    int px = std::clamp(static_cast<int>(std::lround(layout.pixelSize)), 1, GlyphAtlas::kMaxPixelSize);
    // Makes up for rounding too: a layout size of 20.4 uses glyphs made at 20, scaled by 1.02.
    float k = layout.pixelSize / static_cast<float>(px);  // above the largest rasterised size
    float top = r.y + r.height + shift.y;
    uint32_t c = packColor(color);
    w.use(UiTextureKind::Atlas);
    constexpr float kInv = 1.0f / GlyphAtlas::kSize;
    for (const PlacedGlyph& g : layout.glyphs) {
        const GlyphAtlas::Glyph* gl = atlas.glyph(g.codepoint, px);
        // Glyphs without width, such as a space, have nothing to draw; the layout has already made
        // room for them.
        if (!gl || gl->x1 <= gl->x0) continue;
        // Pen positions snap to whole pixels so that glyphs stay sharp.
        float penX = std::round(r.x + shift.x + g.x);
        float baseY = std::round(top - g.baseline);
        // Glyph boxes count rows downwards from the baseline, so y1 is the lower edge and is
        // subtracted to get the quad's bottom. For the same reason the first v is the glyph's last
        // atlas row.
        Quad q{penX + static_cast<float>(gl->x0) * k, baseY - static_cast<float>(gl->y1) * k, penX + static_cast<float>(gl->x1) * k,
               baseY - static_cast<float>(gl->y0) * k, static_cast<float>(gl->atlasX) * kInv,
               static_cast<float>(gl->atlasY + (gl->y1 - gl->y0)) * kInv, static_cast<float>(gl->atlasX + (gl->x1 - gl->x0)) * kInv,
               static_cast<float>(gl->atlasY) * kInv};
        w.quad(q, c);
    }
}

// The text an input field shows what is typed in (the same choice the field makes).
const Text* fieldText(const InputField& f) {
    // A reference that was set but no longer leads to an object gives no text; the search below is
    // only for fields that never set one.
    if (!f.textComponent.isNull()) return f.textComponent ? textOf(*f.textComponent) : nullptr;
    std::vector<Text*> texts;
    f.object().getComponentsInChildren<Text>(texts, true);
    const SceneObject* ph = f.placeholder.get();
    // Takes the first text that is neither on the placeholder object nor below it, so the caret
    // does not follow the hint text.
    for (Text* t : texts)
        if (!ph || (&t->object() != ph && !t->object().isChildOf(*ph))) return t;
    return nullptr;
}

void drawCaret(UiWriter& w, const InputField& field, double time) {
    // Shown in the first half of each second and hidden in the second half.
    if (std::fmod(time, 1.0) >= 0.5) return;  // blinks twice a second
    const Text* t = fieldText(field);
    if (!t || !t->object().activeInHierarchy()) return;
    UiRect r = t->rect();
    const TextLayout& l = t->layout();
    const Font& font = Font::interfaceFont();
    float px = l.pixelSize > 0 ? l.pixelSize : static_cast<float>(t->fontSize);
    float x = r.x, baseline = font.ascent(px);
    // The caret stands after the end of the last line.
    if (!l.lines.empty()) {
        const TextLine& line = l.lines.back();
        x += line.x + line.width;
        baseline = line.baseline;
    } else {
        // With no lines yet, the caret goes where the first letter would appear. The alignment
        // counts row by row, three columns each: 4 gives column 1 and row 1, the centre.
        int column = static_cast<int>(t->alignment) % 3;
        x += column == 0 ? 0 : column == 1 ? r.width * 0.5f : r.width;
        int row = static_cast<int>(t->alignment) / 3;
        float h = font.lineHeight(px);
        baseline = (row == 0 ? 0 : row == 1 ? (r.height - h) * 0.5f : r.height - h) + font.ascent(px);
    }
    float top = r.y + r.height;
    // Reaches from half a descent below the baseline up to the ascent. It is a fourteenth of the
    // text size wide, so 2 pixels at size 28, and never thinner than 1.
    w.rect(std::round(x), top - baseline - font.descent(px) * 0.5f, std::max(1.0f, px / 14), font.ascent(px) + font.descent(px) * 0.5f,
           t->drawColor());
}

} // namespace

// Writes the interface's vertices and draws into `out`, replacing those there. out.targets and
// out.screen must be filled beforehand, because raw images look up camera pictures by name and the
// immediate-mode boxes are flipped by the screen height.
void FrameBuilder::buildUi(Game& game, FrameList& out, double timeSeconds) {
    // Glyph quads store atlas positions, so quads written before the atlas restarts would point at
    // the wrong glyphs. Comparing the generation after the pass reveals this.
    uint32_t generation = glyphs_->generation();
    for (int attempt = 0; attempt < 2; ++attempt) {
        // A second pass rewrites everything, so what the first one left has to go.
        out.uiVertices.clear();
        out.uiDraws.clear();
        UiWriter w(out);
        EventSystem* events = EventSystem::of(game);
        const InputField* focused = events ? events->focusedField() : nullptr;

        // The palette's colour swaps reach pictures and plain rectangles too (bars, side colours).
        const RenderSettings& render = RenderSettings::of(game);
        const bool swapping = !render.colorSwaps.empty();
        for (const UiElement& e : elements_) {
            const SceneObject& o = *e.object;
            // A fully transparent group hides the element's graphics and its caret.
            if (e.group.alpha <= 0) continue;
            const Outline* outline = o.getComponent<Outline>();
            if (outline && !outline->enabled()) outline = nullptr;
            for (const auto& comp : o.components()) {
                auto* g = dynamic_cast<const Graphic*>(comp.get());
                if (!g || !g->enabled()) continue;
                Color own = swapping && dynamic_cast<const Image*>(g) ? render.drawnColor(g->color) : g->color;
                // The tint multiplies the colour part by part, and the group's alpha fades the
                // result.
                Color base{own.r * g->tint.r, own.g * g->tint.g, own.b * g->tint.b, own.a * g->tint.a * e.group.alpha};
                // An outline is four copies in its colour behind the graphic, shifted each way.
                std::vector<std::pair<Vec2, Color>> passes;
                if (outline) {
                    // The distance is in canvas units: (1, -1) at 2 pixels per unit puts the
                    // copies 2 pixels out along both diagonals. Its alpha also follows the
                    // graphic's own, so a faded graphic has a faded outline.
                    Vec2 d{outline->effectDistance.x * e.unit.x, outline->effectDistance.y * e.unit.y};
                    Color oc = times(outline->effectColor, e.group.alpha * g->color.a);
                    for (Vec2 s : {Vec2{d.x, d.y}, Vec2{d.x, -d.y}, Vec2{-d.x, d.y}, Vec2{-d.x, -d.y}}) passes.push_back({s, oc});
                }
                // The graphic itself comes last so that it covers its outline copies.
                passes.push_back({{0, 0}, base});
                for (auto& [shift, color] : passes) {
                    if (auto* img = dynamic_cast<const Image*>(g)) {
                        drawImage(w, *img, e.rect, e.unit, color, shift);
                    } else if (auto* raw = dynamic_cast<const RawImage*>(g)) {
                        int target = -1;
                        for (size_t i = 0; i < out.targets.size(); ++i)
                            if (!raw->texture.empty() && out.targets[i].name == raw->texture) target = static_cast<int>(i);
                        const Picture* pic = raw->picture.get();
                        if (pic && pic->file.empty()) pic = nullptr;
                        // A camera picture with a matching name wins over the raw image's own
                        // picture; with neither, the rectangle is plain colour.
                        if (target >= 0) w.use(UiTextureKind::Target, nullptr, target);
                        else if (pic) w.use(UiTextureKind::Picture, pic);
                        else w.useSolid();
                        UiRect r = e.rect;
                        w.quad({r.x + shift.x, r.y + shift.y, r.x + r.width + shift.x, r.y + r.height + shift.y, raw->uvPosition.x,
                                raw->uvPosition.y, raw->uvPosition.x + raw->uvSize.x, raw->uvPosition.y + raw->uvSize.y},
                               packColor(color));
                    } else if (auto* lines = dynamic_cast<const LineLoop*>(g)) {
                        drawLines(w, *lines, e.rect, e.unit, color, shift);
                    } else if (auto* text = dynamic_cast<const Text*>(g)) {
                        drawText(w, *glyphs_, *text, e.rect, color, shift);
                    }
                }
            }
            // Drawn after the element's own graphics and before the next element, which may
            // therefore cover it.
            if (focused && &focused->object() == &o) drawCaret(w, *focused, timeSeconds);
        }

        if (GuiLayer* gui = game.service<GuiLayer>()) {
            float h = static_cast<float>(out.screen.height);
            const Font& font = Font::interfaceFont();
            for (const GuiBox& b : gui->boxes()) {
                // Boxes count y from the top of the screen: on a height of 720, a box at y 10 and
                // 30 high has its bottom edge at 680.
                UiRect r{b.rect.x, h - (b.rect.y + b.rect.height), b.rect.width, b.rect.height};
                const Picture* pic = b.style.background.get();
                if (pic && pic->file.empty()) pic = nullptr;
                if (pic) w.use(UiTextureKind::Picture, pic);
                else w.useSolid();
                w.quad({r.x, r.y, r.x + r.width, r.y + r.height, 0, 0, 1, 1}, packColor(b.style.backgroundColor));
                if (float bw = b.style.borderWidth; bw > 0 && b.style.borderColor.a > 0) {
                    // At most half the box, so that opposite bands do not overlap.
                    bw = std::min({bw, r.width * 0.5f, r.height * 0.5f});
                    Color bc = b.style.borderColor;
                    w.rect(r.x, r.y, r.width, bw, bc);
                    w.rect(r.x, r.y + r.height - bw, r.width, bw, bc);
                    // The side bands fit between the top and bottom ones; overlapping corners
                    // would show darker with a translucent colour.
                    w.rect(r.x, r.y + bw, bw, r.height - 2 * bw, bc);
                    w.rect(r.x + r.width - bw, r.y + bw, bw, r.height - 2 * bw, bc);
                }
                if (b.text.empty()) continue;
                TextStyle style{static_cast<float>(std::clamp(b.style.fontSize, 1, 4096)), b.style.alignment, true, 1};
                TextLayout layout = layoutText(font, b.text, style, r.size());
                int px = std::clamp(static_cast<int>(std::lround(layout.pixelSize)), 1, GlyphAtlas::kMaxPixelSize);
                float k = layout.pixelSize / static_cast<float>(px);
                uint32_t c = packColor(b.style.textColor);
                w.use(UiTextureKind::Atlas);
                constexpr float kInv = 1.0f / GlyphAtlas::kSize;
                for (const PlacedGlyph& g : layout.glyphs) {
                    const GlyphAtlas::Glyph* gl = glyphs_->glyph(g.codepoint, px);
                    if (!gl || gl->x1 <= gl->x0) continue;
                    float penX = std::round(r.x + g.x), baseY = std::round(r.y + r.height - g.baseline);
                    w.quad({penX + static_cast<float>(gl->x0) * k, baseY - static_cast<float>(gl->y1) * k,
                            penX + static_cast<float>(gl->x1) * k, baseY - static_cast<float>(gl->y0) * k,
                            static_cast<float>(gl->atlasX) * kInv, static_cast<float>(gl->atlasY + gl->y1 - gl->y0) * kInv,
                            static_cast<float>(gl->atlasX + gl->x1 - gl->x0) * kInv, static_cast<float>(gl->atlasY) * kInv},
                           c);
                }
            }
            const PointerImage& pointer = gui->pointerImage();
            const Picture* pic = pointer.picture.get();
            // The pointer image is written after the boxes so that it lies on top of the whole
            // interface.
            if (pic && !pic->file.empty() && pic->width > 0) {
                // While a finger is down, the image follows the first touch instead of the mouse.
                Vec2 m = game.input().touchCount() > 0 ? game.input().touch(0).position : game.input().mousePosition();
                // The hot spot counts from the picture's top-left; the screen from the bottom-left.
                float x = std::round(m.x - pointer.hotSpot.x);
                float top = std::round(m.y + pointer.hotSpot.y);
                w.use(UiTextureKind::Picture, pic);
                w.quad({x, top - static_cast<float>(pic->height), x + static_cast<float>(pic->width), top, 0, 0, 1, 1}, packColor(Color::white()));
                // Set only when there was a picture to draw, so a reader of the frame can tell
                // that it already contains a pointer.
                out.pointerImageShown = true;
            }
        }
        // The atlas filled up and started afresh while this pass ran: lay the text out again once.
        if (glyphs_->generation() == generation) break;
        generation = glyphs_->generation();
    }
    // Draws that received no vertices, for example from transparent images or text with only
    // spaces, are dropped here.
    std::erase_if(out.uiDraws, [](const UiDraw& d) { return d.count == 0; });
}

} // namespace cb::desktop
