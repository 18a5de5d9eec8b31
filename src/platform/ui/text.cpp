#include "platform/ui/text.h"

#include <stb_truetype.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>

namespace cb {

namespace {
constexpr EnumName<TextAnchor> kAnchorNames[] = {
    {TextAnchor::UpperLeft, "UpperLeft"},     {TextAnchor::UpperCenter, "UpperCenter"}, {TextAnchor::UpperRight, "UpperRight"},
    {TextAnchor::MiddleLeft, "MiddleLeft"},   {TextAnchor::MiddleCenter, "MiddleCenter"}, {TextAnchor::MiddleRight, "MiddleRight"},
    {TextAnchor::LowerLeft, "LowerLeft"},     {TextAnchor::LowerCenter, "LowerCenter"}, {TextAnchor::LowerRight, "LowerRight"},
};

// Fixed-width stand-in metrics for a missing font file, in units of the em.
constexpr float kFallbackAdvance = 0.6f;
constexpr float kFallbackAscent = 0.76f;
constexpr float kFallbackDescent = 0.24f;

// Largest font file read; the interface font is well under a megabyte.
constexpr std::uintmax_t kMaxFontBytes = 64u << 20;

// Code points whose advances are cached at load: Latin, Latin-1, Latin Extended-A/B.
constexpr char32_t kCachedCodepoints = 0x250;
} // namespace

std::span<const EnumName<TextAnchor>> enumNames(TextAnchor) { return kAnchorNames; }

struct Font::Impl {
    stbtt_fontinfo info{};
    float unitsPerEm = 1;  // scale factor for 1 pixel per em is 1 / unitsPerEm
    int ascent = 0, descent = 0, lineGap = 0;
    std::array<int, kCachedCodepoints> advances{};
    std::array<int, kCachedCodepoints> glyphs{};

    int glyph(char32_t cp) const {
        if (cp < kCachedCodepoints) return glyphs[cp];
        return stbtt_FindGlyphIndex(&info, static_cast<int>(cp));
    }
};

Font::Font(std::string file) : file_(std::move(file)) {
    std::error_code ec;
    auto size = std::filesystem::file_size(file_, ec);
    if (ec) {
        error_ = "cannot read the font file " + file_ + ": " + ec.message();
        return;
    }
    if (size == 0 || size > kMaxFontBytes) {
        error_ = "font file " + file_ + " has an unusable size of " + std::to_string(size) + " bytes";
        return;
    }
    std::vector<unsigned char> data(size);
    std::ifstream in(file_, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(size))) {
        error_ = "cannot read the font file " + file_;
        return;
    }
    auto impl = std::make_unique<Impl>();
    int offset = stbtt_GetFontOffsetForIndex(data.data(), 0);
    if (offset < 0 || !stbtt_InitFont(&impl->info, data.data(), offset)) {
        error_ = "font file " + file_ + " is not a font the reader understands";
        return;
    }
    // The reader keeps pointing into the bytes; they move into the member without reallocating.
    bytes_ = std::move(data);
    impl->unitsPerEm = 1.0f / stbtt_ScaleForMappingEmToPixels(&impl->info, 1.0f);
    stbtt_GetFontVMetrics(&impl->info, &impl->ascent, &impl->descent, &impl->lineGap);
    for (char32_t cp = 0; cp < kCachedCodepoints; ++cp) {
        int g = stbtt_FindGlyphIndex(&impl->info, static_cast<int>(cp));
        int adv = 0, lsb = 0;
        stbtt_GetGlyphHMetrics(&impl->info, g, &adv, &lsb);
        impl->glyphs[cp] = g;
        impl->advances[cp] = adv;
    }
    impl_ = std::move(impl);
}

Font::~Font() = default;

const Font& Font::interfaceFont() {
    static const Font font(kInterfaceFontFile);
    return font;
}

bool Font::loaded() const { return impl_ != nullptr; }

float Font::unitScale(float px) const { return impl_ ? px / impl_->unitsPerEm : px; }

float Font::ascent(float px) const { return impl_ ? static_cast<float>(impl_->ascent) * unitScale(px) : kFallbackAscent * px; }
float Font::descent(float px) const { return impl_ ? -static_cast<float>(impl_->descent) * unitScale(px) : kFallbackDescent * px; }
float Font::lineGap(float px) const { return impl_ ? static_cast<float>(impl_->lineGap) * unitScale(px) : 0; }

int Font::advanceUnits(char32_t cp) const {
    if (cp < kCachedCodepoints) return impl_->advances[cp];
    int adv = 0, lsb = 0;
    stbtt_GetGlyphHMetrics(&impl_->info, impl_->glyph(cp), &adv, &lsb);
    return adv;
}

float Font::advance(char32_t cp, float px) const {
    if (!impl_) return cp == '\n' ? 0 : kFallbackAdvance * px;
    return static_cast<float>(advanceUnits(cp)) * unitScale(px);
}

float Font::kerning(char32_t left, char32_t right, float px) const {
    if (!impl_) return 0;
    return static_cast<float>(stbtt_GetGlyphKernAdvance(&impl_->info, impl_->glyph(left), impl_->glyph(right))) * unitScale(px);
}

// ---------------------------------------------------------------------------------------------
// UTF-8

std::u32string decodeUtf8(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        int n = b >= 0xF0 && b <= 0xF4 ? 3 : b >= 0xE0 && b <= 0xEF ? 2 : b >= 0xC2 && b <= 0xDF ? 1 : -1;
        char32_t cp = n == 3 ? b & 0x07u : n == 2 ? b & 0x0Fu : b & 0x1Fu;
        bool ok = n > 0 && i + static_cast<size_t>(n) < s.size();
        for (int k = 1; ok && k <= n; ++k) {
            auto c = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
            if ((c & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (c & 0x3Fu);
        }
        // Overlong forms, surrogates and values past U+10FFFF are malformed too.
        if (ok && ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF)))
            ok = false;
        if (ok) {
            out.push_back(cp);
            i += static_cast<size_t>(n) + 1;
        } else {
            out.push_back(0xFFFD);
            ++i;
        }
    }
    return out;
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// ---------------------------------------------------------------------------------------------
// Layout

namespace {
bool isSpace(char32_t c) { return c == ' ' || c == '\t'; }

// Widths of runs of code points: advances plus kerning between neighbours, from prefix sums
// worked out once per text, so that trying a word on a line costs the same however long it is.
struct Measure {
    std::vector<float> advances;  // advances[i]: sum of the advances before code point i
    std::vector<float> kerns;     // kerns[i]: sum of the kerning before code point i (with its left neighbour)

    Measure(const Font& font, const std::u32string& cps, float px) : advances(cps.size() + 1), kerns(cps.size() + 1) {
        for (size_t i = 0; i < cps.size(); ++i) {
            advances[i + 1] = advances[i] + font.advance(cps[i], px);
            kerns[i + 1] = kerns[i] + (i > 0 ? font.kerning(cps[i - 1], cps[i], px) : 0.0f);
        }
    }
    float width(size_t b, size_t e) const {
        if (e <= b) return 0;
        return advances[e] - advances[b] + kerns[e] - kerns[b + 1];
    }
};

// Splits one paragraph [b, e) into lines by greedy filling; appends [start, end) pairs.
void breakParagraph(const Measure& m, const std::u32string& cps, size_t b, size_t e, bool wrap, float maxWidth,
                    std::vector<std::pair<size_t, size_t>>& out) {
    if (!wrap || b == e) {
        out.emplace_back(b, e);
        return;
    }
    size_t lineStart = b;
    size_t i = b;
    while (i < e) {
        // The next word and the spaces before it.
        size_t wordStart = i;
        while (wordStart < e && isSpace(cps[wordStart])) ++wordStart;
        size_t wordEnd = wordStart;
        while (wordEnd < e && !isSpace(cps[wordEnd])) ++wordEnd;
        if (wordStart == wordEnd) break;  // trailing spaces stay on the line
        if (m.width(lineStart, wordEnd) <= maxWidth) {
            i = wordEnd;
            continue;
        }
        if (i > lineStart) {
            // The word goes to a new line; the spaces at the break are dropped.
            out.emplace_back(lineStart, i);
            lineStart = wordStart;
            i = wordStart;
            if (m.width(lineStart, wordEnd) <= maxWidth) {
                i = wordEnd;
                continue;
            }
        }
        // A word wider than a whole line breaks between letters (at least one per line).
        size_t k = lineStart + 1;
        while (k < wordEnd && m.width(lineStart, k + 1) <= maxWidth) ++k;
        if (k < wordEnd) {
            out.emplace_back(lineStart, k);
            lineStart = k;
            i = k;
        } else {
            i = wordEnd;
        }
    }
    out.emplace_back(lineStart, e);
}
} // namespace

TextLayout layoutText(const Font& font, std::string_view text, const TextStyle& style, Vec2 box) {
    TextLayout out;
    float px = std::isfinite(style.pixelSize) ? std::clamp(style.pixelSize, 0.0f, 4096.0f) : 0;
    out.pixelSize = px;
    if (px <= 0) return out;
    std::u32string cps = decodeUtf8(text);
    if (cps.size() > kMaxLaidOutCodepoints) cps.resize(kMaxLaidOutCodepoints);
    Measure m(font, cps, px);

    std::vector<std::pair<size_t, size_t>> ranges;
    size_t p = 0;
    while (true) {
        size_t nl = cps.find(U'\n', p);
        size_t end = nl == std::u32string::npos ? cps.size() : nl;
        breakParagraph(m, cps, p, end, style.wrap, std::max(box.x, 0.0f), ranges);
        if (nl == std::u32string::npos) break;
        p = nl + 1;
    }

    float spacing = std::isfinite(style.lineSpacing) ? std::max(style.lineSpacing, 0.0f) : 1;
    float lineHeight = font.lineHeight(px) * spacing;
    out.height = lineHeight * static_cast<float>(ranges.size());
    int column = static_cast<int>(style.alignment) % 3;  // 0 left, 1 centre, 2 right
    int row = static_cast<int>(style.alignment) / 3;     // 0 upper, 1 middle, 2 lower
    float top = row == 0 ? 0 : row == 1 ? (box.y - out.height) * 0.5f : box.y - out.height;

    float baseline = top + font.ascent(px);
    for (auto [b, e] : ranges) {
        size_t visibleEnd = e;
        while (visibleEnd > b && isSpace(cps[visibleEnd - 1])) --visibleEnd;
        TextLine line;
        line.width = m.width(b, visibleEnd);
        line.x = column == 0 ? 0 : column == 1 ? (box.x - line.width) * 0.5f : box.x - line.width;
        line.baseline = baseline;
        line.firstGlyph = out.glyphs.size();
        for (size_t i = b; i < e; ++i) {
            // The pen: advances of the glyphs before this one on the line, and kerning up to it.
            float pen = line.x + (m.advances[i] - m.advances[b]) + (m.kerns[i + 1] - m.kerns[b + 1]);
            out.glyphs.push_back({cps[i], pen, baseline});
        }
        line.glyphCount = out.glyphs.size() - line.firstGlyph;
        out.width = std::max(out.width, line.width);
        out.lines.push_back(line);
        baseline += lineHeight;
    }
    return out;
}

float bestFitSize(const Font& font, std::string_view text, TextStyle style, Vec2 box, float minPx, float maxPx) {
    int lo = static_cast<int>(std::ceil(std::max(minPx, 1.0f)));
    int hi = static_cast<int>(std::floor(std::min(maxPx, 4096.0f)));
    if (hi < lo) return static_cast<float>(lo);
    auto fits = [&](int size) {
        style.pixelSize = static_cast<float>(size);
        TextLayout l = layoutText(font, text, style, box);
        return l.height <= box.y + 0.01f && (style.wrap || l.width <= box.x + 0.01f);
    };
    if (!fits(lo)) return static_cast<float>(lo);
    // Taller sizes need more room, so the sizes that fit form a run from the smallest up.
    while (lo < hi) {
        int mid = lo + (hi - lo + 1) / 2;
        if (fits(mid)) lo = mid;
        else hi = mid - 1;
    }
    return static_cast<float>(lo);
}

} // namespace cb
