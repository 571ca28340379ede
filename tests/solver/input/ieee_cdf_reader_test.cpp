// Behaviour of the IEEE Common Data Format reader on small cases made for it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cdf_text.h"
#include "solver_test_support.h"

namespace {

using cdf::branch;
using cdf::bus;
using testing_support::LoadedCase;
using testing_support::TempFile;

// Degrees to radians with pi cut to nine decimals. The angle checks allow 1e-15, and full pi would
// move 30 degrees by about 7e-11 radians, so this constant has to agree with the one behind the
// reader's angles.
constexpr double kDegree = 3.141592654 / 180.0;

// Reads `text` with -I and `options`; the case file lives as long as the result.
struct Read {
    // Must stay declared before `loaded`: members are built in this order, so the file exists
    // before its path is read, and it is destroyed after `loaded`.
    TempFile file;
    LoadedCase loaded;
    // The object's address goes into the file name, so several Read objects alive in one test,
    // such as `fixed`, `noLtc` and `band`, work on separate files.
    Read(const std::string& text, std::vector<std::string> options = {})
        : file("reader_" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".cdf", text),
          loaded(arguments(file.path(), std::move(options))) {}
    static std::vector<std::string> arguments(const std::string& path, std::vector<std::string> options) {
        std::vector<std::string> words = {"Solvra", "-I", path};
        words.insert(words.end(), options.begin(), options.end());
        return words;
    }
    Solver& solver() { return *loaded.solver; }
    Bus& bus(int number) {
        Bus* found = loaded.bus(number);
        EXPECT_NE(found, nullptr) << "bus " << number;
        return *found;
    }
    Branch& branchAt(std::size_t k) { return *loaded.branches().at(k); }
};

TEST(IeeeReader, TitleCardAndMvaBase) {
    // Column positions matter here: the base 50.0 ends in column 37 and the title text starts in
    // column 46. `titleBlank` leaves the base columns empty but keeps the year and the title in
    // place.
    const std::string title50 = " 01/01/26 TEST CASE              50.0 2026 W FIFTY MVA CASE";
    const std::string titleBlank = " 01/01/26 TEST CASE                   2026 W NO BASE";
    const std::string buses = "BUS DATA FOLLOWS\r\n" + bus(1, 3, {{41, "    20.0"}}) + "\r\n" + bus(2, 0) +
                              "\r\n-999\r\nBRANCH DATA\r\n" + branch(1, 2, 0) + "\r\n-999\r\n";
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> options;
        double base;
        const char* title;
    };
    // A base on the title card wins over -$, and a blank one leaves the -$ value in force, with
    // -$0.5 raised to 1. The title kept is normally the 28 columns from 46 on; before a comment
    // block the expected text starts at column 39 instead, so it begins with "2026 W". Without a
    // title card just a newline is stored.
    const Case cases[] = {
        {"title base", title50 + "\r\n" + buses, {}, 50.0, "FIFTY MVA CASE              "},
        {"title base beats -$", title50 + "\r\n" + buses, {"-$200"}, 50.0, "FIFTY MVA CASE              "},
        {"blank title base keeps -$", titleBlank + "\r\n" + buses, {"-$200"}, 200.0, "NO BASE                     "},
        {"-$ clamped", titleBlank + "\r\n" + buses, {"-$0.5"}, 1.0, "NO BASE                     "},
        {"no title card", buses, {"-$250"}, 250.0, "\n"},
        // A CARD line just before the bus section is the title card: blank title, base kept.
        {"CARD before buses", title50 + "\r\nCARD\r\n" + "BUS DATA FOLLOWS\r\n" + bus(1, 3, {{41, "    20.0"}}) +
                                  "\r\n\r\n" + bus(2, 0) + "\r\n\r\n-999\r\nBRANCH DATA\r\n" + branch(1, 2, 0) +
                                  "\r\n-999\r\n",
         {}, 100.0, "                            "},
        {"title before comment", title50 + "\r\nCOMMENT DATA\r\nBUS DATA inside a comment\r\n$$$\r\n" + buses, {},
         50.0, "2026 W FIFTY MVA CASE              "},
        // Lines beginning with "%" are never the title card.
        {"percent line skipped", title50 + "\r\n% remark\r\n" + buses, {}, 50.0, "FIFTY MVA CASE              "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Read read(c.text, c.options);
        ASSERT_EQ(read.loaded.error, "");
        EXPECT_EQ(read.solver().mvaBase, c.base);
        // The load of 20 MW shows which base was used: it gives 0.4 on base 50, 0.1 on base 200
        // and 20 on the clamped base of 1.
        EXPECT_DOUBLE_EQ(read.bus(1).loadP0, 20.0 / c.base);
        EXPECT_EQ(read.loaded.network().titles[0], c.title);
        EXPECT_EQ(read.loaded.network().titles[1], "\n");
    }
}

TEST(IeeeReader, GeneratedNamesForBlankNames) {
    // The name field starts in column 6. Blanks, or a 0 followed by blanks, give way to BUS_ and
    // the number, filled to 12 columns, while "0A" shows that a leading 0 alone does not count as
    // blank. Bus 1 keeps the name the card builder gave it.
    Read read(cdf::text({bus(1, 3), bus(14, 0, {{6, "            "}}), bus(22, 0, {{6, "0           "}}),
                         bus(23, 0, {{6, "0A          "}})},
                        {branch(1, 14, 0), branch(14, 22, 0), branch(22, 23, 0)}));
    ASSERT_EQ(read.loaded.error, "");
    EXPECT_EQ(read.bus(14).name, "BUS_14      ");
    EXPECT_EQ(read.bus(22).name, "BUS_22      ");
    EXPECT_EQ(read.bus(23).name, "0A          ");
    EXPECT_EQ(read.bus(1).name, "B1          ");
}

TEST(IeeeReader, BusTypesLimitsAndHeldValues) {
    struct Case {
        const char* name;
        std::string card;
        std::vector<std::string> options;
        const char* type;
        const char* state;
        double qMax, qMin, held, voltage;
        // True when voltageBus points back to the bus itself, the mark of a bus whose voltage is
        // its own unknown. A generator that holds its voltage must not point to itself.
        bool ownVoltageBus;
    };
    const std::string gen = "   40.0";  // Qmax 40 MVAr at columns 91-98
    // On a 100 MVA base 40 MVAr becomes 0.4 and 12 MVAr a held value of 0.12. Columns 91 and 99
    // change meaning with the type: voltage limits for type 1, reactive limits for type 2. Two
    // blank limits open the range very wide, but a blank minimum beside a filled maximum counts as
    // 0. Limits that are both 20 MVAr leave nothing to regulate, so the generator is read as a
    // plain load bus with Q fixed at 0.2, and its set point 1.02 is dropped.
    const Case cases[] = {
        {"load bus", bus(2, 0), {}, "B", "", 0.0, 0.0, 0.0, 1.0, true},
        {"voltage band bus", bus(2, 1, {{68, "   12.0"}, {91, "    1.05"}, {99, "    0.95"}}), {}, "BV", "Q",
         99999999.0, -99999999.0, 0.12, 1.0, true},
        {"generator", bus(2, 2, {{68, "   12.0"}, {85, "1.0450"}, {91, "    40.0"}, {99, "   -10.0"}}), {}, "BQ", "V",
         0.4, -0.1, 1.045, 1.045, false},
        {"generator without set point", bus(2, 2, {{91, "    40.0"}}), {}, "BQ", "V", 0.4, 0.0, 1.0, 1.0, false},
        {"generator without limits", bus(2, 2, {{85, "1.0200"}}), {}, "BQ", "V", 9999999.0, -999999.0, 1.02, 1.02,
         false},
        {"equal limits hold Q", bus(2, 2, {{85, "1.0200"}, {91, "    20.0"}, {99, "    20.0"}}), {}, "B", "", 0.2,
         0.2, 0.0, 1.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Read read(cdf::text({bus(1, 3), c.card}, {branch(1, 2, 0)}), c.options);
        ASSERT_EQ(read.loaded.error, "");
        Bus& b = read.bus(2);
        EXPECT_EQ(b.type, c.type);
        EXPECT_EQ(b.state, c.state);
        EXPECT_DOUBLE_EQ(b.qMax, c.qMax);
        EXPECT_DOUBLE_EQ(b.qMin, c.qMin);
        EXPECT_DOUBLE_EQ(b.heldValue, c.held);
        EXPECT_DOUBLE_EQ(b.voltage, c.voltage);
        EXPECT_EQ(b.voltageBus == &b, c.ownVoltageBus);
    }
}

TEST(IeeeReader, VoltageBandDefaultsAndSwingCodes) {
    Read read(cdf::text({bus(1, 3, {{91, "    30.0"}, {99, "    30.0"}}), bus(2, 1), bus(3, 2, {{68, "   12.0"}})},
                        {branch(1, 2, 0), branch(2, 3, 0)}),
              {"-g"});
    ASSERT_EQ(read.loaded.error, "");
    EXPECT_EQ(read.bus(1).type, "BS");  // swing bus holding its reactive power
    // Blank columns 91 and 99 give a wide band of 0.001 to 10 rather than 0 to 0, which would
    // break the rule that the maximum lies above the minimum.
    EXPECT_DOUBLE_EQ(read.bus(2).vMax, 10.0);
    EXPECT_DOUBLE_EQ(read.bus(2).vMin, 0.001);
    EXPECT_DOUBLE_EQ(read.bus(3).reactiveGeneration, 0.0);  // -g
    EXPECT_EQ(read.solver().voltageControlCount, 1);
}

TEST(IeeeReader, RemoteRegulationAndReactiveSharing) {
    // Generators 2 and 4 regulate bus 3; generator 2 comes first in the file.
    const std::string text = cdf::text(
        {bus(1, 3), bus(2, 2, {{68, "   30.0"}, {85, "1.0300"}, {91, "   100.0"}, {99, "   -20.0"}, {124, "   3"}}),
         bus(3, 0), bus(4, 2, {{68, "   10.0"}, {85, "1.0100"}, {91, "   300.0"}, {99, "   -60.0"}, {124, "   3"}})},
        {branch(1, 2, 0), branch(2, 3, 0), branch(3, 4, 0)});
    for (bool sharing : {false, true}) {
        SCOPED_TRACE(sharing ? "with -#" : "without -#");
        Read read(text, sharing ? std::vector<std::string>{"-#"} : std::vector<std::string>{});
        ASSERT_EQ(read.loaded.error, "");
        Bus& regulated = read.bus(3);
        EXPECT_EQ(regulated.type, "BC");
        // Holding a fixed voltage leaves bus 3 without a voltage unknown of its own; the two
        // generators point to it instead.
        EXPECT_EQ(regulated.voltageBus, nullptr);
        // The set points differ, 1.03 and 1.01; that of the generator first in the file wins.
        EXPECT_DOUBLE_EQ(regulated.voltage, 1.03);
        EXPECT_DOUBLE_EQ(regulated.heldValue, 1.03);
        // On the regulated bus this field holds the number of regulating generators, 2 with or
        // without -#, not a fraction.
        EXPECT_DOUBLE_EQ(regulated.regulatorShare, 2.0);
        EXPECT_DOUBLE_EQ(regulated.regulatedQ, 0.4);
        EXPECT_EQ(read.bus(2).type, "BG");
        EXPECT_EQ(read.bus(2).voltageBus, &regulated);
        EXPECT_EQ(read.bus(4).voltageBus, &regulated);
        // The regulation group lists the generators in file order (reverse of the walk).
        std::vector<int> group;
        for (ListNode* node = regulated.regulationGroup; node != nullptr; node = node->next)
            group.push_back(node->item->number);
        EXPECT_EQ(group, (std::vector<int>{2, 4}));
        // The same field serves both ends: on the regulated bus it lists the generators, on a
        // generator it leads back to the regulated bus.
        ASSERT_NE(read.bus(2).regulationGroup, nullptr);
        EXPECT_EQ(read.bus(2).regulationGroup->item, &regulated);
        EXPECT_DOUBLE_EQ(read.bus(2).regulatorShare, sharing ? 0.25 : 1.0);
        EXPECT_DOUBLE_EQ(read.bus(4).regulatorShare, sharing ? 0.75 : 1.0);
        // Unlike regulatorShare, which is 1 without sharing, the share of the lower limit stays 0
        // unless -# is given.
        EXPECT_DOUBLE_EQ(read.bus(4).qMinShare, sharing ? 0.75 : 0.0);
    }
    // Without remote control each holds its own voltage.
    Read off(text, {"-N"});
    ASSERT_EQ(off.loaded.error, "");
    EXPECT_EQ(off.bus(3).voltageBus, &off.bus(3));
    EXPECT_EQ(off.bus(2).voltageBus, nullptr);
    EXPECT_DOUBLE_EQ(off.bus(3).regulatedQ, 0.0);
}

TEST(IeeeReader, RegulatingBranches) {
    struct Case {
        const char* name;
        std::string card;
        const char* type;
        const char* letter;
        // Values are in per unit and radians. `tap` is the reciprocal of the ratio in column 77,
        // so 0.95 gives about 1.0526; the control limits are taps or phase angles, depending on
        // the card.
        double tap, phase, controlMin, controlMax, quantityMin, quantityMax, flowTarget;
        int controlledBus;  // 0: none
        const char* controlledType;
        int ltcs, flowRegulators;
    };
    // Columns 91 and 98 limit the tap or the angle; columns 113 and 120 limit what is controlled.
    // Equal values in the second pair make a fixed target, different ones a band: 20 and 20 MVAr
    // give flowTarget 0.2, while 10 and 30 give quantityMin 0.1 and quantityMax 0.3. A voltage
    // target leaves these three at 0, as it goes to the controlled bus. Regulating cards whose
    // limits are blank become fixed transformers. Flow control is listed at from bus 1 even when
    // column 69 names bus 3.
    const Case cases[] = {
        {"fixed tap", branch(1, 2, 1, {{77, "0.9500"}, {84, "   2.50"}}), "T", "", 1.0 / 0.95, 2.5 * kDegree, 0, 0, 0,
         0, 0, 0, "B", 0, 0},
        {"blank tap limits", branch(1, 2, 2, {{69, "   2"}, {77, "1.0250"}}), "T", "", 1.0 / 1.025, 0, 0, 0, 0, 0, 0, 0,
         "B", 0, 0},
        {"voltage target",
         branch(1, 2, 2, {{69, "   2"}, {77, "1.0000"}, {91, "   0.90"}, {98, "   1.10"}, {113, "1.02000"}, {120, "1.02000"}}),
         "R", "V", 1.0, 0, 0.9, 1.1, 0, 0, 0, 2, "BT", 1, 0},
        {"negative tap limits take defaults",
         branch(1, 2, 2, {{69, "   2"}, {77, "1.0000"}, {91, "  -1.00"}, {98, "  -1.00"}, {113, "1.02000"}, {120, "1.02000"}}),
         "R", "V", 1.0, 0, 0.9, 1.1, 0, 0, 0, 2, "BT", 1, 0},
        {"voltage band",
         branch(1, 2, 2, {{69, "   2"}, {77, "1.0000"}, {91, "   0.90"}, {98, "   1.10"}, {113, "0.98000"}, {120, "1.04000"}}),
         "RV", "V", 1.0, 0, 0.9, 1.1, 0.98, 1.04, 0, 2, "BR", 1, 0},
        {"reactive flow target",
         branch(1, 2, 3, {{77, "1.0000"}, {91, "   0.90"}, {98, "   1.10"}, {113, "   20.0"}, {120, "   20.0"}}), "RQ",
         "Q", 1.0, 0, 0.9, 1.1, 0, 0, 0.2, 1, "BQS", 0, 1},
        {"reactive flow band, remote bus taken as from bus",
         branch(1, 2, 3, {{69, "   3"}, {77, "1.0000"}, {91, "   0.90"}, {98, "   1.10"}, {113, "   10.0"}, {120, "   30.0"}}),
         "RN", "Q", 1.0, 0, 0.9, 1.1, 0.1, 0.3, 0, 1, "BQS", 0, 1},
        {"phase shifter target",
         branch(1, 2, 4, {{77, "1.0000"}, {84, "  -5.00"}, {91, " -30.00"}, {98, "  30.00"}, {113, "   80.0"}, {120, "   80.0"}}),
         "RP", "P", 1.0, -5 * kDegree, -30 * kDegree, 30 * kDegree, 0, 0, 0.8, 1, "BQS", 0, 1},
        {"phase shifter band",
         branch(1, 2, 4, {{77, "1.0000"}, {91, " -30.00"}, {98, "  30.00"}, {113, "   80.0"}, {120, "   85.0"}}), "RM",
         "P", 1.0, 0, -30 * kDegree, 30 * kDegree, 0.8, 0.85, 0, 1, "BQS", 0, 1},
        {"phase shifter with equal limits is fixed", branch(1, 2, 4, {{77, "1.0000"}, {84, "  -5.00"}}), "T", "", 1.0,
         -5 * kDegree, 0, 0, 0, 0, 0, 0, "B", 0, 0},
        {"line card with a turns ratio", branch(1, 2, 0, {{77, "0.9780"}}), "T", "", 1.0 / 0.978, 0, 0, 0, 0, 0, 0, 0,
         "B", 0, 0},
        {"line card with ratio 1 and no shift", branch(1, 2, 0, {{77, "1.0000"}}), "L", "", 1.0, 0, 0, 0, 0, 0, 0, 0,
         "B", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Branch 2-3 is there so that bus 3 is not isolated, which would be refused.
        Read read(cdf::text({bus(1, 3), bus(2, 0), bus(3, 0)}, {c.card, branch(2, 3, 0)}));
        ASSERT_EQ(read.loaded.error, "");
        Branch& b = read.branchAt(0);
        EXPECT_EQ(b.type, c.type);
        EXPECT_EQ(b.controlLetter, c.letter);
        EXPECT_DOUBLE_EQ(b.tap, c.tap);
        EXPECT_NEAR(b.phase, c.phase, 1e-15);
        EXPECT_NEAR(b.controlMin, c.controlMin, 1e-15);
        EXPECT_NEAR(b.controlMax, c.controlMax, 1e-15);
        EXPECT_NEAR(b.quantityMin, c.quantityMin, 1e-15);
        EXPECT_NEAR(b.quantityMax, c.quantityMax, 1e-15);
        EXPECT_NEAR(b.flowTarget, c.flowTarget, 1e-15);
        EXPECT_EQ(read.solver().ltcCount, c.ltcs);
        EXPECT_EQ(read.solver().flowRegulatorCount, c.flowRegulators);
        if (c.controlledBus == 0) {
            EXPECT_EQ(b.controlledBus, nullptr);
            continue;
        }
        Bus& controlled = read.bus(c.controlledBus);
        EXPECT_EQ(b.controlledBus, &controlled);
        EXPECT_EQ(controlled.type, c.controlledType);
        ASSERT_NE(controlled.regulatorList, nullptr);
        EXPECT_EQ(controlled.regulatorList->item, &b);
        // regulatorCount covers flow regulators: a tap changer that holds a voltage is in
        // regulatorList yet leaves the count at 0.
        EXPECT_EQ(controlled.regulatorCount, c.flowRegulators);
    }
}

TEST(IeeeReader, TapChangerSetsTheControlledBus) {
    // Fixed target: the bus voltage becomes the target and the bus loses its own voltage unknown.
    Read fixed(cdf::text({bus(1, 3), bus(2, 0), bus(3, 0)},
                         {branch(1, 2, 2, {{69, "   2"}, {77, "1.0000"}, {91, "   0.90"}, {98, "   1.10"},
                                           {113, "1.02000"}, {120, "1.02000"}}),
                          branch(2, 3, 0)}));
    ASSERT_EQ(fixed.loaded.error, "");
    EXPECT_DOUBLE_EQ(fixed.bus(2).voltage, 1.02);
    EXPECT_EQ(fixed.bus(2).voltageBus, nullptr);
    // -R keeps the bus's own voltage unknown.
    Read noLtc(cdf::text({bus(1, 3), bus(2, 0), bus(3, 0)},
                         {branch(1, 2, 2, {{69, "   2"}, {77, "1.0000"}, {91, "   0.90"}, {98, "   1.10"},
                                           {113, "1.02000"}, {120, "1.02000"}}),
                          branch(2, 3, 0)}),
               {"-R"});
    ASSERT_EQ(noLtc.loaded.error, "");
    EXPECT_EQ(noLtc.bus(2).voltageBus, &noLtc.bus(2));
    // A band narrows an unset or wider bus band; a zero minimum becomes 1e-5.
    Read band(cdf::text({bus(1, 3), bus(2, 0), bus(3, 0)},
                        {branch(1, 2, 2, {{69, "   2"}, {77, "1.0000"}, {91, "   0.90"}, {98, "   1.10"},
                                          {113, "0.00000"}, {120, "1.04000"}}),
                         branch(2, 3, 0)}));
    ASSERT_EQ(band.loaded.error, "");
    EXPECT_DOUBLE_EQ(band.bus(2).vMax, 1.04);
    EXPECT_DOUBLE_EQ(band.bus(2).vMin, 1e-5);
}

TEST(IeeeReader, TwoCardRecords) {
    // In two-card mode the second card continues the record at column 76.
    std::string busFirst = bus(2, 2, {{68, "   12.0"}}).substr(0, 75);
    // Offsets are relative to the joined record: its column 85 is column 10 of the second card.
    std::string busSecond = cdf::overlay("", {{85 - 75, "1.0400"}, {91 - 75, "    50.0"}, {99 - 75, "   -50.0"}});
    // Without padding, the ratio meant for column 77 would land in column 62 of the joined record
    // and be missed.
    std::string tapFirst = branch(1, 2, 1).substr(0, 60);  // short first card: padded to 75
    std::string tapSecond = cdf::overlay("", {{77 - 75, "0.9500"}});
    // The CARD line turns on two-card mode. Bus 1 needs nothing from its second card, yet an empty
    // line must stand in for it. The type 0 branch card, in contrast, is followed directly by the
    // next record, while the type 1 card takes a second one.
    std::string text = cdf::kTitle + "\r\nCARD\r\nBUS DATA\r\n" + bus(1, 3) + "\r\n\r\n" + busFirst + "\r\n" +
                       busSecond + "\r\n-999\r\nBRANCH DATA\r\n" + branch(1, 2, 0) + "\r\n" + tapFirst + "\r\n" +
                       tapSecond + "\r\n-999\r\n";
    Read read(text);
    ASSERT_EQ(read.loaded.error, "");
    EXPECT_EQ(read.solver().busCount, 2);
    EXPECT_EQ(read.solver().branchCount, 2);
    EXPECT_EQ(read.bus(2).type, "BQ");
    EXPECT_DOUBLE_EQ(read.bus(2).heldValue, 1.04);
    EXPECT_DOUBLE_EQ(read.bus(2).qMax, 0.5);
    EXPECT_EQ(read.branchAt(0).type, "L");
    EXPECT_EQ(read.branchAt(1).type, "T");
    EXPECT_DOUBLE_EQ(read.branchAt(1).tap, 1.0 / 0.95);
}

// Branches, ties and regulated buses name a bus by its number, and a bus card
// carries one of the four types: a card that repeats a number or has another
// type is refused with its line, and a case that only looks like it is read.
TEST(IeeeReader, RepeatedBusNumbersAndUnknownBusTypesAreRefused) {
    struct Case {
        const char* name;
        std::vector<std::string> buses;
        std::vector<std::string> branches;
        const char* reason;  // "" when the case is read
    };
    const std::vector<std::string> lines = {branch(1, 2, 0)};
    const Case cases[] = {
        {"number repeated", {bus(1, 3), bus(2, 0, {{6, "FIRST"}}), bus(2, 0, {{6, "SECOND"}})}, lines,
         ":5: bus 2 (SECOND): the number is used by an earlier bus card"},
        {"number 0 repeated", {bus(1, 3), bus(0, 0), bus(0, 0, {{6, "OTHER"}})}, lines,
         ":5: bus 0 (OTHER): the number is used by an earlier bus card"},
        {"type 4", {bus(1, 3), bus(2, 4)}, lines, ":4: bus 2 (B2): bus type 4 is not 0-3"},
        {"type 9", {bus(1, 3), bus(2, 9)}, lines, ":4: bus 2 (B2): bus type 9 is not 0-3"},
        {"type -1", {bus(1, 3), bus(2, -1)}, lines, ":4: bus 2 (B2): bus type -1 is not 0-3"},
        {"one name, two numbers", {bus(1, 3), bus(2, 0, {{6, "SAME"}}), bus(3, 0, {{6, "SAME"}})},
         {branch(1, 2, 0), branch(1, 3, 0)}, ""},
        {"number 0 once", {bus(1, 3), bus(0, 0)}, {branch(1, 0, 0)}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Read read(cdf::text(c.buses, c.branches));
        if (*c.reason == '\0') {
            EXPECT_EQ(read.loaded.error, "");
            EXPECT_EQ(read.solver().busCount, static_cast<int>(c.buses.size()));
        } else {
            EXPECT_NE(read.loaded.error.find(c.reason), std::string::npos) << read.loaded.error;
        }
    }
}

TEST(IeeeReader, AreasInterchangeAndTieLines) {
    // Two areas joined by branch 2-3; the swing bus 1 is area 1's slack, bus 3 area 2's.
    const std::string text = cdf::text(
        {bus(1, 3, {{19, " 1"}}), bus(2, 0, {{19, " 1"}}), bus(3, 2, {{19, " 2"}, {91, "    50.0"}}),
         bus(4, 0, {{19, " 2"}})},
        {branch(1, 2, 0), branch(2, 3, 0, {{11, " 2"}}), branch(3, 4, 0)},
        {"INTERCHANGE DATA FOLLOWS", cdf::overlay(" 1    1", {{21, "    10.0"}, {46, "NORTH"}}), " 2    3", "-9",
         "TIE LINES FOLLOWS", cdf::overlay("   3         2", {{21, "1"}}), "-999"});
    Read read(text);
    ASSERT_EQ(read.loaded.error, "");
    Solver& s = read.solver();
    ASSERT_EQ(s.areaCount, 2);
    Area* north = read.loaded.network().areaList;
    ASSERT_NE(north, nullptr);
    Area* south = north->next;
    ASSERT_NE(south, nullptr);
    // Names are filled to 30 columns; a blank one is made from the area number.
    EXPECT_EQ(north->name, "NORTH" + std::string(25, ' '));
    EXPECT_EQ(south->name, "AREA_2" + std::string(24, ' '));
    EXPECT_DOUBLE_EQ(north->scheduledExport, 0.1);
    EXPECT_EQ(north->slackBus, &read.bus(1));
    EXPECT_EQ(south->slackBus, &read.bus(3));
    EXPECT_EQ(read.bus(3).type, "BQA");  // area slack, not a system slack
    EXPECT_DOUBLE_EQ(read.bus(3).participation, 1.0);
    // Bus 3 is in the slack list below but is not counted here: it balances its area, whereas
    // slackCount covers the swing bus.
    EXPECT_EQ(s.slackCount, 1);
    // Slack list in file order; area bus lists in reverse file order.
    std::vector<int> slacks;
    for (ListNode* node = read.loaded.network().slackList; node != nullptr; node = node->next)
        slacks.push_back(node->item->number);
    EXPECT_EQ(slacks, (std::vector<int>{1, 3}));
    std::vector<int> members;
    for (ListNode* node = south->busNodes; node != nullptr; node = node->next) members.push_back(node->item->number);
    EXPECT_EQ(members, (std::vector<int>{4, 3}));
    // The tie line is in both areas' tie lists and metered at bus 3 as the card says.
    Branch& tie = read.branchAt(1);
    ASSERT_NE(north->acTieList, nullptr);
    EXPECT_EQ(north->acTieList->item, &tie);
    ASSERT_NE(south->acTieList, nullptr);
    EXPECT_EQ(south->acTieList->item, &tie);
    // By the rule below, bus 2 would be the metered end, since the branch card says area 2 while
    // from bus 2 lies in area 1. Finding bus 3 proves that the tie-line card was applied.
    EXPECT_EQ(tie.meteredBus, &read.bus(3));
    // Without a tie-line card: the to bus when the card's area is the from bus's, else the from bus.
    EXPECT_EQ(read.branchAt(0).meteredBus, &read.bus(1));
    EXPECT_EQ(read.branchAt(2).meteredBus, &read.bus(3));

    // Without an interchange section the bus cards' areas count for nothing.
    Read plain(cdf::text({bus(1, 3, {{19, " 1"}}), bus(2, 0, {{19, " 2"}})}, {branch(1, 2, 0)}));
    ASSERT_EQ(plain.loaded.error, "");
    EXPECT_EQ(plain.solver().areaCount, 0);
    EXPECT_EQ(plain.bus(2).area, nullptr);
    EXPECT_EQ(plain.loaded.network().areaList, nullptr);
}

TEST(IeeeReader, FileEndsWithoutEndOfDataAndRemarksAndUnknownLinesAreIgnored) {
    std::string text = cdf::text({bus(1, 3), "% a remark inside the section", bus(2, 0)},
                                 {"%", branch(1, 2, 0)}, {"LOSS ZONES FOLLOWS", "  1 ZONE", "-99"});
    // Removing the end line leaves -99 as the last line, so the reader has to finish at the end of
    // the file. The 0x1a appended below is the end-of-file mark of old DOS text files.
    text = text.substr(0, text.find("END OF DATA"));
    Read read(text + "\x1a");
    ASSERT_EQ(read.loaded.error, "");
    // A line starting with % is skipped, unlike a blank line, which in the bus section is read as
    // a card for bus 0.
    EXPECT_EQ(read.solver().busCount, 2);
    EXPECT_EQ(read.solver().branchCount, 1);
}

}  // namespace
