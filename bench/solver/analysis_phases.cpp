// Times a whole solvra run phase by phase: the assemblies (Jacobian with
// mismatches and the zeroing before it, mismatch-only evaluations, the continuation's parametrization
// row, the collapse run's extended rows), the refactorizations, the orderings,
// the triangular solves, the tangent's and the predictor's own work, and the
// rest. Meant for the continuation (-c) and the collapse run (-C); any other
// run is timed the same way.
//
// Usage: analysis_phases [--runs N] SOLVRA ARGUMENTS...
// The arguments are exactly those of the solvra command (for example
// -I grid.cdf -Kgrid.k -c/tmp/t /tmp/s). Each of the N runs (default 5) is a
// fresh process, so that its peak memory and its first touches of new pages
// are those of the command; the table gives the median of each figure over
// the runs, and the range of the totals.
//
// The phases are timed at the solver's own entry points: the program is linked
// with --wrap for each of them (bench/CMakeLists.txt), so every call from
// another file of the solver passes through a timer here and the solver itself
// is unchanged. Time is exclusive: a phase entered inside another (the
// tangent's refactorization) is taken out of the outer one. The minor page
// faults counted within a phase are the fresh pages it asked the kernel for.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "solver.h"
#include "solvra.h"

namespace {

enum Phase : int {
    kRest,
    kAssembly,
    kMismatchOnly,
    kParametrizationRow,
    kCollapseRows,
    kRefactorization,
    kOrdering,
    kSolves,
    kTangent,
    kPredictor,
    kEigenvector,
    kPhaseCount
};

constexpr std::array<const char*, kPhaseCount> kPhaseNames = {
    "rest",          "assembly, Jacobian", "assembly, mismatch only", "parametrization row",
    "collapse rows", "refactorization",    "ordering",                "solves",
    "tangent, own",  "predictor",          "eigenvector, own"};

// Room for the timed members, each counted on its own.
constexpr int kMaxMembers = 32;
std::array<const char*, kMaxMembers> memberNames{};

bool NameMember(int index, const char* name) {
    memberNames[std::size_t(index)] = name;
    return true;
}

// What a child run sends back: totals per phase and for the run.
struct RunFigures {
    std::array<double, kPhaseCount> ms{};
    std::array<long, kPhaseCount> calls{};
    std::array<long, kPhaseCount> faults{};
    std::array<long, kMaxMembers> memberCalls{};
    double totalMs = 0.0;
    long transitions = 0;
    int result = 0;
};

using Clock = std::chrono::steady_clock;

long MinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// The exclusive-time books of the running child.
struct PhaseBooks {
    RunFigures figures;
    Phase current = kRest;
    Clock::time_point since;
    long faultsSince = 0;

    void Charge() {
        const auto now = Clock::now();
        const long faults = MinorFaults();
        figures.ms[current] += std::chrono::duration<double, std::milli>(now - since).count();
        figures.faults[current] += faults - faultsSince;
        since = now;
        faultsSince = faults;
        ++figures.transitions;
    }
};

PhaseBooks books;

// Charges the time so far to the phase running, runs `phase` until the scope
// ends, then returns to the outer phase.
class PhaseScope {
public:
    explicit PhaseScope(Phase phase) : outer_(books.current) {
        books.Charge();
        books.current = phase;
        ++books.figures.calls[phase];
    }
    ~PhaseScope() {
        books.Charge();
        books.current = outer_;
    }
    PhaseScope(const PhaseScope&) = delete;
    PhaseScope& operator=(const PhaseScope&) = delete;

private:
    Phase outer_;
};

// A wrapper's parameters must be the member's with the object in front.
template <typename Member, typename Wrapper>
struct SameCall : std::false_type {};
template <typename R, typename... A>
struct SameCall<R (Solver::*)(A...), R (*)(Solver*, A...)> : std::true_type {};

}  // namespace

// One wrapper per timed member: MANGLED is the member's symbol (listed again in
// bench/CMakeLists.txt), PHASE an expression of the call's parameters.
constexpr int kFirstMember = __COUNTER__ + 1;
#define TIMED_MEMBER(MANGLED, MEMBER, PHASE, R, PARAMS, ARGS)                                       \
    namespace {                                                                                    \
    constexpr int kIndex_##MANGLED = __COUNTER__ - kFirstMember;                                   \
    static_assert(kIndex_##MANGLED < kMaxMembers, "too many timed members");                       \
    const bool kNamed_##MANGLED = NameMember(kIndex_##MANGLED, #MEMBER);                           \
    }                                                                                              \
    extern "C" R __real_##MANGLED PARAMS;                                                          \
    extern "C" R __wrap_##MANGLED PARAMS {                                                         \
        ++books.figures.memberCalls[kIndex_##MANGLED];                                             \
        PhaseScope scope(PHASE);                                                                   \
        return __real_##MANGLED ARGS;                                                              \
    }                                                                                              \
    static_assert(SameCall<decltype(&Solver::MEMBER), decltype(&__wrap_##MANGLED)>::value,         \
                  #MEMBER " changed its parameters: update its wrapper");

#define ASSEMBLY_PHASE(wantJacobian) ((wantJacobian) ? kAssembly : kMismatchOnly)

TIMED_MEMBER(_ZN6Solver24AssembleNetworkEquationsEP12SparseMatrixPiiii, AssembleNetworkEquations,
             ASSEMBLY_PHASE(wantJacobian), int,
             (Solver* s, SparseMatrix* m, int* status, int wantMismatch, int wantJacobian, int constantLoad),
             (s, m, status, wantMismatch, wantJacobian, constantLoad))
TIMED_MEMBER(_ZN6Solver23AssembleDcLinkEquationsEP12SparseMatrixii, AssembleDcLinkEquations,
             ASSEMBLY_PHASE(wantJacobian), int, (Solver* s, SparseMatrix* m, int wantMismatch, int wantJacobian),
             (s, m, wantMismatch, wantJacobian))
TIMED_MEMBER(_ZN6Solver20AssembleSvcEquationsEP12SparseMatrixii, AssembleSvcEquations,
             ASSEMBLY_PHASE(wantJacobian), void, (Solver* s, SparseMatrix* m, int wantMismatch, int wantJacobian),
             (s, m, wantMismatch, wantJacobian))
TIMED_MEMBER(_ZN6Solver21AssembleTcscEquationsEP12SparseMatrixii, AssembleTcscEquations,
             ASSEMBLY_PHASE(wantJacobian), void, (Solver* s, SparseMatrix* m, int wantMismatch, int wantJacobian),
             (s, m, wantMismatch, wantJacobian))
TIMED_MEMBER(_ZN6Solver24AssembleStatcomEquationsEP12SparseMatrixii, AssembleStatcomEquations,
             ASSEMBLY_PHASE(wantJacobian), void, (Solver* s, SparseMatrix* m, int wantMismatch, int wantJacobian),
             (s, m, wantMismatch, wantJacobian))
TIMED_MEMBER(_ZN6Solver16ZeroMatrixValuesEP12SparseMatrix, ZeroMatrixValues, kAssembly, void,
             (Solver* s, SparseMatrix* m), (s, m))
TIMED_MEMBER(_ZN6Solver21AssembleJacobianAloneEP12SparseMatrixPi, AssembleJacobianAlone, kAssembly, int,
             (Solver* s, SparseMatrix* m, int* status), (s, m, status))
TIMED_MEMBER(_ZN6Solver31AssembleParametrizationEquationEiiP4AreaPKd, AssembleParametrizationEquation,
             kParametrizationRow, int, (Solver* s, int wantResidual, int wantRow, Area* checkArea, const double* c),
             (s, wantResidual, wantRow, checkArea, c))
TIMED_MEMBER(_ZN6Solver15EvaluatePocRowsEi, EvaluatePocRows, kCollapseRows, int, (Solver* s, int wantJacobian),
             (s, wantJacobian))
TIMED_MEMBER(_ZN6Solver14RefactorMatrixEP12SparseMatrix, RefactorMatrix, kRefactorization, int,
             (Solver* s, SparseMatrix* m), (s, m))
TIMED_MEMBER(_ZN6Solver14OrderAndFactorEP12SparseMatrixdP11BlockBoundsS3_P9IntVectorS5_S5_S5_, OrderAndFactor,
             kOrdering, int,
             (Solver* s, SparseMatrix* m, double u, BlockBounds* rb, BlockBounds* cb, IntVector* rs, IntVector* cs,
              IntVector* sr, IntVector* sc),
             (s, m, u, rb, cb, rs, cs, sr, sc))
TIMED_MEMBER(_ZN6Solver16SortElementListsEP12SparseMatrix, SortElementLists, kOrdering, void,
             (Solver* s, SparseMatrix* m), (s, m))
TIMED_MEMBER(_ZN6Solver11ClearMatrixEP12SparseMatrixP9IntVectorS3_S3_S3_, ClearMatrix, kOrdering, void,
             (Solver* s, SparseMatrix* m, IntVector* rs, IntVector* cs, IntVector* sr, IntVector* sc),
             (s, m, rs, cs, sr, sc))
TIMED_MEMBER(_ZN6Solver15TransposeMatrixEP12SparseMatrix, TransposeMatrix, kOrdering, void,
             (Solver* s, SparseMatrix* m), (s, m))
TIMED_MEMBER(_ZN6Solver13SolveFactoredEP12SparseMatrixPdP9IntVectorS4_, SolveFactored, kSolves, void,
             (Solver* s, SparseMatrix* m, double* x, IntVector* sr, IntVector* cs), (s, m, x, sr, cs))
TIMED_MEMBER(_ZN6Solver14ComputeTangentEP12SparseMatrixPdi, ComputeTangent, kTangent, int,
             (Solver* s, SparseMatrix* m, double* t, int forceNewOrdering), (s, m, t, forceNewOrdering))
TIMED_MEMBER(_ZN6Solver18ApplyPredictorStepEiii, ApplyPredictorStep, kPredictor, double,
             (Solver* s, int save, int apply, int freeze), (s, save, apply, freeze))
TIMED_MEMBER(_ZN6Solver26ComputeCriticalEigenvectorEiidiPd, ComputeCriticalEigenvector, kEigenvector, int,
             (Solver* s, int maximumPass, int passthrough, double tolerance, int right, double* estimate),
             (s, maximumPass, passthrough, tolerance, right, estimate))

namespace {

// The child: one solvra run with its output silenced, the figures to fd `out`.
int RunChild(int out, int argc, char** argv) {
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        close(null);
    }
    books.since = Clock::now();
    books.faultsSince = MinorFaults();
    const auto start = books.since;
    books.figures.result = fnSolvra(SOLVRA_INTERFACE_CODE, argc, argv);
    books.Charge();
    books.figures.totalMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const bool sent = write(out, &books.figures, sizeof books.figures) == ssize_t(sizeof books.figures);
    return sent ? 0 : 3;
}

struct ProcessFigures {
    RunFigures run;
    double wallMs = 0.0;
    long peakKb = 0;
    long minorFaults = 0;
};

// Runs this program as a child on the solvra arguments; false when it failed.
bool RunOnce(const std::vector<std::string>& solvraArgs, ProcessFigures* figures) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    const std::string fd = std::to_string(fds[1]);
    std::vector<std::string> words{"analysis_phases", "--child", fd, "solvra"};
    words.insert(words.end(), solvraArgs.begin(), solvraArgs.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        close(fds[0]);
        execv("/proc/self/exe", argv.data());
        _exit(127);
    }
    close(fds[1]);
    std::size_t got = 0;
    auto* bytes = reinterpret_cast<char*>(&figures->run);
    while (got < sizeof figures->run) {
        const ssize_t n = read(fds[0], bytes + got, sizeof figures->run - got);
        if (n <= 0) break;
        got += std::size_t(n);
    }
    close(fds[0]);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return false;
    figures->wallMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    figures->peakKb = usage.ru_maxrss;
    figures->minorFaults = usage.ru_minflt;
    return got == sizeof figures->run && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

template <typename T>
double Median(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? double(values[n / 2]) : (double(values[n / 2 - 1]) + double(values[n / 2])) / 2.0;
}

template <typename Field>
std::vector<double> Column(const std::vector<ProcessFigures>& runs, Field field) {
    std::vector<double> values;
    for (const ProcessFigures& r : runs) values.push_back(double(field(r)));
    return values;
}

void Report(const std::vector<ProcessFigures>& runs) {
    const double total = Median(Column(runs, [](const ProcessFigures& r) { return r.run.totalMs; }));
    std::printf("%-26s %11s %7s %10s %12s\n", "phase", "median_ms", "share", "calls/run", "faults/run");
    for (int p = 1; p <= kPhaseCount; ++p) {
        const int phase = p % kPhaseCount;  // the rest last
        const double ms = Median(Column(runs, [phase](const ProcessFigures& r) { return r.run.ms[phase]; }));
        const double calls = Median(Column(runs, [phase](const ProcessFigures& r) { return r.run.calls[phase]; }));
        const double faults = Median(Column(runs, [phase](const ProcessFigures& r) { return r.run.faults[phase]; }));
        if (phase != kRest && calls == 0) continue;
        std::printf("%-26s %11.1f %6.1f%% %10.0f %12.0f\n", kPhaseNames[std::size_t(phase)], ms,
                    total > 0 ? 100.0 * ms / total : 0.0, calls, faults);
    }
    auto range = [&](auto field) {
        const std::vector<double> values = Column(runs, field);
        return std::array<double, 3>{Median(values), *std::min_element(values.begin(), values.end()),
                                     *std::max_element(values.begin(), values.end())};
    };
    const auto inProcess = range([](const ProcessFigures& r) { return r.run.totalMs; });
    const auto wall = range([](const ProcessFigures& r) { return r.wallMs; });
    const auto peak = range([](const ProcessFigures& r) { return double(r.peakKb) / 1024.0; });
    const auto faults = range([](const ProcessFigures& r) { return double(r.minorFaults); });
    std::printf("run in process: median %.1f ms (%.1f to %.1f), %zu runs\n", inProcess[0], inProcess[1],
                inProcess[2], runs.size());
    std::printf("process wall:   median %.1f ms (%.1f to %.1f)\n", wall[0], wall[1], wall[2]);
    std::printf("peak memory:    median %.1f MB (%.1f to %.1f)\n", peak[0], peak[1], peak[2]);
    std::printf("minor faults:   median %.0f; %.0f timer entries a run; solvra result %d\n", faults[0],
                Median(Column(runs, [](const ProcessFigures& r) { return r.run.transitions; })),
                runs.front().run.result);
    std::printf("calls a run:");
    const char* separator = " ";
    for (std::size_t i = 0; i < memberNames.size() && memberNames[i]; ++i)
        if (const long calls = runs.front().run.memberCalls[i]) {
            std::printf("%s%s %ld", separator, memberNames[i], calls);
            separator = ", ";
        }
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 3 && std::strcmp(argv[1], "--child") == 0) return RunChild(std::atoi(argv[2]), argc - 3, argv + 3);
    int runs = 5;
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--runs") == 0) {
        runs = std::atoi(argv[2]);
        first = 3;
    }
    if (first >= argc || runs < 1) {
        std::fprintf(stderr, "usage: %s [--runs N] SOLVRA ARGUMENTS...\n", argv[0]);
        return 2;
    }
    const std::vector<std::string> solvraArgs(argv + first, argv + argc);
    std::vector<ProcessFigures> figures(static_cast<std::size_t>(runs));
    for (ProcessFigures& f : figures) {
        if (!RunOnce(solvraArgs, &f)) {
            std::fprintf(stderr, "a run failed: run solvra with the same arguments to see why\n");
            return 1;
        }
    }
    Report(figures);
    return 0;
}
