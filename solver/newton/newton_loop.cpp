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

// One SolveNewton call: the state its steps share, and the steps in the order
// they run. A step's std::optional<int> holds the solve's result when the step
// ends the solve.
struct NewtonSolve {
    NewtonSolve(Solver& solver, int firstIteration, int force, int refreshEvery, int constantLoad);
    std::optional<int> evaluateStartMismatch();
    std::optional<int> checkConvergence() const;
    std::optional<int> factorJacobian();
    void solveCorrection() const;
    void stepWithHalving();
    std::optional<int> recheckLimitsWhenStalled();
    int switchFirstLimit();
    int switchEveryLimit();
    int endAtIterationLimit() const;
    // What the steps share: a failure handed back, a lost slack, the end after a refit.
    bool handBackFailure(const std::string& reason) const;
    bool slackLost() const;
    [[noreturn]] void failAfterRefit(const std::string& reason) const;

    Solver& solver;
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
    NewtonSolve s(*this, firstIteration, force, refreshEvery, constantLoad);
    if (auto end = s.evaluateStartMismatch()) return *end;
    for (s.i = s.k0; s.i <= s.limit; ++s.i) {
        if (auto end = s.checkConvergence()) return *end;
        if (auto end = s.factorJacobian()) return *end;
        s.solveCorrection();
        s.stepWithHalving();
        if (auto end = s.recheckLimitsWhenStalled()) return *end;
    }
    return s.endAtIterationLimit();
}

// ---- Set-up: the solve's state, the kept order's check, the shunts' counts ----
// Takes SolveNewton's arguments into the solve's state, points the sparse
// package at the Jacobian's maps, decides whether the collapse rows take part
// and a kept order can be used, and clears the switched shunts' counts.
NewtonSolve::NewtonSolve(Solver& solver, int firstIteration, int force, int refreshEvery, int constantLoad)
    : solver(solver), k0(firstIteration), force(force), refreshEvery(refreshEvery), constantLoad(constantLoad) {
    matrix = solver.jacobian.get();
    order = solver.jacobianOrder();
    limit = solver.continuationRun ? solver.maxIterations + k0 - 1 : solver.maxIterations;
    solver.rowMap = solver.rowToStep.get();
    solver.columnMap = solver.columnToStep.get();
    backOff = solver.HasOption('G') ? 0 : 1;
    // The extended collapse rows take part whenever the system has their order.
    solver.collapseRowsActive = solver.collapseRun && order > solver.PowerFlowOrder() ? 1 : 0;
    // A kept order needs the factored structure of this very system.
    keepOrder = this->force == Solver::kKeepOrderForce && Solver::KeepsFactoredStructure(matrix);
    if (this->force == Solver::kKeepOrderForce && !keepOrder) this->force = 1;

    // Switched shunts count their reversals within one solve.
    for (Bus* bus = solver.network->busList; bus != nullptr; bus = bus->next) {
        bus->shuntLastSwitch = 0;
        bus->shuntReversals = 0;
    }
}

// ---- Start: mismatch of the present state ----
// Sets maxMismatch to the largest mismatch of the present state, after moving
// the generation that follows lambda (-x); the solve's result (-k0) when the
// HVDC equations have no valid operating point.
std::optional<int> NewtonSolve::evaluateStartMismatch() {
    // A lambda set since the last step is followed by the generation (-x).
    if (solver.generationFollowsLambda)
        for (Bus* bus = solver.network->busList; bus != nullptr; bus = bus->next) solver.PredictGeneration(*bus);
    if (solver.EvaluateEquations(&status, constantLoad)) return -k0;
    solver.maxMismatch = Solver::MaxAbsMismatch(solver.mismatch.data(), order, &index);
    return std::nullopt;
}

// ---- Convergence ----
// The solve's result, the iteration index, when the largest mismatch is within
// tolerance and no factorization is forced, after refitting the load model
// (constantLoad); else nothing.
std::optional<int> NewtonSolve::checkConvergence() const {
    if (solver.maxMismatch <= solver.mismatchTolerance && !force) {
        if (constantLoad) solver.RescaleLoadModel();
        return i;
    }
    return std::nullopt;
}

// ---- Jacobian: refresh in the kept order, or order anew ----
// Assembles and refactors the Jacobian in the kept order when it may be kept,
// and orders and factors it anew when it is fresh, forced or a pivot became too
// small. The solve's result when an assembly fails or the slack is lost, or a
// singular Jacobian is handed back; else nothing (a singular one ends the run).
std::optional<int> NewtonSolve::factorJacobian() {
    const bool fresh = i == 1 && !solver.softFailure && !solver.limitsRechecked;
    if (!fresh && (!force || keepOrder) && (refreshEvery || i == k0)) {
        solver.ZeroMatrixValues(matrix);
        if (solver.AssembleEquations(&status, constantLoad)) return -k0;
        if (slackLost()) return -i;
        lastRefactor = solver.RefactorMatrix(matrix);
        if (keepOrder) force = 0;
        keepOrder = false;
    }
    if (fresh || lastRefactor == 1 || force) {
        force = 0;
        if (!fresh)
            solver.ClearMatrix(matrix, solver.rowToStep.get(), solver.columnToStep.get(), solver.stepToRow.get(),
                               solver.stepToColumn.get());
        else Solver::RestartAssemblyTrace(matrix);
        if (solver.AssembleEquations(&status, constantLoad)) return -k0;
        if (slackLost()) return -i;
        solver.SortElementLists(matrix);
        if (solver.OrderAndFactor(matrix, solver.pivotThreshold, solver.rowBlocks.get(), solver.columnBlocks.get(),
                                  solver.rowToStep.get(), solver.columnToStep.get(), solver.stepToRow.get(),
                                  solver.stepToColumn.get())) {
            const std::string reason = "singular Jacobian at " + solver.EquationPlace(solver.UnpivotedEquation());
            if (handBackFailure(reason)) return -i;
            failAfterRefit(reason);
        }
        solver.SortElementLists(matrix);
    }
    return std::nullopt;
}

// ---- Correction ----
// Solves the factored Jacobian for the mismatch into `step`; a refactorization
// that met a too small pivot resets the continuation orientation.
void NewtonSolve::solveCorrection() const {
    for (int j = 1; j <= order; ++j) solver.step[j] = solver.mismatch[j];
    solver.SolveFactored(matrix, solver.step.data(), solver.stepToRow.get(), solver.columnToStep.get());
    if (lastRefactor == 1) solver.orientation = 0;
}

// ---- Step control: full step, then halvings ----
// Moves every unknown by the full correction, then by halves of it, until a try
// lowers the largest mismatch (accepted, maxMismatch lowered, previous keeping
// the one before) or the tries run out (ten, or twenty when the tenth still
// more than doubles the mismatch); latest is the mismatch after the last try.
void NewtonSolve::stepWithHalving() {
    int attempts = 10;
    accepted = false;
    previous = solver.maxMismatch;
    latest = solver.maxMismatch;
    for (int h = 0; h <= attempts; ++h) {
        const double t = h == 0 ? -1.0 : std::ldexp(1.0, -h);
        // Lambda first: the generation that follows it (-x) takes its new value.
        if (solver.collapseRowsActive) solver.ApplyPocStep(t);
        solver.ApplyBusStep(t, h, 1, backOff);
        solver.ApplyDcLinkStep(t, h, dcTapClamp);
        solver.ApplySvcStep(t, h);
        solver.ApplyTcscStep(t, h);
        solver.ApplyStatcomStep(t, h);
        if (solver.EvaluateEquations(&status, constantLoad)) continue;
        latest = Solver::MaxAbsMismatch(solver.mismatch.data(), order, &index);
        if (h == 10 && latest > 2.0 * solver.maxMismatch) {
            attempts = 20;
            continue;
        }
        if (latest < solver.maxMismatch) {
            previous = solver.maxMismatch;
            solver.maxMismatch = latest;
            accepted = true;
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
std::optional<int> NewtonSolve::recheckLimitsWhenStalled() {
    const bool progressing =
        solver.maxMismatch <= solver.mismatchTolerance ||
        (accepted && std::fabs(previous - solver.maxMismatch) / solver.maxMismatch > solver.stagnationTolerance);
    if (progressing) return std::nullopt;
    if (solver.limitsRechecked) return -(i + 1);
    if (!solver.softFailure) {
        if (!switchFirstLimit()) {
            solver.maxMismatch = latest;
            // A continuation corrector numbers its iterations on from the
            // last point's; the reason counts them within this solve.
            const int iteration = solver.continuationRun ? i - k0 + 1 : i;
            const std::string reason = "Newton-Raphson stalled in iteration " + std::to_string(iteration) +
                                       " (no step reduced the mismatch and no control limit could be " +
                                       "switched): " + solver.LargestMismatchText();
            if (handBackFailure(reason)) return -(i + 1);
            solver.ErrorExit(reason);
        }
    } else {
        const int changed = switchEveryLimit();
        solver.limitsRechecked = 1;
        if (!changed) return -(i + 1);
    }
    // A switch changes the equations, or moves a held value onto its
    // limit: later steps are judged against the mismatch it leaves.
    if (solver.EvaluateEquations(&status, constantLoad)) return -k0;
    solver.maxMismatch = Solver::MaxAbsMismatch(solver.mismatch.data(), order, &index);
    return std::nullopt;
}

// Outside soft mode: the control-limit checks in turn until one switches (a
// device switch forces a new order; the HVDC tap check, in a plain solve only,
// sets the tap clamp). Non-zero when one switched.
int NewtonSolve::switchFirstLimit() {
    int changed = solver.CheckTransformerLimits();
    if (!changed) changed = solver.CheckVoltageLimits();
    if (!changed) changed = solver.CheckGeneratorLimits();
    if (!changed && !solver.continuationRun && !solver.collapseRun) {
        changed = solver.IsDcTapAtLimit();
        dcTapClamp = 1 - changed;
    }
    if (!changed) changed = force = solver.CheckSvcLimits();
    if (!changed) changed = force = solver.CheckTcscLimits();
    if (!changed) changed = force = solver.CheckStatcomLimits();
    return changed;
}

// In soft mode: every control-limit check once (a STATCOM switch forces a new
// order). Non-zero when any switched.
int NewtonSolve::switchEveryLimit() {
    int changed = solver.CheckTransformerLimits();
    changed |= solver.CheckVoltageLimits();
    changed |= solver.CheckGeneratorLimits();
    changed |= solver.CheckDcLinkLimits();
    changed |= solver.CheckSvcLimits();
    changed |= solver.CheckTcscLimits();
    force = solver.CheckStatcomLimits();
    changed |= force;
    return changed;
}

// ---- Iteration limit reached ----
// The iteration index when the last step reached the tolerance (after the
// load model's refit), else in soft mode or when handed back -i; otherwise the
// run ends with the size and place of the largest mismatch.
int NewtonSolve::endAtIterationLimit() const {
    if (solver.maxMismatch <= solver.mismatchTolerance) {
        if (constantLoad) solver.RescaleLoadModel();
        return i;
    }
    if (solver.softFailure) return -i;
    const std::string reason = "Newton-Raphson did not converge in " + std::to_string(solver.maxIterations) +
                               " iterations: " + solver.LargestMismatchText();
    if (handBackFailure(reason)) return -i;
    failAfterRefit(reason);
}

// Within the base case's TCSC order search, and while the voltage-lambda run
// looks for its point, a failed solve hands its reason back (the search goes
// on from a saved state) instead of ending the run; so does the continuation
// corrector's last attempt (the run ends naming the row): true when it was kept.
bool NewtonSolve::handBackFailure(const std::string& reason) const {
    if (solver.tcscOrderSearch) solver.tcscSolveFailure = reason;
    else if (solver.heldVoltageSearch) solver.heldVoltageFailure = reason;
    else if (solver.correctorLastAttempt) solver.correctorFailure = reason;
    else return false;
    return true;
}

// True when the slack cannot be taken up and the failure is handed back to
// the TCSC order search (an order past a device's reach may drive the flows
// beyond what the generators take up) or to the voltage-lambda run's search (a
// trial point may load a generator past its limit); false while a generator
// takes it up; otherwise ends the run.
bool NewtonSolve::slackLost() const {
    if (status >= 0 || (solver.continuationRun && solver.parametrizationResult >= 0)) return false;
    const std::string reason = "no generator can take up the slack";
    if (handBackFailure(reason)) return true;
    failAfterRefit(reason);
}

// Ends the run with `reason`, after refitting the load model (constantLoad).
void NewtonSolve::failAfterRefit(const std::string& reason) const {
    if (constantLoad) solver.RescaleLoadModel();
    solver.ErrorExit(reason);
}
