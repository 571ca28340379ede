// TCSC cases solved end to end: a device driven to a firing-angle limit holds
// the susceptance of its characteristic there and reports that order, and a
// device that ends at the slack bus leaves the slack's angle alone.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "case_run.h"
#include "realistic_grids.h"

namespace {

constexpr double kDegree = 3.141592654 / 180.0;

std::string fixture(const char* name) { return std::string(FIXTURE_DIR "/") + name; }

// What a solved device's susceptance carries between its solved bus values: the
// flow from its from-bus (pu) and the size of its current (kA).
struct CarriedFlow {
    double p, q, kiloamperes;
};
CarriedFlow carriedFlow(const Tcsc& t) {
    const double B = Solver::TcscSusceptance(t.alpha, t.capacitorReactance, t.reactorReactance).b;
    const double Vk = t.fromBus->voltage, Vm = t.toBus->voltage;
    const double d = t.fromBus->angle - t.toBus->angle;
    const double P = -B * Vk * Vm * std::sin(d), Q = B * Vk * (Vm * std::cos(d) - Vk);
    return {P, Q, std::sqrt(P * P + Q * Q) / Vk * 100.0 / (std::sqrt(3.0) * t.fromBus->baseKv)};
}

// Solves the run with its TCSC on `mode` and `order`: "" when it solved, else
// the reason of its error exit.
std::string solveOrder(CaseRun& run, const std::string& mode, double order) {
    return run.solve([&](Solver& s) {
        s.network->tcscList->mode = mode;
        s.network->tcscList->order = order;
    });
}

// The TCSC record of a solution file: the line after the last "-99".
std::string tcscRecord(const std::string& solution) {
    std::ifstream in(solution);
    std::string line, record;
    bool next = false;
    while (std::getline(in, line)) {
        if (next) record = line;
        next = line == "-99";
    }
    return record;
}

// A TCSC from bus 4 to the slack bus 1 in series with line 4-3: its susceptance
// spans 11.46 (143 degrees) to 49.93 (175 degrees), so it carries 30.0 to 18.4 MW
// towards bus 4; the one from bus 2 to the slack in parallel with line 1-2
// carries 82.8 MW (175 degrees) to about 910 MW (143.8 degrees) towards the
// slack. Orders a device cannot reach drive its firing angle to a limit, where
// it changes to holding the susceptance of that angle and solves there; it
// holds the limit whose flow comes nearer the order, whichever limit its
// order drove it to (-10 and +100 MW are nearer the 18.4 MW at 175 degrees).
TEST(TcscSolves, OrderOutOfReachHoldsTheSusceptanceOfItsAngleLimit) {
    struct Case {
        const char* fixture;
        const char* mode;
        double order;  // MW, kA or degrees
        double limit;  // degrees
    };
    const Case cases[] = {
        {"tcsc_in_series_at_slack.cdf", "P", -10.0, 175.0},
        {"tcsc_in_series_at_slack.cdf", "P", 100.0, 175.0},
        {"tcsc_in_series_at_slack.cdf", "P", -200.0, 143.0},
        {"tcsc_in_series_at_slack.cdf", "I", 5.0, 143.0},
        {"tcsc_in_series_at_slack.cdf", "D", 1.5, 143.0},  // the most it reaches is 1.31 degrees
        {"tcsc_parallel_to_line_at_slack.cdf", "P", -82.0, 175.0},
        // Orders whose solve fails from the start; the nearest the device comes
        // at the angles tried (-82.78 MW, 0.613 kA, 0.90 degrees) is at 175 degrees.
        {"tcsc_parallel_to_line_at_slack.cdf", "P", -60.0, 175.0},
        {"tcsc_parallel_to_line_at_slack.cdf", "P", -75.0, 175.0},
        {"tcsc_parallel_to_line_at_slack.cdf", "I", 0.3, 175.0},
        {"tcsc_parallel_to_line_at_slack.cdf", "D", -2.0, 175.0},
        {"tcsc_in_series_with_line.cdf", "I", 0.1, 175.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " " + c.mode + " " + std::to_string(c.order));
        CaseRun run(fixture(c.fixture), {"-T1e-10"});
        ASSERT_EQ(solveOrder(run, c.mode, c.order), "");
        const Tcsc& t = *run.s.network->tcscList;
        EXPECT_EQ(t.mode, "X");
        EXPECT_EQ(t.alpha, c.limit * kDegree);
        const double atLimit = Solver::TcscSusceptance(t.alpha, t.capacitorReactance, t.reactorReactance).b;
        EXPECT_EQ(t.susceptanceOrder, atLimit);
        EXPECT_NEAR(t.susceptance, atLimit, 1e-9);
        int status = 0;
        ASSERT_EQ(run.s.EvaluateEquations(&status, 1), 0);
        for (int row = 1; row <= run.s.PowerFlowOrder(); ++row) EXPECT_NEAR(run.s.mismatch[row], 0.0, 1e-9) << row;
    }
}

// The order column of a TCSC that switched to "X" shows the order in force: the
// reactance order 100 / (B Xc scale) of its susceptance at the limit.
TEST(TcscSolves, SolutionFileShowsTheOrderInForce) {
    std::ifstream in(fixture("tcsc_in_series_at_slack.cdf"));
    std::stringstream text;
    text << in.rdbuf();
    std::string deck = text.str();
    const std::size_t card = deck.find("FC ");
    ASSERT_NE(card, std::string::npos);
    deck.replace(card + 53, 9, " -10.000P");  // columns 54-62: order -10 MW, letter P
    const std::string casePath = writeTempFile("tcsc_p20.cdf", deck);
    const std::string solution = tempPath("tcsc_p20.sol");
    ASSERT_EQ(runSolvra({"-I", casePath, solution}), 1);
    std::istringstream record(tcscRecord(solution));
    std::string field, last, letter;
    while (record >> field) {
        letter = last;
        last = field;
    }
    EXPECT_EQ(letter, "X");
    // The order is nearest the flow at 175 degrees.
    const double atLimit = Solver::TcscSusceptance(175.0 * kDegree, 0.02, 0.004).b;  // 49.93
    EXPECT_NEAR(std::stod(last), 100.0 / (atLimit * 0.02 * 100.0), 0.0005) << last;
}

// The same device written from bus 4 to the slack and from the slack to bus 4:
// one solution, the slack at 0.
TEST(TcscSolves, DeviceEndingAtTheSlackLeavesTheSlackAngle) {
    std::ifstream in(fixture("tcsc_in_series_at_slack.cdf"));
    std::stringstream text;
    text << in.rdbuf();
    const std::string toSlack = text.str();
    std::string fromSlack = toSlack;
    const std::size_t card = fromSlack.find("FC    B4       100 B1       100");
    ASSERT_NE(card, std::string::npos);
    fromSlack.replace(card, 31, "FC    B1       100 B4       100");
    for (double order : {1.5, 2.0, 3.0}) {  // reactance orders in multiples of Xc
        SCOPED_TRACE(order);
        auto setOrder = [&](Solver& s) { s.network->tcscList->order = order; };
        CaseRun a(writeTempFile("tcsc_to_slack.cdf", toSlack), {"-T1e-10"});
        CaseRun b(writeTempFile("tcsc_from_slack.cdf", fromSlack), {"-T1e-10"});
        ASSERT_EQ(a.solve(setOrder), "");
        ASSERT_EQ(b.solve(setOrder), "");
        EXPECT_EQ(a.bus(1)->angle, 0.0);
        EXPECT_EQ(b.bus(1)->angle, 0.0);
        for (int number : {2, 3, 4}) {
            EXPECT_NEAR(a.bus(number)->angle, b.bus(number)->angle, 1e-9) << number;
            EXPECT_NEAR(a.bus(number)->voltage, b.bus(number)->voltage, 1e-9) << number;
        }
        EXPECT_NEAR(a.s.network->tcscList->activePower, -b.s.network->tcscList->activePower, 1e-9);
    }
}

// Bus 3 of the device in series with line 4-3 numbered 0 instead: the card
// names B2 and B4 by key, the device lands there and the network solves as
// its numbered twin does.
TEST(TcscSolves, DeviceBesideABusNumbered0SolvesAsItsNumberedTwin) {
    CaseRun numbered(fixture("tcsc_in_series_with_line.cdf"), {"-T1e-10"});
    CaseRun zero(fixture("tcsc_beside_a_bus_numbered_0.cdf"), {"-T1e-10"});
    ASSERT_EQ(numbered.solve(), "");
    ASSERT_EQ(zero.solve(), "");
    const Tcsc& a = *numbered.s.network->tcscList;
    const Tcsc& b = *zero.s.network->tcscList;
    EXPECT_EQ(b.fromBus->name, "B2       100");
    EXPECT_EQ(b.toBus->name, "B4       100");
    EXPECT_NEAR(b.activePower, a.activePower, 1e-9);
    EXPECT_NEAR(b.activePower * 100.0, -35.69, 0.01);
    EXPECT_NEAR(b.fromBus->angle, a.fromBus->angle, 1e-9);
    EXPECT_NEAR(b.toBus->voltage, a.toBus->voltage, 1e-9);
}

// Power orders within reach solve from a flat start and the device carries
// them: the one ending at the slack reaches -30.0 MW (143 degrees) to -18.4 MW
// (175 degrees); the one in series with line 4-3 carries up to about 177 MW near
// 144 degrees and -32.6 to -101 MW from 145 degrees upwards; the one in parallel
// with line 1-2 carries -82.8 MW (175 degrees) to about -910 MW (143.8 degrees);
// -132 to -180 MW it carries at two angles, below 146 degrees with generator 3
// regulating and above with it at its lower reactive limit (-89.82, -110.01 and
// -154.92 MW are the flows of the reactance orders below).
TEST(TcscSolves, PowerOrderWithinReachSolves) {
    struct Case {
        const char* fixture;
        double megawatts;
    };
    const Case cases[] = {
        {"tcsc_in_series_at_slack.cdf", -18.6}, {"tcsc_in_series_at_slack.cdf", -19.0},
        {"tcsc_in_series_at_slack.cdf", -20.0}, {"tcsc_in_series_at_slack.cdf", -22.0},
        {"tcsc_in_series_at_slack.cdf", -25.0}, {"tcsc_in_series_at_slack.cdf", -28.0},
        {"tcsc_in_series_at_slack.cdf", -29.9}, {"tcsc_in_series_with_line.cdf", 60.0},
        {"tcsc_in_series_with_line.cdf", 120.0}, {"tcsc_in_series_with_line.cdf", 170.0},
        {"tcsc_in_series_with_line.cdf", -50.0}, {"tcsc_parallel_to_line_at_slack.cdf", -85.0},
        {"tcsc_parallel_to_line_at_slack.cdf", -89.82}, {"tcsc_parallel_to_line_at_slack.cdf", -90.0},
        {"tcsc_parallel_to_line_at_slack.cdf", -105.0}, {"tcsc_parallel_to_line_at_slack.cdf", -110.01},
        {"tcsc_parallel_to_line_at_slack.cdf", -120.0}, {"tcsc_parallel_to_line_at_slack.cdf", -130.0},
        {"tcsc_parallel_to_line_at_slack.cdf", -154.92}, {"tcsc_parallel_to_line_at_slack.cdf", -300.0},
        {"tcsc_parallel_to_line_at_slack.cdf", -800.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " " + std::to_string(c.megawatts));
        CaseRun run(fixture(c.fixture), {"-T1e-10"});
        ASSERT_EQ(solveOrder(run, "P", c.megawatts), "");
        const Tcsc& t = *run.s.network->tcscList;
        EXPECT_EQ(t.mode, "P");
        EXPECT_GT(t.alpha, t.alphaMin);
        EXPECT_LT(t.alpha, t.alphaMax);
        EXPECT_NEAR(carriedFlow(t).p, c.megawatts / 100.0, 1e-3);
        EXPECT_EQ(run.bus(1)->angle, 0.0);  // the slack
    }
}

// An order beyond the peak of the characteristic inside the firing-angle
// range ends with a reason that names the device and the nearest it comes: in
// series with line 4-3 it carries at most about 177 MW (near 144 degrees; the
// angles tried find a little less).
TEST(TcscSolves, OrderBeyondTheDevicesReachEndsWithAReason) {
    struct Case {
        const char* fixture;
        const char* mode;
        double order;
        const char* reason;
    };
    const Case cases[] = {
        {"tcsc_in_series_with_line.cdf", "P", 200.0,
         "the TCSC between buses 2 and 4 cannot meet its order of 200.00 MW: at the firing angles tried inside "
         "its range (143.00 to 175.00 degrees) it comes nearest with 17"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " " + c.mode + " " + std::to_string(c.order));
        CaseRun run(fixture(c.fixture), {"-T1e-10"});
        const std::string reason = solveOrder(run, c.mode, c.order);
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
}

// A TCSC (Xc 0.05, XL 0.01 per unit) in parallel with line 170-110 of the
// realistic 2,000-bus grid carries 1.42 MW at 143 degrees to 7.08 MW at 175
// degrees, so every power order below is out of reach; each holds the limit
// whose flow comes nearest it. On +50 MW the solve fails from the start and
// from every angle held in the quick solves of the search, which re-check the
// grid's control limits once, and solves held at 175 degrees with the limits
// switched as in the base case. On +100 and -50 MW the base case ends at 143
// degrees (the +100 MW order then holds 175 instead). On +/-300 MW the start
// sets the ends 30 degrees apart and the solves fail with the slack lost, from
// the start and at every angle held from there; the device solves held at its
// limit from the ends as they were before its order moved them. The +/-300 MW
// orders run their failing rounds for minutes under the sanitizers, so they run
// in the normal build only (the rounds from the ends also run, and fail, on the
// overloaded network below, which every build runs).
TEST(TcscSolves, OrderOutOfReachOnALargeGridHoldsItsNearestLimit) {
    const std::string grid = testing_support::realisticGrid(2000);
    if (grid.empty()) GTEST_SKIP() << "no grid generator";
    std::ifstream in(grid);
    std::stringstream text;
    text << in.rdbuf();
    std::string deck = text.str();
    // The two ends carry their base voltage in their names, as device cards name them.
    for (const char* number : {"\n 170 S170  ", "\n 110 S110  "}) {
        const std::size_t at = deck.find(number);
        ASSERT_NE(at, std::string::npos) << number;
        deck.replace(at + 6, 12, "T" + std::string(number).substr(2, 3) + "     138");
    }
    const std::string fc = "FC    T170     138 T110     138  0.0500  0.0100        50.000P 100     100";
    deck.insert(deck.find("END OF DATA"), fc + "\n");
    struct Case {
        double megawatts;  // the order
        double limit;      // degrees
        double carried;    // MW
    };
    const Case cases[] = {
        {50.0, 175.0, 7.08}, {100.0, 175.0, 7.08}, {-50.0, 143.0, 1.42},
#if !defined(__SANITIZE_ADDRESS__)
        {300.0, 175.0, 7.08}, {-300.0, 143.0, 1.42},
#endif
    };
    const std::string casePath = writeTempFile("tcsc_on_grid2000.cdf", deck);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.megawatts);
        CaseRun run(casePath);
        ASSERT_EQ(solveOrder(run, "P", c.megawatts), "");
        const Tcsc& t = *run.s.network->tcscList;
        EXPECT_EQ(t.mode, "X");
        EXPECT_EQ(t.alpha, c.limit * kDegree);
        EXPECT_NEAR(t.activePower * 100.0, c.carried, 0.01);
        int status = 0;
        ASSERT_EQ(run.s.EvaluateEquations(&status, 1), 0);
        for (int row = 1; row <= run.s.PowerFlowOrder(); ++row)
            EXPECT_NEAR(run.s.mismatch[row], 0.0, 1e-6) << row;
    }
}

// A network that solves at none of the device's angles (2,000 MW at bus 2):
// the reason names the device and its order, then what ended the first solve.
TEST(TcscSolves, OrderOnANetworkThatSolvesAtNoAngleNamesTheDeviceAndItsOrder) {
    CaseRun run(fixture("tcsc_order_on_an_overloaded_network.cdf"));
    const std::string reason = run.solve();
    EXPECT_EQ(reason.rfind("the network does not solve with the TCSC between buses 2 and 4 (order 50.00 MW), nor "
                           "with each held at the firing angles of its range: Newton-Raphson stalled", 0),
              0u)
        << reason;
}

// Orders that the device reaches only away from where its start leads: in
// series with line 4-3 the flow rises from 58.3 MW at 143 degrees to its peak
// near 144 degrees and falls through zero near 144.46 degrees, so 0 to 57.5 MW
// lie in a window a few hundredths of a degree wide past the peak, which a start
// at the lowest angle never finds; in parallel with line 1-2 current and angle
// orders stall from a flat start. Each is searched for along the firing-angle
// range and solves with its order met, inside the limits. An angle order of 0
// from ends at one voltage leaves the susceptance out of every flow equation at
// the start (a singular Jacobian); it is found the same way.
TEST(TcscSolves, OrderReachedAwayFromItsStartSolves) {
    struct Case {
        const char* fixture;
        const char* mode;
        double order;  // MW, kA or degrees
    };
    const Case cases[] = {
        {"tcsc_in_series_with_line.cdf", "P", 0.0},      {"tcsc_in_series_with_line.cdf", "P", 10.0},
        {"tcsc_in_series_with_line.cdf", "P", 30.0},     {"tcsc_in_series_with_line.cdf", "P", 57.5},
        {"tcsc_in_series_with_line.cdf", "P", -15.0},    {"tcsc_in_series_with_line.cdf", "P", -17.5},
        {"tcsc_in_series_with_line.cdf", "P", -30.0},    {"tcsc_in_series_with_line.cdf", "P", -32.5},
        {"tcsc_in_series_with_line.cdf", "D", -5.0},     {"tcsc_in_series_with_line.cdf", "D", -1.0},
        {"tcsc_in_series_with_line.cdf", "D", 0.5},      {"tcsc_in_series_with_line.cdf", "D", 0.0},
        {"tcsc_in_series_at_slack.cdf", "I", 0.45},
        {"tcsc_in_series_at_slack.cdf", "I", -0.5},      {"tcsc_parallel_to_line_at_slack.cdf", "I", 0.65},
        {"tcsc_parallel_to_line_at_slack.cdf", "I", 0.8}, {"tcsc_parallel_to_line_at_slack.cdf", "I", -1.05},
        {"tcsc_parallel_to_line_at_slack.cdf", "I", 2.0}, {"tcsc_parallel_to_line_at_slack.cdf", "D", 4.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " " + c.mode + " " + std::to_string(c.order));
        CaseRun run(fixture(c.fixture), {"-T1e-10"});
        ASSERT_EQ(solveOrder(run, c.mode, c.order), "");
        const Tcsc& t = *run.s.network->tcscList;
        EXPECT_EQ(t.mode, c.mode);
        EXPECT_GT(t.alpha, t.alphaMin);
        EXPECT_LT(t.alpha, t.alphaMax);
        const CarriedFlow carried = carriedFlow(t);
        if (std::string(c.mode) == "P") {
            EXPECT_NEAR(carried.p * 100.0, c.order, 1e-3);
        } else if (std::string(c.mode) == "I") {
            EXPECT_NEAR(carried.kiloamperes, std::fabs(c.order), 1e-3);
        } else {
            EXPECT_NEAR((t.fromBus->angle - t.toBus->angle) / kDegree, c.order, 1e-6);
        }
        EXPECT_EQ(run.bus(1)->angle, 0.0);  // the slack
        int status = 0;
        ASSERT_EQ(run.s.EvaluateEquations(&status, 1), 0);
        for (int row = 1; row <= run.s.PowerFlowOrder(); ++row) EXPECT_NEAR(run.s.mismatch[row], 0.0, 1e-9) << row;
    }
}

// Current orders within reach solve from a flat start and stay current orders.
// Each order is the current of a solved power order, so a solution is known to
// exist; on the device ending at the slack the current is mostly the reactive
// flow of its end above the slack's voltage, which a flat start has on the other
// side. Both signs of an order ask for the same size of current.
TEST(TcscSolves, CurrentOrderWithinReachSolves) {
    struct Case {
        const char* fixture;
        double megawatts;  // the power order whose current is ordered
    };
    const Case cases[] = {
        {"tcsc_in_series_at_slack.cdf", -18.6}, {"tcsc_in_series_at_slack.cdf", -20.0},
        {"tcsc_in_series_at_slack.cdf", -22.0}, {"tcsc_in_series_at_slack.cdf", -25.0},
        {"tcsc_in_series_at_slack.cdf", -28.0}, {"tcsc_in_series_at_slack.cdf", -29.9},
        {"tcsc_in_series_with_line.cdf", 60.0}, {"tcsc_in_series_with_line.cdf", 120.0},
        {"tcsc_in_series_with_line.cdf", 170.0}, {"tcsc_in_series_with_line.cdf", -50.0},
    };
    for (const Case& c : cases) {
        CaseRun power(fixture(c.fixture), {"-T1e-10"});
        ASSERT_EQ(solveOrder(power, "P", c.megawatts), "");
        const Tcsc& p = *power.s.network->tcscList;
        ASSERT_EQ(p.mode, "P");
        const double kiloamperes = std::fabs(p.current) * 100.0 / (std::sqrt(3.0) * p.fromBus->baseKv);
        for (const double order : {kiloamperes, -kiloamperes}) {
            SCOPED_TRACE(std::string(c.fixture) + " " + std::to_string(order) + " kA");
            CaseRun run(fixture(c.fixture), {"-T1e-10"});
            ASSERT_EQ(solveOrder(run, "I", order), "");
            const Tcsc& t = *run.s.network->tcscList;
            EXPECT_EQ(t.mode, "I");
            EXPECT_GT(t.alpha, t.alphaMin);
            EXPECT_LT(t.alpha, t.alphaMax);
            EXPECT_NEAR(carriedFlow(t).kiloamperes, kiloamperes, 1e-3);
            EXPECT_EQ(run.bus(1)->angle, 0.0);  // the slack
        }
    }
}

// Angle orders within reach solve from a flat start: the one across the device
// in series with line 4-3 reaches 0.93 to 6.3 degrees, the one ending at the
// slack 0.20 to 1.31 degrees.
TEST(TcscSolves, AngleOrderWithinReachSolves) {
    struct Case {
        const char* fixture;
        double degrees;
    };
    const Case cases[] = {
        {"tcsc_in_series_with_line.cdf", 1.5},
        {"tcsc_in_series_with_line.cdf", 5.0},
        {"tcsc_in_series_at_slack.cdf", 0.5},
        {"tcsc_in_series_at_slack.cdf", 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " " + std::to_string(c.degrees));
        CaseRun run(fixture(c.fixture), {"-T1e-10"});
        ASSERT_EQ(solveOrder(run, "D", c.degrees), "");
        const Tcsc& t = *run.s.network->tcscList;
        EXPECT_EQ(t.mode, "D");
        EXPECT_NEAR(t.fromBus->angle - t.toBus->angle, c.degrees * kDegree, 1e-10);
        EXPECT_EQ(run.bus(1)->angle, 0.0);  // the slack
        EXPECT_GT(t.alpha, t.alphaMin);
        EXPECT_LT(t.alpha, t.alphaMax);
    }
}


// A TCSC from bus 2 to the slack bus 1 in parallel with line 1-2: above its
// resonance the device is capacitive and the line inductive, so the pair
// circulates power and the device carries more than the 60 MW bus 2 draws, the
// more the closer its susceptance comes to the line's. Reactance orders solve
// from a flat start; the flows and firing angles they reach are the power orders
// this configuration can hold.
TEST(TcscSolves, ReactanceOrderInParallelWithALineSolves) {
    struct Case {
        double order;
        double megawatts;
        double degrees;
    };
    const Case cases[] = {{1.2, -89.82, 156.90}, {1.6, -110.01, 150.40}, {2.0, -154.92, 147.68}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        CaseRun run(fixture("tcsc_parallel_to_line_at_slack.cdf"), {"-T1e-10"});
        ASSERT_EQ(run.solve([&](Solver& s) { s.network->tcscList->order = c.order; }), "");
        const Tcsc& t = *run.s.network->tcscList;
        EXPECT_EQ(t.mode, "X");
        EXPECT_NEAR(t.activePower * 100.0, c.megawatts, 0.01);
        EXPECT_NEAR(t.alpha / kDegree, c.degrees, 0.01);
        EXPECT_EQ(run.bus(1)->angle, 0.0);  // the slack
        for (int row = 1; row <= run.s.PowerFlowOrder(); ++row) EXPECT_NEAR(run.s.mismatch[row], 0.0, 1e-9) << row;
    }
}

}  // namespace
