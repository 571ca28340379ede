/*
 * Checks the state changes CheckVoltageLimits makes, one call at a time, on hand-built buses. The
 * first half covers voltage-limited buses, which move between holding reactive injection, voltage,
 * armature current or EMF; a table gives the start, the expected result and what a continuation
 * run writes to savedState. The second half covers switched shunts, whose steps sit at another bus
 * than the one with the band, using a fixture that recomputes the susceptance from the steps in
 * service. Most of its cases make a single call; one drives the same shunt through a sequence of
 * voltages.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "hand_network.h"

namespace {

// Fills savedState before the call, so a slot that still holds it was not written.
constexpr double kUnset = -777.0;

// ---- Voltage-limited buses: V1, V2 and the generator rules G1 to G4 -------------

struct LimitedCase {
    const char* rule;
    const char* state;
    double v, qg;  // band [0.95, 1.05], held value 0.2
    // Rows without a model leave the bus's generator pointer unset, and their ia and eq columns
    // are not used.
    bool model;    // ia limit 1.1, EMF limits [0.5, 2.0]
    double ia, eq;
    // Passes -G, which keeps a bus on its limit even when the condition for returning is met.
    bool noBackOff;
    int result;
    const char* newState;
    // On leaving Q the held value becomes the present injection, 0.3 in these rows, so that a
    // later return knows what to go back to.
    double newV, newQg, newHeld, newIa, newEq;
    bool voltageFree;
    // Leaving Q adds one to voltageControlCount and returning to Q takes one off.
    int countChange;
    // Each slot gets the variable that replaces the one now held. V1 fixes the voltage and saves
    // the injection 0.3 in its row; V2 frees the voltage again and saves 1.05 or 0.95.
    double savedVoltageRow, savedEmfRow, savedCurrentRow;  // rows r+1, g+1, g+11
    // Set where a second limit is reached while another is already held. The call must then end
    // with a reason, and the expected columns after it are only filler.
    bool fatal;
};

// A bus returns to Q once its injection passes the held value on the side of its limit. At the
// upper voltage edge 0.25 is above the held 0.2, so it returns, while 0.1 is not and the bus
// stays; at the lower edge the comparison turns round. V2 and G4 then set the injection back to
// 0.2, whereas G2 expects it to stay at 0.25.
const LimitedCase kLimitedCases[] = {
    {"V1 high", "Q", 1.06, 0.3, false, 0, 0, false, 1, "V", 1.05, 0.3, 0.3, 0, 0, false, 1, 0.3, kUnset, kUnset, false},
    {"V1 exactly low", "Q", 0.95, 0.3, false, 0, 0, false, 1, "V", 0.95, 0.3, 0.3, 0, 0, false, 1, 0.3, kUnset, kUnset,
     false},
    {"V1 inside", "Q", 1.0, 0.3, false, 0, 0, false, 0, "Q", 1.0, 0.3, 0.2, 0, 0, true, 0, kUnset, kUnset, kUnset,
     false},
    {"V2 back from high", "V", 1.05, 0.25, false, 0, 0, false, 1, "Q", 1.05, 0.2, 0.2, 0, 0, true, -1, 1.05, kUnset,
     kUnset, false},
    {"V2 back from low", "V", 0.95, 0.1, false, 0, 0, false, 1, "Q", 0.95, 0.2, 0.2, 0, 0, true, -1, 0.95, kUnset,
     kUnset, false},
    {"V2 still needs more", "V", 1.05, 0.1, false, 0, 0, false, 0, "V", 1.05, 0.1, 0.2, 0, 0, false, 0, kUnset, kUnset,
     kUnset, false},
    {"V2 with -G", "V", 1.05, 0.25, false, 0, 0, true, 0, "V", 1.05, 0.25, 0.2, 0, 0, false, 0, kUnset, kUnset, kUnset,
     false},
    {"G1", "Q", 1.0, 0.3, true, 1.2, 1.0, false, 1, "I", 1.0, 0.3, 0.3, 1.1, 1.0, true, 1, kUnset, kUnset, 0.3, false},
    {"G2", "I", 1.0, 0.25, true, 1.1, 1.0, false, 1, "Q", 1.0, 0.25, 0.2, 1.1, 1.0, true, -1, kUnset, kUnset, 1.1,
     false},
    {"G2 wrong side", "I", 1.0, 0.1, true, 1.1, 1.0, false, 0, "I", 1.0, 0.1, 0.2, 1.1, 1.0, true, 0, kUnset, kUnset,
     kUnset, false},
    {"G3 high", "Q", 1.0, 0.3, true, 1.0, 2.2, false, 1, "E", 1.0, 0.3, 0.3, 1.0, 2.0, true, 1, kUnset, 0.3, kUnset,
     false},
    {"G3 low", "Q", 1.0, 0.3, true, 1.0, 0.2, false, 1, "E", 1.0, 0.3, 0.3, 1.0, 0.5, true, 1, kUnset, 0.3, kUnset,
     false},
    {"G4 upper", "E", 1.0, 0.25, true, 1.0, 2.0, false, 1, "Q", 1.0, 0.2, 0.2, 1.0, 2.0, true, -1, kUnset, 2.0, kUnset,
     false},
    {"G4 lower", "E", 1.0, 0.15, true, 1.0, 0.5, false, 1, "Q", 1.0, 0.2, 0.2, 1.0, 0.5, true, -1, kUnset, 0.5, kUnset,
     false},
    {"voltage held, current reached", "V", 1.05, 0.1, true, 1.2, 1.0, false, 0, "V", 0, 0, 0, 0, 0, false, 0, 0, 0, 0,
     true},
    {"current held, voltage reached", "I", 1.06, 0.1, true, 1.1, 1.0, false, 0, "I", 0, 0, 0, 0, 0, false, 0, 0, 0, 0,
     true},
    {"EMF held, current reached", "E", 1.0, 0.1, true, 1.2, 2.0, false, 0, "E", 0, 0, 0, 0, 0, false, 0, 0, 0, 0,
     true},
};

TEST(VoltageLimits, VoltageLimitedBusRules) {
    for (bool continuation : {false, true}) {
        for (const LimitedCase& c : kLimitedCases) {
            HandNetwork n(c.noBackOff ? std::vector<std::string>{"-G"} : std::vector<std::string>{});
            Solver& s = n.solver;
            // Both machine limits are on for every row, but they can only act where a generator
            // model is attached.
            s.generatorCurrentLimits = s.generatorEmfLimits = 1;
            s.voltageControlCount = 5;
            s.continuationRun = continuation ? 1 : 0;
            // Forty slots reach past row 13, the highest one checked.
            s.savedState.assign(continuation ? 40 : 0, kUnset);
            Bus* bus = n.bus(1, "BV1", "BV", c.state, 1);
            bus->vMax = 1.05;
            bus->vMin = 0.95;
            bus->voltage = c.v;
            bus->reactiveGeneration = c.qg;
            bus->heldValue = 0.2;
            // In state V the voltage is fixed and has no voltage bus; in the other states it is an
            // unknown of the bus itself.
            bus->voltageBus = std::string(c.state) == "V" ? nullptr : bus;
            if (c.model) {
                bus->generator = std::make_unique<GeneratorData>();
                // With first row 2 the EMF row g+1 is 3 and the current row g+11 is 13, apart from
                // the voltage row 2.
                bus->generator->firstRow = 2;
                bus->generator->ia = c.ia;
                bus->generator->iaMax = 1.1;
                bus->generator->eq = c.eq;
                bus->generator->eqMin = 0.5;
                bus->generator->eqMax = 2.0;
            }
            SCOPED_TRACE(std::string(c.rule) + (continuation ? " (continuation)" : ""));
            int result = -1;
            // Captures the reason if the call ends the run, so that one fatal row does not stop
            // the whole test.
            std::string reason = exitReason([&] { result = s.CheckVoltageLimits(); });
            if (c.fatal) {
                EXPECT_NE(reason.find("bus 1"), std::string::npos) << reason;
                // After a fatal end there is no defined new state to compare.
                continue;
            }
            ASSERT_EQ(reason, "");
            EXPECT_EQ(result, c.result);
            EXPECT_EQ(bus->state, c.newState);
            EXPECT_DOUBLE_EQ(bus->voltage, c.newV);
            EXPECT_DOUBLE_EQ(bus->reactiveGeneration, c.newQg);
            EXPECT_DOUBLE_EQ(bus->heldValue, c.newHeld);
            EXPECT_EQ(bus->voltageBus, c.voltageFree ? bus : nullptr);
            EXPECT_EQ(s.voltageControlCount, 5 + c.countChange);
            if (c.model) {
                EXPECT_DOUBLE_EQ(bus->generator->ia, c.newIa);
                EXPECT_DOUBLE_EQ(bus->generator->eq, c.newEq);
            }
            auto saved = [&](int row) { return s.savedState.empty() ? kUnset : s.savedState[row]; };
            EXPECT_DOUBLE_EQ(saved(2), continuation ? c.savedVoltageRow : kUnset);
            EXPECT_DOUBLE_EQ(saved(3), continuation ? c.savedEmfRow : kUnset);
            EXPECT_DOUBLE_EQ(saved(13), continuation ? c.savedCurrentRow : kUnset);
        }
    }
}

// ---- Switched shunts ----------------------------------------------------------------

// A "BX" bus whose steps sit at a carrier bus (band [0.97, 1.03]); steps 0.1, 0.2, 0.3.
struct ShuntFixture : HandNetwork {
    explicit ShuntFixture(double sign, std::vector<std::string> words = {}) : HandNetwork(std::move(words)) {
        shunt = bus(1, "SHUNT", "BX", "X");
        carrier = bus(2, "CARRIER", "B");
        // This link leads from the bus with the state and band to the one that carries the steps,
        // so both must be set up together.
        shunt->voltageBus = carrier;
        shunt->vMin = 0.97;
        shunt->vMax = 1.03;
        carrier->shuntStepSign = sign;
        carrier->shuntStepCount = 3;
        // Steps are counted from 1, so that shuntStepsOn is also the index of the last step in
        // service.
        carrier->shuntSteps[1] = 0.1;
        carrier->shuntSteps[2] = 0.2;
        carrier->shuntSteps[3] = 0.3;
        carrier->shuntB = 0.05;
        solver.switchedShuntCount = 4;
    }
    // shuntB as it should be: the base plus the steps in service, with their sign.
    double expectedShuntB() const {
        // With two steps in service the sum is 0.3, which gives 0.35 for capacitive steps and
        // -0.25 for inductive ones. The 0.05 must match the base set in the constructor.
        double sum = 0.0;
        for (int k = 1; k <= carrier->shuntStepsOn; ++k) sum += carrier->shuntSteps[k];
        return 0.05 + carrier->shuntStepSign * sum;
    }
    Bus* shunt;
    Bus* carrier;
};

TEST(VoltageLimits, SwitchedShuntSteps) {
    struct Case {
        const char* what;
        double sign;
        int stepsOn;
        const char* state;
        double v;
        bool noBackOff;
        int result, newStepsOn;
        const char* newState;
        int countChange;
    };
    // State M means stuck above the band and m stuck below it, whatever the sign of the steps.
    // Taking out the last step changes the state at once, but putting in the last one leaves X
    // until a further call finds none left. Coming back to X moves no step and adds one to the
    // count again. The band edges themselves already trigger a change.
    const Case cases[] = {
        {"capacitive, low: one step in", 1.0, 0, "X", 0.96, false, 1, 1, "X", 0},
        {"capacitive, low: last step in, still stepping", 1.0, 2, "X", 0.96, false, 1, 3, "X", 0},
        {"capacitive, low: none left", 1.0, 3, "X", 0.96, false, 1, 3, "m", -1},
        {"capacitive, high: one step out", 1.0, 2, "X", 1.04, false, 1, 1, "X", 0},
        {"capacitive, high: last step out", 1.0, 1, "X", 1.04, false, 1, 0, "M", -1},
        {"capacitive, high: none in", 1.0, 0, "X", 1.04, false, 1, 0, "M", -1},
        {"inside the band", 1.0, 1, "X", 1.0, false, 0, 1, "X", 0},
        {"exactly on the lower edge", 1.0, 1, "X", 0.97, false, 1, 2, "X", 0},
        {"inductive, high: one reactor in", -1.0, 0, "X", 1.04, false, 1, 1, "X", 0},
        {"inductive, high: none left", -1.0, 3, "X", 1.04, false, 1, 3, "M", -1},
        {"inductive, low: one reactor out", -1.0, 2, "X", 0.96, false, 1, 1, "X", 0},
        {"inductive, low: last reactor out", -1.0, 1, "X", 0.96, false, 1, 0, "m", -1},
        {"M back at the upper edge", 1.0, 0, "M", 1.03, false, 1, 0, "X", 1},
        {"M still high", 1.0, 0, "M", 1.04, false, 0, 0, "M", 0},
        {"m back at the lower edge", 1.0, 3, "m", 0.97, false, 1, 3, "X", 1},
        {"m with -G stays", 1.0, 3, "m", 0.99, true, 0, 3, "m", 0},
    };
    for (const Case& c : cases) {
        ShuntFixture n(c.sign, c.noBackOff ? std::vector<std::string>{"-G"} : std::vector<std::string>{});
        n.carrier->shuntStepsOn = c.stepsOn;
        // Brings the susceptance in line with the steps already in service; otherwise the
        // comparison after the call would start from a wrong base.
        n.carrier->shuntB = n.expectedShuntB();
        n.shunt->state = c.state;
        n.shunt->voltage = c.v;
        SCOPED_TRACE(c.what);
        EXPECT_EQ(n.solver.CheckVoltageLimits(), c.result);
        EXPECT_EQ(n.carrier->shuntStepsOn, c.newStepsOn);
        EXPECT_EQ(n.shunt->state, c.newState);
        EXPECT_NEAR(n.carrier->shuntB, n.expectedShuntB(), 1e-15);
        EXPECT_EQ(n.solver.switchedShuntCount, 4 + c.countChange);
        EXPECT_DOUBLE_EQ(n.shunt->voltage, c.v);  // the voltage stays the bus's variable
    }
}

// Driving past the last step in both directions and back never leaves the step
// range, and shuntB stays the base plus the steps in service throughout.
TEST(VoltageLimits, SwitchedShuntDrivenPastItsStepsAndBack) {
    for (double sign : {1.0, -1.0}) {
        ShuntFixture n(sign);
        const double raise = 0.96;
        const double lower = 1.04;
        // Five pushes each way exceed the three steps, so the shunt also gets calls while stuck.
        // By the rules above, capacitive steps go 1, 2, 3, then m; 0.99 brings back X, and the
        // high voltages give 2, 1, 0 with M. Inductive steps run the opposite way, starting stuck
        // at none.
        const double voltages[] = {raise, raise, raise, raise, raise, 0.99, lower, lower, lower, lower, lower, 1.0,
                                   raise, raise};
        for (double v : voltages) {
            // Set by hand each time, because no solve runs between the calls to move the voltage.
            n.shunt->voltage = v;
            n.solver.CheckVoltageLimits();
            ASSERT_GE(n.carrier->shuntStepsOn, 0);
            ASSERT_LE(n.carrier->shuntStepsOn, n.carrier->shuntStepCount);
            EXPECT_NEAR(n.carrier->shuntB, n.expectedShuntB(), 1e-15) << sign << " " << v;
        }
    }
}

TEST(VoltageLimits, SteppingOffLeavesShuntsAlone) {
    ShuntFixture n(1.0, {"-qx"});
    n.solver.switchedShuntSteps = 0;
    // Far below the lower edge of 0.97, where stepping would otherwise put a capacitive step in.
    n.shunt->voltage = 0.9;
    EXPECT_EQ(n.solver.CheckVoltageLimits(), 0);
    EXPECT_EQ(n.carrier->shuntStepsOn, 0);
}

}  // namespace
