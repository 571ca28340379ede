// Times the phases of one base-case run in process: case input (reading and
// completion), layout, the Newton-Raphson solve and the solution text. A case
// named *.cdf is read as IEEE Common Data Format, any other in the default
// card format.
// Usage: base_case_phases CASE [solver options...]
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "solver.h"
#include "sparse/sparse_matrix.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CASE [options...]\n", argv[0]);
        return 2;
    }
    const std::string file = argv[1];
    std::vector<std::string> words{"solvra"};
    if (file.size() > 4 && file.compare(file.size() - 4, 4, ".cdf") == 0) words.push_back("-I");
    for (int i = 2; i < argc; ++i) words.push_back(argv[i]);
    words.push_back(argv[1]);
    std::vector<char*> args;
    for (auto& w : words) args.push_back(w.data());
    args.push_back(nullptr);
    using Clock = std::chrono::steady_clock;
    auto ms = [](Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double, std::milli>(b - a).count();
    };
    Solver s;
    try {
        const auto t0 = Clock::now();
        s.SetArguments(static_cast<int>(words.size()), args.data());
        s.ReadModelSwitches();
        s.ReadNetwork(words.back());
        s.ReadNumericSettings();
        const auto t1 = Clock::now();
        s.NumberVariables();
        const auto t2 = Clock::now();
        const int result = s.SolveNewton(1, 0, 1, 1);
        const auto t3 = Clock::now();
        const std::string text = s.SolutionText();
        const auto t4 = Clock::now();
        std::printf("%d buses, %d unknowns, %zu matrix elements with fill, converged at iteration index %d\n",
                    s.busCount, s.jacobianOrder(), Solver::ElementCount(s.jacobian.get()), result);
        std::printf("read %.2f ms, layout %.2f ms, solve %.2f ms, solution text %.2f ms (%zu bytes)\n", ms(t0, t1),
                    ms(t1, t2), ms(t2, t3), ms(t3, t4), text.size());
    } catch (const SolverExit& exit) {
        std::fprintf(stderr, "failed: %s\n", exit.reason.c_str());
        return 1;
    }
    return 0;
}
