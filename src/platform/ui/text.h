#pragma once
// Text metrics and line layout for the interface. The numbers come from the interface font file
// through the same font reader the desktop renderer rasterises with, so a line that wraps here
// wraps on screen at the same word, and glyph positions here are where the renderer puts them.
//
// Sizes are in pixels; a font size is the height of the font's em square.

#include "platform/core/field_types.h"
#include "platform/core/math.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cb {

// Where a block of text sits in its rectangle.
enum class TextAnchor { UpperLeft, UpperCenter, UpperRight, MiddleLeft, MiddleCenter, MiddleRight, LowerLeft, LowerCenter, LowerRight };
std::span<const EnumName<TextAnchor>> enumNames(TextAnchor);

// A font file's metrics. Immutable once made, so one instance can serve every game of the process.
class Font {
public:
    // DejaVu Sans as installed by Debian's fonts-dejavu-core.
    static constexpr const char* kInterfaceFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

    // The interface font, read once per process. When the file cannot be read the metrics fall
    // back to a fixed-width approximation and `error()` says why (the game keeps running).
    static const Font& interfaceFont();

    explicit Font(std::string file);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    const std::string& file() const { return file_; }
    bool loaded() const;
    const std::string& error() const { return error_; }
    // The file's bytes, for a renderer that rasterises the same glyphs; empty when not loaded.
    std::span<const unsigned char> bytes() const { return bytes_; }

    // Vertical metrics at a pixel size: ascent above the baseline and descent below it, both
    // positive, and the gap the font asks for between lines.
    float ascent(float px) const;
    float descent(float px) const;
    float lineGap(float px) const;
    float lineHeight(float px) const { return ascent(px) + descent(px) + lineGap(px); }
    // How far the pen moves after a code point, and the kerning adjustment between two.
    float advance(char32_t cp, float px) const;
    float kerning(char32_t left, char32_t right, float px) const;

private:
    struct Impl;
    float unitScale(float px) const;
    int advanceUnits(char32_t cp) const;

    std::string file_;
    std::string error_;
    std::vector<unsigned char> bytes_;
    std::unique_ptr<Impl> impl_;
};

// Decodes UTF-8; malformed sequences come out as U+FFFD, one per bad byte.
std::u32string decodeUtf8(std::string_view text);
void appendUtf8(std::string& out, char32_t cp);

struct TextStyle {
    float pixelSize = 14;
    TextAnchor alignment = TextAnchor::UpperLeft;
    bool wrap = true;          // break lines at spaces (or inside a word too long for a line)
    float lineSpacing = 1;     // multiple of the font's line height
};

// One glyph of a laid-out text: pen position relative to the box's top-left corner, y down,
// at the glyph's baseline.
struct PlacedGlyph {
    char32_t codepoint;
    float x;
    float baseline;
};

struct TextLine {
    size_t firstGlyph = 0, glyphCount = 0;  // into TextLayout::glyphs (spaces at a break dropped)
    float x = 0;         // left end of the line from the box's left edge
    float baseline = 0;  // from the box's top edge, downwards
    float width = 0;     // without trailing spaces
};

struct TextLayout {
    float pixelSize = 0;
    std::vector<PlacedGlyph> glyphs;
    std::vector<TextLine> lines;
    float width = 0;   // widest line
    float height = 0;  // lines × line height
};

// Longest text laid out; longer texts are cut there (a guard against hostile data, far above
// anything the interface shows).
constexpr size_t kMaxLaidOutCodepoints = 1u << 16;

// Lays a text out in a box of `box` pixels (width, height). Width only matters when wrapping.
TextLayout layoutText(const Font& font, std::string_view text, const TextStyle& style, Vec2 box);

// The largest whole pixel size in [minPx, maxPx] at which the text fits the box (height, and
// width when not wrapping); minPx when nothing fits.
float bestFitSize(const Font& font, std::string_view text, TextStyle style, Vec2 box, float minPx, float maxPx);

} // namespace cb
