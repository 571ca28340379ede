/*
 * Checks how Solver reads command-line words, covering numeric options with a fallback and a
 * range, flags, option text and words without a dash. Cases build a Words holder and pass its
 * count and array to SetArguments, which must come before the queries. The tables give the
 * expected result for absent, empty, unreadable and out-of-range text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "solver.h"
#include "solver_test_support.h"

namespace {

using testing_support::Words;

TEST(Options, DoubleOptionPresetsAndClamps) {
    struct Case {
        std::vector<std::string> words;
        char letter;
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
        // The value goes in as the preset and comes out as the result. The range applies to the
        // preset too: with no text after -t, 1e-4 is raised to the lower limit 1e-3.
        double value = c.preset;
        s.DoubleOption(c.letter, &value, c.lo, c.hi);
        EXPECT_DOUBLE_EQ(value, c.expected) << c.words.back();
    }
}

TEST(Options, IntOptionDefaultsAndClamps) {
    struct Case {
        std::vector<std::string> words;
        char letter;
        // Unlike the double option, an absent whole-number option returns its default unclamped:
        // -1 stays -1 although the range starts at 1, while -z0 is raised to 1.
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
    // A bare -I does not swallow the word after it, so case.cdf still counts as positional word 1.
    Words w({"Solvra", "-I", "case.cdf", "-qz", ">out.txt", "-Qx", "third"});
    Solver s;
    s.SetArguments(w.argc(), w.argv.data());
    EXPECT_EQ(s.HasOption('I'), 1);
    EXPECT_EQ(s.HasOption('A'), 0);
    EXPECT_STREQ(s.OptionText('I'), "");
    EXPECT_STREQ(s.OptionText('q'), "z");
    // An absent option gives null and a present one without text gives an empty string, so the two
    // can be told apart.
    EXPECT_EQ(s.OptionText('R'), nullptr);
    EXPECT_EQ(Solver::IsEmptyText(s.OptionText('I')), 1);
    EXPECT_EQ(Solver::IsEmptyText(s.OptionText('Q')), 0);
    EXPECT_EQ(s.PositionalArgument(1).value(), "case.cdf");
    // The leading > is dropped from the positional word.
    EXPECT_EQ(s.PositionalArgument(2).value(), "out.txt");
    EXPECT_EQ(s.PositionalArgument(3).value(), "third");
    EXPECT_FALSE(s.PositionalArgument(4).has_value());

    Solver empty;
    // The count bounds the search, not the array: with 1, only the program name is seen although
    // -I follows it.
    empty.SetArguments(1, w.argv.data());
    EXPECT_EQ(empty.HasOption('I'), 0);
    // A null array must read as no words even when the count says five.
    empty.SetArguments(5, nullptr);
    EXPECT_FALSE(empty.PositionalArgument(1).has_value());
}

}  // namespace
