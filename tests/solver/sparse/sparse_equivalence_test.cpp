// The package's fast routines against the plain reference rendering: identical
// pivot sequences, identical list orders and bit-identical factor values, for
// new orderings, refactorizations and solutions, on thousands of matrices.
#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>
#include <utility>

#include "sparse_reference.h"
#include "sparse_test_support.h"

using namespace sparse_test;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr int randomCount = 500;
constexpr int gridCount = 100;
#else
constexpr int randomCount = 3000;
constexpr int gridCount = 600;
#endif

// The reference's own matrix and vectors, assembled like the System.
struct ReferenceSystem {
    SparseMatrixState matrix;
    std::unique_ptr<IntVector> rowToStep, columnToStep, stepToRow, stepToColumn;
    std::unique_ptr<BlockBounds> rowBlocks, columnBlocks;
    explicit ReferenceSystem(const TestMatrix& m) : matrix(m.order, m.order) {
        rowToStep = Solver::NewIntVector(m.order);
        columnToStep = Solver::NewIntVector(m.order);
        stepToRow = Solver::NewIntVector(m.order);
        stepToColumn = Solver::NewIntVector(m.order);
        rowBlocks = Solver::NewBlockBounds(m.rowBlockEnds.empty() ? std::vector<int>{m.order} : m.rowBlockEnds);
        columnBlocks = Solver::NewBlockBounds({m.order});
        for (const Entry& e : m.entries) sparse_reference::addToElement(matrix, nullptr, nullptr, e.row, e.column, e.value);
    }
    int factor(double u) {
        sparse_reference::sortElementLists(matrix);
        int result = sparse_reference::orderAndFactor(matrix, u, *rowBlocks, *columnBlocks, *rowToStep,
                                                      *columnToStep, *stepToRow, *stepToColumn);
        if (result == 0) sparse_reference::sortElementLists(matrix);
        return result;
    }
    void reassemble(const TestMatrix& m) {
        for (int i = 1; i <= matrix.rows; ++i)
            for (SparseElement* e = matrix.rowHeads[std::size_t(i)]; e; e = e->nextInRow) e->value = 0.0;
        for (const Entry& e : m.entries)
            sparse_reference::addToElement(matrix, rowToStep.get(), columnToStep.get(), e.row, e.column, e.value);
    }
};

// Empty when both hold the same lists of the same elements with the same
// bits, and the same permutations; else the first difference. (A
// refactorization leaves its factors in the working form: the fast side's
// elements take them first.)
std::string difference(System& fast, ReferenceSystem& slow) {
    StoreFactorsInElements(fast.matrix());
    return factorDifference({fast.matrix(), fast.solver.rowToStep.get(), fast.solver.columnToStep.get(),
                             fast.solver.stepToRow.get(), fast.solver.stepToColumn.get()},
                            {&slow.matrix, slow.rowToStep.get(), slow.columnToStep.get(), slow.stepToRow.get(),
                             slow.stepToColumn.get()});
}

// How the fast side holds the factors' trailing block (the package's
// defaults, or a block forced on small matrices), and whether the values of
// the refactorization and the right-hand sides include -0, infinities and
// NaN (values the dense walk must not change the result of), or infinities
// alone (rows without -0 whose finished rows are not all finite); and how
// many of the block's rows at most go side by side through the rows before
// it (0: as many as the processor's lanes hold).
struct TailSetting {
    int minimumOrder = 64;
    double costRatio = 0.25;
    bool oddValues = false;
    bool infinitiesOnly = false;
    int groupRows = 0;
};

double oddValue(std::mt19937_64& rng, bool infinitiesOnly = false) {
    if (infinitiesOnly) return rng() % 2 ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
    switch (rng() % 4) {
        case 0: return -0.0;
        case 1: return std::numeric_limits<double>::infinity();
        case 2: return -std::numeric_limits<double>::quiet_NaN();
        default: return 1e300;
    }
}

// Orders and factors one matrix both ways, compares; when it factored, also
// refactors other values in the kept order and solves, and compares again.
// With a tail setting of its own, it solves the ordering's factors too, and
// tells in *dense whether the fast side held a dense trailing block.
// With denseRows of its own, the fast side's OrderAndFactor begins its dense
// phase at the first step with at most that many and at least
// denseMinimumRows unpivoted rows, and tells in *entered whether it did.
void checkIdentical(const TestMatrix& m, double u, std::mt19937_64& rng, const std::string& name,
                    const TailSetting* tail = nullptr, bool* dense = nullptr, int denseRows = -1,
                    int denseMinimumRows = 1, bool* entered = nullptr) {
    System fast(m);
    if (denseRows >= 0) fast.denseFrom(denseRows, denseMinimumRows);
    if (tail) {
        fast.matrix()->denseTailMinimumOrder = tail->minimumOrder;
        fast.matrix()->denseTailCostRatio = tail->costRatio;
        fast.matrix()->denseTailOverhead = 0.0;
        fast.matrix()->denseTailGroupRows = tail->groupRows;
    }
    const bool odd = tail && tail->oddValues;
    const bool infinitiesOnly = odd && tail->infinitiesOnly;
    ReferenceSystem slow(m);
    const int fastResult = fast.factor(u);
    const int slowResult = slow.factor(u);
    if (entered) *entered = fast.matrix()->densePhaseStep != 0;
    ASSERT_EQ(fastResult, slowResult) << name;
    ASSERT_EQ(difference(fast, slow), "") << name << " after ordering";
    if (fastResult != 0) return;

    auto solveBoth = [&](const std::string& when) {
        std::vector<double> b(std::size_t(m.order) + 1, 0.0);
        for (int i = 1; i <= m.order; ++i) b[std::size_t(i)] = odd && rng() % 16 == 0 ? oddValue(rng, infinitiesOnly) : randomValue(rng);
        std::vector<double> slowX = b;
        const std::vector<double> fastX = fast.solve(b);
        const int slowSign = sparse_reference::solveFactored(slow.matrix, slowX.data(), *slow.stepToRow, *slow.columnToStep);
        EXPECT_EQ(fast.solver.determinantSign, slowSign) << name << when;
        for (int i = 1; i <= m.order; ++i)
            ASSERT_EQ(bitsOf(fastX[std::size_t(i)]), bitsOf(slowX[std::size_t(i)])) << name << when << " x[" << i << "]";
    };
    if (tail) {
        solveBoth(" (the ordering's factors)");
        if (::testing::Test::HasFatalFailure()) return;
        if (dense) *dense = fast.matrix()->factors.denseFirst != 0;
    }

    TestMatrix changed = m;
    for (Entry& e : changed.entries)
        if (rng() % 3 == 0) e.value = odd && rng() % 8 == 0 ? oddValue(rng, infinitiesOnly) : randomValue(rng);
    fast.reassemble(changed);
    slow.reassemble(changed);
    if (odd && !infinitiesOnly)  // a -0 that reassembly alone does not leave (0 + -0 is +0): first or last in a row
        for (int i = 1; i <= m.order; ++i)
            if (rng() % 4 == 0) {
                const bool last = rng() % 2 == 0;
                for (SparseElement* e : {fast.matrix()->rowHeads[std::size_t(i)], slow.matrix.rowHeads[std::size_t(i)]}) {
                    while (last && e->nextInRow) e = e->nextInRow;
                    e->value = -0.0;
                }
            }
    const int fastRefactor = fast.solver.RefactorMatrix(fast.matrix());
    ASSERT_EQ(fastRefactor, sparse_reference::refactorMatrix(slow.matrix)) << name;
    ASSERT_EQ(difference(fast, slow), "") << name << " after refactoring";
    if (fastRefactor != 0) return;
    solveBoth("");
}

const double thresholds[] = {0.01, 1.0, 0.0, 0.5, 0.001, 1.5, -1.0, 0.1};

// The reference's transposition: exchange the heads, fields and links.
void transposeReference(SparseMatrix& matrix) {
    std::swap(matrix.rowHeads, matrix.columnHeads);
    for (int i = 1; i <= matrix.rows; ++i)
        for (SparseElement* e = matrix.rowHeads[std::size_t(i)]; e != nullptr;) {
            SparseElement* next = e->nextInColumn;  // the former column list
            std::swap(e->row, e->column);
            std::swap(e->nextInRow, e->nextInColumn);
            e = next;
        }
}

TEST(SparseEquivalence, RandomMatricesMatchTheReferenceBitForBit) {
    std::mt19937_64 rng(20261218);
    for (int t = 0; t < randomCount; ++t) {
        const int order = 1 + int(rng() % 60);
        const int perRow = int(rng() % 5);
        const bool denseRow = rng() % 4 == 0, denseColumn = rng() % 4 == 0;
        const int lastBlockRows = (rng() % 3 == 0) ? 1 + int(rng() % 3) : 0;
        const TestMatrix m = randomMatrix(rng, order, perRow, denseRow, denseColumn, lastBlockRows);
        const double u = thresholds[t % std::size(thresholds)];
        checkIdentical(m, u, rng, "random matrix " + std::to_string(t) + " u=" + std::to_string(u));
        if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST(SparseEquivalence, GridJacobiansMatchTheReferenceBitForBit) {
    std::mt19937_64 rng(7001);
    for (int t = 0; t < gridCount; ++t) {
        const int width = 1 + int(rng() % 12), height = 1 + int(rng() % 12);
        const TestMatrix m = gridMatrix(rng, width, height, double(rng() % 100) / 100.0, rng() % 2 == 0);
        const double u = thresholds[t % std::size(thresholds)];
        checkIdentical(m, u, rng, "grid " + std::to_string(width) + "x" + std::to_string(height) + " #" + std::to_string(t));
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// Factors whose last steps fill most of their square, with the trailing block
// held dense (the lowest orders and densities that take it, so that small
// matrices exercise it): lattices whose fill grows towards the end, with and
// without a border row and column, random matrices with a dense row and
// column, and values the dense walk must leave to the sparse one.
TEST(SparseEquivalence, DenseTrailingBlocksMatchTheReferenceBitForBit) {
    const struct {
        const char* shape;
        TailSetting tail;
    } settings[] = {
        {"lattice", {8, 0.5, false}},
        {"lattice", {2, 0.2, true}},
        {"lattice", {24, 0.6, false}},
        {"random", {4, 0.3, false}},
        {"random", {1, 0.05, true}},
        {"lattice", {2, 0.2, true, true}},
        {"random", {1, 0.05, true, true}},
    };
    std::mt19937_64 rng(314159);
    for (const auto& setting : settings) {
        int dense = 0, count = gridCount / 10;
        for (int t = 0; t < count; ++t) {
            const bool lattice = std::string(setting.shape) == "lattice";
            const TestMatrix m = lattice ? gridMatrix(rng, 3 + int(rng() % 10), 3 + int(rng() % 10), 0.2 + double(rng() % 60) / 100.0, t % 3 == 0)
                                         : randomMatrix(rng, 10 + int(rng() % 70), 1 + int(rng() % 4), true, true, t % 3);
            const double u = thresholds[t % std::size(thresholds)];
            const std::string name = std::string(setting.shape) + " #" + std::to_string(t) + " u=" + std::to_string(u) +
                                     (setting.tail.infinitiesOnly ? " with infinities"
                                      : setting.tail.oddValues  ? " with odd values"
                                                                : "");
            // Each width of the lanes the processor has, in turn.
            TailSetting tail = setting.tail;
            tail.groupRows = 2 << (t / 3 % 3);
            bool held = false;
            checkIdentical(m, u, rng, name + " rows side by side " + std::to_string(tail.groupRows), &tail, &held);
            if (::testing::Test::HasFatalFailure()) return;
            if (held) ++dense;
        }
        EXPECT_GT(dense, count / 4) << setting.shape << ": too few matrices held a dense block";
    }

    // A refactorization that stops at a pivot inside the block: the rows up
    // to it refactored, that one unscaled, the later ones as assembled.
    int stopped = 0;
    for (int t = 0; t < 40; ++t) {
        const TestMatrix m = gridMatrix(rng, 4 + int(rng() % 6), 4 + int(rng() % 6), 0.5, t % 2 == 0);
        System fast(m);
        fast.matrix()->denseTailMinimumOrder = 4;
        fast.matrix()->denseTailCostRatio = 0.2;
        fast.matrix()->denseTailOverhead = 0.0;
        ReferenceSystem slow(m);
        ASSERT_EQ(fast.factor(0.01), slow.factor(0.01));
        std::vector<double> b(std::size_t(m.order) + 1, 1.0);
        fast.solve(b);  // makes the working form and its block
        const int first = fast.matrix()->factors.denseFirst;
        if (first == 0) continue;
        const int step = first + int(rng() % unsigned(m.order - first + 1));
        const int equation = fast.step(fast.solver.stepToRow, step);
        TestMatrix zeroed = m;
        for (Entry& e : zeroed.entries)
            if (e.row == equation) e.value = 0.0;
        fast.reassemble(zeroed);
        slow.reassemble(zeroed);
        ASSERT_EQ(fast.solver.RefactorMatrix(fast.matrix()), 1) << "grid #" << t << " step " << step;
        ASSERT_EQ(sparse_reference::refactorMatrix(slow.matrix), 1);
        ASSERT_EQ(difference(fast, slow), "") << "grid #" << t << " stopped at step " << step;
        ++stopped;
    }
    EXPECT_GT(stopped, 20);
}

// OrderAndFactor with its dense phase begun at a random step: random
// matrices (dense rows and columns, a second row block) and grid Jacobians
// (a border row and column in a row block of their own), a third with -0,
// infinities, NaN and huge values among the entries; on failure the partly
// eliminated matrices must agree too.
TEST(SparseEquivalence, DensePhaseMatchesTheReferenceBitForBit) {
    std::mt19937_64 rng(27182818);
    const int count = gridCount / 2;
    int entered = 0, failed = 0;
    for (int t = 0; t < count; ++t) {
        TestMatrix m = t % 2 ? randomMatrix(rng, 1 + int(rng() % 150), 1 + int(rng() % 4), rng() % 3 == 0,
                                            rng() % 3 == 0, (rng() % 3 == 0) ? 1 + int(rng() % 3) : 0)
                             : gridMatrix(rng, 1 + int(rng() % 12), 1 + int(rng() % 12), double(rng() % 100) / 100.0,
                                          rng() % 2 == 0);
        const bool odd = t % 3 == 0;
        if (odd)
            for (Entry& e : m.entries)
                if (rng() % 12 == 0) e.value = oddValue(rng);
        // Entered in the first row block, the phase may end with it and leave
        // a shorter second block to the sparse steps.
        const int rows = 1 + int(rng() % unsigned(m.order));
        const int minimumRows = 1 + int(rng() % unsigned(rows));
        const double u = thresholds[t % std::size(thresholds)];
        const std::string name = (t % 2 ? "random #" : "grid #") + std::to_string(t) + " order " +
                                 std::to_string(m.order) + " dense from " + std::to_string(rows) + " to " +
                                 std::to_string(minimumRows) + " rows u=" + std::to_string(u) +
                                 (odd ? " with odd values" : "");
        bool held = false;
        checkIdentical(m, u, rng, name, nullptr, nullptr, rows, minimumRows, &held);
        if (::testing::Test::HasFatalFailure()) return;
        if (held) ++entered;
        System probe(m);
        if (probe.factor(u) != 0) ++failed;
    }
    EXPECT_GT(entered, count * 3 / 4) << "too few orderings reached the dense phase";
    EXPECT_GT(failed, count / 20) << "too few orderings failed";
}

// Rows long enough to get their own column index, and a column past the
// ceiling of the sparsest-column rule.
TEST(SparseEquivalence, LongRowsAndDenseColumnsMatchTheReference) {
    std::mt19937_64 rng(99);
    const int count = 4;
    for (int t = 0; t < count; ++t) {
        const TestMatrix m = randomMatrix(rng, 1100 + int(rng() % 200), 1, true, true, t % 2);
        checkIdentical(m, t % 2 ? 0.01 : 0.5, rng, "large matrix " + std::to_string(t));
        if (::testing::Test::HasFatalFailure()) return;
    }
}


// The sort right after OrderAndFactor (lists still keyed by the former rows),
// after a new element joins such lists, and after a transposition of them:
// both renderings must leave the same lists.
TEST(SparseEquivalence, SortAfterFactorizationAndListChangesMatchesTheReference) {
    enum class Change { none, newElement, transposition };
    const struct {
        const char* what;
        Change change;
    } cases[] = {{"sort right after the ordering", Change::none},
                 {"a new element in the renumbered lists", Change::newElement},
                 {"transposition of the renumbered lists", Change::transposition}};
    std::mt19937_64 rng(4242);
    for (const auto& c : cases)
        for (int t = 0; t < 40; ++t) {
            const TestMatrix m = gridMatrix(rng, 2 + int(rng() % 6), 2 + int(rng() % 6), 0.3, t % 2 == 0);
            System fast(m);
            ReferenceSystem slow(m);
            fast.solver.SortElementLists(fast.matrix());
            sparse_reference::sortElementLists(slow.matrix);
            const int fastResult = fast.solver.OrderAndFactor(
                fast.matrix(), 0.01, fast.solver.rowBlocks.get(), fast.solver.columnBlocks.get(),
                fast.solver.rowToStep.get(), fast.solver.columnToStep.get(), fast.solver.stepToRow.get(),
                fast.solver.stepToColumn.get());
            const int slowResult = sparse_reference::orderAndFactor(slow.matrix, 0.01, *slow.rowBlocks, *slow.columnBlocks,
                                                                    *slow.rowToStep, *slow.columnToStep,
                                                                    *slow.stepToRow, *slow.stepToColumn);
            ASSERT_EQ(fastResult, slowResult) << c.what;
            if (fastResult != 0) continue;
            if (c.change == Change::newElement) {
                // A step position that holds no element yet, entered through the maps.
                std::set<std::pair<int, int>> present;
                for (int i = 1; i <= m.order; ++i)
                    for (const SparseElement* e = fast.matrix()->rowHeads[std::size_t(i)]; e; e = e->nextInRow)
                        present.insert({e->row, e->column});
                int r = 1, k = m.order;
                while (present.count({r, k}) != 0 && r < m.order) ++r;
                if (present.count({r, k}) != 0) continue;
                const int row = fast.solver.stepToRow->items[std::size_t(r)];
                const int column = fast.solver.stepToColumn->items[std::size_t(k)];
                fast.solver.rowMap = fast.solver.rowToStep.get();
                fast.solver.columnMap = fast.solver.columnToStep.get();
                fast.solver.AddToElement(fast.matrix(), row, column, 0.5);
                sparse_reference::addToElement(slow.matrix, slow.rowToStep.get(), slow.columnToStep.get(), row, column, 0.5);
            } else if (c.change == Change::transposition) {
                fast.solver.TransposeMatrix(fast.matrix());
                transposeReference(slow.matrix);
            }
            fast.solver.SortElementLists(fast.matrix());
            sparse_reference::sortElementLists(slow.matrix);
            ASSERT_EQ(difference(fast, slow), "") << c.what << " #" << t;
        }
}

// Kept-order roads as the Newton loop and the analyses take them, each step
// compared with the reference: solutions on the ordering's own factors,
// refactorizations in a row, one that stops at a negligible pivot, an element
// created in the factored structure, and a transposition before a new order.
TEST(SparseEquivalence, KeptOrderRoadsMatchTheReference) {
    enum class Act {
        solve,
        refactorChanged,
        refactorSame,
        refactorStopped,
        newElementNewOrder,
        transposeNewOrder,
        sparserNewOrder,
        denserNewOrder
    };
    const struct {
        const char* name;
        std::vector<Act> acts;
    } roads[] = {
        {"solutions between refactorizations",
         {Act::solve, Act::refactorChanged, Act::solve, Act::solve, Act::refactorSame, Act::refactorChanged, Act::solve}},
        {"a refactorization that stops",
         {Act::solve, Act::refactorStopped, Act::solve, Act::refactorChanged, Act::solve}},
        {"an element created after the ordering",
         {Act::solve, Act::newElementNewOrder, Act::solve, Act::refactorChanged, Act::solve}},
        {"a transposition before a new order",
         {Act::refactorChanged, Act::solve, Act::transposeNewOrder, Act::solve, Act::refactorChanged, Act::solve}},
        // The storage a cleared matrix keeps: far too large for the next
        // system, then too small for it.
        {"a sparser, then a denser system after a clear",
         {Act::solve, Act::sparserNewOrder, Act::solve, Act::refactorChanged, Act::solve, Act::denserNewOrder,
          Act::solve, Act::refactorChanged, Act::solve, Act::transposeNewOrder, Act::solve}},
    };
    std::mt19937_64 rng(5150);
    const int count = gridCount / 6;
    for (const auto& road : roads)
        for (int t = 0; t < count; ++t) {
            TestMatrix m = t % 2 ? gridMatrix(rng, 1 + int(rng() % 10), 1 + int(rng() % 10), 0.4, t % 4 == 1)
                                 : randomMatrix(rng, 1 + int(rng() % 50), int(rng() % 4), t % 6 == 0, t % 8 == 0, t % 3);
            const double u = thresholds[t % std::size(thresholds)];
            const std::string name = std::string(road.name) + " #" + std::to_string(t);
            auto fast = std::make_unique<System>(m);
            if (t % 4 == 3) {
                // A dense trailing block in every working form, of the order each
                // new structure gives (its storage is taken again by the next).
                fast->matrix()->denseTailMinimumOrder = 4;
                fast->matrix()->denseTailCostRatio = 0.0;
                fast->matrix()->denseTailOverhead = 0.0;
            }
            auto slow = std::make_unique<ReferenceSystem>(m);
            const int result = fast->factor(u);
            ASSERT_EQ(result, slow->factor(u)) << name;
            if (result != 0) continue;
            auto changedValues = [&] {
                TestMatrix changed = m;
                for (Entry& e : changed.entries)
                    if (rng() % 3 == 0) e.value = randomValue(rng);
                return changed;
            };
            auto refactor = [&](const TestMatrix& values) {
                fast->reassemble(values);
                slow->reassemble(values);
                EXPECT_EQ(fast->solver.RefactorMatrix(fast->matrix()), sparse_reference::refactorMatrix(slow->matrix)) << name;
            };
            auto orderAnew = [&](const TestMatrix& a, bool transposed) {
                TestMatrix stored = a;
                if (transposed)
                    for (Entry& e : stored.entries) std::swap(e.row, e.column);
                fast->solver.ClearMatrix(fast->matrix(), fast->solver.rowToStep.get(), fast->solver.columnToStep.get(),
                                         fast->solver.stepToRow.get(), fast->solver.stepToColumn.get());
                fast->assemble(a);
                if (transposed) fast->solver.TransposeMatrix(fast->matrix());
                slow = std::make_unique<ReferenceSystem>(stored);
                const int again = fast->factor(u);
                EXPECT_EQ(again, slow->factor(u)) << name;
                m = stored;
                return again;
            };
            for (const Act act : road.acts) {
                switch (act) {
                    case Act::solve: {
                        std::vector<double> b(std::size_t(m.order) + 1, 0.0);
                        for (int i = 1; i <= m.order; ++i) b[std::size_t(i)] = randomValue(rng);
                        std::vector<double> slowX = b;
                        const std::vector<double> fastX = fast->solve(b);
                        const int slowSign = sparse_reference::solveFactored(slow->matrix, slowX.data(), *slow->stepToRow,
                                                                             *slow->columnToStep);
                        EXPECT_EQ(fast->solver.determinantSign, slowSign) << name;
                        for (int i = 1; i <= m.order; ++i)
                            ASSERT_EQ(bitsOf(fastX[std::size_t(i)]), bitsOf(slowX[std::size_t(i)])) << name << " x[" << i << "]";
                        break;
                    }
                    case Act::refactorChanged: refactor(changedValues()); break;
                    case Act::refactorSame: refactor(m); break;
                    case Act::refactorStopped: {
                        // The equation pivoted halfway loses every entry: its pivot becomes 0.
                        TestMatrix stopped = changedValues();
                        const int equation = fast->step(fast->solver.stepToRow, (m.order + 1) / 2);
                        for (Entry& e : stopped.entries)
                            if (e.row == equation) e.value = 0.0;
                        refactor(stopped);
                        break;
                    }
                    case Act::newElementNewOrder: {
                        // An equation-unknown pair without a stored element, entered through the maps.
                        int row = 0, column = 0;
                        for (int r = 1; r <= m.order && row == 0; ++r)
                            for (int c = m.order; c >= 1 && row == 0; --c)
                                if (fast->at(fast->step(fast->solver.rowToStep, r), fast->step(fast->solver.columnToStep, c)) == nullptr) {
                                    row = r;
                                    column = c;
                                }
                        if (row == 0) break;  // a full matrix
                        TestMatrix grown = m;
                        grown.entries.push_back({row, column, 0.5});
                        fast->reassemble(grown);
                        EXPECT_EQ(fast->solver.RefactorMatrix(fast->matrix()), 1) << name;
                        if (orderAnew(grown, false) != 0) goto nextMatrix;
                        break;
                    }
                    case Act::transposeNewOrder:
                        if (orderAnew(m, true) != 0) goto nextMatrix;
                        break;
                    case Act::sparserNewOrder: {
                        TestMatrix sparser = m;
                        sparser.entries.clear();
                        for (const Entry& e : m.entries)
                            if (e.row == e.column || rng() % 8 == 0) sparser.entries.push_back(e);
                        if (orderAnew(sparser, false) != 0) goto nextMatrix;
                        break;
                    }
                    case Act::denserNewOrder: {
                        TestMatrix denser = m;
                        for (int k = 0; k < 6 * m.order; ++k)
                            denser.entries.push_back({1 + int(rng() % unsigned(m.order)), 1 + int(rng() % unsigned(m.order)),
                                                      randomValue(rng)});
                        if (orderAnew(denser, false) != 0) goto nextMatrix;
                        break;
                    }
                }
                ASSERT_EQ(difference(*fast, *slow), "") << name;
            }
        nextMatrix:;
        }
}

}  // namespace
