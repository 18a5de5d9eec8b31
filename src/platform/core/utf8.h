#pragma once
// Text that comes from outside (the preferences file, the command line, the wire, data files) is
// checked where it comes in: everything past that edge holds UTF-8 only, so writing it out as
// JSON, logging it or drawing it never meets a byte it cannot take.

#include <cstddef>
#include <string>
#include <string_view>

namespace cb {

// True when `text` is well-formed UTF-8: shortest forms only, no surrogate halves, nothing above
// U+10FFFF.
bool validUtf8(std::string_view text);

// `text` with every ill-formed sequence replaced by U+FFFD (one per maximal bad run, as a text
// decoder does it). `replaced` (when given) is set to how many were replaced.
std::string replaceBadUtf8(std::string_view text, size_t* replaced = nullptr);

// A player's name as it may be shown or printed: valid UTF-8 (bad bytes replaced), with control
// characters, terminal escape sequences (ESC and what it introduces) and the marks that reorder
// text direction removed. Nothing else changes; the result may be empty.
std::string cleanDisplayName(std::string_view text);

} // namespace cb
