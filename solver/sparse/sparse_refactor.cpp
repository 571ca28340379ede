// Numeric refactorization in the pivot order and fill pattern of the last
// OrderAndFactor: no search, no new elements, no list surgery.
#include <string>

#include "solver.h"
#include "sparse/sparse_internals.h"

namespace {
int refactorFormRows(Solver& solver, SparseMatrixState* matrix);

// The form's values of rows 1..last into their elements (compact rows).
void storeFactorRows(SparseMatrixState* matrix, int last) {
    SaveKeptAssembledValues(matrix);
    const SparseFactorForm& f = matrix->factors;
    for (int i = 1; i <= last; ++i) {
        SparseElement* e = matrix->rowHeads[std::size_t(i)];
        for (std::uint32_t t = f.lowerStart[std::size_t(i)]; t < f.lowerStart[std::size_t(i) + 1]; ++t)
            (e++)->value = f.lowerValue[t];
        (e++)->value = f.pivot[std::size_t(i)];
        for (std::uint32_t u = f.upperStart[std::size_t(i)]; u < f.upperStart[std::size_t(i) + 1]; ++u)
            (e++)->value = f.upperValue[u];
    }
}
}  // namespace

// Sizes the work vector and finds the diagonal element of every row; a row
// without one means the structure is not that of a factorization (ends the run).
void Solver::AllocateRefactorWork(SparseMatrixState* matrix) {
    const int n = matrix->rows;
    if (sparseWork.size() < std::size_t(n) + 1) sparseWork.assign(std::size_t(n) + 1, 0.0);
    if (const int row = FindDiagonals(matrix))
        ErrorExit("refactorization: row " + std::to_string(row) + " has no diagonal element");
}

// Row by row in step order: scatter row i, eliminate it with the finished rows
// k < i (ascending, so work[k] is final when used), gather, then store the
// reciprocal pivot and scale the upper part. 1 when a pivot is negligible.
int Solver::RefactorRows(SparseMatrixState* matrix) {
    const int n = matrix->rows;
    double* work = sparseWork.data();
    if (matrix->factors.built && matrix->compactRows()) return refactorFormRows(*this, matrix);
    SaveKeptAssembledValues(matrix);
    for (int i = 1; i <= n; ++i) {
        SparseElement* const head = matrix->rowHeads[std::size_t(i)];
        SparseElement* const diagonal = matrix->diagonal[std::size_t(i)];
        for (SparseElement* e = head; e != nullptr; e = e->nextInRow) work[e->column] = e->value;

        // Elimination by the earlier rows: the lower part precedes the diagonal.
        for (SparseElement* e = head; e != diagonal; e = e->nextInRow) {
            const int k = e->column;
            if (k >= i) continue;
            const double multiplierSource = work[k];
            for (const SparseElement* u = matrix->diagonal[std::size_t(k)]->nextInRow; u != nullptr;
                 u = u->nextInRow)
                if (u->column > k) work[u->column] = work[u->column] - multiplierSource * u->value;
            work[k] = work[k] * matrix->diagonal[std::size_t(k)]->value;
        }

        for (SparseElement* e = head; e != nullptr; e = e->nextInRow) {
            e->value = work[e->column];
            work[e->column] = 0.0;
        }

        const double pivot = diagonal->value;
        if (IsNegligible(pivot)) return 1;
        rowReciprocalPivot = 1.0 / pivot;
        diagonal->value = rowReciprocalPivot;
        for (SparseElement* e = diagonal->nextInRow; e != nullptr; e = e->nextInRow)
            if (e->column > i) e->value = e->value * rowReciprocalPivot;
    }
    return 0;
}

namespace {
// RefactorRows on the factors' working form: the same operations in the same
// order on the same work vector. Each row's values come from its elements;
// the factors stay in the form (the solves read them there), and only a
// refactorization that stops at a negligible pivot writes the rows up to it
// back, so the elements then hold what the list walk leaves.
int refactorFormRows(Solver& solver, SparseMatrixState* matrix) {
    const int n = matrix->rows;
    SparseFactorForm& f = matrix->factors;
    double* work = solver.sparseWork.data();
    const std::uint32_t* lowerStart = f.lowerStart.data();
    const std::int32_t* lowerColumn = f.lowerColumn.data();
    double* lowerValue = f.lowerValue.data();
    const std::uint32_t* upperStart = f.upperStart.data();
    const std::int32_t* upperColumn = f.upperColumn.data();
    double* upperValue = f.upperValue.data();
    double* pivots = f.pivot.data();
    const std::uint8_t* paired = f.pairedWithNext.data();
    std::uint8_t* upperFinite = f.denseFirst != 0 ? f.stepUpperFinite.data() : nullptr;
    SparseElement* const* heads = matrix->rowHeads.data();
    const std::uint32_t* length = matrix->rowLength.data();
    f.valuesCurrent = false;
    f.elementsBehind = false;
    // The rows before the dense trailing block, when the form holds one.
    const int sparseRows = f.denseFirst != 0 ? f.denseFirst - 1 : n;
    for (int i = 1; i <= sparseRows; ++i) {
        SparseElement* const head = heads[i];
        const std::uint32_t lowerFirst = lowerStart[i], lowerEnd = lowerStart[i + 1];
        const std::uint32_t upperFirst = upperStart[i], upperEnd = upperStart[i + 1];
        for (std::uint32_t t = 0; t < length[i]; ++t) work[head[t].column] = head[t].value;

        // Elimination by the earlier rows, in ascending order.
        EliminateByFinishedRows(work, lowerColumn, lowerFirst, lowerEnd, upperStart, upperColumn, upperValue, pivots,
                                paired);

        // Gather, then the reciprocal pivot and the scaled upper part.
        for (std::uint32_t t = lowerFirst; t < lowerEnd; ++t) {
            lowerValue[t] = work[lowerColumn[t]];
            work[lowerColumn[t]] = 0.0;
        }
        const double pivot = work[i];
        work[i] = 0.0;
        if (solver.IsNegligible(pivot) != 0) {
            for (std::uint32_t u = upperFirst; u < upperEnd; ++u) {
                upperValue[u] = work[upperColumn[u]];
                work[upperColumn[u]] = 0.0;
            }
            pivots[i] = pivot;
            storeFactorRows(matrix, i);
            return 1;
        }
        const double reciprocal = 1.0 / pivot;
        solver.rowReciprocalPivot = reciprocal;
        pivots[i] = reciprocal;
        // The upper part gathered already scaled (the product of the value
        // it would be stored with), and whether it is all finite.
        bool notFinite = false;
        for (std::uint32_t u = upperFirst; u < upperEnd; ++u) {
            const double scaled = work[upperColumn[u]] * reciprocal;
            upperValue[u] = scaled;
            work[upperColumn[u]] = 0.0;
            notFinite |= !(scaled - scaled == 0.0);
        }
        if (upperFinite != nullptr) upperFinite[i] = notFinite ? 0 : 1;
    }
    if (sparseRows < n)
        if (const int stopped = RefactorDenseTail(f, heads, length, work, &solver.rowReciprocalPivot)) {
            storeFactorRows(matrix, stopped);
            return 1;
        }
    f.valuesCurrent = true;
    f.elementsBehind = true;
    return 0;
}
}  // namespace

void StoreFactorsInElements(SparseMatrixState* matrix) {
    if (!matrix->factors.elementsBehind) return;
    storeFactorRows(matrix, matrix->rows);
    matrix->factors.elementsBehind = false;
}

// Factors the reassembled values again in the kept order. 0 = refactored;
// 1 = a pivot became negligible, or an element was created after the last
// ordering (the kept pattern no longer holds): the caller orders anew.
int Solver::RefactorMatrix(SparseMatrix* handle) {
    SparseMatrixState* const matrix = StateOf(handle);
    if (matrix->structureChanged) return 1;
    AllocateRefactorWork(matrix);
    return RefactorRows(matrix);
}
