// In-place transposition of the sparse matrix (used for left eigenvectors).
#include <utility>
#include <vector>

#include "solver.h"
#include "sparse/sparse_internals.h"

// Exchanges every element's row and column fields and its two links, then the
// row and column head arrays and the two counts. No element is created or
// freed; the lists keep their order, so sort them before ordering.
void Solver::TransposeMatrix(SparseMatrix* handle) {
    SparseMatrixState* const matrix = StateOf(handle);
    SaveKeptAssembledValues(matrix);
    const int rows = matrix->rows;
    const int columns = matrix->columns;
    std::vector<SparseElement*> formerRowHeads(matrix->rowHeads.begin(),
                                               matrix->rowHeads.begin() + rows + 1);

    for (int i = 1; i <= rows; ++i) {
        SparseElement* e = matrix->rowHeads[std::size_t(i)];
        while (e != nullptr) {
            SparseElement* next = e->nextInRow;
            std::swap(e->row, e->column);
            std::swap(e->nextInRow, e->nextInColumn);
            e = next;
        }
    }

    for (int j = 1; j <= columns; ++j) matrix->rowHeads[std::size_t(j)] = matrix->columnHeads[std::size_t(j)];
    for (int i = 1; i <= rows; ++i) matrix->columnHeads[std::size_t(i)] = formerRowHeads[std::size_t(i)];
    // Heads past the new counts would otherwise keep links of the other orientation.
    for (int i = columns + 1; i <= rows; ++i) matrix->rowHeads[std::size_t(i)] = nullptr;
    for (int j = rows + 1; j <= columns; ++j) matrix->columnHeads[std::size_t(j)] = nullptr;
    std::swap(matrix->rows, matrix->columns);
    matrix->lookup.clear();
    if (matrix->rowListsRenamed) {
        matrix->rowListsRenamed = false;
        matrix->linkedElements = 0;
    }
    matrix->diagonalsKnown = false;
    matrix->factors.drop();
    matrix->rowsCompact = false;
}
