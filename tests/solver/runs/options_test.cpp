/*
 * Checks how the solver turns command words into option values and positional arguments, and what
 * it says about number texts it cannot read whole. The first tests give a word list to
 * SetArguments and then ask the same solver for single options, so that call has to come before
 * the readers. The last test works on whole runs: it solves the 14-bus case once without extra
 * options, then once per table row, and compares log, result and solution file with what the row
 * expects. Table rows share no solver, so each can be changed alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "solver.h"
#include "solver_test_support.h"

namespace {

using testing_support::runSolver;
using testing_support::TempFile;
using testing_support::Words;

TEST(Options, DoubleOptionPresetsAndClamps) {
    struct Case {
        std::vector<std::string> words;
        char letter;
        // preset is what the variable holds before the call, and lo and hi bound what it may hold
        // after it.
        double preset, lo, hi, expected;
    };
    const Case cases[] = {
        {{"x"}, 'T', 1e-4, 1e-10, 1e-3, 1e-4},                      // absent: preset
        {{"x", "-T"}, 'T', 1e-4, 1e-10, 1e-3, 1e-4},                // no text: preset
        {{"x", "-T5"}, 'T', 1e-4, 1e-10, 1e-3, 1e-3},               // clamped down
        {{"x", "-T0"}, 'T', 1e-4, 1e-10, 1e-3, 1e-10},              // clamped up
        {{"x", "-T0.01", "-T1e-6"}, 'T', 1e-4, 1e-10, 1e-3, 1e-3},  // first word wins
        {{"x", "-t"}, 't', 1e-4, 1e-3, 0.1, 1e-3},                  // preset clamped to -T value
        {{"x", "-Tnan"}, 'T', 1e-4, 1e-10, 1e-3, 1e-10},            // NaN becomes lo
        {{"x", "-Tabc"}, 'T', 1e-4, 1e-10, 1e-3, 1e-4},             // unreadable keeps preset
        {{"x", "-L-2.5e3x"}, 'L', 0.0, -1e6, 1e6, -2500.0},         // stops at first misfit
        {{"x", "-L0x1.8p1"}, 'L', 0.0, -1e6, 1e6, 3.0},             // hexadecimal, as the C conversion
        {{"x", "-L0xg"}, 'L', 5.0, -1e6, 1e6, 0.0},                 // "0" then other text
        {{"x", "-L 1e999"}, 'L', 0.0, -1e6, 1e6, 1e6},              // overflow to infinity, clamped
    };
    for (const Case& c : cases) {
        Words w(c.words);
        Solver s;
        s.SetArguments(w.argc(), w.argv.data());
        // DoubleOption changes the variable in place, so it must hold the preset beforehand. The
        // "-t" row shows that the preset is clamped too when the option has no text: 1e-4 is
        // raised to lo, 1e-3.
        double value = c.preset;
        s.DoubleOption(c.letter, &value, c.lo, c.hi);
        EXPECT_DOUBLE_EQ(value, c.expected) << c.words.back();
    }
}

// Unlike a number that was read, the default may lie outside the range: without -z the result is
// -1 although lo is 1, while -z0 is raised to 1.
TEST(Options, IntOptionDefaultsAndClamps) {
    struct Case {
        std::vector<std::string> words;
        char letter;
        int def, lo, hi, expected;
    };
    const Case cases[] = {
        {{"x", "-M"}, 'M', 50, 0, 1000, 50},   {{"x", "-M2000"}, 'M', 50, 0, 1000, 1000},
        {{"x", "-M-5"}, 'M', 50, 0, 1000, 0},  {{"x", "-M50x"}, 'M', 7, 0, 1000, 50},
        {{"x"}, 'z', -1, 1, 9999, -1},         {{"x", "-z0"}, 'z', -1, 1, 9999, 1},
        {{"x", "-f+12"}, 'f', 0, 1, 9999, 12}, {{"-M3"}, 'M', 50, 0, 1000, 50},  // first word never read
    };
    for (const Case& c : cases) {
        Words w(c.words);
        Solver s;
        s.SetArguments(w.argc(), w.argv.data());
        EXPECT_EQ(s.IntOption(c.letter, c.def, c.lo, c.hi), c.expected) << c.words.back();
    }
}

TEST(Options, PresenceTextAndPositionalWords) {
    // -I takes no text from the word after it, so case.cdf counts as the first positional
    // argument. -qz and -Qx are different options, as case matters.
    Words w({"Solvra", "-I", "case.cdf", "-qz", ">out.txt", "-Qx", "third"});
    Solver s;
    s.SetArguments(w.argc(), w.argv.data());
    EXPECT_EQ(s.HasOption('I'), 1);
    EXPECT_EQ(s.HasOption('A'), 0);
    // An option without text gives an empty string and an absent one gives null, so a caller can
    // tell them apart.
    EXPECT_STREQ(s.OptionText('I'), "");
    EXPECT_STREQ(s.OptionText('q'), "z");
    EXPECT_EQ(s.OptionText('R'), nullptr);
    EXPECT_EQ(Solver::IsEmptyText(s.OptionText('I')), 1);
    EXPECT_EQ(Solver::IsEmptyText(s.OptionText('Q')), 0);
    EXPECT_EQ(s.PositionalArgument(1).value(), "case.cdf");
    // The leading ">" is not part of the argument's value.
    EXPECT_EQ(s.PositionalArgument(2).value(), "out.txt");
    EXPECT_EQ(s.PositionalArgument(3).value(), "third");
    EXPECT_FALSE(s.PositionalArgument(4).has_value());

    Solver empty;
    // With a count of 1 just the program name is seen, although the array holds more words.
    empty.SetArguments(1, w.argv.data());
    EXPECT_EQ(empty.HasOption('I'), 0);
    // A null array means no arguments, whatever the count says.
    empty.SetArguments(5, nullptr);
    EXPECT_FALSE(empty.PositionalArgument(1).has_value());
}

// A numeric option's text that is not wholly one number is said on the log
// stream, once, naming the option and its text; the value is read as before, so
// -L0,5 and -Lx leave the base case as it was without them.
TEST(Options, NumberTextsNotWhollyReadAreSaidOnTheLog) {
    const std::string ieee14 = std::string(TESTDATA_DIR) + "/ieee14.cdf";
    TempFile plainSolution("warned_plain.sol");
    // This solution is the reference for the rows marked sameSolution.
    ASSERT_EQ(runSolver({"solvra", "-I", ieee14, plainSolution.path()}).result, 1);
    const std::string warning = "Solvra: warning: option ";
    struct Case {
        const char* word;
        std::string warning;  // the line that opens the log, "" for none
        int result;
        bool sameSolution;
    };
    // A row keeps the plain solution when the part that is read equals the default: -M50x gives 50
    // and -L0,5 gives 0. -M0.5 is read as 0 and the run then returns 0. The tab in the -F row is
    // shown as "?" in the log.
    const Case cases[] = {
        {"-L0,5", warning + "-L: \"0,5\" is not one number; only \"0\" is read\n", 1, true},
        {"-Lx", warning + "-L: \"x\" is not one number; its default stands\n", 1, true},
        {"-T0,5", warning + "-T: \"0,5\" is not one number; only \"0\" is read\n", 1, false},
        {"-M50x", warning + "-M: \"50x\" is not one whole number; only \"50\" is read\n", 1, true},
        {"-M0.5", warning + "-M: \"0.5\" is not one whole number; only \"0\" is read\n", 0, false},
        {"-k1,5", warning + "-k: \"1,5\" is not one number; only \"1\" is read\n", 1, true},  // unused here
        {"-F0.1\t", warning + "-F: \"0.1?\" is not one number; only \"0.1\" is read\n", 1, false},
        {"-L", "", 1, true},
        {"-M50", "", 1, true},
        {"-T 1e-4", "", 1, true},
        {"-$1e2", "", 1, true},
        {"-Qabc", "", 1, true},
        {"-V", "", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        TempFile solution("warned.sol");
        const auto run = runSolver({"solvra", "-I", c.word, c.word, ieee14, solution.path()});  // twice: said once
        EXPECT_EQ(run.result, c.result) << run.log;
        // For a row without a warning this compares two empty strings and passes; the search below
        // then starts at 0 and fails on a warning anywhere in the log.
        EXPECT_EQ(run.log.substr(0, c.warning.size()), c.warning);
        EXPECT_EQ(run.log.find(warning, c.warning.size()), std::string::npos) << run.log;
        // Rows marked false are not compared, so they do not claim that the solution differs.
        if (c.sameSolution) {
            EXPECT_EQ(solution.read(), plainSolution.read());
        }
    }
}

}  // namespace
