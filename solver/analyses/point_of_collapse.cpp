// The point-of-collapse run: the loading factor lambda at which the power-flow
// Jacobian becomes singular, by Newton's method on the extended system
// g(x, lambda) = 0, J(x, lambda)^T w = 0, |w_p| = 1 of order 2N+1, started in
// the nose region that a march of tangent steps reached from the base case;
// limit re-checks between failed solves. Only a converged point at or above
// the start whose w is a null vector of the Jacobian counts as the result.
#include <cmath>
#include <string>
#include <vector>

#include "text/number_text.h"
#include "solver.h"
#include "sparse/sparse_matrix.h"

namespace {

// The largest |J^T w| (w of largest magnitude 1) at which w counts as a null vector.
constexpr double kNullVectorResidual = 1e-3;

// The null vector w of a run, in savedState[1..N]: its residual and its file.
struct NullVector {
    Solver& solver;

    double residual() const;
    void writeFile(int n) const;
};

}  // namespace

// Adds t times the Newton correction of the extension unknowns: w from
// step[N+1..2N], lambda's increment from step[2N+1]; lambda follows. Called by
// SolveNewton before the state unknowns, while the extended rows take part.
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
    const NullVector nullVector{*this};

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
    // A reset control mode changes the structure: the first tangent orders anew.
    const int newOrdering = ResetDcControlModes();
    const double startLambda = lambda;
    softFailure = 1;

    // ---- March to the nose region, where inverse iteration gives the first null vector ----
    const std::optional<double> turn = MarchTowardNose(newOrdering);
    const double marchLambda = lambda;
    auto noOperatingPoint = [&](int iteration) {
        ErrorExit("point of collapse not found: the HVDC equations have no valid operating point at lambda " +
                  formatFixed(lambda, 6) + " in iteration " + std::to_string(iteration) +
                  " (the march reached lambda " + formatFixed(marchLambda, 6) + ")");
    };
    double estimate = 0.0;
    if (ComputeCriticalEigenvector(4, 1, 0.001, 0, &estimate) < 0) noOperatingPoint(1);
    lambdaStart = lambda;
    lambdaIncrement = 0.0;

    // ---- The extended solve, with its own iteration budget ----
    auto where = [&](int iteration) {
        return " (stopped at lambda " + formatFixed(lambda, 6) + " in iteration " + std::to_string(iteration) +
               ", after the march reached lambda " + formatFixed(marchLambda, 6) + "): ";
    };
    limitsRechecked = 1;
    int retriesWithoutSwitch = 0;
    SetSystemOrder(2 * n + 1);
    int r = SolveNewton(1, 1, 1, 0);

    // ---- Retries: limit switches (a fresh null vector), or another solve from where it stopped ----
    // Where the march ended amid limits switching back and forth, an extended
    // system that does not converge confirms that the loading turns there.
    while (r < 0) {
        const int k = -r;
        if (k > maxIterations) {
            if (turn) LoadingTurnsAtLimit(*turn);
            ErrorExit("point of collapse not found within " + std::to_string(maxIterations) + " iterations" +
                      where(k) + LargestMismatchText());
        }
        int changed = CheckDcLinkLimits();
        changed |= CheckSvcLimits();
        changed |= CheckTcscLimits();
        changed |= CheckStatcomLimits();
        if (!changed) {
            changed = CheckTransformerLimits();
            changed |= CheckVoltageLimits();
            changed |= CheckGeneratorLimits();
        }
        if (changed) {
            // The switched rows change the null vector: inverse iteration finds it again.
            retriesWithoutSwitch = 0;
            if (ComputeCriticalEigenvector(4, k, 0.001, 0, &estimate) < 0) noOperatingPoint(k);
        } else if (++retriesWithoutSwitch == 5) {
            if (turn) LoadingTurnsAtLimit(*turn);
            nullVector.writeFile(n);
            ErrorExit("point of collapse not found: five retries without a limit switch failed to converge" +
                      where(k) + LargestMismatchText());
        }
        SetSystemOrder(2 * n + 1);
        r = SolveNewton(k, 1, 1, 0);
    }

    // ---- One more Newton iteration: lambda to well within the mismatch tolerance ----
    // The converged solve left the extended system factored: its order serves.
    if (const int polished = SolveNewton(r, kKeepOrderForce, 1, 0); polished > 0) r = polished;

    // ---- Only a nose reached from the start counts ----
    if (lambda < startLambda)
        ErrorExit("point of collapse not found: the extended system converged at lambda " + formatFixed(lambda, 6) +
                  ", below the start at lambda " + formatFixed(startLambda, 6) + " (iteration " + std::to_string(r) +
                  ")");
    const double residual = nullVector.residual();
    if (!(residual <= kNullVectorResidual))
        ErrorExit("point of collapse not found: the null vector's residual |J^T w| is " + formatFixed(residual, 6) +
                  " at lambda " + formatFixed(lambda, 6) + " (iteration " + std::to_string(r) + ")");

    // ---- Output ----
    nullVector.writeFile(n);
    return r;
}

// max |J^T w| over the columns of the order-N Jacobian at the present state,
// w = savedState[1..N]; infinite when the HVDC equations have no operating
// point. Leaves the matrix unordered at order N.
double NullVector::residual() const {
    SparseMatrix* matrix = solver.jacobian.get();
    const int n = solver.PowerFlowOrder();
    int status = 0;
    if (solver.AssembleJacobianAlone(matrix, &status)) return HUGE_VAL;
    std::vector<double> product(static_cast<std::size_t>(n) + 1, 0.0);
    for (int row = 1; row <= n; ++row)
        for (SparseElement* e = matrix->rowHeads[row]; e; e = e->nextInRow)
            product[static_cast<std::size_t>(e->column)] += e->value * solver.savedState[static_cast<std::size_t>(row)];
    double largest = 0.0;
    for (int j = 1; j <= n; ++j) largest = std::fmax(largest, std::fabs(product[static_cast<std::size_t>(j)]));
    return largest;
}

// The -C file, when named: the null vector w with N in its header.
void NullVector::writeFile(int n) const {
    const char* name = solver.OptionText('C');
    if (Solver::IsEmptyText(name)) return;
    Solver::OutputFile file = solver.OpenOutputFile(name, "null vector file (-C)");
    solver.WriteEigenvector(n, file);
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
