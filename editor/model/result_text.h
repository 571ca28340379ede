// Texts of the result labels, formatted the same whatever the process
// locale is.
#pragma once

#include <string>

namespace norvale {

// printf's "%.3g" in the C locale.
std::string FormatG3(double v);
// prefix + FormatG3(re) + ('+' when im >= 0, else '-') + "j" + FormatG3(|im|).
std::string ComplexText(const std::string& prefix, double re, double im);

}  // namespace norvale
