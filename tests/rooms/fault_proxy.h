#pragma once
// A UDP proxy that stands between room clients and a room server and spoils the traffic on
// purpose: loss, delay with jitter, duplication, reordering, and a cut (nothing passes) that can
// be switched on and off. Each client address gets its own upstream socket, so the server sees one
// peer per client as it would without the proxy. Runs on its own thread; settings change at once.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace cb::test {

struct FaultSettings {
    double loss = 0;        // probability that a datagram is dropped
    double delayMs = 0;     // added to every datagram
    double jitterMs = 0;    // plus a uniform 0..jitter on top
    double duplicate = 0;   // probability that a datagram is sent twice
    double reorder = 0;     // probability that a datagram is held back behind the next ones
    bool cut = false;       // drop everything, both ways
};

struct FaultCounts {
    uint64_t forwarded = 0, dropped = 0, duplicated = 0, reordered = 0;
};

class FaultProxy {
public:
    // Listens on 127.0.0.1 (a free port) and forwards to 127.0.0.1:upstreamPort.
    FaultProxy(uint16_t upstreamPort, FaultSettings settings, uint64_t seed = 1);
    ~FaultProxy();
    FaultProxy(const FaultProxy&) = delete;
    FaultProxy& operator=(const FaultProxy&) = delete;

    uint16_t port() const { return port_; }
    void set(FaultSettings s);
    FaultSettings settings() const;
    FaultCounts counts() const;

private:
    struct Impl;
    Impl* impl_;
    uint16_t port_ = 0;
};

} // namespace cb::test
