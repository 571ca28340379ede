// Reassembly in call order: a reassembly after ZeroMatrixValues that replays
// the trace keeps its values in call order until the elements take them; the
// elements must end as a reassembly into zeroed elements leaves them, bit for
// bit, whatever the calls do and whoever reads the elements first.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "sparse_test_support.h"

using namespace sparse_test;

namespace {

std::vector<Entry> rowLists(SparseMatrix* m) {
    std::vector<Entry> out;
    for (int i = 1; i <= m->rows; ++i)
        for (const SparseElement* e = m->rowHeads[std::size_t(i)]; e; e = e->nextInRow)
            out.push_back({e->row, e->column, e->value});
    return out;
}

std::string firstDifference(const std::vector<Entry>& a, const std::vector<Entry>& b) {
    if (a.size() != b.size()) return "element counts " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    for (std::size_t k = 0; k < a.size(); ++k)
        if (a[k].row != b[k].row || a[k].column != b[k].column || bitsOf(a[k].value) != bitsOf(b[k].value))
            return "element " + std::to_string(a[k].row) + "," + std::to_string(a[k].column) + ": " +
                   std::to_string(a[k].value) + " against " + std::to_string(b[k].value);
    return "";
}

// A factored matrix whose entries include signed zeros on their own, sums
// that cancel and positions met by several entries.
TestMatrix withZeros(int order, unsigned seed) {
    std::mt19937_64 rng(seed);
    TestMatrix m = randomMatrix(rng, order, 4, true, false, 0);
    for (std::size_t t = 0; t < m.entries.size(); t += 7) m.entries[t].value = -0.0;
    for (std::size_t t = 3; t + 1 < m.entries.size(); t += 11) {
        m.entries.insert(m.entries.begin() + std::ptrdiff_t(t + 1), m.entries[t]);
        m.entries[t + 1].value = -m.entries[t].value;
    }
    return m;
}

// Two systems factored alike, each reassembled once with m (which leaves the
// trace). `stored` reassembles after ZeroMatrixValues, in call order;
// `added` zeroes its elements itself, so that each call adds into them.
struct Pair {
    System stored;
    System added;
    explicit Pair(const TestMatrix& m) : stored(m), added(m) {
        EXPECT_EQ(stored.factor(0.01), 0);
        EXPECT_EQ(added.factor(0.01), 0);
        for (System* s : {&stored, &added}) {
            s->solver.RestartAssemblyTrace(s->matrix());
            s->reassemble(m);
        }
    }
    // Each system's values set afresh, then f with the system.
    void reassemble(const std::function<void(System&)>& f) {
        stored.solver.ZeroMatrixValues(stored.matrix());
        ASSERT_NE(stored.matrix()->callsStored, 0u) << "the reassembly does not go in call order";
        f(stored);
        added.solver.RestartAssemblyTrace(added.matrix());
        for (int i = 1; i <= added.matrix()->rows; ++i)
            for (SparseElement* e = added.matrix()->rowHeads[std::size_t(i)]; e; e = e->nextInRow) e->value = 0.0;
        ASSERT_EQ(added.matrix()->callsStored, 0u);
        f(added);
    }
};

void enter(System& s, const std::vector<Entry>& entries, std::size_t from, std::size_t to) {
    for (std::size_t t = from; t < to; ++t) s.solver.AddToElement(s.matrix(), entries[t].row, entries[t].column, entries[t].value);
}

// Whatever the calls of a reassembly do against the trace, the elements end
// as adds into zeroed elements leave them; and the next reassembly, in call
// order again over the trace this one left, as well.
TEST(SparseCallOrder, TheElementsEndAsAddsIntoZeroedElementsLeaveThem) {
    const TestMatrix m = withZeros(60, 17);
    const std::vector<Entry>& e = m.entries;
    const std::size_t half = e.size() / 2;
    struct Case {
        const char* name;
        std::function<void(System&)> calls;
    };
    const Case cases[] = {
        {"the traced calls", [&](System& s) { enter(s, e, 0, e.size()); }},
        {"the last calls left out", [&](System& s) { enter(s, e, 0, half); }},
        {"one call at another traced place midway",
         [&](System& s) {
             std::vector<Entry> other = e;
             other[half] = e[0];
             enter(s, other, 0, other.size());
         }},
        {"a call at a new position midway",
         [&](System& s) {
             enter(s, e, 0, half);
             s.solver.AddToElement(s.matrix(), 1, 60, 2.5);
             s.solver.AddToElement(s.matrix(), 60, 1, -0.0);
             enter(s, e, half, e.size());
         }},
        {"values read midway, then the other calls",
         [&](System& s) {
             enter(s, e, 0, half);
             GatherAssembledValues(s.matrix());
             enter(s, e, half, e.size());
         }},
        {"values read twice midway, the last calls left out",
         [&](System& s) {
             enter(s, e, 0, half / 2);
             GatherAssembledValues(s.matrix());
             enter(s, e, half / 2, half);
             GatherAssembledValues(s.matrix());
         }},
        {"the trace restarted midway",
         [&](System& s) {
             enter(s, e, 0, half);
             s.solver.RestartAssemblyTrace(s.matrix());
             enter(s, e, 0, e.size());
         }},
        {"frozen variables",
         [&](System& s) {
             s.solver.frozen.assign(61, 0);
             s.solver.frozen[7] = s.solver.frozen[31] = 1;
             s.solver.freezingActive = 1;
             enter(s, e, 0, e.size());
             s.solver.freezingActive = 0;
         }},
    };
    for (const Case& c : cases) {
        Pair p(m);
        for (int round = 0; round < 2; ++round) {
            p.reassemble(c.calls);
            GatherAssembledValues(p.stored.matrix());
            EXPECT_EQ(firstDifference(rowLists(p.stored.matrix()), rowLists(p.added.matrix())), "")
                << c.name << ", round " << round;
            EXPECT_EQ(p.stored.matrix()->structureChanged, p.added.matrix()->structureChanged) << c.name;
            if (p.stored.matrix()->structureChanged) break;
        }
    }
}

// The package's own readers and every change of the rows take the values
// of the calls made, without a gather asked for.
TEST(SparseCallOrder, EveryReaderAfterAReassemblySeesItsValues) {
    const TestMatrix m = withZeros(60, 17);
    struct Case {
        const char* name;
        std::function<std::vector<Entry>(System&)> read;
    };
    const Case cases[] = {
        {"refactorization",
         [](System& s) {
             EXPECT_EQ(s.solver.RefactorMatrix(s.matrix()), 0);
             StoreFactorsInElements(s.matrix());
             return rowLists(s.matrix());
         }},
        {"kept assembled values",
         [](System& s) {
             EXPECT_TRUE(KeepAssembledValues(s.matrix(), s.step(s.solver.columnToStep, 1)));
             std::vector<Entry> column;
             for (const ColumnValue& v : KeptColumnValues(s.matrix())) column.push_back({v.row, 0, v.value});
             return column;
         }},
        {"sorting", [](System& s) { s.solver.SortElementLists(s.matrix()); return rowLists(s.matrix()); }},
        {"transposition", [](System& s) { s.solver.TransposeMatrix(s.matrix()); return rowLists(s.matrix()); }},
        {"ordering",
         [](System& s) {
             const int result = s.factor(0.01);  // (with the last calls left out it may find no pivot)
             std::vector<Entry> entries = rowLists(s.matrix());
             entries.push_back({result, 0, 0.0});
             return entries;
         }},
        {"a restart of the trace",
         [](System& s) {
             s.solver.RestartAssemblyTrace(s.matrix());
             return rowLists(s.matrix());
         }},
    };
    for (const Case& c : cases) {
        Pair p(m);
        p.reassemble([&](System& s) { enter(s, m.entries, 0, m.entries.size() - 3); });
        EXPECT_EQ(firstDifference(c.read(p.stored), c.read(p.added)), "") << c.name;
    }
}

// The elements no call meets (the fill) hold +0.0 after every reassembly,
// also when what came before wrote them: the factors put into the
// elements, or a refactorization stopped by a negligible pivot, which
// leaves them in the rows before it.
TEST(SparseCallOrder, TheElementsNoCallMeetsHoldZeroAfterEveryReassembly) {
    const TestMatrix m = withZeros(60, 17);
    TestMatrix ones = m;
    for (Entry& e : ones.entries) e.value = 1.0;
    struct Case {
        const char* name;
        std::function<void(System&)> before;
    };
    const Case cases[] = {
        {"a refactorization that went through", [](System& s) { EXPECT_EQ(s.solver.RefactorMatrix(s.matrix()), 0); }},
        {"the factors put into the elements",
         [](System& s) {
             EXPECT_EQ(s.solver.RefactorMatrix(s.matrix()), 0);
             StoreFactorsInElements(s.matrix());
         }},
        {"a refactorization stopped by a negligible pivot",
         [&](System& s) {
             s.solver.ZeroMatrixValues(s.matrix());
             enter(s, ones.entries, 0, ones.entries.size());
             EXPECT_EQ(s.solver.RefactorMatrix(s.matrix()), 1);
         }},
    };
    for (const Case& c : cases) {
        Pair p(m);
        p.reassemble([&](System& s) { enter(s, m.entries, 0, m.entries.size()); });
        for (int round = 0; round < 2; ++round) {
            c.before(p.stored);
            c.before(p.added);
            p.reassemble([&](System& s) { enter(s, m.entries, 0, m.entries.size()); });
            GatherAssembledValues(p.stored.matrix());
            EXPECT_EQ(firstDifference(rowLists(p.stored.matrix()), rowLists(p.added.matrix())), "")
                << c.name << ", round " << round;
        }
    }
}

}  // namespace
