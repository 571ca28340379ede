// Behaviour of the default card format reader, card by card, on small decks.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "card_deck.h"

namespace {

using card_deck::card;
using card_deck::Deck;
using card_deck::key;
using card_deck::lines;

// Pi is cut to nine decimals here, and the exact value belongs to the expectation: at 30 degrees
// full pi would shift the angle by about 7e-11, while the phase checks below allow 1e-15.
constexpr double kDegree = 3.141592654 / 180.0;
// Stands for "no limit" in the expected values: as it is for a missing maximum, negated for a
// missing reactive minimum.
constexpr double kNone = 99999999.0;

// Closes the deck with the end card, since a deck that runs out without one is refused. Tests
// about the end of the deck call lines() directly instead.
std::string deck(const std::vector<std::string>& cards) {
    std::vector<std::string> all = cards;
    all.push_back("END");
    return lines(all);
}

TEST(DefaultCardReader, CommonBusFieldsInPerUnit) {
    // Owner 4-6, key 7-18, zone 19-20, loads 21-30, shunt 31-38, Pmax 39-42, PG 43-47,
    // QG 48-52, V 58-61 (3 implied decimals); -$50 makes the base 50 MVA.
    const std::string bus = card("B  ", {{4, "OWN"}, {7, key("NORTH", 230)}, {19, "Z1"}, {21, "  100"}, {26, "   40"},
                                         {31, "   5"}, {35, "  20"}, {39, " 300"}, {43, "  150"}, {48, "   25"},
                                         {58, "1025"}});
    // With a base of 50 MVA the power fields are divided by 50, not 100: load 100 MW gives 2.0,
    // shunt 5 gives 0.1 and Pmax 300 gives 6.0.
    Deck d(deck({bus}), {"-$50"});
    ASSERT_EQ(d.error, "");
    Bus& b = d.bus("NORTH");
    // The stored name is the whole 12-column key, name padded to eight columns and then the
    // voltage, and not just the word NORTH.
    EXPECT_EQ(b.name, "NORTH    230");
    EXPECT_EQ(b.baseKv, 230.0);
    EXPECT_EQ(b.index, 1);
    EXPECT_EQ(b.number, 1);
    EXPECT_EQ(b.owner, "OWN");
    EXPECT_EQ(b.zone, "Z1");
    EXPECT_DOUBLE_EQ(b.loadP0, 2.0);
    EXPECT_DOUBLE_EQ(b.loadQ0, 0.8);
    EXPECT_DOUBLE_EQ(b.shuntG, 0.1);
    EXPECT_DOUBLE_EQ(b.shuntB, 0.4);
    EXPECT_DOUBLE_EQ(b.pMax, 6.0);
    EXPECT_DOUBLE_EQ(b.pMaxEffective, 6.0);
    EXPECT_DOUBLE_EQ(b.scheduledGeneration, 3.0);
    EXPECT_DOUBLE_EQ(b.reactiveGeneration, 0.5);
    EXPECT_DOUBLE_EQ(b.voltage, 1.025);
    // On a plain "B" bus the held value repeats the voltage. BusCodes shows the codes where it is
    // a reactive power instead.
    EXPECT_DOUBLE_EQ(b.heldValue, 1.025);
    EXPECT_EQ(d.s().mvaBase, 50.0);
    // This deck has no SOL card, so 50 is the count that stands without one.
    // SolutionCardAndSlackAngle replaces it with 30 from columns 24-28.
    EXPECT_EQ(d.s().maxIterations, 50);
}

// Runs on the 100 MVA base because no option is given, so a limit of 200 MW reads as 2.0.
TEST(DefaultCardReader, VoltageAndActiveLimitDefaults) {
    struct Case {
        const char* voltage;  // columns 58-61
        const char* pMax;     // columns 39-42
        double expectedVoltage;
        double expectedPMax;
    };
    // The last two rows mark the edge of the limit rule against 100 MW of generation: 50 is below
    // it and dropped, 100 equals it and is kept as 1.0. The voltage "-100" reads as -0.1, which is
    // why it falls back to 1.0.
    const Case cases[] = {
        {"    ", "    ", 1.0, kNone},     // blank voltage, no limit
        {"-100", " 200", 1.0, 2.0},       // a negative voltage becomes 1.0
        {" 980", "  50", 0.98, kNone},    // a limit below the generation (100 MW) is none
        {"1.05", " 100", 1.05, 1.0},      // a point overrides the implied decimals
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.voltage) + " / " + c.pMax);
        Deck d(deck({card("B  ", {{7, key("A", 138)}, {39, c.pMax}, {43, "  100"}, {58, c.voltage}})}));
        ASSERT_EQ(d.error, "");
        EXPECT_DOUBLE_EQ(d.bus("A").voltage, c.expectedVoltage);
        EXPECT_DOUBLE_EQ(d.bus("A").pMax, c.expectedPMax);
    }
}

// Gives the same numbers to each bus code, so the differences between rows come from the code
// alone: which type is stored, which quantity is held, and whether the reactive and voltage
// columns are read as values or as limits.
TEST(DefaultCardReader, BusCodes) {
    // Q 50 MVAr in columns 48-52, Qmin -30 in 53-57, V 1.020 in 58-61, Vmin 0.950 in 62-65.
    struct Case {
        const char* code;
        const char* type;
        // "V" goes with a held voltage and "Q" with a held reactive power; the plain load types
        // leave it empty.
        const char* state;
        // True when voltageBus points back at the bus itself. False says only that it does not,
        // whether it is null or another bus.
        bool ownVoltageBus;
        // Columns 48-52 feed either reactiveGeneration or qMax. For BQ the 50 MVAr is the upper
        // limit 0.5 and the generation starts at 0; for BV it is the generation, also held as 0.5,
        // and the voltage columns become vMax and vMin.
        double qMax, qMin, vMax, vMin, reactiveGeneration, heldValue;
        // The expected network totals after this single card. BE, BQ and BK each count as one
        // voltage control, while BS counts as a slack and not as a voltage control.
        int voltageControls, slacks;
    };
    // Several codes are stored under another type: BE and BK become BQ, BA becomes BV, and BJ, BF,
    // BL and BX become B. BE differs from BQ by ignoring the reactive limits on the card, which
    // leaves plus and minus kNone. BX keeps its voltage limits although its type is plain B; the
    // type turns to BX through an X card, as the switched reactance tests show.
    const Case cases[] = {
        {"B  ", "B", "", true, 0, 0, 0, 0, 0.5, 1.02, 0, 0},
        {"BJ ", "B", "", true, 0, 0, 0, 0, 0.5, 1.02, 0, 0},
        {"BF ", "B", "", true, 0, 0, 0, 0, 0.5, 1.02, 0, 0},
        {"BL ", "B", "", false, 0, 0, 0, 0, 0.5, 1.02, 0, 0},
        {"BC ", "BC", "", false, 0, 0, 0, 0, 0.5, 1.02, 0, 0},
        {"BT ", "BT", "", false, 0, 0, 0, 0, 0.5, 1.02, 0, 0},
        {"BE ", "BQ", "V", false, kNone, -kNone, 0, 0, 0.0, 1.02, 1, 0},
        {"BQ ", "BQ", "V", false, 0.5, -0.3, 0, 0, 0.0, 1.02, 1, 0},
        {"BK ", "BQ", "V", false, 0.5, -0.3, 0, 0, 0.0, 1.02, 1, 0},
        {"BV ", "BV", "Q", true, kNone, -kNone, 1.02, 0.95, 0.5, 0.5, 0, 0},
        {"BA ", "BV", "Q", true, kNone, -kNone, 1.02, 0.95, 0.5, 0.5, 0, 0},
        {"BX ", "B", "", true, 0, 0, 1.02, 0.95, 0.5, 1.02, 0, 0},
        {"BS ", "BS", "V", false, 0.5, -0.3, 0, 0, 0.0, 1.02, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Deck d(deck({card(c.code, {{7, key("BUS", 138)}, {48, "   50"}, {53, "  -30"}, {58, "1020"}, {62, "0950"}})}));
        ASSERT_EQ(d.error, "");
        Bus& b = d.bus("BUS");
        EXPECT_EQ(b.type, c.type);
        EXPECT_EQ(b.state, c.state);
        // Compares addresses, since voltageBus is a pointer into the network and not a copy of a
        // bus.
        EXPECT_EQ(b.voltageBus == &b, c.ownVoltageBus);
        EXPECT_DOUBLE_EQ(b.qMax, c.qMax);
        EXPECT_DOUBLE_EQ(b.qMin, c.qMin);
        EXPECT_DOUBLE_EQ(b.vMax, c.vMax);
        EXPECT_DOUBLE_EQ(b.vMin, c.vMin);
        EXPECT_DOUBLE_EQ(b.reactiveGeneration, c.reactiveGeneration);
        EXPECT_DOUBLE_EQ(b.heldValue, c.heldValue);
        EXPECT_EQ(d.s().voltageControlCount, c.voltageControls);
        EXPECT_EQ(d.s().slackCount, c.slacks);
    }
}

// Two blank voltage fields are replaced by 10.0 and 0.001. They must not go through as equal
// limits, because equal limits written on a card are refused, as RejectedCards shows.
TEST(DefaultCardReader, VoltageLimitedBusWithBlankLimitsGetsTheWideBand) {
    for (const char* code : {"BV ", "BX "}) {
        SCOPED_TRACE(code);
        Deck d(deck({card(code, {{7, key("BUS", 138)}})}));
        ASSERT_EQ(d.error, "");
        EXPECT_DOUBLE_EQ(d.bus("BUS").vMax, 10.0);
        EXPECT_DOUBLE_EQ(d.bus("BUS").vMin, 0.001);
    }
}

// A BG generator holds the voltage of another bus, named in columns 66-77. The generator gets type
// BG and a pointer to that bus, and the regulated bus turns from a load bus into type BC.
TEST(DefaultCardReader, RemoteRegulatingGenerator) {
    // The regulated bus is named before its own "B  " card, which must leave it "BC".
    const std::string generator = [](const char* share) {
        return card("BG ", {{7, key("GEN", 138)}, {48, "  100"}, {53, "  -40"}, {58, "1000"}, {66, key("LOAD", 138)},
                            {78, share}});
    }("   ");
    struct Case {
        const char* name;
        std::string generator;
        std::vector<std::string> options;
        // regulatorShare belongs to the generator, while qMaxShare and qMinShare are sums kept at
        // the regulated bus. These stay 0 unless "-#" is given.
        double share, qMaxShare, qMinShare;
    };
    // A blank share means the whole, 1.0, and " 40" is a percentage and gives 0.4. With "-#" the
    // generator's limits 100 and -40 MVAr arrive at the load bus as 1.0 and -0.4.
    const Case cases[] = {
        {"blank share", generator, {}, 1.0, 0.0, 0.0},
        {"share in percent", card("BG ", {{7, key("GEN", 138)}, {48, "  100"}, {53, "  -40"}, {66, key("LOAD", 138)},
                                          {78, " 40"}}),
         {}, 0.4, 0.0, 0.0},
        {"reactive sharing sums the limits", generator, {"-#"}, 1.0, 1.0, -0.4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Deck d(deck({c.generator, card("B  ", {{7, key("LOAD", 138)}})}), c.options);
        ASSERT_EQ(d.error, "");
        Bus& gen = d.bus("GEN");
        Bus& load = d.bus("LOAD");
        EXPECT_EQ(gen.type, "BG");
        EXPECT_EQ(gen.state, "V");
        EXPECT_EQ(gen.voltageBus, &load);
        EXPECT_DOUBLE_EQ(gen.regulatorShare, c.share);
        EXPECT_EQ(load.type, "BC");
        EXPECT_EQ(load.voltageBus, nullptr);
        // The load bus keeps its own share of 1.0 even when the generator carries 40 percent; the
        // share on the BG card is stored with the generator alone.
        EXPECT_DOUBLE_EQ(load.regulatorShare, 1.0);
        EXPECT_DOUBLE_EQ(load.qMaxShare, c.qMaxShare);
        EXPECT_DOUBLE_EQ(load.qMinShare, c.qMinShare);
        // The BG card names both buses, so GEN is number 1 and LOAD number 2, and the later "B  "
        // card for LOAD does not renumber it.
        EXPECT_EQ(load.number, 2);
    }
}

// A "+" card carries no bus name of its own, so its effect depends on the card before it. Its
// amounts are added to what the bus already has: 100 MW plus 10 MW gives 1.1.
TEST(DefaultCardReader, ContinuationCardsAddToTheLastNamedBus) {
    const std::string plus = card("+", {{21, "   10"}, {26, "    5"}, {31, "   1"}, {35, "   2"}, {39, "   3"},
                                        {43, "    7"}});
    const std::string busA = card("B  ", {{7, key("A", 138)}, {21, "  100"}});
    const std::string busB = card("B  ", {{7, key("B", 138)}});
    // The line runs from B to A, against the order of the bus cards. If the "+" card went to the
    // to bus, A would end at 1.1 and B at 0.
    const std::string line = card("L  ", {{7, key("B", 138)}, {20, key("A", 138)}, {45, " 1000"}});
    struct Case {
        const char* name;
        std::vector<std::string> cards;
        double loadA, loadB;
    };
    const Case cases[] = {
        {"before any bus card: ignored", {plus, busA, busB}, 1.0, 0.0},
        {"after a bus card", {busA, plus, busB}, 1.1, 0.0},
        {"after a branch card: its from bus", {busA, busB, line, plus}, 1.0, 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Deck d(deck(c.cards));
        ASSERT_EQ(d.error, "");
        EXPECT_DOUBLE_EQ(d.bus("A").loadP0, c.loadA);
        EXPECT_DOUBLE_EQ(d.bus("B").loadP0, c.loadB);
    }
    Deck d(deck({busA, plus}));
    Bus& a = d.bus("A");
    // Columns 39-42 hold Pmax on a bus card, but on a "+" card they are reactive power taken off
    // the load: 5 MVAr less 3 MVAr leaves 0.02.
    EXPECT_DOUBLE_EQ(a.loadQ0, 0.05 - 0.03);
    EXPECT_DOUBLE_EQ(a.shuntG, 0.01);
    EXPECT_DOUBLE_EQ(a.shuntB, 0.02);
    EXPECT_DOUBLE_EQ(a.scheduledGeneration, 0.07);
}

// An X card lists groups of one count digit and a five-column size in MVAr. The reader spreads
// them into single steps, so "3-2000" becomes three entries of 20.0, and keeps the direction apart
// in one sign.
TEST(DefaultCardReader, SwitchedReactanceSteps) {
    struct Case {
        const char* name;
        std::string groups;  // columns 33 onwards
        std::vector<double> steps;
        // Expected shuntStepSign: -1 when the steps are reactive, +1 when the first group used is
        // capacitive.
        double sign;
    };
    // Step sizes are stored as magnitudes, so the -100 in the second row becomes 1.0 although the
    // sign of the list is +1. In the third row the groups are 0 of 50, 2 of 0 and 3 of 25, and
    // only the last yields steps. In the fourth, 42 blanks from column 33 put the group at column
    // 75, the eighth and last place.
    const Case cases[] = {
        {"three reactive steps", "3-2000", {20.0, 20.0, 20.0}, -1.0},
        {"two groups, capacitive first", "2   501 -100", {0.5, 0.5, 1.0}, 1.0},
        {"a zero count or size is skipped", "0   502    03   25", {0.25, 0.25, 0.25}, 1.0},
        {"last group in columns 75-80", std::string(42, ' ') + "1   10", {0.1}, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Deck d(deck({card("B  ", {{7, key("SH", 138)}}), card("X  ", {{7, key("SH", 138)}, {33, c.groups}})}));
        ASSERT_EQ(d.error, "");
        Bus& b = d.bus("SH");
        EXPECT_EQ(b.type, "BX");
        EXPECT_EQ(b.state, "X");
        EXPECT_EQ(b.voltageBus, &b);
        EXPECT_DOUBLE_EQ(b.voltage, 1.0);
        // Must stop the test on a mismatch, because the loop below indexes the steps by the
        // expected size.
        ASSERT_EQ(b.shuntStepCount, static_cast<int>(c.steps.size()));
        // The steps are stored from index 1, hence k + 1.
        for (std::size_t k = 0; k < c.steps.size(); ++k) EXPECT_DOUBLE_EQ(b.shuntSteps[k + 1], c.steps[k]) << k;
        EXPECT_EQ(b.shuntStepSign, c.sign);
        EXPECT_EQ(d.s().switchedShuntCount, 1);
    }
}

// The card names the bus that owns the shunts in columns 7-18 and the bus to regulate in columns
// 21-32. The steps stay with the owner in either mode; the option decides which of the two buses
// becomes type BX.
TEST(DefaultCardReader, SwitchedReactanceRegulatedBus) {
    const std::string own = card("B  ", {{7, key("OWN", 138)}});
    const std::string far = card("B  ", {{7, key("FAR", 138)}});
    const std::string toFar = card("X  ", {{7, key("OWN", 138)}, {21, key("FAR", 138)}, {33, "1  10"}});
    struct Case {
        const char* name;
        std::vector<std::string> cards;
        std::vector<std::string> options;
        const char* ownType;
        const char* farType;
        // Used twice: as the number of switched shunts in the network and as the number of steps
        // at OWN. With one step per card, an ignored card leaves both unchanged.
        int counted;
    };
    // A repeated card must not add its step again, so the third row still expects 1. The BQ bus in
    // the last row carries a reactive maximum because a BQ card with blank limits is refused
    // before the X card could be reached.
    const Case cases[] = {
        // Local control is on unless -QX or -N: the own bus is regulated.
        {"local control", {own, far, toFar}, {}, "BX", "B", 1},
        {"remote with -QX", {own, far, toFar}, {"-QX"}, "B", "BX", 1},
        {"a second card for a BX bus is ignored", {own, far, toFar, toFar}, {"-QX"}, "B", "BX", 1},
        {"a regulated bus of another type is ignored", {own, card("BQ ", {{7, key("FAR", 138)}, {48, "  10"}}), toFar},
         {"-QX"}, "B", "BQ", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Deck d(deck(c.cards), c.options);
        ASSERT_EQ(d.error, "");
        EXPECT_EQ(d.bus("OWN").type, c.ownType);
        EXPECT_EQ(d.bus("FAR").type, c.farType);
        EXPECT_EQ(d.s().switchedShuntCount, c.counted);
        EXPECT_EQ(d.bus("OWN").shuntStepCount, c.counted);
        if (c.counted == 1) {
            Bus& regulated = std::string(c.farType) == "BX" ? d.bus("FAR") : d.bus("OWN");
            // The regulated bus points to the bus that owns the shunts. Under local control that
            // is the bus itself; under remote control FAR points to OWN.
            EXPECT_EQ(regulated.voltageBus, &d.bus("OWN"));
        }
    }
}

// No bus cards are needed: the branch card itself brings both end buses into the network. The
// three codes share the impedance columns but differ in where the shunt goes and in what columns
// 63 onwards mean.
TEST(DefaultCardReader, BranchCards) {
    const double sqrt3 = std::sqrt(3.0);
    struct Case {
        const char* name;
        std::string card;
        const char* type;
        double gFrom, bFrom, gTo, bTo, tap, phase, secondaryRatio, rating;
    };
    // R 0.03, X 0.04 (5 implied decimals): g = 12, b = -16. G 0.001 and B 0.02 in 51-62.
    const Case cases[] = {
        {"line: shunt at both ends, rating in A",
         card("L  ", {{7, key("A", 230)}, {20, key("B", 115)}, {32, "1"}, {34, " 500"}, {39, "  3000"}, {45, "  4000"},
                      {51, "   100"}, {57, "  2000"}}),
         "L", 0.001, 0.02, 0.001, 0.02, 1.0, 0.0, 1.0, 500.0 / (100.0 * 1000.0 / (sqrt3 * 230.0))},
        {"equivalent: its own to-end shunt",
         card("E  ", {{7, key("A", 230)}, {20, key("B", 115)}, {32, "1"}, {39, "  3000"}, {45, "  4000"},
                      {51, "   100"}, {57, "  2000"}, {63, "   300"}, {69, "  4000"}}),
         "E", 0.001, 0.02, 0.003, 0.04, 1.0, 0.0, 1.0, 0.0},
        {"transformer: tap from the two voltages, shunt at the to end, rating in MVA",
         card("T  ", {{7, key("A", 230)}, {20, key("B", 115)}, {32, "1"}, {34, " 200"}, {39, "  3000"},
                      {45, "  4000"}, {51, "   100"}, {57, "  2000"}, {63, "23000"}, {68, "12075"}}),
         "T", 0.0, 0.0, 0.001, 0.02, 1.05, 0.0, 1.05, 2.0},
        {"transformer: nominal ratio",
         card("T  ", {{7, key("A", 230)}, {20, key("B", 115)}, {32, "1"}, {39, "  3000"}, {45, "  4000"},
                      {63, "230.0"}, {68, "115.0"}}),
         "T", 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 1.0, 0.0},
        {"phase shifter: 30 degrees in columns 63-67",
         card("T  ", {{7, key("A", 230)}, {20, key("B", 115)}, {32, "1"}, {39, "  3000"}, {45, "  4000"},
                      {63, " 3000"}}),
         "T", 0.0, 0.0, 0.0, 0.0, 1.0, 30.0 * kDegree, 1.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Deck d(deck({c.card}));
        ASSERT_EQ(d.error, "");
        // Has to be an ASSERT, because the next line takes the first element.
        ASSERT_EQ(d.branches().size(), 1u);
        Branch& br = *d.branches()[0];
        EXPECT_EQ(br.type, c.type);
        EXPECT_EQ(br.fromBus, &d.bus("A"));
        EXPECT_EQ(br.toBus, &d.bus("B"));
        EXPECT_EQ(br.circuit, "1");
        // A blank zone is stored as its two columns, not as an empty string.
        EXPECT_EQ(br.zone, "  ");
        EXPECT_DOUBLE_EQ(br.g, 12.0);
        EXPECT_DOUBLE_EQ(br.b, -16.0);
        EXPECT_DOUBLE_EQ(br.gFrom, c.gFrom);
        EXPECT_DOUBLE_EQ(br.bFrom, c.bFrom);
        EXPECT_DOUBLE_EQ(br.gTo, c.gTo);
        EXPECT_DOUBLE_EQ(br.bTo, c.bTo);
        // The tap is the ratio of the two per-unit voltages: 230.00/230 on the from side and
        // 120.75/115 on the to side give 1.05. When only the first voltage field is filled, it is
        // read as a phase shift instead and the tap stays 1.0.
        EXPECT_DOUBLE_EQ(br.tap, c.tap);
        EXPECT_NEAR(br.phase, c.phase, 1e-15);
        EXPECT_DOUBLE_EQ(br.secondaryRatio, c.secondaryRatio);
        EXPECT_DOUBLE_EQ(br.rating, c.rating);
        EXPECT_EQ(d.s().branchCount, 1);
    }
}

// Column 19 picks the metered end by number, 1 for the from bus and 2 for the to bus. A blank
// leaves the pointer null.
TEST(DefaultCardReader, BranchOwnerAndMeteredEnd) {
    struct Case {
        const char* metered;
        const char* meteredBus;  // name, or "" for none
    };
    const Case cases[] = {{" ", ""}, {"1", "A"}, {"2", "B"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.metered);
        Deck d(deck({card("L  ", {{4, "OWN"}, {7, key("A", 138)}, {19, c.metered}, {20, key("B", 138)}, {45, " 1000"}})}));
        ASSERT_EQ(d.error, "");
        Branch& br = *d.branches()[0];
        EXPECT_EQ(br.owner, "OWN");
        // An empty name in the table means that no bus is expected, so it is compared with null
        // and not looked up.
        if (*c.meteredBus == '\0')
            EXPECT_EQ(br.meteredBus, nullptr);
        else
            EXPECT_EQ(br.meteredBus, &d.bus(c.meteredBus));
    }
}

// Two-port of a pi section as a chain matrix (independent of the node elimination).
struct Chain {
    // The terms of V1 = a*V2 + b*I2 and I1 = c*V2 + d*I2, where side 1 is the from end and I2
    // leaves at the to end.
    std::complex<double> a, b, c, d;
};
// Takes admittances. The series one is inverted first and so must not be zero; the shunt at the to
// end enters a, the one at the from end enters d.
Chain piChain(std::complex<double> series, std::complex<double> from, std::complex<double> to) {
    std::complex<double> z = 1.0 / series;
    return {1.0 + z * to, z, from + to + z * from * to, 1.0 + z * from};
}
// Matrix product with x on the from side. The order matters as soon as the sections have different
// shunts.
Chain times(const Chain& x, const Chain& y) {
    return {x.a * y.a + x.b * y.c, x.a * y.b + x.b * y.d, x.c * y.a + x.d * y.c, x.c * y.b + x.d * y.d};
}

// Cards with the same buses and circuit but different section numbers in column 33 are parts of
// one branch in series. The expected values come from the chain matrices, so they check the reader
// by a second route.
TEST(DefaultCardReader, SeriesSectionsFoldIntoOneBranch) {
    // Section 1: R 0.01 X 0.10, shunt 0.05 per end; section 2: R 0.02 X 0.30, shunt 0.10.
    const std::string first = card("L  ", {{7, key("A", 138)}, {20, key("B", 138)}, {32, "1"}, {33, "1"},
                                           {39, "  1000"}, {45, " 10000"}, {57, "  5000"}});
    const std::string second = card("L  ", {{7, key("A", 138)}, {20, key("B", 138)}, {32, "1"}, {33, "2"},
                                            {39, "  2000"}, {45, " 30000"}, {57, " 10000"}});
    const std::string bare1 = card("L  ", {{7, key("A", 138)}, {20, key("B", 138)}, {32, "1"}, {33, "1"},
                                           {39, "  1000"}, {45, " 10000"}});
    const std::string bare2 = card("L  ", {{7, key("A", 138)}, {20, key("B", 138)}, {32, "1"}, {33, "2"},
                                           {39, "  2000"}, {45, " 30000"}});
    const std::string otherCircuit = card("L  ", {{7, key("A", 138)}, {20, key("B", 138)}, {32, "2"}, {33, "2"},
                                                  {39, "  2000"}, {45, " 30000"}});
    const std::complex<double> y1 = 1.0 / std::complex<double>(0.01, 0.10);
    const std::complex<double> y2 = 1.0 / std::complex<double>(0.02, 0.30);
    const std::complex<double> s1(0.0, 0.05), s2(0.0, 0.10);
    // Section 1 is the factor on the left because it lies next to bus A.
    const Chain chain = times(piChain(y1, s1, s1), piChain(y2, s2, s2));
    struct Case {
        const char* name;
        std::vector<std::string> cards;
        std::size_t branches;
        std::complex<double> series, from, to;
        int section;  // the number of the section read last into the branch
    };
    // The cascade is turned back into one pi section by solving piChain's formulas: the series
    // admittance is 1/b, the from shunt (d - 1)/b and the to shunt (a - 1)/b. Unequal sections
    // give unequal end shunts, so the two ends cannot be swapped. Without shunts the impedances
    // simply add, 0.01 + 0.02 and 0.10 + 0.30, in either order.
    const Case cases[] = {
        {"without shunts the impedances add", {bare1, bare2}, 1, 1.0 / std::complex<double>(0.03, 0.40), 0.0, 0.0, 2},
        {"cards in either order", {bare2, bare1}, 1, 1.0 / std::complex<double>(0.03, 0.40), 0.0, 0.0, 1},
        {"with shunts: the cascade of the two pi sections", {first, second}, 1, 1.0 / chain.b,
         (chain.d - 1.0) / chain.b, (chain.a - 1.0) / chain.b, 2},
        {"another circuit is another branch", {bare1, otherCircuit}, 2, y1, 0.0, 0.0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Deck d(deck(c.cards));
        ASSERT_EQ(d.error, "");
        ASSERT_EQ(d.branches().size(), c.branches);
        EXPECT_EQ(d.s().branchCount, static_cast<int>(c.branches));
        // The list runs newest first, so back() is the branch read first. In the row with two
        // circuits that is circuit 1 with y1 and section 1.
        Branch& br = *d.branches().back();
        EXPECT_NEAR(br.g, c.series.real(), 1e-9);
        EXPECT_NEAR(br.b, c.series.imag(), 1e-9);
        EXPECT_NEAR(br.gFrom, c.from.real(), 1e-12);
        EXPECT_NEAR(br.bFrom, c.from.imag(), 1e-12);
        EXPECT_NEAR(br.gTo, c.to.real(), 1e-12);
        EXPECT_NEAR(br.bTo, c.to.imag(), 1e-12);
        EXPECT_EQ(br.section, c.section);
    }
}

// Folding sections with taps must both multiply the taps, 1.1 * 1.2 = 1.32, and refer the first
// impedance through the second tap before adding it.
TEST(DefaultCardReader, TransformerSectionsMultiplyTheirTaps) {
    // Two transformer sections, taps 1.1 and 1.2 (same base, columns 63-72), no shunts.
    const std::string t1 = card("T  ", {{7, key("A", 100)}, {20, key("B", 100)}, {32, "1"}, {33, "1"}, {45, "  5000"},
                                        {63, "10000"}, {68, "11000"}});
    const std::string t2 = card("T  ", {{7, key("A", 100)}, {20, key("B", 100)}, {32, "1"}, {33, "2"}, {45, "  5000"},
                                        {63, "10000"}, {68, "12000"}});
    Deck d(deck({t1, t2}));
    ASSERT_EQ(d.error, "");
    ASSERT_EQ(d.branches().size(), 1u);
    Branch& br = *d.branches()[0];
    EXPECT_DOUBLE_EQ(br.tap, 1.1 * 1.2);
    // The first part is referred through the second tap: y1/1.2^2 in series with y2.
    std::complex<double> p = (1.0 / std::complex<double>(0.0, 0.05)) / (1.2 * 1.2);
    std::complex<double> q = 1.0 / std::complex<double>(0.0, 0.05);
    std::complex<double> series = p * q / (p + q);
    EXPECT_NEAR(br.b, series.imag(), 1e-9);
    EXPECT_EQ(br.type, "T");
}

// A regulator card and the transformer card between the same buses describe one branch. The
// regulator gives the type, the limits and the controlled bus, the transformer the impedance, and
// the result must not depend on which comes first.
TEST(DefaultCardReader, RegulatorCards) {
    // Transformer A(230)-B(115); limits in columns 46-55, quantities in 58-67.
    const std::string transformer = card("T  ", {{7, key("A", 230)}, {20, key("B", 115)}, {32, "1"}, {45, "  5000"}});
    // Starts with the columns common to the rows and then writes each value at its 1-based column.
    auto regulator = [](const char* code, std::string_view controlled,
                        std::initializer_list<std::pair<int, std::string_view>> values) {
        std::string line = card(code, {{7, key("A", 230)}, {20, key("B", 115)}, {32, "1"}, {34, controlled}});
        for (const auto& [column, text] : values) {
            // The line is padded with blanks first, since std::string::replace throws when the
            // position lies beyond the end.
            if (line.size() < column - 1 + text.size()) line.resize(column - 1 + text.size(), ' ');
            line.replace(column - 1, text.size(), text);
        }
        return line;
    };
    struct Case {
        const char* name;
        std::string card;
        const char* type;
        const char* controlled;
        // The first two are tap ratios for R, RQ and RN, and angles in radians for RP and RM. RQ
        // and RP fill flowTarget, RN and RM fill the band in quantityMax and quantityMin, and R
        // fills none of these three.
        double controlMax, controlMin, flowTarget, quantityMax, quantityMin;
        int ltc, flowRegulators;
        // The type of bus B in particular, even in the rows where the controlled bus is A. It
        // becomes BT only where an R card controls its voltage.
        const char* controlledType;
    };
    // Tap limits in kV are divided by the 230 kV base of the from bus: 253.00 gives 1.1 and 207.00
    // gives 0.9, the same pair that blank fields give. Phase limits have two implied decimals, so
    // 3000 is 30 degrees. In the last row bus C is neither end of the branch, and control goes to
    // the from bus A.
    const Case cases[] = {
        {"tap changer, limits in kV", regulator("R  ", key("B", 115), {{46, "25300"}, {51, "20700"}}), "R", "B",
         1.1, 0.9, 0, 0, 0, 1, 0, "BT"},
        {"tap changer, blank limits", regulator("R  ", key("B", 115), {}), "R", "B", 1.1, 0.9, 0, 0, 0, 1, 0, "BT"},
        {"reactive flow target", regulator("RQ ", key("B", 115), {{46, "24150"}, {51, "21850"}, {58, "   40"}}),
         "RQ", "B", 1.05, 0.95, 0.4, 0, 0, 0, 1, "B"},
        {"reactive flow band", regulator("RN ", key("B", 115), {{58, "   40"}, {63, "  -20"}}), "RN", "B", 1.1, 0.9,
         0, 0.4, -0.2, 0, 1, "B"},
        {"active flow target, phase in degrees", regulator("RP ", key("A", 230), {{46, " 3000"}, {51, "-3000"},
                                                                                   {58, "  150"}}),
         "RP", "A", 30.0 * kDegree, -30.0 * kDegree, 1.5, 0, 0, 0, 1, "B"},
        {"active flow band; a third bus controls the from bus",
         regulator("RM ", key("C", 115), {{46, " 1000"}, {51, "-1000"}, {58, "  100"}, {63, "   50"}}), "RM", "A",
         10.0 * kDegree, -10.0 * kDegree, 0, 1.0, 0.5, 0, 1, "B"},
    };
    for (const Case& c : cases) {
        for (bool regulatorFirst : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (regulatorFirst ? ", regulator card first" : ", transformer card first"));
            Deck d(deck(regulatorFirst ? std::vector<std::string>{c.card, transformer}
                                       : std::vector<std::string>{transformer, c.card}));
            ASSERT_EQ(d.error, "");
            // A second entry here would mean that the two cards had not been joined.
            ASSERT_EQ(d.branches().size(), 1u);
            Branch& br = *d.branches()[0];
            EXPECT_EQ(br.type, c.type);
            EXPECT_EQ(br.zone, "  ");
            EXPECT_EQ(br.controlledBus, &d.bus(c.controlled));
            EXPECT_DOUBLE_EQ(br.controlMax, c.controlMax);
            EXPECT_DOUBLE_EQ(br.controlMin, c.controlMin);
            EXPECT_DOUBLE_EQ(br.flowTarget, c.flowTarget);
            EXPECT_DOUBLE_EQ(br.quantityMax, c.quantityMax);
            EXPECT_DOUBLE_EQ(br.quantityMin, c.quantityMin);
            EXPECT_EQ(br.regulatorIndex, 0);
            Bus& controlled = d.bus(c.controlled);
            ASSERT_NE(controlled.regulatorList, nullptr);
            EXPECT_EQ(controlled.regulatorList->item, &br);
            // The bus counts flow regulators only. A tap changer of type R is found in the bus's
            // list but leaves this count at 0.
            EXPECT_EQ(controlled.regulatorCount, c.flowRegulators);
            EXPECT_EQ(d.bus("B").type, c.controlledType);
            // After the end card the counts count branch cards and flow-regulator cards.
            EXPECT_EQ(d.s().branchCount, 1);
            EXPECT_EQ(d.s().ltcCount, c.ltc);
            EXPECT_EQ(d.s().flowRegulatorCount, c.flowRegulators);
        }
    }
}

// The index numbers the flow regulators of one controlled bus in card order, starting at 0, and
// regulatorCount is the next free index. The RP card needs its phase limits because blank ones are
// refused, whereas RQ can leave its tap limits blank.
TEST(DefaultCardReader, TwoFlowRegulatorsAtOneBusTakeSuccessiveIndices) {
    Deck d(deck({card("T  ", {{7, key("A", 138)}, {20, key("B", 138)}, {32, "1"}, {45, "  5000"}}),
                 card("T  ", {{7, key("A", 138)}, {20, key("B", 138)}, {32, "2"}, {45, "  5000"}}),
                 card("RP ", {{7, key("A", 138)}, {20, key("B", 138)}, {32, "1"}, {34, key("B", 138)}, {46, " 3000"},
                              {51, "-3000"}}),
                 card("RQ ", {{7, key("A", 138)}, {20, key("B", 138)}, {32, "2"}, {34, key("B", 138)}})}));
    ASSERT_EQ(d.error, "");
    std::vector<Branch*> list = d.branches();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1]->type, "RP");  // newest first before completion
    EXPECT_EQ(list[1]->regulatorIndex, 0);
    EXPECT_EQ(list[0]->type, "RQ");
    EXPECT_EQ(list[0]->regulatorIndex, 1);
    EXPECT_EQ(d.bus("B").regulatorCount, 2);
    EXPECT_EQ(d.s().branchCount, 2);
    EXPECT_EQ(d.s().flowRegulatorCount, 2);
}

// The zone list has ten places of three columns each, two for the zone and one blank, from column
// 36.
TEST(DefaultCardReader, AreaCard) {
    std::string zones;
    for (const char* zone : {"Z1", "Z2", "  ", "Z4", "  ", "  ", "  ", "  ", "  ", "ZX"}) zones += std::string(zone) + " ";
    Deck d(deck({card("A  ", {{4, "NORTH"}, {14, key("SW", 138)}, {27, "  -150.0"}, {36, zones}}),
                 card("A  ", {{4, "SOUTH"}, {14, key("SW2", 138)}})}));
    ASSERT_EQ(d.error, "");
    // Areas come back in card order, unlike branches.
    std::vector<Area*> areas = d.areas();
    ASSERT_EQ(areas.size(), 2u);
    Area& north = *areas[0];
    // The stored name is padded with blanks to 30 characters, so a comparison with plain "NORTH"
    // would fail.
    EXPECT_EQ(north.name, "NORTH" + std::string(25, ' '));
    EXPECT_EQ(north.number, 1);
    EXPECT_EQ(areas[1]->number, 2);
    // A negative schedule is kept: -150 MW on the 100 MVA base is -1.5.
    EXPECT_DOUBLE_EQ(north.scheduledExport, -1.5);
    // The trailing blank tells SW from SW2, whose name begins with the same letters.
    EXPECT_EQ(north.swingBus, &d.bus("SW "));
    EXPECT_EQ(north.slackBus, &d.bus("SW "));
    EXPECT_EQ(d.bus("SW ").area, &north);
    const char* expected[] = {"Z1", "Z2", "  ", "Z4", "  ", "  ", "  ", "  ", "  ", "ZX"};
    // Blank places keep their position, so Z4 stays fourth and ZX tenth; the list is not closed
    // up.
    for (int k = 0; k < 10; ++k) EXPECT_EQ(north.zones[static_cast<std::size_t>(k)], expected[k]) << k;
    EXPECT_EQ(d.s().areaCount, 2);
}

// The SOL card sets the iteration limit, names the slack bus in columns 31-42 and gives its angle
// with four implied decimals, so 125000 is 12.5 degrees.
TEST(DefaultCardReader, SolutionCardAndSlackAngle) {
    const std::string sol = card("SOL", {{24, "   30"}, {31, key("SL", 138)}, {46, "    125000"}});
    // Carries reactive limits in the right order, since a BS card with its minimum not below its
    // maximum is refused.
    const std::string slack = card("BS ", {{7, key("SL", 138)}, {48, "  100"}, {53, " -100"}});
    const std::string plain = card("B  ", {{7, key("SL", 138)}});
    struct Case {
        const char* name;
        std::vector<std::string> cards;
        double angle;
        const char* type;
        int slacks;
    };
    const Case cases[] = {
        {"SOL on a load bus makes it the slack", {plain, sol}, 12.5 * kDegree, "BS", 1},
        // The BS card appends its own "S": the type only has to hold one.
        {"a later BS card sets the angle back to 0", {sol, slack}, 0.0, nullptr, 0},
        {"SOL after BS keeps its angle and counts the slack once", {slack, sol}, 12.5 * kDegree, "BS", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Deck d(deck(c.cards));
        ASSERT_EQ(d.error, "");
        EXPECT_EQ(d.s().maxIterations, 30);
        EXPECT_NEAR(d.s().slackAngle, c.angle, 1e-15);
        EXPECT_NE(d.bus("SL").type.find('S'), std::string::npos);
        // A null type marks the row where only the angle and the "S" in the type are checked; its
        // slack count is not compared.
        if (c.type == nullptr) continue;
        EXPECT_EQ(d.bus("SL").type, c.type);
        EXPECT_EQ(d.s().slackCount, c.slacks);
    }
}

// HDG or TITU opens a block in which up to three lines are taken as they stand, whatever they look
// like. That is why a bus card in third place becomes a title and leaves the network with no bus.
TEST(DefaultCardReader, TitleBlock) {
    const std::string bus = card("B  ", {{7, key("A", 138)}});
    struct Case {
        const char* name;
        std::vector<std::string> cards;
        std::vector<std::string> titles;
        int buses;
    };
    const Case cases[] = {
        {"three titles", {"HDG", "ONE", "TWO", "THREE", bus}, {"ONE\n", "TWO\n", "THREE\n"}, 1},
        {"a bus card as the third line is a title", {"TITU", "ONE", "TWO", bus}, {"ONE\n", "TWO\n", bus + "\n"}, 0},
        {"BAS ends the block early", {"HDG", "ONE", "TWO", "BAS", bus}, {"ONE\n", "TWO\n", "\n"}, 1},
        {"a D line ends it too", {"HDG", "ONE", "DATA", bus}, {"ONE\n", "\n", "\n"}, 1},
        {"no title block", {bus}, {"\n", "\n", "\n"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Deck d(deck(c.cards));
        ASSERT_EQ(d.error, "");
        // A title line that was not given still holds a newline, so each of the three can be
        // compared in every row.
        for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(d.s().network->titles[k], c.titles[k]) << k;
        EXPECT_EQ(d.s().busCount, c.buses);
    }
}

TEST(DefaultCardReader, IgnoredCardsAndTheEndOfTheDeck) {
    const std::string bus = card("B  ", {{7, key("A", 138)}});
    const std::string late = card("B  ", {{7, key("LATE", 138)}});
    // The BAS line carries a bus key, yet it must not be taken for a bus card of code "BA ". The
    // bus after FIM must not be read either, so one bus remains.
    Deck d(lines({"C COMMENT", card("BAS", {{7, key("X", 138)}}), "ZZ  ANY", "D   DATA", "9999", "Q  UNKNOWN", bus,
                  "FIM", late, "END"}));
    ASSERT_EQ(d.error, "");
    EXPECT_EQ(d.s().busCount, 1);
    // Reaching the end card also closes the case file.
    EXPECT_FALSE(d.s().caseFile.is_open());
}

// Each deck must be refused with one exact message, which starts with the number of the line being
// read and then names the bus, branch or area. Names appear there with single blanks, "A 138", not
// in their padded form.
TEST(DefaultCardReader, RejectedCards) {
    const std::string a = card("B  ", {{7, key("A", 138)}});
    const std::string b = card("B  ", {{7, key("B", 138)}});
    struct Case {
        const char* name;
        std::vector<std::string> cards;
        // False leaves the deck without its end card, for the rows about running out of lines.
        bool endCard;
        const char* reason;  // after the file name
    };
    // Most limit rows also refuse equality, so two blank fields, both 0, fail for BQ and RP. In
    // the impedance row, 9 and -9 stand for 0.00009 and -0.00009, so the sign does not help a
    // value past the 0.0001 threshold.
    const Case cases[] = {
        {"no end card", {a, b}, false, ":2: end of file before the \"END\" or \"FIM\" card"},
        {"empty file", {}, false, ":0: end of file before the \"END\" or \"FIM\" card"},
        {"end of file in the title block", {"HDG", "ONE"}, false, ":2: end of file inside the title block"},
        {"second bus card", {a, b, a}, true, ":3: bus \"A 138\": second bus card"},
        {"BQ with blank reactive limits", {card("BQ ", {{7, key("A", 138)}})}, true,
         ":1: bus \"A 138\": reactive minimum not below the maximum"},
        {"BS with reversed reactive limits", {card("BS ", {{7, key("A", 138)}, {48, "  -10"}, {53, "   10"}})}, true,
         ":1: bus \"A 138\": reactive minimum not below the maximum"},
        {"BV with reversed voltage limits", {card("BV ", {{7, key("A", 138)}, {58, "0900"}, {62, "1100"}})}, true,
         ":1: bus \"A 138\": voltage maximum not above the minimum"},
        {"BX with equal voltage limits", {card("BX ", {{7, key("A", 138)}, {58, "1000"}, {62, "1000"}})}, true,
         ":1: bus \"A 138\": voltage maximum not above the minimum"},
        {"BG without a regulated bus", {card("BG ", {{7, key("A", 138)}, {48, "   10"}})}, true,
         ":1: bus \"A 138\": no regulated bus (columns 66-77)"},
        {"BG without its own name", {card("BG ", {{48, "   10"}, {66, key("B", 138)}})}, true,
         ":1: \"BG \" card without its own bus name"},
        {"BG regulating a generator", {card("BQ ", {{7, key("B", 138)}, {48, "   10"}}),
                                       card("BG ", {{7, key("A", 138)}, {48, "   10"}, {66, key("B", 138)}})},
         true, ":2: bus \"A 138\": regulated bus \"B 138\" is of type BQ, not a load bus"},
        {"branch with a zero from base kV", {card("L  ", {{7, key("A", 0)}, {20, key("B", 138)}, {45, "  1000"}})},
         true, ":1: branch bus \"A 0\" - bus \"B 138\": from bus base kV is 0"},
        {"branch with a zero to base kV", {card("L  ", {{7, key("A", 138)}, {20, key("B", 0)}, {45, "  1000"}})}, true,
         ":1: branch bus \"A 138\" - bus \"B 0\": to bus base kV is 0"},
        {"branch with one bus at both ends", {card("E  ", {{7, key("A", 138)}, {20, key("A", 138)}, {45, "  1000"}})},
         true, ":1: branch bus \"A 138\" - bus \"A 138\": both ends are the same bus"},
        {"branch without impedance", {card("T  ", {{7, key("A", 138)}, {20, key("B", 138)}, {39, "     9"},
                                                   {45, "    -9"}})},
         true, ":1: branch bus \"A 138\" - bus \"B 138\": both R and X below 0.0001"},
        {"regulator with one bus at both ends", {card("R  ", {{7, key("A", 138)}, {20, key("A", 138)}})}, true,
         ":1: regulator bus \"A 138\" - bus \"A 138\": both ends are the same bus"},
        {"tap changer with reversed limits", {card("R  ", {{7, key("A", 138)}, {20, key("B", 138)},
                                                           {34, key("B", 138)}, {46, "13000"}, {51, "14000"}})},
         true, ":1: regulator bus \"A 138\" - bus \"B 138\": tap maximum not above the minimum"},
        {"phase shifter with blank limits", {card("RP ", {{7, key("A", 138)}, {20, key("B", 138)}})}, true,
         ":1: regulator bus \"A 138\" - bus \"B 138\": phase minimum not below the maximum"},
        {"flow band with reversed limits", {card("RN ", {{7, key("A", 138)}, {20, key("B", 138)}, {58, "  -10"},
                                                         {63, "   10"}})},
         true, ":1: regulator bus \"A 138\" - bus \"B 138\": flow minimum not below the maximum"},
        {"second area card", {card("A  ", {{4, "NORTH"}, {14, key("A", 138)}}),
                              card("A  ", {{4, "NORTH"}, {14, key("B", 138)}})},
         true, ":2: area \"NORTH\": second area card"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The table is const, so the end card is added to a copy.
        std::vector<std::string> cards = c.cards;
        if (c.endCard) cards.push_back("END");
        Deck d(lines(cards));
        EXPECT_EQ(d.reason(), c.reason);
    }
}

// The limit applies to the steps gathered at one bus over several X cards. Each card names a
// different regulated bus and runs with "-QX", because a second card for a bus already of type BX
// is ignored and would add no steps.
TEST(DefaultCardReader, ShuntStepsBeyondTheStepTableAreRefused) {
    // Nine cards of eight groups of nine steps: 72 steps fit, the 73rd is refused.
    std::string groups;
    // Eight groups fill columns 33-80, and 8 * 9 = 72 steps use up the table with a single card.
    for (int k = 0; k < 8; ++k) groups += "9   10";
    std::vector<std::string> cards = {card("B  ", {{7, key("OWN", 138)}})};
    for (const char* name : {"F1", "F2"}) {
        cards.push_back(card("B  ", {{7, key(name, 138)}}));
        cards.push_back(card("X  ", {{7, key("OWN", 138)}, {21, key(name, 138)}, {33, groups}}));
    }
    cards.push_back("END");
    // Only the first X card is included, so the bus ends exactly at the limit and the deck is
    // accepted.
    Deck fits(lines({cards[0], cards[1], cards[2], "END"}), {"-QX"});
    EXPECT_EQ(fits.error, "");
    EXPECT_EQ(fits.bus("OWN").shuntStepCount, 72);
    Deck refused(lines(cards), {"-QX"});
    // The second X card is the fifth line of the deck, and the message names the bus that owns the
    // steps, not the regulated F2.
    EXPECT_EQ(refused.reason(), ":5: bus \"OWN 138\": more than 72 switched-shunt steps");
}

}  // namespace
