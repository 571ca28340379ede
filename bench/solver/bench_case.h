// A case set up as a solvra run sets it up before its first Newton step, for
// the benchmarks that time the solver's parts on a real Jacobian.
#ifndef BENCH_SOLVER_BENCH_CASE_H
#define BENCH_SOLVER_BENCH_CASE_H

#include <string>
#include <vector>

#include "solver.h"
#include "sparse/sparse_matrix.h"

// The solvra argument words of `file` with `options` (-I implied for a file
// ending in .cdf) and the pointers into them that the solver keeps: both
// must outlive the solver that reads them.
struct BenchArguments {
    std::vector<std::string> words;
    std::vector<char*> argv;

    BenchArguments(const char* program, const std::string& file, const std::vector<std::string>& options) {
        words.push_back(program);
        const bool cdf = file.size() > 4 && file.compare(file.size() - 4, 4, ".cdf") == 0;
        if (cdf) words.push_back("-I");
        words.insert(words.end(), options.begin(), options.end());
        words.push_back(file);
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
    }
};

// Reads the case, its settings and auxiliary files, initialises the devices,
// numbers the unknowns and assembles the Jacobian at the starting point into
// s.jacobian (maps set, nothing ordered yet), which it returns. Throws
// SolverExit as the run would.
inline SparseMatrix* AssembleBenchCase(Solver& s, BenchArguments& arguments, const std::string& file,
                                       int* status) {
    s.SetArguments(int(arguments.words.size()), arguments.argv.data());
    s.ReadModelSwitches();
    s.ReadNetwork(file);
    s.ReadNumericSettings();
    s.ReadAuxFiles();
    s.InitDcLinks();
    s.InitSvcs();
    s.InitTcscs();
    s.InitStatcoms();
    s.NumberVariables();
    SparseMatrix* m = s.jacobian.get();
    s.rowMap = s.rowToStep.get();
    s.columnMap = s.columnToStep.get();
    s.RestartAssemblyTrace(m);
    s.AssembleEquations(status, 1);
    return m;
}

#endif
