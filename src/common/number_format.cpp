#include "common/number_format.h"

#include <cmath>
#include <cstdio>

namespace cb {

std::string formatNumber(int32_t value) { return std::to_string(value); }

std::string formatNumber(float value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    if (value == 0) return "0";  // also for -0: a label never shows "-0"
    char buf[32];
    // %g already drops trailing zeros and switches to exponent form past 7 digits.
    std::snprintf(buf, sizeof buf, "%.7g", static_cast<double>(value));
    return buf;
}

} // namespace cb
