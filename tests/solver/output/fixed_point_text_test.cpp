// The solution file's fixed-point numbers against the library's exact
// conversion: ties, signs, tiny and large values, and a random sweep.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "text/fixed_point_text.h"

namespace {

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
    const Case cases[] = {
        {0.125, 2, "0.12"},     {0.375, 2, "0.38"},      {2.5, 0, "2"},         {3.5, 0, "4"},
        {-0.0, 2, "-0.00"},     {-0.001, 2, "-0.00"},    {0.005, 2, "0.01"},    {1.005, 2, "1.00"},
        {100.0, 2, "100.00"},   {-6.098923983, 2, "-6.10"}, {0.9412172, 4, "0.9412"}, {1e-320, 4, "0.0000"},
        {123456789.987654, 3, "123456789.988"},           {9.9999, 2, "10.00"},  {0.5, 0, "0"},
    };
    for (const Case& c : cases) EXPECT_EQ(fast(c.value, c.decimals), c.text) << c.value;
    const double special[] = {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN(), 1e300, -1e17, 5e-324};
    for (double v : special)
        for (int d : {0, 2, 4}) EXPECT_EQ(fast(v, d), exact(v, d)) << v;

    std::mt19937_64 random(20261218);
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-30, 40), places(0, 9);
    for (int i = 0; i < 200000; ++i) {
        const double v = std::ldexp(mantissa(random), exponent(random));
        const int d = places(random);
        ASSERT_EQ(fast(v, d), exact(v, d)) << v << " with " << d;
    }
    // Exact ties of binary fractions at every place count.
    for (int k = 0; k < 20000; ++k) {
        const int d = k % 6;
        const double v = (static_cast<double>(k) + 0.5) / std::pow(10.0, d) * (k % 2 ? 1 : -1);
        ASSERT_EQ(fast(v, d), exact(v, d)) << v;
        const double binary = std::ldexp(static_cast<double>(2 * k + 1), -(k % 12) - 1);
        ASSERT_EQ(fast(binary, d), exact(binary, d)) << binary;
    }
}

}  // namespace
