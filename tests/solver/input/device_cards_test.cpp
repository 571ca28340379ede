// The HVDC and FACTS card readers: every field of each card layout, the
// defaults that blank or out-of-range fields take, the buses, branch and links
// the cards create, and one reason for each rejected card.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cdf_text.h"
#include "hand_network.h"

namespace {

using cdf::Fields;

// Builds one input card by laying each text over the line at its column. Columns count from 1: the
// three-character code fills columns 1-3, so the first field after it starts at column 4. A text
// that is too short or too long shifts nothing else, but it can leave blanks in its field or run
// into the next one.
std::string card(const char* code, Fields fields) { return cdf::overlay(code, fields); }

// A bus key is 12 characters, 8 of name and 4 of base voltage. Placed at column 20 it fills
// columns 20-31, with the voltage in 28-31. The spacing is part of the key, because buses are
// compared by the whole string.
const std::string kBus3 = "B3       100";
const std::string kBus2 = "B2       100";
const std::string kBus4 = "B4       138";

// Reads `cards` in order into a fresh network; the reason when one is rejected.
struct CardRun {
    // Owns the solver and its network, so every pointer a test takes from a run is good only while
    // that CardRun lives.
    HandNetwork hand;
    // Stays empty when every card is accepted, which is why the tests assert an empty reason
    // before they look into the network.
    std::string reason;
    // The words are handed to the network's constructor as command-line options; the rejection
    // table passes "-O" this way.
    explicit CardRun(const std::vector<std::string>& cards, std::vector<std::string> words = {})
        : hand(std::move(words)) {
        Solver& s = hand.solver;
        try {
            for (const std::string& line : cards) {
                // Each line is offered to all four readers, and a reader passes over a card whose
                // code is not its own. A test can therefore mix card kinds in one list without
                // saying which reader each one needs.
                s.ReadDcCard(line);
                s.ReadSvcCard(line);
                s.ReadTcscCard(line);
                s.ReadStatcomCard(line);
            }
        } catch (const SolverExit& exit) {
            // The first rejection leaves the loop, so later cards are not read and the network
            // keeps whatever was built before it. Only SolverExit is caught; any other exception
            // reaches the test framework.
            reason = exit.reason;
        }
    }
    Solver& solver() { return hand.solver; }
    // Names are matched with their padding: a converter named by a DC node has 8 characters ("DCR
    // "), one named by a DC bus has the full 12. A name with the wrong padding gives null.
    DcConverter* converter(const std::string& name) {
        for (DcConverter* c = solver().network->dcConverterList; c; c = c->next)
            if (c->name == name) return c;
        return nullptr;
    }
    Bus* bus(const std::string& name) {
        for (Bus* b = solver().network->busList; b; b = b->next)
            if (b->name == name) return b;
        return nullptr;
    }
};

// ---- HVDC converter cards ----

std::string nodeConverter(const char* node, const std::string& acKey, Fields more = {}) {
    // The defaults describe an acceptable card with two bridges of 10 ohm and factor 0.5 each,
    // which the reader sums to 20 and 1.0. The grounded node is the second one.
    std::string line = card("BD ", {{4, node}, {12, "GROUND"}, {20, acKey}, {36, "Z1"}, {38, " 2"}, {40, "10.00"},
                                    {45, "0.500"}});
    // Laid on last, so a caller's field replaces the default in the same columns; a field of
    // blanks, such as {38, "  "}, erases it.
    return cdf::overlay(line, more);
}

TEST(DcCards, ConverterCardLayouts) {
    struct Case {
        const char* name;
        std::string line;
        // Reactance and bridge factor are expected as totals over all bridges, angles in degrees
        // and inductance in henries, whatever units the card uses.
        double bridges, commutatingReactance, bridgeFactor, tapMin, tapMax, alphaMin, alphaMax, gammaMin, inductance;
        double dcBaseKv;
        const char* acBus;
    };
    // Blank limits become tap 0.9 to 1.1 and alpha 0 to 90, and negative angles fall back to the
    // same defaults. A number without a point gets the decimals of its field: "12500" in columns
    // 40-44 is 12.5, while "10000" in 45-49 is 1.0. In the bus-card layout the smoothing reactor
    // is in millihenries, so " 25.0" becomes 0.025. "GROUNDXY" still counts as ground.
    const Case cases[] = {
        {"node layout, limits blank", nodeConverter("DCR", kBus3), 2, 20.0, 1.0, 0.9, 1.1, 0.0, 90.0, 0.0, 0.0, 100.0,
         "B3       100"},
        {"node layout, limits given", nodeConverter("DCR", kBus3, {{55, "0.950"}, {60, "1.050"}, {65, " 5.0"},
                                                                   {69, "45.0"}, {73, "17.5"}}),
         2, 20.0, 1.0, 0.95, 1.05, 5.0, 45.0, 17.5, 0.0, 100.0, "B3       100"},
        {"node layout, crossed limits and negative angles",
         nodeConverter("DCR", kBus3, {{55, "1.200"}, {60, "1.000"}, {65, "-5.0"}, {69, "-9.0"}, {73, "-1.0"}}), 2,
         20.0, 1.0, 1.2, 1.1, 0.0, 90.0, 0.0, 0.0, 100.0, "B3       100"},
        {"ground named first, implied decimals",
         card("BD ", {{4, "GROUNDXY"}, {12, "DCI"}, {20, kBus4}, {38, " 1"}, {40, "12500"}, {45, "10000"}}), 1, 12.5,
         1.0, 0.9, 1.1, 0.0, 90.0, 0.0, 0.0, 138.0, "B4       138"},
        {"bus-card layout: a letter in columns 51-58",
         card("BD ", {{4, "OWN"}, {7, "DCBUS    230"}, {19, "Z2"}, {24, " 2"}, {26, " 25.0"}, {31, " -2.0"},
                      {36, " 18.0"}, {51, kBus3}}),
         2, 0.0, 4.6, 0.0, 0.0, 0.0, 0.0, 18.0, 0.025, 100.0, "B3       100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CardRun run({c.line});
        ASSERT_EQ(run.reason, "");
        Solver& s = run.solver();
        // Each run reads a single card into a fresh network, so the head of the list is the
        // converter under test.
        DcConverter* dc = s.network->dcConverterList;
        ASSERT_NE(dc, nullptr);
        EXPECT_EQ(dc->index, 1);
        EXPECT_EQ(s.dcConverterCount, 1);
        EXPECT_EQ(dc->bridges, c.bridges);
        EXPECT_NEAR(dc->commutatingReactance, c.commutatingReactance, 1e-12);
        EXPECT_NEAR(dc->bridgeFactor, c.bridgeFactor, 1e-12);
        EXPECT_NEAR(dc->tapMin, c.tapMin, 1e-12);
        EXPECT_NEAR(dc->tapMax, c.tapMax, 1e-12);
        EXPECT_NEAR(dc->alphaMin, c.alphaMin, 1e-12);
        EXPECT_NEAR(dc->alphaMax, c.alphaMax, 1e-12);
        EXPECT_NEAR(dc->gammaMin, c.gammaMin, 1e-12);
        EXPECT_NEAR(dc->inductance, c.inductance, 1e-12);
        EXPECT_EQ(dc->dcBaseKv, c.dcBaseKv);
        ASSERT_NE(dc->acBus, nullptr);
        EXPECT_EQ(dc->acBus->name, c.acBus);
        // The link must exist in both directions: the converter points to its AC bus, and the bus
        // lists the converter.
        ASSERT_NE(dc->acBus->dcConverterList, nullptr);
        EXPECT_EQ(dc->acBus->dcConverterList->item, dc);
        // A BD card only describes the converter. Its kind and modes come from a control or line
        // card and its partner from a line card, so all of them are still empty here.
        EXPECT_TRUE(dc->kind.empty() && dc->mode1.empty() && dc->partner == nullptr);
        // Every bus the card created is numbered at once.
        for (Bus* b = s.network->busList; b; b = b->next) EXPECT_GT(b->index, 0);
    }
}

TEST(DcCards, BusCardLayoutCreatesTheDcBus) {
    CardRun run({card("BD ", {{4, "OWN"}, {7, "DCBUS    230"}, {19, "Z2"}, {24, " 2"}, {51, kBus3}})});
    ASSERT_EQ(run.reason, "");
    Bus* dcBus = run.bus("DCBUS    230");
    ASSERT_NE(dcBus, nullptr);
    EXPECT_EQ(dcBus->voltage, 1.0);
    EXPECT_EQ(dcBus->zone, "Z2");
    EXPECT_EQ(dcBus->owner, "OWN");
    // The DC bus is created before the AC bus, so it takes number 1. Swapping the two lookups in
    // the reader would renumber both buses.
    EXPECT_EQ(dcBus->index, 1);
    EXPECT_EQ(run.bus(kBus3)->index, 2);
    EXPECT_EQ(run.solver().busCount, 2);
    // In this layout the converter takes the whole 12-character key of its DC bus as its name, and
    // that is the name a line card must use to reach it.
    EXPECT_EQ(run.solver().network->dcConverterList->name, "DCBUS    230");
    EXPECT_EQ(run.solver().network->dcConverterList->zone, "Z2");
}

// The two modes decide which converter fields the two values go to, so each case names its target
// fields as well as the expected numbers.
TEST(DcCards, ControlCardStoresModesAndValues) {
    struct Case {
        const char* mode1;
        const char* mode2;
        const char* value1;
        const char* value2;
        const char* kind;
        // A pointer to member lets one table check different fields; it is applied to the
        // converter with ->* below.
        double DcConverter::*field1;
        double DcConverter::*field2;
        double expected1, expected2;
    };
    // Values without a point carry two implied decimals and lose their sign: "-50000" becomes
    // 500.0 and "  1800" becomes 18.0. In the ID/ID case both values go to dcCurrent and the
    // second overwrites the first, so both expectations are 200.
    const Case cases[] = {
        {"PA", "AL", "-50000", " 15.00", "R", &DcConverter::activePower, &DcConverter::alpha, 500.0, 15.0},
        {"VD", "GA", "250.00", "  1800", "I", &DcConverter::dcVoltage, &DcConverter::gamma, 250.0, 18.0},
        {"ID", "AT", "  1000", "  0.98", "R", &DcConverter::dcCurrent, &DcConverter::tap, 10.0, 0.98},
        {"QA", "AL", " 20.00", "  7.50", "I", &DcConverter::reactivePower, &DcConverter::alpha, 20.0, 7.5},
        {"ID", "ID", "100.00", "200.00", "R", &DcConverter::dcCurrent, &DcConverter::dcCurrent, 200.0, 200.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode1) + "/" + c.mode2);
        // No BD card comes first, so the control card has to create the converter by itself.
        CardRun run({card("BZ ", {{4, "DCR"}, {12, "GROUND"}, {33, c.mode1}, {35, c.mode2}, {37, c.value1},
                                  {43, c.value2}, {49, c.kind}, {50, "120.5"}})});
        ASSERT_EQ(run.reason, "");
        DcConverter* dc = run.converter("DCR     ");
        ASSERT_NE(dc, nullptr);
        EXPECT_EQ(dc->mode1, c.mode1);
        EXPECT_EQ(dc->mode2, c.mode2);
        EXPECT_EQ(dc->kind, c.kind);
        EXPECT_NEAR(dc->*c.field1, c.expected1, 1e-12);
        EXPECT_NEAR(dc->*c.field2, c.expected2, 1e-12);
        EXPECT_NEAR(dc->apparentPower, 120.5, 1e-12);
    }
}

TEST(DcCards, LineCardLayouts) {
    // Short layout: two converters by DC node, the zone chooses the metered one.
    {
        // The converters lie in zones Z1 and Z2 and the line card names Z1, so the metering choice
        // depends on the zones alone; this layout gives no control letter or power.
        CardRun run({nodeConverter("DCR", kBus3, {{36, "Z1"}}), nodeConverter("DCI", kBus2, {{36, "Z2"}}),
                     card("LD ", {{4, "DCR"}, {12, "DCI"}, {24, "Z1"}, {29, "  5.00"}, {35, " 12.00"}})});
        ASSERT_EQ(run.reason, "");
        DcConverter* r = run.converter("DCR     ");
        DcConverter* i = run.converter("DCI     ");
        EXPECT_EQ(r->partner, i);
        EXPECT_EQ(i->partner, r);
        EXPECT_EQ(run.solver().dcLineCount, 1);
        // The line has no object of its own in these checks: its resistance, inductance, zone and
        // metered end are stored on both converters, and the two copies must agree. The inductance
        // is given in millihenries, so 12.00 becomes 0.012.
        for (DcConverter* c : {r, i}) {
            EXPECT_NEAR(c->dcResistance, 5.0, 1e-12);
            EXPECT_NEAR(c->inductance, 0.012, 1e-12);
            EXPECT_EQ(c->lineZone, "Z1");
            EXPECT_EQ(c->meteredConverter, i);  // the line's zone is the first converter's
        }
    }
    // Long layout with a control letter: the sign of P chooses the rectifier.
    struct Case {
        const char* letter;
        const char* power;
        bool firstIsRectifier;
        const char* rectifierModes;
        const char* inverterModes;
        bool meteredAtFirst;
    };
    const Case cases[] = {
        {"R", " 1000", true, "PAAL", "VDGA", true},
        {"R", "-1000", false, "PAAL", "VDGA", true},
        {"I", " 1000", true, "VDAL", "PAGA", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.letter) + c.power);
        // Both names are exactly 12 characters, the last a blank, because the converters are
        // looked up below by the same strings.
        const std::string a = "DCA     230 ", b = "DCB     230 ";
        // The line card is read before the two BD cards, so the converters must be created from
        // their names alone and completed later. Power, voltage and angles have one implied
        // decimal: " 1000" is 100.0, " 5000" is 500.0, " 150" is 15.0 and " 180" is 18.0.
        CardRun run({card("LD ", {{7, a}, {20, b}, {38, " 10.00"}, {44, "  5.00"}, {56, c.letter}, {57, c.power},
                                  {62, " 5000"}, {67, " 150"}, {71, " 180"}}),
                     card("BD ", {{7, a}, {24, " 1"}, {26, "  3.0"}, {51, kBus3}}),
                     card("BD ", {{7, b}, {24, " 1"}, {26, "  4.0"}, {51, kBus2}})});
        ASSERT_EQ(run.reason, "");
        DcConverter* first = run.converter(a);
        DcConverter* second = run.converter(b);
        DcConverter* rectifier = c.firstIsRectifier ? first : second;
        DcConverter* inverter = c.firstIsRectifier ? second : first;
        EXPECT_EQ(rectifier->kind, "R");
        EXPECT_EQ(inverter->kind, "I");
        // The two-letter modes are joined for the comparison, so "PAAL" means PA first and AL
        // second.
        EXPECT_EQ(rectifier->mode1 + rectifier->mode2, c.rectifierModes);
        EXPECT_EQ(inverter->mode1 + inverter->mode2, c.inverterModes);
        EXPECT_NEAR(rectifier->alpha, 15.0, 1e-12);
        EXPECT_NEAR(inverter->gamma, 18.0, 1e-12);
        // These maxima come from the line card and depend on the kind. The BD card read afterwards
        // must leave them alone, although a converter created by such a card alone has a maximum
        // of 0.
        EXPECT_EQ(rectifier->alphaMax, 90.0);
        EXPECT_EQ(inverter->alphaMax, 180.0);
        if (std::string(c.letter) == "R") {
            EXPECT_NEAR(rectifier->activePower, 100.0, 1e-12);
            // The scheduled voltage holds at the rectifier, so the inverter's is lower by the drop
            // along the line. The current is 100 / 500 = 0.2 kA, the drop over 10 ohm is 2 kV, and
            // the inverter is held at 498 kV.
            EXPECT_NEAR(inverter->dcVoltage, 500.0 - 10.0 * 100.0 / 500.0, 1e-12);
        } else {
            EXPECT_NEAR(rectifier->dcVoltage, 500.0, 1e-12);
            EXPECT_NEAR(inverter->activePower, 100.0, 1e-12);
        }
        EXPECT_EQ(first->meteredConverter, c.meteredAtFirst ? first : second);
        EXPECT_EQ(second->meteredConverter, first->meteredConverter);
        // Columns 24-25 belong to the second converter's name in the long layout, so no line zone
        // is read and the field holds two blanks.
        EXPECT_EQ(first->lineZone, "  ");
        // The line card created both converters; their cards add the smoothing reactors.
        EXPECT_EQ(first->index, 1);
        EXPECT_EQ(second->index, 2);
        // The inductances add up: 5 mH from the line card and 3 mH from this end's BD card give
        // 0.008 H. A reader that assigned instead of adding would lose the line's share.
        EXPECT_NEAR(first->inductance, 0.005 + 0.003, 1e-12);
        EXPECT_NEAR(second->inductance, 0.005 + 0.004, 1e-12);
    }
}

TEST(DcCards, LineCardWithoutPowerUsesTheShortLayout) {
    // Long-layout columns, but no scheduled power: columns 4-19 name the converters.
    CardRun run({card("LD ", {{4, "N1"}, {12, "N2"}, {29, "  2.00"}, {38, " 10.00"}, {56, "R"}})});
    ASSERT_EQ(run.reason, "");
    ASSERT_NE(run.converter("N1      "), nullptr);
    ASSERT_NE(run.converter("N2      "), nullptr);
    // The value 2.0 comes from columns 29-34 and not the 10.00 in the long layout's resistance
    // field, which proves which layout was taken. The letter in column 56 is ignored as well, so
    // the kind stays empty.
    EXPECT_NEAR(run.converter("N1      ")->dcResistance, 2.0, 1e-12);
    EXPECT_TRUE(run.converter("N1      ")->kind.empty());
}

TEST(DcCards, RejectedCardsSayWhy) {
    const std::string controlBase = "BZ DCR     GROUND  ";
    struct Case {
        const char* name;
        std::vector<std::string> cards;
        // Command-line words for the run; empty except where a check applies only under an option.
        std::vector<std::string> words;
        const char* reason;
    };
    // Each card fails for one reason, and the other fields are filled only as far as the reader
    // needs to get to that check. The text " 50.00 15.00R" at column 37 fills both values and the
    // kind in column 49. In the zero-value case the second value is blank and reads as 0. "PAal"
    // shows that modes are case-sensitive, and "GROUND2" that a longer name starting with GROUND
    // is ground too.
    const Case cases[] = {
        {"converter described twice", {nodeConverter("DCR", kBus3), nodeConverter("DCR", kBus2)}, {},
         "HVDC converter \"DCR\" is described twice"},
        {"no ground", {card("BD ", {{4, "DCR"}, {12, "DCI"}, {20, kBus3}, {38, " 1"}, {45, "1.000"}})}, {},
         "exactly one of the DC nodes in columns 4-19 must be GROUND"},
        {"two grounds", {card("BZ ", {{4, "GROUND"}, {12, "GROUND2"}})}, {},
         "exactly one of the DC nodes in columns 4-19 must be GROUND"},
        {"no bridge", {nodeConverter("DCR", kBus3, {{38, "  "}})}, {}, "fewer than 1 bridge"},
        {"bridge factor too small", {nodeConverter("DCR", kBus3, {{45, "00000"}})}, {}, "bridge factor below 0.0001"},
        {"bus layout, AC base voltage blank", {card("BD ", {{7, "DCBUS    230"}, {24, " 2"}, {51, "B3          "}})},
         {}, "AC bus base voltage (columns 59-62) not positive"},
        {"node layout, AC base voltage blank", {nodeConverter("DCR", "B3          ")}, {},
         "AC bus base voltage (columns 28-31) not positive"},
        {"second control card",
         {card("BZ ", {{4, "DCR"}, {12, "GROUND"}, {33, "PAAL"}, {37, " 50.00 15.00R"}}),
          card("BZ ", {{4, "DCR"}, {12, "GROUND"}, {33, "PAAL"}, {37, " 50.00 15.00R"}})},
         {}, "a second control card"},
        {"unknown first mode", {card("BZ ", {{4, "DCR"}, {12, "GROUND"}, {33, "XXAL"}, {37, " 50.00 15.00R"}})}, {},
         "unknown control mode \"XX\" in columns 33-34"},
        {"unknown second mode", {card("BZ ", {{4, "DCR"}, {12, "GROUND"}, {33, "PAal"}, {37, " 50.00 15.00R"}})},
         {}, "unknown control mode \"al\" in columns 35-36"},
        {"unknown kind", {card("BZ ", {{4, "DCR"}, {12, "GROUND"}, {33, "PAAL"}, {37, " 50.00 15.00X"}})}, {},
         "kind in column 49 is neither R nor I"},
        {"voltage and current", {card("BZ ", {{4, "DCR"}, {12, "GROUND"}, {33, "VDID"}, {37, " 50.00 15.00R"}})}, {},
         "control modes VD and ID cannot be combined"},
        {"power and voltage", {card("BZ ", {{4, "DCR"}, {12, "GROUND"}, {33, "PAVD"}, {37, " 50.00 15.00R"}})}, {},
         "control modes PA and VD cannot be combined"},
        {"current and power", {card("BZ ", {{4, "DCR"}, {12, "GROUND"}, {33, "PAID"}, {37, " 50.00 15.00I"}})}, {},
         "control modes PA and ID cannot be combined"},
        {"zero value", {card("BZ ", {{4, "DCR"}, {12, "GROUND"}, {33, "PAAL"}, {37, " 50.00      R"}})}, {},
         "a control mode value is 0"},
        {"one converter at both ends", {card("LD ", {{4, "DCR"}, {12, "DCR"}, {29, "  5.00"}})}, {},
         "DC line names HVDC converter \"DCR\" at both ends"},
        {"resistance below 0.01 ohm", {card("LD ", {{4, "DCR"}, {12, "DCI"}, {29, "  0.00"}})}, {},
         "DC line: resistance below 0.01 ohm"},
        {"no inductance under -O", {card("LD ", {{4, "DCR"}, {12, "DCI"}, {29, "  5.00"}})}, {"-O"},
         "DC line: inductance not positive"},
        {"long layout without a scheduled voltage",
         {card("LD ", {{7, "DCA     230 "}, {20, "DCB     230 "}, {38, " 10.00"}, {56, "R"}, {57, " 1000"}})}, {},
         "DC line: scheduled DC voltage (columns 62-66) not positive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CardRun run(c.cards, c.words);
        // The expected text may be any part of the message, so wording around it can change. A
        // card that is wrongly accepted leaves an empty reason, which contains none of these texts
        // and fails here.
        EXPECT_NE(run.reason.find(c.reason), std::string::npos) << run.reason;
    }
    // Without -O a line without inductance is accepted.
    EXPECT_EQ(CardRun({card("LD ", {{4, "DCR"}, {12, "DCI"}, {29, "  5.00"}})}).reason, "");
}

// ---- FACTS cards ----

TEST(FactsCards, SvcCard) {
    // The firing-angle limits and the base voltage are left blank to show their defaults. Implied
    // decimals differ by field: " 5000000" is 0.5, "1050" is 1.05 and " 1205" is 120.5.
    const std::string plain = card("FS ", {{7, kBus3}, {20, kBus2}, {32, "  1.0000"}, {40, " 5000000"}, {54, " 3"},
                                           {56, " 200"}, {60, "1050"}, {76, " 1205"}});
    CardRun run({plain});
    ASSERT_EQ(run.reason, "");
    Solver& s = run.solver();
    const Svc* svc = s.network->svcList;
    ASSERT_NE(svc, nullptr);
    EXPECT_EQ(svc->name, kBus3);
    EXPECT_EQ(svc->bus, run.bus(kBus3));
    EXPECT_EQ(svc->regulatedBus, run.bus(kBus2));
    EXPECT_EQ(run.bus(kBus2)->index, 1);  // the regulated bus is looked up first
    EXPECT_EQ(svc->type, "FS");
    EXPECT_EQ(svc->mode, "AL");
    EXPECT_EQ(svc->index, 1);
    EXPECT_NEAR(svc->capacitorReactance, 1.0, 1e-12);
    EXPECT_NEAR(svc->reactorReactance, 0.5, 1e-12);
    // Blank limits become 90 and 178 degrees.
    EXPECT_EQ(svc->alphaMin, 90.0);
    EXPECT_EQ(svc->alphaMax, 178.0);
    EXPECT_EQ(svc->slope, 3.0);
    EXPECT_EQ(svc->baseMva, 200.0);
    EXPECT_NEAR(svc->voltageRef, 1.05, 1e-12);
    EXPECT_NEAR(svc->alpha, 120.5, 1e-12);
    // With columns 64-67 blank the base voltage is that of the SVC's own bus, here 100.
    EXPECT_EQ(svc->baseKv, 100.0);
    EXPECT_EQ(svc->transformerReactance, 0.0);
    // Without a transformer reactance the SVC sits directly on the bus it names, and no branch is
    // made.
    EXPECT_EQ(s.branchCount, 0);
    EXPECT_EQ(svc->bus->svcList->item, svc);

    // Defaults of blank fields, and the base kV of columns 64-67.
    CardRun blank({card("FS ", {{7, kBus3}, {20, kBus3}, {32, "  1.0000"}, {40, "  0.5000"}, {48, "100120"}, {64, "  13"}})});
    ASSERT_EQ(blank.reason, "");
    const Svc* b = blank.solver().network->svcList;
    // The two limits are packed as three columns each, so "100120" reads as 100 and 120.
    EXPECT_EQ(b->alphaMin, 100.0);
    EXPECT_EQ(b->alphaMax, 120.0);
    EXPECT_EQ(b->baseMva, 100.0);
    EXPECT_EQ(b->voltageRef, 1.0);
    EXPECT_EQ(b->baseKv, 13.0);
}

TEST(FactsCards, SvcBehindCouplingTransformer) {
    const std::string withTransformer =
        card("FS ", {{7, "SVCBUS1 100"}, {20, kBus2}, {32, "  1.0000"}, {40, "  0.5000"}, {56, " 200"}, {64, "  13"},
                     {68, " 0.1000"}});
    // The same card is read twice to separate what is looked up from what is added: buses are
    // reused, while each card makes its own SVC and its own branch.
    CardRun run({withTransformer, withTransformer});
    ASSERT_EQ(run.reason, "");
    Solver& s = run.solver();
    Bus* internal = run.bus("SVCBUS1L  13");
    ASSERT_NE(internal, nullptr) << "internal bus: 7 characters of the name, L, columns 64-67";
    // The card gives 11 characters and the field is 12 wide, so the key ends in a blank.
    Bus* svcBus = run.bus("SVCBUS1 100 ");
    ASSERT_NE(svcBus, nullptr);
    EXPECT_EQ(internal->type, "B");
    EXPECT_EQ(internal->voltage, 1.0);
    // The internal bus must regulate itself; the bus the card names for regulation belongs to the
    // SVC.
    EXPECT_EQ(internal->voltageBus, internal);
    EXPECT_EQ(internal->baseKv, 13.0);
    EXPECT_EQ(s.busCount, 3);  // regulated, internal, SVC bus: the second card finds them all
    EXPECT_EQ(s.branchCount, 2);  // but adds a second branch
    for (const Branch* br = s.network->branchList; br; br = br->next) {
        EXPECT_EQ(br->fromBus, svcBus);
        EXPECT_EQ(br->toBus, internal);
        EXPECT_EQ(br->type, "L");
        // The reactance is converted from the SVC's base to 100 MVA: 0.1 * 100 / 200 = 0.05, so b
        // is -20.
        EXPECT_NEAR(br->b, -1.0 / (0.1 * 100.0 / 200.0), 1e-12);
        EXPECT_EQ(br->g, 0.0);
        EXPECT_EQ(br->tap, 1.0);
    }
    const Svc* svc = s.network->svcList;
    EXPECT_EQ(svc->index, 2);
    EXPECT_EQ(svc->next->index, 1);  // newest first
    EXPECT_EQ(svc->next->prev, svc);
    // The SVC is moved to the internal bus and takes that bus's name, so a search by the name on
    // the card would not find it.
    EXPECT_EQ(svc->bus, internal);
    EXPECT_EQ(svc->name, "SVCBUS1L  13");
    EXPECT_EQ(svc->baseKv, 13.0);
    // The device keeps the reactance on its own base, 0.1, unlike the branch, which holds the
    // converted value.
    EXPECT_NEAR(svc->transformerReactance, 0.1, 1e-12);
}

TEST(FactsCards, TcscCard) {
    struct Case {
        const char* name;
        Fields fields;
        double alphaMin, alphaMax;
        const char* mode;
    };
    const Case cases[] = {
        {"limits blank, letter blank", {}, 143.0, 175.0, "X"},
        {"limits given, power order", {{48, "150170"}, {62, "P"}}, 150.0, 170.0, "P"},
        {"maximum above 175, current order", {{48, "145180"}, {62, "I"}}, 145.0, 175.0, "I"},
        {"negative limits, angle order", {{48, " -1 -1"}, {62, "D"}}, 143.0, 175.0, "D"},
        {"other letter", {{62, "Q"}}, 143.0, 175.0, "X"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Implied decimals again differ by field: "  100000" is a reactance of 0.01, "    1200" an
        // order of 1.2 and " 1600" an angle of 160.0 degrees.
        std::string line = card("FC ", {{7, kBus2}, {20, kBus3}, {32, "  0.0500"}, {40, "  100000"},
                                        {54, "    1200"}, {63, " 200"}, {67, " 1600"}, {72, " 80"}});
        CardRun run({cdf::overlay(line, c.fields), cdf::overlay(line, c.fields)});
        ASSERT_EQ(run.reason, "");
        Solver& s = run.solver();
        const Tcsc* t = s.network->tcscList;
        ASSERT_NE(t, nullptr);
        ASSERT_NE(t->next, nullptr);  // two cards between the same buses: two devices
        EXPECT_EQ(s.tcscCount, 2);
        // Two devices account for 14 unknowns, 7 for each, so this count has to grow with every
        // card read.
        EXPECT_EQ(s.tcscUnknownCount, 14);
        // New devices go to the head of the list, so the head is the second card's.
        EXPECT_EQ(t->index, 2);
        EXPECT_EQ(t->name, kBus2);
        EXPECT_EQ(t->fromBus, run.bus(kBus2));
        EXPECT_EQ(t->toBus, run.bus(kBus3));
        EXPECT_EQ(t->alphaMin, c.alphaMin);
        EXPECT_EQ(t->alphaMax, c.alphaMax);
        EXPECT_EQ(t->mode, c.mode);
        EXPECT_NEAR(t->capacitorReactance, 0.05, 1e-12);
        EXPECT_NEAR(t->reactorReactance, 0.01, 1e-12);
        EXPECT_NEAR(t->order, 1.2, 1e-12);
        EXPECT_EQ(t->baseMva, 200.0);
        // The starting angle is stored in radians, here about 2.79, while the limits above stay in
        // degrees. The SVC reader keeps its angle in degrees, so the two must not be mixed.
        EXPECT_NEAR(t->alpha, 160.0 * Solver::kPi / 180.0, 1e-12);
        EXPECT_EQ(t->percent, 80.0);
        int fromLinks = 0, toLinks = 0;
        for (Link<Tcsc>* l = t->fromBus->tcscList; l; l = l->next) ++fromLinks;
        for (Link<Tcsc>* l = t->toBus->tcscList; l; l = l->next) ++toLinks;
        // Both ends must list both devices; a link made at one end only, or shared by parallel
        // devices, would give a lower count.
        EXPECT_EQ(fromLinks, 2);
        EXPECT_EQ(toLinks, 2);
    }
}

TEST(FactsCards, StatcomCard) {
    struct Case {
        const char* name;
        Fields fields;
        double resistance, absorb, inject, baseMva, voltageRef, fixedValue;
        const char* mode;
    };
    // Letter P selects mode PW with a default fixed value of 1.0, letter A selects AL with 0.9.
    // Blank current limits mean no limit. The last case shows that the sign is dropped: "-01000"
    // is 0.01 and "-12000" is 1.2.
    const Case cases[] = {
        {"DC voltage held, fixed value blank", {{74, "P"}}, 0.01, kNoLimit, kNoLimit, 100.0, 1.0, 1.0, "PW"},
        {"modulation held, fixed value blank", {{74, "A"}}, 0.01, kNoLimit, kNoLimit, 100.0, 1.0, 0.9, "AL"},
        {"negative R and limits keep their size",
         {{32, "-01000"}, {50, "-12000"}, {56, " 08000"}, {65, "  250"}, {70, "1020"}, {74, "P"}, {75, "110000"}},
         0.01, 1.2, 0.8, 250.0, 1.02, 1.1, "PW"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string line = card("FT ", {{7, kBus3}, {20, kBus2}, {32, "001000"}, {38, "010000"}, {44, "-00100"},
                                        {62, "  2"}});
        CardRun run({cdf::overlay(line, c.fields)});
        ASSERT_EQ(run.reason, "");
        const Statcom* st = run.solver().network->statcomList;
        ASSERT_NE(st, nullptr);
        EXPECT_EQ(st->name, kBus3);
        EXPECT_EQ(st->bus, run.bus(kBus3));
        EXPECT_EQ(st->regulatedBus, run.bus(kBus2));
        EXPECT_EQ(st->type, "FT");
        EXPECT_EQ(st->mode, c.mode);
        EXPECT_EQ(st->mode2, c.mode);
        EXPECT_NEAR(st->resistance, c.resistance, 1e-12);
        // The coupling is inverted into an admittance: with R = 0.01 and X = 0.1, R*R + X*X is
        // 0.0101, so g is about 0.990 and b about -9.901. The 0.01 in the formula is X squared, so
        // it must change if columns 38-43 of the card do.
        EXPECT_NEAR(st->seriesConductance, c.resistance / (c.resistance * c.resistance + 0.01), 1e-9);
        EXPECT_NEAR(st->seriesSusceptance, -0.1 / (c.resistance * c.resistance + 0.01), 1e-9);
        // Given as "-00100" on the card, so the sign is dropped here too.
        EXPECT_NEAR(st->dcConductance, 0.001, 1e-12);
        EXPECT_NEAR(st->currentLimitAbsorb, c.absorb, 1e-12);
        EXPECT_NEAR(st->currentLimitInject, c.inject, 1e-12);
        EXPECT_EQ(st->slope, 2.0);
        EXPECT_EQ(st->baseMva, c.baseMva);
        EXPECT_NEAR(st->voltageRef, c.voltageRef, 1e-12);
        EXPECT_NEAR(st->fixedValue, c.fixedValue, 1e-12);
        EXPECT_EQ(st->bus->statcomList->item, st);
        EXPECT_EQ(run.solver().statcomCount, 1);
    }
}

TEST(FactsCards, RejectedCardsSayWhy) {
    // Cards that are good but for their firing-angle limits (columns 48-53).
    auto tcscWithLimits = [](const char* limits) {
        return card("FC ", {{7, kBus2}, {20, kBus3}, {32, "  0.0500"}, {40, "  0.0100"}, {48, limits},
                            {54, "   1.200"}, {72, "100"}});
    };
    // The limits text covers columns 48-53, minimum first, and should be six characters long so
    // that a blank half stays in its place.
    auto svcWithLimits = [](const char* limits) {
        return card("FS ", {{7, kBus3}, {20, kBus2}, {32, "  1.0000"}, {40, "  0.5000"}, {48, limits}});
    };
    struct Case {
        const char* name;
        std::string line;
        const char* reason;
    };
    // Limits are compared after defaults and the upper cut are applied: "179   " is 179 against
    // the default 175, and "175180" ends as 175 against 175, which fails because the minimum must
    // be strictly lower. The transformer and end-bus cards leave the reactances blank, so those
    // checks must run before the reactance checks for the expected reason to appear. A STATCOM's
    // negative reactance is rejected, unlike its resistance, whose sign is dropped.
    const Case cases[] = {
        {"SVC transformer, SVC bus base 0", card("FS ", {{7, "SVCBUS1    "}, {20, kBus2}, {64, "  13"}, {68, " 0.1000"}}),
         "SVC \"SVCBUS1\": base voltage of the SVC bus (columns 15-18) is 0"},
        {"SVC transformer, own base 0", card("FS ", {{7, "SVCBUS1 100"}, {20, kBus2}, {68, " 0.1000"}}),
         "base voltage of its own bus (columns 64-67) is 0"},
        {"SVC transformer reactance too small",
         card("FS ", {{7, "SVCBUS1 100"}, {20, kBus2}, {64, "  13"}, {68, "0000001"}}),
         "coupling transformer reactance below 0.0001 per unit"},
        {"TCSC end without base voltage", card("FC ", {{7, kBus2}, {20, "B3          "}}),
         "TCSC \"B2       100\": base voltage of an end (columns 15-18, 28-31) is 0"},
        {"TCSC with both ends at one bus", card("FC ", {{7, kBus2}, {20, kBus2}}), "both ends are the same bus"},
        {"SVC without capacitor reactance", card("FS ", {{7, kBus3}, {20, kBus2}, {40, "  0.5000"}}),
         "SVC \"B3       100\": capacitor reactance Xc (columns 32-39) blank or not positive"},
        {"SVC without reactor reactance", card("FS ", {{7, kBus3}, {20, kBus2}, {32, "  1.0000"}}),
         "reactor reactance XL (columns 40-47) blank or not positive"},
        {"TCSC without capacitor reactance",
         card("FC ", {{7, kBus2}, {20, kBus3}, {40, "  0.0100"}, {54, "   1.200"}, {72, "100"}}),
         "TCSC \"B2       100\": capacitor reactance Xc (columns 32-39) blank or not positive"},
        {"TCSC with a negative reactor reactance",
         card("FC ", {{7, kBus2}, {20, kBus3}, {32, "  0.0500"}, {40, " -0.0100"}, {54, "   1.200"}, {72, "100"}}),
         "reactor reactance XL (columns 40-47) blank or not positive"},
        {"TCSC reactance order without its scale",
         card("FC ", {{7, kBus2}, {20, kBus3}, {32, "  0.0500"}, {40, "  0.0100"}, {54, "   1.200"}}),
         "reactance order (columns 54-61) or its scale (columns 72-74) blank"},
        {"TCSC firing-angle limits crossed", tcscWithLimits("170150"),
         "TCSC \"B2       100\": firing-angle minimum 170.0 not below its maximum 150.0 degrees"},
        {"TCSC minimum above the default maximum", tcscWithLimits("179   "),
         "firing-angle minimum 179.0 not below its maximum 175.0 degrees"},
        {"TCSC minimum on a maximum above 175", tcscWithLimits("175180"),
         "firing-angle minimum 175.0 not below its maximum 175.0 degrees"},
        {"SVC firing-angle limits crossed", svcWithLimits("150120"),
         "SVC \"B3       100\": firing-angle minimum 150.0 not below its maximum 120.0 degrees"},
        {"SVC minimum above the default maximum", svcWithLimits("179   "),
         "firing-angle minimum 179.0 not below its maximum 178.0 degrees"},
        {"SVC maximum below the default minimum", svcWithLimits("    80"),
         "firing-angle minimum 90.0 not below its maximum 80.0 degrees"},
        {"STATCOM without reactance", card("FT ", {{7, kBus3}, {20, kBus3}, {32, "001000"}}),
         "coupling reactance (columns 38-43) not positive"},
        {"STATCOM with negative reactance", card("FT ", {{7, kBus3}, {20, kBus3}, {38, "-10000"}}),
         "coupling reactance (columns 38-43) not positive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CardRun run({c.line});
        EXPECT_NE(run.reason.find(c.reason), std::string::npos) << run.reason;
    }
}

// An IEEE bus card may carry the number 0; device cards name their buses by
// key, and each device lands on the buses its card names, not on that bus.
TEST(DeviceCards, BusesAreFoundByTheirNamesBesideABusNumbered0) {
    struct Case {
        const char* name;
        std::string line;
        // Picks the two buses a device landed on. A converter has one AC bus here, so it is
        // returned twice to fit the same shape.
        std::function<std::pair<const Bus*, const Bus*>(const Network&)> ends;
    };
    const Case cases[] = {
        {"TCSC", card("FC ", {{7, kBus2}, {20, kBus4}, {32, "  0.0500"}, {40, "  0.0100"}, {54, "   1.200"}, {72, "100"}}),
         [](const Network& n) { return std::pair{n.tcscList->fromBus, n.tcscList->toBus}; }},
        {"SVC", card("FS ", {{7, kBus2}, {20, kBus4}, {32, "  1.0000"}, {40, "  0.5000"}}),
         [](const Network& n) { return std::pair{n.svcList->bus, n.svcList->regulatedBus}; }},
        {"STATCOM", card("FT ", {{7, kBus2}, {20, kBus4}, {38, "010000"}}),
         [](const Network& n) { return std::pair{n.statcomList->bus, n.statcomList->regulatedBus}; }},
        {"HVDC converter", nodeConverter("DCR", kBus4),
         [](const Network& n) { return std::pair{n.dcConverterList->acBus, n.dcConverterList->acBus}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // CardRun is not used because the buses must exist before the card is read. A rejected
        // card therefore throws out of the test body instead of filling a reason.
        HandNetwork hand;
        // The bus numbered 0 is one that none of the cards name, so a device attached to it shows
        // that 0 was taken to mean "not found" or "the first bus".
        hand.bus(0, kBus3, "B");
        const Bus* b2 = hand.bus(2, kBus2, "B");
        const Bus* b4 = hand.bus(4, kBus4, "B");
        Solver& s = hand.solver;
        s.ReadDcCard(c.line);
        s.ReadSvcCard(c.line);
        s.ReadTcscCard(c.line);
        s.ReadStatcomCard(c.line);
        const auto [first, second] = c.ends(*s.network);
        // The converter reports its only AC bus, B4, for both ends; the other devices start at B2.
        EXPECT_EQ(first, c.line.compare(0, 3, "BD ") == 0 ? b4 : b2);
        EXPECT_EQ(second, b4);
        EXPECT_EQ(s.busCount, 3);  // no bus made up
    }
}

TEST(DeviceCards, OtherLinesAreIgnored) {
    // A code is three characters with a blank third: "BDX" and "FSX" have another letter there,
    // and "LD" and "FT" end too early. The last card has converter fields in place but an unknown
    // code, so its contents must not matter.
    CardRun run({"BDX", "FSX", "LD", "FT", "BUS DATA", card("BX ", {{4, "DCR"}, {12, "GROUND"}})});
    EXPECT_EQ(run.reason, "");
    EXPECT_EQ(run.solver().network->busList, nullptr);
    EXPECT_EQ(run.solver().dcLineCount, 0);
}

}  // namespace
