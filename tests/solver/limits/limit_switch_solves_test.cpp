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

// Slack 1, generator 2 holding 1.05 with 10 MVAr, load 3 carrying a switched
// shunt of four capacitive 10 MVAr steps on top of 2 MVAr fixed.
std::string shuntCase(double fixedShunt) {
    const std::vector<CdfBus> buses = {
        {1, "SLACK", 3, 1.0, 0, 0, 0, 0, 0, 1.0, 0, 0},
        {2, "GEN", 2, 1.05, 0, 0, 0, 80, 0, 1.05, 10, -10},
        {3, "LOAD", 0, 1.0, 0, 150, 90, 0, 0, 0, 0, 0, fixedShunt},
    };
    return cdfText(buses, {{1, 2, 0.01, 0.10}, {2, 3, 0.01, 0.12}, {1, 3, 0.02, 0.25}});
}

// A band narrower than the voltage change of one step, placed between the
// voltages with one and with two steps in service: every step overshoots it.
// The run ends with a reason that names the shunt's bus, well before the
// iteration limit.
TEST(LimitSwitchSolves, ShuntBandNarrowerThanOneStepEndsWithItsBus) {
    double withSteps[3] = {};
    for (int k = 0; k < 3; ++k) {
        CaseRun fixed(writeTempFile("shunt_fixed.cdf", shuntCase(0.02 + 0.1 * k)));
        ASSERT_EQ(fixed.solve(), "");
        withSteps[k] = fixed.bus(3)->voltage;
    }
    ASSERT_GT(withSteps[2] - withSteps[1], 0.004);
    const double middle = 0.5 * (withSteps[1] + withSteps[2]);
    for (const char* limit : {"-M50", "-M500"}) {
        CaseRun run(writeTempFile("shunt_narrow.cdf", shuntCase(0.0)), {limit});
        const std::string reason =
            run.solve([&](Solver& s) { makeSwitchedShunt(s, middle - 0.001, middle + 0.001); });
        EXPECT_NE(reason.find("switched shunt at bus 3"), std::string::npos) << limit << ": " << reason;
    }

    // A band that one step can land in: two steps go in and the bus stays inside.
    CaseRun wide(writeTempFile("shunt_wide.cdf", shuntCase(0.0)));
    ASSERT_EQ(wide.solve([&](Solver& s) { makeSwitchedShunt(s, withSteps[2] - 0.002, withSteps[2] + 0.002); }), "");
    EXPECT_EQ(wide.bus(3)->shuntStepsOn, 2);
    EXPECT_EQ(wide.bus(3)->state, "X");
}

}  // namespace
