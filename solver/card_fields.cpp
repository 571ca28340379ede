// Fixed-column field readers shared by every card format. Columns count from 1;
// a line ends at a line feed or at the end of the text, whichever comes first.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "number_text.h"
#include "solver.h"

namespace {

// The line up to (not including) its first line feed.
std::string_view cardLine(std::string_view line) {
    std::size_t end = line.find('\n');
    return end == std::string_view::npos ? line : line.substr(0, end);
}

// Character at 1-based `column` of a cut line, or '\n' where the line has ended.
char columnChar(std::string_view line, std::size_t column) {
    return column >= 1 && column <= line.size() ? line[column - 1] : '\n';
}

// Text of a numeric field: short fields stay in the fixed buffer, longer ones
// go to `more`.
struct FieldText {
    char fixed[64];
    std::string more;
    char* data = fixed;
    std::size_t size = 0;
    void start(int length) {
        size = 0;
        if (static_cast<std::size_t>(length) < sizeof fixed) {
            data = fixed;
        } else {
            more.assign(static_cast<std::size_t>(length) + 1, '\0');
            data = more.data();
        }
    }
    void push(char c) { data[size++] = c; }
    const char* c_str() {
        data[size] = '\0';
        return data;
    }
};

// Builds the text of a numeric field under the card rules. Returns false when a
// character outside digits, signs, blanks (and points, when allowed) occurs.
bool numericFieldText(std::string_view line, int firstColumn, int length, bool allowPoint,
                      FieldText* text, bool* hasPoint) {
    *hasPoint = false;
    text->size = 0;
    if (firstColumn < 1 || length < 1) return true;
    text->start(length);
    // Only the part of the line up to the field's end can cut it short.
    const std::size_t first = static_cast<std::size_t>(firstColumn);
    const std::size_t fieldEnd = first - 1 + static_cast<std::size_t>(length);
    line = cardLine(line.substr(0, std::min(line.size(), fieldEnd)));
    bool started = false;
    bool ended = false;
    for (int k = 0; k < length; ++k) {
        char c = ended ? '\n' : columnChar(line, first + static_cast<std::size_t>(k));
        if (c == '\n') {
            ended = true;
            text->push('0');
        } else if (c >= '0' && c <= '9') {
            text->push(c);
            started = true;
        } else if (c == '+' || c == '-' || (allowPoint && c == '.')) {
            text->push(c);
            started = true;
            if (c == '.') *hasPoint = true;
        } else if (c == ' ') {
            text->push(started ? '0' : ' ');
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string Solver::ReadCardField(std::string_view line, int firstColumn, int length, int width) {
    std::string field;
    if (width < 0) width = 0;
    line = cardLine(line);
    if (firstColumn >= 1 && length > 0) {
        std::size_t first = static_cast<std::size_t>(firstColumn);
        for (int k = 0; k < length; ++k) {
            char c = columnChar(line, first + static_cast<std::size_t>(k));
            if (c == '\n') break;
            field.push_back(c);
        }
    }
    if (field.size() < static_cast<std::size_t>(width)) field.append(static_cast<std::size_t>(width) - field.size(), ' ');
    return field;
}

double Solver::ReadCardReal(std::string_view line, int firstColumn, int length, int impliedDecimals) {
    FieldText text;
    bool hasPoint = false;
    if (!numericFieldText(line, firstColumn, length, true, &text, &hasPoint)) return 0.0;
    double value = 0.0;
    if (readLeadingReal(text.c_str(), &value) == 0) return 0.0;
    if (impliedDecimals > 0 && !hasPoint)
        for (int k = 0; k < impliedDecimals; ++k) value *= 0.1;
    return value;
}

int Solver::ReadCardInt(std::string_view line, int firstColumn, int length) {
    FieldText text;
    bool hasPoint = false;
    if (!numericFieldText(line, firstColumn, length, false, &text, &hasPoint)) return 0;
    int value = 0;
    if (readLeadingInt(text.c_str(), &value) == 0) return 0;
    return value;
}
