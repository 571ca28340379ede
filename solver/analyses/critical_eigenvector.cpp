// The critical eigenvector: the eigenvector of the power-flow Jacobian for its
// eigenvalue of smallest magnitude, by inverse iteration on the Jacobian of the
// present state (left vector: on its transpose). At a point of collapse the
// left vector is the null vector w.
#include <cmath>
#include <limits>
#include <string>

#include "solver.h"
#include "sparse/sparse_matrix.h"

namespace {

// Relative difference within which the solve counts as reproducing a component.
constexpr double kReproduced = 8.0 * std::numeric_limits<double>::epsilon();

}  // namespace

// Sets the order of the Newton system to `order`: both matrix dimensions, the
// counts of the four permutations and the end of the single row and column
// block. The storage was sized for the largest order by NumberVariables.
void Solver::SetSystemOrder(int order) {
    jacobian->rows = order;
    jacobian->columns = order;
    for (IntVector* permutation : {rowToStep.get(), stepToRow.get(), columnToStep.get(), stepToColumn.get()})
        permutation->count = order;
    for (BlockBounds* blocks : {rowBlocks.get(), columnBlocks.get()}) {
        blocks->count = 1;
        blocks->ends.resize(2);
        blocks->ends[1] = order;
    }
}

// Clears `matrix` and assembles the Jacobian of the present state into it alone,
// at order N: no continuation or collapse rows (the continuation's lambda column
// has no place there). *status gets the network equations' status. Returns 1,
// with the FACTS rows left out, when the HVDC equations have no operating point.
int Solver::AssembleJacobianAlone(SparseMatrix* matrix, int* status) {
    ClearMatrix(matrix, rowToStep.get(), columnToStep.get(), stepToRow.get(), stepToColumn.get());
    SetSystemOrder(PowerFlowOrder());
    rowMap = rowToStep.get();
    columnMap = columnToStep.get();
    const int continuation = continuationRun;
    continuationRun = 0;
    AssembleNetworkEquations(matrix, status, 0, 1, 0);
    const int dcFailed = AssembleDcLinkEquations(matrix, 0, 1);
    if (!dcFailed) {
        AssembleSvcEquations(matrix, 0, 1);
        AssembleTcscEquations(matrix, 0, 1);
        AssembleStatcomEquations(matrix, 0, 1);
    }
    continuationRun = continuation;
    return dcFailed;
}

// Inverse iteration from the vector of ones on the Jacobian of order N (its
// transpose when right is 0), at most maximumPass + 1 passes, until the norm's
// relative change is within tolerance. The vector goes to savedState[1..N]
// scaled to a largest magnitude of 1; *estimate gets 1/norm. Returns
// passthrough, or -passthrough when the HVDC equations have no operating point
// (nothing after the assembly is done then). Leaves the matrix factored at
// order N; mismatch[1..N] is used as scratch.
int Solver::ComputeCriticalEigenvector(int maximumPass, int passthrough, double tolerance, int right,
                                       double* estimate) {
    SparseMatrix* matrix = jacobian.get();
    const int n = PowerFlowOrder();

    // ---- The Jacobian of the present state, alone, at order N ----
    int status = 0;
    if (AssembleJacobianAlone(matrix, &status)) return -passthrough;
    if (status < 0) ErrorExit("critical eigenvector: no generator can take up the slack");

    // ---- Factor (the transpose for the left vector) ----
    if (!right) TransposeMatrix(matrix);
    SortElementLists(matrix);
    if (OrderAndFactor(matrix, pivotThreshold, rowBlocks.get(), columnBlocks.get(), rowToStep.get(),
                       columnToStep.get(), stepToRow.get(), stepToColumn.get()))
        ErrorExit("critical eigenvector: singular Jacobian at " + EquationPlace(UnpivotedEquation()));
    SortElementLists(matrix);

    // ---- Inverse iteration ----
    eigenvectorConverged = tolerance < 1.0 ? 0 : 1;
    eigenvectorPasses = 0;
    double* w = savedState.data();
    double* previous = mismatch.data();
    for (int i = 1; i <= n; ++i) w[i] = previous[i] = 1.0;
    double norm = 1.0;
    int pass = 0;
    while (tolerance < 1.0) {
        const double prevNorm = norm;
        SolveFactored(matrix, w, stepToRow.get(), columnToStep.get());
        norm = 0.0;
        for (int i = 1; i <= n; ++i) {
            // A component the first solve reproduces from the vector of ones
            // belongs to a unit row of the factored matrix (eigenvalue 1); the
            // scaled factors may return it a few roundings off, so "reproduced"
            // allows for that. Later passes compare iterates of a converging
            // vector, where equal components are no sign of a unit row.
            if (pass == 0 && std::fabs(w[i] - previous[i]) <= kReproduced * std::fabs(previous[i])) w[i] = 0.0;
            previous[i] = w[i];
            if (std::fabs(w[i]) > norm) norm = std::fabs(w[i]);
        }
        if (!(norm > 0.0) || !std::isfinite(norm))
            ErrorExit("critical eigenvector: inverse iteration gave no usable vector in pass " +
                      std::to_string(pass + 1));
        for (int i = 1; i <= n; ++i) w[i] /= norm;
        ++pass;
        if (std::fabs((norm - prevNorm) / norm) <= tolerance) {
            eigenvectorConverged = 1;
            break;
        }
        if (pass > maximumPass) break;
    }
    eigenvectorPasses = pass;
    *estimate = 1.0 / norm;
    return passthrough;
}

// After a computation for an output: a vector whose norm still moved after the
// last pass is no eigenvector, and the log says so (the usual cause is a
// complex pair of smallest eigenvalues, between which the iteration swings).
void Solver::WarnIfEigenvectorNotConverged() {
    if (eigenvectorConverged) return;
    Warn("critical eigenvector not converged after " + std::to_string(eigenvectorPasses) +
         " passes: the smallest eigenvalues may be complex");
}
