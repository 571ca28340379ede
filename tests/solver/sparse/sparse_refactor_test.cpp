// Refactorization in the kept order: reproduction of the factors, negligible
// pivots, and a structure that changed since the ordering.
#include <gtest/gtest.h>

#include <string>

#include "cerr_capture.h"
#include "sparse_test_support.h"

using namespace sparse_test;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr int matrixCount = 100;
#else
constexpr int matrixCount = 300;
#endif

std::vector<std::uint64_t> storedBits(SparseMatrix* m) {
    std::vector<std::uint64_t> bits;
    for (int i = 1; i <= m->rows; ++i)
        for (const SparseElement* e = m->rowHeads[std::size_t(i)]; e; e = e->nextInRow) {
            bits.push_back(std::uint64_t(e->row) << 32 | std::uint32_t(e->column));
            bits.push_back(bitsOf(e->value));
        }
    return bits;
}

// Reassembling the same values and refactoring gives the factors again. The
// refactorization divides by multiplying with the stored reciprocal while the
// ordering divides by the pivot, so the two may differ in the last bit; a
// second refactorization of the same values reproduces the first exactly.
TEST(SparseRefactor, UnchangedValuesReproduceTheFactors) {
    std::mt19937_64 rng(314);
    for (int t = 0; t < matrixCount; ++t) {
        const TestMatrix m = t % 2 ? randomMatrix(rng, 2 + int(rng() % 50), int(rng() % 4), t % 5 == 0, t % 7 == 0, t % 3)
                                   : gridMatrix(rng, 1 + int(rng() % 8), 1 + int(rng() % 8), 0.5, t % 4 == 0);
        System s(m);
        if (s.factor(0.01) != 0) continue;
        SparseMatrix* a = s.matrix();
        std::vector<SparseElement*> elements;
        std::vector<double> ordered;
        for (int i = 1; i <= a->rows; ++i)
            for (SparseElement* e = a->rowHeads[std::size_t(i)]; e; e = e->nextInRow) {
                elements.push_back(e);
                ordered.push_back(e->value);
            }
        s.reassemble(m);
        ASSERT_EQ(s.solver.RefactorMatrix(a), 0) << t;
        StoreFactorsInElements(s.matrix());  // the factors from the working form
        for (std::size_t k = 0; k < elements.size(); ++k)
            ASSERT_NEAR(elements[k]->value, ordered[k], 1e-9 * std::max(1.0, std::fabs(ordered[k]))) << t;
        const auto first = storedBits(a);
        s.reassemble(m);
        ASSERT_EQ(s.solver.RefactorMatrix(a), 0) << t;
        StoreFactorsInElements(s.matrix());
        ASSERT_EQ(storedBits(a), first) << t;
    }
}

TEST(SparseRefactor, ResultOfTheKeptOrder) {
    // [[2, 1], [1, 3]]: rows of equal degree, row 2 first, pivot on its 3.
    const TestMatrix regular{2, {{1, 1, 2.0}, {1, 2, 1.0}, {2, 1, 1.0}, {2, 2, 3.0}}, {}};
    struct Case {
        const char* name;
        std::vector<Entry> reassembly;  // after zeroing every value
        int result;
    };
    const Case cases[] = {
        {"same values", regular.entries, 0},
        {"other regular values", {{1, 1, 5.0}, {1, 2, -1.0}, {2, 1, 2.0}, {2, 2, 1.0}}, 0},
        {"the first pivot becomes zero", {{1, 1, 2.0}, {1, 2, 1.0}, {2, 1, 1.0}, {2, 2, 0.0}}, 1},
        {"a later pivot becomes zero", {{1, 1, 2.0}, {1, 2, 6.0}, {2, 1, 1.0}, {2, 2, 3.0}}, 1},
        {"a pivot below 1e-20", {{1, 1, 1e-21}, {2, 2, 3.0}}, 1},
        {"a NaN pivot", {{1, 1, 2.0}, {1, 2, 1.0}, {2, 1, 1.0}, {2, 2, std::nan("")}}, 1},
        {"fewer entries: the untouched elements hold 0.0", {{1, 1, 2.0}, {2, 2, 3.0}}, 0},
    };
    for (const Case& c : cases) {
        System s(regular);
        ASSERT_EQ(s.factor(0.01), 0);
        s.reassemble({2, c.reassembly, {}});
        EXPECT_EQ(s.solver.RefactorMatrix(s.matrix()), c.result) << c.name;
    }
}

// An element created in a factored structure (here a fill-free position that
// the first assembly did not have) makes RefactorMatrix ask for a new order;
// clearing and ordering anew then solves the changed system.
TEST(SparseRefactor, ACreatedElementMakesTheNextRefactorizationFail) {
    const TestMatrix diagonal{3, {{1, 1, 2.0}, {2, 2, 4.0}, {3, 3, 8.0}}, {}};
    TestMatrix coupled = diagonal;
    coupled.entries.push_back({1, 3, 1.0});
    System s(diagonal);
    ASSERT_EQ(s.factor(0.01), 0);
    s.reassemble(coupled);
    EXPECT_TRUE(s.matrix()->structureChanged);
    EXPECT_EQ(s.solver.RefactorMatrix(s.matrix()), 1);
    EXPECT_EQ(s.solver.RefactorMatrix(s.matrix()), 1) << "stays changed until a new order";

    s.solver.ClearMatrix(s.matrix(), s.solver.rowToStep.get(), s.solver.columnToStep.get(),
                         s.solver.stepToRow.get(), s.solver.stepToColumn.get());
    s.assemble(coupled);
    ASSERT_EQ(s.factor(0.01), 0);
    const std::vector<double> x = s.solve({0.0, 3.0, 4.0, 8.0});
    EXPECT_DOUBLE_EQ(x[1], 1.0);  // 2 x1 + x3 = 3 with x3 = 1
    EXPECT_DOUBLE_EQ(x[2], 1.0);
    EXPECT_DOUBLE_EQ(x[3], 1.0);
    s.reassemble(coupled);
    EXPECT_EQ(s.solver.RefactorMatrix(s.matrix()), 0);
}

TEST(SparseRefactor, ARowWithoutItsDiagonalEndsTheRun) {
    // Unordered [[0, 1], [1, 0]] in equation numbering: no (i, i) element.
    System s({2, {{1, 2, 1.0}, {2, 1, 1.0}}, {}});
    s.solver.SortElementLists(s.matrix());
    CerrCapture log;
    EXPECT_THROW(s.solver.RefactorMatrix(s.matrix()), SolverExit);
    EXPECT_NE(log.text().find("row 1 has no diagonal element"), std::string::npos) << log.text();
}

}  // namespace
