// Solution of a factored system in place (forward substitution, scaling by the
// reciprocal pivots, back substitution) and the determinant's sign.
#include <string>

#include "solver.h"
#include "sparse/sparse_internals.h"

// Records the first element of every row list that lies on the diagonal in
// matrix->diagonal, and with compact rows the factors' working form, unless
// both are known from an earlier call on the unchanged structure. Returns the
// first row without a diagonal (0 = none).
int Solver::FindDiagonals(SparseMatrixState* matrix) {
    const int n = matrix->rows;
    if (matrix->diagonalsKnown && matrix->diagonal.size() == std::size_t(n) + 1) return 0;
    matrix->factors.drop();
    matrix->diagonal.assign(std::size_t(n) + 1, nullptr);
    for (int i = 1; i <= n; ++i) {
        for (SparseElement* e = matrix->rowHeads[std::size_t(i)]; e != nullptr; e = e->nextInRow)
            if (e->row == i && e->column == i) {
                matrix->diagonal[std::size_t(i)] = e;
                break;
            }
        if (matrix->diagonal[std::size_t(i)] == nullptr) return i;
    }
    matrix->diagonalsKnown = true;
    BuildFactorForm(matrix);
    return 0;
}

// Applies L^-1 to sparseWork. The row lists ascend by column, so the lower part
// of row i is the list up to its diagonal (in the working form, its lower
// part: the same entries in the same order).
void Solver::ForwardSubstitute(SparseMatrixState* matrix) {
    double* work = sparseWork.data();
    const SparseFactorForm& f = matrix->factors;
    if (f.built) {
        const std::int32_t* column = f.lowerColumn.data();
        const double* value = f.lowerValue.data();
        const std::uint32_t* start = f.lowerStart.data();
        // With a dense trailing block: the rows before it, then in the rows
        // of the block the entries before it, then the block column by column.
        const int denseFirst = f.denseFirst;
        const int sparseRows = denseFirst != 0 ? denseFirst - 1 : matrix->rows;
        for (int i = 1; i <= sparseRows; ++i) {
            double sum = work[i];
            const std::uint32_t end = start[i + 1];
            for (std::uint32_t t = start[i]; t < end; ++t) sum = sum - work[column[t]] * value[t];
            work[i] = sum;
        }
        if (denseFirst == 0) return;
        for (int i = denseFirst; i <= matrix->rows; ++i) {
            double sum = work[i];
            const std::uint32_t end = f.blockLowerStart[std::size_t(i - denseFirst)];
            for (std::uint32_t t = start[i]; t < end; ++t) sum = sum - work[column[t]] * value[t];
            work[i] = sum;
        }
        ForwardSubstituteDenseTail(f, work);
        return;
    }
    for (int i = 1; i <= matrix->rows; ++i) {
        const SparseElement* diagonal = matrix->diagonal[std::size_t(i)];
        double sum = work[i];
        for (const SparseElement* e = matrix->rowHeads[std::size_t(i)]; e != diagonal; e = e->nextInRow)
            if (e->column < i) sum = sum - work[e->column] * e->value;
        work[i] = sum;
    }
}

// Multiplies by the stored reciprocal pivots and records the sign of their
// product (without the signs of the permutations) in determinantSign.
void Solver::ScaleByDiagonal(SparseMatrixState* matrix) {
    double* work = sparseWork.data();
    const SparseFactorForm& f = matrix->factors;
    int sign = 1;
    for (int i = 1; i <= matrix->rows; ++i) {
        const double reciprocal =
            f.built ? f.pivot[std::size_t(i)] : matrix->diagonal[std::size_t(i)]->value;
        work[i] = work[i] * reciprocal;
        if (reciprocal < 0.0) sign = -sign;
    }
    determinantSign = sign;
}

// Applies U^-1 to sparseWork: the upper part of row i follows its diagonal.
void Solver::BackSubstitute(SparseMatrixState* matrix) {
    double* work = sparseWork.data();
    const SparseFactorForm& f = matrix->factors;
    if (f.built) {
        const std::int32_t* column = f.upperColumn.data();
        const double* value = f.upperValue.data();
        const std::uint32_t* start = f.upperStart.data();
        for (int i = matrix->rows; i >= 1; --i) {
            double sum = work[i];
            const std::uint32_t end = start[i + 1];
            for (std::uint32_t t = start[i]; t < end; ++t) sum = sum - work[column[t]] * value[t];
            work[i] = sum;
        }
        return;
    }
    for (int i = matrix->rows; i >= 1; --i) {
        double sum = work[i];
        for (const SparseElement* e = matrix->diagonal[std::size_t(i)]->nextInRow; e != nullptr; e = e->nextInRow)
            if (e->column > i) sum = sum - work[e->column] * e->value;
        work[i] = sum;
    }
}

// x[1..n]: right-hand side in equation numbering on entry, solution in unknown
// numbering on return. Needs the factors of OrderAndFactor or RefactorMatrix with
// the lists sorted after the ordering.
void Solver::SolveFactored(SparseMatrix* handle, double* x, IntVector* stepToRow,
                           IntVector* columnToStep) {
    SparseMatrixState* const matrix = StateOf(handle);
    const int n = matrix->rows;
    if (const int row = FindDiagonals(matrix))
        ErrorExit("sparse solve: row " + std::to_string(row) + " holds no pivot");
    if (matrix->factors.built && !matrix->factors.valuesCurrent) LoadFactorFormValues(matrix);
    if (sparseWork.size() < std::size_t(n) + 1) sparseWork.assign(std::size_t(n) + 1, 0.0);
    double* work = sparseWork.data();
    for (int k = 1; k <= n; ++k) work[k] = x[stepToRow->items[std::size_t(k)]];
    ForwardSubstitute(matrix);
    ScaleByDiagonal(matrix);
    BackSubstitute(matrix);
    for (int j = 1; j <= n; ++j) x[j] = work[columnToStep->items[std::size_t(j)]];
    for (int k = 1; k <= n; ++k) work[k] = 0.0;
}

namespace {
// The walk of one permutation's cycles, a step at a time: from each start not
// met yet along p until a place out of range or met; a cycle of even length
// flips the sign.
struct CycleWalk {
    const int* items;
    int n;
    std::vector<char> seen;
    int start = 0;
    int k = 0;
    int length = 0;
    int sign = 1;
    explicit CycleWalk(const IntVector* p) : items(p->items.data()), n(p->count), seen(std::size_t(n) + 1, 0) {}
    // One place further; false once every start is done.
    bool step() {
        if (k >= 1 && k <= n && !seen[std::size_t(k)]) {
            seen[std::size_t(k)] = 1;
            ++length;
            k = items[k];
            return true;
        }
        if (length % 2 == 0 && start != 0) sign = -sign;
        length = 0;
        while (start <= n && (++start > n || seen[std::size_t(start)])) {
        }
        if (start > n) {
            start = 0;  // (no further flips)
            k = 0;
            n = 0;
            return false;
        }
        k = start;
        return true;
    }
};
}  // namespace

// det(P A Q) = det(A) times the parities of P and Q: counts the cycles of each
// permutation to give the sign of det(A) from the stored pivots' sign. The two
// walks go side by side: each step waits for memory, and the two do not wait
// for each other.
int Solver::DeterminantSignWithPermutations(const IntVector* stepToRow,
                                            const IntVector* stepToColumn) const {
    CycleWalk rows(stepToRow), columns(stepToColumn);
    bool rowsLeft = true, columnsLeft = true;
    while (rowsLeft || columnsLeft) {
        if (rowsLeft) rowsLeft = rows.step();
        if (columnsLeft) columnsLeft = columns.step();
    }
    return determinantSign * rows.sign * columns.sign;
}
