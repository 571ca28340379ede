/*
 * Converts between numbers and text without regard to the process locale. Both readers skip blanks
 * and one sign themselves, convert what follows and return the characters taken from the very
 * start of the text, so that a caller can step on from there; when they return 0, the target is
 * left untouched. lambdaText only chooses the number of places and leaves the writing to
 * formatFixed.
 */
#include "text/number_text.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cmath>
#include <cstring>

std::size_t readLeadingReal(const char* text, double* value) {
    if (text == nullptr) return 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // from_chars takes a minus itself, so without this test "+-5" would be read as -5.
    if (*p == '+' || *p == '-') return 0;  // from_chars would accept "--"-free forms only
    const char* end = p + std::strlen(p);
    double parsed = 0.0;
    // A hexadecimal real ("0x1.8p3") as the C conversion reads it; "0x" without a
    // hexadecimal digit after it is the number 0 followed by other text.
    auto format = std::chars_format::general;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
        (std::isxdigit(static_cast<unsigned char>(p[2])) ||
         (p[2] == '.' && std::isxdigit(static_cast<unsigned char>(p[3]))))) {
        // from_chars wants hexadecimal digits without their prefix; the count returned still
        // includes it.
        p += 2;
        format = std::chars_format::hex;
    }
    auto result = std::from_chars(p, end, parsed, format);
    if (result.ec == std::errc::invalid_argument) return 0;
    if (result.ec == std::errc::result_out_of_range) {
        // Same magnitude rule as strtod: overflow to infinity, underflow to zero.
        bool tiny = false;
        for (const char* q = p; q < result.ptr; ++q)
            if (*q == 'e' || *q == 'E') tiny = q[1] == '-';
        parsed = tiny ? 0.0 : HUGE_VAL;
    }
    *value = negative ? -parsed : parsed;
    return static_cast<std::size_t>(result.ptr - text);
}

std::size_t readLeadingInt(const char* text, int* value) {
    if (text == nullptr) return 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    if (!std::isdigit(static_cast<unsigned char>(*p))) return 0;
    long long v = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        // The guard keeps v far below overflow however many digits follow. Later digits are
        // consumed but not added, which is harmless since v is already beyond the int range and
        // gets clamped.
        if (v < 1LL << 40) v = v * 10 + (*p - '0');
        ++p;
    }
    if (negative) v = -v;
    if (v > INT_MAX) v = INT_MAX;
    if (v < INT_MIN) v = INT_MIN;
    *value = static_cast<int>(v);
    return static_cast<std::size_t>(p - text);
}

std::string formatFixed(double value, int decimals) {
    char buffer[512];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc()) return std::to_string(value);
    return std::string(buffer, result.ptr);
}

std::string lambdaText(double value) {
    const double magnitude = std::fabs(value);
    // For 0.0345 the logarithm is about -1.46, its floor -2, so 8 places give "0.03450000". Zero,
    // which has no logarithm, keeps six places.
    const int decades = magnitude > 0.0 && magnitude < 1.0 ? static_cast<int>(-std::floor(std::log10(magnitude))) : 0;
    return formatFixed(value, 6 + decades);
}
