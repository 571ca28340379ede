/*
 * Checks how one call to CheckTransformerLimits changes a regulator and the bus it controls when a
 * tap, a phase angle or a regulated quantity reaches its limit, on small networks built by hand
 * and never solved. A table holds the start and expected values; the main test builds a fresh
 * network for each row, makes the call and compares types, values, voltage reference and counters.
 * Each row runs twice, because a continuation run must also write the variable that takes over a
 * matrix row into savedState. A second test puts two regulators on one bus.
 */
#include <gtest/gtest.h>

#include "hand_network.h"

namespace {

// Marks a savedState slot that nothing has written. No start value in the table equals it, so a
// stray write shows up as a mismatch.
constexpr double kUnset = -777.0;

// One regulator at bus "CTRL" (first row 1, so its voltage row is 2 and a single
// flow regulator's control row is 3), tap limits as turns ratios [0.9, 1.1], phase
// limits [-0.2, 0.3], band [0.95, 1.05] for voltage or flow. `other` adds a second
// regulator of that type at the same bus.
struct Case {
    const char* what;
    const char* type;
    const char* busType;
    const char* other;
    bool areaSlack;
    double tap, phase, flow, v;
    // Each flag sets one solver switch to 0. The rows that use them start at or past a limit and
    // expect nothing to change.
    bool tapLimitsOff, ltcControlOff, flowBandOff;
    // expected
    int result;
    const char* newType;
    const char* newBusType;
    double newTap, newPhase, newFlow, newV;
    // True when voltageBus must point at the bus itself, so its voltage is an unknown; false when
    // it must be null because a tap holds the voltage.
    bool voltageFree;
    int ltcChange, flowChange;
    // Each slot must receive the value of the variable that now owns the row. An R at its limit
    // frees the voltage, so slot 2 gets 1.0; an RV that starts holding the voltage puts its tap
    // 1.02 there; an RP at its limit puts its flow 0.4 in slot 3.
    double savedVoltageRow, savedControlRow;
};

// The tap is the reciprocal of the turns ratio, so the smaller ratio 0.9 gives the upper tap,
// about 1.111, and 1.1 gives the lower one, about 0.909.
const double kHi = 1.0 / 0.9;
const double kLo = 1.0 / 1.1;

const Case kCases[] = {
    {"R near upper tap", "R", "BT", "", false, kHi - 5e-6, 0, 0, 1.0, false, false, false,  //
     1, "TR", "B", kHi, 0, 0, 1.0, true, -1, 0, 1.0, kUnset},
    {"R near lower tap", "R", "BT", "", false, kLo + 5e-6, 0, 0, 1.0, false, false, false,  //
     1, "TR", "B", kLo, 0, 0, 1.0, true, -1, 0, 1.0, kUnset},
    {"R inside", "R", "BT", "", false, 1.0, 0, 0, 1.0, false, false, false,  //
     0, "R", "BT", 1.0, 0, 0, 1.0, false, 0, 0, kUnset, kUnset},
    {"R with tap limits off", "R", "BT", "", false, kHi, 0, 0, 1.0, true, false, false,  //
     0, "R", "BT", kHi, 0, 0, 1.0, false, 0, 0, kUnset, kUnset},
    {"R, bus is its area's slack", "R", "BTA", "", true, kHi, 0, 0, 1.0, false, false, false,  //
     1, "TR", "BA", kHi, 0, 0, 1.0, true, -1, 0, 1.0, kUnset},
    {"R beside a band regulator", "R", "BT", "RV", false, kHi, 0, 0, 1.0, false, false, false,  //
     1, "TR", "BR", kHi, 0, 0, 1.0, true, -1, 0, 1.0, kUnset},
    {"R beside another R", "R", "BT", "R", false, kHi, 0, 0, 1.0, false, false, false,  //
     1, "TR", "BT", kHi, 0, 0, 1.0, false, -1, 0, kUnset, kUnset},
    {"RV at the upper band edge", "RV", "BR", "", false, 1.02, 0, 0, 1.05, false, false, false,  //
     1, "R", "BT", 1.02, 0, 0, 1.05, false, 0, 0, 1.02, kUnset},
    {"RV below the band", "RV", "BR", "", false, 1.02, 0, 0, 0.94, false, false, false,  //
     1, "R", "BT", 1.02, 0, 0, 0.95, false, 0, 0, 1.02, kUnset},
    {"RV at a bus already held by a tap", "RV", "BT", "R", false, 1.02, 0, 0, 1.06, false, false, false,  //
     1, "R", "BT", 1.02, 0, 0, 1.05, false, 0, 0, kUnset, kUnset},
    {"RV with transformer control off", "RV", "BR", "", false, 1.02, 0, 0, 1.06, false, true, false,  //
     0, "RV", "BR", 1.02, 0, 0, 1.06, true, 0, 0, kUnset, kUnset},
    {"RP above its phase range", "RP", "B", "", false, 1.0, 0.35, 0.4, 1.0, false, false, false,  //
     1, "TP", "B", 1.0, 0.3, 0.4, 1.0, true, 0, -1, kUnset, 0.4},
    {"RP exactly on its lower limit", "RP", "B", "", false, 1.0, -0.2, 0.4, 1.0, false, false, false,  //
     1, "TP", "B", 1.0, -0.2, 0.4, 1.0, true, 0, -1, kUnset, 0.4},
    {"RQ out of taps", "RQ", "B", "", false, kLo, 0, 0.4, 1.0, false, false, false,  //
     1, "TQ", "B", kLo, 0, 0.4, 1.0, true, 0, -1, kUnset, 0.4},
    {"RM at its band edge", "RM", "B", "", false, 1.0, 0.1, 1.07, 1.0, false, false, false,  //
     1, "RP", "B", 1.0, 0.1, 1.05, 1.0, true, 0, 0, kUnset, 0.1},
    {"RM with flow bands off", "RM", "B", "", false, 1.0, 0.1, 1.07, 1.0, false, false, true,  //
     0, "RM", "B", 1.0, 0.1, 1.07, 1.0, true, 0, 0, kUnset, kUnset},
    {"RN below its band", "RN", "B", "", false, 0.98, 0, 0.9, 1.0, false, false, false,  //
     1, "RQ", "B", 0.98, 0, 0.95, 1.0, true, 0, 0, kUnset, 0.98},
    {"TR stays", "TR", "B", "", false, kHi, 0, 0, 1.0, false, false, false,  //
     0, "TR", "B", kHi, 0, 0, 1.0, true, 0, 0, kUnset, kUnset},
};

TEST(TransformerLimits, RegulatorRules) {
    for (bool continuation : {false, true}) {
        for (const Case& c : kCases) {
            HandNetwork n;
            Solver& s = n.solver;
            s.continuationRun = continuation ? 1 : 0;
            // Plain runs leave the vector empty; continuation runs need slots up to row 3 at
            // least.
            s.savedState.assign(continuation ? 20 : 0, kUnset);
            // Starting at 4 lets a decrement show without the counters reaching zero.
            s.ltcCount = s.flowRegulatorCount = 4;
            s.tapLimits = c.tapLimitsOff ? 0 : 1;
            s.ltcVoltageControl = c.ltcControlOff ? 0 : 1;
            s.flowBandLimits = c.flowBandOff ? 0 : 1;
            Bus* controlled = n.bus(1, "CTRL", c.busType, "", 1);
            // First row 10 keeps this bus's rows apart from rows 2 and 3, which the test inspects.
            Bus* far = n.bus(2, "FAR", "BQS", "V", 10);
            controlled->voltage = c.v;
            // A 'T' in the bus type means a tap already holds the voltage, so the start state must
            // have no voltage bus, or type and pointer would disagree.
            controlled->voltageBus = std::string(c.busType).find('T') != std::string::npos ? nullptr : controlled;
            if (c.areaSlack) controlled->area = n.area(1, controlled);
            if (*c.other != '\0') {
                // The neighbour has tap 1.0 and a band of 0.9 to 1.1, wide enough for every
                // voltage used with it, so only the regulator under test reaches a limit.
                Branch* second = n.branch(far, controlled, c.other);
                second->controlMin = 0.9;
                second->controlMax = 1.1;
                second->quantityMin = 0.9;
                second->quantityMax = 1.1;
                second->tap = 1.0;
                n.regulates(second, controlled);
            }
            Branch* regulator = n.branch(far, controlled, c.type);
            // The same two fields hold phase limits for types with P or M and turns ratios for the
            // others.
            regulator->controlMin = std::string(c.type).find_first_of("PM") != std::string::npos ? -0.2 : 0.9;
            regulator->controlMax = std::string(c.type).find_first_of("PM") != std::string::npos ? 0.3 : 1.1;
            regulator->quantityMin = 0.95;
            regulator->quantityMax = 1.05;
            regulator->tap = c.tap;
            regulator->phase = c.phase;
            regulator->flowTarget = c.flow;
            n.regulates(regulator, controlled);
            SCOPED_TRACE(std::string(c.what) + (continuation ? " (continuation)" : ""));
            EXPECT_EQ(s.CheckTransformerLimits(), c.result);
            EXPECT_EQ(regulator->type, c.newType);
            EXPECT_EQ(controlled->type, c.newBusType);
            EXPECT_DOUBLE_EQ(regulator->tap, c.newTap);
            EXPECT_DOUBLE_EQ(regulator->phase, c.newPhase);
            EXPECT_DOUBLE_EQ(regulator->flowTarget, c.newFlow);
            EXPECT_DOUBLE_EQ(controlled->voltage, c.newV);
            EXPECT_EQ(controlled->voltageBus, c.voltageFree ? controlled : nullptr);
            EXPECT_EQ(s.ltcCount, 4 + c.ltcChange);
            EXPECT_EQ(s.flowRegulatorCount, 4 + c.flowChange);
            // The empty check keeps plain runs from indexing a vector without elements.
            auto saved = [&](int row) { return s.savedState.empty() ? kUnset : s.savedState[row]; };
            EXPECT_DOUBLE_EQ(saved(2), continuation ? c.savedVoltageRow : kUnset);
            EXPECT_DOUBLE_EQ(saved(3), continuation ? c.savedControlRow : kUnset);
        }
    }
}

// Both tap changers of one bus reach their limits in one call: the first leaves the
// bus held by the other, the second frees it.
TEST(TransformerLimits, EveryRegulatorIsExaminedInOneCall) {
    HandNetwork n;
    Bus* controlled = n.bus(1, "CTRL", "BT");
    Bus* far = n.bus(2, "FAR", "BQS", "V");
    controlled->voltageBus = nullptr;
    // One tap starts on each end of the range, so both limits are met in the same call.
    for (double tap : {kHi, kLo}) {
        Branch* regulator = n.branch(far, controlled, "R");
        regulator->controlMin = 0.9;
        regulator->controlMax = 1.1;
        regulator->tap = tap;
        n.regulates(regulator, controlled);
    }
    // Must equal the number of R regulators built above, since the call is expected to bring it
    // down to exactly 0.
    n.solver.ltcCount = 2;
    EXPECT_EQ(n.solver.CheckTransformerLimits(), 1);
    EXPECT_EQ(n.solver.ltcCount, 0);
    EXPECT_EQ(controlled->type, "B");
    EXPECT_EQ(controlled->voltageBus, controlled);
    EXPECT_EQ(n.solver.CheckTransformerLimits(), 0);  // one way only
}

}  // namespace
