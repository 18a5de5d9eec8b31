#pragma once
// Glyphs of the interface font rasterised on first use into one greyscale atlas (stb_truetype,
// the same font file the layout measured). Glyphs are kept per whole pixel size; sizes above
// kMaxPixelSize are drawn from that size, scaled. When the atlas is full it starts afresh and
// its generation changes, so a builder that saw the change lays the frame's text out again.
// Its top-left texel is always solid, for plain rectangles drawn with the same texture.

#include "platform/ui/text.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace cb::desktop {

class GlyphAtlas {
public:
    static constexpr int kSize = 1024;          // pixels per side
    static constexpr int kMaxPixelSize = 128;   // largest rasterised size
    // Texture coordinates of the solid white texel at the atlas's top-left corner.
    static constexpr float kWhiteU = 0.5f / kSize, kWhiteV = 0.5f / kSize;

    struct Glyph {
        // The ink's box about the pen on the baseline, y down, in pixels of `pixelSize`.
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        int atlasX = 0, atlasY = 0;  // the box's top-left in the atlas
        int pixelSize = 0;
    };

    explicit GlyphAtlas(const Font& font);
    ~GlyphAtlas();
    GlyphAtlas(const GlyphAtlas&) = delete;
    GlyphAtlas& operator=(const GlyphAtlas&) = delete;

    bool usable() const { return usable_; }
    // The glyph at a size (clamped to 1 ... kMaxPixelSize); null when it could not be placed.
    const Glyph* glyph(char32_t codepoint, int pixelSize);

    // Rows top first, one byte per pixel.
    const std::vector<uint8_t>& pixels() const { return pixels_; }
    uint32_t generation() const { return generation_; }
    // Rows changed since the last call to clean(): [dirtyTop, dirtyBottom).
    bool dirty() const { return dirtyTop_ < dirtyBottom_; }
    int dirtyTop() const { return dirtyTop_; }
    int dirtyBottom() const { return dirtyBottom_; }
    void clean() { dirtyTop_ = kSize, dirtyBottom_ = 0; }

private:
    void reset();
    struct Impl;
    std::unique_ptr<Impl> impl_;
    bool usable_ = false;
    std::vector<uint8_t> pixels_;
    std::unordered_map<uint64_t, Glyph> glyphs_;
    int penX_ = 1, penY_ = 1, rowHeight_ = 0;
    uint32_t generation_ = 0;
    int dirtyTop_ = kSize, dirtyBottom_ = 0;
};

} // namespace cb::desktop
