/*
 * Takes one line at a time from a stream under a length limit, then picks numbers and names off it
 * from left to right. The readers share one cursor, which a successful read moves past what it
 * took, so they must be called in the order of the fields. That cursor runs over the caller's own
 * string, which must stay alive and unchanged meanwhile. After a failed read, unreadField looks
 * around the cursor to explain it.
 */
#include "input/aux_record_fields.h"

#include <cctype>
#include <cmath>

#include "text/number_text.h"

namespace {

// The terminating null is not blank, so skipping blanks stops at the end of the line without a
// length check.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v' || c == '\n'; }

}  // namespace

LineRead readBoundedLine(std::istream& in, std::string& line, std::size_t maxLength) {
    line.clear();
    // Room for the longest line, a carriage return and one more character, which
    // tells a line that is too long.
    std::string buffer(maxLength + 3, '\0');
    in.getline(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    if (in.bad()) return LineRead::failed;
    const std::size_t got = static_cast<std::size_t>(in.gcount());
    if (got == 0 && in.eof()) return LineRead::end;
    const bool full = in.fail() && !in.eof();
    // gcount includes a line feed that was taken; a full buffer or the stream's end has none to
    // subtract. With maxLength 5, "abcde\r\n" counts 7, less the line feed 6, less the carriage
    // return 5, and is accepted.
    std::size_t length = full || in.eof() ? got : got - 1;  // less the line feed taken
    if (length > 0 && buffer[length - 1] == '\r') --length;
    if (full || length > maxLength) return LineRead::tooLong;
    line.assign(buffer.data(), length);
    return LineRead::line;
}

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
    double read = 0.0;
    std::size_t used = readLeadingReal(text + position, &read);
    if (used == 0) return false;
    if (!std::isfinite(read)) {
        sawNonFinite = true;
        return false;
    }
    *value = read;
    position += used;
    return true;
}

int RecordFields::readReals(double* values, int maxCount) {
    int count = 0;
    while (count < maxCount && readReal(&values[count])) ++count;
    return count;
}

std::string RecordFields::unreadField(bool* decimalComma) {
    *decimalComma = false;
    skipBlanks();
    if (text[position] == '\0') return "";
    std::size_t start = position;
    while (start > 0 && !isBlank(text[start - 1])) --start;
    std::size_t end = position;
    while (text[end] != '\0' && !isBlank(text[end])) ++end;
    const std::string field = "\"" + std::string(text + start, end - start) + "\"";
    // An earlier read took the front of this field and stopped inside it. For "1,942" it took the
    // 1, so start is 0 and position 1, and the digits on both sides mark a decimal comma.
    if (start < position) {
        *decimalComma = text[position] == ',' && std::isdigit(static_cast<unsigned char>(text[position - 1])) &&
                        std::isdigit(static_cast<unsigned char>(text[position + 1]));
        return field + (*decimalComma ? " has a decimal comma" : " is not one number");
    }
    double value = 0.0;
    // A field that converts from its first character to its last is reported as surplus, not as
    // bad text.
    if (readLeadingReal(text + start, &value) == end - start) return "the value " + field + " is one more than the record takes";
    return field + " is not a number";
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
    std::size_t start = ++position;
    while (text[position] != '\0' && text[position] != '"' && text[position] != '\'') ++position;
    name->assign(text + start, position - start);
    // Without a closing quote the cursor already stands on the terminating null and must not pass
    // it. An empty pair of quotes still counts as a name, an empty one.
    if (text[position] != '\0') ++position;  // the closing quote
    return true;
}
