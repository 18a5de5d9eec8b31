#pragma once
// Fuzz targets: each file defines LLVMFuzzerTestOneInput and is built two ways, with clang's
// libFuzzer for long coverage-guided runs (CASTLE_FUZZ), or with mutation_driver.cpp, a small
// fixed-seed mutation loop that the normal test suite runs for a few seconds.
//
// A target takes any bytes. Faults in the input are expected and reported through the readers'
// own fault lists; what a target must never do is crash, hang, leak, or break a property the
// reader promises (each target aborts through `require` when one does).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace cb::fuzz {

inline void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "fuzz property broken: %s\n", what);
    std::abort();
}

inline std::string text(const uint8_t* data, size_t size) { return std::string(reinterpret_cast<const char*>(data), size); }

} // namespace cb::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
