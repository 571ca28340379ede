// Shared pieces of the extended (point-of-collapse) system tests: reading the
// assembled matrix, moving one unknown of the system of order 2N+1 and checking
// its entries against central differences.
#ifndef EXTENDED_SYSTEM_SUPPORT_H
#define EXTENDED_SYSTEM_SUPPORT_H

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "jacobian_differences.h"
#include "solver.h"
#include "sparse/sparse_matrix.h"

// Entries of the (never factored) matrix by equation and unknown number.
inline std::map<std::pair<int, int>, double> matrixEntries(const Solver& s) {
    std::map<std::pair<int, int>, double> out;
    for (int row = 1; row <= s.jacobian->rows; ++row)
        for (SparseElement* e = s.jacobian->rowHeads[row]; e; e = e->nextInRow) out[{e->row, e->column}] += e->value;
    return out;
}

// Moves unknown `column` of the extended system by delta: x through
// `applyStateStep` (which applies s.step), w in savedState, lambda itself.
inline void moveExtendedUnknown(Solver& s, int column, double delta,
                                const std::function<void(Solver&)>& applyStateStep) {
    const int n = s.PowerFlowOrder();
    if (column > 2 * n) {
        s.lambda += delta;
    } else if (column > n) {
        s.savedState[column - n] += delta;
    } else {
        std::fill(s.step.begin(), s.step.end(), 0.0);
        s.step[column] = -delta;
        applyStateStep(s);
    }
}

// Checks the entries `analytic` of the extended system of order `order` (N =
// n) against central differences (testing_support::expectEntriesMatchDifferences):
// each unknown moved by +-h through `move`, the mismatches read by `mismatch`.
// Rows of the ordinary equations only carry the lambda column.
inline void expectEntriesMatchDifferences(Solver& s, const std::map<std::pair<int, int>, double>& analytic, int order,
                                          int n, double h, const std::function<void(Solver&, int, double)>& move,
                                          const std::function<std::vector<double>(Solver&)>& mismatch,
                                          const std::function<void(int, int, double)>& visit) {
    testing_support::DifferenceCheck check;
    check.columns = order;
    check.h = h;
    check.tolerance = 2e-6;
    check.rows = [&](int column) { return std::make_pair(column == order ? 1 : n + 1, order); };
    testing_support::expectEntriesMatchDifferences(
        analytic, check, [&](int column, double delta) { move(s, column, delta); }, [&] { return mismatch(s); },
        visit);
}

#endif
