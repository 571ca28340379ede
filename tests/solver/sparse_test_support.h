// Shared helpers of the sparse package's tests: square test matrices given as
// assembly entries, a system that assembles and factors one through the
// Solver's routines, a dense LU oracle, and generators of random and
// grid-shaped matrices.
#ifndef SPARSE_TEST_SUPPORT_H
#define SPARSE_TEST_SUPPORT_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "solver.h"
#include "sparse/sparse_internals.h"

namespace sparse_test {

struct Entry {
    int row;
    int column;
    double value;
};

// A square matrix as the builders would enter it, in assembly order.
struct TestMatrix {
    int order = 0;
    std::vector<Entry> entries;
    std::vector<int> rowBlockEnds;  // empty: one block of all rows
};

inline std::uint64_t bitsOf(double x) {
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// A matrix with its four permutations, as two factorizations are compared.
struct FactorState {
    const SparseMatrix* matrix;
    const IntVector* rowToStep;
    const IntVector* columnToStep;
    const IntVector* stepToRow;
    const IntVector* stepToColumn;
};

// Empty when both hold the same permutations and the same row and column
// lists of the same elements with the same bits; else the first difference.
inline std::string factorDifference(const FactorState& a, const FactorState& b) {
    const int n = a.matrix->rows;
    if (b.matrix->rows != n) return "orders differ";
    const std::pair<const IntVector*, const IntVector*> vectors[] = {{a.rowToStep, b.rowToStep},
                                                                     {a.columnToStep, b.columnToStep},
                                                                     {a.stepToRow, b.stepToRow},
                                                                     {a.stepToColumn, b.stepToColumn}};
    for (std::size_t v = 0; v < 4; ++v)
        for (int i = 1; i <= n; ++i)
            if (vectors[v].first->items[std::size_t(i)] != vectors[v].second->items[std::size_t(i)])
                return "permutation " + std::to_string(v) + " differs at " + std::to_string(i);
    for (int side = 0; side < 2; ++side)
        for (int i = 1; i <= n; ++i) {
            const SparseElement* x = side == 0 ? a.matrix->rowHeads[std::size_t(i)] : a.matrix->columnHeads[std::size_t(i)];
            const SparseElement* y = side == 0 ? b.matrix->rowHeads[std::size_t(i)] : b.matrix->columnHeads[std::size_t(i)];
            for (int position = 0; x || y; ++position) {
                const std::string where = (side == 0 ? "row " : "column ") + std::to_string(i) + " position " + std::to_string(position);
                if (!x || !y) return where + ": list lengths differ";
                if (x->row != y->row || x->column != y->column) return where + ": different element";
                if (bitsOf(x->value) != bitsOf(y->value))
                    return where + ": value " + std::to_string(x->value) + " vs " + std::to_string(y->value);
                x = side == 0 ? x->nextInRow : x->nextInColumn;
                y = side == 0 ? y->nextInRow : y->nextInColumn;
            }
        }
    return "";
}

// A Solver holding a matrix, its permutations and blocks, sized for one order.
struct System {
    Solver solver;
    int order;

    explicit System(const TestMatrix& m) : order(m.order) {
        solver.jacobian = NewSparseMatrix(m.order, m.order);
        solver.rowToStep = Solver::NewIntVector(m.order);
        solver.columnToStep = Solver::NewIntVector(m.order);
        solver.stepToRow = Solver::NewIntVector(m.order);
        solver.stepToColumn = Solver::NewIntVector(m.order);
        solver.rowBlocks = Solver::NewBlockBounds(m.rowBlockEnds.empty() ? std::vector<int>{m.order}
                                                                         : m.rowBlockEnds);
        solver.columnBlocks = Solver::NewBlockBounds({m.order});
        assemble(m);
    }
    SparseMatrixState* matrix() { return StateOf(solver.jacobian.get()); }
    FactorState state() {
        return {matrix(), solver.rowToStep.get(), solver.columnToStep.get(), solver.stepToRow.get(),
                solver.stepToColumn.get()};
    }
    // Makes OrderAndFactor begin its dense phase at the first step with at
    // most `rows` and at least `minimumRows` unpivoted rows (rows 0: never).
    void denseFrom(int rows, int minimumRows = 1) {
        matrix()->densePhaseMinimumRows = minimumRows;
        matrix()->densePhaseMaximumRows = rows;
        matrix()->densePhaseDensity = rows > 0 ? 0.0 : 2.0;
    }
    void assemble(const TestMatrix& m) {
        for (const Entry& e : m.entries) solver.AddToElement(matrix(), e.row, e.column, e.value);
    }
    // Sort, order and factor, sort again (the road of every new ordering).
    int factor(double u) {
        solver.SortElementLists(matrix());
        int result = solver.OrderAndFactor(matrix(), u, solver.rowBlocks.get(),
                                           solver.columnBlocks.get(), solver.rowToStep.get(),
                                           solver.columnToStep.get(), solver.stepToRow.get(),
                                           solver.stepToColumn.get());
        if (result == 0) solver.SortElementLists(matrix());
        solver.rowMap = solver.rowToStep.get();
        solver.columnMap = solver.columnToStep.get();
        return result;
    }
    // Zero every value and assemble again through the maps (the kept-order road).
    void reassemble(const TestMatrix& m) {
        for (int i = 1; i <= matrix()->rows; ++i)
            for (SparseElement* e = matrix()->rowHeads[std::size_t(i)]; e; e = e->nextInRow) e->value = 0.0;
        assemble(m);
    }
    // x[1..n] of b (1-based, entry 0 unused) solved with the factors.
    std::vector<double> solve(std::vector<double> b) {
        solver.SolveFactored(matrix(), b.data(), solver.stepToRow.get(), solver.columnToStep.get());
        return b;
    }
    int step(const std::unique_ptr<IntVector>& v, int i) const { return v->items[std::size_t(i)]; }
    // Stored value at (step row, step column), or nothing.
    const SparseElement* at(int stepRow, int stepColumn) {
        for (SparseElement* e = matrix()->rowHeads[std::size_t(stepRow)]; e; e = e->nextInRow)
            if (e->column == stepColumn) return e;
        return nullptr;
    }
};

// Dense copy of the summed entries (duplicates add, as AddToElement does).
inline std::vector<std::vector<double>> denseOf(const TestMatrix& m) {
    std::vector<std::vector<double>> a(std::size_t(m.order) + 1, std::vector<double>(std::size_t(m.order) + 1, 0.0));
    for (const Entry& e : m.entries) a[std::size_t(e.row)][std::size_t(e.column)] += e.value;
    return a;
}

// Dense Gaussian elimination with partial pivoting; false when a pivot is
// exactly zero or below `tiny` relative to the largest entry.
inline bool denseSolve(std::vector<std::vector<double>> a, std::vector<double>& x) {
    const std::size_t n = a.size() - 1;
    double scale = 0.0;
    for (std::size_t i = 1; i <= n; ++i)
        for (std::size_t j = 1; j <= n; ++j) scale = std::max(scale, std::fabs(a[i][j]));
    for (std::size_t k = 1; k <= n; ++k) {
        std::size_t p = k;
        for (std::size_t i = k + 1; i <= n; ++i)
            if (std::fabs(a[i][k]) > std::fabs(a[p][k])) p = i;
        if (!(std::fabs(a[p][k]) > 1e-12 * scale)) return false;
        std::swap(a[p], a[k]);
        std::swap(x[p], x[k]);
        for (std::size_t i = k + 1; i <= n; ++i) {
            const double m = a[i][k] / a[k][k];
            if (m == 0.0) continue;
            for (std::size_t j = k; j <= n; ++j) a[i][j] -= m * a[k][j];
            x[i] -= m * x[k];
        }
    }
    for (std::size_t k = n; k >= 1; --k) {
        double s = x[k];
        for (std::size_t j = k + 1; j <= n; ++j) s -= a[k][j] * x[j];
        x[k] = s / a[k][k];
    }
    return true;
}

// Values of the kinds a Jacobian holds: ordinary reals, exact placeholders,
// tiny entries and entries of very different scale.
inline double randomValue(std::mt19937_64& rng) {
    const unsigned kind = unsigned(rng() % 16);
    const double base = double(std::int64_t(rng() % 2001) - 1000) / 64.0;
    switch (kind) {
        case 0: return 0.0;
        case 1: return 1e-21;
        case 2: return base * 1e-6;
        case 3: return base * 1e4;
        case 4:
        case 5: return double(int(rng() % 7) - 3);  // small integers: many exact ties
        default: return base;
    }
}

// A random sparse square matrix: a random permutation of a diagonal that is
// usually large (so most matrices are regular but pivots are not on the
// diagonal), random off-diagonal entries with duplicates, and optionally a
// dense row and a dense column, and a second row block of the last rows.
inline TestMatrix randomMatrix(std::mt19937_64& rng, int order, int perRow, bool denseRow,
                               bool denseColumn, int lastBlockRows) {
    TestMatrix m;
    m.order = order;
    std::vector<int> permutation(std::size_t(order) + 1);
    for (int i = 0; i <= order; ++i) permutation[std::size_t(i)] = i;
    std::shuffle(permutation.begin() + 1, permutation.end(), rng);
    for (int i = 1; i <= order; ++i) {
        const double diagonal = (rng() % 8 == 0) ? randomValue(rng) : 20.0 + double(rng() % 100);
        m.entries.push_back({i, permutation[std::size_t(i)], (rng() % 2) ? diagonal : -diagonal});
    }
    const int extra = order * perRow;
    for (int t = 0; t < extra; ++t)
        m.entries.push_back({int(rng() % unsigned(order)) + 1, int(rng() % unsigned(order)) + 1,
                             randomValue(rng)});
    if (denseRow) {
        const int r = int(rng() % unsigned(order)) + 1;
        for (int j = 1; j <= order; ++j) m.entries.push_back({r, j, randomValue(rng)});
    }
    if (denseColumn) {
        const int c = int(rng() % unsigned(order)) + 1;
        for (int i = 1; i <= order; ++i) m.entries.push_back({i, c, randomValue(rng)});
    }
    std::shuffle(m.entries.begin(), m.entries.end(), rng);
    if (lastBlockRows > 0 && lastBlockRows < order) m.rowBlockEnds = {order - lastBlockRows, order};
    return m;
}

// The Jacobian shape of a grid network: buses on a w x h grid (random bus
// numbering), a random spanning tree of grid branches plus some more, 2x2
// blocks per bus and per branch end; optionally a continuation-like last row
// and column over all unknowns, pivoted in a block of its own.
inline TestMatrix gridMatrix(std::mt19937_64& rng, int width, int height, double extraBranchShare,
                             bool borderRowColumn) {
    const int buses = width * height;
    std::vector<int> number(static_cast<std::size_t>(buses));
    for (int b = 0; b < buses; ++b) number[std::size_t(b)] = b;
    std::shuffle(number.begin(), number.end(), rng);

    // Candidate branches of the grid; a union-find keeps a spanning tree first.
    std::vector<std::pair<int, int>> candidates;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (x + 1 < width) candidates.push_back({y * width + x, y * width + x + 1});
            if (y + 1 < height) candidates.push_back({y * width + x, (y + 1) * width + x});
        }
    std::shuffle(candidates.begin(), candidates.end(), rng);
    std::vector<int> parent(static_cast<std::size_t>(buses));
    for (int b = 0; b < buses; ++b) parent[std::size_t(b)] = b;
    auto root = [&](int b) {
        while (parent[std::size_t(b)] != b) b = parent[std::size_t(b)] = parent[std::size_t(parent[std::size_t(b)])];
        return b;
    };
    std::vector<std::pair<int, int>> branches, rest;
    for (auto [a, b] : candidates) {
        int ra = root(a), rb = root(b);
        if (ra != rb) {
            parent[std::size_t(ra)] = rb;
            branches.push_back({a, b});
        } else {
            rest.push_back({a, b});
        }
    }
    const std::size_t extra = std::min(rest.size(), std::size_t(extraBranchShare * buses));
    branches.insert(branches.end(), rest.begin(), rest.begin() + std::ptrdiff_t(extra));

    TestMatrix m;
    const int n = 2 * buses;
    m.order = borderRowColumn ? n + 1 : n;
    auto block = [&](int busA, int busB, double scale) {
        const int ra = 2 * number[std::size_t(busA)] + 1, cb = 2 * number[std::size_t(busB)] + 1;
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j)
                m.entries.push_back({ra + i, cb + j, scale * (1.0 + double(rng() % 1000) / 1000.0) *
                                                          ((i + j) % 2 ? 0.1 : 1.0)});
    };
    for (auto [a, b] : branches) {
        block(a, b, -1.0);
        block(b, a, -1.0);
        block(a, a, 1.05);
        block(b, b, 1.05);
    }
    for (int b = 0; b < buses; ++b) block(b, b, 0.5);
    if (borderRowColumn) {
        for (int j = 1; j <= n + 1; ++j) m.entries.push_back({n + 1, j, double(rng() % 7) / 8.0});
        for (int i = 1; i <= n; ++i) m.entries.push_back({i, n + 1, -double(rng() % 5) / 4.0});
        m.entries.push_back({n + 1, n + 1, 1.0});
        m.rowBlockEnds = {n, n + 1};
    }
    return m;
}

}  // namespace sparse_test

#endif
