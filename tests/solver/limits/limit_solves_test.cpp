#include <gtest/gtest.h>

#include <cmath>

#include "case_run.h"

namespace {

// Slack 1, generator 2 holding 1.05 with the given reactive limits, load 3.
std::vector<CdfBus> threeBuses(double qMaxMvar, int generatorType = 2, double generatorMvar = 0.0) {
    return {
        {1, "SLACK", 3, 1.0, 0, 0, 0, 0, 0, 1.0, 0, 0},
        {2, "GEN", generatorType, 1.05, 0, 0, 0, 80, generatorMvar, 1.05, qMaxMvar, -qMaxMvar},
        {3, "LOAD", 0, 1.0, 0, 150, 90, 0, 0},
    };
}

const std::vector<CdfBranch> kThreeLines = {{1, 2, 0.01, 0.10}, {2, 3, 0.01, 0.12}, {1, 3, 0.02, 0.25}};

TEST(LimitSolves, GeneratorBeyondItsReactiveLimitHoldsTheLimit) {
    // With room to spare the generator holds 1.05 and needs more than 20 MVAr.
    CaseRun roomy(writeTempFile("three_roomy.cdf", cdfText(threeBuses(500), kThreeLines)), {"-T1e-9"});
    ASSERT_EQ(roomy.solve(), "");
    Bus* free = roomy.bus(2);
    EXPECT_EQ(free->state, "V");
    EXPECT_DOUBLE_EQ(free->voltage, 1.05);
    ASSERT_GT(free->reactiveGeneration, 0.2);

    // At 20 MVAr it sits on the limit with its voltage below the set point.
    CaseRun limited(writeTempFile("three_limited.cdf", cdfText(threeBuses(20), kThreeLines)), {"-T1e-9"});
    ASSERT_EQ(limited.solve(), "");
    Bus* gen = limited.bus(2);
    EXPECT_EQ(gen->state, "Q");
    EXPECT_DOUBLE_EQ(gen->reactiveGeneration, 0.2);
    EXPECT_LT(gen->voltage, 1.05);
    EXPECT_DOUBLE_EQ(gen->heldValue, 1.05);

    // The same as a load bus injecting 20 MVAr.
    CaseRun asLoadBus(writeTempFile("three_pq.cdf", cdfText(threeBuses(0, 0, 20), kThreeLines)), {"-T1e-9"});
    ASSERT_EQ(asLoadBus.solve(), "");
    for (int number : {1, 2, 3}) {
        EXPECT_NEAR(limited.bus(number)->voltage, asLoadBus.bus(number)->voltage, 1e-6) << number;
        EXPECT_NEAR(limited.bus(number)->angle, asLoadBus.bus(number)->angle, 1e-6) << number;
    }
}

TEST(LimitSolves, TapChangerDrivenPastItsRangeEndsOnItsLimit) {
    // A tap changer between 2 and 3 asked to hold bus 3 at 1.20: out of reach.
    std::vector<CdfBranch> branches = {{1, 2, 0.01, 0.10}, {1, 3, 0.02, 0.25}};
    CdfBranch ltc{2, 3, 0.0, 0.08, 0.0, 2, 3, 1.0, 0.9, 1.1, 1.2, 1.2};
    branches.push_back(ltc);
    CaseRun run(writeTempFile("ltc.cdf", cdfText(threeBuses(500), branches)));
    ASSERT_EQ(run.solve(), "");
    const Branch* regulator = nullptr;
    for (Branch* b = run.s.network->branchList; b != nullptr; b = b->next)
        if (b->controlledBus != nullptr) regulator = b;
    ASSERT_NE(regulator, nullptr);
    EXPECT_EQ(regulator->type, "TR");
    const double lo = 1.0 / regulator->controlMax, hi = 1.0 / regulator->controlMin;
    EXPECT_TRUE(regulator->tap == lo || regulator->tap == hi) << regulator->tap;
    EXPECT_EQ(run.bus(3)->type, "B");
    EXPECT_LT(run.bus(3)->voltage, 1.2);
    EXPECT_EQ(run.s.ltcCount, 0);
}

// A detailed generator (file -3) at bus 2 that meets its armature-current or EMF
// limit before its reactive limit holds that limit and lets its voltage go.
TEST(LimitSolves, DetailedGeneratorHoldsItsMachineLimit) {
    struct Case {
        const char* record;
        const char* state;
        bool current;  // else EMF
        double limit;
    };
    const Case cases[] = {
        {"2 GEN 0.0 1.2 0.8 0.9 0 0", "I", true, 0.9},
        {"2 GEN 0.0 1.2 0.8 5 1.3 0", "E", false, 1.3},
        {"2 GEN 0.0 1.2 0.8 5 9 0", "V", false, 0.0},  // limits out of reach
    };
    const std::string casePath = writeTempFile("machine.cdf", cdfText(threeBuses(500), kThreeLines));
    for (const Case& c : cases) {
        CaseRun run(casePath, {"-3" + writeTempFile("machine.3", std::string(c.record) + "\n")});
        ASSERT_EQ(run.solve(), "") << c.record;
        Bus* gen = run.bus(2);
        ASSERT_NE(gen->generator, nullptr);
        EXPECT_EQ(gen->state, c.state) << c.record;
        if (std::string(c.state) == "V") {
            EXPECT_DOUBLE_EQ(gen->voltage, 1.05);
            continue;
        }
        EXPECT_LT(gen->voltage, 1.05) << c.record;
        EXPECT_DOUBLE_EQ(c.current ? gen->generator->ia : gen->generator->eq, c.limit) << c.record;
        // The machine's own current agrees with what the bus delivers.
        const double s = std::hypot(gen->activeGeneration, gen->reactiveGeneration);
        EXPECT_NEAR(gen->generator->ia, s / gen->voltage, 1e-4) << c.record;
    }
}

TEST(LimitSolves, SwitchedShuntStepsUntilTheVoltageIsInItsBand) {
    // A light generator: bus 3 sags well below 0.95 without its shunt.
    CaseRun bare(writeTempFile("shunt_bare.cdf", cdfText(threeBuses(10), kThreeLines)));
    ASSERT_EQ(bare.solve(), "");
    const double sagged = bare.bus(3)->voltage;

    CaseRun run(writeTempFile("shunt.cdf", cdfText(threeBuses(10), kThreeLines)));
    const double vMin = sagged + 0.02, vMax = sagged + 0.06;
    ASSERT_EQ(run.solve([&](Solver& s) { makeSwitchedShunt(s, vMin, vMax); }), "");
    Bus* shunt = run.bus(3);
    EXPECT_EQ(shunt->state, "X");
    EXPECT_GT(shunt->voltage, vMin);
    EXPECT_LT(shunt->voltage, vMax);
    EXPECT_GE(shunt->shuntStepsOn, 1);
    EXPECT_NEAR(shunt->shuntB, 0.02 + 0.1 * shunt->shuntStepsOn, 1e-12);

    // A band just out of reach: every step goes in, none beyond, and the bus stops
    // stepping. (The voltage with all four steps in service sets the band.)
    std::vector<CdfBus> allIn = threeBuses(10);
    allIn[2].shuntB = 0.42;
    CaseRun full(writeTempFile("shunt_full.cdf", cdfText(allIn, kThreeLines)));
    ASSERT_EQ(full.solve(), "");
    const double highest = full.bus(3)->voltage;
    CaseRun unreachable(writeTempFile("shunt_far.cdf", cdfText(threeBuses(10), kThreeLines)));
    ASSERT_EQ(unreachable.solve([&](Solver& s) { makeSwitchedShunt(s, highest + 0.005, highest + 0.05); }), "");
    Bus* exhausted = unreachable.bus(3);
    EXPECT_EQ(exhausted->state, "m");
    EXPECT_EQ(exhausted->shuntStepsOn, 4);
    EXPECT_NEAR(exhausted->shuntB, 0.02 + 0.4, 1e-12);
}

// Two generators next to each other with opposing set points and tight limits:
// each limit switch tempts the other back. The run ends within its iteration
// limit, solved or with a reason.
TEST(LimitSolves, OpposingGeneratorsNeverLoop) {
    std::vector<CdfBus> buses = {
        {1, "SLACK", 3, 1.0, 0, 0, 0, 0, 0, 1.0, 0, 0},
        {2, "HIGH", 2, 1.08, 0, 0, 0, 50, 0, 1.08, 5, -5},
        {3, "LOW", 2, 0.94, 0, 0, 0, 50, 0, 0.94, 5, -5},
        {4, "LOAD", 0, 1.0, 0, 100, 40},
    };
    std::vector<CdfBranch> branches = {{1, 2, 0.01, 0.1}, {2, 3, 0.001, 0.01}, {3, 4, 0.01, 0.1}, {1, 4, 0.02, 0.2}};
    const std::string path = writeTempFile("oscillation.cdf", cdfText(buses, branches));
    for (const char* limit : {"-M50", "-M5"}) {
        CaseRun run(path, {limit});
        std::string reason = run.solve();
        if (!reason.empty()) continue;  // failing with a reason is fine
        for (int number : {2, 3}) {
            Bus* g = run.bus(number);
            const bool holds = g->state == "V" && g->reactiveGeneration <= 0.05 + 1e-9 &&
                               g->reactiveGeneration >= -0.05 - 1e-9;
            const bool atLimit = g->state == "Q" && ((g->reactiveGeneration == 0.05 && g->voltage <= g->heldValue) ||
                                                     (g->reactiveGeneration == -0.05 && g->voltage >= g->heldValue));
            EXPECT_TRUE(holds || atLimit) << limit << " bus " << number;
        }
    }
}

}  // namespace

namespace {

// The tap limits of a tap changer divide the tap tests: a limit of 0 is refused
// when the case is read (a negative one takes the reader's default, equal ones
// make a fixed transformer).
TEST(LimitSolves, TapChangerWithoutPositiveTapLimitsIsRefused) {
    struct Case {
        double tapMin, tapMax;
        const char* reason;  // "" = solves
    };
    const Case cases[] = {{0.0, 1.1, "tap limits must be above 0"},
                          {-1.0, 1.1, ""},
                          {0.0, 0.0, ""},
                          {0.9, 1.1, ""}};
    for (const Case& c : cases) {
        std::vector<CdfBranch> branches = {{1, 2, 0.01, 0.10}, {1, 3, 0.02, 0.25}};
        branches.push_back({2, 3, 0.0, 0.08, 0.0, 2, 3, 1.0, c.tapMin, c.tapMax, 1.0, 1.0});
        CaseRun run(writeTempFile("tap_limits.cdf", cdfText(threeBuses(500), branches)));
        std::string reason = run.solve();
        if (*c.reason == '\0')
            EXPECT_EQ(reason, "") << c.tapMin << " " << c.tapMax;
        else
            EXPECT_NE(reason.find(c.reason), std::string::npos) << c.tapMin << " " << c.tapMax << ": " << reason;
    }
}

}  // namespace

namespace {

// Generator 2 regulating load bus 3 at 1.00: with room it holds bus 3 there; at
// its limit bus 3's voltage goes free below the set point and the generator sits
// on the limit.
TEST(LimitSolves, RemoteRegulationHoldsOrReleasesTheRegulatedBus) {
    struct Case {
        double qMaxMvar;
        const char* state;
    };
    for (const Case& c : {Case{500, "V"}, Case{20, "Q"}}) {
        std::vector<CdfBus> buses = threeBuses(c.qMaxMvar);
        buses[1].desiredV = 1.0;
        buses[1].remoteBus = 3;
        CaseRun run(writeTempFile("remote.cdf", cdfText(buses, kThreeLines)));
        ASSERT_EQ(run.solve(), "") << c.qMaxMvar;
        Bus* gen = run.bus(2);
        Bus* regulated = run.bus(3);
        EXPECT_EQ(gen->type, "BG");
        EXPECT_EQ(gen->state, c.state);
        if (std::string(c.state) == "V") {
            EXPECT_DOUBLE_EQ(regulated->voltage, 1.0);
            EXPECT_LT(gen->reactiveGeneration, c.qMaxMvar / 100.0);
            EXPECT_EQ(regulated->voltageBus, nullptr);
        } else {
            EXPECT_DOUBLE_EQ(gen->reactiveGeneration, c.qMaxMvar / 100.0);
            EXPECT_LT(regulated->voltage, 1.0);
            EXPECT_DOUBLE_EQ(regulated->heldValue, 1.0);
            EXPECT_EQ(regulated->voltageBus, regulated);
            EXPECT_DOUBLE_EQ(regulated->regulatorShare, 0.0);
        }
    }
}

}  // namespace

namespace {

// Load bus 3 as a voltage-limited bus (type 1) with a band: inside it the bus
// keeps its reactive injection; below it the voltage is held on the lower edge
// and the injection becomes whatever that takes.
TEST(LimitSolves, VoltageLimitedBusHoldsItsBandEdge) {
    struct Case {
        double vMin;
        const char* state;
    };
    for (const Case& c : {Case{0.80, "Q"}, Case{0.99, "V"}}) {
        std::vector<CdfBus> buses = threeBuses(500);
        buses[2].type = 1;
        buses[2].genMvar = 5;
        buses[2].qMaxMvar = 1.05;  // the voltage band of a type-1 card
        buses[2].qMinMvar = c.vMin;
        CaseRun run(writeTempFile("band.cdf", cdfText(buses, kThreeLines)));
        ASSERT_EQ(run.solve(), "") << c.vMin;
        Bus* bus = run.bus(3);
        EXPECT_EQ(bus->state, c.state) << c.vMin;
        if (std::string(c.state) == "Q") {
            EXPECT_DOUBLE_EQ(bus->reactiveGeneration, 0.05);
            EXPECT_GT(bus->voltage, c.vMin);
        } else {
            EXPECT_DOUBLE_EQ(bus->voltage, c.vMin);
            EXPECT_GT(bus->reactiveGeneration, 0.05);  // it took more injection to lift the voltage
        }
    }
}

}  // namespace
