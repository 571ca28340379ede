// The tangent predictor: dx/dlambda of the solution curve at the present point,
// from one solve with the Jacobian (augmented by the continuation row in a
// continuation run), reusing the kept pivot order whenever it can.
#include <cmath>
#include <cstdint>
#include <vector>

#include "solver.h"
#include "sparse/sparse_matrix.h"

namespace {

// One assembled entry of the matrix in pivot-step numbering.
struct AssembledEntry {
    std::int32_t step;
    std::int32_t column;
    double value;
};

// The assembled values of an ordered matrix whose rows are not compact, kept
// before a refactorization overwrites them with the factors. (Compact rows
// keep theirs in the matrix: KeepAssembledValues.)
std::vector<AssembledEntry> assembledEntries(SparseMatrix& matrix) {
    std::vector<AssembledEntry> entries;
    entries.reserve(Solver::ElementCount(&matrix));
    for (int row = 1; row <= matrix.rows; ++row)
        for (const SparseElement* e = matrix.rowHeads[row]; e; e = e->nextInRow)
            if (e->value != 0.0) entries.push_back({e->row, e->column, e->value});
    return entries;
}

// Whether x solves A x = b to working accuracy: the largest residual is
// within 1e-8 of the largest sum |a_ij x_j| + |b_i|. A factorization in a kept
// pivot order whose pivots have lost their size gives an x that fails this
// even where the matrix itself is well conditioned. b is in equation
// numbering, x in unknown numbering; the sums run in step numbering over the
// nonzero assembled values: `entries`, or without them the copy the matrix
// keeps.
bool solvesAccurately(Solver::TangentWork& work, const SparseMatrix& matrix,
                      const std::vector<AssembledEntry>* entries, const IntVector& stepToRow,
                      const IntVector& stepToColumn, const double* x, int n) {
    std::vector<double>& residual = work.residual;
    std::vector<double>& size = work.size;
    std::vector<double>& xStep = work.unknowns;
    residual.resize(std::size_t(n) + 1);
    size.resize(std::size_t(n) + 1);
    xStep.resize(std::size_t(n) + 1);
    const std::vector<double>& b = work.rhs;
    for (int k = 1; k <= n; ++k) {
        residual[k] = -b[stepToRow.items[k]];
        size[k] = std::fabs(residual[k]);
        xStep[k] = x[stepToColumn.items[k]];
    }
    if (entries != nullptr) {
        for (const AssembledEntry& e : *entries) {
            const double product = e.value * xStep[e.column];
            residual[e.step] += product;
            size[e.step] += std::fabs(product);
        }
    } else if (!AddAssembledProducts(&matrix, xStep.data(), residual.data(), size.data())) {
        return false;  // (no copy for these elements: cannot happen after a refactorization)
    }
    double largestResidual = 0.0, largestSize = 0.0;
    for (int k = 1; k <= n; ++k) {
        largestResidual = std::fmax(largestResidual, std::fabs(residual[k]));
        largestSize = std::fmax(largestSize, size[k]);
    }
    return !(largestResidual > 1e-8 * largestSize);
}

}  // namespace

// Computes the tangent into t[1..order]. Continuation: the right-hand side is
// minus the lambda column of the assembled matrix and t[N+1] comes out 0; point
// of collapse: the load increase at the present voltages, less the generation
// that follows lambda (-x). forceNewOrdering orders anew and keeps
// orientation; an unforced new ordering (a negligible pivot, or a kept order
// whose solution fails its residual test) resets it.
// Returns 0, or -1 when the HVDC equations have no operating point.
int Solver::ComputeTangent(SparseMatrix* matrix, double* t, int forceNewOrdering) {
    const int n = matrix->rows;
    rowMap = rowToStep.get();
    columnMap = columnToStep.get();
    int status = 0;
    int rowResult = 0;

    // Assembles the Jacobian values (and the continuation row); 1 = HVDC failure.
    auto assemble = [&]() {
        Area* checkArea = nullptr;
        if (AssembleNetworkEquations(matrix, &status, 0, 1, 0) != 0) checkArea = AreaWithoutSlackTaker();
        if (AssembleDcLinkEquations(matrix, 0, 1) != 0) return 1;
        AssembleSvcEquations(matrix, 0, 1);
        AssembleTcscEquations(matrix, 0, 1);
        AssembleStatcomEquations(matrix, 0, 1);
        if (continuationRun) rowResult = AssembleParametrizationEquation(0, 1, checkArea, step.data());
        return 0;
    };
    // Right-hand side: minus the stored entries of the lambda column (from
    // the copy KeepAssembledValues made of it, or along the column's list).
    auto readLambdaColumn = [&](bool fromKept) {
        for (int i = 1; i <= n; ++i) t[i] = 0.0;
        auto enter = [&](int row, double value) {
            const int mapped = stepToRow->items[row];
            const int equation = mapped != 0 ? mapped : row;
            if (equation < n) t[equation] = -value;
        };
        if (fromKept) {
            for (const ColumnValue& e : KeptColumnValues(matrix)) enter(e.row, e.value);
            return;
        }
        const int stored = columnToStep->items[n] != 0 ? columnToStep->items[n] : n;
        for (SparseElement* e = matrix->columnHeads[stored]; e; e = e->nextInColumn) enter(e->row, e->value);
    };
    auto checkSlack = [&]() {
        if (status < 0 && (!continuationRun || rowResult < 0)) ErrorExit("no generator can take up the slack");
    };
    auto clearStep = [&]() {
        for (int i = 1; i <= n; ++i) {
            step[i] = 0.0;
            t[i] = 0.0;
        }
    };

    // The load increase at the present voltages outside continuation, then
    // the solve; the right-hand side is kept in tangentWork.rhs.
    std::vector<double>& rhs = tangentWork.rhs;
    auto solve = [&]() {
        if (!continuationRun) {
            for (int i = 1; i <= n; ++i) t[i] = 0.0;
            for (Bus* bus = network->busList; bus; bus = bus->next) {
                const int k = busIndex[bus->index];
                const double V = bus->voltage;
                t[k] = std::pow(V, bus->loadExponentP) * bus->increasePowerP + bus->increaseImpedanceP * V * V;
                t[k + 1] = std::pow(V, bus->loadExponentQ) * bus->increasePowerQ + bus->increaseImpedanceQ * V * V;
                // Generation that follows lambda (-x) takes up its share of the increase.
                const GenerationSlope g = GenerationSlopeOf(*bus, ReferenceSlackOf(*bus));
                if (!g.followsLambda) continue;
                t[k] -= g.slope;
                if (bus->generator) t[bus->generator->firstRow + 1] -= g.slope;
            }
        }
        rhs.assign(t, t + n + 1);
        SolveFactored(matrix, t, stepToRow.get(), columnToStep.get());
    };

    // ---- Kept order: zero the values, assemble, refactor, solve ----
    // A refactorization that is no longer accurate in the kept order is
    // treated as one that met a negligible pivot: the matrix is ordered anew.
    bool newOrdering = forceNewOrdering != 0;
    const bool forced = newOrdering;
    if (!newOrdering) {
        clearStep();
        ZeroMatrixValues(matrix);
        if (assemble()) return -1;
        // The values the residual test needs after the refactorization, and
        // the lambda column, in one pass along the rows.
        const int lambdaStep = columnToStep->items[n];
        const bool kept = lambdaStep != 0 && KeepAssembledValues(matrix, continuationRun ? lambdaStep : 0);
        if (continuationRun) readLambdaColumn(kept);
        checkSlack();
        if (lambdaStep != 0) {
            std::vector<AssembledEntry> assembled;
            if (!kept) assembled = assembledEntries(*matrix);
            newOrdering = RefactorMatrix(matrix) == 1;
            if (!newOrdering) {
                solve();
                newOrdering = !solvesAccurately(tangentWork, *matrix, kept ? nullptr : &assembled, *stepToRow,
                                                *stepToColumn, t, n);
            }
        } else {
            newOrdering = true;
        }
    }

    // ---- New ordering ----
    if (newOrdering) {
        ClearMatrix(matrix, rowToStep.get(), columnToStep.get(), stepToRow.get(), stepToColumn.get());
        clearStep();
        if (assemble()) return -1;
        if (continuationRun) readLambdaColumn(false);
        checkSlack();
        SortElementLists(matrix);
        if (OrderAndFactor(matrix, pivotThreshold, rowBlocks.get(), columnBlocks.get(), rowToStep.get(),
                           columnToStep.get(), stepToRow.get(), stepToColumn.get()))
            ErrorExit("singular Jacobian while computing the tangent at " + EquationPlace(UnpivotedEquation()));
        SortElementLists(matrix);
        solve();
    }
    if (newOrdering && !forced) orientation = 0;
    return 0;
}
