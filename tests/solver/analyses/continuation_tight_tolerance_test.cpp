// Continuation traces with their limits at a tight mismatch tolerance, where
// loading points at the same lambda solve: each case below ended its run with
// a corrector that did not converge, or went back up its upper branch. At a
// limit where the loading turns, a landing cut to pass the limit by more than
// the tolerance allows left a mismatch that no state of the limit could
// remove; after a point that needed the corrector's last attempt, every later
// point ran without cuts of the step, and its first failure ended the run.
// Near a nose a landing short in lambda but not along the curve switched a
// limit the curve had not reached: that point did not solve, the last
// attempt's plain solve took the switch back a little further on, the next
// landing switched it again, and after five such steps the stall rule sent
// the trace back up its upper branch. Each trace now goes down to zero
// loading, never comes back to a point it has written, and its highest point
// is the collapse run's nose or limit turn at the same tolerance.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "collapse_run.h"
#include "continuation_support.h"
#include "load_growth.h"
#include "realistic_grids.h"

namespace {

using continuation_test::rowsWrittenAgain;
using continuation_test::runTable;
using continuation_test::Table;

// The collapse run's lambda at -T1e-8: its nose, or the limit where the
// loading turns; NaN when it ends otherwise.
double collapseLambda(const std::string& casePath, const std::string& increase) {
    CollapseRun collapse({"-I", "-K" + increase, "-C", "-T1e-8", casePath});
    const std::string reason = collapse.run();
    if (reason.empty()) return collapse.s.lambda;
    if (reason.find("the loading turns at a limit") != std::string::npos) return lambdaInReason(reason);
    ADD_FAILURE() << reason;
    return std::nan("");
}

TEST(ContinuationTightTolerance, TracesWithLimitsEndAtZeroLoadingAfterTheCollapseRunsLambda) {
    struct Case {
        const char* name;  // an IEEE case, or "" for the realistic grid of `buses`
        int buses;
        bool shared;  // generators share the increase by their scheduled MW, else the slack alone
        std::vector<std::string> options;
        const char* table;  // -c or -H
        int slackRecord = 0;  // a bus number: the increase lists that slack with no share
    };
    const std::vector<Case> cases = {
        // Ended at the limit turn at lambda .04467, 1.2e-08 in the Q equation of bus 63.
        {"ieee300", 0, true, {"-k0.5"}, "-c", 7049},
        // Ended on the lower branch at lambda .01293.
        {"ieee300", 0, true, {"-k2"}, "-H", 7049},
#if !defined(__SANITIZE_ADDRESS__)  // the grids run in the normal build
        // Ended after 246 rows with 9.3e-05 in the Q equation of bus 1335.
        {"", 2500, false, {}, "-c"},
        // Went back up its upper branch from the nose and kept returning to
        // its points at lambda .09035.
        {"", 2500, false, {"-k2"}, "-c"},
        // Stalled on the lower branch after 1,414 rows.
        {"", 2000, true, {"-k2"}, "-H"},
#endif
    };
    for (const Case& c : cases) {
        const std::string label = c.buses ? "grid" + std::to_string(c.buses) : std::string(c.name);
        std::string optionText;
        for (const std::string& option : c.options) optionText += " " + option;
        SCOPED_TRACE(label + (c.shared ? " shared " : " slack ") + c.table + optionText);
        const std::string casePath = c.buses ? testing_support::realisticGrid(c.buses)
                                             : std::string(TESTDATA_DIR "/") + c.name + ".cdf";
        if (casePath.empty()) GTEST_SKIP() << "the grid generator could not run";
        const std::string name = "tight_" + label + (c.shared ? "g.k" : "s.k");
        std::string increase = c.shared ? scheduledShareIncrease(casePath, name) : baseLoadIncrease(casePath, name);
        if (c.slackRecord) {
            // The slack bus schedules no MW: a record of its own with no share.
            std::ifstream in(increase);
            std::stringstream records;
            records << in.rdbuf() << c.slackRecord << " 0 0 0 0 0\n";
            increase = writeTempFile(name, records.str());
        }
        // A cap on the rows: a trace that never ends stops there, short of zero loading.
        std::vector<std::string> options{"-T1e-8", "-z3000"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        const Table trace = runTable(casePath, increase, options, c.table);
        ASSERT_EQ(trace.result, 1) << trace.lines.size() << " lines";
        ASSERT_FALSE(trace.lambdas.empty());
        EXPECT_LE(trace.lambdas.back(), 1e-4);
        EXPECT_EQ(rowsWrittenAgain(trace), 0);
        // No point past the collapse run's lambda (its bracket, and the table's
        // rounding), and the highest one close below it.
        const double lambdaStar = collapseLambda(casePath, increase);
        EXPECT_LE(trace.maxLambda(), lambdaStar * (1.0 + 2e-5) + 5e-6) << lambdaStar;
        EXPECT_GE(trace.maxLambda(), lambdaStar * (1.0 - 5e-4)) << lambdaStar;
    }
}

}  // namespace

namespace {

// A corrector allowed no iteration (the base case solved before) leaves every
// predicted point above -T1e-10: after its ten cuts of the step the run ends
// naming the last row written and its lambda, with the last solve's reason.
TEST(ContinuationTightTolerance, ACorrectorThatFailsNamesTheRowItFailedAfter) {
    const std::string casePath = TESTDATA_DIR "/ieee14.cdf";
    continuation_test::PreparedRun run(casePath, baseLoadIncrease(casePath, "tight_fail14.k"),
                                       {"-n", "-N", "-T1e-10"});
    ASSERT_EQ(run.prepare(), "");
    run.s.maxIterations = 0;
    const std::string reason = exitReason([&] { run.s.RunContinuation(); });
    EXPECT_EQ(reason.rfind("the continuation corrector did not converge after ten cuts of the step from row 1 "
                           "(lambda 0.00000): Newton-Raphson did not converge in 0 iterations: largest mismatch ",
                           0),
              0u)
        << reason;
}

}  // namespace
