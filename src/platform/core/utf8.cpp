#include "platform/core/utf8.h"

#include <cstdint>

namespace cb {

namespace {

// Length of the well-formed sequence at `at`, and its code point; 0 when the bytes there are not one.
size_t sequenceAt(std::string_view s, size_t at, uint32_t& cp) {
    cp = 0;
    const auto b0 = static_cast<unsigned char>(s[at]);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    size_t n;
    uint32_t min;
    if ((b0 & 0xe0) == 0xc0) {
        n = 2;
        cp = b0 & 0x1f;
        min = 0x80;
    } else if ((b0 & 0xf0) == 0xe0) {
        n = 3;
        cp = b0 & 0x0f;
        min = 0x800;
    } else if ((b0 & 0xf8) == 0xf0) {
        n = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (at + n > s.size()) return 0;
    for (size_t i = 1; i < n; ++i) {
        const auto b = static_cast<unsigned char>(s[at + i]);
        if ((b & 0xc0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3f);
    }
    if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
    return n;
}

// Control characters (C0, DEL, C1) and the marks that change the direction text is laid out in
// (they can make a name read as something else, or turn the rest of a log line around).
bool hiddenInName(uint32_t cp) {
    if (cp < 0x20 || (cp >= 0x7f && cp <= 0x9f)) return true;
    return cp == 0x061c || cp == 0x200e || cp == 0x200f || (cp >= 0x202a && cp <= 0x202e) ||
           (cp >= 0x2066 && cp <= 0x2069);
}

constexpr std::string_view kReplacement = "\xef\xbf\xbd";

} // namespace

bool validUtf8(std::string_view text) {
    uint32_t cp = 0;
    for (size_t i = 0; i < text.size();) {
        const size_t n = sequenceAt(text, i, cp);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string replaceBadUtf8(std::string_view text, size_t* replaced) {
    std::string out;
    out.reserve(text.size());
    size_t count = 0;
    bool inBadRun = false;
    uint32_t cp = 0;
    for (size_t i = 0; i < text.size();) {
        const size_t n = sequenceAt(text, i, cp);
        if (n == 0) {
            if (!inBadRun) {
                out += kReplacement;
                ++count;
            }
            inBadRun = true;
            ++i;
            continue;
        }
        inBadRun = false;
        out.append(text.substr(i, n));
        i += n;
    }
    if (replaced) *replaced = count;
    return out;
}

std::string cleanDisplayName(std::string_view text) {
    const std::string valid = replaceBadUtf8(text);
    std::string out;
    out.reserve(valid.size());
    uint32_t cp = 0;
    for (size_t i = 0; i < valid.size();) {
        const size_t n = sequenceAt(valid, i, cp);
        if (cp == 0x1b || cp == 0x9b) {
            // ESC [ ... final byte (a CSI sequence), ESC ] ... BEL or ST (an OSC), or ESC and one
            // more character: the whole sequence goes, not only the ESC that a terminal acts on.
            i += n;
            const bool csi = cp == 0x9b || (i < valid.size() && valid[i] == '[');
            const bool osc = cp == 0x1b && i < valid.size() && valid[i] == ']';
            if (cp == 0x1b && i < valid.size()) {
                uint32_t next;
                i += sequenceAt(valid, i, next);  // the character after ESC ('[' included)
            }
            if (csi) {
                while (i < valid.size() && static_cast<unsigned char>(valid[i]) >= 0x20 &&
                       static_cast<unsigned char>(valid[i]) <= 0x3f)
                    ++i;  // parameter and intermediate bytes
                while (i < valid.size() && static_cast<unsigned char>(valid[i]) >= 0x20 &&
                       static_cast<unsigned char>(valid[i]) <= 0x2f)
                    ++i;
                if (i < valid.size() && static_cast<unsigned char>(valid[i]) >= 0x40 &&
                    static_cast<unsigned char>(valid[i]) <= 0x7e)
                    ++i;  // the final byte
            } else if (osc) {
                while (i < valid.size() && valid[i] != '\a' && valid[i] != '\x1b') ++i;
                if (i < valid.size() && valid[i] == '\a') ++i;
                else if (i + 1 < valid.size() && valid[i + 1] == '\\') i += 2;
            }
            continue;
        }
        if (!hiddenInName(cp)) out.append(valid, i, n);
        i += n;
    }
    return out;
}

} // namespace cb
