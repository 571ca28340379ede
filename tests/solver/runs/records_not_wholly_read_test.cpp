// A record of the -K, -V or -3 file that is not wholly read is handled as before
// (passed over when it lacks values, read up to the field that stopped the
// reading otherwise), and the log names the file, the line and that field.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "solver_test_support.h"

namespace {

using testing_support::runSolver;
using testing_support::TempFile;

TEST(RecordsNotWhollyRead, AreWarnedOfWithFileAndLineAndReadAsBefore) {
    const std::string ieee14 = std::string(TESTDATA_DIR) + "/ieee14.cdf";
    const std::string hvdc = std::string(FIXTURE_DIR) + "/../../examples/hvdc-link.cdf";
    const std::string kHead = "C directions\n1 0 1 0 0 0\n4 0 0 0.478 -0.039 0\n";  // the record is line 4
    struct Case {
        const char* option;
        std::string head;
        const char* record;
        const char* readAs;  // a record read wholly that gives the same study ("" for none)
        std::string warning;  // after "Solvra: warning: FILE:LINE: "
        std::string casePath;
    };
    // The digits before a decimal comma still count as a value. In "3 0 0 0,942 0.19 0" the bus
    // number and name are followed by 0 and by the 0 before the comma, hence 2 of the 4 values.
    // With the four values present, the same kind of stop merely shortens the record, so "1,1" is
    // read as 1. A value too many ends a -K record at that point but makes a -3 record be passed
    // over whole. In "ALAT" the codes AL and AT each need a value, and 157 serves AL alone.
    const Case cases[] = {
        {"-K", kHead, "3 0 0 0,942 0.19 0", "",
         "\"0,942\" has a decimal comma; the record gives 2 of the 4 values it needs and is passed over", ieee14},
        {"-K", kHead, "14 0 0 0.149 0.05 0 0 1,1 0.9", "14 0 0 0.149 0.05 0 0 1",
         "\"1,1\" has a decimal comma; the record is read up to the comma", ieee14},
        {"-K", kHead, "3 0 0 0.942 0.19 0 MW", "3 0 0 0.942 0.19 0",
         "\"MW\" is not a number; the record is read up to it", ieee14},
        {"-K", kHead, "3 0 0 0.942 0.19 0 0 0 0 0 0 0.1", "3 0 0 0.942 0.19 0 0 0 0 0 0",
         "the value \"0.1\" is one more than the record takes; the record is read up to it", ieee14},
        {"-K", kHead, "3 0 0 0.942 0.19", "", "the record gives 3 of the 4 values it needs and is passed over",
         ieee14},
        {"-K", kHead, "three 0 0 0.942 0.19 0", "",
         "the line does not begin with a bus number and a name; it is passed over", ieee14},
        {"-3", "C\nC\nC\n", "3 0 0.0 1,2 0.8 0.2 0 0", "",
         "\"1,2\" has a decimal comma; the record gives 2 of the 6 values it needs and is passed over", ieee14},
        {"-3", "C\nC\nC\n", "3 0 0.0 1.2 0.8 0.2 0 0 pu", "3 0 0.0 1.2 0.8 0.2 0 0",
         "\"pu\" is not a number; the record is read up to it", ieee14},
        {"-3", "C\nC\nC\n", "3 0 0.0 1.2 0.8 0.2 0", "",
         "the record gives 5 of the 6 values it needs and is passed over", ieee14},
        {"-3", "C\nC\nC\n", "3 0 0.0 1.2 0.8 0.2 0 0 0", "",
         "the record gives more than the 6 values it takes and is passed over", ieee14},
        {"-V", "C\n5 0 1.02 -8.8\nC\n", "4 0 1,02 -10.0", "",
         "\"1,02\" has a decimal comma; its bus part gives 1 of the 2 values it needs and is passed over", ieee14},
        {"-V", "C\n5 0 1.02 -8.8\nC\n", "4 0 1.02 -10,5", "4 0 1.02 -10",
         "\"-10,5\" has a decimal comma; the record is read up to the comma", ieee14},
        {"-V", "C\n5 0 1.02 -8.8\nC\n", "4 0 1.02 -10.0 deg", "4 0 1.02 -10.0",
         "\"deg\" is not a number; the record is read up to it", ieee14},
        {"-V", "C\n5 0 1.02 -8.8\nC\n", "4 0", "", "its bus part gives 0 of the 2 values it needs and is passed over",
         ieee14},
        {"-V", "C\nC\nC\n", "0 DCI ALAT 157", "0 DCI AL 157",
         "the code AT has no value, and the codes from it on are passed over", hvdc},
        {"-V", "C\nC\nC\n", "0 DCI ALAT 157 1,05", "0 DCI ALAT 157 1",
         "\"1,05\" has a decimal comma; the record is read up to the comma", hvdc},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + c.record);
        TempFile asRead("wholly.aux", c.head + c.readAs + "\n");
        TempFile notWhollyRead("not_wholly.aux", c.head + c.record + "\n");
        TempFile expected("wholly.sol"), solution("not_wholly.sol");
        // Both runs of a row go through here, so they differ just in the record and the file
        // names. The option is turned into a std::string because comparing two char pointers would
        // compare addresses.
        auto run = [&](const TempFile& file, const TempFile& out) {
            std::vector<std::string> w = {"solvra", "-I", c.option + file.path(), c.casePath, out.path()};
            if (c.option != std::string("-K")) return runSolver(w);
            // A -K row also gets -L0.5, placed before the -K word, so that the two solutions are
            // not compared at the 0 that -L has by default.
            w.insert(w.begin() + 2, "-L0.5");
            return runSolver(w);
        };
        const auto plain = run(asRead, expected);
        // The reference run has to succeed with an empty log; otherwise equal solutions or a
        // warning in the second run would prove nothing about the record.
        ASSERT_EQ(plain.result, 1) << plain.log;
        ASSERT_EQ(plain.log, "");
        const auto warned = run(notWhollyRead, solution);
        EXPECT_EQ(warned.result, 1) << warned.log;
        // The whole log is compared, so a second warning or any other output fails the row.
        EXPECT_EQ(warned.log, "Solvra: warning: " + notWhollyRead.path() + ":4: " + c.warning + "\n");
        // Equal files show that the faulty record had the same effect as its readAs form, or none
        // if it was passed over.
        EXPECT_EQ(solution.read(), expected.read());
    }
}

}  // namespace
