// Fixed-column numeric fields of a card line, read in line: the readers of the
// case formats name their columns as constants, and a field read here is
// compiled for its own columns. Columns count from 1; the line is already cut
// at its first line feed. The rules are those of card_fields.cpp, which reads
// through the same routines.
#ifndef CARD_FIELD_SCAN_H
#define CARD_FIELD_SCAN_H

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "solver.h"

namespace card_field_scan {

// Fields of at most this many columns are converted without the general routine.
inline constexpr int kDirectColumns = 15;

inline constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// The columns of a field that lie on a line already cut at its line feed: from
// `firstColumn` up to the field's end or the end of the line. Empty when the
// line ends before the field starts.
inline std::string_view fieldColumns(std::string_view cutLine, int firstColumn, int length) {
    const std::size_t first = static_cast<std::size_t>(firstColumn) - 1;
    if (first >= cutLine.size()) return std::string_view();
    return cutLine.substr(first, static_cast<std::size_t>(length));
}

// What each character is worth inside a number: a digit its value, a blank 0
// (blanks after the first digit are zeros), a point kPointValue, anything else
// kOtherValue.
inline constexpr unsigned kPointValue = 10;
inline constexpr unsigned kOtherValue = 11;
inline constexpr auto kDigitValues = [] {
    std::array<unsigned char, 256> values{};
    values.fill(kOtherValue);
    for (int d = 0; d <= 9; ++d) values['0' + d] = static_cast<unsigned char>(d);
    values[' '] = 0;
    values['.'] = kPointValue;
    return values;
}();

// Digits, signs and blanks may fill a numeric field; points too where allowed.
inline bool isFieldCharacter(char c, bool allowPoint) {
    return (c >= '0' && c <= '9') || c == ' ' || c == '+' || c == '-' || (allowPoint && c == '.');
}

// The number at the start of a field's text.
struct FieldNumber {
    bool valid = true;       // false: a column holds a character outside the field characters
    bool hasPoint = false;   // a point occurs anywhere in the field
    bool negative = false;
    int digitCount = 0;
    int places = 0;          // digits after the point
    std::uint64_t digits = 0;
};

// Reads the number of a field in one pass over its columns: leading blanks, a
// sign, then digits (a blank or a column past the line's end is a 0) with at
// most one point (reals only), up to the first other character; the rest of
// the field is only checked. Integers saturate their digits like readLeadingInt;
// reals must have at most kDirectColumns columns.
template <bool kReal>
[[gnu::always_inline]] inline FieldNumber scanFieldNumber(std::string_view columns, int length) {
    constexpr std::uint64_t kSaturation = std::uint64_t(1) << 40;
    constexpr std::size_t kNoPoint = ~std::size_t(0);
    FieldNumber number;
    const std::size_t n = columns.size();
    std::size_t k = 0;
    while (k < n && columns[k] == ' ') ++k;
    if (k < n && (columns[k] == '+' || columns[k] == '-')) {
        number.negative = columns[k] == '-';
        ++k;
    }
    const std::size_t start = k;
    std::size_t point = kNoPoint;
    std::uint64_t digits = 0;
    for (; k < n; ++k) {
        const unsigned value = kDigitValues[static_cast<unsigned char>(columns[k])];
        if (value <= 9) {
            if (kReal || digits < kSaturation) digits = digits * 10 + value;
        } else if (kReal && value == kPointValue && point == kNoPoint) {
            point = k;
        } else {
            break;
        }
    }
    number.hasPoint = point != kNoPoint;
    number.digitCount = static_cast<int>(k - start) - (number.hasPoint ? 1 : 0);
    number.places = number.hasPoint ? static_cast<int>(k - point - 1) : 0;
    if (k == n) {
        // The line ended inside the number: the field's remaining columns are zeros.
        for (int rest = length - static_cast<int>(n); rest > 0; --rest) {
            if (kReal || digits < kSaturation) digits *= 10;
            ++number.digitCount;
            if (number.hasPoint) ++number.places;
        }
    } else {
        for (; k < n; ++k) {
            if (!isFieldCharacter(columns[k], kReal)) {
                number.valid = false;
                break;
            }
            if (columns[k] == '.') number.hasPoint = true;
        }
    }
    number.digits = digits;
    return number;
}

// A real field of more than kDirectColumns columns (card_fields.cpp).
double longRealField(std::string_view columns, int length, int impliedDecimals);

[[gnu::always_inline]] inline double readReal(std::string_view cutLine, int firstColumn, int length,
                                              int impliedDecimals) {
    if (firstColumn < 1 || length < 1) return 0.0;
    const std::string_view columns = fieldColumns(cutLine, firstColumn, length);
    if (length > kDirectColumns) return longRealField(columns, length, impliedDecimals);
    const FieldNumber number = scanFieldNumber<true>(columns, length);
    if (!number.valid || number.digitCount == 0) return 0.0;
    const double magnitude = static_cast<double>(number.digits) / kPowersOfTen[number.places];
    double value = number.negative ? -magnitude : magnitude;
    if (impliedDecimals > 0 && !number.hasPoint)
        for (int k = 0; k < impliedDecimals; ++k) value *= 0.1;
    return value;
}

[[gnu::always_inline]] inline int readInt(std::string_view cutLine, int firstColumn, int length) {
    if (firstColumn < 1 || length < 1) return 0;
    const FieldNumber number = scanFieldNumber<false>(fieldColumns(cutLine, firstColumn, length), length);
    if (!number.valid || number.digitCount == 0) return 0;
    // Saturates at the int range like readLeadingInt.
    const long long magnitude = static_cast<long long>(number.digits);
    const long long v = number.negative ? -magnitude : magnitude;
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

}  // namespace card_field_scan

// Solver::ReadCardReal and Solver::ReadCardInt of a card line, compiled where
// they are called.
[[gnu::always_inline]] inline double readCardReal(Solver::CardLine line, int firstColumn, int length,
                                                  int impliedDecimals) {
    return card_field_scan::readReal(line.text, firstColumn, length, impliedDecimals);
}
[[gnu::always_inline]] inline int readCardInt(Solver::CardLine line, int firstColumn, int length) {
    return card_field_scan::readInt(line.text, firstColumn, length);
}

#endif
