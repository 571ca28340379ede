// Behaviour of the column-80 supplementary file (named by -6), card by card.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "card_deck.h"

namespace {

using card_deck::card80;
using card_deck::Deck;
using card_deck::lines;
using testing_support::TempFile;

// The per-unit size of an opened reactive limit: qMax becomes this value and qMin its negative.
constexpr double kNone = 99999999.0;

// The code replaces columns 1-5 once the fields are in place and must have exactly five
// characters, or all later columns shift. Fields may begin at column 6, as the new base voltage on
// a "K" card does.
std::string coded(char letter, const char* code, card_deck::Fields fields = {}) {
    std::string line = card80(letter, fields);
    line.replace(0, 5, code);
    return line;
}

// Adds a second five-character code in columns 7-11, for cards about a branch. Fields have to
// begin behind column 11, or the code overwrites them.
std::string twoCoded(char letter, const char* first, const char* second, card_deck::Fields fields = {}) {
    std::string line = coded(letter, first, fields);
    line.replace(6, 5, second);
    return line;
}

// Levels 1 = 138 kV, 2 = 230 kV. Nodes: 1A1 slack, 2A1 load, 3A2 generator,
// 4A1 load; line 1A1-2A1, transformer 4A1-3A2.
std::string mainDeck(const std::vector<std::string>& more = {}) {
    // In per unit on 100 MVA, 2A1 has a load of 1.0 + j0.4 and a shunt of 0.2, 3A2 generates 0.8,
    // and 3A2 and 1A1 both have reactive limits of -1.0 and 1.0. The transformer's tap of 1.00 is
    // stored as 138 / 230 = 0.6. There are no "VMIN" or "VMAX" cards, so no node starts with a
    // stop band. Many expected values in the tests below come from these cards.
    std::vector<std::string> cards = {
        card80('Z', {{1, "VNOM"}, {7, "  138  230"}}),
        coded('N', "  1A1", {{23, "T"}, {47, "140.0"}}),
        coded('N', "  2A1", {{14, " 100.0"}, {36, "  40.0"}, {47, "138.0"}}),
        coded('N', "  3A2", {{45, "T"}, {47, "235.0"}}),
        coded('N', "  4A1", {{14, "  50.0"}, {36, "  10.0"}}),
        coded('I', "  3A2", {{14, " -80.0"}, {43, " 100"}, {47, " -100"}}),
        coded('S', "  1A1", {{43, " 100"}, {47, " -100"}}),
        coded('Q', "  2A1", {{43, " 138"}, {47, "-20.0"}}),
        twoCoded('L', "  1A1", "  2A1", {{23, "  400"}, {45, "    1.0"}, {52, "   10.0"}, {60, "  100.0"}}),
        twoCoded('T', "  4A1", "  3A2", {{29, " 1.00"}, {52, "   20.0"}}),
    };
    // Extra cards must come before the "F" card, since the reader stops there.
    cards.insert(cards.end(), more.begin(), more.end());
    cards.push_back(card80('F', {}));
    return lines(cards);
}

// A deck read with a supplementary file holding `cards`.
struct WithSupplement {
    // Must stay declared before the deck: members are initialised in this order, and the deck
    // reads the file while it is being constructed. In reverse, the file also outlives the deck.
    TempFile supplement;
    Deck deck;
    // The object's address is part of the file name, so two of these alive in the same test, such
    // as a changed and a plain deck, do not share a file.
    WithSupplement(const std::vector<std::string>& cards, std::vector<std::string> options = {},
                   const std::string& main = mainDeck())
        : supplement("supplement_" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".txt", lines(cards)),
          deck(main, withFile(supplement.path(), std::move(options))) {}
    // Joins the path to "-6" without a blank, as one argument. It is static because it runs in the
    // initialiser list, before the deck member exists.
    static std::vector<std::string> withFile(const std::string& path, std::vector<std::string> options) {
        options.push_back("-6" + path);
        return options;
    }
    Bus& bus(const char* code) { return deck.bus(code); }
    Solver& s() { return deck.s(); }
    // Finds the branch whichever way round it is stored, so a test need not know which node became
    // the from end. Gives the first match in the list, or null if the nodes are not joined.
    Branch* branchBetween(const char* a, const char* b) {
        for (Branch* br : deck.branches()) {
            bool ab = br->fromBus == &bus(a) && br->toBus == &bus(b);
            bool ba = br->fromBus == &bus(b) && br->toBus == &bus(a);
            if (ab || ba) return br;
        }
        return nullptr;
    }
};

TEST(Column80Supplement, NewBaseVoltageRescalesTheNodeAndItsBranches) {
    // 2A1 (the to end of the line from 1A1) moves from 138 to 132 kV.
    WithSupplement read({coded('K', "  2A1", {{6, "  132.0"}, {13, "  120.0"}, {20, "  140.0"}})});
    ASSERT_EQ(read.deck.error, "");
    // The same deck with an empty supplementary file is the reference from which the rescaled
    // values are computed.
    WithSupplement plain({});
    ASSERT_EQ(plain.deck.error, "");
    // What is fixed in physical units changes in per unit. The voltage stays 138 kV and becomes
    // 138 / 132 = 1.045. Admittances and the shunt go with the square of the base voltage, (132 /
    // 138)² = 0.915. The rating is divided by r because the base current rises as the base voltage
    // falls.
    const double r = 138.0 / 132.0;
    const double s = (132.0 / 138.0) * (132.0 / 138.0);
    Bus& moved = read.bus("  2A1");
    EXPECT_EQ(moved.name, "  2A1    132");
    EXPECT_EQ(moved.baseKv, 132.0);
    EXPECT_DOUBLE_EQ(moved.voltage, 1.0 * r);
    EXPECT_DOUBLE_EQ(moved.heldValue, 1.0 * r);
    EXPECT_DOUBLE_EQ(moved.stopVMin, 120.0 / 132.0);
    EXPECT_DOUBLE_EQ(moved.stopVMax, 140.0 / 132.0);
    EXPECT_DOUBLE_EQ(moved.shuntB, plain.bus("  2A1").shuntB * s);
    Branch& line = *read.branchBetween("  1A1", "  2A1");
    Branch& before = *plain.branchBetween("  1A1", "  2A1");
    EXPECT_DOUBLE_EQ(line.g, before.g * s);
    EXPECT_DOUBLE_EQ(line.b, before.b * s);
    EXPECT_DOUBLE_EQ(line.bFrom, before.bFrom * s);
    EXPECT_DOUBLE_EQ(line.bTo, before.bTo * s);
    EXPECT_DOUBLE_EQ(line.rating, before.rating / r);
    // The tap holds the from base over the to base, so lowering the to base raises it from 1.0 to
    // 138 / 132.
    EXPECT_DOUBLE_EQ(line.tap, r);

    // At the from end only the ratios change.
    WithSupplement fromEnd({coded('K', "  1A1", {{6, "  132.0"}})});
    Branch& fromLine = *fromEnd.branchBetween("  1A1", "  2A1");
    // The branch admittances are referred to the to end, so a new base at the from end leaves them
    // as they were, while both ratios fall to 132 / 138 = 0.957.
    EXPECT_DOUBLE_EQ(fromLine.g, before.g);
    EXPECT_DOUBLE_EQ(fromLine.tap, 1.0 / r);
    EXPECT_DOUBLE_EQ(fromLine.secondaryRatio, 1.0 / r);
    EXPECT_EQ(fromEnd.bus("  1A1").stopVMax, 0.0);  // no band given

    // A node that is not in the deck, or a blank voltage, changes nothing.
    WithSupplement ignored({coded('K', "  9A1", {{6, "  132.0"}}), coded('K', "  2A1")});
    ASSERT_EQ(ignored.deck.error, "");
    EXPECT_EQ(ignored.bus("  2A1").baseKv, 138.0);
    // The card for the unknown node 9A1 must not add a bus to the four of the deck.
    EXPECT_EQ(ignored.s().busCount, 4);
}

TEST(Column80Supplement, NodeDataCards) {
    struct Case {
        const char* name;
        std::string card;
        const char* code;
        double qMax, participation;
        const char* zone;
        int group;
        double exponentP, exponentQ;
        int loadModel;
    };
    // On the generator, "T" in column 50 opens the reactive limits, and "T" in column 58 gives a
    // participation equal to its scheduled 0.8. On the load node, the "T" and the zone have no
    // effect. The exponent of Q is in columns 71-77, in front of the card letter, and that of P
    // follows from column 81, so 1.5 belongs to Q and 2.0 to P.
    const Case cases[] = {
        {"generator: open limits, participation, zone, group",
         coded('K', "  3A2", {{50, "T"}, {58, "T"}, {66, "07"}, {68, " 3"}}), "  3A2", kNone, 0.8, "07", 3, 0, 0, 0},
        {"load node: zone 0 whatever the card says", coded('K', "  2A1", {{50, "T"}, {66, "07"}}), "  2A1", 0.0, 0.0,
         " 0", 0, 0, 0, 0},
        {"load exponents beyond column 80", coded('K', "  2A1", {{71, "    1.5"}}) + "    2.0", "  2A1", 0.0, 0.0, " 0",
         0, 2.0, 1.5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WithSupplement read({c.card});
        ASSERT_EQ(read.deck.error, "");
        Bus& b = read.bus(c.code);
        EXPECT_DOUBLE_EQ(b.qMax, c.qMax);
        EXPECT_DOUBLE_EQ(b.participation, c.participation);
        EXPECT_DOUBLE_EQ(b.participationEffective, c.participation);
        EXPECT_EQ(b.zone, c.zone);
        EXPECT_EQ(b.owner, c.zone);
        // The group number of columns 68-69 is kept in the field for the remote bus number;
        // without a group it is 0.
        EXPECT_EQ(b.remoteBusNumber, c.group);
        EXPECT_DOUBLE_EQ(b.loadExponentP, c.exponentP);
        EXPECT_DOUBLE_EQ(b.loadExponentQ, c.exponentQ);
        // The whole load follows V^alpha: its share is 1, the constant-impedance share 0.
        EXPECT_DOUBLE_EQ(b.loadPowerP, 1.0);
        EXPECT_DOUBLE_EQ(b.loadPowerQ, 1.0);
        EXPECT_DOUBLE_EQ(b.loadImpedanceP, 0.0);
        EXPECT_DOUBLE_EQ(b.loadImpedanceQ, 0.0);
        EXPECT_EQ(read.s().caseHasLoadModel, c.loadModel);
    }
}

TEST(Column80Supplement, RegulationGroups) {
    // Group 1: load node 2A1 regulated by generator 3A2 and the slack 1A1.
    const std::vector<std::string> marks = {coded('K', "  2A1", {{68, " 1"}, {70, "P"}}),
                                            coded('K', "  3A2", {{68, " 1"}, {70, "V"}}),
                                            coded('K', "  1A1", {{68, " 1"}, {70, "S"}})};
    // The marks alone do not form a group. The "S" card with no node code is what puts them into
    // force, so the same marks are read once with it and once without.
    std::vector<std::string> grouped = marks;
    grouped.push_back(card80('S', {}));
    WithSupplement read(grouped);
    ASSERT_EQ(read.deck.error, "");
    Bus& regulated = read.bus("  2A1");
    // The marks change the bus types: "P" turns load node 2A1 into "BC", "V" turns the generator
    // from "BQ" into "BG", and "S" turns the slack from "BS" into "BGS". Both regulators then
    // point to 2A1 as their voltage bus, while 2A1 itself points to none.
    EXPECT_EQ(regulated.type, "BC");
    EXPECT_EQ(regulated.voltageBus, nullptr);
    EXPECT_DOUBLE_EQ(regulated.heldValue, regulated.voltage);
    EXPECT_EQ(read.bus("  3A2").type, "BG");
    EXPECT_EQ(read.bus("  1A1").type, "BGS");
    EXPECT_EQ(read.bus("  3A2").voltageBus, &regulated);
    EXPECT_EQ(read.bus("  1A1").voltageBus, &regulated);
    EXPECT_DOUBLE_EQ(regulated.regulatorShare, 2.0);
    // The limits of the two regulators are added up: 1.0 + 1.0 above and -1.0 - 1.0 below.
    EXPECT_DOUBLE_EQ(regulated.qMaxShare, 2.0);
    EXPECT_DOUBLE_EQ(regulated.qMinShare, -2.0);
    EXPECT_EQ(read.s().reactiveSharing, 1);

    // Without a group card the marks are undone.
    WithSupplement undone(marks);
    ASSERT_EQ(undone.deck.error, "");
    // All three nodes are back at the types the main deck gave them, and reactive sharing stays
    // off.
    EXPECT_EQ(undone.bus("  2A1").type, "B");
    EXPECT_EQ(undone.bus("  3A2").type, "BQ");
    EXPECT_EQ(undone.bus("  1A1").type, "BS");
    EXPECT_EQ(undone.s().reactiveSharing, 0);

    // "P" on a generator changes nothing.
    WithSupplement onGenerator({coded('K', "  3A2", {{70, "P"}}), card80('S', {})});
    EXPECT_EQ(onGenerator.bus("  3A2").type, "BQ");
}

TEST(Column80Supplement, TransformerRegulation) {
    // The transformer joins 4A1 (138 kV) and 3A2 (230 kV); ratio 138/230 = 0.6.
    const double ratio = 138.0 / 230.0;
    struct Case {
        const char* name;
        std::vector<std::string> cards;
        const char* type;
        double tap, controlMin, controlMax;
        const char* controlled;  // "" for none
        const char* controlledType;
        int ltc;
    };
    // Tap and limits on the card are multiplied by 0.6, so 1.02, 0.95 and 1.10 become 0.612, 0.57
    // and 0.66. If the limits do not enclose the tap, they are replaced by 0.9 and 1.1 without the
    // ratio. A blank tap gives 1.0, also without the ratio. When the circuit does not match, the
    // branch keeps the deck's 0.6 and its control limits of 0.
    const Case cases[] = {
        {"no regulation: ratio, tap and limits only",
         {twoCoded('R', "  4A1", "  3A2", {{14, "    1.02"}, {24, "    0.95"}, {34, "    1.10"}})}, "T", 1.02 * ratio,
         0.95 * ratio, 1.10 * ratio, "", "B", 0},
        {"limits that do not enclose the tap",
         {twoCoded('R', "  4A1", "  3A2", {{14, "    1.02"}, {24, "    1.05"}, {34, "    1.10"}})}, "T", 1.02 * ratio,
         0.9, 1.1, "", "B", 0},
        {"blank tap", {twoCoded('R', "  4A1", "  3A2", {})}, "T", 1.0, 0.9, 1.1, "", "B", 0},
        {"regulating the lower-voltage side",
         {twoCoded('R', "  4A1", "  3A2", {{14, "    1.00"}, {24, "    0.90"}, {34, "    1.10"}, {42, "-1"}})}, "R",
         ratio, 0.9 * ratio, 1.1 * ratio, "  4A1", "BT", 1},
        {"regulation switched off again",
         {twoCoded('R', "  4A1", "  3A2", {{42, "-1"}}), twoCoded('R', "  4A1", "  3A2", {{42, " 0"}})}, "T", 1.0, 0.9,
         1.1, "", "B", 0},
        {"the circuit must match", {twoCoded('R', "  4A1", "  3A2", {{13, "2"}, {42, "-1"}})}, "T", 1.0 * ratio, 0.0,
         0.0, "", "B", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WithSupplement read(c.cards);
        ASSERT_EQ(read.deck.error, "");
        Branch& t = *read.branchBetween("  4A1", "  3A2");
        EXPECT_EQ(t.type, c.type);
        EXPECT_DOUBLE_EQ(t.tap, c.tap);
        EXPECT_DOUBLE_EQ(t.controlMin, c.controlMin);
        EXPECT_DOUBLE_EQ(t.controlMax, c.controlMax);
        EXPECT_DOUBLE_EQ(t.secondaryRatio, ratio);
        // Node 4A1 is the 138 kV side, the one that "-1" in columns 42-43 selects. It turns from
        // "B" into "BT" while it is regulated and must be "B" again after regulation is switched
        // off.
        Bus& low = read.bus("  4A1");
        EXPECT_EQ(low.type, c.controlledType);
        if (*c.controlled == '\0') {
            EXPECT_EQ(t.controlledBus, nullptr);
            EXPECT_EQ(low.regulatorList, nullptr);
        } else {
            EXPECT_EQ(t.controlledBus, &read.bus(c.controlled));
            // Fatal, because the next check reads through the pointer.
            ASSERT_NE(low.regulatorList, nullptr);
            EXPECT_EQ(low.regulatorList->item, &t);
        }
        EXPECT_EQ(read.s().ltcCount, c.ltc);
    }
}

TEST(Column80Supplement, RegulationMovesToTheOtherSide) {
    // A regulating transformer moved to the higher-voltage side takes that side's
    // voltage set point (columns 45-52, kV) and leaves the first side a load bus.
    WithSupplement read({twoCoded('R', "  4A1", "  3A2", {{42, "-1"}}),
                         twoCoded('R', "  4A1", "  3A2", {{42, " 1"}, {45, "  234.60"}})});
    ASSERT_EQ(read.deck.error, "");
    Branch& t = *read.branchBetween("  4A1", "  3A2");
    Bus& high = read.bus("  3A2");
    EXPECT_EQ(t.type, "R");
    EXPECT_EQ(t.controlledBus, &high);
    // The set point on the second card, 234.6 / 230 = 1.02, replaces the 235.0 kV of the node
    // card.
    EXPECT_DOUBLE_EQ(high.voltage, 234.6 / 230.0);
    ASSERT_NE(high.regulatorList, nullptr);
    EXPECT_EQ(high.regulatorList->item, &t);
    EXPECT_EQ(high.type, "BQ");  // a generator keeps its type
    // The move has to undo the first card completely: a leftover list entry would keep 4A1 tied to
    // a transformer that now regulates 3A2. The counter stays at 1 because it counts the
    // transformer and not the cards.
    EXPECT_EQ(read.bus("  4A1").regulatorList, nullptr);
    EXPECT_EQ(read.bus("  4A1").type, "B");
    EXPECT_EQ(read.s().ltcCount, 1);
}

TEST(Column80Supplement, ReactiveDataCards) {
    // q in columns 15-22 (MVAr), limits 7-14 and 23-30, flags in 31 and 33, zone 35-36.
    struct Case {
        const char* name;
        const char* code;
        std::string card;
        const char* type;
        double reactive, qMin, qMax, shuntB;
        int voltageControls, zBuses;  // the deck's generator 3A2 counts one
    };
    const double baseShunt = 0.2;  // the "Q" card of 2A1
    // Here q is written as generation, so 20.0 gives +0.2, unlike the withdrawals of the main
    // deck. The limits are kept if they enclose q; with 30 to 100 around 20 they are opened to
    // both sides. "T" in column 31 alone makes a "BQ" bus, in both columns a "BZ" bus with a
    // counter of its own, and in column 33 alone it makes q a shunt, 0.3 in place of the 0.2, not
    // added to it.
    const Case cases[] = {
        {"a load node becomes voltage-holding", "  2A1",
         coded('B', "  2A1", {{7, "  -50.0"}, {15, "   20.0"}, {23, "  100.0"}, {31, "T"}, {35, "05"}}), "BQ", 0.2,
         -0.5, 1.0, baseShunt, 2, 0},
        {"limits that exclude q are opened", "  2A1",
         coded('B', "  2A1", {{7, "   30.0"}, {15, "   20.0"}, {23, "  100.0"}, {31, "T"}, {33, "T"}, {35, "05"}}),
         "BZ", 0.2, -kNone, kNone, baseShunt, 1, 1},
        {"on a generator only the zone changes", "  3A2",
         coded('B', "  3A2", {{15, "   20.0"}, {31, "T"}, {35, "05"}}), "BQ", 0.0, -1.0, 1.0, 0.0, 1, 0},
        {"a shunt replaces the node's shunt", "  2A1", coded('B', "  2A1", {{15, "   30.0"}, {33, "T"}, {35, "05"}}),
         "B", 0.0, 0.0, 0.0, 0.3, 1, 0},
        {"more reactive generation", "  2A1", coded('B', "  2A1", {{15, "   30.0"}, {35, "05"}}), "B", 0.3, 0.0, 0.0,
         baseShunt, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WithSupplement read({c.card});
        ASSERT_EQ(read.deck.error, "");
        Bus& b = read.bus(c.code);
        EXPECT_EQ(b.type, c.type);
        EXPECT_DOUBLE_EQ(b.reactiveGeneration, c.reactive);
        EXPECT_DOUBLE_EQ(b.qMin, c.qMin);
        EXPECT_DOUBLE_EQ(b.qMax, c.qMax);
        EXPECT_DOUBLE_EQ(b.shuntB, c.shuntB);
        EXPECT_EQ(b.zone, "05");
        EXPECT_EQ(b.owner, "05");
        EXPECT_EQ(read.s().voltageControlCount, c.voltageControls);
        EXPECT_EQ(read.s().zBusCount, c.zBuses);
        // The texts are turned into strings because comparing two const char* would compare
        // addresses. The generator 3A2 is "BQ" as well but is left out, since the card did not
        // make it so.
        if (std::string(c.type) == "BQ" && std::string(c.code) == "  2A1") {
            EXPECT_EQ(b.voltageBus, nullptr);
            EXPECT_EQ(b.state, "V");
        }
    }
}

TEST(Column80Supplement, AreaCardsAndTheRestArea) {
    // Zones come from the "K" cards: generators take columns 66-67, load nodes " 0".
    WithSupplement read({coded('K', "  3A2", {{66, " 1"}}), coded('K', "  1A1", {{66, " 2"}}),
                         coded('K', "  2A1"), coded('B', "  4A1", {{35, " 9"}}),
                         card80('J', {{1, "FIRST AREA"}, {34, "  50"}}), card80('J', {{1, "SECOND AREA"}, {34, " 100"}})});
    ASSERT_EQ(read.deck.error, "");
    std::vector<Area*> areas = read.deck.areas();
    ASSERT_EQ(areas.size(), 3u);
    // Names are padded with blanks to 16 columns, so a comparison has to include the trailing
    // blanks.
    EXPECT_EQ(areas[0]->name, "FIRST AREA      ");
    EXPECT_EQ(areas[0]->zones[0], " 1");
    EXPECT_EQ(areas[0]->slackBus, &read.bus("  3A2"));  // a "Q" bus, the area had no slack
    EXPECT_EQ(areas[1]->name, "SECOND AREA     ");
    EXPECT_EQ(areas[1]->zones[0], " 2");
    EXPECT_EQ(areas[1]->swingBus, &read.bus("  1A1"));
    EXPECT_EQ(areas[2]->name, "REST");
    EXPECT_EQ(areas[2]->zones[0], " 0");
    EXPECT_EQ(read.bus("  2A1").area, areas[2]);
    EXPECT_EQ(areas[2]->slackBus, nullptr);
    EXPECT_EQ(read.bus("  4A1").area, nullptr);  // zone " 9": no area, no SVC
    EXPECT_EQ(read.s().areaCount, 3);
    // Directions: the share of the area card times the node's loads (3A2 and 1A1 have none).
    EXPECT_DOUBLE_EQ(read.bus("  2A1").increasePowerP, 0.0);
    // The one load node inside an area, 2A1, is in "REST", which has no card and so no share. No
    // direction is left that differs from zero.
    EXPECT_EQ(read.s().caseHasIncreaseData, 0);
}

TEST(Column80Supplement, AreaSharesGiveTheLoadIncreaseDirections) {
    // The load node 2A1 is put in zone " 1" by a "B" card and joins the first area.
    WithSupplement read({coded('B', "  2A1", {{35, " 1"}}), card80('J', {{1, "LOADS"}, {34, "  50"}})});
    ASSERT_EQ(read.deck.error, "");
    // The share of 50 % is applied to each load by itself: 0.5 * 1.0 for P and 0.5 * 0.4 = 0.2 for
    // Q, which keeps the power factor of the node.
    EXPECT_DOUBLE_EQ(read.bus("  2A1").increasePowerP, 0.5 * 1.0);
    EXPECT_DOUBLE_EQ(read.bus("  2A1").increasePowerQ, 0.5 * 0.4);
    EXPECT_EQ(read.s().caseHasIncreaseData, 1);
    EXPECT_EQ(read.s().inputError, 0);
}

TEST(Column80Supplement, AnalysesNeedAnIncreaseDirection) {
    struct Case {
        std::vector<std::string> options;
        bool refused;
    };
    // The deck is read without a supplementary file, so it has no area shares and no direction.
    // "-H", "-C", "-c" and "-v" are then refused; adding "-L" or a direction file with "-K" to
    // "-H" lifts the refusal.
    const Case cases[] = {
        {{}, false}, {{"-H"}, true}, {{"-C"}, true}, {{"-c"}, true}, {{"-H", "-L"}, false}, {{"-v1.0"}, true},
        {{"-H", "-Kdirections.txt"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.empty() ? "none" : c.options[0] + (c.options.size() > 1 ? " " + c.options[1] : ""));
        std::vector<std::string> options = c.options;
        options.push_back("-6");
        Deck d(mainDeck(), options);
        // A refusal is not a read error: the deck loads without a message and the refusal shows in
        // inputError.
        ASSERT_EQ(d.error, "");
        EXPECT_EQ(d.s().inputError, c.refused ? 1 : 0);
    }
}

// The tokens of the first line of bus `number`'s record in a solution file.
std::vector<std::string> busRecord(const std::string& solution, int number) {
    std::istringstream lines(solution);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::vector<std::string> tokens;
        for (std::string word; words >> word;) tokens.push_back(word);
        // Besides the number in second place, the third token must have its point after one
        // character, as a voltage such as 0.987 has. That tells the record apart from other lines
        // with the same number there. The size is tested first, so the indexing stays within the
        // tokens.
        if (tokens.size() > 5 && tokens[1] == std::to_string(number) && tokens[2].find('.') == 1) return tokens;
    }
    return {};
}

TEST(Column80Supplement, LoadExponentsGiveTheSameLoadAtAnyMvaBase) {
    // Node 3A1 (bus 3, 50 MW and 20 MVAr) follows V^1.0 and V^1.5 and takes part
    // in a loading point at lambda 0.5 through its area's share of 50 %. Its load
    // is above 1 per unit at a base of 20 MVA and below it at 1000 MVA.
    TempFile supplement("supplement_exponents.txt",
                        lines({coded('K', "  3A1", {{71, "    1.5"}}) + "    1.0", coded('B', "  3A1", {{35, " 1"}}),
                               card80('J', {{1, "LOADS"}, {34, "  50"}})}));
    const std::string deck = std::string(FIXTURE_DIR) + "/column80_remote_and_tap_regulation.c80";
    struct Result {
        double v, pl;
    };
    // Runs the whole program at one MVA base and takes the voltage and the active load from the
    // solution file. The checks inside are non-fatal because the lambda returns a value, and a
    // fatal assertion needs a void function. Without a record it returns zeros, after the failed
    // check has been reported.
    auto solve = [&](const char* base) {
        TempFile solution("supplement_exponents_solution.txt");
        const auto run = testing_support::runSolver(
            {"solvra", "-6" + supplement.path(), base, "-L0.5", "-T1e-8", deck, solution.path()});
        EXPECT_EQ(run.result, 1) << run.log;
        const std::vector<std::string> record = busRecord(solution.read(), 3);
        EXPECT_FALSE(record.empty()) << solution.read();
        return record.empty() ? Result{0.0, 0.0} : Result{std::stod(record[2]), std::stod(record[5])};
    };
    const Result small = solve("-$20");
    const Result large = solve("-$1000");
    // The 50 MW load is 2.5 per unit at 20 MVA and 0.05 at 1000 MVA. If an exponent were applied
    // to the per-unit load instead of the voltage, the two runs would drift far apart.
    EXPECT_NEAR(small.v, large.v, 1e-4);
    EXPECT_NEAR(small.pl, large.pl, 0.02);
    // The voltage dropped, so the load is below its constant-power value 50 + 0.5 * 25 MW.
    EXPECT_LT(large.v, 0.999);
    // The bound lies just under the constant-power value of 62.5 MW, so the test fails if the load
    // ignores the voltage.
    EXPECT_LT(large.pl, 62.4);
}

TEST(Column80Supplement, MissingSupplementaryFile) {
    TempFile main("supplement_main.txt", mainDeck());
    // The missing file is checked twice: first on the reader's own message, then through the whole
    // program with a main deck that does exist.
    Deck d(mainDeck(), {"-6/nonexistent/supplement.txt"});
    EXPECT_NE(d.error.find("cannot open supplementary file /nonexistent/supplement.txt"), std::string::npos)
        << d.error;
    auto run = testing_support::runSolver({"solvra", "-6/nonexistent/supplement.txt", main.path()});
    // A failed run gives 0, where the solved cases above give 1, and the log holds a single line,
    // so no later step adds messages after the reader gives up.
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(testing_support::countLines(run.log), 1) << run.log;
    EXPECT_NE(run.log.find("supplement.txt"), std::string::npos) << run.log;
}

}  // namespace
