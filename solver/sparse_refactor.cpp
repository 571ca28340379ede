// Numeric refactorization in the pivot order and fill pattern of the last
// OrderAndFactor: no search, no new elements, no list surgery.
#include <string>

#include "solver.h"

// Sizes the work vector and finds the diagonal element of every row; a row
// without one means the structure is not that of a factorization (ends the run).
void Solver::AllocateRefactorWork(SparseMatrix* matrix) {
    const int n = matrix->rows;
    if (sparseWork.size() < std::size_t(n) + 1) sparseWork.assign(std::size_t(n) + 1, 0.0);
    if (const int row = FindDiagonals(matrix))
        ErrorExit("refactorization: row " + std::to_string(row) + " has no diagonal element");
}

// Row by row in step order: scatter row i, eliminate it with the finished rows
// k < i (ascending, so work[k] is final when used), gather, then store the
// reciprocal pivot and scale the upper part. 1 when a pivot is negligible.
int Solver::RefactorRows(SparseMatrix* matrix) {
    const int n = matrix->rows;
    double* work = sparseWork.data();
    if (matrix->compactRows()) return RefactorCompactRows(matrix);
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

// RefactorRows on compact rows: the same operations in the same order, each
// row walked as the array it is.
int Solver::RefactorCompactRows(SparseMatrix* matrix) {
    const int n = matrix->rows;
    double* work = sparseWork.data();
    SparseElement* const* diagonals = matrix->diagonal.data();
    const std::uint32_t* length = matrix->rowLength.data();
    for (int i = 1; i <= n; ++i) {
        SparseElement* const head = matrix->rowHeads[std::size_t(i)];
        SparseElement* const end = head + length[i];
        SparseElement* const diagonal = diagonals[i];
        for (SparseElement* e = head; e != end; ++e) work[e->column] = e->value;

        // Elimination by the earlier rows: the lower part precedes the diagonal.
        for (SparseElement* e = head; e != diagonal; ++e) {
            const int k = e->column;
            if (k >= i) continue;
            const double multiplierSource = work[k];
            const SparseElement* const rowEnd = matrix->rowHeads[std::size_t(k)] + length[k];
            for (const SparseElement* u = diagonals[k] + 1; u != rowEnd; ++u)
                if (u->column > k) work[u->column] = work[u->column] - multiplierSource * u->value;
            work[k] = work[k] * diagonals[k]->value;
        }

        for (SparseElement* e = head; e != end; ++e) {
            e->value = work[e->column];
            work[e->column] = 0.0;
        }

        const double pivot = diagonal->value;
        if (IsNegligible(pivot)) return 1;
        rowReciprocalPivot = 1.0 / pivot;
        diagonal->value = rowReciprocalPivot;
        for (SparseElement* e = diagonal + 1; e != end; ++e)
            if (e->column > i) e->value = e->value * rowReciprocalPivot;
    }
    return 0;
}

// Factors the reassembled values again in the kept order. 0 = refactored;
// 1 = a pivot became negligible, or an element was created after the last
// ordering (the kept pattern no longer holds): the caller orders anew.
int Solver::RefactorMatrix(SparseMatrix* matrix) {
    if (matrix->structureChanged) return 1;
    AllocateRefactorWork(matrix);
    return RefactorRows(matrix);
}
