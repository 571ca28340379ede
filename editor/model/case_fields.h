// Fixed-column fields of the solver's case file, written the same whatever
// the process locale is. A number that is too wide for its columns is written
// with fewer decimals so that the solver still reads the true value; a whole
// number too wide for its columns is refused.
#pragma once

#include <optional>
#include <string>

namespace norvale {

// Appends value as "%<slot>.<precision>f" when its text fits the last
// `window` columns of the slot (the columns the solver reads); otherwise with
// as many decimals as fit, always keeping the decimal point, right-aligned in
// the slot. Answers false (appending nothing) when no form fits or the value
// is not finite.
bool AppendFittedReal(std::string& card, double value, int precision, int slot, int window);

// Appends "%<width>d"; answers false (appending nothing) when the number
// needs more than `width` columns.
bool AppendInt(std::string& card, long long value, int width);

// The whole-number part of a record entry, as a card field takes it; empty
// when the entry is not finite or beyond any field.
std::optional<long long> WholeNumber(double value);

// Appends the text cut to `width` bytes and padded with blanks ("%-<width>s").
void AppendLeftText(std::string& card, const std::string& text, int width);

// printf's "%.<precision>f" in the C locale.
std::string FixedText(double value, int precision);

}  // namespace norvale
