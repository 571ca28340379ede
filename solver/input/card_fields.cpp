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
#include <string>
#include <string_view>

#include "input/card_field_scan.h"
#include "text/number_text.h"
#include "solver.h"

namespace card_field_scan {

namespace {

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

}  // namespace

// Kept out of line, apart from the short fields of every card.
[[gnu::noinline]] double longRealField(std::string_view columns, int length, int impliedDecimals) {
    const std::string text = fieldText(columns, length, true);
    double value = 0.0;
    if (text.empty() || readLeadingReal(text.c_str(), &value) == 0) return 0.0;
    if (impliedDecimals > 0 && text.find('.') == std::string::npos)
        for (int k = 0; k < impliedDecimals; ++k) value *= 0.1;
    return value;
}

}  // namespace card_field_scan

// A card's text cut once at its first line feed, for readers that take many
// fields of one card: the field readers then need not look for the line end.
Solver::CardLine::CardLine(std::string_view line) : text(line.substr(0, line.find('\n'))) {}

// The field of `length` columns from `firstColumn`, padded with blanks to
// `width` characters.
std::string Solver::ReadCardField(CardLine line, int firstColumn, int length, int width) {
    const std::string_view columns =
        firstColumn >= 1 && length > 0 ? card_field_scan::fieldColumns(line.text, firstColumn, length) : std::string_view();
    if (width <= 0 || columns.size() >= static_cast<std::size_t>(width)) return std::string(columns);
    // Made at its padded width at once, the columns copied over the blanks.
    std::string field(static_cast<std::size_t>(width), ' ');
    columns.copy(field.data(), columns.size());
    return field;
}

// A real of `length` columns (at most 11): blanks after the first digit are
// zeros, a line end fills the rest with zeros, any other character makes it
// 0.0; without a point the value carries `impliedDecimals`.
double Solver::ReadCardReal(CardLine line, int firstColumn, int length, int impliedDecimals) {
    return readCardReal(line, firstColumn, length, impliedDecimals);
}

// The integer form of ReadCardReal; a point makes it 0.
int Solver::ReadCardInt(CardLine line, int firstColumn, int length) { return readCardInt(line, firstColumn, length); }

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
