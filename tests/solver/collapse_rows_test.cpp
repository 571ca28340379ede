// The network rows of the extended point-of-collapse system, on a two-area case
// with every kind of bus control, transformer and regulator, voltage-dependent
// loads with increase directions and a detailed generator model:
//  - rows N+1..2N equal J^T w formed with the ordinary assembler's Jacobian;
//  - every entry of rows N+1..2N+1 and of the lambda column against central
//    differences of the extended mismatch in x, w and lambda.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "run_support.h"

namespace {

using testing_support::InProcessRun;

struct Scenario {
    const char* name;
    const char* gen3State;  // "V" holds its voltage, "Q" released at a reactive limit
    const char* gen9State;  // detailed generator model: "V", "E" or "I"
};

const Scenario kScenarios[] = {
    {"all controls holding", "V", "V"},
    {"generator at a reactive limit, model at its EMF limit", "Q", "E"},
    {"model at its current limit", "V", "I"},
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

    Bus* gen3 = run.bus(3);
    gen3->state = scenario.gen3State;
    gen3->voltageBus = gen3->state == "V" ? nullptr : gen3;
    Bus* gen9 = run.bus(9);
    gen9->generator = std::make_unique<GeneratorData>();
    GeneratorData& g = *gen9->generator;
    g.ra = 0.01, g.xd = 1.2, g.xq = 0.8, g.iaMax = 2.0, g.eqMax = 3.0, g.eqMin = 0.5;
    g.eq = 1.6, g.delta = 0.5, g.vr = 1.0, g.vi = 0.1, g.ir = 0.4, g.ii = -0.1;
    g.vq = 0.9, g.vd = 0.3, g.iq = 0.35, g.id = -0.2, g.ia = 0.42;
    gen9->state = scenario.gen9State;
    gen9->voltageBus = gen9->state == "V" ? nullptr : gen9;

    s.NumberVariables();
    const int n = s.PowerFlowOrder();
    s.SetSystemOrder(2 * n + 1);

    int k = 0;
    for (Bus* b = s.network->busList; b; b = b->next, ++k) {
        b->voltage += 0.01 * std::sin(1.7 * k);
        b->angle += 0.05 * std::cos(0.9 * k);
        b->reactiveGeneration += 0.1 * std::sin(2.3 * k + 0.4);
        b->slackGeneration += 0.2;
        b->regulatedQ += 0.05;
    }
    for (Branch* br = s.network->branchList; br; br = br->next) {
        br->tap *= 1.0 + 0.01 * std::sin(3.1 * k++);
        br->phase += 0.02;
        br->flowTarget += 0.03;
    }
    std::fill(s.step.begin(), s.step.end(), 0.0);
    s.ApplyBusStep(-1.0, 0, 0, 0);
    for (int j = 1; j <= n; ++j) s.savedState[j] = 0.3 + 0.6 * std::sin(0.77 * j + 0.2);
    s.savedState[5] = -1.4;  // the largest magnitude, negative: the normalisation's sign
}

std::vector<double> extendedMismatch(Solver& s) {
    int status = 0;
    s.AssembleNetworkEquations(s.jacobian.get(), &status, 1, 0, 0);
    s.AssemblePocNetworkEquations(1, 0);
    return s.mismatch;
}

// Entries of the (never factored) matrix by equation and unknown number.
std::map<std::pair<int, int>, double> entries(const Solver& s) {
    std::map<std::pair<int, int>, double> out;
    for (int row = 1; row <= s.jacobian->rows; ++row)
        for (SparseElement* e = s.jacobian->rowHeads[row]; e; e = e->nextInRow) out[{e->row, e->column}] += e->value;
    return out;
}

// Moves unknown `column` of the extended system by delta: x through the bus
// step routine, w in savedState, lambda itself.
void move(Solver& s, int column, double delta) {
    const int n = s.PowerFlowOrder();
    if (column > 2 * n) {
        s.lambda += delta;
    } else if (column > n) {
        s.savedState[column - n] += delta;
    } else {
        std::fill(s.step.begin(), s.step.end(), 0.0);
        s.step[column] = -delta;
        s.ApplyBusStep(-1.0, 0, 0, 0);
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
        const auto j = entries(s);
        std::vector<double> expected(2 * n + 2, 0.0);
        for (const auto& [position, value] : j)
            if (position.first <= n && position.second <= n)
                expected[n + position.second] += s.savedState[position.first] * value;

        const std::vector<double> f = extendedMismatch(s);
        for (int m = 1; m <= n; ++m)
            EXPECT_NEAR(f[n + m], expected[n + m], 1e-12) << "row of unknown " << m;
        EXPECT_NEAR(f[2 * n + 1], 1.4 - 1.0, 1e-15);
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
        const auto analytic = entries(s);
        // The normalisation row: the sign of the largest component of w.
        EXPECT_EQ(analytic.at({order, n + 5}), -1.0);

        const double h = 1e-6;
        int compared = 0;
        for (int column = 1; column <= order; ++column) {
            move(s, column, h);
            const std::vector<double> plus = extendedMismatch(s);
            move(s, column, -2.0 * h);
            const std::vector<double> minus = extendedMismatch(s);
            move(s, column, h);
            // Rows of the ordinary equations only carry the new lambda column.
            const int firstRow = column == order ? 1 : n + 1;
            for (int row = firstRow; row <= order; ++row) {
                const double numeric = (plus[row] - minus[row]) / (2.0 * h);
                auto it = analytic.find({row, column});
                if (it == analytic.end()) {
                    EXPECT_LT(std::fabs(numeric), 1e-7) << "missing entry (" << row << ", " << column << ")";
                    continue;
                }
                EXPECT_NEAR(it->second, numeric, 2e-6 * std::max(1.0, std::fabs(numeric)))
                    << "entry (" << row << ", " << column << ")";
                if (std::fabs(numeric) > 1e-7) ++compared;
            }
        }
        EXPECT_GT(compared, 300);
    }
}

}  // namespace
