// Case input: opens the case file, lets the reader chosen by the options fill a
// new Network, completes it, and turns collected completion problems into one
// reason for the error exit.
#include <cstring>
#include <memory>
#include <string>

#include "solver.h"

namespace {

// Longest line a case file may hold; a longer one is rejected, not read on.
constexpr std::size_t kMaxCaseLine = 1 << 20;
// The case file is read in pieces of this many bytes.
constexpr std::size_t kCasePiece = 1 << 16;
// Problems listed in one reason; the rest are counted.
constexpr std::size_t kMaxListedProblems = 20;

// Reads the next piece of caseFile into caseText (what was taken of it is
// dropped). False at the end of the file; a failed read ends the run.
bool readCaseText(Solver& solver) {
    solver.caseText.resize(kCasePiece);
    solver.caseTextTaken = 0;
    solver.caseFile.read(solver.caseText.data(), static_cast<std::streamsize>(kCasePiece));
    if (solver.caseFile.bad()) {
        solver.caseText.clear();
        ++solver.caseLineNumber;
        solver.CaseError("read failed");
    }
    solver.caseText.resize(static_cast<std::size_t>(solver.caseFile.gcount()));
    return !solver.caseText.empty();
}

}  // namespace

// Reads and completes the case named `name` into `network`. Ends the run with a
// reason for a missing file, a rejected card or any completion problem.
void Solver::ReadNetwork(const std::string& name) {
    // ---- open the case and make an empty network ----
    caseFileName = name;
    caseLineNumber = 0;
    caseFile = OpenInputFile(name, "case file");
    caseText.clear();
    caseTextTaken = 0;
    network = std::make_unique<Network>();
    network->titles[0].clear();

    // ---- reset the counts ----
    busCount = 0;
    dcConverterCount = 0;
    branchCount = 0;
    dcLineCount = 0;
    statcomCount = 0;
    svcCount = 0;
    tcscUnknownCount = 0;
    tcscCount = 0;
    voltageControlCount = 0;
    slackCount = 0;
    areaCount = 0;
    ltcCount = 0;
    flowRegulatorCount = 0;
    switchedShuntCount = 0;
    zBusCount = 0;
    inputError = 0;
    inputProblems.clear();
    cardNamedBuses.clear();
    reactiveSharing = HasOption('#');

    // ---- read with the chosen format ----
    if (HasOption('I'))
        ReadIeeeCdfFile();
    else if (HasOption('6'))
        ReadColumn80CardFile();
    else
        ReadDefaultCardFile();
    if (caseFile.is_open()) caseFile.close();
    std::string().swap(caseText);  // the text read ahead goes with the file
    caseTextTaken = 0;

    // ---- complete ----
    CompleteNetwork();
    EndRunOnInputErrors();
}

// Reads the next line of caseFile into `line` without its line end; false at
// the end. What was read ahead stays in caseText from caseTextTaken on, emptied
// whenever caseFile is found closed.
bool Solver::ReadCaseLine(std::string& line) {
    line.clear();
    if (!caseFile.is_open() || caseFile.rdbuf() == nullptr) {
        caseText.clear();
        caseTextTaken = 0;
        return false;
    }
    // The line is taken from the text read ahead, in one move per piece it
    // lies in; a line longer than kMaxCaseLine is refused as it grows.
    bool any = false;
    for (;;) {
        if (caseTextTaken >= caseText.size() && !readCaseText(*this)) break;
        const char* begin = caseText.data() + caseTextTaken;
        const std::size_t left = caseText.size() - caseTextTaken;
        const char* feed = static_cast<const char*>(std::memchr(begin, '\n', left));
        const std::size_t stored = feed != nullptr ? static_cast<std::size_t>(feed - begin) : left;
        any = true;
        if (line.size() + stored > kMaxCaseLine) {
            ++caseLineNumber;
            CaseError("line longer than " + std::to_string(kMaxCaseLine) + " characters");
        }
        line.append(begin, stored);
        caseTextTaken += stored;
        if (feed != nullptr) {
            ++caseTextTaken;  // the line feed
            break;
        }
    }
    if (!any) return false;
    ++caseLineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

// Ends the run with "<case file>:<line>: <what>".
void Solver::CaseError(const std::string& what) {
    ErrorExit(caseFileName + ":" + std::to_string(caseLineNumber) + ": " + what);
}

void Solver::InputError(const std::string& problem) {
    inputError = 1;
    inputProblems.push_back(problem);
}

void Solver::EndRunOnInputErrors() {
    if (inputError == 0) return;
    std::string reason = caseFileName + ": ";
    reason += inputProblems.size() == 1 ? "1 problem in the network: "
                                        : std::to_string(inputProblems.size()) + " problems in the network: ";
    for (std::size_t k = 0; k < inputProblems.size() && k < kMaxListedProblems; ++k) {
        if (k > 0) reason += "; ";
        reason += inputProblems[k];
    }
    if (inputProblems.size() > kMaxListedProblems)
        reason += "; and " + std::to_string(inputProblems.size() - kMaxListedProblems) + " more";
    ErrorExit(reason);
}
