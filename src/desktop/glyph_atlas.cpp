/*
 * Rasterises font glyphs on demand into one square greyscale sheet and hands out their ink boxes
 * and positions in it. A lookup tries the cache first; on a miss the glyph is measured, placed at
 * the pen and drawn, which widens the dirty row range. Running out of room wipes sheet and cache
 * together, so earlier Glyph pointers and atlas positions are void once the generation changes.
 */
#include "desktop/glyph_atlas.h"

#include <stb_truetype.h>

#include <algorithm>

namespace cb::desktop {

struct GlyphAtlas::Impl {
    stbtt_fontinfo info{};
    std::vector<unsigned char> bytes;
};

GlyphAtlas::GlyphAtlas(const Font& font) : impl_(std::make_unique<Impl>()), pixels_(size_t(kSize) * kSize, 0) {
    pixels_[0] = 255;
    auto b = font.bytes();
    // stb_truetype keeps a pointer into these bytes instead of copying them, so they must live as
    // long as info.
    impl_->bytes.assign(b.begin(), b.end());
    if (impl_->bytes.empty()) return;
    int offset = stbtt_GetFontOffsetForIndex(impl_->bytes.data(), 0);
    usable_ = offset >= 0 && stbtt_InitFont(&impl_->info, impl_->bytes.data(), offset);
}

GlyphAtlas::~GlyphAtlas() = default;

void GlyphAtlas::reset() {
    glyphs_.clear();
    std::fill(pixels_.begin(), pixels_.end(), 0);
    pixels_[0] = 255;
    penX_ = penY_ = 1;
    rowHeight_ = 0;
    ++generation_;
    dirtyTop_ = 0;
    dirtyBottom_ = kSize;
}

const GlyphAtlas::Glyph* GlyphAtlas::glyph(char32_t cp, int px) {
    if (!usable_) return nullptr;
    px = std::clamp(px, 1, kMaxPixelSize);
    // The clamp keeps px within the low 8 bits: 'A' (65) at 16 px gives 65 * 256 + 16 = 16656.
    uint64_t key = uint64_t(cp) << 8 | uint64_t(px);
    if (auto it = glyphs_.find(key); it != glyphs_.end()) return &it->second;

    float scale = stbtt_ScaleForMappingEmToPixels(&impl_->info, static_cast<float>(px));
    int index = stbtt_FindGlyphIndex(&impl_->info, static_cast<int>(cp));
    Glyph g;
    g.pixelSize = px;
    stbtt_GetGlyphBitmapBox(&impl_->info, index, scale, scale, &g.x0, &g.y0, &g.x1, &g.y1);
    int w = g.x1 - g.x0, h = g.y1 - g.y0;
    // A glyph without ink, such as a space, takes no atlas room but is still cached.
    if (w > 0 && h > 0) {
        // Shelf packing with a pixel of space around each glyph so filtering never bleeds.
        if (penX_ + w + 1 > kSize) {
            penX_ = 1;
            penY_ += rowHeight_ + 1;
            rowHeight_ = 0;
        }
        if (penY_ + h + 1 > kSize) {
            reset();
            if (w + 2 > kSize || h + 2 > kSize) return nullptr;
        }
        g.atlasX = penX_;
        g.atlasY = penY_;
        stbtt_MakeGlyphBitmap(&impl_->info, &pixels_[size_t(penY_) * kSize + size_t(penX_)], w, h, kSize, scale, scale, index);
        penX_ += w + 1;
        rowHeight_ = std::max(rowHeight_, h);
        dirtyTop_ = std::min(dirtyTop_, g.atlasY);
        dirtyBottom_ = std::max(dirtyBottom_, g.atlasY + h);
    }
    return &glyphs_.emplace(key, g).first->second;
}

} // namespace cb::desktop
