// Fuzz target: remote call arguments. What decodes encodes back to the same bytes.

#include "platform/rooms/wire.h"

#include <cstdlib>
#include <cstring>

using namespace cb::rooms;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RpcArgs args;
    if (!decodeRpcArgs(std::span<const uint8_t>(data, size), args)) return 0;
    std::vector<uint8_t> again;
    if (!encodeRpcArgs(args, again) || again.size() != size || std::memcmp(again.data(), data, size) != 0) std::abort();
    return 0;
}
