// The point-of-collapse run: the loading factor lambda at which the power-flow
// Jacobian becomes singular, by Newton's method on the extended system
// g(x, lambda) = 0, J(x, lambda)^T w = 0, |w_p| = 1 of order 2N+1, from a
// starting point made of the base solve, one tangent predictor step with its
// corrector and a first null vector; limit re-checks between failed solves.
#include <cmath>
#include <string>

#include "solver.h"

namespace {

// The predictor's step is cut by 0.8 while it clamps too many variables; a
// variable held exactly at a limit is clamped at any size of step, so the cuts
// end after this many (the step is then below 1e-4 of its first size).
constexpr int kMaxPredictorCuts = 40;

}  // namespace

// Adds t times the Newton correction of the extension unknowns: w from
// step[N+1..2N], lambda's increment from step[2N+1]; lambda follows. Called by
// SolveNewton after the state unknowns, while the extended rows take part.
void Solver::ApplyPocStep(double t) {
    const int n = PowerFlowOrder();
    for (int j = 1; j <= n; ++j) savedState[j] += t * step[n + j];
    lambdaIncrement += t * step[jacobianOrder()];
    lambda = lambdaIncrement + lambdaStart;
}

// Runs the point-of-collapse analysis (the driver has numbered the variables
// for it). Returns the iteration index of the converged extended solve, or a
// negative value when the HVDC equations fail; a solve that cannot converge
// ends the run with its reason. Writes the null vector to the -C file.
int Solver::RunPointOfCollapse() {
    const int n = PowerFlowOrder();

    // ---- Start value and base solve ----
    DoubleOption('L', &lambda, -1000000.0, 1000000.0);
    lambdaStart = lambda;
    const bool loadModel = IsEmptyText(OptionText('D')) == 0 || caseHasLoadModel != 0;
    int base = 0;
    if (lambda != 0.0 && !loadModel) {
        RescaleLoadModel();
        base = SolveNewton(1, 0, 1, 0);
    } else {
        base = SolveNewton(1, 0, 1, 1);
    }
    if (base < 0) return base;
    // A reset control mode changes the structure: the tangent then orders anew.
    const int newOrdering = ResetDcControlModes();

    // ---- Tangent ----
    if (ComputeTangent(jacobian.get(), tangent.data(), newOrdering) < 0) return -base;
    double largest = 0.0;
    for (int i = 1; i <= jacobianOrder(); ++i) largest = std::fmax(largest, std::fabs(tangent[i]));
    softFailure = 1;

    // ---- Predictor and corrector ----
    int k = base;
    lambdaIncrement = 0.0;
    if (largest != 0.0) {
        // The largest state change is the square root of the number of voltage-controlled buses.
        const double scale = (voltageControlCount != 0 ? std::sqrt(double(voltageControlCount)) : 1.0) / largest;
        lambdaIncrement = scale;
        for (int i = 1; i <= n; ++i) tangent[i] *= scale;
        double hits = ApplyPredictorStep(1, 1, 0);
        const double bound = 0.1 * ((generatorQLimits ? voltageControlCount : 0) + (zBusLimits ? zBusCount : 0) +
                                    (tapLimits ? ltcCount : 0) + (flowBandLimits ? flowRegulatorCount : 0));
        for (int cut = 0; hits - 1.0 > bound && cut < kMaxPredictorCuts; ++cut) {
            lambdaIncrement *= 0.8;
            for (int i = 1; i <= n; ++i) tangent[i] *= 0.8;
            hits = ApplyPredictorStep(0, 1, 0);
        }
        const int r = SolveNewton(1, newOrdering, 1, 0);
        if (r >= 0) {
            lambdaStart = lambda;
            lambdaIncrement = 0.0;
            k = r;
        } else {
            // Not an error: the extended solve goes on from the point the corrector reached.
            k = -r;
        }
    }

    // ---- First null vector, then the extended solve ----
    double estimate = 0.0;
    ComputeCriticalEigenvector(4, k, 0.001, 0, &estimate);
    limitsRechecked = 1;
    int retriesWithoutSwitch = 0;
    bool longRefresh = true;
    SetSystemOrder(2 * n + 1);
    int r = SolveNewton(k, 1, 1, 0);

    // ---- Retries: limit switches, a fresh null vector, another extended solve ----
    while (r < 0) {
        k = -r;
        if (k > maxIterations)
            ErrorExit("point of collapse not found within " + std::to_string(maxIterations) +
                      " iterations: " + LargestMismatchText());
        int changed = CheckDcLinkLimits();
        changed |= CheckSvcLimits();
        changed |= CheckTcscLimits();
        changed |= CheckStatcomLimits();
        if (!changed) {
            changed = CheckTransformerLimits();
            changed |= CheckVoltageLimits();
            changed |= CheckGeneratorLimits();
        }
        // Retries without a switch alternate a refresh of 5 passes with one of a single pass.
        int maximumPass = 4;
        if (changed) {
            retriesWithoutSwitch = 0;
            longRefresh = true;
        } else if (retriesWithoutSwitch > 0 && longRefresh) {
            maximumPass = 0;
            longRefresh = false;
        } else {
            longRefresh = true;
        }
        const int e = ComputeCriticalEigenvector(maximumPass, k, 0.001, 0, &estimate);
        if (e < 0) return e;
        if (!changed) ++retriesWithoutSwitch;
        SetSystemOrder(2 * n + 1);
        r = SolveNewton(e, 1, 1, 0);
        if (r < 0 && retriesWithoutSwitch == 5) {
            WriteNullVectorFile(n);
            ErrorExit("point of collapse not found: five retries without a limit switch failed to converge: " +
                      LargestMismatchText());
        }
    }

    // ---- Output ----
    WriteNullVectorFile(n);
    return r;
}

// The -C file, when named: the null vector w with N in its header.
void Solver::WriteNullVectorFile(int n) {
    const char* name = OptionText('C');
    if (IsEmptyText(name)) return;
    OutputFile file = OpenOutputFile(name, "null vector file (-C)");
    WriteEigenvector(n, file);
}

// The driver's eigenvector outputs after an analysis: -y writes the left
// critical eigenvector to its file, -Y hands the right one to its hook.
void Solver::WriteEigenvectorOutputs() {
    const int n = PowerFlowOrder();
    double estimate = 0.0;
    if (IsEmptyText(OptionText('y')) == 0) {
        if (!continuationRun) savedState.assign(static_cast<std::size_t>(n) + 1, 0.0);
        ComputeCriticalEigenvector(40, 0, 0.00001, 0, &estimate);
        WarnIfEigenvectorNotConverged();
        OutputFile file = OpenOutputFile(OptionText('y'), "eigenvector file (-y)");
        WriteEigenvector(n, file);
    }
    if (IsEmptyText(OptionText('Y')) == 0) {
        if (!continuationRun && savedState.empty()) savedState.assign(static_cast<std::size_t>(n) + 1, 0.0);
        ComputeCriticalEigenvector(40, 0, 0.00001, 1, &estimate);
        WarnIfEigenvectorNotConverged();
        VectorOutputHook('Y', savedState.data(), 1.0);
    }
}
