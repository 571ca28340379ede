// The sparse factors against dense linear algebra: P A Q rebuilt from the
// stored L, D and U, and solutions checked against a dense elimination, on
// random matrices with zeros, tiny entries, dense rows and columns and a
// second row block.
#include <gtest/gtest.h>

#include <string>

#include "sparse_test_support.h"

using namespace sparse_test;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr int matrixCount = 150;
#else
constexpr int matrixCount = 600;
#endif

using Dense = std::vector<std::vector<double>>;

// L (unit lower), D and U (unit upper) of the stored factor form, by steps.
struct Factors {
    Dense lower, upper;
    std::vector<double> pivot;
};

Factors factorsOf(System& s) {
    const std::size_t n = std::size_t(s.order);
    Factors f{Dense(n + 1, std::vector<double>(n + 1, 0.0)), Dense(n + 1, std::vector<double>(n + 1, 0.0)),
              std::vector<double>(n + 1, 0.0)};
    for (std::size_t i = 1; i <= n; ++i) {
        f.lower[i][i] = f.upper[i][i] = 1.0;
        for (const SparseElement* e = s.matrix()->rowHeads[i]; e; e = e->nextInRow) {
            const std::size_t j = std::size_t(e->column);
            EXPECT_EQ(std::size_t(e->row), i);
            if (j < i) f.lower[i][j] = e->value;
            if (j == i) f.pivot[i] = 1.0 / e->value;
            if (j > i) f.upper[i][j] = e->value;
        }
    }
    return f;
}

// Largest |(P A Q - L D U)_kl| relative to (|L| |D| |U|)_kl + |(P A Q)_kl|.
double reconstructionError(System& s, const TestMatrix& m) {
    const std::size_t n = std::size_t(m.order);
    const Factors f = factorsOf(s);
    const Dense a = denseOf(m);
    double worst = 0.0;
    for (std::size_t k = 1; k <= n; ++k)
        for (std::size_t l = 1; l <= n; ++l) {
            double product = 0.0, magnitude = 0.0;
            for (std::size_t t = 1; t <= std::min(k, l); ++t) {
                const double term = f.lower[k][t] * f.pivot[t] * f.upper[t][l];
                product += term;
                magnitude += std::fabs(term);
            }
            const double original = a[std::size_t(s.step(s.solver.stepToRow, int(k)))][std::size_t(s.step(s.solver.stepToColumn, int(l)))];
            const double error = std::fabs(product - original) / (magnitude + std::fabs(original) + 1e-300);
            worst = std::max(worst, error);
        }
    return worst;
}

TEST(SparseOracle, FactorsRebuildThePermutedMatrixAndSolutionsMatchDenseElimination) {
    std::mt19937_64 rng(4242);
    const double thresholds[] = {0.01, 1.0, 0.1, 0.001};
    int factored = 0, solved = 0, singular = 0;
    for (int t = 0; t < matrixCount; ++t) {
        const int order = 1 + int(rng() % 40);
        const TestMatrix m = randomMatrix(rng, order, int(rng() % 5), rng() % 4 == 0, rng() % 4 == 0,
                                          rng() % 3 == 0 ? 1 + int(rng() % 2) : 0);
        const double u = thresholds[t % 4];
        System s(m);
        std::vector<double> b(std::size_t(order) + 1, 0.0);
        for (int i = 1; i <= order; ++i) b[std::size_t(i)] = randomValue(rng) + 1.0;
        std::vector<double> dense = b;
        const bool denseRegular = denseSolve(denseOf(m), dense);
        const std::string name = "matrix " + std::to_string(t) + " order " + std::to_string(order);

        if (s.factor(u) != 0) {
            // Only numerically singular matrices may be refused.
            EXPECT_FALSE(denseRegular) << name;
            ++singular;
            continue;
        }
        ++factored;
        EXPECT_LT(reconstructionError(s, m), 1e-12) << name;

        // A second row block is pivoted after the first.
        if (!m.rowBlockEnds.empty()) {
            for (int i = m.rowBlockEnds[0] + 1; i <= order; ++i)
                EXPECT_GT(s.step(s.solver.rowToStep, i), m.rowBlockEnds[0]) << name;
        }

        if (!denseRegular) continue;
        const std::vector<double> x = s.solve(b);
        double scale = 0.0;
        for (int i = 1; i <= order; ++i) scale = std::max(scale, std::fabs(dense[std::size_t(i)]));
        for (int i = 1; i <= order; ++i)
            EXPECT_NEAR(x[std::size_t(i)], dense[std::size_t(i)], 1e-7 * (1.0 + scale)) << name << " x" << i;
        ++solved;
    }
    // The generator gives mostly regular matrices and some singular ones.
    EXPECT_GT(solved, matrixCount / 2);
    EXPECT_GT(singular, 0);
    EXPECT_EQ(factored + singular, matrixCount);
}

// Grid Jacobians with and without a border row and column in its own block.
TEST(SparseOracle, GridJacobiansFactorExactlyEnough) {
    std::mt19937_64 rng(17);
    for (int t = 0; t < matrixCount / 10; ++t) {
        const TestMatrix m = gridMatrix(rng, 2 + int(rng() % 6), 2 + int(rng() % 6), 0.4, t % 2 == 0);
        System s(m);
        ASSERT_EQ(s.factor(0.01), 0) << t;
        EXPECT_LT(reconstructionError(s, m), 1e-12) << t;
        if (!m.rowBlockEnds.empty()) {
            EXPECT_EQ(s.step(s.solver.stepToRow, m.order), m.order) << t;
        }
    }
}

}  // namespace
