// Fast fixed-point formatting of the solution file's numbers, exactly as a C
// "%.*f" conversion in the "C" locale writes them.
#ifndef FIXED_POINT_TEXT_H
#define FIXED_POINT_TEXT_H

#include <cmath>
#include <cstdint>
#include <cstring>

// Writes `value` with `decimals` places after the point (the exact binary value
// rounded half to even, a minus sign whenever the sign bit is set) and returns
// the end of the text. `out` must hold 400 characters (what lies past the end
// of the text may be overwritten); no terminator is written.
char* writeFixed(char* out, double value, int decimals);

// The text of writeFixed(value, Decimals) right-aligned in `width` columns, as
// "%*.*f" writes it: blanks before a shorter text, none before a wider one.
// Returns the end. `out` must hold 400 + `width` characters (what lies past the
// end may be overwritten).
template <int Decimals>
inline char* writeFixedField(char* out, double value, int width);

// `value` in decimal right-aligned in `width` columns, as "%*d" writes it.
// Returns the end. `out` must hold 32 + `width` characters (what lies past the
// end may be overwritten).
inline char* writeIntegerField(char* out, int value, int width);

// ---- Implementation ----

namespace fixed_point_text {

inline constexpr std::uint64_t kPowers[] = {1ull,         10ull,         100ull,         1000ull,
                                            10000ull,     100000ull,     1000000ull,     10000000ull,
                                            100000000ull, 1000000000ull, 10000000000ull, 100000000000ull,
                                            1000000000000ull, 10000000000000ull, 100000000000000ull,
                                            1000000000000000ull, 10000000000000000ull, 100000000000000000ull,
                                            1000000000000000000ull, 10000000000000000000ull};

// "00" "01" ... "99": the two digits of each number below 100.
inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The library's exact conversion, for what the fast path leaves: large values
// (see fastRangeExponent) and those that are not finite. Right-aligned as
// writeFixedField.
char* writeFixedFieldExactly(char* out, double value, int width, int decimals);

// The fast range of `Decimals` places: magnitudes below 2^k, the largest k up
// to 52 with 2^k * 10^Decimals at most 10^18 (so that the scaled value fits one
// word and every value in range has bits after the binary point).
constexpr int fastRangeExponent(int decimals) {
    int k = 0;
    while (k < 52 && (std::uint64_t(1) << (k + 1)) <= kPowers[18] / kPowers[decimals]) ++k;
    return k;
}

// The carry of rounding half to even: 1 when the bits shifted out are above
// half a unit of the last place (`half` and `sticky` set), or half exactly and
// the last place `q` odd. Arithmetic, not jumps: the bits come in no order.
inline std::uint64_t roundingCarry(std::uint64_t half, bool sticky, std::uint64_t q) {
    return half & (static_cast<std::uint64_t>(sticky) | (q & 1));
}

// |value| * 10^Decimals rounded half to even into `scaled`, and the sign bit;
// false (nothing written) when the value lies outside the fast range or is not
// finite. A finite double is mantissa * 2^-shift here, so the scaled value is
// an exact product shifted right; the bits shifted out decide the rounding.
template <int Decimals>
inline bool scaleAndRound(double value, std::uint64_t& scaled, bool& negative) {
    static_assert(Decimals >= 0 && Decimals <= 9);
    constexpr std::uint64_t power = kPowers[Decimals];
    constexpr std::uint64_t kSign = std::uint64_t(1) << 63;
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const std::uint64_t magnitude = bits & ~kSign;
    // (Infinities and NaNs have the largest exponent field and fail the test.)
    if (magnitude >= std::uint64_t(1023 + fastRangeExponent(Decimals)) << 52) return false;
    negative = (bits & kSign) != 0;
    const std::uint64_t mantissa = (magnitude & ((std::uint64_t(1) << 52) - 1)) | (std::uint64_t(1) << 52);
    const int shift = 1075 - static_cast<int>(magnitude >> 52);  // at least 1
    // The bits shifted out are moved to the top of the word, where half a unit
    // of the last place is the top bit alone. With at most two places the
    // product is below 2^60 and one 64-bit word does; a value below 2^-11
    // then, or below 2^-75 with more places, rounds to zero (also zero and
    // the subnormals, whose exponent field is 0).
    if constexpr (Decimals <= 2) {
        if (shift >= 64) {
            scaled = 0;
            return true;
        }
        const std::uint64_t product = mantissa * power;
        const std::uint64_t q = product >> shift;
        const std::uint64_t rest = product << (64 - shift);
        scaled = q + roundingCarry(rest >> 63, (rest << 1) != 0, q);
    } else {
        if (shift >= 128) {
            scaled = 0;
            return true;
        }
        const unsigned __int128 product = static_cast<unsigned __int128>(mantissa) * power;
        const auto q = static_cast<std::uint64_t>(product >> shift);
        const unsigned __int128 rest = product << (128 - shift);
        scaled = q + roundingCarry(static_cast<std::uint64_t>(rest >> 127), (rest << 1) != 0, q);
    }
    return true;
}

// The number of decimal digits of `n`, 1 for 0. (n | 1 has as many digits as n.)
inline int decimalDigits(std::uint64_t n) {
    n |= 1;
    const int guess = ((64 - __builtin_clzll(n)) * 1233) >> 12;  // the digit count, or one less
    return guess + 1 - (n < kPowers[guess] ? 1 : 0);
}

// The digits of `n` before `end`, from the last to the first, two at a time;
// returns where they begin.
inline char* digitsBefore(char* end, std::uint64_t n) {
    while (n >= 100) {
        end -= 2;
        std::memcpy(end, kDigitPairs + 2 * (n % 100), 2);
        n /= 100;
    }
    if (n >= 10) {
        end -= 2;
        std::memcpy(end, kDigitPairs + 2 * n, 2);
    } else {
        *--end = static_cast<char>('0' + n);
    }
    return end;
}

}  // namespace fixed_point_text

inline char* writeIntegerField(char* out, int value, int width) {
    using namespace fixed_point_text;
    const bool negative = value < 0;
    const unsigned magnitude = negative ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    const int length = (negative ? 1 : 0) + decimalDigits(magnitude);
    const int pad = width > length ? width - length : 0;
    if (pad + length <= 32) std::memset(out, ' ', 32);
    else std::memset(out, ' ', static_cast<std::size_t>(pad));
    char* const end = out + pad + length;
    char* const start = digitsBefore(end, magnitude);
    if (negative) start[-1] = '-';
    return end;
}

template <int Decimals>
inline char* writeFixedField(char* out, double value, int width) {
    using namespace fixed_point_text;
    std::uint64_t q;
    bool negative;
    if (width > 32 || !scaleAndRound<Decimals>(value, q, negative))
        return writeFixedFieldExactly(out, value, width, Decimals);

    // ---- the text's length, and the blanks before it ----
    constexpr std::uint64_t power = kPowers[Decimals];
    const std::uint64_t whole = q / power;
    std::uint64_t fraction = q % power;
    const int length = (negative ? 1 : 0) + decimalDigits(whole) + (Decimals > 0 ? Decimals + 1 : 0);
    const int pad = width > length ? width - length : 0;
    std::memset(out, ' ', 32);  // all blanks before the text, which is at most 32 wide then

    // ---- digits, from the last place to the first, two at a time ----
    char* const end = out + pad + length;
    char* p = end;
    if constexpr (Decimals > 0) {
        for (int i = 0; i + 1 < Decimals; i += 2) {
            p -= 2;
            std::memcpy(p, kDigitPairs + 2 * (fraction % 100), 2);
            fraction /= 100;
        }
        if constexpr (Decimals % 2 != 0) *--p = static_cast<char>('0' + fraction);
        *--p = '.';
    }
    // The sign goes before the digits; without one, the first digit is stored
    // again (the choice is a data move, not a jump: signs come in no order).
    p = digitsBefore(p, whole) - (negative ? 1 : 0);
    const char first = *p;
    *p = negative ? '-' : first;
    return end;
}

#endif
