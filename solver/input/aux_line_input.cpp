// Line input of the auxiliary files (-K, -V, -3, -D) and of the column-80
// supplementary file (-6): bounded lines, counted for the reasons, a failed read
// reported rather than taken for the end of the file, and the checks on the
// numbers their records carry.
#include <cerrno>
#include <cmath>
#include <cstring>

#include "input/aux_record_fields.h"
#include "text/number_text.h"
#include "solver.h"

namespace {

// Ends the run with "file:line: what" for the line read last.
[[noreturn]] void auxError(Solver& solver, const Solver::AuxInput& input, const std::string& what) {
    solver.ErrorExit(input.fileName + ":" + std::to_string(input.lineNumber) + ": " + what);
}

}  // namespace

// Opens `fileName` for reading as one auxiliary input, its lines counted from
// 0; an empty name or a failed open ends the run.
Solver::AuxInput Solver::OpenAuxInput(const std::string& fileName, const char* role) {
    AuxInput input;
    input.in = OpenInputFile(fileName, role);
    input.fileName = fileName;
    return input;
}

// The next line without its line end, counted; false at the end of the file.
// A line longer than kMaxAuxLine or a failed read ends the run with file:line.
bool Solver::ReadAuxLine(AuxInput& input, std::string& line) {
    errno = 0;
    const LineRead read = readBoundedLine(input.in, line, kMaxAuxLine);
    if (read == LineRead::end) return false;
    ++input.lineNumber;
    if (read == LineRead::tooLong)
        auxError(*this, input, "line longer than " + std::to_string(kMaxAuxLine) + " characters");
    if (read == LineRead::failed) {
        const int cause = errno;
        auxError(*this, input,
                 std::string("read failed") + (cause != 0 ? std::string(": ") + std::strerror(cause) : ""));
    }
    return true;
}

// As ReadAuxLine, passing over the comment lines (first character 'C').
bool Solver::ReadAuxRecordLine(AuxInput& input, std::string& line) {
    while (ReadAuxLine(input, line))
        if (line.empty() || line[0] != 'C') return true;
    return false;
}

// Ends the run when a number read from the present record was not finite.
void Solver::CheckRecordNumbers(const AuxInput& input, const RecordFields& fields) {
    if (fields.nonFinite()) auxError(*this, input, "a value is not a finite number (inf or nan)");
}

// The bus number and name that open a record. False for a blank line, and for
// a line that does not begin with them, which is warned of as passed over.
bool Solver::ReadRecordKey(const AuxInput& input, RecordFields& fields, int* number, std::string* name) {
    if (fields.atEnd()) return false;
    if (fields.readKey(number, name)) return true;
    Warn(input.fileName + ":" + std::to_string(input.lineNumber) +
         ": the line does not begin with a bus number and a name; it is passed over");
    return false;
}

// After `count` values of a record were read, of which it needs `needed`, with
// `passedOver` whether the reader skips the record: a warning "file:line: what
// was not read; what became of the record (`part`, the record or a part of
// it)", unless the record was used and wholly read.
void Solver::WarnOfRecordNotWhollyRead(const AuxInput& input, RecordFields& fields, int count, int needed,
                                       bool passedOver, const char* part) {
    bool decimalComma = false;
    std::string what = fields.unreadField(&decimalComma);
    if (!passedOver && what.empty()) return;
    std::string outcome;
    if (!passedOver)
        outcome = decimalComma ? "the record is read up to the comma" : "the record is read up to it";
    else if (count < needed)
        outcome = std::string(part) + " gives " + std::to_string(count) + " of the " + std::to_string(needed) +
                  " values it needs and is passed over";
    else
        outcome = std::string(part) + " gives more than the " + std::to_string(needed) +
                  " values it takes and is passed over";
    if (passedOver && count > needed) what.clear();
    Warn(input.fileName + ":" + std::to_string(input.lineNumber) + ": " + (what.empty() ? "" : what + "; ") + outcome);
}

// Ends the run when a load exponent lies outside [-kMaxLoadExponent, kMaxLoadExponent].
void Solver::CheckLoadExponent(const AuxInput& input, double exponent, const char* which) {
    if (std::isfinite(exponent) && std::fabs(exponent) <= kMaxLoadExponent) return;
    auxError(*this, input,
             std::string(which) + " load exponent " + formatFixed(exponent, 2) + " outside [-" +
                 formatFixed(kMaxLoadExponent, 0) + ", " + formatFixed(kMaxLoadExponent, 0) +
                 "] (columns after its digits, blank or past the line end, count as zeros)");
}
