// The lower branch of a trace with parameter switching and the limits on, on
// ieee57 and on the realistic grids with every load growing and the generators
// sharing the increase by their scheduled MW: -H goes down to zero loading as
// -c does, and never comes back to a point it has written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "continuation_support.h"
#include "load_growth.h"
#include "realistic_grids.h"

namespace {

using continuation_test::rowsWrittenAgain;
using continuation_test::runTable;
using continuation_test::Table;

// Each case failed before: on ieee57 (the slack alone taking up the increase)
// two switches in a row turned the trace back up its own path; on the
// 2,500-bus grid the voltage-parameter corrector did not converge on the lower
// branch; on the 3,000-bus grid two switches in a row sent the trace back over
// the nose again, until a corrector stalled. A tangent solved in a kept pivot
// order that had lost its accuracy gave a direction and a switch candidate of
// rounding noise.
TEST(ContinuationLowerBranch, TheSwitchingTraceEndsAtZeroLoadingAsTheLambdaTraceDoes) {
    struct Case {
        int buses;  // 0: ieee57
        bool shared;  // generators share the increase by their scheduled MW
    };
    for (const Case& c : {Case{0, false}, Case{2500, true}, Case{3000, true}}) {
        SCOPED_TRACE(c.buses);
#if defined(__SANITIZE_ADDRESS__)
        if (c.buses > 2000) continue;  // grids above 2,000 buses run in the normal build
#endif
        const std::string casePath = c.buses ? testing_support::realisticGrid(c.buses) : TESTDATA_DIR "/ieee57.cdf";
        if (casePath.empty()) GTEST_SKIP() << "the grid generator could not run";
        const std::string name = "lb" + std::to_string(c.buses) + ".k";
        const std::string increase = c.shared ? scheduledShareIncrease(casePath, name) : baseLoadIncrease(casePath, name);
        const Table lambdaTrace = runTable(casePath, increase, {}, "-c");
        ASSERT_EQ(lambdaTrace.result, 1);
        const Table switching = runTable(casePath, increase, {}, "-H");
        EXPECT_EQ(switching.result, 1) << switching.lines.size() << " lines";
        EXPECT_EQ(rowsWrittenAgain(switching), 0);
        EXPECT_NEAR(switching.maxLambda(), lambdaTrace.maxLambda(), 1e-4);
        EXPECT_LE(switching.lambdas.back(), 1e-4);
        int switches = 0;
        for (const auto& line : switching.lines) switches += line.empty() ? 1 : 0;
        EXPECT_GE(switches, 2);
    }
}

}  // namespace
