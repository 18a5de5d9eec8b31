// The lossiest row of the loss-by-delay matrix (20 % loss at 0, 50 and 150 ms delay), each cell
// 200 times, each run with its own spoiling: not one call lost, doubled or reordered, and no link
// taken for dropped. CASTLE_LOSS_SOAK_RUNS sets the runs per cell.

#include "fault_matrix.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace cb::test {
namespace {

struct SoakRun {
    FaultCell cell;
    int run;
};

std::vector<SoakRun> soakRuns() {
    int runs = 200;
    if (const char* s = std::getenv("CASTLE_LOSS_SOAK_RUNS")) runs = std::max(1, std::atoi(s));
    std::vector<SoakRun> out;
    for (const FaultCell& c : kFaultCells)
        if (c.loss >= 0.2)
            for (int i = 0; i < runs; ++i) out.push_back({c, i});
    return out;
}

class LossRowSoak : public ::testing::TestWithParam<SoakRun> {};

TEST_P(LossRowSoak, CallsArriveOnceInOrder) {
    const SoakRun& r = GetParam();
    callsArriveOnceInOrderThrough(r.cell, 1000 + static_cast<uint64_t>(r.run));
}

INSTANTIATE_TEST_SUITE_P(Loss20, LossRowSoak, ::testing::ValuesIn(soakRuns()),
                         [](const ::testing::TestParamInfo<SoakRun>& p) { return p.param.cell.name() + "_run" + std::to_string(p.param.run); });

} // namespace
} // namespace cb::test
