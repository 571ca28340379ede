// Traces with limits that used to turn back at a limit landing or switch and
// retrace their upper branch, go round a cycle across a limit switch, or stall
// on the lower branch: each ends at zero loading on its lower branch, never
// writes a row equal to an earlier one, and reaches its nose.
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

TEST(ContinuationTraceEnd, TracesWithLimitsEndAtZeroLoadingPastTheirNose) {
    struct Case {
        const char* name;
        int buses;             // 0: the IEEE case `file`
        const char* file;      // the IEEE case, or a -K file of the test data
        int byMw;              // 0: the slack alone; 1: by scheduled MW as increase.awk; 2: as scheduledShareIncrease
        int lastBus;           // buses above it do not grow
        double scale;
        std::vector<std::string> options;
        double nose;           // the collapse run's lambda (a nose or the loading's turn at a limit)
        double below;          // how far below it the largest row may stay at this step
        int cap;               // -z: an endless trace ends there and fails
    };
    const std::vector<Case> cases = {
        // At -k30 the generator of bus 2 lands on its 50 MVAr maximum: the
        // cut step stayed above the trace's tolerance in lambda and the limit
        // never switched, the trace stalled and turned back to the base point.
        {"ieee14 -k30 -c", 0, "ieee14", 0, 1 << 30, 1, {"-k30", "-c"}, 0.760331, 0.03, 200},
        {"ieee14 -k30 -H", 0, "ieee14", 0, 1 << 30, 1, {"-k30", "-H"}, 0.760331, 0.03, 200},
        // The loads of buses 1-40: the loading turns at a limit at 0.7837;
        // both limit states at once pushed the trace back up its curve.
        {"ieee118 1-40 -c", 0, "ieee118", 0, 40, 1, {"-c"}, 0.783704, 1e-4, 600},
        {"ieee118 1-40 -H", 0, "ieee118", 0, 40, 1, {"-H"}, 0.783704, 1e-4, 600},
        // The guide's study at -T1e-8 wandered and passed back down its own rows.
        {"ieee118 -T1e-8 -c", 0, "ieee118", 0, 1 << 30, 1, {"-T1e-8", "-c"}, 0.431816, 2e-4, 1500},
        // Shares by MW: past the loading's turn at 1.0381 a cycle across a
        // limit switch at 0.4146.
        {"ieee118 mw -T1e-7 -k0.5 -c", 0, "ieee118", 1, 1 << 30, 1, {"-T1e-7", "-k0.5", "-c"}, 1.038138, 1e-4, 1500},
        // Three units' shares as negative load: a stall on the lower branch.
        {"ieee118 three units -c", 0, "ieee118", 0, 0, 1, {"-c"}, 6.198737, 1e-4, 800},
        // A tap regulator reaching its band's edge at .0398: the voltages near
        // it rise past the switch as the loading goes on rising.
        {"ieee300 scheduled shares -c", 0, "ieee300", 2, 1 << 30, 1, {"-c"}, 0.045032, 1e-4, 400},
        {"ieee300 scheduled shares -H", 0, "ieee300", 2, 1 << 30, 1, {"-H"}, 0.045032, 1e-4, 400},
        // A kept pivot order's sign read as a turn of the curve: a cycle of
        // three lambdas past the nose.
        {"grid2000 x10 -k0.5 -c", 2000, "", 0, 1 << 30, 10, {"-k0.5", "-c"}, 0.009988, 1e-5, 800},
        {"grid2500 x10 -c", 2500, "", 0, 1 << 30, 10, {"-c"}, 0.009277, 1e-5, 800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
#if defined(__SANITIZE_ADDRESS__)
        if (c.buses > 0) continue;  // the grids run in the normal build
#endif
        std::string casePath = c.buses ? testing_support::realisticGrid(c.buses)
                                       : std::string(TESTDATA_DIR) + "/" + c.file + ".cdf";
        if (casePath.empty()) GTEST_SKIP() << "the grid generator could not run";
        const std::string name = std::string("te_") + std::to_string(&c - cases.data()) + ".k";
        const std::string increase =
            c.lastBus == 0 ? std::string(TESTDATA_DIR) + "/ieee118_three_units_as_negative_load.k"
            : c.byMw == 2  ? scheduledShareIncrease(casePath, name)
                           : awkIncrease(casePath, name, c.byMw == 1, c.lastBus, c.scale);
        std::vector<std::string> options(c.options.begin(), c.options.end() - 1);
        options.push_back("-z" + std::to_string(c.cap));
        const Table table = runTable(casePath, increase, options, c.options.back().c_str());
        ASSERT_EQ(table.result, 1) << table.lines.size() << " lines";
        ASSERT_LT(table.rows.size(), static_cast<std::size_t>(c.cap));
        EXPECT_LE(table.lambdas.back(), 1e-4);
        EXPECT_EQ(rowsWrittenAgain(table), 0);
        EXPECT_LE(table.maxLambda(), c.nose + 1e-5);
        EXPECT_GE(table.maxLambda(), c.nose - c.below);
    }
}

}  // namespace
