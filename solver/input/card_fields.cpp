// Fixed-column field readers shared by every card format. Columns count from 1;
// a line ends at a line feed or at the end of the text, whichever comes first.
//
// A numeric field is read as the text the card rules make of its columns: a
// blank before the first digit, sign or point stays a blank, a blank after it
// is a zero, every column past the end of the line is a zero, and any other
// character makes the whole field 0. That text is then converted like a C
// conversion in the "C" locale; fields of up to 15 columns are converted here
// directly, exactly (their digits form an integer below 2^53 and their places a
// power of ten below 10^23, so one correctly rounded division gives the value).
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "text/number_text.h"
#include "solver.h"

namespace {

// Fields of at most this many columns are converted without the general routine.
constexpr int kDirectColumns = 15;

constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// The columns of a field that lie on a line already cut at its line feed: from
// `firstColumn` up to the field's end or the end of the line. Empty when the
// line ends before the field starts.
std::string_view fieldColumns(std::string_view cutLine, int firstColumn, int length) {
    const std::size_t first = static_cast<std::size_t>(firstColumn) - 1;
    if (first >= cutLine.size()) return std::string_view();
    return cutLine.substr(first, static_cast<std::size_t>(length));
}

// What each character is worth inside a number: a digit its value, a blank 0
// (blanks after the first digit are zeros), a point kPointValue, anything else
// kOtherValue.
constexpr unsigned kPointValue = 10;
constexpr unsigned kOtherValue = 11;
constexpr auto kDigitValues = [] {
    std::array<unsigned char, 256> values{};
    values.fill(kOtherValue);
    for (int d = 0; d <= 9; ++d) values['0' + d] = static_cast<unsigned char>(d);
    values[' '] = 0;
    values['.'] = kPointValue;
    return values;
}();

// Digits, signs and blanks may fill a numeric field; points too where allowed.
bool isFieldCharacter(char c, bool allowPoint) {
    return (c >= '0' && c <= '9') || c == ' ' || c == '+' || c == '-' || (allowPoint && c == '.');
}

// The text the card rules make of a field of `length` columns whose columns on
// the line are `columns`; empty when a character outside the field characters
// occurs.
std::string fieldText(std::string_view columns, int length, bool allowPoint) {
    std::string text(static_cast<std::size_t>(length), '0');
    bool started = false;
    for (std::size_t k = 0; k < columns.size(); ++k) {
        const char c = columns[k];
        if (!isFieldCharacter(c, allowPoint)) return std::string();
        if (c != ' ') started = true;
        text[k] = c == ' ' ? (started ? '0' : ' ') : c;
    }
    return text;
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
FieldNumber scanFieldNumber(std::string_view columns, int length) {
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

}  // namespace

Solver::CardLine::CardLine(std::string_view line) : text(line.substr(0, line.find('\n'))) {}

std::string Solver::ReadCardField(CardLine line, int firstColumn, int length, int width) {
    const std::string_view columns =
        firstColumn >= 1 && length > 0 ? fieldColumns(line.text, firstColumn, length) : std::string_view();
    if (width <= 0 || columns.size() >= static_cast<std::size_t>(width)) return std::string(columns);
    // Made at its padded width at once, the columns copied over the blanks.
    std::string field(static_cast<std::size_t>(width), ' ');
    columns.copy(field.data(), columns.size());
    return field;
}

double Solver::ReadCardReal(CardLine line, int firstColumn, int length, int impliedDecimals) {
    if (firstColumn < 1 || length < 1) return 0.0;
    const std::string_view columns = fieldColumns(line.text, firstColumn, length);
    double value = 0.0;
    bool hasPoint = false;
    if (length <= kDirectColumns) {
        const FieldNumber number = scanFieldNumber<true>(columns, length);
        if (!number.valid || number.digitCount == 0) return 0.0;
        const double magnitude = static_cast<double>(number.digits) / kPowersOfTen[number.places];
        value = number.negative ? -magnitude : magnitude;
        hasPoint = number.hasPoint;
    } else {
        const std::string text = fieldText(columns, length, true);
        if (text.empty() || readLeadingReal(text.c_str(), &value) == 0) return 0.0;
        hasPoint = text.find('.') != std::string::npos;
    }
    if (impliedDecimals > 0 && !hasPoint)
        for (int k = 0; k < impliedDecimals; ++k) value *= 0.1;
    return value;
}

int Solver::ReadCardInt(CardLine line, int firstColumn, int length) {
    if (firstColumn < 1 || length < 1) return 0;
    const FieldNumber number = scanFieldNumber<false>(fieldColumns(line.text, firstColumn, length), length);
    if (!number.valid || number.digitCount == 0) return 0;
    // Saturates at the int range like readLeadingInt.
    const long long magnitude = static_cast<long long>(number.digits);
    const long long v = number.negative ? -magnitude : magnitude;
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

// The forms on a plain text cut it at its first line feed first; only the part
// up to the field's end can cut a field short.
namespace {

std::string_view upToFieldEnd(std::string_view line, int firstColumn, int length) {
    if (firstColumn < 1 || length < 1) return line.substr(0, 0);
    const std::size_t end = static_cast<std::size_t>(firstColumn) - 1 + static_cast<std::size_t>(length);
    return line.size() > end ? line.substr(0, end) : line;
}

}  // namespace

std::string Solver::ReadCardField(std::string_view line, int firstColumn, int length, int width) {
    return ReadCardField(CardLine(upToFieldEnd(line, firstColumn, length)), firstColumn, length, width);
}

double Solver::ReadCardReal(std::string_view line, int firstColumn, int length, int impliedDecimals) {
    return ReadCardReal(CardLine(upToFieldEnd(line, firstColumn, length)), firstColumn, length, impliedDecimals);
}

int Solver::ReadCardInt(std::string_view line, int firstColumn, int length) {
    return ReadCardInt(CardLine(upToFieldEnd(line, firstColumn, length)), firstColumn, length);
}
