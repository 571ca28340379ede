// Arithmetic of the sparse LU package on the real Jacobian of a case: reads the
// case with the solver's reader, assembles the Jacobian at the starting point,
// orders and factors it as the Newton loop does, and reports the factors'
// size and multiply-subtract operations: in total, per bus, and the share
// carried by the last pivot steps (the dense tail of the factorization).
//
// With --refactor R it then times R rounds of what a kept order repeats:
// zero the values, reassemble, RefactorMatrix, SolveFactored (median and best
// of each of the last two).
//
// Usage: jacobian_work [--tail K]... [--refactor R] CASE... [-- solver options]
// The solver options (for example -n) are those of solvra; -I is implied for
// files ending in .cdf. The default tails are 100, 300 and 500 steps.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "solver.h"
#include "sparse/sparse_matrix.h"
#include "bench_case.h"

namespace {

struct Work {
    std::size_t before = 0, after = 0, lower = 0, upper = 0;
    double total = 0.0;
    std::vector<double> perStep;  // multiply-subtracts of each pivot step
    std::vector<double> perRow;   // multiply-subtracts of each row of the refactorization
    std::vector<int> rowLength;   // entries of each factored row's upper part, pivot included
};

// Counts the arithmetic of the factors in step numbering: eliminating row i
// by an earlier row k costs one multiply-subtract per entry of row k's upper
// part; pivot step k does that for every row with an entry in its column.
Work factorWork(const SparseMatrix* m) {
    Work w;
    const int n = m->rows;
    std::vector<std::size_t> upperLength(std::size_t(n) + 1, 0);
    for (int i = 1; i <= n; ++i)
        for (const SparseElement* e = m->rowHeads[std::size_t(i)]; e; e = e->nextInRow)
            if (e->column > i) ++upperLength[std::size_t(i)];
    w.perStep.assign(std::size_t(n) + 1, 0.0);
    w.perRow.assign(std::size_t(n) + 1, 0.0);
    w.rowLength.assign(std::size_t(n) + 1, 0);
    for (int i = 1; i <= n; ++i)
        for (const SparseElement* e = m->rowHeads[std::size_t(i)]; e; e = e->nextInRow) {
            ++w.after;
            if (e->column >= i) ++w.rowLength[std::size_t(i)];
            if (e->column < i) {
                ++w.lower;
                const double ops = double(upperLength[std::size_t(e->column)]);
                w.perStep[std::size_t(e->column)] += ops;
                w.perRow[std::size_t(i)] += ops;
                w.total += ops;
            } else if (e->column > i) {
                ++w.upper;
            }
        }
    return w;
}

std::size_t elementCount(const SparseMatrix* m) {
    std::size_t count = 0;
    for (int i = 1; i <= m->rows; ++i)
        for (const SparseElement* e = m->rowHeads[std::size_t(i)]; e; e = e->nextInRow) ++count;
    return count;
}

double tailShare(const std::vector<double>& parts, int n, int tail, double total) {
    double sum = 0.0;
    for (int k = std::max(1, n - tail + 1); k <= n; ++k) sum += parts[std::size_t(k)];
    return total > 0.0 ? sum / total : 0.0;
}

double milliseconds(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The median and the best of `times` (sorted on return).
void printTimes(const char* name, std::vector<double>& times) {
    std::sort(times.begin(), times.end());
    std::printf("  %s: median %.3f ms, best %.3f ms (%zu rounds)\n", name, times[times.size() / 2], times.front(),
                times.size());
}

// The processor time of this thread, in milliseconds: on a loaded machine the
// time the thread waits for a processor stays out of the kernels' figures.
double threadMilliseconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

// Rounds of zeroing, reassembly, refactorization and one solve in the kept
// order (processor time of each).
int timeRefactorization(Solver& s, SparseMatrix* m, int rounds) {
    std::vector<double> refactor, solve;
    std::vector<double> x(std::size_t(m->rows) + 1);
    for (int r = 0; r < rounds; ++r) {
        int status = 0;
        s.ZeroMatrixValues(m);
        s.AssembleEquations(&status, 1);
        const double t0 = threadMilliseconds();
        if (s.RefactorMatrix(m) != 0) {
            std::fprintf(stderr, "  refactorization asks for a new order\n");
            return 1;
        }
        const double t1 = threadMilliseconds();
        for (std::size_t i = 1; i < x.size(); ++i) x[i] = s.mismatch[i];
        s.SolveFactored(m, x.data(), s.stepToRow.get(), s.columnToStep.get());
        const double t2 = threadMilliseconds();
        refactor.push_back(t1 - t0);
        solve.push_back(t2 - t1);
    }
    printTimes("RefactorMatrix", refactor);
    printTimes("SolveFactored", solve);
    return 0;
}

int runCase(const std::string& file, const std::vector<std::string>& options, const std::vector<int>& tails,
            int rounds) {
    BenchArguments arguments("solvra", file, options);
    Solver s;
    try {
        int status = 0;
        SparseMatrix* m = AssembleBenchCase(s, arguments, file, &status);
        Work w;
        w.before = elementCount(m);
        s.SortElementLists(m);
        const auto t0 = std::chrono::steady_clock::now();
        if (s.OrderAndFactor(m, s.pivotThreshold, s.rowBlocks.get(), s.columnBlocks.get(), s.rowToStep.get(),
                             s.columnToStep.get(), s.stepToRow.get(), s.stepToColumn.get())) {
            std::fprintf(stderr, "%s: singular Jacobian\n", file.c_str());
            return 1;
        }
        const double orderMs = milliseconds(t0, std::chrono::steady_clock::now());
        s.SortElementLists(m);
        const std::size_t before = w.before;
        w = factorWork(m);
        w.before = before;
        const int n = m->rows;
        std::printf("%s: %d buses, %d branches, order %d\n", file.c_str(), s.busCount, s.branchCount, n);
        std::printf("  elements %zu -> %zu (fill %.2f; L %zu, U %zu); OrderAndFactor %.1f ms\n", w.before, w.after,
                    double(w.after) / double(w.before), w.lower, w.upper, orderMs);
        std::printf("  multiply-subtracts %.0f, %.0f per bus\n", w.total, w.total / double(s.busCount));
        for (int tail : tails) {
            double density = 0.0;
            for (int k = std::max(1, n - tail + 1); k <= n; ++k)
                density += double(w.rowLength[std::size_t(k)]) / double(n - k + 1);
            density /= double(std::min(tail, n));
            std::printf("  last %d steps: %.1f %% of the work by pivot step, %.1f %% by factored row; rows %.0f %% dense\n",
                        tail, 100.0 * tailShare(w.perStep, n, tail, w.total),
                        100.0 * tailShare(w.perRow, n, tail, w.total), 100.0 * density);
        }
        if (rounds > 0 && timeRefactorization(s, m, rounds) != 0) return 1;
    } catch (const SolverExit& exit) {
        std::fprintf(stderr, "%s: %s\n", file.c_str(), exit.reason.c_str());
        return 1;
    }
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files, options;
    std::vector<int> tails;
    int rounds = 0;
    bool solverOptions = false;
    for (int k = 1; k < argc; ++k) {
        const std::string a = argv[k];
        if (solverOptions)
            options.push_back(a);
        else if (a == "--")
            solverOptions = true;
        else if (a == "--tail" && k + 1 < argc)
            tails.push_back(std::atoi(argv[++k]));
        else if (a == "--refactor" && k + 1 < argc)
            rounds = std::atoi(argv[++k]);
        else
            files.push_back(a);
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: %s [--tail K]... [--refactor R] CASE... [-- solver options]\n", argv[0]);
        return 2;
    }
    if (tails.empty()) tails = {100, 300, 500};
    int failed = 0;
    for (const std::string& f : files) failed |= runCase(f, options, tails, rounds);
    return failed;
}
