// Preference values and command lines on any bytes: Prefs::parseValue, and the whole command line
// (one argument per line of the input) through parseCommandLine.

#include "fuzz_target.h"

#include "app/cli.h"
#include "platform/core/prefs.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

// Puts the same bytes through two separate checks. The first reads them as one preference value,
// writes that value back as typed text and reads it again, expecting the same type and value. The
// second cuts them at newlines into arguments and checks the ranges of the parsed command line.
// Refused input is a normal outcome in both, as long as an error text comes with it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input = cb::fuzz::text(data, size);
    std::string error;
    auto value = cb::Prefs::parseValue(input, error);
    cb::fuzz::require(value.has_value() == error.empty(), "a value reads, or says why not");
    cb::fuzz::require(error.find('\n') == std::string::npos, "a value's fault is one line");
    if (value) {
        // What was read writes back to the same value.
        std::string again;
        if (auto* i = std::get_if<int32_t>(&*value)) {
            again = "int:" + std::to_string(*i);
        } else if (auto* f = std::get_if<float>(&*value)) {
            cb::fuzz::require(std::isfinite(*f), "floats are finite");
            char buf[64];
            // Without a precision, to_chars writes the shortest text that reads back to the same
            // float, which the bit comparison below relies on. Six fixed decimals would turn 1e-7
            // into 0.000000.
            auto [end, ec] = std::to_chars(buf, buf + sizeof buf, *f);
            cb::fuzz::require(ec == std::errc(), "a float writes");
            again = "float:" + std::string(buf, end);
        } else {
            again = "string:" + std::get<std::string>(*value);
        }
        std::string error2;
        auto back = cb::Prefs::parseValue(again, error2);
        cb::fuzz::require(back.has_value() && back->index() == value->index(), "a written value reads back");
        // Bits are compared because == holds 0.0 and -0.0 equal, so a lost sign would pass.
        if (auto* f = std::get_if<float>(&*value))
            cb::fuzz::require(std::bit_cast<uint32_t>(*f) == std::bit_cast<uint32_t>(std::get<float>(*back)), "a float reads back bit for bit");
        else
            cb::fuzz::require(*back == *value, "a value reads back");
    }

    std::vector<std::string> args;
    size_t start = 0;
    // The <= keeps a last empty argument: "a\n" gives "a" and "", and empty input gives one empty
    // argument. Whatever follows the 64th argument is dropped.
    while (start <= input.size() && args.size() < 64) {
        size_t nl = input.find('\n', start);
        args.push_back(input.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    std::string cliError;
    auto line = cb::parseCommandLine(args, cliError);
    cb::fuzz::require(line.has_value() == cliError.empty(), "a command line reads, or says why not");
    if (line) {
        cb::fuzz::require(!line->frames || *line->frames >= 0, "frame counts are never negative");
        cb::fuzz::require(line->dt > 0 && line->dt <= 1, "the frame time is in range");
        for (const auto& p : line->prefs)
            if (auto* f = std::get_if<float>(&p.value)) cb::fuzz::require(std::isfinite(*f), "float preferences are finite");
    }
    return 0;
}
