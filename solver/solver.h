// The per-call solver object. Every routine of the solver and of the analyses
// is a member of Solver; each concern defines its members in its own file
// (options.cpp, run_driver.cpp, ieee_cdf_reader.cpp, sparse_factor.cpp, ...).
// One object lives for exactly one call of fnSolvra and owns everything the
// run allocates, so a run ending through ErrorExit releases all of it.
#ifndef SOLVER_H
#define SOLVER_H

#include <fstream>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "solver_error.h"

class Solver {
public:
    Solver();
    virtual ~Solver();
    Solver(const Solver&) = delete;
    Solver& operator=(const Solver&) = delete;

    // ---- Entry, error exit and log (run_driver.cpp, error_exit.cpp) ------------
    // Runs one invocation; 1 when the analysis reached its output stage, else 0.
    int RunFromArguments(int argc, char** argv);
    // Ends the run: writes "Solvra: error: <reason>" once to the log stream and
    // unwinds to RunFromArguments, which returns 0. Never returns.
    [[noreturn]] void ErrorExit(const std::string& reason);
    // The run's log stream: standard error, or the -l file.
    std::ostream& Log();

    // ---- Options (options.cpp) ---------------------------------------------------

    // ---- Network records, readers and completion ----------------------------------

    // ---- Equation layout ------------------------------------------------------------

    // ---- Sparse package (sparse_*.cpp) -----------------------------------------------

    // ---- Network equations, steps and Newton loop ---------------------------------

    // ---- Limits -----------------------------------------------------------------------

    // ---- Output stage -------------------------------------------------------------------

private:
    std::unique_ptr<std::ofstream> logFile;
    bool errorReported = false;
};

#endif
