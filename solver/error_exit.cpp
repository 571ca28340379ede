// The single fatal exit of the solver.
#include <ostream>

#include "solver.h"

Solver::Solver() = default;
Solver::~Solver() = default;

// Writes the reason once, as one line (control characters of names read from a
// file are shown as '?'), and unwinds to RunFromArguments.
void Solver::ErrorExit(const std::string& reason) {
    if (!errorReported) {
        errorReported = true;
        std::string line = reason;
        for (char& c : line)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
        Log() << "Solvra: error: " << line << '\n';
        Log().flush();
    }
    throw SolverExit{reason};
}
