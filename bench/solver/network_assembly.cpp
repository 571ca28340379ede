// Times the network equations alone (AssembleNetworkEquations) on a case, with
// the Jacobian into the ordered matrix and mismatch-only, the way a
// continuation calls them: every call at a state the one before did not see
// (the angles alternate between two sets) and with the caches emptied before
// it (a buffer the size of a factorization's working set is walked), so that
// each call meets its records in memory as it does after a refactorization.
//
// Usage: network_assembly [--calls N] [--evict MB] CASE [-- solver options]
// The solver options (for example -n -N) are those of solvra; -I is implied
// for files ending in .cdf. Prints the median and the range of N calls each.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "solver.h"
#include "sparse/sparse_matrix.h"
#include "bench_case.h"

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// Reads every line of `buffer` once, so that what a call reads afterwards
// comes from memory.
double evict(std::vector<double>& buffer) {
    double sum = 0.0;
    for (std::size_t k = 0; k < buffer.size(); k += 8) {
        buffer[k] += 1.0;
        sum += buffer[k];
    }
    return sum;
}

int run(const std::string& file, const std::vector<std::string>& options, int calls, std::size_t evictMb) {
    BenchArguments arguments("network_assembly", file, options);
    Solver s;
    try {
        int status = 0;
        SparseMatrix* m = AssembleBenchCase(s, arguments, file, &status);
        s.SortElementLists(m);
        if (s.OrderAndFactor(m, s.pivotThreshold, s.rowBlocks.get(), s.columnBlocks.get(), s.rowToStep.get(),
                             s.columnToStep.get(), s.stepToRow.get(), s.stepToColumn.get())) {
            std::fprintf(stderr, "%s: singular Jacobian\n", file.c_str());
            return 1;
        }
        // Two sets of angles, so that no call finds the angle differences of the call before.
        std::vector<double> first, second;
        for (const Bus* k = s.network->busList; k; k = k->next) {
            first.push_back(k->angle);
            second.push_back(k->angle + 1e-3 * double(k->index % 7 + 1));
        }
        auto setAngles = [&](const std::vector<double>& angles) {
            std::size_t p = 0;
            for (Bus* k = s.network->busList; k; k = k->next) k->angle = angles[p++];
        };
        std::vector<double> buffer(evictMb * 1024 * 1024 / sizeof(double), 0.0);
        double sink = 0.0;
        std::vector<double> withJacobian, alone;
        for (int c = 0; c < 2 * calls; ++c) {
            setAngles(c % 2 ? second : first);
            const bool jacobian = (c / 2) % 2 == 0;
            if (jacobian) s.ZeroMatrixValues(m);
            sink += evict(buffer);
            const auto t0 = std::chrono::steady_clock::now();
            s.RestartAssemblyTrace(m);
            s.AssembleNetworkEquations(m, &status, 1, jacobian ? 1 : 0, 0);
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            (jacobian ? withJacobian : alone).push_back(ms);
        }
        auto line = [](const char* what, const std::vector<double>& v) {
            std::printf("  %-14s median %7.3f ms (%.3f to %.3f), %zu calls\n", what, median(v),
                        *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()), v.size());
        };
        std::printf("%s: %d buses, %d branches (evicted %zu MB before each call; %g)\n", file.c_str(), s.busCount,
                    s.branchCount, evictMb, sink > 0.0 ? 1.0 : 0.0);
        line("Jacobian", withJacobian);
        line("mismatch only", alone);
    } catch (const SolverExit& exit) {
        std::fprintf(stderr, "%s: %s\n", file.c_str(), exit.reason.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string file;
    std::vector<std::string> options;
    int calls = 20;
    std::size_t evictMb = 64;
    bool solverOptions = false;
    for (int k = 1; k < argc; ++k) {
        const std::string a = argv[k];
        if (solverOptions)
            options.push_back(a);
        else if (a == "--")
            solverOptions = true;
        else if (a == "--calls" && k + 1 < argc)
            calls = std::max(1, std::atoi(argv[++k]));
        else if (a == "--evict" && k + 1 < argc)
            evictMb = std::size_t(std::max(0, std::atoi(argv[++k])));
        else
            file = a;
    }
    if (file.empty()) {
        std::fprintf(stderr, "usage: %s [--calls N] [--evict MB] CASE [-- solver options]\n", argv[0]);
        return 2;
    }
    return run(file, options, calls, evictMb);
}
