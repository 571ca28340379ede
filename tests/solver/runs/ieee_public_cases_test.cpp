// The five public IEEE cases, read and completed, checked against values taken
// from the files by a plain column parse of their own.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "solver_test_support.h"

namespace {

using testing_support::LoadedCase;

// Values stay in the file's own units: loads and reactive limits are in MW and MVAr, and the test
// divides them by 100 when it compares. The fields are filled by position in parseFile, so their
// order here must match the braces there.
struct FileBus {
    int number, type;
    double desiredVoltage, qMax, qMin, loadP;
};
// A ratio of 0 is a blank or zero field, which the test takes as no ratio given. The phase stays
// in degrees.
struct FileBranch {
    int from, to, type;
    double ratio, phaseDegrees;
};
struct FileCase {
    std::vector<FileBus> buses;
    std::vector<FileBranch> branches;
};

// Column counts from 1, so number(line, 41, 9) takes the characters at offsets 40 to 48. The
// length check keeps substr from throwing on a short line, and a blank or absent field gives 0.
// Other text that does not start with a number makes stod throw.
double number(const std::string& line, std::size_t column, std::size_t width) {
    std::string field = line.size() >= column ? line.substr(column - 1, width) : "";
    return field.find_first_not_of(' ') == std::string::npos ? 0.0 : std::stod(field);
}

// Reads the bus and branch sections with whitespace-free column slices.
FileCase parseFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    FileCase parsed;
    std::string line;
    // 0 means outside both sections, where lines are passed over.
    int section = 0;  // 1 bus, 2 branch
    while (std::getline(in, line)) {
        // The file is opened in binary mode, so a carriage return would otherwise stay at the end
        // of the line.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A header line must not fall through to the section checks below, which would slice it as
        // a data card.
        if (line.rfind("BUS DATA", 0) == 0) { section = 1; continue; }
        if (line.rfind("BRANCH DATA", 0) == 0) { section = 2; continue; }
        if (line.rfind("-999", 0) == 0) { section = 0; continue; }
        if (section == 1)
            parsed.buses.push_back({static_cast<int>(number(line, 1, 4)), static_cast<int>(number(line, 25, 2)),
                                    number(line, 85, 6), number(line, 91, 8), number(line, 99, 8),
                                    number(line, 41, 9)});
        // The type is the single digit in column 19, so its character minus '0' is its value: '2'
        // gives 2.
        if (section == 2)
            parsed.branches.push_back({static_cast<int>(number(line, 1, 4)), static_cast<int>(number(line, 6, 4)),
                                       line[18] - '0', number(line, 77, 6), number(line, 84, 7)});
    }
    return parsed;
}

// The counts and the slack bus number are written out here, so they check both the parser above
// and the solver.
struct PublicCase {
    const char* file;
    int buses, branches, slackNumber;
};
const PublicCase kCases[] = {
    {"ieee14.cdf", 14, 20, 1},   {"ieee30.cdf", 30, 41, 1},     {"ieee57.cdf", 57, 80, 1},
    {"ieee118.cdf", 118, 186, 69}, {"ieee300.cdf", 300, 411, 7049},
};

// Without this, googletest would print the parameter as raw bytes in its messages.
void PrintTo(const PublicCase& c, std::ostream* out) { *out << c.file; }

class PublicCases : public ::testing::TestWithParam<PublicCase> {};

TEST_P(PublicCases, ReadAndCompletedAsTheFileSays) {
    const PublicCase& c = GetParam();
    const std::string path = std::string(TESTDATA_DIR) + "/" + c.file;
    FileCase file = parseFile(path);
    // Checked before the solver is loaded: a parse that lost cards would make every later
    // comparison meaningless.
    ASSERT_EQ(file.buses.size(), static_cast<std::size_t>(c.buses));
    ASSERT_EQ(file.branches.size(), static_cast<std::size_t>(c.branches));

    LoadedCase loaded({"Solvra", "-I", path});
    ASSERT_EQ(loaded.error, "");
    Solver& s = *loaded.solver;
    EXPECT_EQ(s.busCount, c.buses);
    EXPECT_EQ(s.branchCount, c.branches);
    EXPECT_EQ(s.mvaBase, 100.0);
    EXPECT_EQ(s.maxIterations, 50);
    EXPECT_EQ(s.areaCount, 0);  // one area at most: no area control

    // ---- buses: file order, index = position, types and held values ----
    std::vector<Bus*> buses = loaded.buses();
    // The loop indexes file.buses with the same k, so a difference in size has to end the test
    // here.
    ASSERT_EQ(buses.size(), file.buses.size());
    int holding = 0;
    for (std::size_t k = 0; k < buses.size(); ++k) {
        const Bus& bus = *buses[k];
        const FileBus& expected = file.buses[k];
        SCOPED_TRACE("bus " + std::to_string(expected.number));
        EXPECT_EQ(bus.number, expected.number);
        EXPECT_EQ(bus.index, static_cast<int>(k + 1));
        EXPECT_EQ(bus.area, nullptr);
        EXPECT_DOUBLE_EQ(bus.loadP, expected.loadP / 100.0);
        if (expected.type == 2 || expected.type == 3) {
            // Two zero limits mean that the card sets none, and the solver then holds wide open
            // ones: 9999999 above and -999999 below, with one digit fewer. Otherwise the limits
            // are divided by 100, so 40 MVAr becomes 0.4.
            bool noLimits = expected.qMax == 0.0 && expected.qMin == 0.0;
            EXPECT_DOUBLE_EQ(bus.qMax, noLimits ? 9999999.0 : expected.qMax / 100.0);
            EXPECT_DOUBLE_EQ(bus.qMin, noLimits ? -999999.0 : expected.qMin / 100.0);
            ++holding;
            EXPECT_EQ(bus.type, expected.type == 3 ? "BQS" : "BQ");
            EXPECT_EQ(bus.state, "V");
            EXPECT_DOUBLE_EQ(bus.heldValue, expected.desiredVoltage);
            EXPECT_DOUBLE_EQ(bus.voltage, expected.desiredVoltage);
            EXPECT_EQ(bus.voltageBus, nullptr);
        } else {
            // The card's type does not tell these three apart, so any of them is accepted.
            EXPECT_TRUE(bus.type == "B" || bus.type == "BT" || bus.type == "BR") << bus.type;
        }
    }
    // Each card of type 2 or 3, the slack bus included, must have been counted once as a voltage
    // control.
    EXPECT_EQ(s.voltageControlCount, holding);

    // ---- the slack bus ----
    EXPECT_EQ(s.slackCount, 1);
    // The list head is dereferenced just below. A null next then shows that the list has a single
    // entry.
    ASSERT_NE(loaded.network().slackList, nullptr);
    EXPECT_EQ(loaded.network().slackList->next, nullptr);
    EXPECT_EQ(loaded.network().slackList->item->number, c.slackNumber);
    EXPECT_DOUBLE_EQ(loaded.network().slackList->item->participation, 1.0);

    // ---- branches: file order, transformer taps and phase shifts ----
    std::vector<Branch*> branches = loaded.branches();
    ASSERT_EQ(branches.size(), file.branches.size());
    int regulators = 0;
    for (std::size_t k = 0; k < branches.size(); ++k) {
        const Branch& branch = *branches[k];
        const FileBranch& expected = file.branches[k];
        SCOPED_TRACE("branch " + std::to_string(expected.from) + "-" + std::to_string(expected.to));
        EXPECT_EQ(branch.fromBus->number, expected.from);
        EXPECT_EQ(branch.toBus->number, expected.to);
        // A type-0 card is still a transformer if its ratio is neither 0 nor 1 or it has a phase
        // shift. Branch 4-7 of the 14-bus case, with type 0 and ratio 0.978, is one, and its tap
        // is 1 / 0.978, about 1.0225. A type-0 card with ratio 0 and no shift is a line with tap
        // 1.
        bool transformer = expected.type != 0 || (expected.ratio != 0.0 && expected.ratio != 1.0) ||
                           expected.phaseDegrees != 0.0;
        EXPECT_DOUBLE_EQ(branch.tap, transformer ? 1.0 / expected.ratio : 1.0);
        // The rounded pi has to be this one: it differs from the exact value by about 4e-10, which
        // at a shift of 10 degrees moves the result by some 2e-11, far more than the tolerance.
        EXPECT_NEAR(branch.phase, expected.phaseDegrees * 3.141592654 / 180.0, 1e-15);
        if (expected.type <= 1) {
            EXPECT_EQ(branch.type, transformer ? "T" : "L");
        } else if (expected.type == 2) {
            // A card of a regulating type may also end up as a plain transformer "T", which is
            // then left out of the regulator count below.
            EXPECT_TRUE(branch.type == "R" || branch.type == "RV" || branch.type == "T") << branch.type;
        } else if (expected.type == 4) {
            EXPECT_TRUE(branch.type == "RP" || branch.type == "RM" || branch.type == "T") << branch.type;
        }
        // The comparison adds 1 for a type that begins with "R" and 0 otherwise.
        regulators += branch.type.rfind("R", 0) == 0;
    }
    EXPECT_EQ(s.ltcCount + s.flowRegulatorCount, regulators);
}

// Test names cannot hold a dot, so the extension is cut: "ieee14.cdf" has its dot at index 6 and
// gives "ieee14", while "ieee118.cdf" keeps 7 characters.
INSTANTIATE_TEST_SUITE_P(Files, PublicCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.file).substr(0, info.param.file[6] == '.' ? 6 : 7); });

// Spot values read by eye from the files, checking units and signs end to end.
TEST(PublicCaseValues, FourteenBusSpotValues) {
    LoadedCase loaded({"Solvra", "-I", std::string(TESTDATA_DIR) + "/ieee14.cdf"});
    ASSERT_EQ(loaded.error, "");
    Bus* bus3 = loaded.bus(3);
    ASSERT_NE(bus3, nullptr);
    EXPECT_EQ(bus3->name, "Bus 3     HV");
    EXPECT_DOUBLE_EQ(bus3->loadP0, 0.942);
    EXPECT_DOUBLE_EQ(bus3->loadQ0, 0.19);
    EXPECT_DOUBLE_EQ(bus3->reactiveGeneration, 0.234);
    EXPECT_DOUBLE_EQ(bus3->qMax, 0.4);
    EXPECT_NEAR(bus3->angle, -12.72 * 3.141592654 / 180.0, 1e-15);
    EXPECT_DOUBLE_EQ(loaded.bus(9)->shuntB, 0.19);
    // Branch 4-7 is a type-0 card with ratio 0.978.
    Branch* found = nullptr;
    for (Branch* b : loaded.branches())
        if (b->fromBus->number == 4 && b->toBus->number == 7) found = b;
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->type, "T");
    EXPECT_DOUBLE_EQ(found->tap, 1.0 / 0.978);
    // The series susceptance -X / (R*R + X*X) comes down to -1 / X when R is 0, here about -4.78.
    EXPECT_DOUBLE_EQ(found->b, -1.0 / 0.20912);
    // Branch 1-2: R 0.01938, X 0.05917, B 0.0528.
    Branch* first = loaded.branches().front();
    // The squared impedance is about 0.0038767, which makes the conductance about 5.0. The
    // charging 0.0528 is split evenly, 0.0264 at each end.
    double z2 = 0.01938 * 0.01938 + 0.05917 * 0.05917;
    EXPECT_DOUBLE_EQ(first->g, 0.01938 / z2);
    EXPECT_DOUBLE_EQ(first->bFrom, 0.0264);
    EXPECT_DOUBLE_EQ(first->bTo, 0.0264);
    EXPECT_EQ(loaded.network().titles[0], "IEEE 14 Bus Test Case       ");
}

// A host that runs under a locale with a decimal comma reads the same numbers.
TEST(PublicCaseValues, ReadTheSameUnderADecimalCommaLocale) {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // Copied at once, because a later setlocale call may overwrite the string it returned.
    std::string saved = previous != nullptr ? previous : "C";
    const char* comma = nullptr;
    // Locale names differ between systems. A failed setlocale returns null and leaves the locale
    // as it was, so trying several does no harm.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
        if ((comma = std::setlocale(LC_ALL, name)) != nullptr) break;
    if (comma == nullptr) GTEST_SKIP() << "no locale with a decimal comma is installed";
    LoadedCase loaded({"Solvra", "-I", std::string(TESTDATA_DIR) + "/ieee14.cdf", "-T5e-5"});
    // Restored before the first assertion, since a failing ASSERT returns at once and would leave
    // the comma locale to the tests that follow.
    std::setlocale(LC_ALL, saved.c_str());
    ASSERT_EQ(loaded.error, "");
    EXPECT_DOUBLE_EQ(loaded.bus(3)->loadP0, 0.942);
    EXPECT_DOUBLE_EQ(loaded.solver->mismatchTolerance, 5e-5);
}

}  // namespace
