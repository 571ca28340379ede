// The solution file's fixed-point numbers against the library's exact
// conversion, and its right-aligned number fields against the C conversions:
// ties, signs, tiny and large values, widths around the text, and random sweeps.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <climits>

#include "text/fixed_point_text.h"

namespace {

// The return value of writeFixed marks where the text stops, so no terminating zero is needed. The
// 400 characters hold any double here, since the largest has 309 digits before the point.
std::string fast(double value, int decimals) {
    char buffer[400];
    return std::string(buffer, writeFixed(buffer, value, decimals));
}

std::string exact(double value, int decimals) {
    char buffer[400];
    return std::string(buffer, std::to_chars(buffer, buffer + 400, value, std::chars_format::fixed, decimals).ptr);
}

TEST(FixedPointText, WritesWhatTheExactConversionWrites) {
    struct Case {
        double value;
        int decimals;
        const char* text;
    };
    // A value such as 0.125 is exact in binary and so a true tie, which goes to the even digit.
    // Others only look like ties: 0.005 is stored slightly above and gives 0.01, while 1.005 is
    // stored slightly below and gives 1.00.
    const Case cases[] = {
        {0.125, 2, "0.12"},     {0.375, 2, "0.38"},      {2.5, 0, "2"},         {3.5, 0, "4"},
        {-0.0, 2, "-0.00"},     {-0.001, 2, "-0.00"},    {0.005, 2, "0.01"},    {1.005, 2, "1.00"},
        {100.0, 2, "100.00"},   {-6.098923983, 2, "-6.10"}, {0.9412172, 4, "0.9412"}, {1e-320, 4, "0.0000"},
        {123456789.987654, 3, "123456789.988"},           {9.9999, 2, "10.00"},  {0.5, 0, "0"},
    };
    for (const Case& c : cases) EXPECT_EQ(fast(c.value, c.decimals), c.text) << c.value;
    // These have no digits at all, or are far too large or too small for scaled 64-bit arithmetic:
    // -1e17 with four places would need 1e21.
    const double special[] = {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN(), 1e300, -1e17, 5e-324};
    for (double v : special)
        for (int d : {0, 2, 4}) EXPECT_EQ(fast(v, d), exact(v, d)) << v;

    // A fixed seed repeats the same values on each run with the same library, so a failure can be
    // reproduced.
    std::mt19937_64 random(20261218);
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-30, 40), places(0, 9);
    for (int i = 0; i < 200000; ++i) {
        // Scaling by a random power of two spreads the magnitudes evenly up to about 1e12; a plain
        // uniform draw would almost never give small values.
        const double v = std::ldexp(mantissa(random), exponent(random));
        const int d = places(random);
        // An assertion stops at the first mismatch instead of reporting up to 200000 of them.
        ASSERT_EQ(fast(v, d), exact(v, d)) << v << " with " << d;
    }
    // Exact ties of binary fractions at every place count.
    for (int k = 0; k < 20000; ++k) {
        const int d = k % 6;
        // Dividing by a power of ten gives decimal ties that the double often misses. For k = 1
        // the value is 0.15, stored just below, so one place gives 0.1 and not 0.2.
        const double v = (static_cast<double>(k) + 0.5) / std::pow(10.0, d) * (k % 2 ? 1 : -1);
        ASSERT_EQ(fast(v, d), exact(v, d)) << v;
        // An odd number over a power of two is held exactly. For k = 2 this is 5/8 = 0.625 at two
        // places, a true tie that gives 0.62. When k % 12 is 6 or more, the fraction has more
        // binary places than a tie allows, which tests values near but not on one.
        const double binary = std::ldexp(static_cast<double>(2 * k + 1), -(k % 12) - 1);
        ASSERT_EQ(fast(binary, d), exact(binary, d)) << binary;
    }
}

// writeFixedField with its places chosen at run time.
std::string field(double value, int width, int decimals) {
    char buffer[512];
    char* end = nullptr;
    // The place count is a template argument, so each count needs its own call. The default text
    // matches no number, so a count outside 0 to 9 fails the comparison.
    switch (decimals) {
        case 0: end = writeFixedField<0>(buffer, value, width); break;
        case 1: end = writeFixedField<1>(buffer, value, width); break;
        case 2: end = writeFixedField<2>(buffer, value, width); break;
        case 3: end = writeFixedField<3>(buffer, value, width); break;
        case 4: end = writeFixedField<4>(buffer, value, width); break;
        case 5: end = writeFixedField<5>(buffer, value, width); break;
        case 6: end = writeFixedField<6>(buffer, value, width); break;
        case 7: end = writeFixedField<7>(buffer, value, width); break;
        case 8: end = writeFixedField<8>(buffer, value, width); break;
        case 9: end = writeFixedField<9>(buffer, value, width); break;
        default: return "(no such field)";
    }
    return std::string(buffer, end);
}

// What "%*.*f" writes (the tests run in the "C" locale).
std::string printed(double value, int width, int decimals) {
    char buffer[512];
    // snprintf returns the full length of the text, which stays below 512 for the values used
    // here; the longest, 1e300, has 301 digits before the point.
    const int length = std::snprintf(buffer, sizeof buffer, "%*.*f", width, decimals, value);
    return std::string(buffer, static_cast<std::size_t>(length));
}

TEST(FixedPointText, FieldsAreWhatTheCConversionWrites) {
    struct Case {
        double value;
        int width;
        int decimals;
        const char* text;  // when not left to the C conversion alone
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The literal 9007199254740993 is 2^53 + 1, which no double can hold. It is already
    // 9007199254740992 when the function receives it.
    const Case cases[] = {
        {0.125, 8, 2, "    0.12"},          // a tie rounds to the even digit
        {0.375, 8, 2, "    0.38"},
        {-0.125, 8, 2, "   -0.12"},
        {2.675, 8, 2, "    2.67"},          // the double lies below the tie
        {1.005, 6, 2, "  1.00"},
        {9.995, 6, 2, "  9.99"},
        {9.9999, 6, 2, " 10.00"},           // the carry adds a digit
        {99.999, 6, 2, "100.00"},           // and fills the field
        {999.999, 6, 2, "1000.00"},         // or overflows it
        {9.5, 3, 0, " 10"},
        {8.5, 3, 0, "  8"},
        {-0.0, 8, 2, "   -0.00"},           // the sign bit alone
        {-0.001, 8, 2, "   -0.00"},
        {-1e-300, 7, 4, "-0.0000"},
        {5e-324, 6, 4, "0.0000"},
        {0.99995, 6, 4, nullptr},
        {0.999949999, 6, 4, "0.9999"},
        {-12345.678, 8, 2, "-12345.68"},        // wider than the field: no blank
        {1234.5, 0, 2, "1234.50"},
        {3.0, 32, 2, nullptr},  // the widest field of the fast path
        {3.0, 33, 2, nullptr},
        {-3.0, 40, 3, nullptr},
        {9.99e15, 8, 2, "9990000000000000.00"},           // just inside the 64-bit range
        {1e16, 8, 2, "10000000000000000.00"},             // beyond it
        {1e17, 8, 2, "100000000000000000.00"},
        {9007199254740993.0, 0, 0, "9007199254740992"},
        {1e300, 4, 0, nullptr},
        {inf, 8, 2, "     inf"},
        {-inf, 8, 2, "    -inf"},
        {123456789.987654, 14, 3, " 123456789.988"},
        {0.000123456789, 12, 9, " 0.000123457"},
        {-0.5, 2, 0, "-0"},
    };
    for (const Case& c : cases) {
        // Rows with a text are checked against it and then against the C conversion as well, so a
        // wrong literal shows up too. Rows with null rely on the second check alone.
        if (c.text != nullptr) {
            EXPECT_EQ(field(c.value, c.width, c.decimals), c.text) << c.value << " in " << c.width << "." << c.decimals;
        }
        EXPECT_EQ(field(c.value, c.width, c.decimals), printed(c.value, c.width, c.decimals)) << c.value;
    }
    // The C standard leaves the exact spelling of NaN to the library, so no literal is given.
    EXPECT_EQ(field(std::numeric_limits<double>::quiet_NaN(), 8, 2), printed(std::numeric_limits<double>::quiet_NaN(), 8, 2));

    // Around every power of ten: the digit count of the whole part changes there.
    for (int k = 0; k <= 17; ++k) {
        const double p = std::pow(10.0, k);
        // The neighbour just below a power of ten has one digit fewer until rounding carries.
        // Below 1000, two places give 1000.00, which overflows width 6 and leaves one blank in
        // width 8. The second argument of nextafter only sets the direction.
        for (double v : {p, std::nextafter(p, 0.0), std::nextafter(p, 2 * p), p - 0.5, p - 0.005, p + 0.5, -p})
            for (int d : {0, 2, 4})
                for (int w : {0, 6, 8, 12}) ASSERT_EQ(field(v, w, d), printed(v, w, d)) << v << " in " << w << "." << d;
    }

    std::mt19937_64 random(20261219);
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    // Exponents up to 60 reach about 1e18, which with several places passes the 64-bit range, and
    // widths up to 36 pass the 32 of the fast path, so the sweep crosses both limits.
    std::uniform_int_distribution<int> exponent(-40, 60), places(0, 9), widths(0, 36);
    for (int i = 0; i < 200000; ++i) {
        const double v = std::ldexp(mantissa(random), exponent(random));
        const int d = places(random), w = widths(random);
        ASSERT_EQ(field(v, w, d), printed(v, w, d)) << v << " in " << w << "." << d;
    }
}

TEST(FixedPointText, IntegerFieldsAreWhatTheCConversionWrites) {
    // Values on both sides of a new digit test the digit count. INT_MIN has no positive int
    // counterpart, so plain negation would overflow; its eleven characters overflow width 10 and
    // get one blank in width 12.
    const int values[] = {0, 1, 9, 10, 99, 100, 999, 1000, 9999, 10000, 99999, 123456789, 999999999, 1000000000,
                          INT_MAX, -1, -9, -10, -100, -9999, INT_MIN};
    for (int v : values)
        for (int w : {0, 1, 2, 3, 4, 5, 10, 12, 31, 32, 33, 40}) {
            char buffer[128], expected[128];
            // The expected string is built from the returned length, so blanks and character count
            // must match, not only the digits.
            const int length = std::snprintf(expected, sizeof expected, "%*d", w, v);
            EXPECT_EQ(std::string(buffer, writeIntegerField(buffer, v, w)), std::string(expected, std::size_t(length)))
                << v << " in " << w;
        }
}

}  // namespace
