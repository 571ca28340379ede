// The check of assembled Jacobian entries against central differences of the
// mismatches, shared by the tests of every set of equations.
#ifndef JACOBIAN_DIFFERENCES_H
#define JACOBIAN_DIFFERENCES_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

// Assembled entries by (equation, unknown).
using JacobianEntries = std::map<std::pair<int, int>, double>;

// What is compared, and how closely.
struct DifferenceCheck {
    int columns = 0;          // unknowns 1..columns are moved
    double h = 1e-6;          // by +-h
    double tolerance = 1e-6;  // an entry agrees within tolerance * max(1, |difference|)
    bool scaled = true;       // false: within tolerance itself
    // The rows [first, last] compared in a column; 1..columns when empty.
    std::function<std::pair<int, int>(int column)> rows;
    // How a failure names an entry; "row R, unknown C" when empty.
    std::function<std::string(int row, int column)> describe;
};

// Checks the entries `analytic` against central differences, column by column:
// move(column, delta) moves one unknown (by +h, by -2h, and by +h back),
// mismatch() reads the mismatches by equation number there. An entry missing
// from `analytic` must have a difference of at most 1e-7;
// visit(row, column, difference) follows the check of every entry present.
inline void expectEntriesMatchDifferences(const JacobianEntries& analytic, const DifferenceCheck& check,
                                          const std::function<void(int, double)>& move,
                                          const std::function<std::vector<double>()>& mismatch,
                                          const std::function<void(int, int, double)>& visit = {}) {
    const double h = check.h;
    auto name = [&](int row, int column) {
        return check.describe ? check.describe(row, column)
                              : "row " + std::to_string(row) + ", unknown " + std::to_string(column);
    };
    for (int column = 1; column <= check.columns; ++column) {
        move(column, h);
        const std::vector<double> plus = mismatch();
        move(column, -2.0 * h);
        const std::vector<double> minus = mismatch();
        move(column, h);
        const auto [first, last] = check.rows ? check.rows(column) : std::make_pair(1, check.columns);
        for (int row = first; row <= last; ++row) {
            const double numeric = (plus[row] - minus[row]) / (2.0 * h);
            auto it = analytic.find({row, column});
            if (it == analytic.end()) {
                if (std::fabs(numeric) > 1e-7)
                    ADD_FAILURE() << "missing entry (" << name(row, column) << "): differences give " << numeric;
                continue;
            }
            EXPECT_NEAR(it->second, numeric, check.tolerance * (check.scaled ? std::max(1.0, std::fabs(numeric)) : 1.0))
                << name(row, column);
            if (visit) visit(row, column, numeric);
        }
    }
}

}  // namespace testing_support

#endif
