#pragma once
// The loss-by-delay matrix of the room service, shared by the quick run (each cell once) and the
// soak (the lossiest row many times over, each run with its own spoiling).

#include "rooms_rig.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cb::test {

struct FaultCell {
    double loss;
    double delayMs;
    std::string name() const { return "loss" + std::to_string(int(loss * 100)) + "_delay" + std::to_string(int(delayMs)); }
};

inline const std::vector<FaultCell> kFaultCells{{0, 0},    {0, 50},    {0, 150},  {0.05, 0}, {0.05, 50},
                                                {0.05, 150}, {0.2, 0}, {0.2, 50}, {0.2, 150}};

// Two devices meet through a proxy that loses, delays (with jitter), doubles and reorders as the
// cell says; each makes an object, and 60 calls go each way while both stream. Every call arrives
// once and in order, and every stream packet is read newest-wins and rebuilt exactly.
void callsArriveOnceInOrderThrough(const FaultCell& cell, uint64_t seed = 1234);

// What a failed run shows: each device's room events and drops, the server's log and drops.
std::string story(const std::vector<Device*>& devices, const TestServer& server);

} // namespace cb::test
