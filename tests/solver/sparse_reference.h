// A plain, step-by-step rendering of the sparse package's algorithms, kept
// only in the test suite: dense work vectors, full list walks, degrees and
// column counts recomputed every time. The package's fast routines must give
// identical pivots and bit-identical factors.
#ifndef SPARSE_REFERENCE_H
#define SPARSE_REFERENCE_H

#include <vector>

#include "sparse/sparse_matrix.h"

namespace sparse_reference {

// Adds into (row, column) through the maps (item 0 = the number itself) by
// walking the row list; frozen variables reduce to identity rows and columns.
void addToElement(SparseMatrix& matrix, const IntVector* rowMap, const IntVector* columnMap,
                  int row, int column, double value, bool freezingActive = false,
                  const std::vector<int>* frozen = nullptr);
void sortElementLists(SparseMatrix& matrix);
// 0 = factored, 1 = no acceptable pivot.
int orderAndFactor(SparseMatrix& matrix, double u, const BlockBounds& rowBlocks,
                   const BlockBounds& columnBlocks, IntVector& rowToStep, IntVector& columnToStep,
                   IntVector& stepToRow, IntVector& stepToColumn);
// 0 = refactored, 1 = negligible pivot, -1 = a row without a diagonal element.
int refactorMatrix(SparseMatrix& matrix);
// Solves in place; returns the determinant sign of the stored pivots.
int solveFactored(const SparseMatrix& matrix, double* x, const IntVector& stepToRow,
                  const IntVector& columnToStep);

}  // namespace sparse_reference

#endif
