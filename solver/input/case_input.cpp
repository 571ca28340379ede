// Case input: opens the case file, lets the reader chosen by the options fill a
// new Network, completes it, and turns collected completion problems into one
// reason for the error exit.
#include <memory>
#include <string>

#include "solver.h"

namespace {

// Longest line a case file may hold; a longer one is rejected, not read on.
constexpr std::size_t kMaxCaseLine = 1 << 20;
// Problems listed in one reason; the rest are counted.
constexpr std::size_t kMaxListedProblems = 20;

}  // namespace

// Reads and completes the case named `name` into `network`. Ends the run with a
// reason for a missing file, a rejected card or any completion problem.
void Solver::ReadNetwork(const std::string& name) {
    // ---- open the case and make an empty network ----
    caseFileName = name;
    caseLineNumber = 0;
    caseFile = OpenInputFile(name, "case file");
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
    deviceNamedBuses.clear();
    reactiveSharing = HasOption('#');

    // ---- read with the chosen format ----
    if (HasOption('I'))
        ReadIeeeCdfFile();
    else if (HasOption('6'))
        ReadColumn80CardFile();
    else
        ReadDefaultCardFile();
    if (caseFile.is_open()) caseFile.close();

    // ---- complete ----
    CompleteNetwork();
    EndRunOnInputErrors();
}

bool Solver::ReadCaseLine(std::string& line) {
    line.clear();
    if (!caseFile.is_open() || caseFile.rdbuf() == nullptr) return false;
    // Pieces of at most one buffer each; a piece that fills the buffer leaves
    // the rest of the line for the next one.
    char piece[4096];
    bool any = false;
    for (;;) {
        caseFile.getline(piece, sizeof piece);
        if (caseFile.bad()) {
            ++caseLineNumber;
            CaseError("read failed");
        }
        const std::size_t got = static_cast<std::size_t>(caseFile.gcount());
        const bool full = caseFile.fail() && !caseFile.eof() && got == sizeof piece - 1;
        const bool ended = !full && !caseFile.eof() && !caseFile.fail();  // the line feed was taken
        const std::size_t stored = ended ? got - 1 : got;
        if (got > 0) any = true;
        if (line.size() + stored > kMaxCaseLine) {
            ++caseLineNumber;
            CaseError("line longer than " + std::to_string(kMaxCaseLine) + " characters");
        }
        line.append(piece, stored);
        if (full) {
            caseFile.clear();
            continue;
        }
        break;
    }
    if (!any) return false;
    ++caseLineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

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
