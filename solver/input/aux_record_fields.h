// Reading of the free-format records of the auxiliary files (-K, -V, -3): one
// record per line, fields separated by blanks, numbers in any decimal or
// exponent notation, read independently of the process locale.
#ifndef AUX_RECORD_FIELDS_H
#define AUX_RECORD_FIELDS_H

#include <cstddef>
#include <istream>
#include <string>

// What one bounded line read gave.
enum class LineRead { line, end, tooLong, failed };

// Reads the next line of `in` into `line`, without its line feed and without one
// trailing carriage return. A line of more than `maxLength` characters is not
// read on (tooLong); a read that fails on the way gives failed.
LineRead readBoundedLine(std::istream& in, std::string& line, std::size_t maxLength);

// A cursor over one record line. Each read skips the blanks before its field;
// a read that fails leaves the cursor where it was.
class RecordFields {
public:
    explicit RecordFields(const std::string& line) : text(line.c_str()), position(0) {}

    // A decimal integer.
    bool readInt(int* value);
    // A record name: one word, or, when it begins with a double quote or an
    // apostrophe, the text up to the next one of them or the line end (blanks
    // included; the closing quote is passed over). `quoted` tells which it was.
    bool readName(std::string* name, bool* quoted);
    // One word: a run of characters other than blanks.
    bool readWord(std::string* word);
    // A real number. An infinite or NaN value ("inf", "nan", "1e999") is no
    // number: the read fails and nonFinite() tells.
    bool readReal(double* value);
    // Reads up to `maxCount` reals into `values`; returns how many were read
    // (reading stops at the first field that is not a number).
    int readReals(double* values, int maxCount);
    // True when only blanks are left.
    bool atEnd();

    // The bus number and record name that open every record; false when either
    // is missing (the cursor is then of no further use).
    bool readKey(int* number, std::string* name);

    // For a warning: the field at the cursor that the reads stopped at, taken whole
    // when the cursor stands inside it, and why it was not read ("\"1,942\" has a
    // decimal comma", "\"MW\" is not a number"); empty when only blanks are left.
    // `decimalComma` tells whether a comma after digits stopped the reading.
    std::string unreadField(bool* decimalComma);

    // Whether a real read so far was infinite or NaN.
    bool nonFinite() const { return sawNonFinite; }

private:
    void skipBlanks();
    const char* text;
    std::size_t position;
    bool sawNonFinite = false;
};

#endif
