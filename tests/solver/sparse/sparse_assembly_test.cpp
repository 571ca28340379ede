// Assembly into the sparse matrix: AddToElement with maps and freezing,
// ZeroMatrixValues, SortElementLists, the assembled values kept through a
// refactorization, and ClearMatrix.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>

#include "cerr_capture.h"
#include "sparse_test_support.h"

using namespace sparse_test;

namespace {

// (row, column, value) of every element, row list by row list in list order.
std::vector<Entry> rowLists(SparseMatrix* m) {
    std::vector<Entry> out;
    for (int i = 1; i <= m->rows; ++i)
        for (const SparseElement* e = m->rowHeads[std::size_t(i)]; e; e = e->nextInRow)
            out.push_back({e->row, e->column, e->value});
    return out;
}

bool sameEntries(const std::vector<Entry>& a, const std::vector<Entry>& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](const Entry& x, const Entry& y) {
               return x.row == y.row && x.column == y.column && bitsOf(x.value) == bitsOf(y.value);
           });
}

TEST(SparseAssembly, ContributionsAddIntoOneElementAndNewOnesEnterAtTheHead) {
    System s({3, {{2, 3, 1.5}, {2, 1, 4.0}, {2, 3, 0.25}, {1, 1, 0.0}, {2, 1, -4.0}}, {}});
    // Row 2 got column 3 first, then column 1 pushed in front of it.
    const SparseElement* head = s.matrix()->rowHeads[2];
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->column, 1);
    EXPECT_EQ(head->value, 0.0);  // 4.0 - 4.0: the element stays, holding 0.0
    ASSERT_NE(head->nextInRow, nullptr);
    EXPECT_EQ(head->nextInRow->column, 3);
    EXPECT_EQ(head->nextInRow->value, 1.75);
    EXPECT_EQ(s.matrix()->columnHeads[1]->row, 1);  // (1,1) came after (2,1)
    EXPECT_EQ(s.matrix()->columnHeads[1]->nextInColumn, head);
    EXPECT_EQ(s.matrix()->pool.size(), 3u);         // an explicit 0.0 is kept too
}

// With variable 3 frozen, its row and column reduce to those of the identity,
// whatever is added, and gain no new off-diagonal element.
TEST(SparseAssembly, FrozenVariablesKeepIdentityRowsAndColumns) {
    struct Case {
        Entry entry;
        bool exists;     // element present afterwards
        double value;    // its value
    };
    const TestMatrix before{4, {{3, 3, 7.0}, {3, 1, 2.0}, {1, 3, 5.0}, {1, 1, 1.0}, {2, 2, 1.0}}, {}};
    const Case cases[] = {
        {{3, 3, 9.0}, true, 1.0},   // existing diagonal: 1.0
        {{3, 1, 4.0}, true, 0.0},   // existing off-diagonal in the row: 0.0
        {{1, 3, 4.0}, true, 0.0},   // existing off-diagonal in the column: 0.0
        {{3, 2, 4.0}, false, 0.0},  // absent off-diagonal: never created
        {{4, 3, 4.0}, false, 0.0},
        {{1, 1, 2.5}, true, 3.5},   // not frozen: adds as usual
        {{4, 2, 2.5}, true, 2.5},   // not frozen: created as usual
    };
    for (const Case& c : cases) {
        System s(before);
        s.solver.frozen = {0, 0, 0, 1, 0};
        s.solver.freezingActive = 1;
        s.solver.AddToElement(s.matrix(), c.entry.row, c.entry.column, c.entry.value);
        const SparseElement* found = nullptr;
        for (const SparseElement* e = s.matrix()->rowHeads[std::size_t(c.entry.row)]; e; e = e->nextInRow)
            if (e->column == c.entry.column) found = e;
        ASSERT_EQ(found != nullptr, c.exists) << c.entry.row << "," << c.entry.column;
        if (found) {
            EXPECT_EQ(found->value, c.value) << c.entry.row << "," << c.entry.column;
        }
    }
    // An absent diagonal of a frozen variable is created holding 1.0.
    System s({2, {{1, 1, 3.0}}, {}});
    s.solver.frozen = {0, 0, 1};
    s.solver.freezingActive = 1;
    s.solver.AddToElement(s.matrix(), 2, 2, 8.0);
    ASSERT_NE(s.matrix()->rowHeads[2], nullptr);
    EXPECT_EQ(s.matrix()->rowHeads[2]->value, 1.0);
    // Inactive freezing leaves frozen flags without effect.
    s.solver.freezingActive = 0;
    s.solver.AddToElement(s.matrix(), 2, 2, 8.0);
    EXPECT_EQ(s.matrix()->rowHeads[2]->value, 9.0);
}

// After a factorization the maps send every contribution to the stored
// element of its equation and unknown, now numbered by steps.
TEST(SparseAssembly, MapsReachTheStoredElementsOfAnOrderedMatrix) {
    std::mt19937_64 rng(5);
    const TestMatrix m = randomMatrix(rng, 30, 3, false, false, 0);
    System s(m);
    ASSERT_EQ(s.factor(0.01), 0);
    const std::size_t elements = s.matrix()->pool.size();
    s.reassemble(m);
    EXPECT_EQ(s.matrix()->pool.size(), elements);
    EXPECT_FALSE(s.matrix()->structureChanged);
    // Each entry now sits at (rowToStep[row], columnToStep[column]).
    const auto dense = denseOf(m);
    for (int i = 1; i <= m.order; ++i)
        for (int j = 1; j <= m.order; ++j) {
            const SparseElement* e = s.at(s.step(s.solver.rowToStep, i), s.step(s.solver.columnToStep, j));
            if (dense[std::size_t(i)][std::size_t(j)] != 0.0) {
                ASSERT_NE(e, nullptr);
                EXPECT_EQ(e->value, dense[std::size_t(i)][std::size_t(j)]);
            }
        }
}

// A fresh assembly searches short rows along their list and long ones through
// the lookup, which takes a row in once it grows long. Whatever the length, each
// position must end as one element holding the sum of its contributions.
TEST(SparseAssembly, RowsOfAnyLengthKeepOneElementPerPosition) {
    const int lengths[] = {1, 23, 24, 25, 26, 49, 69};
    for (const int length : lengths) {
        TestMatrix m{70, {}, {}};
        for (int j = 1; j <= length; ++j) m.entries.push_back({2, j, 1.0 + j});
        for (int j = length; j >= 1; --j) {  // again, the other way round, between other rows
            m.entries.push_back({2, j, 0.5});
            m.entries.push_back({3, j, 0.25});
        }
        for (int j = 1; j <= length; j += 2) m.entries.push_back({2, j, -1.0});
        System s(m);
        EXPECT_EQ(s.matrix()->pool.size(), 2u * std::size_t(length)) << length;
        const auto dense = denseOf(m);
        for (const int row : {2, 3}) {
            std::vector<int> seen(71, 0);
            for (const SparseElement* e = s.matrix()->rowHeads[std::size_t(row)]; e; e = e->nextInRow) {
                ++seen[std::size_t(e->column)];
                EXPECT_EQ(e->value, dense[std::size_t(row)][std::size_t(e->column)]) << length << ": " << row << "," << e->column;
            }
            for (int j = 1; j <= 70; ++j) EXPECT_EQ(seen[std::size_t(j)], j <= length ? 1 : 0) << length << ": " << row << "," << j;
        }
    }
}

// A reassembly replays the elements met by the one before; whatever the new
// sequence of entries, the values must be those of a reassembly that searched
// every element.
TEST(SparseAssembly, ReassemblyInAnotherSequenceGivesTheValuesOfASearchingOne) {
    std::mt19937_64 rng(9);
    const TestMatrix m = randomMatrix(rng, 30, 3, true, false, 0);
    const std::size_t n = m.entries.size();
    auto variant = [&](auto change) {
        TestMatrix v = m;
        change(v.entries);
        return v;
    };
    struct Case {
        const char* name;
        TestMatrix next;
        bool newElement;
    };
    const Case cases[] = {
        {"the same", m, false},
        {"reversed", variant([](std::vector<Entry>& e) { std::reverse(e.begin(), e.end()); }), false},
        {"one dropped", variant([&](std::vector<Entry>& e) { e.erase(e.begin() + std::ptrdiff_t(n / 2)); }), false},
        {"one repeated", variant([&](std::vector<Entry>& e) { e.insert(e.begin() + 3, e[n - 1]); }), false},
        {"rotated by one", variant([](std::vector<Entry>& e) { std::rotate(e.begin(), e.begin() + 1, e.end()); }),
         false},
        {"values changed", variant([](std::vector<Entry>& e) { for (Entry& x : e) x.value = 0.5 - x.value; }), false},
        {"a new position", variant([&](std::vector<Entry>& e) { e.insert(e.begin() + 5, Entry{1, 30, 2.0}); }),
         true},
    };
    ASSERT_EQ(denseOf(m)[1][30], 0.0);  // the new position is not in m
    auto reassemble = [](System& s, const TestMatrix& t) {
        s.solver.ZeroMatrixValues(s.matrix());
        s.assemble(t);
    };
    for (const Case& c : cases) {
        System searched(m);
        ASSERT_EQ(searched.factor(0.01), 0);
        reassemble(searched, c.next);

        System replayed(m);
        ASSERT_EQ(replayed.factor(0.01), 0);
        reassemble(replayed, m);  // leaves the trace of m
        reassemble(replayed, c.next);
        EXPECT_TRUE(sameEntries(rowLists(replayed.matrix()), rowLists(searched.matrix()))) << c.name;
        EXPECT_EQ(replayed.matrix()->structureChanged, c.newElement) << c.name;
        // And once more in the sequence just traced.
        reassemble(replayed, c.next);
        EXPECT_TRUE(sameEntries(rowLists(replayed.matrix()), rowLists(searched.matrix()))) << c.name;
    }
}

// Zeroing for a reassembly reaches every element of rows 1..order, fill-ins
// included, whether the rows are runs of storage (after a factorization) or
// lists (after a fresh assembly, or a new element in a factored structure).
TEST(SparseAssembly, ZeroingClearsEveryElementOfCompactAndLinkedRows) {
    struct Case {
        const char* name;
        bool factor;
        bool newElement;
        bool compact;  // the layout the zeroing meets
    };
    const Case cases[] = {
        {"fresh lists", false, false, false},
        {"factored, compact rows", true, false, true},
        {"factored, then a new element", true, true, false},
    };
    for (const Case& c : cases) {
        std::mt19937_64 rng(13);
        // Rows of every length from one upwards, so that each remainder of a
        // run is met.
        const TestMatrix m = randomMatrix(rng, 40, 5, true, true, 0);
        System s(m);
        if (c.factor) {
            ASSERT_EQ(s.factor(0.01), 0) << c.name;
        }
        if (c.newElement) {
            const std::size_t before = s.matrix()->pool.size();
            for (int j = 1; j <= 40 && s.matrix()->pool.size() == before; ++j)
                s.solver.AddToElement(s.matrix(), 1, j, 3.0);
            ASSERT_GT(s.matrix()->pool.size(), before) << c.name;
        }
        ASSERT_EQ(s.matrix()->compactRows(), c.compact) << c.name;
        s.solver.ZeroMatrixValues(s.matrix());
        std::size_t seen = 0;
        for (const Entry& e : rowLists(s.matrix())) {
            ++seen;
            EXPECT_EQ(bitsOf(e.value), bitsOf(0.0)) << c.name << ": " << e.row << "," << e.column;
        }
        EXPECT_EQ(seen, s.matrix()->pool.size()) << c.name;
    }
}

TEST(SparseAssembly, SortingGivesAscendingListsWhateverThePushOrder) {
    std::mt19937_64 rng(11);
    for (int t = 0; t < 20; ++t) {
        TestMatrix m = randomMatrix(rng, 1 + int(rng() % 40), 4, t % 3 == 0, t % 4 == 0, 0);
        System s(m);
        s.solver.SortElementLists(s.matrix());
        std::size_t seen = 0;
        for (int i = 1; i <= m.order; ++i) {
            int previous = 0;
            for (const SparseElement* e = s.matrix()->rowHeads[std::size_t(i)]; e; e = e->nextInRow, ++seen) {
                ASSERT_EQ(e->row, i);
                ASSERT_GT(e->column, previous);
                previous = e->column;
            }
            previous = 0;
            for (const SparseElement* e = s.matrix()->columnHeads[std::size_t(i)]; e; e = e->nextInColumn) {
                ASSERT_EQ(e->column, i);
                ASSERT_GT(e->row, previous);
                previous = e->row;
            }
        }
        EXPECT_EQ(seen, s.matrix()->pool.size());
    }
}

// The compaction rebuilds the elements in a new block once their old storage
// is released: the assembly trace must follow every call to the new element
// of its position, on a fresh assembly and right after an ordering (lists
// keyed by the former rows), with elements in many chunks and calls that
// meet one element several times; the next assembly then replays it all.
TEST(SparseAssembly, SortingCarriesTheAssemblyTraceToTheMovedElements) {
    const struct {
        const char* what;
        bool ordered;
    } cases[] = {{"fresh assembly", false}, {"right after an ordering", true}};
    std::mt19937_64 rng(29);
    for (const auto& c : cases) {
        TestMatrix m = randomMatrix(rng, 1500, 6, true, true, 0);
        const std::size_t distinct = m.entries.size();
        for (std::size_t t = 0; t < distinct; t += 3) m.entries.push_back(m.entries[t]);
        System s(m);
        SparseMatrixState* matrix = s.matrix();
        if (c.ordered) {
            s.solver.SortElementLists(matrix);
            ASSERT_EQ(s.solver.OrderAndFactor(matrix, 0.01, s.solver.rowBlocks.get(), s.solver.columnBlocks.get(),
                                              s.solver.rowToStep.get(), s.solver.columnToStep.get(),
                                              s.solver.stepToRow.get(), s.solver.stepToColumn.get()),
                      0)
                << c.what;
            s.solver.rowMap = s.solver.rowToStep.get();
            s.solver.columnMap = s.solver.columnToStep.get();
        }
        // Values as every later assembly makes them (added to zeros), and a trace of every call.
        s.solver.RestartAssemblyTrace(matrix);
        s.reassemble(m);
        std::vector<std::pair<int, int>> traced;
        for (std::size_t t = 0; t < matrix->traceCursor; ++t)
            traced.push_back({matrix->assemblyTrace[t]->row, matrix->assemblyTrace[t]->column});
        ASSERT_EQ(traced.size(), m.entries.size()) << c.what;
        const std::vector<Entry> before = rowLists(matrix);

        s.solver.SortElementLists(matrix);
        ASSERT_TRUE(matrix->compactRows()) << c.what;
        ASSERT_EQ(matrix->traceGeneration, matrix->pool.generation()) << c.what;
        for (std::size_t t = 0; t < traced.size(); ++t) {
            const SparseElement* e = matrix->assemblyTrace[t];
            const auto [row, column] = traced[t];
            const SparseElement* first = matrix->rowHeads[std::size_t(row)];
            ASSERT_TRUE(first && e >= first && e < first + matrix->rowLength[std::size_t(row)])
                << c.what << ": call " << t << " points outside the row of its position";
            ASSERT_EQ(e->column, column) << c.what << ": call " << t;
        }
        std::vector<Entry> sorted = rowLists(matrix);
        std::vector<Entry> expected = before;
        const auto byPosition = [](const Entry& x, const Entry& y) {
            return x.row != y.row ? x.row < y.row : x.column < y.column;
        };
        std::sort(expected.begin(), expected.end(), byPosition);
        EXPECT_TRUE(sameEntries(sorted, expected)) << c.what;

        // The replay meets every element where the trace says: no search, same values.
        s.solver.RestartAssemblyTrace(matrix);
        s.reassemble(m);
        EXPECT_EQ(matrix->traceCursor, traced.size()) << c.what;
        EXPECT_TRUE(sameEntries(rowLists(matrix), expected)) << c.what;
    }
}

// The collapse rows transpose the elements an assembly pass met, each once:
// a factored matrix keeps that set between passes while the trace stays, and
// a pass that meets other elements (a fill element more, one element fewer,
// one call moved to a fill element) gets the set of its own calls.
TEST(SparseAssembly, TheDistinctTracedElementsAreThoseOfThePassJustMade) {
    std::mt19937_64 rng(41);
    const TestMatrix m = randomMatrix(rng, 300, 4, true, false, 0);
    System s(m);
    ASSERT_EQ(s.factor(0.01), 0);
    SparseMatrixState* matrix = s.matrix();
    // A fill element, in equation and unknown numbering, and an entry whose
    // position no other entry shares.
    std::set<std::pair<int, int>> assembled;
    std::map<std::pair<int, int>, int> uses;
    for (const Entry& e : m.entries) {
        const std::pair<int, int> place{s.step(s.solver.rowToStep, e.row), s.step(s.solver.columnToStep, e.column)};
        assembled.insert(place);
        ++uses[place];
    }
    Entry fill{0, 0, 1.0};
    for (int row = 1; row <= matrix->rows && fill.row == 0; ++row)
        for (const SparseElement* e = matrix->rowHeads[std::size_t(row)]; e; e = e->nextInRow)
            if (!assembled.count({e->row, e->column})) {
                fill = {s.step(s.solver.stepToRow, e->row), s.step(s.solver.stepToColumn, e->column), 1.0};
                break;
            }
    ASSERT_NE(fill.row, 0);
    std::size_t single = 0;
    while (uses[{s.step(s.solver.rowToStep, m.entries[single].row),
                 s.step(s.solver.columnToStep, m.entries[single].column)}] != 1)
        ++single;

    TestMatrix withFill = m;
    withFill.entries.push_back(fill);
    TestMatrix withoutOne = m;
    withoutOne.entries.erase(withoutOne.entries.begin() + std::ptrdiff_t(single));
    TestMatrix movedToFill = m;  // as many calls, one of them elsewhere
    movedToFill.entries[single] = fill;
    const struct {
        const char* what;
        const TestMatrix* pass;
    } passes[] = {{"the assembly's entries", &m},     {"the same entries again", &m},
                  {"one entry more, in a fill element", &withFill}, {"one entry fewer", &withoutOne},
                  {"the assembly's entries once more", &m}, {"one entry moved to a fill element", &movedToFill}};
    Solver::DistinctTracedElements kept;
    for (const auto& p : passes) {
        s.solver.RestartAssemblyTrace(matrix);
        s.reassemble(*p.pass);
        ASSERT_TRUE(s.solver.KeepsFactoredStructure(matrix)) << p.what;
        ASSERT_TRUE(Solver::DistinctTracedElementsOfFactored(matrix, &kept)) << p.what;
        std::vector<const SparseElement*> expected;
        for (const Entry& e : p.pass->entries)
            expected.push_back(s.at(s.step(s.solver.rowToStep, e.row), s.step(s.solver.columnToStep, e.column)));
        std::sort(expected.begin(), expected.end(), std::less<const SparseElement*>());
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        ASSERT_EQ(kept.elements.size(), expected.size()) << p.what;
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), kept.elements.begin())) << p.what;
    }
}

TEST(SparseAssembly, ClearMatrixEmptiesEverythingAndTheNextOrderingStartsAfresh) {
    std::mt19937_64 rng(3);
    const TestMatrix m = randomMatrix(rng, 25, 3, true, false, 0);
    System fresh(m);
    ASSERT_EQ(fresh.factor(0.01), 0);
    const std::vector<Entry> expected = rowLists(fresh.matrix());

    System s(m);
    ASSERT_EQ(s.factor(0.01), 0);
    s.solver.ClearMatrix(s.matrix(), s.solver.rowToStep.get(), s.solver.columnToStep.get(),
                         s.solver.stepToRow.get(), s.solver.stepToColumn.get());
    EXPECT_EQ(s.matrix()->pool.size(), 0u);
    for (int i = 0; i <= m.order; ++i) {
        EXPECT_EQ(s.matrix()->rowHeads[std::size_t(i)], nullptr);
        EXPECT_EQ(s.matrix()->columnHeads[std::size_t(i)], nullptr);
        EXPECT_EQ(s.step(s.solver.rowToStep, i), 0);
        EXPECT_EQ(s.step(s.solver.stepToColumn, i), 0);
    }
    // The maps still point at the zeroed vectors, so assembly is in equation
    // numbering again, and the same order and factors follow.
    s.assemble(m);
    ASSERT_EQ(s.factor(0.01), 0);
    EXPECT_TRUE(sameEntries(rowLists(s.matrix()), expected));
}

// The kept assembled values outlive the refactorization, whether it leaves
// its factors in the working form or they are put into the elements, and a
// reassembly over them: the products are those of the values as assembled,
// row by row in list order with the zeros left out, the kept column is the
// one asked for, the values serve one residual, and values of other
// elements (a new element since, or a cleared matrix) are refused.
TEST(SparseAssembly, TheKeptAssembledValuesOutliveTheRefactorization) {
    enum Change { none, newElement, cleared, factorsLeftInForm, reassembled };
    const Change changes[] = {none, newElement, cleared, factorsLeftInForm, reassembled};
    for (const Change change : changes) {
        std::mt19937_64 rng(29);
        // Zeros among the values (randomValue), fill-ins that stay zero, and a
        // dense column to keep.
        const TestMatrix m = randomMatrix(rng, 40, 4, true, true, 0);
        System s(m);
        ASSERT_FALSE(KeepAssembledValues(s.matrix(), 1)) << "fresh lists are not compact";
        ASSERT_EQ(s.factor(0.01), 0);
        s.solver.ZeroMatrixValues(s.matrix());
        s.assemble(m);
        const int column = s.step(s.solver.columnToStep, m.order);
        const std::vector<Entry> assembled = rowLists(s.matrix());
        ASSERT_TRUE(KeepAssembledValues(s.matrix(), column));
        ASSERT_EQ(s.solver.RefactorMatrix(s.matrix()), 0);
        if (change == reassembled) {
            // other values assembled over the kept ones
            TestMatrix other = m;
            for (Entry& e : other.entries) e.value = e.value * 3.0 + 1.0;
            s.solver.ZeroMatrixValues(s.matrix());
            s.assemble(other);
            ASSERT_FALSE(sameEntries(rowLists(s.matrix()), assembled)) << "the elements hold other values";
        } else if (change != factorsLeftInForm) {
            StoreFactorsInElements(s.matrix());  // (the factors stay in the working form otherwise)
            ASSERT_FALSE(sameEntries(rowLists(s.matrix()), assembled)) << "the elements hold the factors";
        }

        std::vector<Entry> columnEntries;
        for (const ColumnValue& e : KeptColumnValues(s.matrix())) columnEntries.push_back({e.row, column, e.value});
        std::vector<Entry> expectedColumn;
        std::copy_if(assembled.begin(), assembled.end(), std::back_inserter(expectedColumn),
                     [&](const Entry& e) { return e.column == column; });
        EXPECT_TRUE(sameEntries(columnEntries, expectedColumn));

        std::vector<double> x(std::size_t(m.order) + 1), residual(x.size()), size(x.size());
        for (int k = 1; k <= m.order; ++k) {
            x[std::size_t(k)] = double(k % 7) - 2.5;
            residual[std::size_t(k)] = -0.125 * k;
            size[std::size_t(k)] = 0.125 * k;
        }
        std::vector<double> expectedResidual = residual, expectedSize = size;
        for (const Entry& e : assembled) {
            if (e.value == 0.0) continue;
            const double product = e.value * x[std::size_t(e.column)];
            expectedResidual[std::size_t(e.row)] += product;
            expectedSize[std::size_t(e.row)] += std::fabs(product);
        }
        if (change == newElement) {
            const std::size_t before = s.matrix()->pool.size();
            for (int j = 1; j <= m.order && s.matrix()->pool.size() == before; ++j)
                s.solver.AddToElement(s.matrix(), 1, j, 3.0);
            ASSERT_GT(s.matrix()->pool.size(), before);
        }
        if (change == cleared)
            s.solver.ClearMatrix(s.matrix(), s.solver.rowToStep.get(), s.solver.columnToStep.get(),
                                 s.solver.stepToRow.get(), s.solver.stepToColumn.get());
        const bool added = AddAssembledProducts(s.matrix(), x.data(), residual.data(), size.data());
        EXPECT_EQ(added, change != newElement && change != cleared) << change;
        for (int k = 1; k <= m.order; ++k) {
            const double wantResidual = added ? expectedResidual[std::size_t(k)] : -0.125 * k;
            const double wantSize = added ? expectedSize[std::size_t(k)] : 0.125 * k;
            EXPECT_EQ(bitsOf(residual[std::size_t(k)]), bitsOf(wantResidual)) << change << " row " << k;
            EXPECT_EQ(bitsOf(size[std::size_t(k)]), bitsOf(wantSize)) << change << " row " << k;
        }
        // The copy serves one residual.
        EXPECT_FALSE(AddAssembledProducts(s.matrix(), x.data(), residual.data(), size.data())) << change;
    }
}

TEST(SparseAssembly, AnEntryOutsideTheSystemEndsTheRun) {
    const Entry outside[] = {{0, 1, 1.0}, {1, 0, 1.0}, {4, 1, 1.0}, {1, 9, 1.0}, {-2, 1, 1.0}};
    for (const Entry& e : outside) {
        System s({2, {{1, 1, 1.0}}, {}});
        CerrCapture log;
        EXPECT_THROW(s.solver.AddToElement(s.matrix(), e.row, e.column, e.value), SolverExit)
            << e.row << "," << e.column;
        EXPECT_NE(log.text().find("outside the equation system"), std::string::npos)
            << e.row << "," << e.column << ": " << log.text();
    }
}

}  // namespace
