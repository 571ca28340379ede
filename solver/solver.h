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
#include <optional>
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
    // Access to the argument vector. Scanning starts at the second word; an option
    // word is "-" + letter + text; the first word with a letter wins.
    void SetArguments(int argc, char** argv);
    int HasOption(char letter) const;
    // Text after the letter (empty when nothing follows), null when absent.
    const char* OptionText(char letter) const;
    // Absent or unreadable: the default, unclamped; else the integer clamped to [lo, hi].
    int IntOption(char letter, int defaultValue, int lo, int hi) const;
    // Absent: *value keeps its preset. Present: read the real (an unreadable text keeps
    // the preset), then clamp: not at least lo (NaN included) becomes lo, above hi becomes hi.
    void DoubleOption(char letter, double* value, double lo, double hi) const;
    static int IsEmptyText(const char* text);
    // The k-th positional word (1-based) without a leading ">", or nothing.
    std::optional<std::string> PositionalArgument(int k) const;
    // Opens a file for reading; an empty name or a failed open ends the run with a reason.
    std::ifstream OpenInputFile(const std::string& name, const char* role);
    // Opens a file for writing. An empty name gives standard output (flushed, never
    // closed); a non-empty name that cannot be created ends the run with a reason.
    class OutputFile {
    public:
        std::ostream& stream() { return file ? *file : *standardOutput; }
        bool isStandardOutput() const { return !file; }
        void finish();  // flushes; closes an owned file
        ~OutputFile();
        OutputFile(OutputFile&&) noexcept = default;
        OutputFile& operator=(OutputFile&&) noexcept = default;
    private:
        friend class Solver;
        OutputFile() = default;
        std::unique_ptr<std::ofstream> file;
        std::ostream* standardOutput = nullptr;
    };
    OutputFile OpenOutputFile(const std::string& name, const char* role);

    // ---- Settings taken from the options (run_driver.cpp) ---------------------------
    double pivotThreshold = 0.01;  // relative pivot threshold of the factorization (-F)

    // ---- Network records, readers and completion ----------------------------------

    // ---- Equation layout ------------------------------------------------------------

    // ---- Sparse package (sparse_*.cpp) -----------------------------------------------

    // ---- Network equations, steps and Newton loop ---------------------------------

    // ---- Limits -----------------------------------------------------------------------

    // ---- Output stage -------------------------------------------------------------------

    int argumentCount = 0;
    char** arguments = nullptr;

private:
    std::unique_ptr<std::ofstream> logFile;
    bool errorReported = false;
};

#endif
