// Locale-independent reading of numbers from text. The host process may run
// under a locale with a decimal comma; case files and options never do.
#ifndef NUMBER_TEXT_H
#define NUMBER_TEXT_H

#include <cstddef>
#include <string>

// Reads a real at the start of `text` the way a C floating-point conversion in
// the "C" locale does (leading blanks, sign, digits, point, exponent, inf, nan).
// Returns the number of characters consumed, 0 when no number starts there.
std::size_t readLeadingReal(const char* text, double* value);

// Reads a decimal integer at the start of `text` (leading blanks, sign, digits);
// stops at the first character that does not fit; saturates at the int range.
// Returns the number of characters consumed, 0 when no integer starts there.
std::size_t readLeadingInt(const char* text, int* value);

// Formats like printf("%.*f") / ("%.*e") / ("%.*g") in the "C" locale.
std::string formatFixed(double value, int decimals);

// Lambda with at least seven significant digits, so that a nose or a turn
// below 1 can be bracketed from it as closely as one above: six decimals, and
// one more for every decade below 1.
std::string lambdaText(double value);

#endif
