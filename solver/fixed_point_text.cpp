// Fixed-point conversion by exact integer arithmetic: a finite double is
// mantissa * 2^exponent, so value * 10^decimals is an exact 128-bit product
// shifted right; the bits shifted out decide the rounding (half to even).
#include "fixed_point_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

constexpr std::uint64_t kPowers[] = {1ull,         10ull,         100ull,         1000ull,
                                     10000ull,     100000ull,     1000000ull,     10000000ull,
                                     100000000ull, 1000000000ull};

}  // namespace

char* writeFixed(char* out, double value, int decimals) {
    // Outside the fast range (non-finite, more than 9 places, or a scaled value
    // beyond 64 bits) the library's exact conversion does the work.
    if (!std::isfinite(value) || decimals < 0 || decimals > 9 ||
        std::fabs(value) * static_cast<double>(kPowers[decimals < 0 || decimals > 9 ? 0 : decimals]) >= 1e18)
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
    const unsigned __int128 scaled = static_cast<unsigned __int128>(mantissa) * kPowers[decimals];
    std::uint64_t q;
    if (exponent >= 0) {
        q = static_cast<std::uint64_t>(scaled << exponent);
    } else if (-exponent >= 120) {
        q = 0;  // below half a unit of the last place
    } else {
        const int shift = -exponent;
        q = static_cast<std::uint64_t>(scaled >> shift);
        const unsigned __int128 rest = scaled & ((static_cast<unsigned __int128>(1) << shift) - 1);
        const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
        if (rest > half || (rest == half && (q & 1) != 0)) ++q;
    }

    // ---- digits ----
    if (negative) *out++ = '-';
    const std::uint64_t whole = q / kPowers[decimals];
    out = std::to_chars(out, out + 24, whole).ptr;
    if (decimals > 0) {
        *out++ = '.';
        std::uint64_t fraction = q % kPowers[decimals];
        for (int i = decimals - 1; i >= 0; --i) {
            out[i] = static_cast<char>('0' + fraction % 10);
            fraction /= 10;
        }
        out += decimals;
    }
    return out;
}
