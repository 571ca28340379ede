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
// Solves the case with the TCSC in series with line 4-3 held at a firing
// angle, with soft failures, so that every solve orders the matrix anew, as a
// search does.
class TcscAngleSolves {
public:
    TcscAngleSolves() : run(std::string(FIXTURE_DIR) + "/tcsc_in_series_with_line.cdf", {"-T1e-10"}) {}
    int holdAngle(double degrees) {
        Solver& s = run.s;
        Tcsc& t = *s.network->tcscList;
        t.alpha = degrees * kDegree;
        t.susceptanceOrder = Solver::TcscSusceptance(t.alpha, t.capacitorReactance, t.reactorReactance).b;
        s.softFailure = 1;
        s.limitsRechecked = 0;
        const int result = s.SolveNewton(1, 1, 1, 0);
        s.softFailure = 0;
        return result;
    }
    CaseRun run;
};

TEST(SolvedState, BringsASolutionBackAfterOtherSolves) {
    TcscAngleSolves solves;
    CaseRun& run = solves.run;
    ASSERT_EQ(run.solve(), "");
    Solver& s = run.s;
    auto holdAngle = [&](double degrees) { return solves.holdAngle(degrees); };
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

// A state saved over another one (as a search saves one point after the
// other in the same room) brings back the later point, limit states and
// generator limits included, not a mix of the two.
TEST(SolvedState, ASaveOverAnEarlierOneBringsBackTheLaterPoint) {
    TcscAngleSolves solves;
    CaseRun& run = solves.run;
    ASSERT_EQ(run.solve(), "");
    Solver& s = run.s;
    ASSERT_GT(solves.holdAngle(144.46), 0);
    SolvedState saved(s);
    const std::string stateAtLimit = run.bus(3)->state;

    ASSERT_GT(solves.holdAngle(143.0), 0);
    EXPECT_NE(run.bus(3)->state, stateAtLimit);
    const std::string later = writeTempFile("solved_state_later.sol", "");
    s.WriteOutputs(later);
    const std::string stateLater = run.bus(3)->state;
    saved.Save(s);

    ASSERT_GT(solves.holdAngle(144.46), 0);
    EXPECT_EQ(run.bus(3)->state, stateAtLimit);
    saved.Restore(s);
    EXPECT_EQ(run.bus(3)->state, stateLater);
    const std::string restored = writeTempFile("solved_state_restored.sol", "");
    s.WriteOutputs(restored);
    EXPECT_EQ(fileText(restored), fileText(later));
}

}  // namespace
