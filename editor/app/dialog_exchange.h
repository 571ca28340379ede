// The dialogs' data exchange: strict C-locale parsing of numbers and
// integers, range checks, and the texts shown when a value is refused.
#pragma once

#include <optional>
#include <string>

namespace norvale {

inline constexpr char kEnterNumber[] = "Please enter a number.";
inline constexpr char kEnterInteger[] = "Please enter an integer.";

// A decimal number with optional blanks around it; no "inf", "nan", hex or
// trailing characters.
std::optional<double> ParseDialogNumber(const std::string& text);
std::optional<int> ParseDialogInteger(const std::string& text);

// "Please enter a number between %1 and %2." and its relatives.
std::string NumberRangeMessage(double low, double high);
std::string IntegerRangeMessage(int low, int high);
std::string MaxCharsMessage(int count);

// How a double is shown in an edit control ("%.15g" in the C locale).
std::string DialogNumberText(double value);

}  // namespace norvale
