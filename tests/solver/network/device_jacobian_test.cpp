// The Jacobian entries of the HVDC links, SVCs, TCSCs and STATCOMs against
// central differences of the mismatches, every unknown moved by the step
// routines themselves, in the device control states that change which entries
// exist (held firing angles and currents, the TCSC orders, HVDC mode pairs).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "jacobian_differences.h"
#include "run_support.h"

namespace {

using testing_support::InProcessRun;

struct Scenario {
    const char* name;
    const char* fixture;
    // Rewrites the control state after the initialisation, as the limit checks
    // or the mode switching would leave it.
    std::function<void(Solver&)> state;
};

std::vector<double> mismatches(Solver& s) {
    int status = 0;
    EXPECT_EQ(s.EvaluateEquations(&status, 1), 0);
    return s.mismatch;
}

void applySteps(Solver& s) {
    s.ApplyBusStep(-1.0, 0, 0, 0);
    s.ApplyDcLinkStep(-1.0, 0, 0);
    s.ApplySvcStep(-1.0, 0);
    s.ApplyTcscStep(-1.0, 0);
    s.ApplyStatcomStep(-1.0, 0);
}

// Moves unknown i by `delta` through the step routines (t = -1, correction -delta).
void move(Solver& s, int i, double delta) {
    std::fill(s.step.begin(), s.step.end(), 0.0);
    s.step[i] = -delta;
    applySteps(s);
}

DcConverter* converter(Solver& s, const char* kind) {
    for (DcConverter* c = s.network->dcConverterList; c; c = c->next)
        if (c->kind == kind) return c;
    return nullptr;
}

void setModes(DcConverter* c, const char* mode1, const char* mode2) {
    c->mode1 = mode1;
    c->mode2 = mode2;
}

// The change that the test's nudge of the state gives the first STATCOM's Q.
double statcomQNudge(const Solver& s) {
    const int row = s.busUnknownCount + 11 * (s.dcConverterCount / 2) + 3 * s.svcCount + s.tcscUnknownCount + 7;
    return 0.01 * std::sin(1.3 * row);
}

TEST(DeviceJacobian, MatchesCentralDifferencesInEveryControlState) {
    const Scenario scenarios[] = {
        {"link: rectifier power and angle, inverter voltage and extinction angle", "hvdc_link.cdf", {}},
        {"link: rectifier current and tap, inverter angle and tap", "hvdc_link.cdf",
         [](Solver& s) {
             setModes(converter(s, "R"), "AT", "ID");
             setModes(converter(s, "I"), "GA", "AT");
         }},
        {"link: inverter on power, rectifier on angle and reactive power", "hvdc_link.cdf",
         [](Solver& s) {
             setModes(converter(s, "R"), "AL", "QA");
             setModes(converter(s, "I"), "PA", "GA");
         }},
        {"SVC regulating", "svc_at_radial_bus.cdf", {}},
        {"SVC held at its maximum angle", "svc_at_radial_bus.cdf",
         [](Solver& s) {
             s.network->svcList->mode = "MX";
             s.network->svcList->floatingRef = 0.98;
         }},
        {"TCSC holding its susceptance", "tcsc_in_series_with_line.cdf", {}},
        {"TCSC holding its power", "tcsc_in_series_with_line.cdf",
         [](Solver& s) { s.network->tcscList->mode = "P"; }},
        {"TCSC holding its current, current negative", "tcsc_in_series_with_line.cdf",
         [](Solver& s) {
             s.network->tcscList->mode = "I";
             s.network->tcscList->current = -std::fabs(s.network->tcscList->current);
         }},
        {"TCSC holding its angle", "tcsc_in_series_with_line.cdf",
         [](Solver& s) { s.network->tcscList->mode = "D"; }},
        {"STATCOM holding its DC voltage", "statcom_at_radial_bus.cdf", {}},
        {"STATCOM holding its modulation, absorbing", "statcom_at_radial_bus.cdf",
         [](Solver& s) {
             s.network->statcomList->mode = "AL";
             s.network->statcomList->mode2 = "AL";
             s.network->statcomList->reactivePower = -0.2;
         }},
        // A reactive output within the band where the slope term changes sides
        // (once the state is nudged below).
        {"STATCOM changing sides", "statcom_at_radial_bus.cdf",
         [](Solver& s) { s.network->statcomList->reactivePower = 0.0004 - statcomQNudge(s); }},
        {"STATCOM held at its current limit, changing sides", "statcom_at_radial_bus.cdf",
         [](Solver& s) {
             s.network->statcomList->mode = "MN";
             s.network->statcomList->reactivePower = -0.0003 - statcomQNudge(s);
         }},
        {"STATCOM held at its current limit", "statcom_at_radial_bus.cdf",
         [](Solver& s) {
             s.network->statcomList->mode = "MX";
             s.network->statcomList->floatingRef = 1.02;
         }},
    };
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        InProcessRun run(std::string(FIXTURE_DIR "/") + scenario.fixture, {"-I"});
        run.prepare();
        Solver& s = run.solver;
        if (scenario.state) scenario.state(s);
        const int n = s.jacobianOrder();
        ASSERT_GT(n, s.busUnknownCount);

        // A state away from the starting point, so that no derivative vanishes by accident.
        int k = 0;
        for (Bus* b = s.network->busList; b; b = b->next, ++k) {
            b->voltage += 0.01 * std::sin(1.7 * k);
            b->angle += 0.05 * std::cos(0.9 * k);
        }
        std::vector<double> nudge(static_cast<std::size_t>(n) + 2, 0.0);
        for (int row = s.busUnknownCount + 1; row <= n; ++row) nudge[row] = 0.01 * std::sin(1.3 * row);
        std::fill(s.step.begin(), s.step.end(), 0.0);
        for (int row = 1; row <= n; ++row) s.step[row] = -nudge[row];
        applySteps(s);

        // ---- Analytical entries (identity maps: nothing is ordered yet) ----
        int status = 0;
        ASSERT_EQ(s.AssembleEquations(&status, 1), 0);
        std::map<std::pair<int, int>, double> analytic;
        for (int row = 1; row <= n; ++row)
            for (SparseElement* e = s.jacobian->rowHeads[row]; e; e = e->nextInRow)
                ASSERT_TRUE(analytic.emplace(std::make_pair(e->row, e->column), e->value).second);

        // ---- Central differences, column by column ----
        int compared = 0;
        testing_support::DifferenceCheck check;
        check.columns = n;
        check.tolerance = 1e-5;
        testing_support::expectEntriesMatchDifferences(
            analytic, check, [&](int column, double delta) { move(s, column, delta); }, [&] { return mismatches(s); },
            [&](int row, int, double numeric) {
                if (std::fabs(numeric) > 1e-7 && row > s.busUnknownCount) ++compared;
            });
        EXPECT_GT(compared, 5);
    }
}

}  // namespace
