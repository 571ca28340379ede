// The floor for the work beside the factorization: a lean Newton run of the
// same equations (no limits, no controls: the solver's -n -N) against the
// solver's own run, in one benchmark run.
//
// The lean run has its own compact readers (IEEE Common Data Format, the
// default card format), a Jacobian assembled into a column pattern laid out
// once, mismatches from the same pass, KLU for the linear solves and a plain
// per-bus table as output. Per case:
// 1. Agreement: the solver's solve and the lean one, in one process; their
//    iterations and the largest differences of voltage and angle.
// 2. Whole runs, each in a child process of its own (fresh memory, its own
//    peak), taken in turn: the solver's run as solvra makes it (read, solve,
//    write); the lean run (read, solve, write), with KLU's share timed; and a
//    copy of the solver's run whose package calls are timed (the two list
//    sorts with OrderAndFactor, RefactorMatrix, SolveFactored), which gives
//    the solver's factorization time.
//
// Usage: lean_newton_yardstick [--runs R] [--cpu] CASE...
// Times are medians (and bests) of R runs (default 7), in wall time, or with
// --cpu in processor time of the thread.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lean_case.h"
#include "lean_newton.h"
#include "solver.h"
#include "solver_run_copy.h"

namespace {

using namespace yardstick;

const std::vector<std::string> kOptions = {"-n", "-N"};

// ---- The lean run ----

struct LeanRun {
    bool ok = false;
    std::string reason;
    lean::Case c;
    lean::Solution solution;
    double readMs = 0.0, solveMs = 0.0, writeMs = 0.0;
};

// Reads, solves and writes the case with the lean Newton.
LeanRun leanRun(const std::string& file, const std::string& table) {
    LeanRun run;
    double t0 = Clock::now();
    const std::string text = readFile(file);
    if (text.empty()) {
        run.reason = "cannot read " + file;
        return run;
    }
    const bool read = isCommonFormat(file) ? lean::readCommonFormat(text, run.c, run.reason)
                                           : lean::readCardDeck(text, run.c, run.reason);
    if (!read) return run;
    run.readMs = msSince(t0);
    t0 = Clock::now();
    lean::Settings settings;
    settings.clock = Clock::now;
    run.solution = lean::solveNewton(run.c, settings);
    run.solveMs = msSince(t0);
    if (!run.solution.converged) {
        run.reason = run.solution.reason;
        return run;
    }
    t0 = Clock::now();
    if (!lean::writeBusTable(run.c, run.solution, table)) {
        run.reason = "cannot write " + table;
        return run;
    }
    run.writeMs = msSince(t0);
    run.ok = true;
    return run;
}

// ---- Agreement of the two solutions ----

int agreement(const std::string& file, const std::string& solution) {
    struct Solved {
        int number;
        std::string name;
        double voltage, angle;
    };
    std::vector<Solved> solved;
    int result = 0;
    {
        Arguments args(file, kOptions, solution);
        Solver s;
        result = BaseCaseRun(s, args, [&](Solver& solver) {
            const int r = solver.SolveNewton(1, 0, 1, 1);
            for (const Bus* b = solver.network->busList; b; b = b->next)
                solved.push_back({b->number, b->name, b->voltage, b->angle});
            return r;
        });
    }
    if (result < 0) return 1;
    const LeanRun run = leanRun(file, solution + ".lean");
    std::remove((solution + ".lean").c_str());
    if (!run.ok) {
        std::printf("  lean run failed: %s\n", run.reason.c_str());
        return 1;
    }
    const auto& buses = run.c.buses;
    double dv = 0.0, da = 0.0;
    std::size_t matched = 0;
    std::vector<int> byNumber;
    if (!run.c.namedBuses) {
        byNumber.assign(10000, -1);
        for (std::size_t k = 0; k < buses.size(); ++k) byNumber[std::size_t(buses[k].number)] = int(k);
    }
    std::vector<std::pair<std::string, int>> byName;
    if (run.c.namedBuses) {
        for (std::size_t k = 0; k < buses.size(); ++k) byName.push_back({buses[k].name, int(k)});
        std::sort(byName.begin(), byName.end());
    }
    for (const Solved& b : solved) {
        int k = -1;
        if (!run.c.namedBuses) {
            if (b.number >= 0 && b.number < 10000) k = byNumber[std::size_t(b.number)];
        } else {
            // The solver's name is the whole key: the name, then the base kV.
            const std::string name(lean::trimmed(std::string_view(b.name).substr(0, 8)));
            const auto it = std::lower_bound(byName.begin(), byName.end(), std::make_pair(name, -1));
            if (it != byName.end() && it->first == name) k = it->second;
        }
        if (k < 0) continue;
        ++matched;
        dv = std::max(dv, std::fabs(b.voltage - run.solution.voltage[std::size_t(k)]));
        da = std::max(da, std::fabs(b.angle - run.solution.angle[std::size_t(k)]));
    }
    std::printf("  agreement: solver %d iterations, lean %d; %zu of %zu buses matched; largest difference "
                "voltage %.1e pu, angle %.1e rad\n",
                result - 1, run.solution.iterations, matched, solved.size(), dv, da);
    return matched == solved.size() && result - 1 == run.solution.iterations ? 0 : 1;
}

// ---- Whole runs ----

enum class Kind { Solver, Lean, TimedCopy };

struct RunResult {
    double ms = 0.0;
    double inner = 0.0;  // KLU's time (lean) or the package's (timed copy)
    PackageTimes package;
    lean::KluTimes klu;
    double read = 0.0, write = 0.0;  // reading and writing within the run
    double assemble = 0.0;           // the Jacobian's assemblies within the run
    double peak = 0.0;
    int ok = 0;
};

// One whole run in a child process of its own; its figures come back
// through a pipe.
RunResult wholeRun(Kind kind, const std::string& file, const std::string& solution) {
    int channel[2];
    RunResult out;
    if (pipe(channel) != 0) return out;
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        RunResult r;
        const double t0 = Clock::now();
        if (kind == Kind::Lean) {
            const LeanRun run = leanRun(file, solution);
            r.ok = run.ok;
            r.klu = run.solution.klu;
            r.inner = run.solution.klu.total();
            r.assemble = run.solution.assembleMs;
            r.read = run.readMs;
            r.write = run.writeMs;
            if (!run.ok) std::fprintf(stderr, "lean run failed: %s\n", run.reason.c_str());
        } else {
            Arguments args(file, kOptions, solution);
            Solver s;
            if (kind == Kind::Solver) {
                r.ok = s.RunFromArguments(args.count(), args.vector()) == 1;
            } else {
                OurLinearSolver linear;
                linear.times = &r.package;
                RoadTimes road;
                r.ok = BaseCaseRun(s, args, [&](Solver& solver) { return NewtonLoop(solver, linear); }, &road) >= 0;
                r.inner = r.package.total();
                r.assemble = r.package.assemble;
                r.read = road.read;
                r.write = road.write;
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
    if (got != ssize_t(sizeof out) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) out.ok = 0;
    return out;
}

double median(std::vector<double> t) { return summarise(std::move(t)).median; }

bool wholeRuns(const std::string& file, int runs, const std::string& solution) {
    std::vector<double> ms[3], inner[3], read[3], write[3], assemble[3], order, refactor, solve, analyse, factor, kluRefactor,
        kluSolve;
    double peak[3] = {0.0, 0.0, 0.0};
    for (int r = 0; r < runs; ++r)
        for (int k = 0; k < 3; ++k) {
            const RunResult one = wholeRun(Kind(k), file, solution + "." + std::to_string(k));
            if (!one.ok) return false;
            ms[k].push_back(one.ms);
            inner[k].push_back(one.inner);
            read[k].push_back(one.read);
            write[k].push_back(one.write);
            assemble[k].push_back(one.assemble);
            peak[k] = std::max(peak[k], one.peak);
            if (Kind(k) == Kind::TimedCopy) {
                order.push_back(one.package.order);
                refactor.push_back(one.package.refactor);
                solve.push_back(one.package.solve);
            } else if (Kind(k) == Kind::Lean) {
                analyse.push_back(one.klu.analyse);
                factor.push_back(one.klu.factor);
                kluRefactor.push_back(one.klu.refactor);
                kluSolve.push_back(one.klu.solve);
            }
        }
    for (int k = 0; k < 3; ++k) std::remove((solution + "." + std::to_string(k)).c_str());
    const Summary solverWhole = summarise(ms[0]), leanWhole = summarise(ms[1]), copyWhole = summarise(ms[2]);
    const double leanKlu = median(inner[1]), package = median(inner[2]);
    std::printf("  %-44s best %8.1f ms  median %8.1f ms  peak %6.1f MiB\n", "solver, whole run (read, solve, write)",
                solverWhole.best, solverWhole.median, peak[0]);
    std::printf("  %-44s best %8.1f ms  median %8.1f ms  peak %6.1f MiB\n", "lean Newton, whole run", leanWhole.best,
                leanWhole.median, peak[1]);
    std::printf("  %-44s best %8.1f ms  median %8.1f ms  peak %6.1f MiB\n", "solver's copy with its package timed",
                copyWhole.best, copyWhole.median, peak[2]);
    std::printf("  solver's factorization (medians): %.1f ms = sort, OrderAndFactor, sort %.1f + RefactorMatrix %.1f + "
                "SolveFactored %.1f\n",
                package, median(order), median(refactor), median(solve));
    std::printf("  lean's KLU (medians): %.1f ms = analysis %.1f + factorization %.1f + refactorization %.1f + solve "
                "%.1f\n",
                leanKlu, median(analyse), median(factor), median(kluRefactor), median(kluSolve));
    auto beside = [&](const char* who, int k, const Summary& whole, double linear) {
        const double rest = whole.median - linear - median(read[std::size_t(k)]) - median(write[std::size_t(k)]) -
                            median(assemble[std::size_t(k)]);
        std::printf("  beside the factorization, %s (medians): reading %.1f ms, assembly %.1f ms, writing %.1f ms, "
                    "the rest (set-up, mismatches, steps) %.1f ms\n",
                    who, median(read[std::size_t(k)]), median(assemble[std::size_t(k)]), median(write[std::size_t(k)]),
                    rest);
    };
    beside("solver's copy", 2, copyWhole, package);
    beside("lean", 1, leanWhole, leanKlu);
    std::printf("  beside the factorization: solver %.1f ms, lean %.1f ms; ratio %.2f\n", solverWhole.median - package,
                leanWhole.median - leanKlu, (solverWhole.median - package) / (leanWhole.median - leanKlu));
    std::printf("  whole runs: ratio %.2f (best %.2f)\n", solverWhole.median / leanWhole.median,
                solverWhole.best / leanWhole.best);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 7;
    int k = readFlags(argc, argv, runs);
    if (k >= argc) {
        std::fprintf(stderr, "usage: %s [--runs R] [--cpu] CASE...\n", argv[0]);
        return 2;
    }
    const std::string solution = "/tmp/lean_newton_yardstick_" + std::to_string(getpid()) + ".out";
    bool ok = true;
    for (; k < argc; ++k) {
        const std::string file = argv[k];
        std::printf("%s -n -N (%s, %d runs)\n", file.c_str(), cpuClock ? "processor time of the thread" : "wall time",
                    runs);
        const bool agreed = inChild([&] { return agreement(file, solution); });
        if (!agreed) std::printf("  the two runs DO NOT agree\n");
        ok = wholeRuns(file, runs, solution) && agreed && ok;
    }
    std::remove(solution.c_str());
    return ok ? 0 : 1;
}
