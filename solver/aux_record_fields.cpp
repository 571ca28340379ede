/*
 * Takes record lines from a stream and splits text into blank-separated fields. The field reads
 * share one position, which moves past the blanks and whatever was taken, so fields are read in
 * the order they stand. A single-field read that finds nothing leaves it on the next non-blank
 * character.
 */
#include "aux_record_fields.h"

#include "number_text.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v' || c == '\n'; }

}  // namespace

bool readWholeLine(std::istream& in, std::string& line) {
    if (!std::getline(in, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

// An empty line counts as a record; only a capital C in the first column skips a line.
bool readRecordLine(std::istream& in, std::string& line) {
    while (readWholeLine(in, line))
        if (line.empty() || line[0] != 'C') return true;
    return false;
}

// If the name is missing, the number has already been stored and passed.
bool RecordFields::readKey(int* number, std::string* name) {
    bool quoted = false;
    return readInt(number) && readName(name, &quoted);
}

void RecordFields::skipBlanks() {
    while (isBlank(text[position])) ++position;
}

bool RecordFields::atEnd() {
    skipBlanks();
    return text[position] == '\0';
}

bool RecordFields::readInt(int* value) {
    skipBlanks();
    std::size_t used = readLeadingInt(text + position, value);
    position += used;
    return used != 0;
}

bool RecordFields::readReal(double* value) {
    skipBlanks();
    std::size_t used = readLeadingReal(text + position, value);
    position += used;
    return used != 0;
}

int RecordFields::readReals(double* values, int maxCount) {
    int count = 0;
    while (count < maxCount && readReal(&values[count])) ++count;
    return count;
}

bool RecordFields::readWord(std::string* word) {
    skipBlanks();
    std::size_t start = position;
    while (text[position] != '\0' && !isBlank(text[position])) ++position;
    if (position == start) return false;
    word->assign(text + start, position - start);
    return true;
}

bool RecordFields::readName(std::string* name, bool* quoted) {
    skipBlanks();
    char first = text[position];
    if (first != '"' && first != '\'') {
        *quoted = false;
        return readWord(name);
    }
    *quoted = true;
    // Either quote character ends the name, whichever opened it: 'a"b' gives a. Empty quotes give
    // an empty name and still succeed.
    std::size_t start = ++position;
    while (text[position] != '\0' && text[position] != '"' && text[position] != '\'') ++position;
    name->assign(text + start, position - start);
    if (text[position] != '\0') ++position;  // the closing quote
    return true;
}
