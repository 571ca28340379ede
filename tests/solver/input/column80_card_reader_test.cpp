// Behaviour of the column-80 card format reader, card by card, on small decks
// (read with an empty -6 value: no supplementary file).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "card_deck.h"

namespace {

using card_deck::card80;
using card_deck::Deck;
using card_deck::lines;

// The per-unit value expected in pMax and sMax when an injection card leaves their columns blank.
// It stands for "no limit" and is compared as it is, not divided by the 100 MVA base.
constexpr double kNone = 99999999.0;

// Levels: 1 = 138 kV (stop band 120-150 kV), 2 = 230 kV (no band), 3 = 69 kV.
const std::string kLevels = card80('Z', {{1, "VNOM"}, {7, "  138  230   69"}});
// Each level has five columns, beginning at column 7 for level 1, so 120 belongs to level 1 and
// 240 to level 2. Together with the 220 of the "VMAX" card, level 2 gets a minimum above its
// maximum, which is read as no stop band and not as an error.
const std::string kMinima = card80('Z', {{1, "VMIN"}, {7, "  120  240"}});
const std::string kMaxima = card80('Z', {{1, "VMAX"}, {7, "  150  220"}});

std::string deck(const std::vector<std::string>& cards) {
    std::vector<std::string> all = {kLevels, kMinima, kMaxima};
    all.insert(all.end(), cards.begin(), cards.end());
    all.push_back(card80('F', {}));
    return lines(all);
}

// The code overwrites columns 1-5 after the fields are placed. It must be exactly five characters,
// leading blanks included: a shorter one would shorten the line, shift every later field and move
// the letter out of column 80. The fourth character is the zone letter and the fifth the level
// digit, so "  1A1" is in zone A at 138 kV.
std::string node(const char* code, card_deck::Fields fields = {}) {
    std::string line = card80('N', fields);
    line.replace(0, 5, code);
    return line;
}

// Same layout as node(), for the other cards that begin with a node code; the letter in column 80
// decides how the remaining columns are read.
std::string withCode(char letter, const char* code, card_deck::Fields fields) {
    std::string line = card80(letter, fields);
    line.replace(0, 5, code);
    return line;
}

// The second node goes to string offset 6, which is columns 7-11. Column 6 between the two codes
// keeps what card80 put there, and the circuit follows in column 13.
std::string branch(char letter, const char* first, const char* second, card_deck::Fields fields) {
    std::string line = withCode(letter, first, fields);
    line.replace(6, 5, second);
    return line;
}

// Covers what a node gets from its code and the level cards alone, without any data field on its
// own card.
TEST(Column80Reader, NodeNamesLevelsAndStopLimits) {
    Deck d(deck({node("  7A1"), node(" 12B2"), node("999C3")}), {"-6"});
    ASSERT_EQ(d.error, "");
    struct Case {
        const char* code;
        const char* name;
        double baseKv;
        int number;
        double stopVMax, stopVMin;
    };
    // The name is the five-character code followed by the nominal voltage right-aligned in seven
    // columns. The stop limits are the level's kV values over the nominal voltage: 150 / 138 =
    // 1.087 and 120 / 138 = 0.870 at level 1.
    const Case cases[] = {
        {"  7A1", "  7A1    138", 138.0, 1, 150.0 / 138.0, 120.0 / 138.0},
        {" 12B2", " 12B2    230", 230.0, 2, 0.0, 0.0},  // VMIN above VMAX: no band
        {"999C3", "999C3     69", 69.0, 3, 0.0, 0.0},   // no VMIN/VMAX at level 3
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Bus& b = d.bus(c.code);
        EXPECT_EQ(b.name, c.name);
        EXPECT_EQ(b.baseKv, c.baseKv);
        // Nodes are numbered from 1 in the order of their cards, whatever digits the code
        // contains: "999C3" is bus 3.
        EXPECT_EQ(b.number, c.number);
        EXPECT_EQ(b.index, c.number);
        EXPECT_DOUBLE_EQ(b.stopVMax, c.stopVMax);
        EXPECT_DOUBLE_EQ(b.stopVMin, c.stopVMin);
        EXPECT_EQ(b.pMax, 0.0);  // set by the injection card or by completion
    }
    EXPECT_EQ(d.s().maxIterations, 50);
    EXPECT_EQ(d.s().mvaBase, 100.0);
}

TEST(Column80Reader, NodeCards) {
    struct Case {
        const char* name;
        std::string card;
        const char* type;
        const char* state;
        bool ownVoltageBus;
        double voltage, loadP0, loadQ0, vMax, vMin;
        int slacks, voltageControls;
    };
    // Loads in MW and MVAr are divided by 100, so 50.0 gives 0.5; voltages in kV are divided by
    // the level's 138. Blank voltage limits become the wide range 0.001 to 10.0. A "T" in column
    // 23 makes the slack and one in column 45 a voltage-controlled node; with both, the node
    // counts as slack and not as voltage control.
    const Case cases[] = {
        {"load node", node("  1A1", {{14, "  50.0"}, {36, "  20.0"}, {47, "142.0"}, {53, "130"}, {57, "145"}}), "B", "",
         true, 142.0 / 138.0, 0.5, 0.2, 145.0 / 138.0, 130.0 / 138.0, 0, 0},
        {"blank voltage and limits", node("  1A1"), "B", "", true, 1.0, 0.0, 0.0, 10.0, 0.001, 0, 0},
        {"slack node", node("  1A1", {{23, "T"}, {45, "T"}, {47, "138.0"}}), "BS", "V", false, 1.0, 0, 0, 10.0, 0.001,
         1, 0},
        {"voltage-controlled node", node("  1A1", {{45, "T"}, {47, "140.0"}}), "BQ", "V", false, 140.0 / 138.0, 0, 0,
         10.0, 0.001, 0, 1},
        {"loads left to the branch cards", node("  1A1", {{14, "  50.0"}, {21, "T"}, {36, "  20.0"}, {43, "T"}}), "B",
         "", true, 1.0, 0.0, 0.0, 10.0, 0.001, 0, 0},
    };
    // Each case reads a deck of its own, so the slack and voltage control counters start afresh
    // and show the effect of one node card.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Deck d(deck({c.card}), {"-6"});
        ASSERT_EQ(d.error, "");
        Bus& b = d.bus("  1A1");
        EXPECT_EQ(b.type, c.type);
        EXPECT_EQ(b.state, c.state);
        EXPECT_EQ(b.zone, "A");
        EXPECT_EQ(b.owner, "A");
        // A load node refers to itself as its voltage bus; the slack and the voltage-controlled
        // node do not, and have state "V" instead.
        EXPECT_EQ(b.voltageBus == &b, c.ownVoltageBus);
        EXPECT_DOUBLE_EQ(b.voltage, c.voltage);
        EXPECT_DOUBLE_EQ(b.heldValue, c.voltage);
        EXPECT_DOUBLE_EQ(b.loadP0, c.loadP0);
        EXPECT_DOUBLE_EQ(b.loadQ0, c.loadQ0);
        EXPECT_DOUBLE_EQ(b.vMax, c.vMax);
        EXPECT_DOUBLE_EQ(b.vMin, c.vMin);
        EXPECT_EQ(d.s().slackCount, c.slacks);
        EXPECT_EQ(d.s().voltageControlCount, c.voltageControls);
    }
}

TEST(Column80Reader, InjectionsAreWithdrawalsWithTheirSignTurned) {
    // Reactive limits in 43-46 (min) and 47-51 (max), written as withdrawals.
    struct Case {
        const char* name;
        std::string card;
        double generation, pMax, sMax, reactive, qMax, qMin;
    };
    // A withdrawal of -100.0 MW is a generation of 1.0 per unit. The generation is cut to the
    // smallest limit given: in the third case the active limit is 1.5 and the apparent one 0.9, so
    // generation and pMax both end at 0.9. For the reactive limits, the 50 in columns 43-46
    // becomes qMin -0.5 and the -80 in columns 47-51 becomes qMax 0.8.
    const Case cases[] = {
        {"generation without active limits",
         withCode('I', "  1A1", {{14, "-100.0"}, {36, " -30.0"}, {43, "  50"}, {47, "  -80"}}), 1.0, kNone, kNone, 0.3,
         0.8, -0.5},
        {"a limit below the generation caps it",
         withCode('E', "  1A1", {{14, "-100.0"}, {25, "  -80"}, {43, "  50"}, {47, "  -80"}}), 0.8, 0.8, kNone, 0.0, 0.8,
         -0.5},
        {"an apparent power limit below the active one caps both",
         withCode('I', "  1A1", {{14, "-100.0"}, {25, " -150"}, {30, "  -90"}, {43, "  50"}, {47, "  -80"}}), 0.9, 0.9,
         0.9, 0.0, 0.8, -0.5},
        {"reactive source: only the reactive part",
         withCode('S', "  1A1", {{14, "-100.0"}, {25, " -150"}, {36, " -30.0"}, {43, "  50"}, {47, "  -80"}}), 0.0, 0.0,
         0.0, 0.3, 0.8, -0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The node card comes first and the injection card then adds its values to that node,
        // found by the same code.
        Deck d(deck({node("  1A1"), c.card}), {"-6"});
        ASSERT_EQ(d.error, "");
        Bus& b = d.bus("  1A1");
        EXPECT_DOUBLE_EQ(b.scheduledGeneration, c.generation);
        EXPECT_DOUBLE_EQ(b.pMax, c.pMax);
        EXPECT_DOUBLE_EQ(b.sMax, c.sMax);
        EXPECT_DOUBLE_EQ(b.reactiveGeneration, c.reactive);
        EXPECT_DOUBLE_EQ(b.qMax, c.qMax);
        EXPECT_DOUBLE_EQ(b.qMin, c.qMin);
    }
}

TEST(Column80Reader, ShuntCards) {
    struct Case {
        const char* name;
        const char* kv;    // columns 43-46
        const char* mvar;  // columns 47-51, as a withdrawal
        double shuntB;
    };
    // The susceptance is the turned MVAr over 100, divided by the square of the card voltage over
    // the base voltage. A reactor of 25 MVAr at 69 kV gives -0.25 / (69 / 138)² = -1.0 per unit at
    // 138 kV. A blank voltage reads as 0, which could not be divided by, so the card then leaves
    // the shunt at 0.
    const Case cases[] = {
        {"capacitor at the base voltage", " 138", "-50.0", 0.5},
        {"reactor at half the base voltage", "  69", " 25.0", -0.25 / 0.25},
        {"no voltage: nothing", "    ", "-50.0", 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Deck d(deck({node("  1A1"), withCode('Q', "  1A1", {{43, c.kv}, {47, c.mvar}})}), {"-6"});
        ASSERT_EQ(d.error, "");
        EXPECT_DOUBLE_EQ(d.bus("  1A1").shuntB, c.shuntB);
    }
}

TEST(Column80Reader, BranchCards) {
    // 138 kV node 1A1, 230 kV node 2A2; Zbase of 230 kV is 529 ohm.
    const std::string nodes[] = {node("  1A1"), node("  2A2")};
    // Impedances are referred to the 230 kV side, which is the to end: 5.29 ohm / 529 = 0.01 and
    // 52.9 ohm / 529 = 0.1, the R and X in the expectations below.
    const double zBase = 230.0 * 230.0 / 100.0;
    struct Case {
        const char* name;
        std::string card;
        const char* type;
        double tap, secondaryRatio;
    };
    // Both cards carry the same impedance, charging and rating, so the cases differ in type and
    // ratios. A line keeps a tap of 1.0 even between two levels. The transformer's tap is
    // multiplied by the ratio of the nominal voltages, 1.05 * 0.6 = 0.63, and the bare ratio 0.6
    // is kept in secondaryRatio.
    const Case cases[] = {
        {"line written from the 230 kV node",
         branch('L', "  2A2", "  1A1", {{13, "1"}, {23, "  500"}, {45, "   5.29"}, {52, "   52.9"},
                                        {60, "  100.0"}}),
         "L", 1.0, 1.0},
        {"transformer: ratio of the two levels",
         branch('T', "  2A2", "  1A1", {{13, "1"}, {23, "  500"}, {29, " 1.05"}, {45, "   5.29"},
                                        {52, "   52.9"}, {60, "  100.0"}}),
         "T", 1.05 * 138.0 / 230.0, 138.0 / 230.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Deck d(deck({nodes[0], nodes[1], c.card}), {"-6"});
        ASSERT_EQ(d.error, "");
        // Fatal on purpose of the next line: indexing an empty list would be undefined behaviour.
        ASSERT_EQ(d.branches().size(), 1u);
        Branch& br = *d.branches()[0];
        EXPECT_EQ(br.type, c.type);
        // The card names 2A2 first, yet the branch runs from 1A1 to 2A2. Code that needs a
        // direction must use the stored ends and not the order on the card.
        EXPECT_EQ(br.fromBus, &d.bus("  1A1"));
        EXPECT_EQ(br.toBus, &d.bus("  2A2"));
        EXPECT_EQ(br.meteredBus, br.fromBus);
        EXPECT_EQ(br.circuit, "1");
        EXPECT_EQ(br.zone, "A");  // column 4: the zone letter of the first node
        EXPECT_EQ(br.owner, "A");
        EXPECT_DOUBLE_EQ(br.g, 0.01 / (0.01 * 0.01 + 0.1 * 0.1));
        EXPECT_DOUBLE_EQ(br.b, -0.1 / (0.01 * 0.01 + 0.1 * 0.1));
        // The charging of 100 microsiemens is split evenly between the ends: 100e-6 * 529 / 2 =
        // 0.02645 per unit each.
        EXPECT_DOUBLE_EQ(br.bFrom, 100.0 * zBase * 5e-7);
        EXPECT_DOUBLE_EQ(br.bTo, 100.0 * zBase * 5e-7);
        EXPECT_EQ(br.gFrom, 0.0);
        EXPECT_DOUBLE_EQ(br.tap, c.tap);
        EXPECT_DOUBLE_EQ(br.secondaryRatio, c.secondaryRatio);
        // The rating is in amperes and is divided by the base current at 230 kV, 100 MVA /
        // (sqrt(3) * 230 kV) = 251 A, so 500 A is about 1.99 per unit.
        EXPECT_DOUBLE_EQ(br.rating, 500.0 / (100.0 * 1000.0 / (std::sqrt(3.0) * 230.0)));
        EXPECT_EQ(d.s().branchCount, 1);
    }
}

TEST(Column80Reader, RepeatedAndShortBranchCards) {
    const std::string line1 = branch('L', "  1A1", "  2A1", {{45, "    1.0"}, {52, "   10.0"}});
    // The same pair with its ends swapped and other impedances. The pair counts as the same line
    // in either order, and the different R and X show which card was kept.
    const std::string reversed = branch('L', "  2A1", "  1A1", {{45, "    2.0"}, {52, "   20.0"}});
    const std::string blankCircuit = branch('L', "  1A1", "  2A1", {{13, "0"}, {45, "    3.0"}, {52, "   30.0"}});
    const std::string transformer = branch('T', "  1A1", "  2A1", {{29, "1.000"}, {52, "   10.0"}});
    // Keeps columns 1-70 with all the data and drops column 80, where the card letter stands.
    std::string shortCard = line1.substr(0, 70);
    struct Case {
        const char* name;
        std::vector<std::string> cards;
        std::size_t branches;
    };
    const Case cases[] = {
        {"a second line of the same nodes and circuit is ignored", {line1, reversed}, 1},
        {"a blank circuit is circuit 0", {line1, blankCircuit}, 1},
        {"a transformer between the same nodes is another branch", {line1, transformer}, 2},
        {"a card shorter than 80 columns has no letter", {line1, shortCard}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> cards = {node("  1A1"), node("  2A1")};
        cards.insert(cards.end(), c.cards.begin(), c.cards.end());
        Deck e(deck(cards), {"-6"});
        ASSERT_EQ(e.error, "");
        EXPECT_EQ(e.branches().size(), c.branches);
        EXPECT_EQ(e.s().branchCount, static_cast<int>(c.branches));
        // The list has the latest branch in front, so back() is the first card read. The
        // transformer case shows it: its R is blank and would give g = 0, while the line gives
        // 190.44 / 101 = 1.886.
        EXPECT_EQ(e.branches().back()->circuit, "0");
        // The first card read keeps its values.
        const double zBase = 138.0 * 138.0 / 100.0, r = 1.0 / zBase, x = 10.0 / zBase;
        EXPECT_DOUBLE_EQ(e.branches().back()->g, r / (r * r + x * x));
    }
}

TEST(Column80Reader, LoadsGivenByTheBranchCards) {
    // Node 1A1 leaves both loads to the branch cards that follow it.
    const std::string flagged = node("  1A1", {{21, "T"}, {43, "T"}});
    // One flag goes to both column 21 and column 43, so the active and the reactive flow are
    // treated alike.
    auto line = [](const char* first, const char* second, const char* flag) {
        return branch('L', first, second, {{14, "  50.0"}, {21, flag}, {36, "  20.0"}, {43, flag}, {52, "   10.0"}});
    };
    struct Case {
        const char* name;
        std::vector<std::string> cards;
        double loadP0, loadQ0;
    };
    // The card's 50 MW and 20 MVAr become 0.5 and 0.2 per unit, with the sign set by the end at
    // which the flagged node stands. The flagged node card is the last node card before the branch
    // in the first two cases, because a later node card would end its flags.
    const Case cases[] = {
        {"the node first: the flow leaves it", {node("  2A1"), flagged, line("  1A1", "  2A1", " ")}, -0.5, -0.2},
        {"the node second: the flow enters it", {node("  2A1"), flagged, line("  2A1", "  1A1", " ")}, 0.5, 0.2},
        {"a branch card marked T adds nothing", {flagged, node("  2A1"), line("  1A1", "  2A1", "T")}, 0.0, 0.0},
        {"a later node card ends the flags", {flagged, node("  2A1"), line("  2A1", "  1A1", " ")}, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Deck d(deck(c.cards), {"-6"});
        ASSERT_EQ(d.error, "");
        EXPECT_DOUBLE_EQ(d.bus("  1A1").loadP0, c.loadP0);
        EXPECT_DOUBLE_EQ(d.bus("  1A1").loadQ0, c.loadQ0);
    }
}

TEST(Column80Reader, AreasFromZoneLettersAndTheTitle) {
    // Nodes of zone A and zone B make one area each, in the order in which the letters first
    // appear. Zone A has a generator before its slack, and zone B has two generators and no slack,
    // so both ways of choosing the slack bus occur.
    Deck d(lines({card80('C', {{1, "FIRST COMMENT"}}), card80('*', {{1, "SECOND COMMENT"}}), kLevels,
                  node("  1A1", {{45, "T"}}), node("  2A1", {{23, "T"}}), node("  3B1"), node("  4B1", {{45, "T"}}),
                  node("  5B1", {{45, "T"}}), card80('F', {})}),
           {"-6"});
    ASSERT_EQ(d.error, "");
    // The title comes from the "C" card; the comment card after it does not replace it.
    EXPECT_EQ(d.s().network->titles[0].substr(0, 13), "FIRST COMMENT");
    EXPECT_EQ(d.s().network->titles[0].back(), '\n');
    std::vector<Area*> areas = d.areas();
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_EQ(areas[0]->name, "A");
    EXPECT_EQ(areas[0]->number, 1);
    EXPECT_EQ(areas[0]->zones[0], "A");
    EXPECT_EQ(areas[0]->slackBus, &d.bus("  2A1"));  // the slack wins over the first generator
    EXPECT_EQ(areas[1]->name, "B");
    EXPECT_EQ(areas[1]->slackBus, &d.bus("  4B1"));  // the first generator, no slack in B
    EXPECT_EQ(areas[1]->swingBus, &d.bus("  4B1"));
    EXPECT_EQ(d.bus("  3B1").area, areas[1]);
    EXPECT_EQ(d.s().areaCount, 2);
}

TEST(Column80Reader, IgnoredCardsAndTheEndCard) {
    // The unknown "VXXX" card must leave the 138 kV of level 1 alone, and the "X" card must not
    // create a node. Node 2A1 stands behind the "F" card, where reading has stopped, so one bus
    // remains.
    Deck d(lines({kLevels, card80('Z', {{1, "VXXX"}, {7, "  999"}}), card80('X', {{1, "  1A1"}}), node("  1A1"),
                  card80('F', {}), node("  2A1")}),
           {"-6"});
    ASSERT_EQ(d.error, "");
    EXPECT_EQ(d.s().busCount, 1);
    EXPECT_EQ(d.bus("  1A1").baseKv, 138.0);
}

TEST(Column80Reader, RejectedCards) {
    struct Case {
        const char* name;
        std::vector<std::string> cards;  // after the level cards
        bool endCard;
        const char* reason;
    };
    // The first three lines are level cards, so ":4" is the first card of the case and ":5" the
    // second. Limits must be strictly apart: an injection card with both reactive fields blank has
    // 0 and 0 and is refused. On the reversed "S" card, the turned signs make -50 a minimum of 0.5
    // and 50 a maximum of -0.5.
    const Case cases[] = {
        {"no end card", {node("  1A1")}, false, ":4: end of file before the \"F\" card"},
        {"a level without a nominal voltage", {node("  1A4")}, true,
         ":4: node \"  1A4\": its voltage level has no nominal voltage (\"VNOM\" card)"},
        {"level digit 0", {node("  1A0")}, true,
         ":4: node \"  1A0\": its voltage level has no nominal voltage (\"VNOM\" card)"},
        {"second node card", {node("  1A1"), node("  1A1")}, true, ":5: node \"  1A1\": second node card"},
        {"voltage limits not increasing", {node("  1A1", {{53, "140"}, {57, "130"}})}, true,
         ":4: node \"  1A1\": voltage maximum not above the minimum"},
        {"injection without reactive limits", {node("  1A1"), withCode('I', "  1A1", {{14, "-10.0"}})}, true,
         ":5: node \"  1A1\": reactive minimum not below the maximum"},
        {"reactive source with reversed limits", {withCode('S', "  1A1", {{43, " -50"}, {47, "  50"}})}, true,
         ":4: node \"  1A1\": reactive minimum not below the maximum"},
        {"branch with one node at both ends", {branch('L', "  1A1", "  1A1", {{52, "   10.0"}})}, true,
         ":4: branch node \"  1A1\" - node \"  1A1\": both ends are the same node"},
        {"branch without impedance", {branch('L', "  1A1", "  2A1", {})}, true,
         ":4: branch node \"  1A1\" - node \"  2A1\": both R and X are 0"},
        {"transformer without a tap", {branch('T', "  1A1", "  2A1", {{52, "   10.0"}})}, true,
         ":4: branch node \"  1A1\" - node \"  2A1\": transformer tap (columns 29-33) is 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> cards = {kLevels, kMinima, kMaxima};
        cards.insert(cards.end(), c.cards.begin(), c.cards.end());
        // The cards are assembled here and not by deck(), which would add the "F" card to the case
        // that must lack it.
        if (c.endCard) cards.push_back(card80('F', {}));
        Deck d(lines(cards), {"-6"});
        EXPECT_EQ(d.reason(), c.reason);
    }
}

}  // namespace
