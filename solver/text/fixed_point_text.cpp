// Fixed-point conversion by exact integer arithmetic: a finite double is
// mantissa * 2^exponent, so value * 10^decimals is an exact 128-bit product
// shifted right; the bits shifted out decide the rounding (half to even).
#include "text/fixed_point_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

constexpr std::uint64_t kPowers[] = {1ull,         10ull,         100ull,         1000ull,
                                     10000ull,     100000ull,     1000000ull,     10000000ull,
                                     100000000ull, 1000000000ull};

constexpr double kScales[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};

// "00" "01" ... "99": the two digits of each number below 100.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

}  // namespace

char* writeFixed(char* out, double value, int decimals) {
    // Outside the fast range (non-finite, more than 9 places, or a scaled value
    // beyond 64 bits) the library's exact conversion does the work. (The test
    // is false for a value that is not a number or infinite.)
    if (decimals < 0 || decimals > 9 || !(std::fabs(value) * kScales[decimals] < 1e18))
        return std::to_chars(out, out + 400, value, std::chars_format::fixed, decimals).ptr;

    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const bool negative = (bits >> 63) != 0;
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    std::uint64_t mantissa = bits & ((std::uint64_t(1) << 52) - 1);
    int exponent = -1074;
    if (biased != 0) {
        mantissa |= std::uint64_t(1) << 52;
        exponent = biased - 1075;
    }

    // ---- value * 10^decimals, rounded half to even ----
    // The bits shifted out are moved to the top of the word, where half a unit
    // of the last place is the top bit alone. With at most two places the
    // product is below 2^60 and one 64-bit word does.
    std::uint64_t q;
    if (decimals <= 2 && exponent < 0 && exponent > -64) {
        const std::uint64_t scaled = mantissa * kPowers[decimals];
        const int shift = -exponent;
        q = scaled >> shift;
        const std::uint64_t rest = scaled << (64 - shift);
        constexpr std::uint64_t kHalf = std::uint64_t(1) << 63;
        if (rest > kHalf || (rest == kHalf && (q & 1) != 0)) ++q;
    } else {
        const unsigned __int128 scaled = static_cast<unsigned __int128>(mantissa) * kPowers[decimals];
        if (exponent >= 0) {
            q = static_cast<std::uint64_t>(scaled << exponent);
        } else if (-exponent >= 120) {
            q = 0;  // below half a unit of the last place
        } else {
            const int shift = -exponent;
            q = static_cast<std::uint64_t>(scaled >> shift);
            const unsigned __int128 rest = scaled << (128 - shift);
            constexpr unsigned __int128 kHalf = static_cast<unsigned __int128>(1) << 127;
            if (rest > kHalf || (rest == kHalf && (q & 1) != 0)) ++q;
        }
    }

    // ---- digits, from the last place to the first, two at a time ----
    // The text ends in the middle of `digits`, so that it can leave by one move
    // of a fixed 32 characters (at most 29 of them are the text).
    char digits[64] = {};
    char* const textEnd = digits + 32;
    char* start = textEnd;
    int i = 0;
    for (; i + 1 < decimals; i += 2) {
        start -= 2;
        std::memcpy(start, kDigitPairs + 2 * (q % 100), 2);
        q /= 100;
    }
    if (i < decimals) {
        *--start = static_cast<char>('0' + q % 10);
        q /= 10;
    }
    if (decimals > 0) *--start = '.';
    char* const wholeEnd = start;
    while (q >= 10) {
        start -= 2;
        std::memcpy(start, kDigitPairs + 2 * (q % 100), 2);
        q /= 100;
    }
    if (q > 0 || start == wholeEnd) *--start = static_cast<char>('0' + q);
    if (negative) *--start = '-';
    std::memcpy(out, start, 32);
    return out + (textEnd - start);
}
