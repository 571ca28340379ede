/*
 * Builds label numbers with three significant digits, singly or as complex pairs.
 */
#include "result_text.h"

#include <charconv>
#include <cmath>

namespace norvale {

std::string FormatG3(double v) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, 3);
  return std::string(buffer, result.ptr);
}

std::string ComplexText(const std::string& prefix, double re, double im) {
  // For 1.5 and -0.25 the prefix is followed by 1.5-j0.25.
  return prefix + FormatG3(re) + (im >= 0 ? '+' : '-') + "j" + FormatG3(std::fabs(im));
}

}  // namespace norvale
