// Tests on the short text codes of buses, branches and devices. A code is tested
// either as a whole (==) or by whether it contains any letter of a set; a comma
// in a set is an ordinary member of it.
#ifndef TYPE_CODES_H
#define TYPE_CODES_H

#include <string>
#include <string_view>

// True when at least one character of `code` occurs in `letters`. Both are a
// few characters long, so a plain double loop beats a library search.
inline bool hasAnyLetter(std::string_view code, std::string_view letters) {
    for (const char c : code)
        for (const char letter : letters)
            if (c == letter) return true;
    return false;
}

#endif
