// Control-limit switches inside the Newton loop: a switch that leaves the state
// worse than before must not keep the loop from accepting later steps, and a
// control that can never settle ends the run with a reason naming it.
#include <gtest/gtest.h>

#include <cmath>

#include "case_run.h"

namespace {

// Slack 1 at 0.95, bus 2 behind a long line, load 3 behind the band regulator
// 2-3, which keeps bus 3 within [0.85, 0.87] with taps between 0.9 and 1.1.
// Every bus starts at `start`.
std::string bandRegulatorCase(double start) {
    const std::vector<CdfBus> buses = {
        {1, "SLACK", 3, 0.95, 0, 0, 0, 0, 0, 0.95, 0, 0},
        {2, "MID", 0, start, 0, 20, 10},
        {3, "LOAD", 0, start, 0, 10, 5},
    };
    const std::vector<CdfBranch> branches = {
        {1, 2, 0.01, 0.2},
        {2, 3, 0.0, 0.08, 0.0, 2, 3, 1.0, 0.9, 1.1, 0.85, 0.87},
    };
    return cdfText(buses, branches);
}

const Branch* regulatorOf(CaseRun& run) {
    for (const Branch* b = run.s.network->branchList; b != nullptr; b = b->next)
        if (b->controlledBus != nullptr) return b;
    return nullptr;
}

// Started inside its band, bus 3 rises to the upper band edge and the regulator
// holds it there with its tap. Started above the band, the switch that puts bus 3
// on that edge leaves a larger mismatch than the step before it; the solve goes
// on from there to the same point.
TEST(LimitSwitchSolves, BandRegulatorStartedAboveItsBandSolvesToTheSamePoint) {
    CaseRun inside(writeTempFile("band_inside.cdf", bandRegulatorCase(0.86)), {"-T1e-10"});
    ASSERT_EQ(inside.solve(), "");
    const Branch* held = regulatorOf(inside);
    ASSERT_NE(held, nullptr);
    ASSERT_EQ(held->type, "R");
    ASSERT_DOUBLE_EQ(inside.bus(3)->voltage, 0.87);
    for (double start : {0.86, 0.95, 1.0, 1.05, 1.1, 1.2}) {
        CaseRun above(writeTempFile("band_above.cdf", bandRegulatorCase(start)), {"-T1e-10"});
        const std::string reason = above.solve();
        if (!reason.empty()) {
            ADD_FAILURE() << "start " << start << ": " << reason;
            continue;
        }
        EXPECT_EQ(regulatorOf(above)->type, held->type) << "start " << start;
        EXPECT_NEAR(regulatorOf(above)->tap, held->tap, 1e-9) << "start " << start;
        for (int number : {2, 3}) {
            EXPECT_NEAR(above.bus(number)->voltage, inside.bus(number)->voltage, 1e-9) << "start " << start;
            EXPECT_NEAR(above.bus(number)->angle, inside.bus(number)->angle, 1e-9) << "start " << start;
        }
    }
}

}  // namespace
