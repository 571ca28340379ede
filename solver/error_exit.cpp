// The single fatal exit of the solver, and the warning lines of the log.
#include <ostream>

#include "solver.h"
#include "sparse/sparse_matrix.h"

Solver::Solver() = default;
Solver::~Solver() = default;

namespace {

// `text` with its control characters (of names and values read from a file or an
// option) shown as '?', so that it stays one line of the log.
std::string oneLine(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return text;
}

}  // namespace

// Ends the run: writes "Solvra: error: <reason>" once, as one line, to the log
// stream and unwinds to RunFromArguments, which returns 0. Never returns.
void Solver::ErrorExit(const std::string& reason) {
    if (!errorReported) {
        errorReported = true;
        Log() << "Solvra: error: " << oneLine(reason) << '\n';
        Log().flush();
    }
    throw SolverExit{reason};
}

// Writes "Solvra: warning: <what>" as one line on the log stream (control
// characters shown as '?'); the run goes on.
void Solver::Warn(const std::string& what) {
    Log() << "Solvra: warning: " << oneLine(what) << '\n';
    Log().flush();
}
