// The network Jacobian against central differences of the mismatches, every
// unknown moved by the bus step routine itself, on a two-area case with every
// kind of bus control, transformer and regulator, a voltage-dependent load and
// a detailed generator model in each of its control states.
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
    const char* gen3State;    // "V": holds its voltage; "Q": released at a reactive limit
    const char* gen9State;    // detailed generator: "V", "E" (EMF limit) or "I" (current limit)
};

// Reads the case and completes it, then makes the records the card format
// cannot express: load models, slack participations, a generator model and the
// control states of the scenario (as the limit checks would leave them).
void prepare(InProcessRun& run, const Scenario& scenario) {
    Solver& s = run.solver;
    s.SetArguments(run.words.argc(), run.words.argv.data());
    s.ReadModelSwitches();
    s.ReadNetwork(run.words.words.back());
    s.ReadNumericSettings();

    Bus* load2 = run.bus(2);
    load2->loadExponentP = 1.3;
    load2->loadPowerP = 0.4;
    load2->loadImpedanceP = 0.2;
    load2->loadExponentQ = 2.2;
    load2->loadPowerQ = 0.15;
    load2->loadImpedanceQ = 0.1;
    run.bus(8)->loadImpedanceQ = 0.12;  // constant-impedance part only
    run.bus(3)->participation = 0.5;    // shares the system slack
    run.bus(9)->participation = 0.3;    // shares the slack of area 2

    Bus* gen3 = run.bus(3);
    gen3->state = scenario.gen3State;
    gen3->voltageBus = gen3->state == "V" ? nullptr : gen3;

    Bus* gen9 = run.bus(9);
    gen9->generator = std::make_unique<GeneratorData>();
    GeneratorData& g = *gen9->generator;
    g.ra = 0.01;
    g.xd = 1.2;
    g.xq = 0.8;
    g.iaMax = 2.0;
    g.eqMax = 3.0;
    g.eqMin = 0.5;
    g.eq = 1.6, g.delta = 0.5, g.vr = 1.0, g.vi = 0.1, g.ir = 0.4, g.ii = -0.1;
    g.vq = 0.9, g.vd = 0.3, g.iq = 0.35, g.id = -0.2, g.ia = 0.42;
    gen9->state = scenario.gen9State;
    gen9->voltageBus = gen9->state == "V" ? nullptr : gen9;

    s.NumberVariables();

    // A state away from the flat start, so that no derivative vanishes by accident.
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
    s.ApplyBusStep(-1.0, 0, 0, 0);  // derived quantities of this state
}

std::vector<double> mismatches(Solver& s) {
    int status = 0;
    s.AssembleNetworkEquations(s.jacobian.get(), &status, 1, 0, 0);
    return s.mismatch;
}

// Moves unknown i by `delta` through the step routine (t = -1, correction -delta).
void move(Solver& s, int i, double delta) {
    std::fill(s.step.begin(), s.step.end(), 0.0);
    s.step[i] = -delta;
    s.ApplyBusStep(-1.0, 0, 0, 0);
}

TEST(NetworkJacobian, MatchesCentralDifferencesInEveryControlState) {
    const Scenario scenarios[] = {
        {"all controls holding", "V", "V"},
        {"generator released at a reactive limit, model at its EMF limit", "Q", "E"},
        {"model at its current limit", "V", "I"},
    };
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        InProcessRun run(FIXTURE_DIR "/two_area_controls.cdf", {"-I"});
        prepare(run, scenario);
        Solver& s = run.solver;
        const int n = s.jacobianOrder();
        ASSERT_EQ(n, s.PowerFlowOrder());
        // 10 buses x 2, one area row, four regulator rows, one generator model.
        ASSERT_EQ(n, 20 + 1 + 4 + 11);

        // ---- Analytical entries (identity maps: nothing is ordered yet) ----
        int status = 0;
        s.AssembleNetworkEquations(s.jacobian.get(), &status, 1, 1, 0);
        EXPECT_EQ(status, 0);
        std::map<std::pair<int, int>, double> analytic;
        for (int row = 1; row <= n; ++row)
            for (SparseElement* e = s.jacobian->rowHeads[row]; e; e = e->nextInRow) {
                ASSERT_EQ(e->row, row);
                ASSERT_TRUE(analytic.emplace(std::make_pair(e->row, e->column), e->value).second);
            }

        // ---- Central differences, column by column ----
        const double h = 1e-6;
        int compared = 0;
        for (int column = 1; column <= n; ++column) {
            move(s, column, h);
            const std::vector<double> plus = mismatches(s);
            move(s, column, -2.0 * h);
            const std::vector<double> minus = mismatches(s);
            move(s, column, h);
            for (int row = 1; row <= n; ++row) {
                const double numeric = (plus[row] - minus[row]) / (2.0 * h);
                auto it = analytic.find({row, column});
                const double entry = it == analytic.end() ? 0.0 : it->second;
                if (std::fabs(numeric) > 1e-7 && it == analytic.end())
                    ADD_FAILURE() << "missing entry (" << s.DescribeEquation(row) << ", unknown " << column
                                  << "): differences give " << numeric;
                else
                    EXPECT_NEAR(entry, numeric, 1e-6 * std::max(1.0, std::fabs(numeric)))
                        << s.DescribeEquation(row) << ", unknown " << column;
                if (std::fabs(numeric) > 1e-7) ++compared;
            }
        }
        EXPECT_GT(compared, 150);
        // The state is back where it started.
        const std::vector<double> again = mismatches(s);
        move(s, 1, 0.0);
        EXPECT_NEAR(again[1], mismatches(s)[1], 1e-12);
    }
}

}  // namespace
