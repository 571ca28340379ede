// Fast fixed-point formatting of the solution file's numbers, exactly as a C
// "%.*f" conversion in the "C" locale writes them.
#ifndef FIXED_POINT_TEXT_H
#define FIXED_POINT_TEXT_H

// Writes `value` with `decimals` places after the point (the exact binary value
// rounded half to even, a minus sign whenever the sign bit is set) and returns
// the end of the text. `out` must hold 400 characters (what lies past the end
// of the text may be overwritten); no terminator is written.
char* writeFixed(char* out, double value, int decimals);

#endif
