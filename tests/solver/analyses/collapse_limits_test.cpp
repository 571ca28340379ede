// The point-of-collapse run with its control limits, from the base case: it
// reaches the nose, or ends where the loading turns at a limit, whatever the
// mismatch tolerance and however many limits switch on the way. Either lambda
// is bracketed by loading points solved to a tight tolerance. The IEEE cases
// and the realistic grids grow every load with its base P and Q, taken up by
// the slack or shared by the generators in proportion to their scheduled MW.
// A rectifier whose firing angle meets its maximum ends the run naming it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "case_run.h"
#include "collapse_run.h"
#include "continuation_support.h"
#include "load_growth.h"
#include "realistic_grids.h"
#include "run_support.h"

namespace {

enum class Growth { slack, shared };
enum class End { nose, limit };  // the run's answer, or "the loading turns at a limit"

// 1 when the loading-point run solves at `lambda` with a tight tolerance.
int solvesAt(const std::string& casePath, const std::string& increase, double lambda,
             const std::vector<std::string>& options) {
    std::vector<std::string> words{"-I", "-s", "-T1e-8", "-K" + increase, "-L" + fixed(lambda, 9)};
    words.insert(words.end(), options.begin(), options.end());
    words.push_back(casePath);
    return runSolvra(words);
}

// Runs the collapse run at the mismatch tolerance `tolerance` (-T), with
// `options`, and checks how it ends; the lambda it names must lie between
// loading points 2e-5 below (solved) and above (not).
void expectBracketedEnd(const std::string& casePath, const std::string& increase, const char* tolerance,
                        End expected, const std::vector<std::string>& options = {}) {
    std::vector<std::string> words{"-I", "-K" + increase, "-C", tolerance};
    words.insert(words.end(), options.begin(), options.end());
    words.push_back(casePath);
    CollapseRun collapse(words);
    // As the driver does: -x makes the generation follow lambda.
    const std::string reason = collapse.run([](Solver& s) { s.generationFollowsLambda = s.HasOption('x'); });
    double lambdaStar = 0.0;
    if (expected == End::nose) {
        ASSERT_EQ(reason, "");
        EXPECT_GT(collapse.result, 0);
        lambdaStar = collapse.s.lambda;
    } else {
        ASSERT_NE(reason.find("the loading turns at a limit"), std::string::npos) << reason;
        lambdaStar = lambdaInReason(reason);
    }
    ASSERT_GT(lambdaStar, 0.0);
    EXPECT_EQ(solvesAt(casePath, increase, lambdaStar * (1.0 - 2e-5), options), 1) << lambdaStar;
    EXPECT_EQ(solvesAt(casePath, increase, lambdaStar * (1.0 + 2e-5), options), 0) << lambdaStar;
}

std::string increaseFor(const std::string& casePath, Growth growth, const std::string& name) {
    return growth == Growth::slack ? baseLoadIncrease(casePath, name + "s.k")
                                   : scheduledShareIncrease(casePath, name + "g.k");
}

TEST(CollapseWithLimits, IeeeCasesReachTheNoseOrTheLimitWhereTheLoadingTurns) {
    struct Case {
        const char* name;
        Growth growth;
        const char* tolerance;
        End end;
    };
    const Case cases[] = {
        {"ieee14", Growth::slack, "-T1e-8", End::nose},    {"ieee14", Growth::shared, "-T1e-8", End::nose},
        {"ieee30", Growth::slack, "-T1e-8", End::nose},    {"ieee30", Growth::shared, "-T1e-8", End::nose},
        {"ieee57", Growth::slack, "-T1e-8", End::nose},    {"ieee57", Growth::shared, "-T1e-8", End::nose},
        {"ieee118", Growth::slack, "-T1e-8", End::nose},   {"ieee118", Growth::slack, "-T1e-10", End::nose},
        {"ieee118", Growth::slack, "-T1e-5", End::nose},   {"ieee118", Growth::shared, "-T1e-8", End::limit},
        {"ieee300", Growth::slack, "-T1e-8", End::limit},  {"ieee300", Growth::slack, "-T1e-10", End::limit},
        {"ieee300", Growth::shared, "-T1e-8", End::limit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.growth == Growth::slack ? " slack " : " shared ") + c.tolerance);
        const std::string casePath = std::string(TESTDATA_DIR "/") + c.name + ".cdf";
        const std::string increase = increaseFor(casePath, c.growth, std::string("limits_") + c.name);
        expectBracketedEnd(casePath, increase, c.tolerance, c.end);
    }
}

// A tenth of every load grows (the negative generation of a voltage-holding
// bus counted as load) and the units at buses 10, 80 and 89 take up the growth
// in proportion to their scheduled MW (-x). Where the loading turns
// at a limit, a tight tolerance ended the march before the switches in place
// did, and the extended system, started there, ran out of iterations: the
// run names the turn at every tolerance.
TEST(CollapseWithLimits, ALimitTurnBeforeTheNoseIsNamedAtEveryTolerance) {
    const std::string casePath = TESTDATA_DIR "/ieee118.cdf";
    std::string records;
    testing_support::InProcessRun read(casePath, {"-I"});
    read.prepare();
    for (Bus* b = read.solver.network->busList; b; b = b->next) {
        const bool unit = b->number == 10 || b->number == 80 || b->number == 89;
        const bool slack = b->type.find('S') != std::string::npos;
        double p = b->loadP0;
        if (b->voltageBus != b && b->scheduledGeneration < 0.0) p -= b->scheduledGeneration;
        if (p == 0.0 && b->loadQ0 == 0.0 && !unit && !slack) continue;
        records += std::to_string(b->number) + " 0 " + fixed(unit ? b->scheduledGeneration : 0.0, 6) + " " +
                   fixed(0.1 * p, 8) + " " + fixed(0.1 * b->loadQ0, 8) + " 0\n";
    }
    const std::string increase = writeTempFile("limits_three_units.k", records);
    for (const char* tolerance : {"-T1e-4", "-T1e-8"}) {
        SCOPED_TRACE(tolerance);
        expectBracketedEnd(casePath, increase, tolerance, End::limit, {"-x"});
    }
}

// Generators sharing the growth switch to their reactive limits one after
// another, some hundred times before the nose. On the 3,000-bus grid at
// -T1e-8 a landing passed a generator's reactive limit by more than that
// tolerance allows: the switch back to its voltage never solved, and after
// six tries at one lambda the run named a limit turn at .0611 (where the
// loading goes on to the nose at .748).
TEST(CollapseWithLimits, RealisticGridsReachTheNose) {
    struct Case {
        int buses;
        const char* tolerance;
        bool awkShares = false;  // the shares as examples/increase.awk writes them (share=mw)
    };
    const Case cases[] = {
        {2000, "-T1e-8"},
#if !defined(__SANITIZE_ADDRESS__)
        {5000, "-T1e-4"},  // the default tolerance
        {3000, "-T1e-8", true},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.buses) + " buses " + c.tolerance);
        const std::string grid = testing_support::realisticGrid(c.buses);
        if (grid.empty()) GTEST_SKIP() << "the grid generator could not run";
        const std::string name = "limits_grid" + std::to_string(c.buses) + ".k";
        const std::string increase = c.awkShares ? awkIncrease(grid, name, true) : scheduledShareIncrease(grid, name);
        expectBracketedEnd(grid, increase, c.tolerance, End::nose);
    }
}

// The fixture's rectifier meets its firing-angle maximum before the nose and
// no control mode of the link takes over: the run names the converter and
// its limit at the lambda where the continuation stops at it.
TEST(CollapseWithLimits, FiringAngleAtItsMaximumEndsTheRunNamingTheRectifier) {
    const std::string casePath = FIXTURE_DIR "/hvdc_link.cdf";
    const std::string increase = baseLoadIncrease(casePath, "limits_hvdc.k");
    for (const auto& limits : {std::vector<std::string>{"-n"}, std::vector<std::string>{}}) {
        SCOPED_TRACE(limits.empty() ? "with limits" : "-n");
        const continuation_test::Table trace = continuation_test::runTable(casePath, increase, limits, "-c");
        std::vector<std::string> words{"-I", "-K" + increase, "-C"};
        words.insert(words.end(), limits.begin(), limits.end());
        words.push_back(casePath);
        CollapseRun collapse(words);
        const std::string reason = collapse.run();
        EXPECT_NE(reason.find("the firing angle of rectifier DCR at bus 3 is at its maximum of 30.00 degrees"),
                  std::string::npos)
            << reason;
        EXPECT_NEAR(lambdaInReason(reason), trace.maxLambda(), 5e-4) << reason;
    }
}

}  // namespace
