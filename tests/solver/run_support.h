// Test support: a solver run driven step by step in the test's process, so that
// the solved records can be inspected before the run releases them, and small
// file helpers.
#ifndef RUN_SUPPORT_H
#define RUN_SUPPORT_H

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "solver.h"
#include "sparse/sparse_matrix.h"
#include "solver_test_support.h"

namespace testing_support {

// Runs the driver's steps up to the equation layout for `options` and `casePath`,
// then solves on demand. Failures throw SolverExit, as in the library.
struct InProcessRun {
    Words words;
    Solver solver;
    InProcessRun(const std::string& casePath, std::vector<std::string> options)
        : words([&] {
              std::vector<std::string> w{"solvra"};
              w.insert(w.end(), options.begin(), options.end());
              w.push_back(casePath);
              return w;
          }()) {}
    // Options, case, settings, devices and layout.
    void prepare() {
        solver.SetArguments(words.argc(), words.argv.data());
        solver.ReadModelSwitches();
        solver.ReadNetwork(words.words.back());
        solver.ReadNumericSettings();
        solver.lambda = 0.0;
        solver.dcReactanceFactor = 3.0 / Solver::kPi;
        solver.dcVoltageFactor = 3.0 * std::sqrt(2.0) / Solver::kPi;
        solver.InitDcLinks();
        solver.InitSvcs();
        solver.InitTcscs();
        solver.InitStatcoms();
        solver.NumberVariables();
    }
    // The base-case solve; the result of SolveNewton.
    int solve() {
        prepare();
        return solver.SolveNewton(1, 0, 1, 1);
    }
    Bus* bus(int number) { return findBus(*solver.network, number); }
};

inline void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A fresh file name in the temporary directory for this test.
inline std::filesystem::path tempPath(const std::string& name) {
    auto path = std::filesystem::temp_directory_path() /
                ("solvra_test_" + std::to_string(getpid()) + "_" + name);
    std::filesystem::remove(path);
    return path;
}

}  // namespace testing_support

#endif
