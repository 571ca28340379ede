// Every rejected case ends the run with result 0 and exactly one reason line
// that says what is wrong; nothing crashes, hangs or trips a sanitizer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cdf_text.h"
#include "solver_test_support.h"

namespace {

using cdf::branch;
using cdf::bus;
using testing_support::countLines;
using testing_support::runSolver;
using testing_support::TempFile;

// Binary mode keeps the carriage returns, so byte offsets into the text match the file on disk. A
// file that cannot be opened yields an empty string.
std::string publicCase(const char* name) {
    std::ifstream in(std::string(TESTDATA_DIR) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Deterministic bytes of every value, newlines included.
std::string garbage(std::size_t size) {
    std::string bytes;
    unsigned state = 12345;
    for (std::size_t k = 0; k < size; ++k) {
        // Unsigned overflow wraps by definition, so the fixed seed gives the same bytes on each
        // run.
        state = state * 1103515245u + 12345u;
        // Bits 16 to 23 are taken because the low bits of such a generator repeat quickly: the
        // lowest eight would cycle after 256 steps.
        bytes.push_back(static_cast<char>(state >> 16));
    }
    return bytes;
}

// Buses 1 and 2 lie in area 1, buses 3 and 4 in area 2. The section heading and the closing -9 are
// added here, so callers pass the interchange cards alone. The branches are left to the caller
// because the kind of link between the areas is what one of the cases tests.
std::string twoAreas(const std::vector<std::string>& interchange, const std::vector<std::string>& branches) {
    std::vector<std::string> more = {"INTERCHANGE DATA FOLLOWS"};
    more.insert(more.end(), interchange.begin(), interchange.end());
    more.push_back("-9");
    return cdf::text({bus(1, 3, {{19, " 1"}}), bus(2, 0, {{19, " 1"}}), bus(3, 2, {{19, " 2"}, {91, "   50.0"}}),
                      bus(4, 0, {{19, " 2"}})},
                     branches, more);
}

// The order of the two numbers carries meaning: the first is the metered end. tie(1, 2, "1") and
// tie(2, 1, "1") therefore name one branch with different metered ends, which the double metering
// case relies on.
std::string tie(int metered, int other, const char* circuit) {
    using testing_support::right;
    return testing_support::card({{1, right(metered, 4)}, {11, right(other, 4)}, {21, circuit}});
}

struct Case {
    // Also used as the name of the case file, so it must be valid in a file name.
    const char* name;
    std::string text;                 // case file contents
    std::vector<std::string> options; // besides -I
    // A number such as ":7:" in it is the line of the case file at which the reader stopped.
    const char* reason;               // part of the expected reason
};

std::vector<Case> cases() {
    // Cut at two places below: 1000 bytes end within the bus cards, and the search from byte 2000
    // passes the -999 that closes the bus section and finds the one closing the branches. Stopping
    // 40 bytes before that leaves the last branch card incomplete.
    const std::string fourteen = publicCase("ieee14.cdf");
    // One branch between buses 1 and 2. Cases that add buses 3 or 4 use it to leave those buses
    // isolated.
    const std::string lines2 = cdf::branch(1, 2, 0);
    return {
        // ---- reader: end of file inside a block ----
        {"truncated_bus_section", fourteen.substr(0, 1000), {}, "end of file inside the bus data section"},
        {"truncated_branch_section", fourteen.substr(0, fourteen.find("-999", 2000) - 40), {},
         "end of file inside the branch data section"},
        {"open_comment", "COMMENT DATA\r\nno end\r\n", {}, ":2: end of file inside a comment block"},
        {"two_card_bus_without_second", "CARD\r\nBUS DATA\r\n" + bus(1, 3) + "\r\n", {}, "second card missing"},
        // ---- reader: bus cards ----
        {"second_swing_in_area", cdf::text({bus(1, 3, {{19, " 1"}}), bus(2, 3, {{19, " 1"}})}, {lines2}), {},
         ":4: bus 2: second swing bus in area 1"},
        {"voltage_band_not_open", cdf::text({bus(1, 3), bus(2, 1, {{91, "    0.95"}, {99, "    1.05"}})}, {lines2}), {},
         "bus 2: voltage maximum not above the minimum"},
        {"reactive_limits_crossed", cdf::text({bus(1, 3), bus(2, 2, {{91, "   -10.0"}, {99, "    10.0"}})}, {lines2}),
         {}, "bus 2: reactive minimum above the maximum"},
        {"remote_bus_missing", cdf::text({bus(1, 3), bus(2, 2, {{91, "    50.0"}, {124, "   9"}})}, {lines2}), {},
         "bus 2: regulated bus 9 does not exist"},
        {"remote_bus_not_load_bus",
         cdf::text({bus(1, 3), bus(2, 2, {{91, "    50.0"}, {124, "   1"}})}, {lines2}), {},
         "bus 2: regulated bus 1 is of type BQS, not a load bus"},
        // ---- reader: branch cards ----
        {"branch_end_missing", cdf::text({bus(1, 3), bus(2, 0)}, {branch(1, 5, 0)}), {},
         ":7: branch 1-5: to bus 5 does not exist"},
        {"zero_impedance", cdf::text({bus(1, 3), bus(2, 0)}, {branch(1, 2, 0, {{20, "  0.000000"}, {30, "  0.00000001"}})}),
         {}, "branch 1-2: both R and X below 1e-7"},
        {"branch_area_without_bus", cdf::text({bus(1, 3), bus(2, 0)}, {branch(1, 2, 0, {{11, " 4"}})}), {},
         "branch 1-2: area 4 has no bus"},
        {"turns_ratio_zero", cdf::text({bus(1, 3), bus(2, 0)}, {branch(1, 2, 1)}), {},
         "branch 1-2: transformer turns ratio is 0"},
        {"turns_ratio_below_0", cdf::text({bus(1, 3), bus(2, 0)}, {branch(1, 2, 1, {{77, "-1.000"}})}), {},
         ":7: branch 1-2: transformer turns ratio is below 0"},
        {"tap_changer_ratio_below_0",
         cdf::text({bus(1, 3), bus(2, 0)}, {branch(1, 2, 2, {{77, "-.9500"}, {91, "   0.90"}, {98, "   1.10"}})}), {},
         "branch 1-2: transformer turns ratio is below 0"},
        {"line_card_ratio_below_0", cdf::text({bus(1, 3), bus(2, 0)}, {branch(1, 2, 0, {{77, "-.9500"}})}), {},
         "branch 1-2: transformer turns ratio is below 0"},
        {"branch_type_out_of_range", cdf::text({bus(1, 3), bus(2, 0)}, {branch(1, 2, 7, {{77, "1.0000"}})}), {},
         "branch 1-2: branch type 7 is not 0-4"},
        {"controlled_bus_missing", cdf::text({bus(1, 3), bus(2, 0)}, {branch(1, 2, 2, {{69, "  33"}, {77, "1.0000"}})}),
         {}, "branch 1-2: controlled bus 33 does not exist"},
        {"tap_limits_crossed",
         cdf::text({bus(1, 3), bus(2, 0)}, {branch(1, 2, 2, {{77, "1.0000"}, {91, "   1.10"}, {98, "   0.90"}})}), {},
         "branch 1-2: control maximum below the minimum"},
        {"voltage_band_crossed",
         cdf::text({bus(1, 3), bus(2, 0)},
                   {branch(1, 2, 2, {{69, "   2"}, {77, "1.0000"}, {91, "   0.90"}, {98, "   1.10"}, {113, "1.05000"},
                                     {120, "0.95000"}})}),
         {}, "branch 1-2: controlled maximum below the minimum"},
        // ---- reader: interchange and tie lines ----
        {"interchange_unknown_area", cdf::twoBus({"INTERCHANGE DATA FOLLOWS", " 5    1", "-9"}), {},
         "area 5: no bus lies in this area"},
        {"swing_bus_outside_area", twoAreas({" 1    3"}, {branch(1, 2, 0), branch(2, 3, 0), branch(3, 4, 0)}), {},
         "area 1: swing bus 3 lies outside the area"},
        {"tie_line_without_branch", cdf::twoBus({"TIE LINES FOLLOWS", tie(1, 2, "2"), "-999"}), {},
         "tie line 1-2: no branch joins the two buses with circuit \"2\""},
        {"tie_line_metered_twice",
         cdf::twoBus({"TIE LINES FOLLOWS", tie(1, 2, "1"), tie(2, 1, "1"), "-999"}), {},
         "tie line 2-1: the branch is already metered"},
        {"open_interchange_section", cdf::twoBus().substr(0, cdf::twoBus().find("END")) + "INTERCHANGE DATA\r\n", {},
         "end of file inside the interchange data section"},
        // ---- reader: device cards ----
        {"hvdc_card", cdf::twoBus({"BD  CONV1"}), {}, ":9: HVDC card: exactly one of the DC nodes in columns 4-19 must be GROUND"},
        {"facts_card", cdf::twoBus({"FT    STAT"}), {}, "STATCOM \"STAT\": coupling reactance (columns 38-43) not positive"},
        // ---- completion: at once ----
        {"no_buses", "BUS DATA\r\n-999\r\nBRANCH DATA\r\n-999\r\n", {}, "the case has no buses"},
        {"no_branches", cdf::text({bus(1, 3)}, {}), {}, "the case has neither an AC branch nor a DC line"},
        {"no_swing_bus", cdf::text({bus(1, 2, {{91, "    50.0"}}), bus(2, 0)}, {lines2}), {},
         "the case has no swing bus"},
        {"empty_file", "", {}, "the case has no buses"},
        // ---- completion: collected problems, listed in one line ----
        {"blank_line_in_bus_section", cdf::text({bus(1, 3), "", bus(2, 0)}, {lines2}), {},
         "bus 0 (BUS_): isolated"},
        {"isolated_bus", cdf::text({bus(1, 3), bus(2, 0), bus(3, 0)}, {lines2}), {},
         "1 problem in the network: bus 3 (B3): isolated"},
        {"two_isolated_buses", cdf::text({bus(1, 3), bus(2, 0), bus(3, 0), bus(4, 0)}, {lines2}), {},
         "2 problems in the network: bus 4 (B4): isolated (no branch, HVDC converter or TCSC); bus 3 (B3): isolated"},
        {"band_regulator_at_generator",
         cdf::text({bus(1, 3), bus(2, 2, {{91, "    50.0"}})},
                   {branch(1, 2, 2, {{69, "   2"}, {77, "1.0000"}, {91, "   0.90"}, {98, "   1.10"}, {113, "0.95000"},
                                     {120, "1.05000"}})}),
         {}, "bus 2 (B2): held within a band by a tap changer but of type BQ"},
        {"area_without_interchange_card",
         twoAreas({" 1    1"}, {branch(1, 2, 0), branch(2, 3, 0), branch(3, 4, 0)}), {},
         "area 2: no interchange or area card names it; area 2: no slack bus"},
        {"areas_tied_only_by_phase_shifter",
         twoAreas({" 1    1", " 2    3"},
                  {branch(1, 2, 0), branch(2, 3, 4, {{77, "1.0000"}, {91, " -10.00"}, {98, "  10.00"}, {113, "   50.0"},
                                                     {120, "   50.0"}}),
                   branch(3, 4, 0)}),
         {}, "area 1: tied to other areas only through phase shifters; area 2: tied"},
        // ---- files and formats ----
        {"binary_garbage", garbage(4096), {}, "Solvra: error: "},
        {"long_garbage_line", "BUS DATA\r\n" + std::string(100000, 'x') + "\r\n-999\r\n", {}, "the case has neither"},
        {"line_beyond_limit", "BUS DATA\r\n" + std::string(1100000, ' ') + "\r\n", {}, ":2: line longer than"},
        {"auxiliary_file", cdf::twoBus(), {"-Kdirections.dat"}, "increase direction file (-K) directions.dat"},
    };
}

TEST(MalformedCases, EachEndsTheRunWithOneReasonLine) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        // Lives until the end of the loop body, so the file is there while runSolver reads it.
        TempFile file(std::string(c.name) + ".cdf", c.text);
        std::vector<std::string> words = {"Solvra", "-I", file.path()};
        words.insert(words.end(), c.options.begin(), c.options.end());
        auto [result, log] = runSolver(words);
        // 0 marks a refused case; the last check of the next test shows that a good one gives 1.
        EXPECT_EQ(result, 0);
        // Holds for several problems at once too: two isolated buses share one line.
        EXPECT_EQ(countLines(log), 1) << log;
        // rfind with start 0 can match only at the beginning, so this tests the prefix.
        EXPECT_EQ(log.rfind("Solvra: error: ", 0), 0u) << log;
        EXPECT_NE(log.find(c.reason), std::string::npos) << log;
    }
}

TEST(MalformedCases, FilesThatCannotBeReadOrAreReadInAnotherFormat) {
    TempFile good("good.cdf", cdf::twoBus());
    struct Run {
        std::vector<std::string> words;
        const char* reason;
    };
    // Without -I the deck is read in the default format, and with -6 in one that looks for an "F"
    // card; neither finds what it needs in an IEEE file.
    const Run runs[] = {
        {{"Solvra", "-I"}, "no case file given"},
        {{"Solvra", "-I", "/nonexistent/case.cdf"}, "cannot open case file /nonexistent/case.cdf"},
        // An IEEE file read as a default-format deck: "END OF DATA" ends it, no bus card.
        {{"Solvra", good.path()}, "the case has no buses"},
        {{"Solvra", "-6", good.path()}, ": end of file before the \"F\" card"},
    };
    for (const Run& r : runs) {
        auto [result, log] = runSolver(r.words);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(countLines(log), 1) << log;
        EXPECT_NE(log.find(r.reason), std::string::npos) << log;
    }
    // The same file under -I gives 1 and leaves the log empty, so the two rejections of it above
    // stem from the format chosen and not from its contents.
    auto [result, log] = runSolver({"Solvra", "-I", good.path()});
    EXPECT_EQ(result, 1) << log;
    EXPECT_EQ(log, "");
}

}  // namespace
