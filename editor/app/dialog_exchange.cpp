/*
 * Converts edit-control text to numbers and back without regard to the locale, and words the
 * refusals. Both parsers trim blanks, drop a leading plus and require std::from_chars to consume
 * all that remains, so bad input gives an empty optional and not a partial value. The range
 * messages only format their limits and compare nothing.
 */
#include "dialog_exchange.h"

#include <charconv>
#include <cmath>

namespace norvale {
namespace {

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// Digits, one optional point and exponent, an optional leading sign.
bool IsPlainDecimal(const std::string& t) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  bool digits = false;
  while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, digits = true;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, digits = true;
  }
  // One digit on either side of the point is enough: "5." and ".5" pass, "." does not.
  if (!digits) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    bool exponent = false;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, exponent = true;
    if (!exponent) return false;
  }
  return i == t.size();
}

}  // namespace

std::optional<double> ParseDialogNumber(const std::string& text) {
  std::string t = Trimmed(text);
  // The shape is checked first because from_chars by itself accepts "inf" and "nan". Passing also
  // means t is not empty, which t[0] below relies on.
  if (!IsPlainDecimal(t)) return std::nullopt;
  if (t[0] == '+') t.erase(0, 1);
  double value = 0;
  const auto result = std::from_chars(t.data(), t.data() + t.size(), value);
  // "1e999" has a valid shape but overflows a double, so it is refused here.
  if (result.ec != std::errc() || result.ptr != t.data() + t.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<int> ParseDialogInteger(const std::string& text) {
  std::string t = Trimmed(text);
  if (!t.empty() && t[0] == '+') t.erase(0, 1);
  int value = 0;
  const auto result = std::from_chars(t.data(), t.data() + t.size(), value);
  // For "12.5" the conversion stops at the point, short of the end, and the text is refused.
  if (t.empty() || result.ec != std::errc() || result.ptr != t.data() + t.size()) return std::nullopt;
  return value;
}

std::string DialogNumberText(double value) {
  char buffer[64];
  // to_chars writes no terminating null, so result.ptr marks the end. Fifteen digits show 0.1 +
  // 0.2 as 0.3.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
  return std::string(buffer, result.ptr);
}

std::string NumberRangeMessage(double low, double high) {
  return "Please enter a number between " + DialogNumberText(low) + " and " + DialogNumberText(high) + ".";
}

std::string IntegerRangeMessage(int low, int high) {
  return "Please enter an integer between " + std::to_string(low) + " and " + std::to_string(high) + ".";
}

std::string MaxCharsMessage(int count) {
  return "Please enter no more than " + std::to_string(count) + " characters.";
}

}  // namespace norvale
