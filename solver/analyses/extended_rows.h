// The extended rows of the point-of-collapse system are written term by term:
// each equation term is a second-order Jet over the few unknowns it depends
// on, and ExtendedRows adds w_k times its first derivatives to the rows J^T w
// and w_k times its second derivatives to their Jacobian.
#ifndef EXTENDED_ROWS_H
#define EXTENDED_ROWS_H

#include <array>
#include <cstddef>

#include "analyses/second_order_jet.h"
#include "solver.h"
#include "sparse/sparse_matrix.h"

// Adds the contributions of equation terms to the extended rows. Columns are
// unknown numbers, 0 = the local variable is no unknown; the lambda column
// (2N+1) takes only second derivatives and the lambda column of the row itself.
class ExtendedRows {
public:
    ExtendedRows(Solver& solver, int n, int wantMismatch, int wantJacobian)
        : s(solver), n(n), lambdaColumn(2 * n + 1), wantMismatch(wantMismatch), wantJacobian(wantJacobian) {}

    // Equation `row` holds the term g over the local variables at `columns`.
    // The entries go in row by row (i), column by column (j) within a row. A
    // first-order g serves the rows alone (wantJacobian 0).
    template <int k, int order, std::size_t count>
    void term(int row, const Jet<k, order>& g, const std::array<int, count>& columns) {
        static_assert(count == static_cast<std::size_t>(k));
        const double w = s.savedState[row];
        SparseMatrix* const matrix = s.jacobian.get();
        std::array<int, count> mappedColumns{};
        if constexpr (order == 2)
            if (wantJacobian)
                for (int j = 0; j < k; ++j)
                    if (columns[j] > 0) mappedColumns[j] = MappedMatrixIndex(s.columnMap, columns[j]);
        for (int i = 0; i < k; ++i) {
            const int ci = columns[i];
            if (ci <= 0) continue;
            if (ci == lambdaColumn) {
                if (wantJacobian && g.d[i] != 0.0) s.AddToElement(matrix, row, lambdaColumn, g.d[i]);
                continue;
            }
            if (wantMismatch) s.mismatch[n + ci] += w * g.d[i];
            if constexpr (order == 2) {
                if (!wantJacobian) continue;
                const int mappedRow = MappedMatrixIndex(s.rowMap, n + ci);
                for (int j = 0; j < k; ++j)
                    if (columns[j] > 0)
                        s.AddToMappedElement(matrix, n + ci, columns[j], mappedRow, mappedColumns[j],
                                             w * g.dd[i][j]);
            }
        }
    }
    // Equation `row` holds coefficient * x_column; with lambda as the column,
    // the row's own lambda column takes the coefficient.
    void linear(int row, int column, double coefficient) {
        if (column == lambdaColumn) {
            if (wantJacobian && coefficient != 0.0) s.AddToElement(s.jacobian.get(), row, lambdaColumn, coefficient);
            return;
        }
        if (wantMismatch && column > 0) s.mismatch[n + column] += s.savedState[row] * coefficient;
    }

    Solver& s;
    const int n;
    const int lambdaColumn;
    const int wantMismatch, wantJacobian;
};

#endif
