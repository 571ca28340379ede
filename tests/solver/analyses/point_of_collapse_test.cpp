// The point-of-collapse run against cases whose collapse point is known: a
// lossless two-bus line feeding a unity power-factor load, whose nose lies at
// P = V1^2 / (2x) with V2 = V1 / sqrt(2) and a 45 degree angle, and ieee14
// with every load scaled, checked by loading-point solves on either side of
// the collapse lambda. Also the -C file through the library entry.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "case_run.h"
#include "collapse_run.h"

namespace {

// Slack at 1.0 pu feeding a 50 MW load over a lossless line of reactance x.
std::string twoBusCase(double x) {
    return cdfText({{1, "SOURCE", 3, 1.0, 0, 0, 0, 0, 0, 1.0, 0, 0}, {2, "LOAD", 0, 1.0, 0, 50, 0}},
                   {{1, 2, 0.0, x}});
}

TEST(PointOfCollapse, TwoBusNoseInClosedForm) {
    struct Case {
        double x;           // line reactance, pu
        double increaseMw;  // load increase per unit of lambda, pu in the -K file
        const char* lambdaOption;
    };
    const Case cases[] = {
        {0.5, 0.25, ""},        // nose at 1.0 pu: lambda 2
        {0.4, 0.5, ""},         // nose at 1.25 pu: lambda 1.5
        {0.5, 0.25, "-L1.2"},   // started from a loaded point
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("x " + std::to_string(c.x) + " " + c.lambdaOption);
        const std::string casePath = writeTempFile("poc2.cdf", twoBusCase(c.x));
        const std::string increase = writeTempFile("poc2.k", "2 LOAD 0 " + std::to_string(c.increaseMw) + " 0 0\n");
        std::vector<std::string> options{"-I", "-T1e-10", "-K" + increase, "-C"};
        if (*c.lambdaOption) options.push_back(c.lambdaOption);
        options.push_back(casePath);
        CollapseRun run(options);
        ASSERT_EQ(run.run(), "");
        EXPECT_GT(run.result, 0);

        const double pMax = 1.0 / (2.0 * c.x);
        EXPECT_NEAR(run.s.lambda, (pMax - 0.5) / c.increaseMw, 1e-6);
        EXPECT_NEAR(run.bus(2)->voltage, 1.0 / std::sqrt(2.0), 1e-6);
        EXPECT_NEAR(run.bus(2)->angle, -Solver::kPi / 4.0, 1e-6);
        // Left null vector: nothing on the slack's rows, equal weights on the
        // load bus's P and Q rows (dP/dtheta = -dQ/dtheta at the nose), unit size.
        const std::vector<double>& w = run.s.savedState;
        EXPECT_NEAR(w[1], 0.0, 1e-9);
        EXPECT_NEAR(w[2], 0.0, 1e-9);
        EXPECT_NEAR(std::fabs(w[3]), 1.0, 1e-9);
        EXPECT_NEAR(w[4], w[3], 1e-6);
    }
}

TEST(PointOfCollapse, NullVectorFileThroughTheEntry) {
    const std::string casePath = writeTempFile("pocf.cdf", twoBusCase(0.5));
    const std::string increase = writeTempFile("pocf.k", "2 LOAD 0 0.25 0 0\n");
    const std::string vectorFile = tempPath("pocf.vec"), solution = tempPath("pocf.sol"), log = tempPath("pocf.log");
    ASSERT_EQ(runSolvra({"-I", "-K" + increase, "-C" + vectorFile, "-l" + log, casePath, solution}), 1);
    EXPECT_TRUE(std::filesystem::exists(solution));
    // The collapse point's lambda is said on the log stream, in one line.
    {
        std::ifstream logText(log);
        std::stringstream all;
        all << logText.rdbuf();
        EXPECT_EQ(all.str(), "POC Sol: lambda = 2.000000\n");
    }

    std::ifstream in(vectorFile);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "4 1");
    // Row number in 4 columns, name in 8, value left-aligned in 11.
    const char* names[] = {"dP1", "dQ1", "dP2", "dQ2"};
    for (int row = 1; row <= 4; ++row) {
        const std::string& line = lines[row];
        SCOPED_TRACE(line);
        ASSERT_EQ(line.size(), 25u);
        char expectedStart[32];
        std::snprintf(expectedStart, sizeof expectedStart, "%4d %8s ", row, names[row - 1]);
        EXPECT_EQ(line.substr(0, 14), expectedStart);
        const double value = std::stod(line.substr(14));
        EXPECT_NEAR(std::fabs(value), row >= 3 ? 1.0 : 0.0, 1e-4);
    }
    EXPECT_EQ(lines[5], "   0        0 0          ");
}

TEST(PointOfCollapse, RefusesWhatItCannotDo) {
    const std::string casePath = writeTempFile("pocr.cdf", twoBusCase(0.5));
    const std::string increase = writeTempFile("pocr.k", "2 LOAD 0 0.25 0 0\n");
    struct Case {
        std::vector<std::string> options;
        const char* reason;
    };
    const Case cases[] = {
        // Beyond the budget of the shared iteration index.
        {{"-I", "-K" + increase, "-C", "-M2", casePath}, "iterations"},
        {{"-I", "-K" + increase, "-C/nonexistent/dir/poc.vec", casePath}, "cannot create null vector file (-C)"},
    };
    for (const Case& c : cases) {
        CollapseRun run(c.options);
        const std::string reason = run.run();
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
}

// ieee14 with every load growing in proportion and all limits off: the
// collapse lambda lies between a loading point that solves and one that does not.
TEST(PointOfCollapse, Ieee14NoseBracketedByLoadingPoints) {
    const std::string casePath = TESTDATA_DIR "/ieee14.cdf";
    // -K: every load bus's increase equals its load (records by number only).
    std::string records;
    {
        CaseRun read(casePath, {"-n"});
        ASSERT_EQ(read.solve(), "");
        for (Bus* b = read.s.network->busList; b; b = b->next)
            if (b->loadP0 != 0.0 || b->loadQ0 != 0.0)
                records += std::to_string(b->number) + " 0 0 " + std::to_string(b->loadP0) + " " +
                           std::to_string(b->loadQ0) + " 0\n";
    }
    const std::string increase = writeTempFile("poc14.k", records);
    CollapseRun collapse({"-I", "-n", "-K" + increase, "-C", casePath});
    ASSERT_EQ(collapse.run(), "");
    const double lambdaStar = collapse.s.lambda;
    EXPECT_GT(lambdaStar, 1.0);
    EXPECT_LT(lambdaStar, 5.0);

    for (double factor : {0.999, 1.001}) {
        // The loading-point analysis of the driver at factor * lambda*.
        const std::string lambdaOption = "-L" + std::to_string(factor * lambdaStar);
        const int solved = runSolvra({"-I", "-s", "-n", "-K" + increase, lambdaOption, casePath});
        EXPECT_EQ(solved, factor < 1.0 ? 1 : 0) << lambdaOption;
    }
}

}  // namespace
