// Lambda as the log's collapse line and the limit-turn reason print it: seven
// significant digits at least, so that a nose or turn below 0.01 can be
// bracketed from its text as closely as one near 1.
#include <gtest/gtest.h>

#include <string>

#include "text/number_text.h"

namespace {

TEST(LambdaText, KeepsSevenSignificantDigitsBelowOne) {
    struct Case {
        double lambda;
        const char* text;
    };
    const Case cases[] = {
        {2.0, "2.000000"},          {6.198737, "6.198737"},        {0.4318160, "0.4318160"},
        {0.0927686, "0.09276860"},  {0.00228, "0.002280000"},      {0.0009441, "0.0009441000"},
        {-0.05, "-0.05000000"},     {0.0, "0.000000"},             {1.0, "1.000000"},
    };
    for (const Case& c : cases) EXPECT_EQ(lambdaText(c.lambda), c.text) << c.lambda;
}

}  // namespace
