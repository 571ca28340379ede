// The single fatal exit of the solver and the run's log stream.
#include <iostream>

#include "solver.h"
#include "sparse/sparse_matrix.h"

Solver::Solver() = default;
Solver::~Solver() = default;

std::ostream& Solver::Log() {
    if (logFile && logFile->is_open()) return *logFile;
    return std::cerr;
}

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
