// The continuation row and the tangent checked against finite differences:
// every coefficient of the row is the derivative of its residual, and the
// tangent is the derivative of the solved point with respect to lambda.
#include <gtest/gtest.h>

#include <cmath>

#include "continuation_support.h"
#include "jacobian_differences.h"

namespace {

using continuation_test::PreparedRun;

// Four buses: swing, a generator holding its voltage, a load bus and a load
// bus whose voltage a tap changer holds, so that the row meets an angle, a
// voltage, a reactive generation, a slack generation and a tap.
std::string fourBusCase() {
    std::vector<CdfBus> buses{{1, "SWING", 3, 1.02},
                              {2, "GEN", 2, 1.01, 0.0, 10.0, 5.0, 40.0, 0.0, 1.01, 80.0, -60.0},
                              {3, "LOAD", 0, 1.0, 0.0, 60.0, 25.0},
                              {4, "HELD", 0, 1.0, 0.0, 30.0, 12.0}};
    CdfBranch tap{3, 4, 0.01, 0.08};
    tap.type = 2;
    tap.controlledBus = 4;
    tap.ratio = 1.0;
    tap.tapMin = 0.9;
    tap.tapMax = 1.1;
    tap.vMin = 0.99;
    tap.vMax = 1.01;
    return writeTempFile("ce4.cdf", cdfText(buses, {{1, 2, 0.02, 0.1}, {1, 3, 0.02, 0.12}, {2, 3, 0.03, 0.15}, tap}));
}

std::string increaseFile() {
    return writeTempFile("ce4.k", "3 0 0 0.6 0.25 0\n4 0 0 0.3 0.12 0\n2 0 0.5 0 0 0\n");
}

// The entries of row `row` of the matrix (stored in equation numbering).
std::vector<double> rowEntries(Solver& s, int row, int columns) {
    std::vector<double> entries(columns + 1, 0.0);
    for (SparseElement* e = s.jacobian->rowHeads[row]; e; e = e->nextInRow) entries[e->column] += e->value;
    return entries;
}

TEST(ContinuationEquations, RowCoefficientsAreTheDerivativesOfItsResidual) {
    PreparedRun run(fourBusCase(), increaseFile());
    ASSERT_EQ(run.prepare(), "");
    Solver& s = run.s;
    const int n = run.order();
    ASSERT_GE(n, 8);
    struct Case {
        double increment;  // D, the parameter step
        int parameterBus;  // 0: lambda is the parameter
    };
    for (const Case& c : {Case{0.1, 0}, Case{0.0, 0}, Case{-0.03, 0}}) {
        // A distinct coefficient per variable, the point saved as x0.
        std::vector<double> coefficients(n + 2, 0.0);
        for (int j = 1; j <= n; ++j) coefficients[j] = 0.1 * j + 0.05 * (j % 3);
        s.ApplyPredictorStep(1, 0, 0);
        s.lambdaIncrement = c.increment;
        s.lambdaStart = s.lambda;
        const double lambda0 = s.lambda;

        // ---- The row in a cleared matrix ----
        s.ClearMatrix(s.jacobian.get(), s.rowToStep.get(), s.columnToStep.get(), s.stepToRow.get(),
                      s.stepToColumn.get());
        s.AssembleParametrizationEquation(0, 1, nullptr, coefficients.data());
        const std::vector<double> row = rowEntries(s, n + 1, n + 1);

        // ---- Central differences of the residual ----
        auto residual = [&](int j, double h) {
            std::fill(s.tangent.begin(), s.tangent.end(), 0.0);
            if (j <= n) s.tangent[j] = h;
            const double keep = s.lambdaIncrement;
            s.lambdaIncrement = 0.0;
            s.ApplyPredictorStep(0, 1, 0);  // x0 + h e_j
            s.lambdaIncrement = keep;
            s.lambda = lambda0 + (j > n ? h : 0.0);
            s.AssembleParametrizationEquation(1, 0, nullptr, coefficients.data());
            return s.mismatch[n + 1];
        };
        // With D = 0 the diagonal holds 1.0 in place of the parameter's derivative.
        testing_support::JacobianEntries analytic;
        for (int j = 1; j <= n + 1; ++j) analytic[{n + 1, j}] = row[j];
        testing_support::DifferenceCheck check;
        check.columns = c.increment == 0.0 ? n : n + 1;
        check.scaled = false;
        check.rows = [&](int) { return std::make_pair(n + 1, n + 1); };
        check.describe = [&](int, int column) {
            return "column " + std::to_string(column) + " of " + std::to_string(n + 1) + ", D " +
                   std::to_string(c.increment);
        };
        // The residual is evaluated at x0 + offset e_j: a move only changes the offset.
        int moved = 0;
        double offset = 0.0;
        testing_support::expectEntriesMatchDifferences(
            analytic, check,
            [&](int column, double delta) {
                moved = column;
                offset += delta;
            },
            [&] {
                residual(moved, offset);
                return s.mismatch;
            });
        EXPECT_DOUBLE_EQ(row[n + 1], c.increment == 0.0 ? 1.0 : c.increment);
        // Back on the saved point the residual is -(|c|^2 + D^2).
        double expected = -c.increment * c.increment;
        for (int j = 1; j <= n; ++j) expected -= coefficients[j] * coefficients[j];
        EXPECT_NEAR(residual(0, 0.0), expected, 1e-9);
    }
}

TEST(ContinuationEquations, TheRowReportsASlackColumnOnlyItCouldFill) {
    PreparedRun run(fourBusCase(), increaseFile());
    ASSERT_EQ(run.prepare(), "");
    Solver& s = run.s;
    const int n = run.order();
    const int slackSlot = s.busIndex[run.s.network->busList->index];  // bus 1 is first in the list
    ASSERT_NE(s.network->busList->type.find('S'), std::string::npos);
    struct Case {
        double slackCoefficient;
        int result;
    };
    for (const Case& c : {Case{0.0, -1}, Case{5e-7, -1}, Case{-5e-7, -1}, Case{1e-6, 0}, Case{0.3, 0}}) {
        std::vector<double> coefficients(n + 2, 0.2);
        coefficients[slackSlot] = c.slackCoefficient;
        s.ClearMatrix(s.jacobian.get(), s.rowToStep.get(), s.columnToStep.get(), s.stepToRow.get(),
                      s.stepToColumn.get());
        EXPECT_EQ(s.AssembleParametrizationEquation(0, 1, nullptr, coefficients.data()), c.result)
            << c.slackCoefficient;
        EXPECT_EQ(s.AssembleParametrizationEquation(1, 0, nullptr, coefficients.data()), 0);
    }
}

// In the continuation's layout and in the collapse run's (where lambda is no
// unknown of the tangent's system), with the generator of bus 2 sharing the
// slack or following lambda (-x).
TEST(ContinuationEquations, TangentMatchesTheSlopeOfTheSolvedCurve) {
    struct Case {
        const char* name;
        bool collapse;
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {"continuation", false, {}},
        {"continuation, generation following lambda", false, {"-x"}},
        {"point of collapse", true, {}},
        {"point of collapse, generation following lambda", true, {"-x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PreparedRun run(fourBusCase(), increaseFile(), c.options);
        run.collapse = c.collapse;
        ASSERT_EQ(run.prepare(), "");
        Solver& s = run.s;
        const int n = run.order();
        // Lambda set from outside, with the generation that follows it (-x).
        auto setLambda = [&](double lambda) {
            s.lambda = lambda;
            std::fill(s.step.begin(), s.step.end(), 0.0);
            s.ApplyBusStep(-1.0, 0, 0, 0);
        };
        for (double lambda0 : {0.0, 0.5}) {
            // ---- Solve at lambda0, then the tangent there ----
            s.lambdaIncrement = 0.0;
            std::fill(s.tangent.begin(), s.tangent.end(), 0.0);
            setLambda(lambda0);
            ASSERT_GT(s.SolveNewton(2, 1, 1, 0), 0);
            ASSERT_EQ(s.ComputeTangent(s.jacobian.get(), s.tangent.data(), 0), 0);
            const std::vector<double> tangent = s.tangent;
            if (!c.collapse) {
                EXPECT_NEAR(tangent[n + 1], 0.0, 1e-12);
            }

            // ---- Solved points on both sides, lambda held (by the zero row in continuation) ----
            const double h = 1e-4;
            auto pointAt = [&](double lambda) {
                std::fill(s.tangent.begin(), s.tangent.end(), 0.0);
                setLambda(lambda);
                EXPECT_GT(s.SolveNewton(2, 1, 1, 0), 0);
                EXPECT_DOUBLE_EQ(s.lambda, lambda);
                return run.state();
            };
            const std::vector<double> above = pointAt(lambda0 + h), below = pointAt(lambda0 - h);
            double largest = 0.0;
            for (int j = 1; j <= n; ++j) {
                const double slope = (above[j] - below[j]) / (2 * h);
                EXPECT_NEAR(tangent[j], slope, 1e-5 + 1e-4 * std::fabs(slope)) << "variable " << j << " at " << lambda0;
                largest = std::fmax(largest, std::fabs(slope));
            }
            EXPECT_GT(largest, 0.1);
        }
    }
}

}  // namespace
