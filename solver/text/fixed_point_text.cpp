// Fixed-point conversion by exact integer arithmetic (fixed_point_text.h), with
// the library's exact conversion for what lies outside its range.
#include "text/fixed_point_text.h"

#include <charconv>

// The switch turns the run-time count into a template argument, so each count from 0 to 9 gets its
// own fast path. Others must go to the exact conversion, because scaleAndRound asserts that range.
// Width 0 asks for no blanks.
char* writeFixed(char* out, double value, int decimals) {
    switch (decimals) {
        case 0: return writeFixedField<0>(out, value, 0);
        case 1: return writeFixedField<1>(out, value, 0);
        case 2: return writeFixedField<2>(out, value, 0);
        case 3: return writeFixedField<3>(out, value, 0);
        case 4: return writeFixedField<4>(out, value, 0);
        case 5: return writeFixedField<5>(out, value, 0);
        case 6: return writeFixedField<6>(out, value, 0);
        case 7: return writeFixedField<7>(out, value, 0);
        case 8: return writeFixedField<8>(out, value, 0);
        case 9: return writeFixedField<9>(out, value, 0);
        default: return fixed_point_text::writeFixedFieldExactly(out, value, 0, decimals);
    }
}

char* fixed_point_text::writeFixedFieldExactly(char* out, double value, int width, int decimals) {
    // With 9 places the longest text is 320 characters: a sign, 309 digits, the point and the
    // places.
    char text[400];
    const char* end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals).ptr;
    const int length = static_cast<int>(end - text);
    // Infinity in width 8 gives "inf" after 5 blanks; a text wider than the field is kept whole.
    const int pad = width > length ? width - length : 0;
    std::memset(out, ' ', static_cast<std::size_t>(pad));
    std::memcpy(out + pad, text, static_cast<std::size_t>(length));
    return out + pad + length;
}
