// HVDC control-mode switching: the standard control set at the start of an
// analysis, and the switching rules as a table of link states and the mode
// words they lead to, with the saved state of a continuation run.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "hand_network.h"

namespace {

// One two-converter link on a hand-built network, held in a state where no switching rule applies,
// so a test row needs to move only the quantity it is about. The mode arguments are four
// characters each: "ALPA" is split into mode1 "AL" and mode2 "PA".
struct LinkCase {
    HandNetwork hand;
    DcConverter* r;
    DcConverter* i;
    LinkCase(const std::string& rectifierModes, const std::string& inverterModes, bool continuation = false) {
        Bus* a = hand.bus(1, "A", "B");
        Bus* b = hand.bus(2, "B", "B");
        Solver& s = hand.solver;
        // With four bus unknowns the link's values start at position 5 of the saved state, which
        // the continuation test relies on.
        s.busUnknownCount = 4;
        s.continuationRun = continuation ? 1 : 0;
        // -7.0 matches no value set below, so an entry that still holds it was not written.
        s.savedState.assign(20, -7.0);
        r = s.FindOrAddDcConverter("R", 0);
        i = s.FindOrAddDcConverter("I", 1);
        s.dcConverterCount = 2;
        r->kind = "R";
        i->kind = "I";
        r->partner = i;
        i->partner = r;
        r->acBus = a;
        i->acBus = b;
        // Each value is clear of its limit or order: tap 1.0 lies inside 0.9 to 1.1, alpha 0.3 is
        // above 0.1 and off its order 0.25, gamma 0.4 is above 0.3, and voltage 1.05 is off its
        // order 1.0.
        for (DcConverter* c : {r, i}) {
            c->tap = 1.0;
            c->tapMin = 0.9;
            c->tapMax = 1.1;
            c->bridgeFactor = 2.0;
            c->alphaMin = 0.1;
            c->alpha = 0.3;
            c->alphaOrder = 0.25;
            c->gamma = 0.4;
            c->gammaMin = 0.3;
            c->dcVoltage = 1.05;
            c->dcVoltageOrder = 1.0;
            c->apparentPower = 0.6;
            c->activePower = 0.5;
            c->reactivePower = -0.2;
            c->dcCurrent = 0.45;
        }
        r->mode1 = rectifierModes.substr(0, 2);
        r->mode2 = rectifierModes.substr(2, 2);
        i->mode1 = inverterModes.substr(0, 2);
        i->mode2 = inverterModes.substr(2, 2);
    }
    Solver& solver() { return hand.solver; }
};

TEST(DcModeSwitching, RulesApplyFirstMatchOnly) {
    struct Case {
        const char* name;
        const char* rectifier;
        const char* inverter;
        std::function<void(LinkCase&)> state;
        const char* newRectifier;
        const char* newInverter;
    };
    // Limits count as reached on equality as well as beyond: alpha 0.1 and 0.05 both trigger rule
    // 2. Returning to an order needs an exact match, so a voltage of 1.0 + 1e-12 leaves rule 7
    // unmet. In rules 2, 4 and 5 the power or current order changes converter, as when ATID/GAVD
    // becomes ALAT/ATID.
    const Case cases[] = {
        {"1: rectifier tap at its maximum", "ALPA", "GAVD", [](LinkCase& l) { l.r->tap = 1.1; }, "ATPA", "GAVD"},
        {"1: rectifier tap below its minimum, current order", "ALID", "GAVD", [](LinkCase& l) { l.r->tap = 0.8; },
         "ATID", "GAVD"},
        {"2: rectifier on tap reaches its minimum angle", "ATID", "GAVD", [](LinkCase& l) { l.r->alpha = 0.05; },
         "ALAT", "ATID"},
        {"2: with a power order", "ATPA", "GAVD", [](LinkCase& l) { l.r->alpha = 0.1; }, "ALAT", "ATPA"},
        {"3: rectifier angle back at its order", "ATPA", "GAVD", [](LinkCase& l) { l.r->alpha = 0.25; }, "ALPA",
         "GAVD"},
        {"4: inverter at minimum extinction angle, tap at its minimum", "ALAT", "ATPA",
         [](LinkCase& l) {
             // Gamma sits exactly on its minimum and the tap on 0.9, which leads to GAAT. The next
             // row leaves the tap at 1.0 and its inverter gets GAVD instead.
             l.i->gamma = 0.3;
             l.i->tap = 0.9;
         },
         "ATPA", "GAAT"},
        {"5: inverter at minimum extinction angle, tap above its minimum", "ALAT", "ATID",
         [](LinkCase& l) { l.i->gamma = 0.2; }, "ATID", "GAVD"},
        {"6: inverter tap at its minimum", "ALPA", "GAVD", [](LinkCase& l) { l.i->tap = 0.9; }, "ALPA", "GAAT"},
        {"7: inverter voltage back at its order", "ALPA", "GAAT", [](LinkCase& l) { l.i->dcVoltage = 1.0; }, "ALPA",
         "GAVD"},
        {"7 not met: voltage off its order by a little", "ALPA", "GAAT",
         [](LinkCase& l) { l.i->dcVoltage = 1.0 + 1e-12; }, "ALPA", "GAAT"},
        {"rules 1 and 6 both hold: only rule 1 applies", "ALPA", "GAVD",
         [](LinkCase& l) {
             l.r->tap = 1.1;
             l.i->tap = 1.1;
         },
         "ATPA", "GAVD"},
        {"nothing at a limit", "ALPA", "GAVD", [](LinkCase&) {}, "ALPA", "GAVD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkCase link(c.rectifier, c.inverter);
        c.state(link);
        // The expected return value comes from the table itself: 1 when either converter's words
        // change, 0 for rows that end as they began.
        const bool switches = std::string(c.rectifier) + c.inverter != std::string(c.newRectifier) + c.newInverter;
        EXPECT_EQ(link.solver().CheckDcLinkLimits(), switches ? 1 : 0);
        EXPECT_EQ(link.r->mode1 + link.r->mode2, c.newRectifier);
        EXPECT_EQ(link.i->mode1 + link.i->mode2, c.newInverter);
        for (double v : link.solver().savedState) EXPECT_EQ(v, -7.0);  // not a continuation run
    }
}

TEST(DcModeSwitching, ContinuationSavesTheLinkInItsNewLayout) {
    LinkCase link("ALPA", "GAVD", true);
    link.r->tap = 1.1;  // rule 1: the rectifier goes to tap control (AT, PA)
    ASSERT_EQ(link.solver().CheckDcLinkLimits(), 1);
    // Each converter stores five values, leaving out the two its new mode words hold: K and P for
    // the rectifier in ATPA, gamma and Vd for the inverter in GAVD. With the shared Id that makes
    // 11, at positions 5 to 15.
    const std::vector<double>& saved = link.solver().savedState;
    // Rectifier Vd, cos alpha, cos gamma, S, Q; inverter K, cos alpha, S, P, Q; Id.
    const double expected[] = {1.05, std::cos(0.3), std::cos(0.4), 0.6, -0.2, 2.0, std::cos(0.3), 0.6, 0.5, -0.2, 0.45};
    for (int k = 0; k < 11; ++k) EXPECT_NEAR(saved[5 + k], expected[k], 1e-15) << "position " << 5 + k;
    // The neighbours on both sides must keep the filler: 4 is the last bus unknown and 16 is the
    // first position after Id.
    EXPECT_EQ(saved[4], -7.0);
    EXPECT_EQ(saved[16], -7.0);
}

TEST(DcModeSwitching, ResetGivesTheStandardControl) {
    struct Case {
        const char* rectifier;
        const char* inverter;
        const char* newRectifier;
        const char* newInverter;
    };
    // Word order in the input does not matter, as PAAL becomes ALPA. An order found on the
    // inverter ends up on the rectifier: ALAT/GAID gives ALID/GAVD. Where the rectifier keeps AT,
    // the inverter gets GAAT.
    const Case cases[] = {
        {"PAAL", "VDGA", "ALPA", "GAVD"},
        {"ATID", "VDGA", "ATID", "GAAT"},
        {"IDAT", "GAVD", "ATID", "GAAT"},
        {"IDQA", "PAGA", "ALPA", "GAVD"},
        {"ALAT", "GAID", "ALID", "GAVD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.rectifier) + "/" + c.inverter);
        LinkCase link(c.rectifier, c.inverter);
        link.r->tap = 0.85;  // below its minimum: the limit follows
        link.i->tap = 1.15;  // above its maximum
        EXPECT_EQ(link.solver().ResetDcControlModes(), 1);
        EXPECT_EQ(link.r->mode1 + link.r->mode2, c.newRectifier);
        EXPECT_EQ(link.i->mode1 + link.i->mode2, c.newInverter);
        // The present operating point becomes the set point: the inverter's voltage order moves
        // from 1.0 to 1.05 and the rectifier's alpha order from 0.25 to 0.3.
        EXPECT_EQ(link.i->dcVoltageOrder, 1.05);
        EXPECT_EQ(link.r->alphaOrder, 0.3);
        // An out-of-range tap is kept and its limit widened to meet it, here from 0.9 to 0.85 and
        // on the inverter from 1.1 to 1.15.
        EXPECT_EQ(link.r->tapMin, 0.85);
        EXPECT_EQ(link.r->tap, 0.85);
        EXPECT_EQ(link.i->tapMax, 1.15);
        // Only the inverter's minimum follows its present gamma of 0.4; the rectifier's stays at
        // 0.3.
        EXPECT_EQ(link.i->gammaMin, 0.4);
        EXPECT_EQ(link.r->gammaMin, 0.3);
    }
    // Without converters both calls must cope with the empty network and return 0.
    HandNetwork empty;
    EXPECT_EQ(empty.solver.ResetDcControlModes(), 0);
    EXPECT_EQ(empty.solver.CheckDcLinkLimits(), 0);
}

}  // namespace
