// A copy of the solver's base-case road for the yardsticks: the driver's
// steps, the Newton loop with its linear solves left to a type of the
// caller's, our package called as the solver calls it (its phases timed when
// asked), and the small tools of the benchmark runs (clock, child processes,
// peak memory).
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "solver.h"

namespace yardstick {


// Wall time, or with --cpu the processor time of the calling thread (which a
// loaded machine disturbs less: time spent waiting for a processor is left out).
inline bool cpuClock = false;

struct Clock {
    using time_point = double;  // milliseconds
    static double now() {
        timespec t{};
        clock_gettime(cpuClock ? CLOCK_THREAD_CPUTIME_ID : CLOCK_MONOTONIC, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
    }
};

inline double msSince(double start) { return Clock::now() - start; }

struct Summary {
    double best = 0.0, median = 0.0;
};

inline Summary summarise(std::vector<double> t) {
    std::sort(t.begin(), t.end());
    return {t.front(), t[t.size() / 2]};
}

// A case file named *.cdf is in IEEE Common Data Format (read with -I); any
// other is in the default card format.
inline bool isCommonFormat(const std::string& file) {
    return file.size() > 4 && file.compare(file.size() - 4, 4, ".cdf") == 0;
}

// The argument vector of a run: solvra [-I] OPTIONS CASE SOLUTION.
struct Arguments {
    std::vector<std::string> words;
    std::vector<char*> pointers;
    Arguments(const std::string& file, const std::vector<std::string>& options, const std::string& solution) {
        words.push_back("solvra");
        if (isCommonFormat(file)) words.push_back("-I");
        for (const std::string& o : options) words.push_back(o);
        words.push_back(file);
        words.push_back(solution);
        for (auto& w : words) pointers.push_back(w.data());
        pointers.push_back(nullptr);
    }
    int count() const { return int(words.size()); }
    char** vector() { return pointers.data(); }
};


// Time spent in our package during one run, in milliseconds: the two list
// sorts with OrderAndFactor, RefactorMatrix, and SolveFactored; beside them
// the assemblies (clearing or zeroing the matrix, then AssembleEquations).
struct PackageTimes {
    double order = 0.0, refactor = 0.0, solve = 0.0;
    double assemble = 0.0;
    double total() const { return order + refactor + solve; }
};

// Our package, called exactly as the solver's Newton loop calls it. With a
// recorder, every assembled Jacobian is handed to it first; with `times`, the
// package's calls are timed into it.
struct OurLinearSolver {
    std::function<void(Solver&, bool)> recorder;
    PackageTimes* times = nullptr;
    // New order: assemble, sort, order and factor, sort.
    void orderAnew(Solver& s, bool fresh, int* status, int constantLoad, bool* hvdcFailure) {
        SparseMatrix* m = s.jacobian.get();
        double t0 = Clock::now();
        if (!fresh)
            s.ClearMatrix(m, s.rowToStep.get(), s.columnToStep.get(), s.stepToRow.get(), s.stepToColumn.get());
        else
            s.RestartAssemblyTrace(m);
        if (s.AssembleEquations(status, constantLoad)) {
            *hvdcFailure = true;
            return;
        }
        if (times) times->assemble += msSince(t0);
        if (recorder) recorder(s, true);
        t0 = Clock::now();
        s.SortElementLists(m);
        if (s.OrderAndFactor(m, s.pivotThreshold, s.rowBlocks.get(), s.columnBlocks.get(), s.rowToStep.get(),
                             s.columnToStep.get(), s.stepToRow.get(), s.stepToColumn.get())) {
            s.RescaleLoadModel();
            s.ErrorExit("singular Jacobian at " + s.EquationPlace(s.UnpivotedEquation()));
        }
        s.SortElementLists(m);
        if (times) times->order += msSince(t0);
    }
    // Kept order: zero, assemble, refactor; 1 when a new order is needed.
    int refresh(Solver& s, int* status, int constantLoad, bool* hvdcFailure) {
        SparseMatrix* m = s.jacobian.get();
        double t0 = Clock::now();
        s.ZeroMatrixValues(m);
        if (s.AssembleEquations(status, constantLoad)) {
            *hvdcFailure = true;
            return 0;
        }
        if (times) times->assemble += msSince(t0);
        if (recorder) recorder(s, false);
        t0 = Clock::now();
        const int result = s.RefactorMatrix(m);
        if (times) times->refactor += msSince(t0);
        return result;
    }
    void solve(Solver& s) {
        const double t0 = Clock::now();
        s.SolveFactored(s.jacobian.get(), s.step.data(), s.stepToRow.get(), s.columnToStep.get());
        if (times) times->solve += msSince(t0);
    }
};

// The base case's Newton loop: the solver's SolveNewton (newton/newton_loop.cpp)
// with first iteration 1, no forced order, a refresh every iteration and
// constant loads, outside soft mode and outside the searches that take a failure
// back, its linear solves left to `linear`. Each step below is the solver's
// step of the same name, line for line; keep them so when the loop changes.
// tests/loop_copy_check.py compares each step's solver members with the
// solver's step, apart from the names a step leaves out.
template <class Linear>
int NewtonLoop(Solver& s, Linear& linear) {
    // not copied: handBackFailure switchEveryLimit (no failure is handed back, no soft mode)
    // ---- NewtonSolve, the set-up ----
    // leaves out: continuationRun maxIterations (no continuation: the limit is maxIterations)
    // leaves out: collapseRun PowerFlowOrder (no collapse rows) kKeepOrderForce KeepsFactoredStructure (no kept order)
    // leaves out: jacobian (the matrix is linear's)
    const int constantLoad = 1;
    const int order = s.jacobianOrder();
    const int limit = s.maxIterations;
    s.rowMap = s.rowToStep.get();
    s.columnMap = s.columnToStep.get();
    int status = 0, lastRefactor = 0, dcTapClamp = 1, index = 0, force = 0;
    const int backOff = s.HasOption('G') ? 0 : 1;
    s.collapseRowsActive = 0;
    for (Bus* bus = s.network->busList; bus != nullptr; bus = bus->next) {
        bus->shuntLastSwitch = 0;
        bus->shuntReversals = 0;
    }
    // ---- evaluateStartMismatch ----
    if (s.generationFollowsLambda)
        for (Bus* bus = s.network->busList; bus != nullptr; bus = bus->next) s.PredictGeneration(*bus);
    if (s.EvaluateEquations(&status, constantLoad)) return -1;
    s.maxMismatch = s.MaxAbsMismatch(s.mismatch.data(), order, &index);
    // ---- slackLost (with failAfterRefit) ----
    // leaves out: continuationRun parametrizationResult (no continuation)
    auto checkSlack = [&] {
        if (status >= 0) return;
        s.RescaleLoadModel();
        s.ErrorExit("no generator can take up the slack");
    };
    int i = 1;
    for (; i <= limit; ++i) {
        // ---- checkConvergence ----
        if (s.maxMismatch <= s.mismatchTolerance && !force) {
            s.RescaleLoadModel();
            return i;
        }
        // ---- factorJacobian (with failAfterRefit) ----
        // leaves out: jacobian (the matrix is linear's)
        const bool fresh = i == 1 && !s.softFailure && !s.limitsRechecked;
        bool hvdcFailure = false;
        if (!fresh && !force) {
            lastRefactor = linear.refresh(s, &status, constantLoad, &hvdcFailure);
            if (hvdcFailure) return -1;
            checkSlack();
        }
        if (fresh || lastRefactor == 1 || force) {
            force = 0;
            linear.orderAnew(s, fresh, &status, constantLoad, &hvdcFailure);
            if (hvdcFailure) return -1;
            checkSlack();
        }
        // ---- solveCorrection ----
        // leaves out: jacobian (the matrix is linear's)
        for (int j = 1; j <= order; ++j) s.step[std::size_t(j)] = s.mismatch[std::size_t(j)];
        linear.solve(s);
        if (lastRefactor == 1) s.orientation = 0;

        // ---- stepWithHalving ----
        // leaves out: collapseRowsActive ApplyPocStep (no collapse rows)
        int attempts = 10;
        bool accepted = false;
        double previous = s.maxMismatch, latest = s.maxMismatch;
        for (int h = 0; h <= attempts; ++h) {
            const double t = h == 0 ? -1.0 : std::ldexp(1.0, -h);
            s.ApplyBusStep(t, h, 1, backOff);
            s.ApplyDcLinkStep(t, h, dcTapClamp);
            s.ApplySvcStep(t, h);
            s.ApplyTcscStep(t, h);
            s.ApplyStatcomStep(t, h);
            if (s.EvaluateEquations(&status, constantLoad)) continue;
            latest = s.MaxAbsMismatch(s.mismatch.data(), order, &index);
            if (h == 10 && latest > 2.0 * s.maxMismatch) {
                attempts = 20;
                continue;
            }
            if (latest < s.maxMismatch) {
                previous = s.maxMismatch;
                s.maxMismatch = latest;
                accepted = true;
                break;
            }
        }
        // ---- recheckLimitsWhenStalled (with switchFirstLimit) ----
        // leaves out: softFailure limitsRechecked (no soft mode) continuationRun collapseRun (a plain solve)
        const bool progressing =
            s.maxMismatch <= s.mismatchTolerance ||
            (accepted && std::fabs(previous - s.maxMismatch) / s.maxMismatch > s.stagnationTolerance);
        if (progressing) continue;
        if (s.limitsRechecked) return -(i + 1);
        int changed = s.CheckTransformerLimits();
        if (!changed) changed = s.CheckVoltageLimits();
        if (!changed) changed = s.CheckGeneratorLimits();
        if (!changed) {
            changed = s.IsDcTapAtLimit();
            dcTapClamp = 1 - changed;
        }
        if (!changed) changed = force = s.CheckSvcLimits();
        if (!changed) changed = force = s.CheckTcscLimits();
        if (!changed) changed = force = s.CheckStatcomLimits();
        if (!changed) {
            s.maxMismatch = latest;
            s.ErrorExit("Newton-Raphson stalled in iteration " + std::to_string(i) +
                        " (no step reduced the mismatch and no control limit could be switched): " +
                        s.LargestMismatchText());
        }
        // A switch changes the equations, or moves a held value onto its
        // limit: later steps are judged against the mismatch it leaves.
        if (s.EvaluateEquations(&status, constantLoad)) return -1;
        s.maxMismatch = s.MaxAbsMismatch(s.mismatch.data(), order, &index);
    }
    // ---- endAtIterationLimit (with failAfterRefit) ----
    // leaves out: softFailure (no soft mode)
    if (s.maxMismatch <= s.mismatchTolerance) {
        s.RescaleLoadModel();
        return i;
    }
    s.RescaleLoadModel();
    s.ErrorExit("Newton-Raphson did not converge in " + std::to_string(s.maxIterations) +
                " iterations: " + s.LargestMismatchText());
}

// Milliseconds of a run's reading (the case and its completion) and writing
// (the output stage).
struct RoadTimes {
    double read = 0.0, write = 0.0;
};

// The driver's road of a base-case run, with `newton` in place of SolveNewton
// and without the TCSC order search (orders the solve leaves unmet stay so);
// with `times`, its reading and writing are timed into it.
template <class Newton>
int BaseCaseRun(Solver& s, Arguments& args, Newton newton, RoadTimes* times = nullptr) {
    try {
        s.SetArguments(args.count(), args.vector());
        s.ReadModelSwitches();
        double t0 = Clock::now();
        s.ReadNetwork(s.PositionalArgument(1).value_or(""));
        if (times) times->read = msSince(t0);
        s.ReadNumericSettings();
        s.ReadAuxFiles();
        s.freezingActive = 0;
        s.generationFollowsLambda = s.HasOption('x');
        s.dcReactanceFactor = 3.0 / 3.141592654;
        s.dcVoltageFactor = 3.0 * std::sqrt(2.0) / 3.141592654;
        s.lambda = 0.0;
        s.InitDcLinks();
        s.InitSvcs();
        s.InitTcscs();
        s.InitStatcoms();
        s.NumberVariables();
        const int result = newton(s);
        if (result < 0) s.ErrorExit("the HVDC equations have no valid operating point");
        t0 = Clock::now();
        s.WriteOutputs(s.PositionalArgument(2).value_or(""));
        if (times) times->write = msSince(t0);
        s.ReleaseAll();
        return result;
    } catch (const SolverExit& exit) {
        std::fprintf(stderr, "run failed: %s\n", exit.reason.c_str());
        return -1;
    }
}

// Runs `body` in a child process and waits for it; false when it failed.
inline bool inChild(const std::function<int()>& body) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        const int rc = body();
        std::fflush(stdout);
        std::_Exit(rc);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Reads the leading flags of a yardstick's command line: --runs R (at least 1,
// else `runs` stays as given) and --cpu (sets cpuClock). Gives the index of the
// first word that is not a flag.
inline int readFlags(int argc, char** argv, int& runs) {
    int k = 1;
    for (; k < argc; ++k) {
        if (k + 1 < argc && std::string(argv[k]) == "--runs")
            runs = std::max(1, std::atoi(argv[++k]));
        else if (std::string(argv[k]) == "--cpu")
            cpuClock = true;
        else
            break;
    }
    return k;
}

inline double peakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

inline std::string readFile(const std::string& name) {
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) return {};
    std::string text;
    char buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, got);
    std::fclose(f);
    return text;
}

}  // namespace yardstick
