// Re-sorting of the element lists from the elements' own row and column fields.
#include "solver.h"

// Rebuilds all column lists, then all row lists. On lists that agree with their
// elements this leaves rows in ascending column order and columns in ascending
// row order; right after OrderAndFactor it re-keys both by step number (rows
// then ascend by step column, which refactorization and solution rely on).
void Solver::SortElementLists(SparseMatrix* matrix) {
    const int rows = matrix->rows;
    const int columns = matrix->columns;
    SparseElement** rowHeads = matrix->rowHeads.data();
    SparseElement** columnHeads = matrix->columnHeads.data();

    // Column lists from the rows, last row first.
    for (int j = 1; j <= columns; ++j) columnHeads[j] = nullptr;
    for (int i = rows; i >= 1; --i)
        for (SparseElement* e = rowHeads[i]; e != nullptr; e = e->nextInRow) {
            e->nextInColumn = columnHeads[e->column];
            columnHeads[e->column] = e;
        }

    // Row lists from the columns, last column first.
    for (int i = 1; i <= rows; ++i) rowHeads[i] = nullptr;
    for (int j = columns; j >= 1; --j)
        for (SparseElement* e = columnHeads[j]; e != nullptr; e = e->nextInColumn) {
            e->nextInRow = rowHeads[e->row];
            rowHeads[e->row] = e;
        }
}
