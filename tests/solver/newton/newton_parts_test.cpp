// The smaller parts of the base case: the largest-mismatch search, the
// load-model refit, and the bus step's clamps, floors and back-offs.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "run_support.h"

namespace {

using testing_support::InProcessRun;

// MaxAbsMismatch is called on the class without a Solver object, so plain arrays are enough. A NaN
// has to win over larger finite entries that follow it, as in {1, NaN, 5}, which gives index 2;
// among several NaNs the first one wins.
TEST(MaxAbsMismatch, FindsTheFirstLargestMagnitudeAndTreatsNanAsLargest) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::vector<double> values;  // entries 1..n
        double expected;
        int expectedIndex;  // 99 = left untouched
    };
    // An empty range returns -0.1 and leaves the index alone, which keeps it distinct from an
    // all-zero range, where the result is 0.0 at index 1.
    const Case cases[] = {
        {{}, -0.1, 99},
        {{0.0, 0.0}, 0.0, 1},
        {{0.5, -2.0, 1.0}, 2.0, 2},
        {{-3.0, 3.0}, 3.0, 1},  // ties go to the first
        {{1.0, nan, 5.0}, nan, 2},
        {{5.0, 1.0, nan, nan}, nan, 3},
    };
    for (const Case& c : cases) {
        // The entries under test start at slot 1. Slot 0 holds 123.0, larger than any finite entry
        // in the cases, so a search that started one slot too early would return it and fail.
        std::vector<double> v{123.0};
        v.insert(v.end(), c.values.begin(), c.values.end());
        int index = 99;
        const double got = Solver::MaxAbsMismatch(v.data(), static_cast<int>(c.values.size()), &index);
        // NaN compares unequal even to itself, so EXPECT_EQ could not confirm a NaN result.
        if (std::isnan(c.expected)) EXPECT_TRUE(std::isnan(got));
        else EXPECT_EQ(got, c.expected);
        EXPECT_EQ(index, c.expectedIndex);
    }
}

// With share f, exponent a and voltage V, the expected power coefficient is f * load / (f * V^a +
// (1 - f) * V^2), and the impedance coefficient has 1 - f on top. For load 0.6, f = 0.5, a = 0 and
// V = 0.9 both are 0.3 / 0.905 = 0.3315, and 0.3315 + 0.3315 * 0.81 gives 0.6 back. When exponent
// and impedance are both zero the share is ignored and the whole load is constant power, as in the
// first case.
TEST(RescaleLoadModel, ReproducesTheGivenLoadAtThePresentVoltageKeepingTheSplit) {
    struct Case {
        double given, exponent, impedance, share, voltage;
        double power, impedanceAfter;  // expected coefficients
    };
    const Case cases[] = {
        {0.8, 0.0, 0.0, 0.0, 0.93, 0.8, 0.0},                // constant power: power part = load
        {0.8, 1.5, 0.0, 0.4, 1.0, 0.32, 0.48},               // at V = 1 the split is f and 1 - f
        {0.0, 1.5, 0.0, 0.4, 0.97, 0.0, 0.0},                // no load: both zero
        {0.6, 0.0, 0.2, 0.5, 0.9, 0.5 * 0.6 / (0.81 * 0.5 + 0.5), 0.5 * 0.6 / (0.81 * 0.5 + 0.5)},
        {1.0, 2.0, 0.1, 0.3, 0.95, 0.3 / (0.9025 * 0.7 + 0.9025 * 0.3), 0.7 / 0.9025},
    };
    for (const Case& c : cases) {
        InProcessRun run(FIXTURE_DIR "/two_bus_editor.cdf", {"-I"});
        run.prepare();
        Bus* bus = run.bus(2);
        bus->loadP0 = c.given;
        // The reactive load is half the active one with the same parameters, so a mix-up of the P
        // and Q fields shows up in the last check.
        bus->loadQ0 = c.given / 2;
        bus->loadExponentP = bus->loadExponentQ = c.exponent;
        bus->loadImpedanceP = bus->loadImpedanceQ = c.impedance;
        // Before the call these fields hold the share of the load that follows the exponent; after
        // it they hold the fitted coefficient. The meaning changes in place, so the inputs must be
        // set again before another refit.
        bus->loadPowerP = bus->loadPowerQ = c.share;
        bus->voltage = c.voltage;
        run.solver.RescaleLoadModel();
        EXPECT_NEAR(bus->loadPowerP, c.power, 1e-12);
        EXPECT_NEAR(bus->loadImpedanceP, c.impedanceAfter, 1e-12);
        const double V = c.voltage;
        EXPECT_NEAR(bus->loadPowerP * std::pow(V, c.exponent) + bus->loadImpedanceP * V * V, c.given, 1e-12);
        EXPECT_NEAR(bus->loadPowerQ * std::pow(V, c.exponent) + bus->loadImpedanceQ * V * V, c.given / 2, 1e-12);
    }
}

// The bus step on the two-area fixture: each case sets a state, applies tries
// with the given factors to one unknown, and checks the variable it moves.
TEST(ApplyBusStep, ClampsFloorsAndBackOffs) {
    // The variable moves by factor * correction, so a factor of -1.0 subtracts the correction.
    // Later factors are added to the same step: {-1.0, 0.5} takes back half of the first try.
    struct Case {
        const char* what;
        std::function<void(InProcessRun&)> setup;
        std::function<int(InProcessRun&)> row;  // the unknown moved
        double correction;
        std::vector<double> factors;  // try 0 first
        int clampAllowed;
        std::function<double(InProcessRun&)> value;
        double expected;
    };
    auto busRow = [](int number, int offset) {
        // The offset selects an unknown within the rows of a bus. At offset 1 the same kind of row
        // stands for the voltage at bus 2, the reactive output at generator 3 while it holds its
        // voltage, and the tap at bus 6.
        return [=](InProcessRun& r) { return r.solver.busIndex[r.bus(number)->index] + offset; };
    };
    auto tapOf = [](int from, int to) {
        return [=](InProcessRun& r) {
            for (Branch* b = r.solver.network->branchList; b; b = b->next)
                if (b->fromBus->number == from && b->toBus->number == to) return b->tap;
            // No expected tap is zero, so a branch that is not found fails the check.
            return 0.0;
        };
    };
    auto voltage = [](int number) { return [=](InProcessRun& r) { return r.bus(number)->voltage; }; };
    auto qg = [](int number) { return [=](InProcessRun& r) { return r.bus(number)->reactiveGeneration; }; };
    auto nothing = [](InProcessRun&) {};
    // Clamping changes the stored value but not the running one. Bus 2 starts at 1.0, so a
    // correction of 1.5 leads to -0.5, stored as 1e-5; the factor 0.5 then adds 0.75 to -0.5 and
    // gives 0.25. Likewise generator 3 runs from 0 to 2.0, is stored as 1.0, and comes back to 2.0
    // - 1.5 = 0.5. The tap starts at 1/0.98, and its clamped case stops 5e-6 above the limit
    // 1/1.1, close enough to be set to it.
    const Case cases[] = {
        {"a voltage stepped below zero floors at 1e-5", nothing, busRow(2, 1), 1.5, {-1.0}, 1, voltage(2), 1e-5},
        {"the next try continues from the running value, not the floor", nothing, busRow(2, 1), 1.5, {-1.0, 0.5}, 1,
         voltage(2), 0.25},
        {"held reactive output clamps at its upper limit", nothing, busRow(3, 1), -2.0, {-1.0}, 1, qg(3), 1.0},
        {"without clamping it runs past the limit", nothing, busRow(3, 1), -2.0, {-1.0}, 0, qg(3), 2.0},
        {"a later try brings it back inside", nothing, busRow(3, 1), -2.0, {-1.0, 0.75}, 1, qg(3), 0.5},
        {"released generator at its upper limit: the voltage is pinned at its set point",
         [](InProcessRun& r) {
             Bus* b = r.bus(3);
             b->state = "Q";
             b->reactiveGeneration = b->qMaxEffective = 1.0;
             // Starting at the set point of 1.02, the step of +0.05 would give 1.07. The voltage
             // is held at 1.02 instead, because the generator is at its upper limit.
             b->voltage = b->heldValue;
         },
         busRow(3, 1), -0.05, {-1.0}, 1, voltage(3), 1.02},
        {"released at the limit, moving away from the set point is free",
         [](InProcessRun& r) {
             Bus* b = r.bus(3);
             b->state = "Q";
             b->reactiveGeneration = b->qMaxEffective = 1.0;
             // This is the same state as in the case before with the correction's sign reversed,
             // so the voltage falls freely from 1.02 to 0.97.
             b->voltage = b->heldValue;
         },
         busRow(3, 1), 0.05, {-1.0}, 1, voltage(3), 0.97},
        {"a limit bus holding its voltage moves its reactive output, clamped at its limit",
         [](InProcessRun& r) {
             r.solver.zBusLimits = 1;
             Bus* b = r.bus(2);
             b->type = "BZ";
             // State "V" makes the row stand for the reactive output instead of the voltage: 0 +
             // 0.5 is cut to the limit of 0.3.
             b->state = "V";
             b->reactiveGeneration = 0.0;
             b->qMax = 0.3;
             b->qMin = -0.3;
         },
         busRow(2, 1), -0.5, {-1.0}, 1, qg(2), 0.3},
        {"a released limit bus moves its voltage, its output following the susceptance",
         [](InProcessRun& r) {
             Bus* b = r.bus(2);
             b->type = "BZ";
             b->state = "";
             b->voltage = b->heldValue = 1.0;
             // The output is susceptance times voltage squared at the new voltage, 0.5 * 1.02 *
             // 1.02 = 0.5202. The limits of +/-10 set below keep clamping out of the result.
             b->limitSusceptance = 0.5;
             b->qMax = 10.0;
             b->qMin = -10.0;
         },
         busRow(2, 1), -0.02, {-1.0}, 1, qg(2), 0.5 * 1.02 * 1.02},
        {"a tap within the margin of its limit lands on it", nothing, busRow(6, 1), 1.0 / 0.98 - 1.0 / 1.1 - 5e-6,
         {-1.0}, 1, tapOf(2, 6), 1.0 / 1.1},
        {"a tap beyond its limit without clamping", nothing, busRow(6, 1), 1.0 / 0.98 - 0.85, {-1.0}, 0,
         tapOf(2, 6), 0.85},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InProcessRun run(FIXTURE_DIR "/two_area_controls.cdf", {"-I"});
        run.prepare();
        Solver& s = run.solver;
        std::fill(s.step.begin(), s.step.end(), 0.0);
        // This call has to come while the step vector is all zero, so that it moves no variable,
        // and before setup, which places its own limits and states on top.
        s.ApplyBusStep(-1.0, 0, 1, 1);  // effective limits of the start state
        c.setup(run);
        s.step[c.row(run)] = c.correction;
        // The try number matters as well as the factor: try 0 begins a step from the present
        // state, and later tries continue from the running values it left.
        for (size_t k = 0; k < c.factors.size(); ++k) s.ApplyBusStep(c.factors[k], static_cast<int>(k), c.clampAllowed, 1);
        EXPECT_NEAR(c.value(run), c.expected, 1e-12);
    }
}

// Generator 4 regulates bus 5 remotely: after every try of a step, each
// remote-regulating generator that holds its voltage takes its share of the
// regulated bus's reactive power, and one released at a limit does not.
TEST(ApplyBusStep, RemoteRegulatorsHoldingTheirVoltageTakeTheirShare) {
    struct Case {
        const char* what;
        const char* state;          // of generator 4
        std::vector<double> factors;  // try 0 first
        bool shares;
    };
    const Case cases[] = {
        {"holding its voltage", "V", {-1.0}, true},
        {"holding it, on a later try of the step", "V", {-1.0, 0.5}, true},
        {"released at a reactive limit", "Q", {-1.0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InProcessRun run(FIXTURE_DIR "/two_area_controls.cdf", {"-I"});
        run.prepare();
        Solver& s = run.solver;
        Bus* gen = run.bus(4);
        Bus* regulated = run.bus(5);
        // These three checks guard the fixture: without remote control between generator 4 and bus
        // 5 the share would not be computed, and the released case would pass for the wrong
        // reason.
        ASSERT_TRUE(s.remoteVoltageControl);
        ASSERT_EQ(gen->voltageBus, regulated);
        ASSERT_NE(gen->type.find('G'), std::string::npos);
        gen->state = c.state;
        // Limits this wide keep clamping from hiding the share.
        gen->qMaxEffective = gen->qMax = 5.0;
        gen->qMinEffective = gen->qMin = -5.0;
        regulated->regulatorShare = 1.0;
        gen->regulatorShare = 0.6;
        // 0.123 is a marker: if it is still there after the tries, the share was not written.
        gen->sharedQ = gen->reactiveGeneration = 0.123;
        std::fill(s.step.begin(), s.step.end(), 0.0);
        // The correction is on the regulated bus alone and the generator's own entries stay zero,
        // so a change in its output comes through the sharing.
        s.step[s.busIndex[regulated->index] + 1] = -0.5;
        for (size_t k = 0; k < c.factors.size(); ++k) s.ApplyBusStep(c.factors[k], static_cast<int>(k), 1, 1);
        if (c.shares) {
            EXPECT_DOUBLE_EQ(gen->sharedQ, regulated->regulatedQ * gen->regulatorShare);
            EXPECT_DOUBLE_EQ(gen->reactiveGeneration, gen->sharedQ);
        } else {
            EXPECT_EQ(gen->sharedQ, 0.123);
        }
    }
}

}  // namespace
