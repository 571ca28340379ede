#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "case_run.h"

namespace {

// Slack 1; bus 2 a load bus or a generator; load bus 3.
std::vector<CdfBus> threeBuses(bool generatorAtTwo) {
    std::vector<CdfBus> buses = {
        {1, "SLACK", 3, 1.0, 0, 0, 0, 0, 0, 1.0, 0, 0},
        {2, "MIDDLE", generatorAtTwo ? 2 : 0, 1.0, 0, 20, 10, generatorAtTwo ? 80.0 : 0.0, 0, 1.03, 500, -500},
        {3, "LOAD", 0, 1.0, 0, 150, 90},
    };
    if (!generatorAtTwo) buses[1].desiredV = buses[1].qMaxMvar = buses[1].qMinMvar = 0.0;
    return buses;
}

const std::vector<CdfBranch> kLines = {{1, 2, 0.01, 0.10}, {2, 3, 0.01, 0.12}, {1, 3, 0.02, 0.25}};

// A starting-value file with the solved voltages and angles, together with a case
// carrying the solved generation, starts converged: -M0 (no iteration) succeeds.
TEST(AuxSolves, SolvedStartingValuesNeedNoIteration) {
    CaseRun solved(writeTempFile("start_case.cdf", cdfText(threeBuses(true), kLines)), {"-T1e-9"});
    ASSERT_EQ(solved.solve(), "");
    std::vector<CdfBus> buses = threeBuses(true);
    std::string records = "C solved state\n";
    for (CdfBus& b : buses) {
        const Bus* bus = solved.bus(b.number);
        b.genMw = bus->activeGeneration * 100.0;
        b.genMvar = bus->reactiveGeneration * 100.0;
        records += std::to_string(b.number) + " '" + b.name + "' " + fixed(bus->voltage, 10) + " " +
                   fixed(bus->angle / (3.141592654 / 180.0), 10) + "\n";
    }
    const std::string casePath = writeTempFile("start_solved.cdf", cdfText(buses, kLines));
    const std::string startPath = writeTempFile("start_solved.v", records);
    EXPECT_EQ(runSolvra({"-I", "-s", "-M0", "-V" + startPath, casePath}), 1);
    EXPECT_EQ(runSolvra({"-I", "-s", "-M0", casePath}), 0);  // from the case's own start it needs iterations
    EXPECT_EQ(runSolvra({"-I", "-s", "-M0", "-V", casePath}), 0);  // a flat start too
}

// With 40 % of the active load following V^1.5 and all the reactive load V^2.0,
// the refit after the constant-load solve reproduces the given loads at the solved
// voltage and keeps the 40/60 split.
TEST(AuxSolves, RefittedLoadModelGivesTheBaseLoadsAtTheSolution) {
    const std::string model = writeTempFile("refit.d", " NLBS\n    3   40  100   1.5       2.0\nEDATA\n");
    CaseRun run(writeTempFile("refit.cdf", cdfText(threeBuses(true), kLines)), {"-D" + model});
    ASSERT_EQ(run.solve(), "");
    const Bus* load = run.bus(3);
    const double v = load->voltage;
    ASSERT_GT(std::fabs(v - 1.0), 0.01);  // far enough from 1.0 for the refit to matter
    const double p = load->loadPowerP * std::pow(v, 1.5) + load->loadImpedanceP * v * v;
    const double q = load->loadPowerQ * std::pow(v, 2.0) + load->loadImpedanceQ * v * v;
    EXPECT_NEAR(p, 1.5, 1e-12);
    EXPECT_NEAR(q, 0.9, 1e-12);
    EXPECT_NEAR(load->loadPowerP / (load->loadPowerP + load->loadImpedanceP), 0.4, 1e-12);
    EXPECT_DOUBLE_EQ(load->loadImpedanceQ, 0.0);
    const Bus* other = run.bus(2);  // no record: constant impedance, refitted too
    EXPECT_NEAR(other->loadImpedanceP * other->voltage * other->voltage, 0.2, 1e-12);
}

// -v1.0 -B2: bus 2 is held at 1.0 by the loading parameter, which moves the load
// at bus 3 along its increase direction.
TEST(AuxSolves, VoltageLambdaHoldsTheChosenBus) {
    const std::string increase = writeTempFile("vl.k", "3 LOAD 0 0.5 0.2 0\n");
    const std::string casePath = writeTempFile("vl.cdf", cdfText(threeBuses(false), kLines));
    const std::string base = tempPath("vl_base.sol");
    const std::string solution = tempPath("vl.sol");
    ASSERT_EQ(runSolvra({"-I", casePath, base}), 1);
    ASSERT_EQ(runSolvra({"-I", "-K" + increase, "-v1.0", "-B2", casePath, solution}), 1);
    std::vector<std::string> held = solutionBusLine(solution, 2);
    ASSERT_FALSE(held.empty());
    EXPECT_EQ(held[2], "1.0000");
    // The base case leaves bus 2 below 1.0, so holding it at 1.0 takes load off bus 3.
    ASSERT_LT(std::stod(solutionBusLine(base, 2)[2]), 0.99);
    EXPECT_LT(std::stod(solutionBusLine(solution, 3)[5]), 149.0);
}

// -L with increase data solves at that lambda; the loads move along their directions.
TEST(AuxSolves, LoadingPointMovesTheLoads) {
    const std::string increase = writeTempFile("lp.k", "3 LOAD 0 0.5 0.2 0\n");
    const std::string casePath = writeTempFile("lp.cdf", cdfText(threeBuses(true), kLines));
    const std::string solution = tempPath("lp.sol");
    struct Case {
        std::vector<std::string> options;
        double load;
    };
    const Case cases[] = {
        {{"-K" + increase, "-L0.5"}, 175.0},
        {{"-K" + increase, "-L0.5", "-b"}, 175.0},  // base case first: same point
        {{"-K", "-L0.5"}, 150.0},                   // -K without a file: only the base case
        {{"-K" + increase}, 150.0},                 // no -L: the base case
    };
    for (const Case& c : cases) {
        std::vector<std::string> words = {"-I"};
        words.insert(words.end(), c.options.begin(), c.options.end());
        words.push_back(casePath);
        words.push_back(solution);
        ASSERT_EQ(runSolvra(words), 1) << c.options.back();
        std::vector<std::string> bus3 = solutionBusLine(solution, 3);
        ASSERT_FALSE(bus3.empty());
        EXPECT_NEAR(std::stod(bus3[5]), c.load, 0.005) << c.options.back();
    }
}

}  // namespace
