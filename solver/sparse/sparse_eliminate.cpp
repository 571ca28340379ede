// Elimination of one pivot in the ordered factorization and the degree update
// of the rows it touched.
#include <algorithm>
#include <memory>

#include "solver.h"
#include "sparse/sparse_internals.h"

namespace {
void eliminateLongRow(Solver& solver, SparseMatrixState* matrix, int r, int pivotColumn, double pivot,
                      SparseElement** position);
void eliminateActiveRow(Solver& solver, SparseMatrixState* matrix, int r, int pivotColumn, double pivot);

// A row this long keeps a column -> element index of its own, so that its
// elimination costs the pivot row's length instead of its own.
constexpr int longRowLength = 512;
// Pointers all long-row indexes together may hold.
constexpr std::size_t longRowBudget = std::size_t{16} << 20;

// Segments up to this long have their elements asked for with their columns.
constexpr std::uint32_t shortSegment = 32;

// The unpivoted columns of the pivot row and their values in list order, from
// its segment instead of a walk of its whole list: the segment holds the
// row's entries in unpivoted columns with their list orders, and the pivot
// column's, pivoted now.
void gatherPivotRowOfSegment(SparseFactorWork& w, int row, int pivotColumn, SparseElement* const* columnHeads) {
    const std::size_t first = w.activeStart[std::size_t(row)];
    const std::int32_t* columns = w.activeStore.column() + first;
    const std::int32_t* orders = w.activeStore.order() + first;
    const double* values = w.activeStore.value() + first;
    const std::uint32_t count = w.activeCount[std::size_t(row)];
    // Keys: the order (offset to sort as unsigned) above the segment place.
    std::vector<std::uint64_t>& keys = w.pivotOrderKeys;
    keys.clear();
    for (std::uint32_t t = 0; t < count; ++t)
        if (columns[t] != pivotColumn)
            keys.push_back((std::uint64_t(std::uint32_t(orders[t]) ^ 0x80000000u) << 32) | t);
    const std::size_t n = keys.size();
    SortDistinctKeys(keys.data(), keys.data() + n);
    w.pivotColumns.resize(n);
    w.pivotValues.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t t = std::uint32_t(keys[i]);
        w.pivotColumns[i] = columns[t];
        w.pivotValues[i] = values[t];
    }
    // A fill-in in a column of a short pivot row reads its list head and
    // its fill-in rows' segment: asked for now.
    if (n <= shortSegment)
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t j = std::size_t(w.pivotColumns[i]);
            __builtin_prefetch(columnHeads + j, 1);
            __builtin_prefetch(w.columnRowCount.data() + j, 1);
            __builtin_prefetch(w.columnRowCapacity.data() + j);
            __builtin_prefetch(w.columnRowStart.data() + j);
        }
}

// Takes row out of its bucket when it is in one and pushes it at the head of
// the bucket of its degree (capped at maxDegree): the removal from a bucket
// and PushRowInBucket in one pass over the links. The links of row 0, which
// is no row and never read, take the writes meant for "no neighbour", so
// that the writes need no branch on the neighbours.
inline void rebucketRow(SparseFactorWork& w, int row, int maxDegree) {
    int* next = w.nextInBucket.data();
    int* prev = w.prevInBucket.data();
    int* head = w.bucketHead.data();
    int* bucketOf = w.bucketOf.data();
    const int old = bucketOf[row];
    if (old >= 0) {
        const int n = next[row], p = prev[row];
        *(p != 0 ? next + p : head + old) = n;
        prev[n] = p;
    } else {
        ++w.rowsInBuckets;
    }
    const int bucket = std::min(w.degree[std::size_t(row)], maxDegree);
    const int first = head[bucket];
    next[row] = first;
    prev[row] = 0;
    prev[first] = row;
    head[bucket] = row;
    bucketOf[row] = bucket;
    if (bucket < w.lowestBucket) w.lowestBucket = bucket;
}

// The row the next step tries first is most often the head of the lowest
// bucket, or of one of the next few: its segment (columns, values, orders and
// elements, which the pivot choice reads) is asked for. The dense phase's
// rows keep their values elsewhere.
void askForNextCandidate(const SparseFactorWork& w, int maxDegree) {
    if (w.rowsInBuckets == 0 || w.dense.active) return;
    const int* head = w.bucketHead.data();
    for (int b = w.lowestBucket, end = std::min(b + 4, maxDegree + 1); b < end; ++b) {
        if (head[b] == 0) continue;
        const std::size_t row = std::size_t(head[b]);
        if (w.longRowSlot[row] != 0) return;
        const std::size_t first = w.activeStart[row];
        const std::uint32_t count = std::min(w.activeCount[row], shortSegment);
        for (std::uint32_t k = 0; k < count; k += 16) {
            __builtin_prefetch(w.activeStore.column() + first + k);
            __builtin_prefetch(w.activeStore.order() + first + k);
        }
        for (std::uint32_t k = 0; k < count; k += 8) {
            __builtin_prefetch(w.activeStore.value() + first + k);
            __builtin_prefetch(w.activeStore.element() + first + k);
        }
        return;
    }
}
}  // namespace

// Eliminates column `pivotColumn` from every unpivoted row that has an element
// in it, in the order of that column's list. Each such element becomes the
// multiplier m = value / pivot; for each unpivoted column j of the pivot row, in
// its list order, the row's element j (a new 0.0 fill-in at the head of both
// lists when absent) becomes value - m * (pivot row value at j). The pivot row
// keeps its values unscaled. Degrees, column counts and active elements follow.
void Solver::EliminatePivot(SparseMatrixState* matrix, int pivotRow, int pivotColumn, double pivot,
                            const IntVector* rowToStep, const IntVector* columnToStep) {
    SparseFactorWork& w = *factorWork;
    const int* rowStep = rowToStep->items.data();
    const int* columnStep = columnToStep->items.data();
    SparseElement** rowHeads = matrix->rowHeads.data();

    // The pivot column's rows are asked for now: they are gathered after the
    // pivot row.
    __builtin_prefetch(w.columnRowCount.data() + pivotColumn);
    __builtin_prefetch(w.assembledRows.get() + w.assembledStart[std::size_t(pivotColumn)]);
    __builtin_prefetch(w.columnRows.get() + w.columnRowStart[std::size_t(pivotColumn)]);

    // The pivot row's unpivoted part, in list order.
    w.pivotColumns.clear();
    w.pivotValues.clear();
    if (w.activeInListOrder && w.longRowSlot[std::size_t(pivotRow)] == 0) {
        gatherPivotRowOfSegment(w, pivotRow, pivotColumn, matrix->columnHeads.data());
    } else {
        for (const SparseElement* e = rowHeads[pivotRow]; e != nullptr; e = e->nextInRow)
            if (columnStep[e->column] == 0) {
                w.pivotColumns.push_back(e->column);
                w.pivotValues.push_back(e->value);
            }
    }

    // The rows to eliminate (the column's unpivoted rows in its list order),
    // then each of them; the data of the next row is fetched while the present
    // one is worked on.
    w.gatherColumnRows(pivotColumn, rowStep);
    w.releaseColumnRows(pivotColumn);
    w.targetsColumn = pivotColumn;
    // The pivot row's segment is done with but for ScaleFactors.
    if (w.longRowSlot[std::size_t(pivotRow)] == 0) w.keepPivotedRow(pivotRow, w.step);
    const std::size_t pivotLength = w.pivotColumns.size();
    for (std::size_t t = 0; t < pivotLength; ++t) w.entryAt[std::size_t(w.pivotColumns[t])] = std::uint32_t(t + 1);
    w.entryAt[std::size_t(pivotColumn)] = std::uint32_t(pivotLength + 1);
    if (w.pivotMatch.size() < pivotLength + 2) w.pivotMatch.resize(pivotLength + 2, 0);
    const std::size_t targetCount = w.targets.size();
    w.activeEntries -= pivotLength + 1 + targetCount;
    for (std::size_t t = 0; t < targetCount; ++t) {
        if (t + 2 < targetCount) {
            const std::size_t ahead = std::size_t(w.targets[t + 2]);
            __builtin_prefetch(w.longRowSlot.data() + ahead);
            __builtin_prefetch(w.activeStart.data() + ahead);
            __builtin_prefetch(w.activeCount.data() + ahead, 1);
            __builtin_prefetch(w.degree.data() + ahead, 1);
        }
        if (t + 1 < targetCount) {
            const int next = w.targets[t + 1];
            if (w.longRowSlot[std::size_t(next)] == 0) {
                const std::int32_t* columns = w.activeStore.column() + w.activeStart[std::size_t(next)];
                const std::uint32_t count = w.activeCount[std::size_t(next)];
                for (std::uint32_t k = 0; k < count; k += 16) __builtin_prefetch(columns + k);
                const double* values = w.activeStore.value() + w.activeStart[std::size_t(next)];
                for (std::uint32_t k = 0; k < count; k += 8) __builtin_prefetch(values + k, 1);
                // A short segment's elements and orders too: the entry in
                // the pivot column leaves soon after the walk finds it.
                if (count <= shortSegment) {
                    SparseElement* const* elements = w.activeStore.element() + w.activeStart[std::size_t(next)];
                    for (std::uint32_t k = 0; k < count; k += 8) __builtin_prefetch(elements + k);
                    const std::int32_t* orders = w.activeStore.order() + w.activeStart[std::size_t(next)];
                    for (std::uint32_t k = 0; k < count; k += 16) __builtin_prefetch(orders + k, 1);
                }
            } else {
                // A long row: its index places of the pivot column and the
                // first pivot row columns, and its element in the pivot
                // column.
                SparseElement* const* position = w.longRowIndex[std::size_t(w.longRowSlot[std::size_t(next)] - 1)].get();
                const std::size_t first = std::min<std::size_t>(pivotLength, 16);
                for (std::size_t k = 0; k < first; ++k) __builtin_prefetch(position + w.pivotColumns[k]);
                __builtin_prefetch(position[pivotColumn], 1);
            }
        }
        const int r = w.targets[t];
        const int slot = w.longRowSlot[std::size_t(r)];
        if (slot != 0)
            eliminateLongRow(*this, matrix, r, pivotColumn, pivot, w.longRowIndex[std::size_t(slot - 1)].get());
        else
            eliminateActiveRow(*this, matrix, r, pivotColumn, pivot);
    }
    for (std::size_t t = 0; t < pivotLength; ++t) w.entryAt[std::size_t(w.pivotColumns[t])] = 0;
    w.entryAt[std::size_t(pivotColumn)] = 0;
}

namespace {
// Eliminates one target row that has its own column index: its elements hold
// its values.
void eliminateLongRow(Solver& solver, SparseMatrixState* matrix, int r, int pivotColumn, double pivot,
                      SparseElement** position) {
    SparseFactorWork& w = *solver.factorWork;
    SparseElement** rowHeads = matrix->rowHeads.data();
    SparseElement** columnHeads = matrix->columnHeads.data();
    SparseElement* const target = position[pivotColumn];
    const double m = target->value / pivot;
    target->value = m;
    int fills = 0;
    const std::size_t pivotLength = w.pivotColumns.size();
    const std::int32_t* pivotColumns = w.pivotColumns.data();
    for (std::size_t t = 0; t < pivotLength; ++t) {
        if (t + 16 < pivotLength) __builtin_prefetch(position + pivotColumns[t + 16]);
        if (t + 8 < pivotLength) __builtin_prefetch(position[pivotColumns[t + 8]], 1);
        const int j = pivotColumns[t];
        SparseElement* e = position[j];
        if (e == nullptr) {
            e = solver.NewElement(matrix, r, j, 0.0, rowHeads[r], columnHeads[j]);
            rowHeads[r] = e;
            columnHeads[j] = e;
            ++matrix->linkedElements;
            position[j] = e;
            ++w.columnCount[std::size_t(j)];
            w.appendColumnRow(j, r);
            ++fills;
        }
        e->value = e->value - m * w.pivotValues[t];
    }
    w.degree[std::size_t(r)] += fills - 1;
    w.activeEntries += std::size_t(fills);
}

// Eliminates one target row through its active segment, where its values are
// worked on; a fill-in is created 0.0 in the lists and joins the segment. A row
// whose active part grows long gets its own index from then on. Needs the pivot
// row scattered in entryAt (the pivot column at its length + 1) and pivotMatch
// zero from 1 to that length + 1. The segment holds unpivoted columns only: a
// column is pivoted with every unpivoted row that has it as a target, and this
// walk drops its entry.
void eliminateActiveRow(Solver& solver, SparseMatrixState* matrix, int r, int pivotColumn, double pivot) {
    SparseFactorWork& w = *solver.factorWork;
    SparseElement** rowHeads = matrix->rowHeads.data();
    SparseElement** columnHeads = matrix->columnHeads.data();
    const std::uint32_t* pivotPlace = w.entryAt.data();
    // match[p] = 1 + the segment place of the entry in the pivot row's column
    // of place p (1 .. length), or in the pivot column (length + 1); match[0]
    // takes the entries of other columns and is never read.
    std::uint32_t* match = w.pivotMatch.data();
    const std::size_t pivotLength = w.pivotColumns.size();
    SparseElement* target = nullptr;

    // One walk without a branch: the entries in the pivot row's columns and
    // the pivot column's are noted. The pivot column's entry gives the
    // present value of the target; it leaves the segment later in the
    // update (the last entry takes its place), so that its element and the
    // last entry, asked for now, have arrived by then.
    double value = 0.0;
    std::uint32_t hole = std::uint32_t(-1);
    {
        const std::size_t first = w.activeStart[std::size_t(r)];
        const std::int32_t* columns = w.activeStore.column() + first;
        const std::uint32_t count = w.activeCount[std::size_t(r)];
        if (count != 0) {
            __builtin_prefetch(w.activeStore.order() + first + count - 1, 1);
            __builtin_prefetch(w.activeStore.element() + first + count - 1, 1);
        }
        // (the values' lines are asked for on the way: the update reads them
        // in the order of the pivot row)
        double* const segmentValues = w.activeStore.value() + first;
        std::uint32_t t = 0;
        for (; t + 8 <= count; t += 8) {
            __builtin_prefetch(segmentValues + t, 1);
            for (std::uint32_t k = t; k < t + 8; ++k) match[pivotPlace[columns[k]]] = k + 1;
        }
        if (t < count) __builtin_prefetch(segmentValues + t, 1);
        for (; t < count; ++t) match[pivotPlace[columns[t]]] = t + 1;
        const std::uint32_t found = match[pivotLength + 1];
        match[pivotLength + 1] = 0;
        if (found != 0) {
            hole = found - 1;
            __builtin_prefetch(w.activeStore.element() + first + hole);
            value = segmentValues[hole];
        } else {
            // Not in the segment (it holds every unpivoted entry, so this is
            // only a safeguard): the element of the list.
            for (target = rowHeads[r]; target->column != pivotColumn; target = target->nextInRow) {
            }
            value = target->value;
        }
    }
    const double m = value / pivot;

    // The pivot column's entry leaves the segment before the first fill-in
    // joins it (so the segment's room is what it would be had it left before
    // the update), or after the update. The last entry moving into its place
    // may have been updated already (it moves with its value); a place of the
    // pivot row still to come finds it at the hole.
    const std::size_t none = std::size_t(-1);
    auto leave = [&](std::size_t place) {
        const std::size_t first = w.activeStart[std::size_t(r)];
        const std::uint32_t last = --w.activeCount[std::size_t(r)];
        target = w.activeStore.element()[first + hole];
        if (hole == last) return;
        w.activeStore.move(first + last, 1, first + hole);
        const std::uint32_t p = pivotPlace[w.activeStore.column()[first + hole]];
        if (place != none && p > place + 1) match[p] = hole + 1;
    };
    bool inSegment = hole != std::uint32_t(-1);
    int fills = 0;
    const std::int32_t* pivotColumns = w.pivotColumns.data();
    const double* pivotValues = w.pivotValues.data();
    double* values = w.activeStore.value() + w.activeStart[std::size_t(r)];
    for (std::size_t t = 0; t < pivotLength; ++t) {
        std::uint32_t at = match[t + 1];
        if (at == 0) {
            if (inSegment) {
                leave(t);
                inSegment = false;
            }
            const int j = pivotColumns[t];
            SparseElement* e = solver.NewElement(matrix, r, j, 0.0, rowHeads[r], columnHeads[j]);
            rowHeads[r] = e;
            columnHeads[j] = e;
            ++matrix->linkedElements;
            w.appendActive(r, j, e, 0.0, w.takeFillOrder());  // may move the segment
            values = w.activeStore.value() + w.activeStart[std::size_t(r)];
            at = w.activeCount[std::size_t(r)];
            ++w.columnCount[std::size_t(j)];
            w.appendColumnRow(j, r);
            ++fills;
        } else {
            match[t + 1] = 0;
        }
        values[at - 1] = values[at - 1] - m * pivotValues[t];
    }
    if (inSegment) leave(none);
    target->value = m;
    w.degree[std::size_t(r)] += fills - 1;
    w.activeEntries += std::size_t(fills);

    const std::uint32_t count = w.activeCount[std::size_t(r)];
    const std::size_t width = std::size_t(matrix->columns) + 1;
    if (count > std::uint32_t(longRowLength) && w.longRowEntries + width <= longRowBudget) {
        w.storeActiveValues(r);
        auto index = std::make_unique<SparseElement*[]>(width);
        for (SparseElement* e = rowHeads[r]; e != nullptr; e = e->nextInRow) index[e->column] = e;
        w.longRowIndex.push_back(std::move(index));
        w.longRowEntries += width;
        w.longRowSlot[std::size_t(r)] = int(w.longRowIndex.size());
        w.releaseActive(r);
    }
}
}  // namespace

// Re-buckets every unpivoted row of the present row block that has an element
// in the pivot column: out of its bucket (when in one) and in at the head of the
// bucket of its new degree, in the order of the column's list. Rows set aside
// in this step come back this way.
void Solver::UpdateColumnDegrees(SparseMatrixState* matrix, int pivotColumn, const IntVector* rowToStep) {
    SparseFactorWork& w = *factorWork;
    const int* rowStep = rowToStep->items.data();
    if (w.targetsColumn == pivotColumn) {
        // The rows EliminatePivot just worked on, in the column's list order.
        for (const int r : w.targets) {
            if (rowStep[r] != 0 || r < w.blockFirstRow || r > w.blockLastRow) continue;
            rebucketRow(w, r, maxDegree);
        }
    } else {
        for (const SparseElement* e = matrix->columnHeads[std::size_t(pivotColumn)]; e != nullptr;
             e = e->nextInColumn) {
            const int r = e->row;
            if (rowStep[r] != 0 || r < w.blockFirstRow || r > w.blockLastRow) continue;
            rebucketRow(w, r, maxDegree);
        }
    }
    askForNextCandidate(w, maxDegree);
}
