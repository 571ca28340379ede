/*
 * Checks how CheckGeneratorLimits moves buses between holding their voltage and sitting on a
 * limit, using small hand-built networks, and at the end checks IsDcTapAtLimit. Table rows set up
 * a bus, run the check once and compare the bus, the counters and the saved continuation entries.
 * A null voltageBus stands for a voltage that is held, a pointer to the bus itself for one that is
 * free. The local and remote tables run with and without a continuation, because a base case has
 * no saved entries to write.
 */
#include <gtest/gtest.h>

#include "hand_network.h"

namespace {

constexpr double kUnset = -777.0;  // saved-state entries no switch wrote

// A continuation-sized saved state, or none (the base case writes nothing).
void prepareSavedState(Solver& s, bool continuation) {
    s.continuationRun = continuation ? 1 : 0;
    s.savedState.assign(continuation ? 40 : 0, kUnset);
}

double saved(const Solver& s, int row) { return s.savedState.empty() ? kUnset : s.savedState[row]; }

// ---- Local generator: rules P1 to P6 and the second-limit exit ----------------

struct LocalCase {
    const char* rule;
    const char* state;
    double v, qg;  // held value 1.05, qMax 0.5, qMin -0.2 throughout
    bool model;    // ia limit 1.1, EMF limits [0.5, 2.0]
    double ia, eq;
    bool noBackOff;
    // expected
    int result;
    const char* newState;
    double newV, newQg, newIa, newEq;
    bool voltageFree;
    // Change in voltageControlCount from its start at 5: -1 when the bus gives up its voltage, +1
    // when it takes it back.
    int countChange;
    // r is the first row of the bus, 1, and g the first row of the generator model, 2, so these
    // are entries 2, 3 and 13 of savedState.
    double savedVoltageRow, savedEmfRow, savedCurrentRow;  // rows r+1, g+1, g+11
    bool fatal;
};

// Leaving V puts the quantity that hit its limit on that limit and frees the voltage; for Q,
// reaching the limit exactly is enough. In P3 the current 1.2 is cut to 1.1, r+1 gets the voltage
// 1.05, and g+11, no longer needed for the current, gets the reactive output 0.3. In P4 the way
// back puts 0.3 in r+1 and the current 1.1 in g+11. A return needs a voltage above 1.05 at an
// upper limit and below it at a lower one.
const LocalCase kLocalCases[] = {
    // rule state  V     QG    model ia   eq   -G  | res state V    QG    ia   eq   free  cnt  r+1    g+1    g+11
    {"P1 above", "V", 1.05, 0.6, false, 0, 0, false, 1, "Q", 1.05, 0.5, 0, 0, true, -1, 1.05, kUnset, kUnset, false},
    {"P1 exactly at", "V", 1.05, 0.5, false, 0, 0, false, 1, "Q", 1.05, 0.5, 0, 0, true, -1, 1.05, kUnset, kUnset, false},
    {"P1 below", "V", 1.05, -0.3, false, 0, 0, false, 1, "Q", 1.05, -0.2, 0, 0, true, -1, 1.05, kUnset, kUnset, false},
    {"P1 inside", "V", 1.05, 0.4, false, 0, 0, false, 0, "V", 1.05, 0.4, 0, 0, false, 0, kUnset, kUnset, kUnset, false},
    {"P2 back", "Q", 1.06, 0.5, false, 0, 0, false, 1, "V", 1.05, 0.5, 0, 0, false, 1, 0.5, kUnset, kUnset, false},
    {"P2 back low", "Q", 1.04, -0.2, false, 0, 0, false, 1, "V", 1.05, -0.2, 0, 0, false, 1, -0.2, kUnset, kUnset,
     false},
    {"P2 right side", "Q", 1.04, 0.5, false, 0, 0, false, 0, "Q", 1.04, 0.5, 0, 0, true, 0, kUnset, kUnset, kUnset,
     false},
    {"P2 with -G", "Q", 1.06, 0.5, false, 0, 0, true, 0, "Q", 1.06, 0.5, 0, 0, true, 0, kUnset, kUnset, kUnset, false},
    {"P3", "V", 1.05, 0.3, true, 1.2, 1.0, false, 1, "I", 1.05, 0.3, 1.1, 1.0, true, -1, 1.05, kUnset, 0.3, false},
    {"P4", "I", 1.06, 0.3, true, 1.1, 1.0, false, 1, "V", 1.05, 0.3, 1.1, 1.0, false, 1, 0.3, kUnset, 1.1, false},
    {"P4 below set point", "I", 1.04, 0.3, true, 1.1, 1.0, false, 0, "I", 1.04, 0.3, 1.1, 1.0, true, 0, kUnset, kUnset,
     kUnset, false},
    {"P5 above", "V", 1.05, 0.3, true, 1.0, 2.1, false, 1, "E", 1.05, 0.3, 1.0, 2.0, true, -1, 1.05, 0.3, kUnset,
     false},
    {"P5 below", "V", 1.05, 0.3, true, 1.0, 0.4, false, 1, "E", 1.05, 0.3, 1.0, 0.5, true, -1, 1.05, 0.3, kUnset,
     false},
    {"P6 upper", "E", 1.06, 0.3, true, 1.0, 2.0, false, 1, "V", 1.05, 0.3, 1.0, 2.0, false, 1, 0.3, 2.0, kUnset,
     false},
    {"P6 lower", "E", 1.04, 0.3, true, 1.0, 0.5, false, 1, "V", 1.05, 0.3, 1.0, 0.5, false, 1, 0.3, 0.5, kUnset,
     false},
    {"P6 wrong side", "E", 1.04, 0.3, true, 1.0, 2.0, false, 0, "E", 1.04, 0.3, 1.0, 2.0, true, 0, kUnset, kUnset,
     kUnset, false},
    {"second: Q then current", "Q", 1.04, 0.5, true, 1.2, 1.0, false, 0, "Q", 0, 0, 0, 0, true, 0, 0, 0, 0, true},
    {"second: I then Q", "I", 1.04, 0.6, true, 1.1, 1.0, false, 0, "I", 0, 0, 0, 0, true, 0, 0, 0, 0, true},
    {"second: E then current", "E", 1.04, 0.3, true, 1.2, 2.0, false, 0, "E", 0, 0, 0, 0, true, 0, 0, 0, 0, true},
};

TEST(GeneratorLimits, LocalGeneratorRules) {
    for (bool continuation : {false, true}) {
        for (const LocalCase& c : kLocalCases) {
            // The -G option keeps a limited bus from going back to V: with it the P2 case at 1.06
            // stays in Q.
            HandNetwork n(c.noBackOff ? std::vector<std::string>{"-G"} : std::vector<std::string>{});
            Solver& s = n.solver;
            s.generatorCurrentLimits = s.generatorEmfLimits = 1;
            s.voltageControlCount = 5;
            prepareSavedState(s, continuation);
            Bus* gen = n.bus(1, "GEN", "BQ", c.state, 1);
            gen->voltage = c.v;
            gen->heldValue = 1.05;
            gen->reactiveGeneration = c.qg;
            gen->qMaxEffective = 0.5;
            gen->qMinEffective = -0.2;
            gen->voltageBus = std::string(c.state) == "V" ? nullptr : gen;
            if (c.model) {
                gen->generator = std::make_unique<GeneratorData>();
                gen->generator->firstRow = 2;
                gen->generator->ia = c.ia;
                gen->generator->iaMax = 1.1;
                gen->generator->eq = c.eq;
                gen->generator->eqMin = 0.5;
                gen->generator->eqMax = 2.0;
            }
            std::string reason;
            int result = -1;
            reason = exitReason([&] { result = s.CheckGeneratorLimits(); });
            SCOPED_TRACE(std::string(c.rule) + (continuation ? " (continuation)" : ""));
            // A bus already on one limit that meets a second ends the run, and the reason must
            // name the bus. There is no result to compare then, so the loop moves on and the zeros
            // in those table rows are not used.
            if (c.fatal) {
                EXPECT_NE(reason.find("bus 1"), std::string::npos) << reason;
                continue;
            }
            ASSERT_EQ(reason, "");
            EXPECT_EQ(result, c.result);
            EXPECT_EQ(gen->state, c.newState);
            EXPECT_DOUBLE_EQ(gen->voltage, c.newV);
            EXPECT_DOUBLE_EQ(gen->reactiveGeneration, c.newQg);
            // The set point must survive a switch, because the rules back to V compare the voltage
            // with it and restore it, as in P2 where 1.06 returns to 1.05.
            EXPECT_DOUBLE_EQ(gen->heldValue, 1.05);
            EXPECT_EQ(gen->voltageBus, c.voltageFree ? gen : nullptr);
            EXPECT_EQ(s.voltageControlCount, 5 + c.countChange);
            if (c.model) {
                EXPECT_DOUBLE_EQ(gen->generator->ia, c.newIa);
                EXPECT_DOUBLE_EQ(gen->generator->eq, c.newEq);
            }
            EXPECT_DOUBLE_EQ(saved(s, 2), continuation ? c.savedVoltageRow : kUnset);
            EXPECT_DOUBLE_EQ(saved(s, 3), continuation ? c.savedEmfRow : kUnset);
            EXPECT_DOUBLE_EQ(saved(s, 13), continuation ? c.savedCurrentRow : kUnset);
        }
    }
}

// ---- Remote regulation: rules R1 to R6 -------------------------------------------

struct RemoteCase {
    const char* rule;
    const char* state;
    // cShare acts as a count of the generators still holding c's voltage: R1 takes it from 1 to 0,
    // or from 2 to 1 with a second regulator. The generator's own share of 0.5 is a different use
    // of the same member, as the divisor for its reactive output.
    double qg, cShare, cV;  // c's set point 1.02; generator share 0.5
    bool model;
    double ia, eq;
    // expected
    int result;
    const char* newState;
    double newCShare, newCV, newRegulatedQ;
    bool cFree;
    double savedCRow, savedEmfRow, savedCurrentRow;
};

// In R1 and R2 regulatedQ becomes the generator's output over its share, 0.5 / 0.5 = 1.0, R1
// having cut 0.6 to the limit first. R4 and R6 expect that quotient, 0.3 / 0.5 = 0.6, in c's saved
// entry and regulatedQ still at 0.3. A return also needs c to have no regulator left: with cShare
// 1.0 a voltage of 1.03 does not bring the generator back.
const RemoteCase kRemoteCases[] = {
    // R1: the only regulator at its limit; c's voltage goes free with its set point
    // kept, marked for the call and 0 afterwards.
    {"R1", "V", 0.6, 1.0, 1.02, false, 0, 0, 1, "Q", 0.0, 1.02, 1.0, true, 1.02, kUnset, kUnset},
    {"R1 with a second regulator", "V", 0.6, 2.0, 1.02, false, 0, 0, 1, "Q", 1.0, 1.02, 0.3, false, kUnset, kUnset,
     kUnset},
    {"R2", "Q", 0.5, 0.0, 1.03, false, 0, 0, 1, "V", 1.0, 1.02, 1.0, false, 1.0, kUnset, kUnset},
    {"R2 wrong side", "Q", 0.5, 0.0, 1.01, false, 0, 0, 0, "Q", 0.0, 1.01, 0.3, true, kUnset, kUnset, kUnset},
    {"R2 group still regulating", "Q", 0.5, 1.0, 1.03, false, 0, 0, 0, "Q", 1.0, 1.03, 0.3, false, kUnset, kUnset,
     kUnset},
    {"R3", "V", 0.3, 1.0, 1.02, true, 1.2, 1.0, 1, "I", 0.0, 1.02, 0.3, true, 1.02, kUnset, 0.3},
    {"R4", "I", 0.3, 0.0, 1.03, true, 1.1, 1.0, 1, "V", 1.0, 1.02, 0.3, false, 0.6, kUnset, 1.1},
    {"R5", "V", 0.3, 1.0, 1.02, true, 1.0, 2.1, 1, "E", 0.0, 1.02, 0.3, true, 1.02, 0.3, kUnset},
    {"R6", "E", 0.3, 0.0, 1.01, true, 1.0, 0.5, 1, "V", 1.0, 1.02, 0.3, false, 0.6, 0.5, kUnset},
};

TEST(GeneratorLimits, RemoteGeneratorRules) {
    for (bool continuation : {false, true}) {
        for (const RemoteCase& c : kRemoteCases) {
            HandNetwork n;
            Solver& s = n.solver;
            s.generatorCurrentLimits = s.generatorEmfLimits = 1;
            s.voltageControlCount = 5;
            prepareSavedState(s, continuation);
            Bus* gen = n.bus(1, "GEN", "BG", c.state, 1);
            Bus* regulated = n.bus(2, "REG", "BC", "", 20);
            n.regulatesRemotely(gen, regulated);
            gen->regulatorShare = 0.5;
            gen->reactiveGeneration = c.qg;
            gen->qMaxEffective = 0.5;
            gen->qMinEffective = -0.2;
            regulated->regulatorShare = c.cShare;
            regulated->regulatedQ = 0.3;
            regulated->voltage = c.cV;
            regulated->heldValue = 1.02;
            regulated->voltageBus = c.cShare >= 1.0 ? nullptr : regulated;
            if (c.model) {
                gen->generator = std::make_unique<GeneratorData>();
                gen->generator->firstRow = 2;
                gen->generator->ia = c.ia;
                gen->generator->iaMax = 1.1;
                gen->generator->eq = c.eq;
                gen->generator->eqMin = 0.5;
                gen->generator->eqMax = 2.0;
            }
            SCOPED_TRACE(std::string(c.rule) + (continuation ? " (continuation)" : ""));
            EXPECT_EQ(s.CheckGeneratorLimits(), c.result);
            EXPECT_EQ(gen->state, c.newState);
            // A remote generator points to the bus it regulates before and after a switch; c's own
            // pointer is what shows whether the voltage is free.
            EXPECT_EQ(gen->voltageBus, regulated);
            EXPECT_DOUBLE_EQ(regulated->regulatorShare, c.newCShare);
            EXPECT_DOUBLE_EQ(regulated->voltage, c.newCV);
            EXPECT_DOUBLE_EQ(regulated->regulatedQ, c.newRegulatedQ);
            EXPECT_EQ(regulated->voltageBus, c.cFree ? regulated : nullptr);
            // The count follows generators, not held voltages: it drops by one even with a second
            // regulator, where c stays held.
            EXPECT_EQ(s.voltageControlCount, 5 + (c.result == 0 ? 0 : std::string(c.newState) == "V" ? 1 : -1));
            // Bus c was placed at row 20, so its entry is 21. It takes the voltage 1.02 when c
            // goes free and a reactive value when c is held again.
            EXPECT_DOUBLE_EQ(saved(s, 21), continuation ? c.savedCRow : kUnset);
            EXPECT_DOUBLE_EQ(saved(s, 3), continuation ? c.savedEmfRow : kUnset);
            EXPECT_DOUBLE_EQ(saved(s, 13), continuation ? c.savedCurrentRow : kUnset);
        }
    }
}

// Two generators regulating one bus: the group holds the voltage until the last
// one reaches a limit, and the first to return restores it. A generator whose
// group lost control in the same call stays where it is (it would otherwise hold
// a voltage that nothing controls).
TEST(GeneratorLimits, SharedRegulationLosesAndRegainsControl) {
    HandNetwork n;
    Solver& s = n.solver;
    s.generatorCurrentLimits = 1;
    Bus* first = n.bus(1, "G1", "BG", "V");
    Bus* second = n.bus(2, "G2", "BG", "V");
    Bus* regulated = n.bus(3, "C", "BC");
    n.regulatesRemotely(first, regulated);
    n.regulatesRemotely(second, regulated);
    regulated->voltage = regulated->heldValue = 1.02;
    for (Bus* g : {first, second}) {
        g->regulatorShare = 1.0;
        g->qMaxEffective = 0.5;
        g->qMinEffective = -0.5;
    }
    // The first reaches its limit: the group still holds the voltage.
    first->reactiveGeneration = 0.7;
    second->reactiveGeneration = 0.2;
    EXPECT_EQ(s.CheckGeneratorLimits(), 1);
    EXPECT_DOUBLE_EQ(regulated->regulatorShare, 1.0);
    EXPECT_EQ(regulated->voltageBus, nullptr);
    // The second too: the voltage goes free; the mark is gone after the call.
    second->reactiveGeneration = 0.6;
    EXPECT_EQ(s.CheckGeneratorLimits(), 1);
    EXPECT_EQ(second->state, "Q");
    EXPECT_DOUBLE_EQ(regulated->regulatorShare, 0.0);
    EXPECT_EQ(regulated->voltageBus, regulated);
    // The voltage rose above the set point at the upper limit: the first to be
    // examined returns and restores the set point; the other stays limited.
    regulated->voltage = 1.03;
    // Both generators sit at the upper limit and could return at 1.03. The first does, which puts
    // the voltage on 1.02 and the count at 1; the second then finds a group that is regulating
    // again, so one call switches just one of them.
    EXPECT_EQ(s.CheckGeneratorLimits(), 1);
    EXPECT_EQ(first->state, "V");
    EXPECT_EQ(second->state, "Q");
    EXPECT_DOUBLE_EQ(regulated->voltage, 1.02);
    EXPECT_DOUBLE_EQ(regulated->regulatorShare, 1.0);
    EXPECT_EQ(regulated->voltageBus, nullptr);

    // Same call: the first loses the group's last control (and marks it), so the
    // second, held at its current limit and otherwise ready to return, does not.
    HandNetwork m;
    Solver& t = m.solver;
    t.generatorCurrentLimits = 1;
    Bus* a = m.bus(1, "G1", "BG", "V");
    Bus* b = m.bus(2, "G2", "BG", "I");
    Bus* c = m.bus(3, "C", "BC");
    m.regulatesRemotely(a, c);
    m.regulatesRemotely(b, c);
    c->regulatorShare = 1.0;  // only the first still regulates
    c->voltage = c->heldValue = 1.02;
    c->voltageBus = nullptr;
    a->regulatorShare = b->regulatorShare = 1.0;
    a->qMaxEffective = b->qMaxEffective = 0.5;
    a->qMinEffective = b->qMinEffective = -0.5;
    a->reactiveGeneration = 0.8;
    b->reactiveGeneration = 0.1;
    b->generator = std::make_unique<GeneratorData>();
    b->generator->ia = b->generator->iaMax = 1.1;
    b->generator->eqMax = 1e10;
    // The order of examination matters: a takes the count to 0 and marks c, and b meets the mark
    // in the same pass. A count of 0 without the mark is one of the conditions for a return, so b
    // could otherwise undo the loss in the call that caused it.
    EXPECT_EQ(t.CheckGeneratorLimits(), 1);
    EXPECT_EQ(a->state, "Q");
    EXPECT_EQ(b->state, "I");
    EXPECT_DOUBLE_EQ(c->regulatorShare, 0.0);
    EXPECT_EQ(c->voltageBus, c);
}

// ---- Converter buses: rules Z1 and Z2 ------------------------------------------------

TEST(GeneratorLimits, ConverterBusRules) {
    // A converter bus switches on its nominal limits, and Z1 also stores limitSusceptance, which
    // at voltage 1.0 equals the limit, 0.4 or -0.3. Unlike P2, the way back in Z2 is not stopped
    // by -G. The saved entry gets the voltage 1.0 on leaving V and the reactive output 0.4 on the
    // return.
    struct Case {
        const char* rule;
        const char* state;
        double v, qg;  // nominal limits [-0.3, 0.4], held value 1.0
        bool noBackOff;
        int result;
        const char* newState;
        double newV, newQg, susceptance;
        int countChange;
        double savedRow;
    };
    const Case cases[] = {
        {"Z1 above", "V", 1.0, 0.5, false, 1, "Q", 1.0, 0.4, 0.4, -1, 1.0},
        {"Z1 below", "V", 1.0, -0.4, false, 1, "Q", 1.0, -0.3, -0.3, -1, 1.0},
        {"Z1 inside", "V", 1.0, 0.1, false, 0, "V", 1.0, 0.1, 0.0, 0, kUnset},
        {"Z2", "Q", 1.01, 0.4, false, 1, "V", 1.0, 0.4, 0.0, 1, 0.4},
        {"Z2 even with -G", "Q", 1.01, 0.4, true, 1, "V", 1.0, 0.4, 0.0, 1, 0.4},
        {"Z2 wrong side", "Q", 0.99, 0.4, false, 0, "Q", 0.99, 0.4, 0.0, 0, kUnset},
    };
    for (const Case& c : cases) {
        HandNetwork n(c.noBackOff ? std::vector<std::string>{"-G"} : std::vector<std::string>{});
        Solver& s = n.solver;
        s.zBusCount = 3;
        prepareSavedState(s, true);
        Bus* z = n.bus(1, "CONV", "BZ", c.state, 1);
        z->voltage = c.v;
        z->reactiveGeneration = c.qg;
        z->heldValue = 1.0;
        z->qMax = 0.4;
        z->qMin = -0.3;
        // With both at 0, a check that read them would switch the inside case, whose output is
        // 0.1, and fail it.
        z->qMaxEffective = 0.0;  // the effective limits play no part here
        z->qMinEffective = 0.0;
        SCOPED_TRACE(c.rule);
        EXPECT_EQ(s.CheckGeneratorLimits(), c.result);
        EXPECT_EQ(z->state, c.newState);
        EXPECT_DOUBLE_EQ(z->voltage, c.newV);
        EXPECT_DOUBLE_EQ(z->reactiveGeneration, c.newQg);
        EXPECT_DOUBLE_EQ(z->limitSusceptance, c.susceptance);
        EXPECT_EQ(s.zBusCount, 3 + c.countChange);
        EXPECT_DOUBLE_EQ(saved(s, 2), c.savedRow);
    }
}

TEST(GeneratorLimits, NothingSwitchesWithAllLimitsOff) {
    HandNetwork n;
    Solver& s = n.solver;
    // An output of 9.0 against a limit of 0.5 would switch under P1. With these two flags at 0 the
    // bus is passed over.
    s.generatorQLimits = s.zBusLimits = 0;
    Bus* gen = n.bus(1, "GEN", "BQ", "V");
    gen->reactiveGeneration = 9.0;
    gen->qMaxEffective = 0.5;
    EXPECT_EQ(s.CheckGeneratorLimits(), 0);
    EXPECT_EQ(gen->state, "V");
}

// A tap counts only if it is free, and AT among a converter's mode words holds it. A free tap on
// or past a limit gives 1: 0.9 equals tapMin and 1.15 is above tapMax. With AT on the rectifier
// even 0.8, below tapMin, gives 0.
TEST(GeneratorLimits, HvdcTapAtLimit) {
    struct Case {
        const char* mode1;
        const char* mode2;
        double rectifierTap, inverterTap;
        int expected;
    };
    const Case cases[] = {
        {"PA", "GA", 1.0, 1.0, 0}, {"PA", "GA", 0.9, 1.0, 1},   // exactly on tapMin
        {"PA", "GA", 1.0, 1.15, 1}, {"AT", "GA", 0.8, 1.0, 0},  // "AT": the tap is held
        {"PA", "AT", 1.0, 1.0, 0},
    };
    for (const Case& c : cases) {
        HandNetwork n;
        Network& net = *n.solver.network;
        DcConverter* rectifier = net.dcConverters.make();
        DcConverter* inverter = net.dcConverters.make();
        rectifier->kind = "R";
        inverter->kind = "I";
        rectifier->partner = inverter;
        inverter->partner = rectifier;
        // The converters are built by hand, so they have to be linked through next from the list
        // head as well as through partner. The case with the inverter at 1.15 passes only if the
        // check reaches the second converter.
        rectifier->next = inverter;
        net.dcConverterList = rectifier;
        for (DcConverter* x : {rectifier, inverter}) {
            x->tapMin = 0.9;
            x->tapMax = 1.1;
        }
        rectifier->mode1 = c.mode1;
        rectifier->mode2 = "ID";
        inverter->mode1 = "VD";
        inverter->mode2 = c.mode2;
        rectifier->tap = c.rectifierTap;
        inverter->tap = c.inverterTap;
        EXPECT_EQ(n.solver.IsDcTapAtLimit(), c.expected) << c.mode1 << c.mode2 << c.rectifierTap;
    }
}

}  // namespace
