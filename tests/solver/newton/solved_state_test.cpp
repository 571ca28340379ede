// The saved state of a solved network brings a solution back exactly after
// other solves have moved every value and limit state: the solution file is
// byte for byte the one written before, and the equations hold.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "case_run.h"
#include "newton/solved_state.h"

namespace {

constexpr double kDegree = 3.141592654 / 180.0;

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The TCSC in series with line 4-3 holds the susceptance of one firing angle
// after another; at 143 degrees and from 145 degrees up generator 3 regulates,
// near 144.46 degrees (its resonance with the line) it sits at its lower
// reactive limit.
TEST(SolvedState, BringsASolutionBackAfterOtherSolves) {
    CaseRun run(std::string(FIXTURE_DIR) + "/tcsc_in_series_with_line.cdf", {"-T1e-10"});
    ASSERT_EQ(run.solve(), "");
    Solver& s = run.s;
    Tcsc& t = *s.network->tcscList;
    auto holdAngle = [&](double degrees) {
        t.alpha = degrees * kDegree;
        t.susceptanceOrder = Solver::TcscSusceptance(t.alpha, t.capacitorReactance, t.reactorReactance).b;
        // Soft failures, so that every solve orders the matrix anew, as a
        // search does.
        s.softFailure = 1;
        s.limitsRechecked = 0;
        const int result = s.SolveNewton(1, 1, 1, 0);
        s.softFailure = 0;
        return result;
    };
    ASSERT_GT(holdAngle(143.0), 0);
    const std::string before = writeTempFile("solved_state_before.sol", "");
    s.WriteOutputs(before);
    const std::string stateBefore = run.bus(3)->state;
    const SolvedState saved(s);

    for (double degrees : {160.0, 175.0, 144.46}) ASSERT_GT(holdAngle(degrees), 0) << degrees;
    EXPECT_NE(run.bus(3)->state, stateBefore);  // the limit state moved too

    saved.Restore(s);
    EXPECT_EQ(run.bus(3)->state, stateBefore);
    const std::string after = writeTempFile("solved_state_after.sol", "");
    s.WriteOutputs(after);
    EXPECT_EQ(fileText(after), fileText(before));
    int status = 0;
    ASSERT_EQ(s.EvaluateEquations(&status, 0), 0);
    for (int row = 1; row <= s.PowerFlowOrder(); ++row) EXPECT_NEAR(s.mismatch[row], 0.0, 1e-9) << row;
}

}  // namespace
