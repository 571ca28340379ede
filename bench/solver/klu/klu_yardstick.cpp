// The sparse LU package against KLU (SuiteSparse) on the Jacobians of a real
// Newton run, side by side in one process.
//
// 1. Whole runs, each run in a child process of its own (fresh memory, and
//    its peak memory is its own): the solver's run as solvra makes it (read, solve, write), and the
//    same run with KLU for the linear solves: the case read by our reader, our
//    equations, step rules and limit checks, the Jacobian copied into KLU's
//    column form and factored by KLU (analysis and factorization when the
//    Newton loop orders anew, refactorization otherwise).
// 2. The Jacobians of our Newton run, recorded at its iterates (a copy of the
//    Newton loop that runs the same steps: the solution it reaches is checked
//    against the solver's own), then factored again and again by both: our
//    OrderAndFactor (with the two list sorts around it) against KLU's analysis
//    and factorization of the first Jacobian; our RefactorMatrix against KLU's
//    refactorization of the later ones; SolveFactored against KLU's solve.
//
// Usage: klu_yardstick [--runs R] [--cpu] CASE [solver options...]
// (-I is implied for a file ending in .cdf; for example -n leaves the control
// limits out.) Times are the best and the median of R runs (default 7), in
// wall time, or with --cpu in processor time of the thread.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <unordered_map>
#include <vector>

extern "C" {
#include <klu.h>
}

#include "solver.h"
#include "sparse/sparse_matrix.h"
#include "solver_run_copy.h"

namespace {

using namespace yardstick;

// ---- The linear solvers behind the Newton loop ----

// One Jacobian in column form, in equation (row) and unknown (column) numbering.
struct ColumnForm {
    int n = 0;
    std::vector<int> start, row;
    std::vector<double> value;
};

// KLU's handles, freed with it.
struct Klu {
    klu_common common{};
    klu_symbolic* symbolic = nullptr;
    klu_numeric* numeric = nullptr;
    Klu() { klu_defaults(&common); }
    ~Klu() { release(); }
    void release() {
        if (numeric) klu_free_numeric(&numeric, &common);
        if (symbolic) klu_free_symbolic(&symbolic, &common);
    }
    Klu(const Klu&) = delete;
    Klu& operator=(const Klu&) = delete;
};

// form and factored by KLU.
struct KluLinearSolver {
    Klu klu;
    ColumnForm form;
    std::vector<SparseElement*> slots;  // element of each column-form entry
    std::vector<double> rhs;

    void capture(Solver& s) {
        const SparseMatrix* m = s.jacobian.get();
        const int n = m->rows;
        std::vector<std::pair<long long, SparseElement*>> keyed;
        for (int i = 1; i <= n; ++i)
            for (SparseElement* e = m->rowHeads[std::size_t(i)]; e; e = e->nextInRow)
                keyed.push_back({(long long)(e->column) * (n + 1) + e->row, e});
        std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        form.n = n;
        form.start.assign(std::size_t(n) + 1, 0);
        form.row.resize(keyed.size());
        form.value.resize(keyed.size());
        slots.resize(keyed.size());
        for (std::size_t k = 0; k < keyed.size(); ++k) {
            SparseElement* e = keyed[k].second;
            ++form.start[std::size_t(e->column)];
            form.row[k] = e->row - 1;
            slots[k] = e;
        }
        for (int j = 1; j <= n; ++j) form.start[std::size_t(j)] += form.start[std::size_t(j) - 1];
        copyValues();
    }
    void copyValues() {
        for (std::size_t k = 0; k < slots.size(); ++k) form.value[k] = slots[k]->value;
    }
    void orderAnew(Solver& s, bool fresh, int* status, int constantLoad, bool* hvdcFailure) {
        SparseMatrix* m = s.jacobian.get();
        if (!fresh)
            s.ClearMatrix(m, s.rowToStep.get(), s.columnToStep.get(), s.stepToRow.get(), s.stepToColumn.get());
        else
            s.RestartAssemblyTrace(m);
        if (s.AssembleEquations(status, constantLoad)) {
            *hvdcFailure = true;
            return;
        }
        capture(s);
        klu.release();
        klu.symbolic = klu_analyze(form.n, form.start.data(), form.row.data(), &klu.common);
        if (!klu.symbolic) s.ErrorExit("KLU analysis failed");
        klu.numeric = klu_factor(form.start.data(), form.row.data(), form.value.data(), klu.symbolic, &klu.common);
        if (!klu.numeric) s.ErrorExit("singular Jacobian (KLU)");
    }
    int refresh(Solver& s, int* status, int constantLoad, bool* hvdcFailure) {
        s.ZeroMatrixValues(s.jacobian.get());
        if (s.AssembleEquations(status, constantLoad)) {
            *hvdcFailure = true;
            return 0;
        }
        copyValues();
        if (!klu_refactor(form.start.data(), form.row.data(), form.value.data(), klu.symbolic, klu.numeric,
                          &klu.common))
            return 1;
        return 0;
    }
    void solve(Solver& s) {
        // Equation numbering in, unknown numbering out, as with SolveFactored.
        const int n = form.n;
        rhs.assign(s.step.begin() + 1, s.step.begin() + 1 + n);
        klu_solve(klu.symbolic, klu.numeric, n, 1, rhs.data(), &klu.common);
        std::copy(rhs.begin(), rhs.end(), s.step.begin() + 1);
    }
};


// ---- Whole runs ----

// One whole run in a child process of its own, as a process of its own would
// make it (fresh memory); its time, result and peak memory come back through
// a pipe.
struct RunResult {
    double ms = 0.0;
    int result = -1;
    double peak = 0.0;
};

RunResult wholeRun(const std::string& file, const std::vector<std::string>& options, bool klu,
                   const std::string& solution) {
    int channel[2];
    RunResult out;
    if (pipe(channel) != 0) return out;
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        RunResult r;
        Arguments args(file, options, solution);
        const auto t0 = Clock::now();
        {
            Solver s;
            if (klu) {
                r.result = BaseCaseRun(s, args, [](Solver& solver) {
                    KluLinearSolver linear;
                    return NewtonLoop(solver, linear);
                });
            } else {
                r.result = s.RunFromArguments(args.count(), args.vector()) == 1 ? 1 : -1;
            }
        }
        r.ms = msSince(t0);
        r.peak = peakMiB();
        const ssize_t written = write(channel[1], &r, sizeof r);
        std::_Exit(written == ssize_t(sizeof r) ? 0 : 1);
    }
    close(channel[1]);
    const ssize_t got = read(channel[0], &out, sizeof out);
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (got != ssize_t(sizeof out) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) out.result = -1;
    return out;
}

// The solver's runs and the KLU-based ones, taken in turn so that both see
// the same load of the machine.
bool wholeRuns(const std::string& file, const std::vector<std::string>& options, int runs,
               const std::string& solution) {
    std::vector<double> times[2];
    double peak[2] = {0.0, 0.0};
    int iterations[2] = {0, 0};
    for (int r = 0; r < runs; ++r)
        for (int klu = 0; klu < 2; ++klu) {
            const RunResult one = wholeRun(file, options, klu == 1, solution + (klu ? ".klu" : ""));
            if (one.result < 0) return false;
            times[klu].push_back(one.ms);
            peak[klu] = std::max(peak[klu], one.peak);
            iterations[klu] = one.result;
        }
    Summary t[2];
    for (int klu = 0; klu < 2; ++klu) {
        t[klu] = summarise(times[klu]);
        std::printf("  %-34s best %8.1f ms  median %8.1f ms  peak %6.1f MiB", klu ? "KLU-based Newton, whole run" :
                    "solver (read, solve, write)", t[klu].best, t[klu].median, peak[klu]);
        if (klu) std::printf("  (%d iterations)", iterations[klu] - 1);
        std::printf("\n");
    }
    std::printf("  %-34s best %8.2f         median %8.2f\n", "ratio of the whole runs", t[0].best / t[1].best,
                t[0].median / t[1].median);
    return true;
}

// ---- The recorded Jacobians, factored by both ----

struct Recording {
    int n = 0;
    std::vector<int> rows, columns;       // pattern of the first Jacobian (1-based)
    std::vector<std::vector<double>> values;  // one vector per Jacobian, on that pattern
    std::vector<std::vector<double>> rightSides;
    ColumnForm form;                      // the pattern in column form
    std::vector<std::size_t> toColumnForm;  // pattern entry -> column-form entry
};

void record(Solver& s, bool fresh, Recording& rec, std::unordered_map<long long, std::size_t>& where) {
    const SparseMatrix* m = s.jacobian.get();
    const int n = m->rows;
    std::vector<double> v;
    if (fresh) {
        rec.n = n;
        rec.rows.clear();
        rec.columns.clear();
        where.clear();
        for (int i = 1; i <= n; ++i)
            for (const SparseElement* e = m->rowHeads[std::size_t(i)]; e; e = e->nextInRow) {
                where[(long long)(e->row) * (n + 1) + e->column] = rec.rows.size();
                rec.rows.push_back(e->row);
                rec.columns.push_back(e->column);
                v.push_back(e->value);
            }
    } else {
        // Kept order: elements carry step numbers; fill-ins are not in the pattern.
        v.assign(rec.rows.size(), 0.0);
        for (int i = 1; i <= n; ++i)
            for (const SparseElement* e = m->rowHeads[std::size_t(i)]; e; e = e->nextInRow) {
                const int row = s.stepToRow->items[std::size_t(e->row)];
                const int column = s.stepToColumn->items[std::size_t(e->column)];
                const auto found = where.find((long long)(row) * (n + 1) + column);
                if (found != where.end()) v[found->second] = e->value;
            }
    }
    rec.values.push_back(std::move(v));
    rec.rightSides.emplace_back(s.mismatch.begin(), s.mismatch.begin() + n + 1);
}

void buildColumnForm(Recording& rec) {
    const std::size_t count = rec.rows.size();
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return rec.columns[a] != rec.columns[b] ? rec.columns[a] < rec.columns[b] : rec.rows[a] < rec.rows[b];
    });
    rec.form.n = rec.n;
    rec.form.start.assign(std::size_t(rec.n) + 1, 0);
    rec.form.row.resize(count);
    rec.form.value.resize(count);
    rec.toColumnForm.resize(count);
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t p = order[k];
        ++rec.form.start[std::size_t(rec.columns[p])];
        rec.form.row[k] = rec.rows[p] - 1;
        rec.toColumnForm[p] = k;
    }
    for (int j = 1; j <= rec.n; ++j) rec.form.start[std::size_t(j)] += rec.form.start[std::size_t(j) - 1];
}

void loadValues(Recording& rec, std::size_t jacobian) {
    for (std::size_t p = 0; p < rec.rows.size(); ++p) rec.form.value[rec.toColumnForm[p]] = rec.values[jacobian][p];
}

// A solver object that holds only a matrix of the recording's order.
struct Bench {
    Solver s;
    explicit Bench(int n) {
        s.jacobian = NewSparseMatrix(n, n);
        s.rowToStep = Solver::NewIntVector(n);
        s.columnToStep = Solver::NewIntVector(n);
        s.stepToRow = Solver::NewIntVector(n);
        s.stepToColumn = Solver::NewIntVector(n);
        s.rowBlocks = Solver::NewBlockBounds({n});
        s.columnBlocks = Solver::NewBlockBounds({n});
        s.rowMap = s.rowToStep.get();
        s.columnMap = s.columnToStep.get();
    }
    void assemble(const Recording& rec, std::size_t jacobian) {
        SparseMatrix* m = s.jacobian.get();
        s.RestartAssemblyTrace(m);
        for (std::size_t p = 0; p < rec.rows.size(); ++p)
            s.AddToElement(m, rec.rows[p], rec.columns[p], rec.values[jacobian][p]);
    }
};

int factorComparison(const std::string& file, const std::vector<std::string>& options, int runs,
                     const std::string& solution) {
    // Our Newton run, recording; its solution must be the solver's.
    Recording rec;
    std::unordered_map<long long, std::size_t> where;
    int iterations = 0;
    {
        Arguments args(file, options, solution + ".copy");
        Solver s;
        OurLinearSolver linear;
        linear.recorder = [&](Solver& solver, bool fresh) { record(solver, fresh, rec, where); };
        iterations = BaseCaseRun(s, args, [&](Solver& solver) { return NewtonLoop(solver, linear); });
        if (iterations < 0) return 1;
    }
    const bool same = readFile(solution) == readFile(solution + ".copy");
    std::remove((solution + ".copy").c_str());
    const std::size_t count = rec.values.size();
    std::printf("  %zu Jacobians of order %d (%zu entries) at the iterates of %d iterations; the copy of the "
                "Newton loop %s the solver's solution file\n",
                count, rec.n, rec.rows.size(), iterations - 1, same ? "reproduces" : "DOES NOT reproduce");
    if (count < 1) return 1;
    buildColumnForm(rec);

    // Ours.
    Bench ours(rec.n);
    SparseMatrix* m = ours.s.jacobian.get();
    std::vector<double> order, refactor, solve;
    std::vector<double> x(std::size_t(rec.n) + 1);
    std::size_t factorEntries = 0;
    for (int r = 0; r < runs; ++r) {
        ours.s.ClearMatrix(m, ours.s.rowToStep.get(), ours.s.columnToStep.get(), ours.s.stepToRow.get(),
                           ours.s.stepToColumn.get());
        ours.assemble(rec, 0);
        auto t0 = Clock::now();
        ours.s.SortElementLists(m);
        if (ours.s.OrderAndFactor(m, 0.01, ours.s.rowBlocks.get(), ours.s.columnBlocks.get(), ours.s.rowToStep.get(),
                                  ours.s.columnToStep.get(), ours.s.stepToRow.get(), ours.s.stepToColumn.get())) {
            std::printf("  singular\n");
            return 1;
        }
        ours.s.SortElementLists(m);
        order.push_back(msSince(t0));
        for (std::size_t k = 1; k < count; ++k) {
            ours.s.ZeroMatrixValues(m);
            ours.assemble(rec, k);
            t0 = Clock::now();
            if (ours.s.RefactorMatrix(m)) {
                std::printf("  refactorization failed\n");
                return 1;
            }
            refactor.push_back(msSince(t0));
        }
        for (std::size_t k = 0; k < count; ++k) {
            std::copy(rec.rightSides[k].begin(), rec.rightSides[k].end(), x.begin());
            t0 = Clock::now();
            ours.s.SolveFactored(m, x.data(), ours.s.stepToRow.get(), ours.s.columnToStep.get());
            solve.push_back(msSince(t0));
        }
    }
    for (int i = 1; i <= m->rows; ++i)
        for (const SparseElement* e = m->rowHeads[std::size_t(i)]; e; e = e->nextInRow) ++factorEntries;

    // KLU.
    std::vector<double> analyse, factor, kluRefactor, kluSolve;
    std::vector<double> b(std::size_t(rec.n));
    double kluEntries = 0.0, kluFlops = 0.0;
    for (int r = 0; r < runs; ++r) {
        Klu klu;
        loadValues(rec, 0);
        auto t0 = Clock::now();
        klu.symbolic = klu_analyze(rec.n, rec.form.start.data(), rec.form.row.data(), &klu.common);
        analyse.push_back(msSince(t0));
        t0 = Clock::now();
        klu.numeric = klu_factor(rec.form.start.data(), rec.form.row.data(), rec.form.value.data(), klu.symbolic,
                                 &klu.common);
        factor.push_back(msSince(t0));
        if (!klu.numeric) {
            std::printf("  KLU: singular\n");
            return 1;
        }
        for (std::size_t k = 1; k < count; ++k) {
            loadValues(rec, k);
            t0 = Clock::now();
            klu_refactor(rec.form.start.data(), rec.form.row.data(), rec.form.value.data(), klu.symbolic, klu.numeric,
                         &klu.common);
            kluRefactor.push_back(msSince(t0));
        }
        for (std::size_t k = 0; k < count; ++k) {
            std::copy(rec.rightSides[k].begin() + 1, rec.rightSides[k].end(), b.begin());
            t0 = Clock::now();
            klu_solve(klu.symbolic, klu.numeric, rec.n, 1, b.data(), &klu.common);
            kluSolve.push_back(msSince(t0));
        }
        kluEntries = double(klu.numeric->lnz + klu.numeric->unz) - double(rec.n);
        klu_flops(klu.symbolic, klu.numeric, &klu.common);
        kluFlops = klu.common.flops;
    }
    // Agreement of the last solutions.
    double largest = 0.0, difference = 0.0;
    for (int j = 1; j <= rec.n; ++j) {
        largest = std::max(largest, std::fabs(x[std::size_t(j)]));
        difference = std::max(difference, std::fabs(x[std::size_t(j)] - b[std::size_t(j) - 1]));
    }

    auto line = [](const char* what, const Summary& o, const char* kluWhat, const Summary& k) {
        std::printf("  %-30s best %8.3f ms median %8.3f | %-26s best %8.3f ms median %8.3f | ratio %5.2f (median %5.2f)\n",
                    what, o.best, o.median, kluWhat, k.best, k.median, o.best / k.best, o.median / k.median);
    };
    std::vector<double> first(analyse.size());
    for (std::size_t k = 0; k < first.size(); ++k) first[k] = analyse[k] + factor[k];
    line("sort, OrderAndFactor, sort", summarise(order), "analysis and factorization", summarise(first));
    if (count > 1) line("RefactorMatrix", summarise(refactor), "refactorization", summarise(kluRefactor));
    line("SolveFactored", summarise(solve), "solve", summarise(kluSolve));
    std::printf("  factors: ours %zu entries, KLU %.0f entries (L + U, %.0f flops); KLU analysis alone best %.3f ms; "
                "largest difference of the solutions %.1e (largest entry %.1e)\n",
                factorEntries, kluEntries, kluFlops, summarise(analyse).best, difference, largest);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 7;
    int k = readFlags(argc, argv, runs);
    if (k >= argc) {
        std::fprintf(stderr, "usage: %s [--runs R] [--cpu] CASE [solver options...]\n", argv[0]);
        return 2;
    }
    const std::string file = argv[k];
    std::vector<std::string> options(argv + k + 1, argv + argc);
    const std::string solution = "/tmp/klu_yardstick_" + std::to_string(getpid()) + ".sol";
    std::string shown;
    for (const std::string& o : options) shown += " " + o;
    std::printf("%s%s (%s)\n", file.c_str(), shown.c_str(), cpuClock ? "processor time of the thread" : "wall time");
    bool ok = wholeRuns(file, options, runs, solution);
    ok = ok && inChild([&] { return factorComparison(file, options, runs, solution); });
    std::remove(solution.c_str());
    std::remove((solution + ".klu").c_str());
    return ok ? 0 : 1;
}
