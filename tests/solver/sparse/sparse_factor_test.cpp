// Ordered factorization: the pivot sequence chosen by the degree buckets, the
// threshold rule and the negligible-pivot rules, and the stored factor form.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "sparse_test_support.h"

using namespace sparse_test;

namespace {

struct PivotCase {
    const char* name;
    TestMatrix matrix;
    double u;
    int result;
    std::vector<int> stepToRow;     // the first steps (checked when factored)
    std::vector<int> stepToColumn;
};

std::vector<int> steps(const std::unique_ptr<IntVector>& v, std::size_t n) {
    return std::vector<int>(v->items.begin() + 1, v->items.begin() + 1 + std::ptrdiff_t(n));
}

const double nan = std::numeric_limits<double>::quiet_NaN();

// Row 1 (the only row of degree 2) holds 1.0 in column 1 (2 elements) and
// 100 in column 2 (3 elements).
const TestMatrix sparseVersusLarge{
    4, {{1, 1, 1.0}, {1, 2, 100.0}, {2, 2, 2.0}, {2, 3, 1.0}, {2, 4, 1.0}, {3, 2, 1.0}, {3, 3, 3.0},
        {3, 4, 1.0}, {4, 1, 1.0}, {4, 3, 1.0}, {4, 4, 4.0}}, {}};
// Row 1 holds 3.0 in a column of 3 elements and 0.3000000001 in a column of 2:
// with u = 0.1 the double product 0.30000000000000004 would admit the small
// entry, its single-precision rounding 0.3000000119 does not.
const TestMatrix roundedThreshold{
    4, {{1, 1, 3.0}, {1, 2, 0.3000000001}, {2, 1, 1.0}, {2, 3, 2.0}, {2, 4, 1.0}, {3, 1, 1.0},
        {3, 3, 1.0}, {3, 4, 3.0}, {4, 2, 1.0}, {4, 3, 1.0}, {4, 4, 1.0}}, {}};
// Row 1 holds an exact 0.0 placeholder in a column of 2 elements and 5.0 in a
// column of 3.
const TestMatrix placeholder{
    4, {{1, 1, 0.0}, {1, 2, 5.0}, {2, 1, 1.0}, {2, 3, 1.0}, {2, 4, 1.0}, {3, 2, 1.0}, {3, 3, 2.0},
        {3, 4, 1.0}, {4, 2, 1.0}, {4, 3, 1.0}, {4, 4, 3.0}}, {}};
// Row 2 holds only 1e-20 in column 2; row 1 holds 1.0 in both columns.
const TestMatrix tinyLastPivot{2, {{1, 1, 1.0}, {1, 2, 1.0}, {2, 2, 1e-20}}, {}};

const PivotCase pivotCases[] = {
    {"1x1", {1, {{1, 1, 5.0}}, {}}, 0.01, 0, {1}, {1}},
    {"equal degrees: highest row first", {3, {{1, 1, 1.0}, {2, 2, 1.0}, {3, 3, 1.0}}, {}}, 0.01, 0, {3, 2, 1}, {3, 2, 1}},
    {"u=1: tie of -4 and 4 goes to the later element",
     {3, {{1, 1, -4.0}, {1, 2, 4.0}, {2, 1, 1.0}, {2, 2, 2.0}, {2, 3, 1.0}, {3, 1, 1.0}, {3, 2, 1.0}, {3, 3, 3.0}}, {}},
     1.0, 0, {1}, {2}},
    {"u=1: largest magnitude wins", sparseVersusLarge, 1.0, 0, {1}, {2}},
    {"u=0.01: 1.0 passes 100 x 0.01 and its column is sparser", sparseVersusLarge, 0.01, 0, {1}, {1}},
    {"u=0.011: 1.0 misses the threshold", sparseVersusLarge, 0.011, 0, {1}, {2}},
    {"u above 1 acts as 1", sparseVersusLarge, 1.5, 0, {1}, {2}},
    {"negative u acts as 0", sparseVersusLarge, -1.0, 0, {1}, {1}},
    {"NaN u acts as 0", sparseVersusLarge, nan, 0, {1}, {1}},
    {"threshold rounded to single precision", roundedThreshold, 0.1, 0, {1}, {1}},
    {"u=0: an exact 0.0 placeholder never wins", placeholder, 0.0, 0, {1}, {2}},
    {"equal column counts: the later element", {2, {{1, 1, 2.0}, {1, 2, 3.0}, {2, 1, 1.0}, {2, 2, 1.0}}, {}}, 0.01, 0, {2, 1}, {2, 1}},
    {"1e-20 set aside while a row remains, taken on the last try", tinyLastPivot, 1.0, 0, {1, 2}, {2, 1}},
    {"a set-aside row the pivot column misses never returns", tinyLastPivot, 0.01, 1, {}, {}},
    {"1x1 of exactly 1e-20 is pivoted", {1, {{1, 1, 1e-20}}, {}}, 0.01, 0, {1}, {1}},
    {"row of 1e-21 only", {2, {{1, 1, 1e-21}, {1, 2, 1e-21}, {2, 1, 1.0}}, {}}, 0.01, 1, {}, {}},
    {"1x1 of 1e-21", {1, {{1, 1, 1e-21}}, {}}, 0.01, 1, {}, {}},
    {"zero row", {2, {{1, 1, 1.0}, {1, 2, 1.0}}, {}}, 0.01, 1, {}, {}},
    {"NaN row", {2, {{1, 1, 1.0}, {2, 2, nan}}, {}}, 0.01, 1, {}, {}},
    {"two equal rows", {2, {{1, 1, 1.0}, {1, 2, 2.0}, {2, 1, 1.0}, {2, 2, 2.0}}, {}}, 0.01, 1, {}, {}},
    {"second row block pivoted last",
     {3, {{3, 3, 5.0}, {1, 1, 1.0}, {1, 2, 1.0}, {1, 3, 1.0}, {2, 1, 1.0}, {2, 2, 3.0}, {2, 3, 1.0}}, {2, 3}},
     0.01, 0, {2, 1, 3}, {2, 1, 3}},
};

TEST(SparseOrderAndFactor, PivotSequence) {
    for (const PivotCase& c : pivotCases) {
        System s(c.matrix);
        const int n = c.matrix.order;
        EXPECT_EQ(s.factor(c.u), c.result) << c.name;
        if (c.result != 0) continue;
        EXPECT_EQ(steps(s.solver.stepToRow, c.stepToRow.size()), c.stepToRow) << c.name;
        EXPECT_EQ(steps(s.solver.stepToColumn, c.stepToColumn.size()), c.stepToColumn) << c.name;
        for (int i = 1; i <= n; ++i) {
            EXPECT_EQ(s.step(s.solver.rowToStep, s.step(s.solver.stepToRow, i)), i) << c.name;
            EXPECT_EQ(s.step(s.solver.columnToStep, s.step(s.solver.stepToColumn, i)), i) << c.name;
        }
    }
}

// Each case above with the dense phase begun at every step: the same result,
// pivots, lists and bits as the sparse steps alone (on failure too, where
// the matrix is left partly eliminated).
TEST(SparseOrderAndFactor, DensePhaseFromAnyStepTakesTheSamePivots) {
    for (const PivotCase& c : pivotCases) {
        const int n = c.matrix.order;
        System sparse(c.matrix);
        sparse.denseFrom(0);
        const int expected = sparse.factor(c.u);
        EXPECT_EQ(sparse.matrix()->densePhaseStep, 0) << c.name;
        for (int rows = n; rows >= 1; --rows) {
            System dense(c.matrix);
            dense.denseFrom(rows);
            const std::string name = std::string(c.name) + ", dense from " + std::to_string(rows) + " rows";
            EXPECT_EQ(dense.factor(c.u), expected) << name;
            EXPECT_EQ(factorDifference(dense.state(), sparse.state()), "") << name;
            if (rows == n) {
                EXPECT_EQ(dense.matrix()->densePhaseStep, 1) << name;
            }
        }
    }
}

// Stored form in step numbering: multipliers below the diagonal, reciprocal
// pivots on it, upper entries divided by the pivot above it.
TEST(SparseOrderAndFactor, StoredFactorForm) {
    struct Case {
        const char* name;
        TestMatrix matrix;
        std::vector<Entry> stored;  // (step row, step column, value)
    };
    const Case cases[] = {
        {"1x1", {1, {{1, 1, 5.0}}, {}}, {{1, 1, 0.2}}},
        // Row 2 (degree 2, the higher row) pivots first on column 2 (4 beats 2);
        // row 1 then gets m = 1/4 and 3 - 0.25*2 = 2.5.
        {"2x2", {2, {{1, 1, 3.0}, {1, 2, 1.0}, {2, 1, 2.0}, {2, 2, 4.0}}, {}},
         {{1, 1, 0.25}, {1, 2, 0.5}, {2, 1, 0.25}, {2, 2, 0.4}}},
    };
    for (const Case& c : cases) {
        System s(c.matrix);
        ASSERT_EQ(s.factor(0.01), 0) << c.name;
        for (const Entry& e : c.stored) {
            const SparseElement* x = s.at(e.row, e.column);
            ASSERT_NE(x, nullptr) << c.name;
            EXPECT_DOUBLE_EQ(x->value, e.value) << c.name << " at " << e.row << "," << e.column;
        }
    }
}

}  // namespace
