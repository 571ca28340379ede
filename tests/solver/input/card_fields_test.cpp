#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "solver.h"

namespace {

// Fields are read from column 3 on, four columns long unless stated.
TEST(CardFields, IntegerFields) {
    struct Case {
        const char* line;
        int first, length;
        int expected;
    };
    const Case cases[] = {
        {"xx  12", 3, 4, 12},      // leading blanks skipped
        {"xx12  ", 3, 4, 1200},    // blanks after the first digit are zeros
        {"xx1 2 ", 3, 4, 1020},
        {"xx12", 3, 4, 1200},      // the line ends inside the field: zeros
        {"xx12\nzz", 3, 4, 1200},  // a line feed ends it like the end of the text
        {"xx", 3, 4, 0},           // the field starts beyond the end of the line
        {"x", 3, 4, 0},
        {"xx-  7", 3, 4, -7},      // a sign starts the number: "-007"
        {"xx 1.2", 3, 4, 0},       // a point is not part of an integer
        {"xx1a 2", 3, 4, 0},       // any other character makes it 0
        {"xx 1\t2", 3, 4, 0},
        {"xx    ", 3, 4, 0},
        {"xx 1-2", 3, 4, 1},       // conversion stops where a number cannot go on
        {"9999999999999", 1, 13, 2147483647},  // saturates instead of wrapping
        {"  5", 3, 1, 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Solver::ReadCardInt(c.line, c.first, c.length), c.expected) << '"' << c.line << '"';
}

TEST(CardFields, RealFields) {
    struct Case {
        const char* line;
        int first, length, decimals;
        double expected;
    };
    const Case cases[] = {
        {"1.5 ", 1, 4, 0, 1.5},       // trailing blank after the point: "1.50"
        {"  15", 1, 4, 2, 0.15},      // implied decimals without a point
        {"1.5 ", 1, 4, 2, 1.5},       // a point overrides the implied decimals
        {"1e-3", 1, 4, 0, 0.0},       // exponent letters make it 0
        {"    ", 1, 4, 3, 0.0},
        {"  -1060", 1, 7, 3, -1.06},
        {" 1060", 1, 5, 3, 1.06},
        {"15", 1, 4, 2, 15.0},        // "1500" with 2 implied decimals
        {"-.5", 1, 3, 0, -0.5},
        {"  .", 1, 3, 0, 0.0},        // no digits: nothing converts
        {"x 2.5", 3, 3, 4, 2.5},
        {"abc", 5, 3, 0, 0.0},        // beyond the end
        {"12,5", 1, 4, 0, 0.0},       // a decimal comma is no number
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(Solver::ReadCardReal(c.line, c.first, c.length, c.decimals), c.expected)
            << '"' << c.line << '"';
}

// A full field of digits with a sign and a point has no blank or line end to
// rewrite: its value must be the C library's correctly rounded conversion of
// the same text, bit for bit, up to the longest field a card has and beyond.
TEST(CardFields, RealFieldsConvertLikeTheCLibraryBitForBit) {
    std::mt19937 random(20261218);
    const char* fixed[] = {"0.1", "-0.0", "9007199254740993", "0.30000000000000004", "123456789012345",
                           "1.00000000000005", "-999999999999999", ".000000000000001", "4.35", "0.0000001"};
    std::vector<std::string> fields(std::begin(fixed), std::end(fixed));
    for (int k = 0; k < 20000; ++k) {
        const int length = 1 + static_cast<int>(random() % 18);
        const int blanks = static_cast<int>(random() % static_cast<unsigned>(length));
        std::string field(static_cast<std::size_t>(blanks), ' ');
        if (random() % 3 == 0 && static_cast<int>(field.size()) < length - 1) field += random() % 2 ? '-' : '+';
        const int digits = length - static_cast<int>(field.size());
        const int point = static_cast<int>(random() % static_cast<unsigned>(digits + 1));
        for (int d = 0; d < digits; ++d) field += d == point ? '.' : static_cast<char>('0' + random() % 10);
        fields.push_back(field);
    }
    for (const std::string& field : fields) {
        const double expected = std::strtod(field.c_str(), nullptr);
        const double read = Solver::ReadCardReal("ab" + field, 3, static_cast<int>(field.size()), 0);
        EXPECT_EQ(std::memcmp(&read, &expected, sizeof read), 0) << '"' << field << "\" gives " << read;
    }
}

TEST(CardFields, ImpliedDecimalsMultiplyByOneTenthInTurn) {
    // The value is multiplied by 0.1 once per decimal, not divided by a power of ten.
    double expected = 123.0;
    for (int k = 0; k < 3; ++k) expected *= 0.1;
    EXPECT_EQ(Solver::ReadCardReal("123", 1, 3, 3), expected);
}

TEST(CardFields, TextFields) {
    struct Case {
        const char* line;
        int first, length, width;
        const char* expected;
    };
    const Case cases[] = {
        {"   1 Bus 1     HV", 6, 12, 12, "Bus 1     HV"},
        {"   1 Bus", 6, 12, 12, "Bus         "},  // short line padded with blanks
        {"   1", 6, 12, 12, "            "},     // beyond the end: all blanks
        {"ab\ncd", 1, 4, 4, "ab  "},             // a line feed ends the text
        {"abcdef", 2, 3, 5, "bcd  "},            // copied length, padded width
    };
    for (const Case& c : cases)
        EXPECT_EQ(Solver::ReadCardField(c.line, c.first, c.length, c.width), c.expected) << '"' << c.line << '"';
}

}  // namespace
