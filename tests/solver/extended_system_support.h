// Shared pieces of the extended (point-of-collapse) system tests: reading the
// assembled matrix and moving one unknown of the system of order 2N+1.
#ifndef EXTENDED_SYSTEM_SUPPORT_H
#define EXTENDED_SYSTEM_SUPPORT_H

#include <algorithm>
#include <functional>
#include <map>
#include <utility>

#include "solver.h"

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

#endif
