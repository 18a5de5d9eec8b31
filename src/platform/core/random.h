#pragma once
// The running game's random source: seeded once, so that a headless run with the same seed and
// the same input plays the same battle.

#include <cstdint>
#include <random>

namespace cb {

class Random {
public:
    explicit Random(uint64_t seed = 1) : engine_(seed) {}
    void seed(uint64_t s) { engine_.seed(s); }

    // In [0, 1].
    float value() { return std::uniform_real_distribution<float>(0.0f, 1.0f)(engine_); }
    // Float in [min, max]; the bounds may come in either order.
    float range(float min, float max) {
        if (max < min) std::swap(min, max);
        return min + (max - min) * value();
    }
    // Integer in [min, maxExclusive); min when the range is empty.
    int32_t range(int32_t min, int32_t maxExclusive) {
        if (maxExclusive <= min) return min;
        return std::uniform_int_distribution<int32_t>(min, maxExclusive - 1)(engine_);
    }
    uint64_t next() { return engine_(); }

private:
    std::mt19937_64 engine_;
};

} // namespace cb
