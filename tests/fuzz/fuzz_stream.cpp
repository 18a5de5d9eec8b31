// Fuzz target: a stream packet as a receiver (with and without its baseline) and the server (no
// baseline, a structure check) read it. A packet the receiver rebuilt, encoded again against the
// same baseline, rebuilds to the same snapshot; the server's walk accepts whatever the receiver does
// (and, with no baseline, exactly that).

#include "platform/rooms/wire.h"

#include <cstdlib>

using namespace cb::rooms;

namespace {
bool same(const StreamSnapshot& a, const StreamSnapshot& b) {
    if (a.views.size() != b.views.size()) return false;
    for (size_t i = 0; i < a.views.size(); ++i) {
        auto wa = a.wordsOf(a.views[i]);
        auto wb = b.wordsOf(b.views[i]);
        if (a.views[i].viewId != b.views[i].viewId || !std::equal(wa.begin(), wa.end(), wb.begin(), wb.end())) return false;
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const StreamSnapshot baseline = [] {
        StreamSnapshot s;
        for (uint32_t id = 1; id < 400; id += 7) {
            uint32_t w[9];
            for (uint32_t i = 0; i < 9; ++i) w[i] = id * 2654435761u + i;
            s.add(id, std::span<const uint32_t>(w, 1 + id % 9));
        }
        return s;
    }();
    std::span<const uint8_t> in(data, size);
    for (const StreamSnapshot* base : {static_cast<const StreamSnapshot*>(nullptr), &baseline}) {
        StreamSnapshot out;
        bool ok = decodeStream(in, base, out);
        bool walked = walkStream(in, base != nullptr, [](uint32_t) { return true; });
        if (ok && !walked) std::abort();
        // Without a baseline the server's check and the receiver refuse exactly the same packets.
        if (!base && ok != walked) std::abort();
        if (!ok) continue;
        std::vector<uint8_t> again;
        encodeStream(out, base, again);
        StreamSnapshot back;
        if (!decodeStream(again, base, back) || !same(out, back)) std::abort();
    }
    return 0;
}
