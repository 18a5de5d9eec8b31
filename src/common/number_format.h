#pragma once
// Numbers shown in labels: integers plainly, floats in the general format with up to 7
// significant digits and no trailing zeros (12.5, 100, 0.1, 1e-05, 1234567, 1.234568e+07).

#include <cstdint>
#include <string>

namespace cb {

std::string formatNumber(int32_t value);
std::string formatNumber(float value);

} // namespace cb
