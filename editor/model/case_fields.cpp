/*
 * Builds a card left to right by appending fields of fixed width; a refused number appends
 * nothing, so the caller must stop there or later fields would shift left.
 */
#include "case_fields.h"

#include <charconv>
#include <cmath>

namespace norvale {

std::string FixedText(double value, int precision) {
  // The largest finite double has 309 digits before the point, leaving ample room for sign, point
  // and a few decimals.
  char buffer[400];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
  return std::string(buffer, result.ptr);
}

bool AppendFittedReal(std::string& card, double value, int precision, int slot, int window) {
  if (!std::isfinite(value)) return false;
  // Drops one decimal at a time, rounding afresh from value: 12345.678 in a window of 7 goes from
  // 12345.68 to 12345.7.
  for (int decimals = precision; decimals >= 0; --decimals) {
    std::string text = FixedText(value, decimals);
    if (decimals == 0) text += '.';  // a number without a point would carry implied decimals
    if (static_cast<int>(text.size()) <= window) {
      // Needs window <= slot, or the unsigned padding count could wrap.
      card.append(static_cast<std::size_t>(slot) - text.size(), ' ');
      card += text;
      return true;
    }
  }
  return false;
}

bool AppendInt(std::string& card, long long value, int width) {
  const std::string text = std::to_string(value);
  if (static_cast<int>(text.size()) > width) return false;
  card.append(static_cast<std::size_t>(width) - text.size(), ' ');
  card += text;
  return true;
}

std::optional<long long> WholeNumber(double value) {
  // The bound keeps the cast below defined; it truncates toward zero, so 2.9 gives 2.
  if (!std::isfinite(value) || std::fabs(value) >= 1e15) return std::nullopt;
  return static_cast<long long>(value);
}

void AppendLeftText(std::string& card, const std::string& text, int width) {
  const std::string cut = text.substr(0, static_cast<std::size_t>(width));
  card += cut;
  card.append(static_cast<std::size_t>(width) - cut.size(), ' ');
}

}  // namespace norvale
