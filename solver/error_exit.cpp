#include <iostream>

#include "solver.h"

Solver::Solver() = default;
Solver::~Solver() = default;

std::ostream& Solver::Log() {
    if (logFile && logFile->is_open()) return *logFile;
    return std::cerr;
}

void Solver::ErrorExit(const std::string& reason) {
    if (!errorReported) {
        errorReported = true;
        Log() << "Solvra: error: " << reason << '\n';
        Log().flush();
    }
    throw SolverExit{reason};
}
