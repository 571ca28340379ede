// The network rows of the extended point-of-collapse system, on a two-area case
// with every kind of bus control, transformer and regulator, voltage-dependent
// loads with increase directions and a detailed generator model, the
// generators sharing the slack or following lambda (-x):
//  - rows N+1..2N equal J^T w formed with the ordinary assembler's Jacobian,
//    and a mismatch-only pass gives those of a Jacobian pass bit for bit;
//  - every entry of rows N+1..2N+1 and of the lambda column against central
//    differences of the extended mismatch in x, w and lambda.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "extended_system_support.h"
#include "run_support.h"
#include "two_area_controls_state.h"

namespace {

using testing_support::InProcessRun;

struct Scenario {
    const char* name;
    const char* gen3State;  // "V" holds its voltage, "Q" released at a reactive limit
    const char* gen9State;  // detailed generator model: "V", "E" or "I"
    bool followsLambda = false;  // -x
};

const Scenario kScenarios[] = {
    {"all controls holding", "V", "V"},
    {"generator at a reactive limit, model at its EMF limit", "Q", "E"},
    {"model at its current limit", "V", "I"},
    {"generation following lambda", "V", "V", true},
    {"generation following lambda, model at its current limit", "Q", "I", true},
};

// Case, collapse layout at order 2N+1, load models with increase directions,
// slack participations, a generator model in the scenario's state, a state
// away from the flat start and a w with no zero component.
void prepare(InProcessRun& run, const Scenario& scenario) {
    Solver& s = run.solver;
    s.SetArguments(run.words.argc(), run.words.argv.data());
    s.ReadModelSwitches();
    s.ReadNetwork(run.words.words.back());
    s.ReadNumericSettings();
    s.collapseRun = 1;
    s.generationFollowsLambda = scenario.followsLambda;
    s.lambda = 0.7;

    Bus* load2 = run.bus(2);
    load2->loadExponentP = 1.3;
    load2->loadPowerP = 0.4;
    load2->loadImpedanceP = 0.2;
    load2->loadExponentQ = 2.2;
    load2->loadPowerQ = 0.15;
    load2->loadImpedanceQ = 0.1;
    load2->increasePowerP = 0.3;
    load2->increaseImpedanceP = 0.05;
    load2->increasePowerQ = 0.1;
    load2->increaseImpedanceQ = 0.02;
    run.bus(8)->loadImpedanceQ = 0.12;
    run.bus(8)->increaseImpedanceQ = 0.04;
    run.bus(10)->increasePowerP = 0.2;
    run.bus(3)->participation = 0.5;
    run.bus(9)->participation = 0.3;

    testing_support::setTwoAreaControlStates(run, scenario.gen3State, scenario.gen9State);

    s.NumberVariables();
    const int n = s.PowerFlowOrder();
    s.SetSystemOrder(2 * n + 1);

    testing_support::moveAwayFromFlatStart(s);
    for (int j = 1; j <= n; ++j) s.savedState[j] = 0.3 + 0.6 * std::sin(0.77 * j + 0.2);
    s.savedState[5] = -1.4;  // the largest magnitude, negative: the normalisation's sign
}

std::vector<double> extendedMismatch(Solver& s) {
    int status = 0;
    s.AssembleNetworkEquations(s.jacobian.get(), &status, 1, 0, 0);
    s.AssemblePocNetworkEquations(1, 0);
    return s.mismatch;
}

// Moves unknown `column` of the extended system by delta (x through the bus
// step routine, which also sets the generation that follows lambda).
void move(Solver& s, int column, double delta) {
    auto busStep = [](Solver& t) { t.ApplyBusStep(-1.0, 0, 0, 0); };
    moveExtendedUnknown(s, column, delta, busStep);
    if (column == 2 * s.PowerFlowOrder() + 1) {
        std::fill(s.step.begin(), s.step.end(), 0.0);
        busStep(s);
    }
}

TEST(CollapseNetworkRows, RowsAreTheTransposedJacobianTimesW) {
    for (const Scenario& scenario : kScenarios) {
        SCOPED_TRACE(scenario.name);
        InProcessRun run(FIXTURE_DIR "/two_area_controls.cdf", {"-I"});
        prepare(run, scenario);
        Solver& s = run.solver;
        const int n = s.PowerFlowOrder();
        ASSERT_EQ(n, 20 + 1 + 4 + 11);

        // J of the ordinary assembler alone.
        int status = 0;
        s.AssembleNetworkEquations(s.jacobian.get(), &status, 1, 1, 0);
        const auto j = matrixEntries(s);
        std::vector<double> expected(2 * n + 2, 0.0);
        for (const auto& [position, value] : j)
            if (position.first <= n && position.second <= n)
                expected[n + position.second] += s.savedState[position.first] * value;

        const std::vector<double> f = extendedMismatch(s);
        for (int m = 1; m <= n; ++m)
            EXPECT_NEAR(f[n + m], expected[n + m], 1e-12) << "row of unknown " << m;
        EXPECT_NEAR(f[2 * n + 1], 1.4 - 1.0, 1e-15);

        // A pass for the mismatch alone forms the rows without second
        // derivatives; the Newton iteration compares its rows with those of
        // the passes that assemble the Jacobian, so they agree bit for bit.
        s.AssembleNetworkEquations(s.jacobian.get(), &status, 1, 1, 0);
        s.AssemblePocNetworkEquations(1, 1);
        for (int row = n + 1; row <= 2 * n + 1; ++row) EXPECT_EQ(s.mismatch[row], f[row]) << "row " << row;
    }
}

TEST(CollapseNetworkRows, JacobianMatchesCentralDifferences) {
    for (const Scenario& scenario : kScenarios) {
        SCOPED_TRACE(scenario.name);
        InProcessRun run(FIXTURE_DIR "/two_area_controls.cdf", {"-I"});
        prepare(run, scenario);
        Solver& s = run.solver;
        const int n = s.PowerFlowOrder();
        const int order = 2 * n + 1;

        int status = 0;
        s.AssembleNetworkEquations(s.jacobian.get(), &status, 1, 1, 0);
        s.AssemblePocNetworkEquations(1, 1);
        const auto analytic = matrixEntries(s);
        // The normalisation row: the sign of the largest component of w.
        EXPECT_EQ(analytic.at({order, n + 5}), -1.0);

        int compared = 0;
        expectEntriesMatchDifferences(s, analytic, order, n, 1e-6, move, extendedMismatch,
                                      [&](int, int, double numeric) {
                                          if (std::fabs(numeric) > 1e-7) ++compared;
                                      });
        EXPECT_GT(compared, 300);
    }
}

}  // namespace

// Once the extended system is factored, its matrix also holds the fill of the
// factors. A later pass in the kept order must build J^T w's block from the
// assembled elements alone: the same entries as a fresh assembly, no new
// element (which would force a new ordering), and the kept order refactors.
TEST(CollapseNetworkRows, ReassemblyInTheKeptOrderAddsNoElement) {
    for (const Scenario& scenario : kScenarios) {
        SCOPED_TRACE(scenario.name);
        InProcessRun run(FIXTURE_DIR "/two_area_controls.cdf", {"-I"});
        prepare(run, scenario);
        Solver& s = run.solver;
        SparseMatrix* m = s.jacobian.get();
        s.rowMap = s.rowToStep.get();
        s.columnMap = s.columnToStep.get();
        auto assemble = [&] {
            int status = 0;
            s.AssembleNetworkEquations(m, &status, 1, 1, 0);
            s.AssemblePocNetworkEquations(1, 1);
        };
        assemble();
        const auto fresh = matrixEntries(s);
        s.SortElementLists(m);
        ASSERT_EQ(s.OrderAndFactor(m, s.pivotThreshold, s.rowBlocks.get(), s.columnBlocks.get(), s.rowToStep.get(),
                                   s.columnToStep.get(), s.stepToRow.get(), s.stepToColumn.get()),
                  0);
        s.SortElementLists(m);
        const std::size_t elements = Solver::ElementCount(m);
        ASSERT_GT(elements, fresh.size());  // the factors brought fill

        s.ZeroMatrixValues(m);
        assemble();
        EXPECT_TRUE(Solver::KeepsFactoredStructure(m));
        EXPECT_EQ(Solver::ElementCount(m), elements);
        std::map<std::pair<int, int>, double> again;
        for (const auto& [position, value] : matrixEntries(s))
            again[{s.stepToRow->items[position.first], s.stepToColumn->items[position.second]}] += value;
        for (const auto& [position, value] : again) {
            const auto it = fresh.find(position);
            EXPECT_EQ(value, it == fresh.end() ? 0.0 : it->second)
                << "entry (" << position.first << ", " << position.second << ")";
        }
        EXPECT_EQ(s.RefactorMatrix(m), 0);
    }
}
