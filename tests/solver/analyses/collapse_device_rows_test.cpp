// The HVDC link and FACTS device rows of the extended point-of-collapse system,
// in the device control states that change which unknowns exist:
//  - rows N+1..2N equal J^T w formed with the Jacobian of the ordinary
//    builders (network and devices);
//  - every entry of rows N+1..2N+1 and of the lambda column against central
//    differences of the extended mismatch in x (moved by the step routines),
//    w and lambda.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "extended_system_support.h"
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

DcConverter* converter(Solver& s, const char* kind) {
    for (DcConverter* c = s.network->dcConverterList; c; c = c->next)
        if (c->kind == kind) return c;
    return nullptr;
}

void setModes(DcConverter* c, const char* mode1, const char* mode2) {
    c->mode1 = mode1;
    c->mode2 = mode2;
}

const Scenario kScenarios[] = {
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
    {"link of bus-card layout converters", "hvdc_link_bus_card_layout.cdf", {}},
    {"SVC regulating", "svc_at_radial_bus.cdf", {}},
    {"SVC held at its maximum angle", "svc_at_radial_bus.cdf",
     [](Solver& s) {
         s.network->svcList->mode = "MX";
         s.network->svcList->floatingRef = 0.98;
     }},
    {"TCSC holding its susceptance", "tcsc_in_series_with_line.cdf", {}},
    {"TCSC holding its power", "tcsc_in_series_with_line.cdf", [](Solver& s) { s.network->tcscList->mode = "P"; }},
    {"TCSC holding its current, current negative", "tcsc_in_series_with_line.cdf",
     [](Solver& s) {
         s.network->tcscList->mode = "I";
         s.network->tcscList->current = -std::fabs(s.network->tcscList->current);
     }},
    {"TCSC holding its angle", "tcsc_in_series_with_line.cdf", [](Solver& s) { s.network->tcscList->mode = "D"; }},
    {"STATCOM holding its DC voltage", "statcom_at_radial_bus.cdf", {}},
    {"STATCOM holding its modulation, absorbing", "statcom_at_radial_bus.cdf",
     [](Solver& s) {
         s.network->statcomList->mode = "AL";
         s.network->statcomList->mode2 = "AL";
         s.network->statcomList->reactivePower = -0.2;
     }},
    {"STATCOM held at its current limit", "statcom_at_radial_bus.cdf",
     [](Solver& s) {
         s.network->statcomList->mode = "MX";
         s.network->statcomList->floatingRef = 1.02;
     }},
};

void applySteps(Solver& s) {
    s.ApplyBusStep(-1.0, 0, 0, 0);
    s.ApplyDcLinkStep(-1.0, 0, 0);
    s.ApplySvcStep(-1.0, 0);
    s.ApplyTcscStep(-1.0, 0);
    s.ApplyStatcomStep(-1.0, 0);
}

// Case with loads growing in lambda, collapse layout at order 2N+1, the
// scenario's control state, a state away from the starting point and a w with
// no zero component; the extended rows take part in every evaluation.
void prepare(InProcessRun& run, const Scenario& scenario) {
    Solver& s = run.solver;
    s.SetArguments(run.words.argc(), run.words.argv.data());
    s.ReadModelSwitches();
    s.ReadNetwork(run.words.words.back());
    s.ReadNumericSettings();
    s.collapseRun = 1;
    s.lambda = 0.4;
    s.dcReactanceFactor = 3.0 / Solver::kPi;
    s.dcVoltageFactor = 3.0 * std::sqrt(2.0) / Solver::kPi;
    for (Bus* b = s.network->busList; b; b = b->next) {
        b->increasePowerP = 0.5 * b->loadPowerP;
        b->increasePowerQ = 0.5 * b->loadPowerQ;
    }
    s.InitDcLinks();
    s.InitSvcs();
    s.InitTcscs();
    s.InitStatcoms();
    s.NumberVariables();
    if (scenario.state) scenario.state(s);
    const int n = s.PowerFlowOrder();
    s.SetSystemOrder(2 * n + 1);
    s.collapseRowsActive = 1;

    int k = 0;
    for (Bus* b = s.network->busList; b; b = b->next, ++k) {
        b->voltage += 0.01 * std::sin(1.7 * k);
        b->angle += 0.05 * std::cos(0.9 * k);
    }
    std::fill(s.step.begin(), s.step.end(), 0.0);
    for (int row = s.busUnknownCount + 1; row <= n; ++row) s.step[row] = -0.01 * std::sin(1.3 * row);
    applySteps(s);
    for (int j = 1; j <= n; ++j) s.savedState[j] = 0.3 + 0.6 * std::sin(0.77 * j + 0.2);
}

std::vector<double> extendedMismatch(Solver& s) {
    int status = 0;
    EXPECT_EQ(s.EvaluateEquations(&status, 0), 0);
    return s.mismatch;
}

// Moves unknown `column` of the extended system by delta (x through the step routines).
void move(Solver& s, int column, double delta) { moveExtendedUnknown(s, column, delta, applySteps); }

TEST(CollapseDeviceRows, RowsAreTheTransposedJacobianTimesW) {
    for (const Scenario& scenario : kScenarios) {
        SCOPED_TRACE(scenario.name);
        InProcessRun run(std::string(FIXTURE_DIR "/") + scenario.fixture, {"-I"});
        prepare(run, scenario);
        Solver& s = run.solver;
        const int n = s.PowerFlowOrder();
        ASSERT_GT(n, s.busUnknownCount);

        int status = 0;
        ASSERT_EQ(s.AssembleEquations(&status, 0), 0);
        std::vector<double> expected(2 * n + 2, 0.0);
        for (const auto& [position, value] : matrixEntries(s))
            if (position.first <= n && position.second <= n)
                expected[n + position.second] += s.savedState[position.first] * value;
        for (int m = 1; m <= n; ++m)
            EXPECT_NEAR(s.mismatch[n + m], expected[n + m], 1e-11 * std::max(1.0, std::fabs(expected[n + m])))
                << "row of unknown " << m;
    }
}

TEST(CollapseDeviceRows, JacobianMatchesCentralDifferences) {
    for (const Scenario& scenario : kScenarios) {
        SCOPED_TRACE(scenario.name);
        InProcessRun run(std::string(FIXTURE_DIR "/") + scenario.fixture, {"-I"});
        prepare(run, scenario);
        Solver& s = run.solver;
        const int n = s.PowerFlowOrder();
        const int order = 2 * n + 1;

        int status = 0;
        ASSERT_EQ(s.AssembleEquations(&status, 0), 0);
        const auto analytic = matrixEntries(s);

        int comparedInDeviceRows = 0;
        expectEntriesMatchDifferences(s, analytic, order, n, 1e-6, move, extendedMismatch,
                                      [&](int row, int column, double numeric) {
                                          const bool deviceRow = row > n + s.busUnknownCount && row <= 2 * n;
                                          if (deviceRow && column <= n && std::fabs(numeric) > 1e-7)
                                              ++comparedInDeviceRows;
                                      });
        // Second derivatives of the device equations, not only the transposed block.
        EXPECT_GT(comparedInDeviceRows, 0);
    }
}

// A converter with S equal to |P| has no operating point: the link's rows end
// the evaluation with 1 before any of them is written.
TEST(CollapseDeviceRows, LinkWithoutOperatingPointFails) {
    for (const char* kind : {"R", "I"}) {
        SCOPED_TRACE(kind);
        InProcessRun run(FIXTURE_DIR "/hvdc_link.cdf", {"-I"});
        prepare(run, kScenarios[0]);
        Solver& s = run.solver;
        const int n = s.PowerFlowOrder();
        DcConverter* c = converter(s, kind);
        c->apparentPower = std::fabs(c->activePower);
        s.AssemblePocNetworkEquations(1, 0);
        EXPECT_EQ(s.AssemblePocDcLinkEquations(1, 0), 1);
        for (int m = s.busUnknownCount + 1; m <= s.busUnknownCount + 11; ++m) EXPECT_EQ(s.mismatch[n + m], 0.0);
    }
}

}  // namespace
