// The one Newton-Raphson loop: evaluation and assembly of every equation
// builder, the choice between a kept and a new pivot order, step halving,
// stagnation, and the control-limit re-checks before the loop gives up.
#include <charconv>
#include <cmath>

#include "solver.h"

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

void Solver::ZeroMatrixValues(SparseMatrix* matrix) {
    RestartAssemblyTrace(matrix);
    for (int row = 1; row <= matrix->rows; ++row)
        for (SparseElement* e = matrix->rowHeads[row]; e; e = e->nextInRow) e->value = 0.0;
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
    SparseMatrix* matrix = jacobian.get();
    const int k0 = firstIteration;
    const int order = jacobianOrder();
    const int limit = continuationRun ? maxIterations + k0 - 1 : maxIterations;
    rowMap = rowToStep.get();
    columnMap = columnToStep.get();
    int status = 0;
    int lastRefactor = 0;
    int dcTapClamp = 1;
    const int backOff = HasOption('G') ? 0 : 1;
    int index = 0;
    // The extended collapse rows take part whenever the system has their order.
    collapseRowsActive = collapseRun && order > PowerFlowOrder() ? 1 : 0;
    // A kept order needs the factored structure of this very system.
    bool keepOrder = force == kKeepOrderForce && matrix->factored && !matrix->structureChanged;
    if (force == kKeepOrderForce && !keepOrder) force = 1;

    auto failAfterRefit = [&](const std::string& reason) {
        if (constantLoad) RescaleLoadModel();
        ErrorExit(reason);
    };
    // Within the base case's TCSC order search, and while the voltage-lambda run
    // looks for its point, a failed solve hands its reason back (the search goes
    // on from a saved state) instead of ending the run.
    auto handBack = [&](const std::string& reason) {
        if (tcscOrderSearch) tcscSolveFailure = reason;
        else if (heldVoltageSearch) heldVoltageFailure = reason;
        else return false;
        return true;
    };
    // True when the slack cannot be taken up and the failure is handed back to
    // the voltage-lambda run's search (a trial point may load a generator past
    // its limit); otherwise that failure ends the run.
    auto slackLost = [&] {
        if (status >= 0 || (continuationRun && parametrizationResult >= 0)) return false;
        const std::string reason = "no generator can take up the slack";
        if (!tcscOrderSearch && heldVoltageSearch) {
            heldVoltageFailure = reason;
            return true;
        }
        failAfterRefit(reason);
        return false;
    };

    // Switched shunts count their reversals within one solve.
    for (Bus* bus = network->busList; bus != nullptr; bus = bus->next) {
        bus->shuntLastSwitch = 0;
        bus->shuntReversals = 0;
    }

    // ---- Start: mismatch of the present state ----
    // A lambda set since the last step is followed by the generation (-x).
    if (generationFollowsLambda)
        for (Bus* bus = network->busList; bus != nullptr; bus = bus->next) PredictGeneration(*bus);
    if (EvaluateEquations(&status, constantLoad)) return -k0;
    maxMismatch = MaxAbsMismatch(mismatch.data(), order, &index);

    int i = k0;
    while (i <= limit) {
        // ---- Convergence ----
        if (maxMismatch <= mismatchTolerance && !force) {
            if (constantLoad) RescaleLoadModel();
            return i;
        }

        // ---- Jacobian: refresh in the kept order, or order anew ----
        const bool fresh = i == 1 && !softFailure && !limitsRechecked;
        if (!fresh && (!force || keepOrder) && (refreshEvery || i == k0)) {
            ZeroMatrixValues(matrix);
            if (AssembleEquations(&status, constantLoad)) return -k0;
            if (slackLost()) return -i;
            lastRefactor = RefactorMatrix(matrix);
            if (keepOrder) force = 0;
            keepOrder = false;
        }
        if (fresh || lastRefactor == 1 || force) {
            force = 0;
            if (!fresh) ClearMatrix(matrix, rowToStep.get(), columnToStep.get(), stepToRow.get(), stepToColumn.get());
            else RestartAssemblyTrace(matrix);
            if (AssembleEquations(&status, constantLoad)) return -k0;
            if (slackLost()) return -i;
            SortElementLists(matrix);
            if (OrderAndFactor(matrix, pivotThreshold, rowBlocks.get(), columnBlocks.get(), rowToStep.get(),
                               columnToStep.get(), stepToRow.get(), stepToColumn.get())) {
                const std::string reason = "singular Jacobian at " + EquationPlace(UnpivotedEquation());
                if (handBack(reason)) return -i;
                failAfterRefit(reason);
            }
            SortElementLists(matrix);
        }

        // ---- Correction ----
        for (int j = 1; j <= order; ++j) step[j] = mismatch[j];
        SolveFactored(matrix, step.data(), stepToRow.get(), columnToStep.get());
        if (lastRefactor == 1) orientation = 0;

        // ---- Step control: full step, then halvings ----
        int attempts = 10;
        bool accepted = false;
        double previous = maxMismatch, latest = maxMismatch;
        for (int h = 0; h <= attempts; ++h) {
            const double t = h == 0 ? -1.0 : std::ldexp(1.0, -h);
            // Lambda first: the generation that follows it (-x) takes its new value.
            if (collapseRowsActive) ApplyPocStep(t);
            ApplyBusStep(t, h, 1, backOff);
            ApplyDcLinkStep(t, h, dcTapClamp);
            ApplySvcStep(t, h);
            ApplyTcscStep(t, h);
            ApplyStatcomStep(t, h);
            if (EvaluateEquations(&status, constantLoad)) continue;
            latest = MaxAbsMismatch(mismatch.data(), order, &index);
            if (h == 10 && latest > 2.0 * maxMismatch) {
                attempts = 20;
                continue;
            }
            if (latest < maxMismatch) {
                previous = maxMismatch;
                maxMismatch = latest;
                accepted = true;
                break;
            }
        }

        // ---- Progress, or a re-check of the control limits ----
        const bool progressing = maxMismatch <= mismatchTolerance ||
                                 (accepted && std::fabs(previous - maxMismatch) / maxMismatch > stagnationTolerance);
        if (!progressing) {
            if (limitsRechecked) return -(i + 1);
            if (!softFailure) {
                int changed = CheckTransformerLimits();
                if (!changed) changed = CheckVoltageLimits();
                if (!changed) changed = CheckGeneratorLimits();
                if (!changed && !continuationRun && !collapseRun) {
                    changed = IsDcTapAtLimit();
                    dcTapClamp = 1 - changed;
                }
                if (!changed) changed = force = CheckSvcLimits();
                if (!changed) changed = force = CheckTcscLimits();
                if (!changed) changed = force = CheckStatcomLimits();
                if (!changed) {
                    maxMismatch = latest;
                    const std::string reason = "Newton-Raphson stalled in iteration " + std::to_string(i) +
                                               " (no step reduced the mismatch and no control limit could be " +
                                               "switched): " + LargestMismatchText();
                    if (handBack(reason)) return -(i + 1);
                    ErrorExit(reason);
                }
            } else {
                int changed = CheckTransformerLimits();
                changed |= CheckVoltageLimits();
                changed |= CheckGeneratorLimits();
                changed |= CheckDcLinkLimits();
                changed |= CheckSvcLimits();
                changed |= CheckTcscLimits();
                force = CheckStatcomLimits();
                changed |= force;
                limitsRechecked = 1;
                if (!changed) return -(i + 1);
            }
            // A switch changes the equations, or moves a held value onto its
            // limit: later steps are judged against the mismatch it leaves.
            if (EvaluateEquations(&status, constantLoad)) return -k0;
            maxMismatch = MaxAbsMismatch(mismatch.data(), order, &index);
        }
        ++i;
    }

    // ---- Iteration limit reached ----
    if (maxMismatch <= mismatchTolerance) {
        if (constantLoad) RescaleLoadModel();
        return i;
    }
    if (softFailure) return -i;
    const std::string reason =
        "Newton-Raphson did not converge in " + std::to_string(maxIterations) + " iterations: " + LargestMismatchText();
    if (handBack(reason)) return -i;
    if (constantLoad) RescaleLoadModel();
    ErrorExit(reason);
}
