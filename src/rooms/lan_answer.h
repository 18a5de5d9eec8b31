#pragma once
// castle-rooms' side of finding a server on the local network: a UDP socket on the probe port
// that answers each well-formed probe with the address players connect to (WIRE.md, "Finding a
// server on the local network"). Answers are at most as long as the probe and at most
// kAnswersPerSecond go out a second, whoever asks.

#include "platform/rooms/lan_probe.h"

#include <cstdint>
#include <map>
#include <string>

namespace cb::rooms {

class LanAnswerer {
public:
    static constexpr double kAnswersPerSecond = 50;

    // `enetIpv4` is the server's bound address in network order (0 when it listens on every
    // address: the prober then connects to where the answer came from).
    LanAnswerer(uint16_t probePort, uint32_t enetIpv4, uint16_t enetPort, std::string serverVersion);
    ~LanAnswerer();
    LanAnswerer(const LanAnswerer&) = delete;
    LanAnswerer& operator=(const LanAnswerer&) = delete;

    // Binds the probe port on every address, shared with other servers on this machine (each
    // hears a broadcast). False with `error` when it cannot.
    bool open(std::string& error);
    // Answers every probe waiting (never blocks); `nowSeconds` paces the answers.
    void pump(double nowSeconds);

    uint64_t answered() const { return answered_; }
    // Datagrams not answered, by reason.
    const std::map<std::string, uint64_t>& ignored() const { return ignored_; }

private:
    int fd_ = -1;
    uint16_t probePort_;
    uint32_t enetIpv4_;
    uint16_t enetPort_;
    std::string serverVersion_;
    double tokens_ = kAnswersPerSecond;
    double lastRefill_ = 0;
    uint64_t answered_ = 0;
    std::map<std::string, uint64_t> ignored_;
};

} // namespace cb::rooms
