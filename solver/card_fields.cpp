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
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "number_text.h"
#include "solver.h"

namespace {

// Fields of at most this many columns are converted without the general routine.
constexpr int kDirectColumns = 15;

constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// The columns of a field that lie on its line: from `firstColumn` up to the
// field's end, the line's first line feed or the end of the text. Empty when
// the line ends before the field starts.
std::string_view fieldColumns(std::string_view line, int firstColumn, int length) {
    const std::size_t first = static_cast<std::size_t>(firstColumn) - 1;
    const std::size_t end = first + static_cast<std::size_t>(length);
    if (line.size() > end) line = line.substr(0, end);
    const std::size_t feed = line.find('\n');
    if (feed != std::string_view::npos) line = line.substr(0, feed);
    return first < line.size() ? line.substr(first) : std::string_view();
}

// The text of a numeric field of `length` columns whose columns on the line
// are `columns`, under the card rules. False when a character outside digits,
// signs, blanks (and points, when allowed) occurs. `hasPoint` tells whether a
// point occurs.
class NumericField {
public:
    NumericField(std::string_view columns, int length, bool allowPoint) : columns(columns), length(length) {
        bool started = false;
        for (char c : columns) {
            if (c >= '0' && c <= '9') {
                started = true;
            } else if (c == '+' || c == '-' || (allowPoint && c == '.')) {
                started = true;
                if (c == '.') hasPoint = true;
            } else if (c == ' ') {
                if (!started) ++leadingBlanks;
            } else {
                valid = false;
                return;
            }
        }
    }
    bool valid = true;
    bool hasPoint = false;
    // Character at 0-based position k < length of the field's text.
    char at(int k) const {
        if (static_cast<std::size_t>(k) >= columns.size()) return '0';
        const char c = columns[static_cast<std::size_t>(k)];
        return c == ' ' ? (k < leadingBlanks ? ' ' : '0') : c;
    }
    // The whole text, for the general conversion.
    std::string text() const {
        std::string out(static_cast<std::size_t>(length), '0');
        for (int k = 0; k < length; ++k) out[static_cast<std::size_t>(k)] = at(k);
        return out;
    }
    std::string_view columns;
    int length;
    int leadingBlanks = 0;
};

// Converts the text of `field` like readLeadingReal; false when no number
// starts there. Only for fields of at most kDirectColumns columns.
bool convertDirect(const NumericField& field, double* value) {
    int k = field.leadingBlanks;
    bool negative = false;
    if (k < field.length && (field.at(k) == '+' || field.at(k) == '-')) {
        negative = field.at(k) == '-';
        ++k;
    }
    std::uint64_t digits = 0;
    int digitCount = 0;
    int places = 0;
    bool afterPoint = false;
    for (; k < field.length; ++k) {
        const char c = field.at(k);
        if (c >= '0' && c <= '9') {
            digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
            ++digitCount;
            if (afterPoint) ++places;
        } else if (c == '.' && !afterPoint) {
            afterPoint = true;
        } else {
            break;  // a sign or a second point: the number ends here
        }
    }
    if (digitCount == 0) return false;
    const double magnitude = static_cast<double>(digits) / kPowersOfTen[places];
    *value = negative ? -magnitude : magnitude;
    return true;
}

}  // namespace

std::string Solver::ReadCardField(std::string_view line, int firstColumn, int length, int width) {
    std::string field;
    if (firstColumn >= 1 && length > 0) field.assign(fieldColumns(line, firstColumn, length));
    if (width > 0 && field.size() < static_cast<std::size_t>(width))
        field.append(static_cast<std::size_t>(width) - field.size(), ' ');
    return field;
}

double Solver::ReadCardReal(std::string_view line, int firstColumn, int length, int impliedDecimals) {
    if (firstColumn < 1 || length < 1) return 0.0;
    const NumericField field(fieldColumns(line, firstColumn, length), length, true);
    if (!field.valid) return 0.0;
    double value = 0.0;
    if (length <= kDirectColumns) {
        if (!convertDirect(field, &value)) return 0.0;
    } else if (readLeadingReal(field.text().c_str(), &value) == 0) {
        return 0.0;
    }
    if (impliedDecimals > 0 && !field.hasPoint)
        for (int k = 0; k < impliedDecimals; ++k) value *= 0.1;
    return value;
}

int Solver::ReadCardInt(std::string_view line, int firstColumn, int length) {
    if (firstColumn < 1 || length < 1) return 0;
    const NumericField field(fieldColumns(line, firstColumn, length), length, false);
    if (!field.valid) return 0;
    // Leading blanks, a sign, then digits up to the first other character,
    // saturating at the int range like readLeadingInt.
    int k = field.leadingBlanks;
    bool negative = false;
    if (k < length && (field.at(k) == '+' || field.at(k) == '-')) {
        negative = field.at(k) == '-';
        ++k;
    }
    if (k >= length || field.at(k) < '0' || field.at(k) > '9') return 0;
    long long v = 0;
    for (; k < length && field.at(k) >= '0' && field.at(k) <= '9'; ++k)
        if (v < 1LL << 40) v = v * 10 + (field.at(k) - '0');
    if (negative) v = -v;
    if (v > INT32_MAX) v = INT32_MAX;
    if (v < INT32_MIN) v = INT32_MIN;
    return static_cast<int>(v);
}
