// Solution of a factored system, the determinant's sign, and transposition.
#include <gtest/gtest.h>

#include <string>

#include "sparse_test_support.h"

using namespace sparse_test;

namespace {

// Checks solutions, determinant signs and transposition through the Solver's sparse routines.
// System assembles a matrix, and its factor call sorts, orders and eliminates, so a solve makes
// sense only after factor has returned 0. Fixed cases carry known answers, while random ones come
// from fixed seeds and are compared with a dense elimination, with the product of the transposed
// matrix and the solution, or with a snapshot taken earlier.
TEST(SparseSolve, SolutionAndDeterminantSign) {
    struct Case {
        const char* name;
        TestMatrix matrix;
        std::vector<double> b;          // 1-based, entry 0 unused
        std::vector<double> x;
        int determinantSign;            // of the stored pivots
        int signWithPermutations;       // of det(A)
    };
    // The two signs differ when the pivot order is an odd permutation. In "second block" det(A) is
    // 2, yet the stored pivots multiply to a negative number.
    const Case cases[] = {
        {"1x1", {1, {{1, 1, 5.0}}, {}}, {0, 10}, {0, 2}, 1, 1},
        {"diag(2, -3)", {2, {{1, 1, 2.0}, {2, 2, -3.0}}, {}}, {0, 4, 6}, {0, 2, -2}, -1, -1},
        {"diag(-2, -3)", {2, {{1, 1, -2.0}, {2, 2, -3.0}}, {}}, {0, 4, 6}, {0, -2, -2}, 1, 1},
        // Pivots +1 and +1 on a row exchange: det = -1 shows only with the parity.
        {"exchange", {2, {{1, 2, 1.0}, {2, 1, 1.0}}, {}}, {0, 3, 7}, {0, 7, 3}, 1, -1},
        {"3-cycle", {3, {{1, 2, 1.0}, {2, 3, 1.0}, {3, 1, 1.0}}, {}}, {0, 1, 2, 3}, {0, 3, 1, 2}, 1, 1},
        {"2x2 full", {2, {{1, 1, 3.0}, {1, 2, 1.0}, {2, 1, 2.0}, {2, 2, 4.0}}, {}}, {0, 5, 10}, {0, 1, 2}, 1, 1},
        {"negative determinant", {2, {{1, 1, 1.0}, {1, 2, 2.0}, {2, 1, 3.0}, {2, 2, 4.0}}, {}}, {0, 5, 11}, {0, 1, 2}, -1, -1},
        {"second block", {3, {{1, 1, 2.0}, {2, 2, 2.0}, {3, 1, 1.0}, {3, 2, 1.0}, {3, 3, 1.0}, {1, 3, 1.0}}, {2, 3}},
         {0, 3, 2, 3}, {0, 1, 1, 1}, -1, 1},
    };
    for (const Case& c : cases) {
        System s(c.matrix);
        // Stops the whole test on failure, since the checks below need complete factors.
        ASSERT_EQ(s.factor(0.01), 0) << c.name;
        const std::vector<double> x = s.solve(c.b);
        for (int i = 1; i <= c.matrix.order; ++i) EXPECT_NEAR(x[std::size_t(i)], c.x[std::size_t(i)], 1e-14) << c.name << " x" << i;
        EXPECT_EQ(s.solver.determinantSign, c.determinantSign) << c.name;
        EXPECT_EQ(s.solver.DeterminantSignWithPermutations(s.solver.stepToRow.get(), s.solver.stepToColumn.get()),
                  c.signWithPermutations)
            << c.name;
    }
}

// The sign with the permutations' parities is the sign of det(A) as a dense
// elimination computes it.
TEST(SparseSolve, DeterminantSignWithPermutationsMatchesDenseElimination) {
    std::mt19937_64 rng(77);
    int compared = 0;
    for (int t = 0; t < 200; ++t) {
        const TestMatrix m = randomMatrix(rng, 1 + int(rng() % 12), 2, false, false, 0);
        System s(m);
        if (s.factor(0.01) != 0) continue;
        // The solution is discarded; the call matters only for what it leaves in the solver before
        // the sign is read.
        s.solve(std::vector<double>(std::size_t(m.order) + 1, 1.0));
        auto a = denseOf(m);
        int sign = 1;
        const std::size_t n = std::size_t(m.order);
        bool regular = true;
        for (std::size_t k = 1; k <= n && regular; ++k) {
            std::size_t p = k;
            for (std::size_t i = k + 1; i <= n; ++i)
                if (std::fabs(a[i][k]) > std::fabs(a[p][k])) p = i;
            // Ends the elimination after this column. The trial is dropped below, so quotients by
            // such a tiny pivot never reach a comparison.
            if (std::fabs(a[p][k]) < 1e-9) regular = false;
            // Each row exchange flips the sign, as does each negative pivot below, so sign ends as
            // that of the determinant.
            if (p != k) {
                std::swap(a[p], a[k]);
                sign = -sign;
            }
            if (a[k][k] < 0) sign = -sign;
            for (std::size_t i = k + 1; i <= n; ++i) {
                const double f = a[i][k] / a[k][k];
                for (std::size_t j = k; j <= n; ++j) a[i][j] -= f * a[k][j];
            }
        }
        if (!regular) continue;
        ++compared;
        EXPECT_EQ(s.solver.DeterminantSignWithPermutations(s.solver.stepToRow.get(), s.solver.stepToColumn.get()), sign) << t;
    }
    // Guards against a test that passes because nearly every trial was skipped.
    EXPECT_GT(compared, 150);
}

// Holds the value as bits, so a change from 0.0 to -0.0 counts as a difference and equal NaN
// patterns match. The address shows whether the same element still stands at the same place.
struct ElementFields {
    const SparseElement* address;
    int row, column;
    std::uint64_t value;
    const SparseElement* nextInRow;
    const SparseElement* nextInColumn;
    bool operator==(const ElementFields&) const = default;
};

std::vector<ElementFields> snapshot(SparseMatrix* m) {
    std::vector<ElementFields> out;
    for (int i = 1; i <= m->rows; ++i)
        for (const SparseElement* e = m->rowHeads[std::size_t(i)]; e; e = e->nextInRow)
            out.push_back({e, e->row, e->column, bitsOf(e->value), e->nextInRow, e->nextInColumn});
    // The negative number keeps a column head apart from the elements above, whose rows are
    // positive. An empty column is recorded too, with a null address.
    for (int j = 1; j <= m->columns; ++j) out.push_back({m->columnHeads[std::size_t(j)], -j, 0, 0, nullptr, nullptr});
    return out;
}

TEST(SparseTranspose, TwiceRestoresEveryFieldAndBothListSets) {
    std::mt19937_64 rng(8);
    for (int t = 0; t < 30; ++t) {
        System s(randomMatrix(rng, 1 + int(rng() % 30), 3, t % 2 == 0, t % 3 == 0, 0));
        if (t % 2 != 0) {
            s.factor(0.01);  // factored (or partly eliminated) matrices too
        }
        const auto before = snapshot(s.matrix());
        s.solver.TransposeMatrix(s.matrix());
        // Without this check, a TransposeMatrix that did nothing would pass the comparison below.
        EXPECT_NE(snapshot(s.matrix()), before);
        s.solver.TransposeMatrix(s.matrix());
        EXPECT_EQ(snapshot(s.matrix()), before) << t;
    }
}

// Assemble, transpose, sort, order and solve gives the solution of A^T y = c.
TEST(SparseTranspose, TheTransposedSystemSolvesWithTheTranspose) {
    std::mt19937_64 rng(21);
    for (int t = 0; t < 40; ++t) {
        const TestMatrix m = randomMatrix(rng, 2 + int(rng() % 25), 2, t % 3 == 0, false, 0);
        System s(m);
        // Must come before factor, whose sort then orders the lists of the transposed matrix.
        s.solver.TransposeMatrix(s.matrix());
        if (s.factor(0.01) != 0) continue;
        std::vector<double> c(std::size_t(m.order) + 1, 0.0);
        for (int i = 1; i <= m.order; ++i) c[std::size_t(i)] = double(i % 5) - 2.0;
        const std::vector<double> y = s.solve(c);
        const auto a = denseOf(m);
        std::vector<double> unused = c;
        // Only the return value is used; the right-hand side is a copy because denseSolve
        // overwrites it. It gives up when a pivot is at most 1e-12 of the largest entry.
        if (!denseSolve(a, unused)) continue;  // numerically singular
        for (int j = 1; j <= m.order; ++j) {
            double sum = 0.0, scale = 0.0;
            for (int i = 1; i <= m.order; ++i) {
                // The row index runs while column j stays fixed, which multiplies by the transpose
                // although a holds the matrix as assembled.
                sum += a[std::size_t(i)][std::size_t(j)] * y[std::size_t(i)];
                scale += std::fabs(a[std::size_t(i)][std::size_t(j)] * y[std::size_t(i)]);
            }
            // The tolerance grows with the sum of the absolute products, so large terms that
            // cancel do not fail the check: terms of 1000 and -999 allow about 0.002.
            EXPECT_NEAR(sum, c[std::size_t(j)], 1e-6 * (1.0 + scale)) << t << " column " << j;
        }
    }
}

}  // namespace
