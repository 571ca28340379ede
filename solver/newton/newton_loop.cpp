// The one Newton-Raphson loop: evaluation and assembly of every equation
// builder, the choice between a kept and a new pivot order, step halving,
// stagnation, and the control-limit re-checks before the loop gives up.
#include <charconv>
#include <cmath>
#include <optional>

#include "solver.h"
#include "sparse/sparse_matrix.h"

namespace {

// "3.2e-01", locale-independent.
std::string scientific(double value) {
    char text[32];
    auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 1);
    return std::string(text, result.ptr);
}

}  // namespace

// The largest magnitude among vector[1..n]; *index gets the first entry that
// holds it. A NaN counts as larger than any number (the first NaN wins). With
// n below 1 the result is -0.1 and *index is left alone.
double Solver::MaxAbsMismatch(const double* vector, int n, int* index) {
    double largest = -0.1;
    for (int i = 1; i <= n; ++i) {
        const double magnitude = std::fabs(vector[i]);
        if (std::isnan(magnitude)) {
            *index = i;
            return magnitude;
        }
        if (magnitude > largest) {
            largest = magnitude;
            *index = i;
        }
    }
    return largest;
}

// After a failed factorization: the lowest-numbered equation without a pivot.
int Solver::UnpivotedEquation() const {
    for (int row = 1; row <= rowToStep->count; ++row)
        if (rowToStep->items[row] == 0) return row;
    return rowToStep->count;
}

// Mismatches of every builder at the present state; non-zero when the HVDC
// equations have no valid operating point.
int Solver::EvaluateEquations(int* status, int constantLoad) {
    AssembleNetworkEquations(jacobian.get(), status, 1, 0, constantLoad);
    if (AssembleDcLinkEquations(jacobian.get(), 1, 0)) return 1;
    AssembleSvcEquations(jacobian.get(), 1, 0);
    AssembleTcscEquations(jacobian.get(), 1, 0);
    AssembleStatcomEquations(jacobian.get(), 1, 0);
    if (continuationRun) AssembleParametrizationEquation(1, 0, nullptr, tangent.data());
    if (collapseRowsActive) return EvaluatePocRows(0);
    return 0;
}

// Mismatches and Jacobian entries of every builder, added into the matrix.
int Solver::AssembleEquations(int* status, int constantLoad) {
    const int areaShort = AssembleNetworkEquations(jacobian.get(), status, 1, 1, constantLoad);
    if (AssembleDcLinkEquations(jacobian.get(), 1, 1)) return 1;
    AssembleSvcEquations(jacobian.get(), 1, 1);
    AssembleTcscEquations(jacobian.get(), 1, 1);
    AssembleStatcomEquations(jacobian.get(), 1, 1);
    if (continuationRun)
        parametrizationResult =
            AssembleParametrizationEquation(1, 1, areaShort ? AreaWithoutSlackTaker() : nullptr, tangent.data());
    if (collapseRowsActive) return EvaluatePocRows(1);
    return 0;
}

// The reason of a failed iteration: the size and place of the largest mismatch.
std::string Solver::LargestMismatchText() {
    int index = 0;
    const double largest = MaxAbsMismatch(mismatch.data(), jacobianOrder(), &index);
    std::string text = "largest mismatch " + scientific(largest);
    if (index > 0) text += " in " + DescribeEquation(index);
    return text;
}

// The state SolveNewton's steps share through one solve.
struct Solver::NewtonSolve {
    SparseMatrix* matrix = nullptr;
    int k0 = 0;            // first iteration index
    int order = 0;         // unknowns of the present layout
    int limit = 0;         // last iteration index
    int force = 0;         // 1: order anew; kKeepOrderForce: refactor in the kept order; both iterate once
    int refreshEvery = 0;  // 0: chord iterations
    int constantLoad = 0;  // loads as given, then refit the load model
    int backOff = 1;       // back-offs may act (not under -G)
    int i = 0;             // iteration index
    int status = 0;        // -1 when no generator can take up the slack (last assembly)
    int lastRefactor = 0;  // result of the last refactorization (1: a pivot became too small)
    int dcTapClamp = 1;    // HVDC tap clamps may act
    int index = 0;         // place of the largest mismatch
    bool keepOrder = false;  // the factored structure of this very system is kept
    // The outcome of the step control in the present iteration.
    bool accepted = false;
    double previous = 0.0;  // largest mismatch before the accepted try
    double latest = 0.0;    // largest mismatch after the last try
};

// Solves the equations of the present layout from the present state. Returns
// the iteration index (at least firstIteration) at which the largest mismatch
// was within tolerance, or in soft mode a negative code; every other failure
// ends the run with its reason. force: order anew first and iterate at least
// once; force 2 (kKeepOrderForce): iterate at least once, refactoring in the
// order of the last factorization while the matrix still holds its structure
// (a new order only when a pivot has become too small); refreshEvery 0: chord
// iterations; constantLoad: loads as given, then refit the load model. Needs
// NumberVariables.
int Solver::SolveNewton(int firstIteration, int force, int refreshEvery, int constantLoad) {
    NewtonSolve s = BeginNewtonSolve(firstIteration, force, refreshEvery, constantLoad);
    if (auto end = EvaluateStartMismatch(s)) return *end;
    for (s.i = s.k0; s.i <= s.limit; ++s.i) {
        if (auto end = CheckConvergence(s)) return *end;
        if (auto end = FactorJacobian(s)) return *end;
        SolveCorrection(s);
        StepWithHalving(s);
        if (auto end = RecheckLimitsWhenStalled(s)) return *end;
    }
    return EndAtIterationLimit(s);
}

// ---- Set-up: the solve's state, the kept order's check, the shunts' counts ----
// Takes SolveNewton's arguments into the solve's state, points the sparse
// package at the Jacobian's maps, decides whether the collapse rows take part
// and a kept order can be used, and clears the switched shunts' counts.
Solver::NewtonSolve Solver::BeginNewtonSolve(int firstIteration, int force, int refreshEvery, int constantLoad) {
    NewtonSolve s;
    s.matrix = jacobian.get();
    s.k0 = firstIteration;
    s.order = jacobianOrder();
    s.limit = continuationRun ? maxIterations + s.k0 - 1 : maxIterations;
    s.force = force;
    s.refreshEvery = refreshEvery;
    s.constantLoad = constantLoad;
    rowMap = rowToStep.get();
    columnMap = columnToStep.get();
    s.backOff = HasOption('G') ? 0 : 1;
    // The extended collapse rows take part whenever the system has their order.
    collapseRowsActive = collapseRun && s.order > PowerFlowOrder() ? 1 : 0;
    // A kept order needs the factored structure of this very system.
    s.keepOrder = s.force == kKeepOrderForce && KeepsFactoredStructure(s.matrix);
    if (s.force == kKeepOrderForce && !s.keepOrder) s.force = 1;

    // Switched shunts count their reversals within one solve.
    for (Bus* bus = network->busList; bus != nullptr; bus = bus->next) {
        bus->shuntLastSwitch = 0;
        bus->shuntReversals = 0;
    }
    return s;
}

// ---- Start: mismatch of the present state ----
// Sets maxMismatch to the largest mismatch of the present state, after moving
// the generation that follows lambda (-x); the solve's result (-k0) when the
// HVDC equations have no valid operating point.
std::optional<int> Solver::EvaluateStartMismatch(NewtonSolve& s) {
    // A lambda set since the last step is followed by the generation (-x).
    if (generationFollowsLambda)
        for (Bus* bus = network->busList; bus != nullptr; bus = bus->next) PredictGeneration(*bus);
    if (EvaluateEquations(&s.status, s.constantLoad)) return -s.k0;
    maxMismatch = MaxAbsMismatch(mismatch.data(), s.order, &s.index);
    return std::nullopt;
}

// ---- Convergence ----
// The solve's result, the iteration index, when the largest mismatch is within
// tolerance and no factorization is forced, after refitting the load model
// (constantLoad); else nothing.
std::optional<int> Solver::CheckConvergence(NewtonSolve& s) {
    if (maxMismatch <= mismatchTolerance && !s.force) {
        if (s.constantLoad) RescaleLoadModel();
        return s.i;
    }
    return std::nullopt;
}

// ---- Jacobian: refresh in the kept order, or order anew ----
// Assembles and refactors the Jacobian in the kept order when it may be kept,
// and orders and factors it anew when it is fresh, forced or a pivot became too
// small. The solve's result when an assembly fails or the slack is lost, or a
// singular Jacobian is handed back; else nothing (a singular one ends the run).
std::optional<int> Solver::FactorJacobian(NewtonSolve& s) {
    const int i = s.i;
    const bool fresh = i == 1 && !softFailure && !limitsRechecked;
    if (!fresh && (!s.force || s.keepOrder) && (s.refreshEvery || i == s.k0)) {
        ZeroMatrixValues(s.matrix);
        if (AssembleEquations(&s.status, s.constantLoad)) return -s.k0;
        if (SlackLost(s)) return -i;
        s.lastRefactor = RefactorMatrix(s.matrix);
        if (s.keepOrder) s.force = 0;
        s.keepOrder = false;
    }
    if (fresh || s.lastRefactor == 1 || s.force) {
        s.force = 0;
        if (!fresh) ClearMatrix(s.matrix, rowToStep.get(), columnToStep.get(), stepToRow.get(), stepToColumn.get());
        else RestartAssemblyTrace(s.matrix);
        if (AssembleEquations(&s.status, s.constantLoad)) return -s.k0;
        if (SlackLost(s)) return -i;
        SortElementLists(s.matrix);
        if (OrderAndFactor(s.matrix, pivotThreshold, rowBlocks.get(), columnBlocks.get(), rowToStep.get(),
                           columnToStep.get(), stepToRow.get(), stepToColumn.get())) {
            const std::string reason = "singular Jacobian at " + EquationPlace(UnpivotedEquation());
            if (HandBackFailure(reason)) return -i;
            FailAfterRefit(s, reason);
        }
        SortElementLists(s.matrix);
    }
    return std::nullopt;
}

// ---- Correction ----
// Solves the factored Jacobian for the mismatch into `step`; a refactorization
// that met a too small pivot resets the continuation orientation.
void Solver::SolveCorrection(NewtonSolve& s) {
    for (int j = 1; j <= s.order; ++j) step[j] = mismatch[j];
    SolveFactored(s.matrix, step.data(), stepToRow.get(), columnToStep.get());
    if (s.lastRefactor == 1) orientation = 0;
}

// ---- Step control: full step, then halvings ----
// Moves every unknown by the full correction, then by halves of it, until a try
// lowers the largest mismatch (accepted, maxMismatch lowered, previous keeping
// the one before) or the tries run out (ten, or twenty when the tenth still
// more than doubles the mismatch); latest is the mismatch after the last try.
void Solver::StepWithHalving(NewtonSolve& s) {
    int attempts = 10;
    s.accepted = false;
    s.previous = maxMismatch;
    s.latest = maxMismatch;
    for (int h = 0; h <= attempts; ++h) {
        const double t = h == 0 ? -1.0 : std::ldexp(1.0, -h);
        // Lambda first: the generation that follows it (-x) takes its new value.
        if (collapseRowsActive) ApplyPocStep(t);
        ApplyBusStep(t, h, 1, s.backOff);
        ApplyDcLinkStep(t, h, s.dcTapClamp);
        ApplySvcStep(t, h);
        ApplyTcscStep(t, h);
        ApplyStatcomStep(t, h);
        if (EvaluateEquations(&s.status, s.constantLoad)) continue;
        s.latest = MaxAbsMismatch(mismatch.data(), s.order, &s.index);
        if (h == 10 && s.latest > 2.0 * maxMismatch) {
            attempts = 20;
            continue;
        }
        if (s.latest < maxMismatch) {
            s.previous = maxMismatch;
            maxMismatch = s.latest;
            s.accepted = true;
            break;
        }
    }
}

// ---- Progress, or a re-check of the control limits ----
// Nothing while the solve progresses (converged, or the accepted step lowered
// the mismatch by more than the stagnation tolerance). Otherwise switches
// control limits and re-evaluates the mismatch; the solve's result when none
// switches, the limits were re-checked already or the HVDC equations fail (a
// stall outside soft mode that is not handed back ends the run).
std::optional<int> Solver::RecheckLimitsWhenStalled(NewtonSolve& s) {
    const bool progressing = maxMismatch <= mismatchTolerance ||
                             (s.accepted && std::fabs(s.previous - maxMismatch) / maxMismatch > stagnationTolerance);
    if (progressing) return std::nullopt;
    if (limitsRechecked) return -(s.i + 1);
    if (!softFailure) {
        if (!SwitchFirstLimit(s)) {
            maxMismatch = s.latest;
            // A continuation corrector numbers its iterations on from the
            // last point's; the reason counts them within this solve.
            const int iteration = continuationRun ? s.i - s.k0 + 1 : s.i;
            const std::string reason = "Newton-Raphson stalled in iteration " + std::to_string(iteration) +
                                       " (no step reduced the mismatch and no control limit could be " +
                                       "switched): " + LargestMismatchText();
            if (HandBackFailure(reason)) return -(s.i + 1);
            ErrorExit(reason);
        }
    } else {
        const int changed = SwitchEveryLimit(s);
        limitsRechecked = 1;
        if (!changed) return -(s.i + 1);
    }
    // A switch changes the equations, or moves a held value onto its
    // limit: later steps are judged against the mismatch it leaves.
    if (EvaluateEquations(&s.status, s.constantLoad)) return -s.k0;
    maxMismatch = MaxAbsMismatch(mismatch.data(), s.order, &s.index);
    return std::nullopt;
}

// Outside soft mode: the control-limit checks in turn until one switches (a
// device switch forces a new order; the HVDC tap check, in a plain solve only,
// sets the tap clamp). Non-zero when one switched.
int Solver::SwitchFirstLimit(NewtonSolve& s) {
    int changed = CheckTransformerLimits();
    if (!changed) changed = CheckVoltageLimits();
    if (!changed) changed = CheckGeneratorLimits();
    if (!changed && !continuationRun && !collapseRun) {
        changed = IsDcTapAtLimit();
        s.dcTapClamp = 1 - changed;
    }
    if (!changed) changed = s.force = CheckSvcLimits();
    if (!changed) changed = s.force = CheckTcscLimits();
    if (!changed) changed = s.force = CheckStatcomLimits();
    return changed;
}

// In soft mode: every control-limit check once (a STATCOM switch forces a new
// order). Non-zero when any switched.
int Solver::SwitchEveryLimit(NewtonSolve& s) {
    int changed = CheckTransformerLimits();
    changed |= CheckVoltageLimits();
    changed |= CheckGeneratorLimits();
    changed |= CheckDcLinkLimits();
    changed |= CheckSvcLimits();
    changed |= CheckTcscLimits();
    s.force = CheckStatcomLimits();
    changed |= s.force;
    return changed;
}

// ---- Iteration limit reached ----
// The iteration index when the last step reached the tolerance (after the
// load model's refit), else in soft mode or when handed back -i; otherwise the
// run ends with the size and place of the largest mismatch.
int Solver::EndAtIterationLimit(NewtonSolve& s) {
    if (maxMismatch <= mismatchTolerance) {
        if (s.constantLoad) RescaleLoadModel();
        return s.i;
    }
    if (softFailure) return -s.i;
    const std::string reason =
        "Newton-Raphson did not converge in " + std::to_string(maxIterations) + " iterations: " + LargestMismatchText();
    if (HandBackFailure(reason)) return -s.i;
    FailAfterRefit(s, reason);
}

// Within the base case's TCSC order search, and while the voltage-lambda run
// looks for its point, a failed solve hands its reason back (the search goes
// on from a saved state) instead of ending the run; so does the continuation
// corrector's last attempt (the run ends naming the row): true when it was kept.
bool Solver::HandBackFailure(const std::string& reason) {
    if (tcscOrderSearch) tcscSolveFailure = reason;
    else if (heldVoltageSearch) heldVoltageFailure = reason;
    else if (correctorLastAttempt) correctorFailure = reason;
    else return false;
    return true;
}

// True when the slack cannot be taken up and the failure is handed back to
// the TCSC order search (an order past a device's reach may drive the flows
// beyond what the generators take up) or to the voltage-lambda run's search (a
// trial point may load a generator past its limit); false while a generator
// takes it up; otherwise ends the run.
bool Solver::SlackLost(const NewtonSolve& s) {
    if (s.status >= 0 || (continuationRun && parametrizationResult >= 0)) return false;
    const std::string reason = "no generator can take up the slack";
    if (HandBackFailure(reason)) return true;
    FailAfterRefit(s, reason);
}

// Ends the run with `reason`, after refitting the load model (constantLoad).
void Solver::FailAfterRefit(const NewtonSolve& s, const std::string& reason) {
    if (s.constantLoad) RescaleLoadModel();
    ErrorExit(reason);
}
