#pragma once
// Asking for memory ahead of a pass over many objects that lie apart: the loads of several of
// them then overlap instead of waiting one after another. A request reads nothing, so it may name
// memory that is gone.
#include <cstddef>

namespace cb {

inline constexpr size_t kCacheLine = 64;

// Every cache line of the `bytes` from `p`.
inline void prefetchBytes(const void* p, size_t bytes) {
    const char* c = static_cast<const char*>(p);
    for (size_t at = 0; at < bytes; at += kCacheLine) __builtin_prefetch(c + at);
}

} // namespace cb
