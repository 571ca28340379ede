// Pivot choice of the ordered factorization: degree buckets of the rows of the
// present row block and the threshold rule that picks a row's pivot column.
#include <algorithm>
#include <cmath>

#include "solver.h"
#include "sparse/sparse_internals.h"

namespace {
int choosePivotColumnOfSegment(Solver& solver, int row);

// Takes row out of its bucket; the row must be in one.
void removeRowFromBucket(SparseFactorWork& w, int row) {
    const int bucket = w.bucketOf[std::size_t(row)];
    const int next = w.nextInBucket[std::size_t(row)];
    const int prev = w.prevInBucket[std::size_t(row)];
    if (prev != 0)
        w.nextInBucket[std::size_t(prev)] = next;
    else
        w.bucketHead[std::size_t(bucket)] = next;
    if (next != 0) w.prevInBucket[std::size_t(next)] = prev;
    w.bucketOf[std::size_t(row)] = -1;
    --w.rowsInBuckets;
}
}  // namespace

// Pushes row at the head of the bucket of its degree (capped at maxDegree).
void Solver::PushRowInBucket(int row, int degree) {
    SparseFactorWork& w = *factorWork;
    const int bucket = std::min(degree, maxDegree);
    const int head = w.bucketHead[std::size_t(bucket)];
    w.nextInBucket[std::size_t(row)] = head;
    w.prevInBucket[std::size_t(row)] = 0;
    if (head != 0) w.prevInBucket[std::size_t(head)] = row;
    w.bucketHead[std::size_t(bucket)] = row;
    w.bucketOf[std::size_t(row)] = bucket;
    if (bucket < w.lowestBucket) w.lowestBucket = bucket;
    ++w.rowsInBuckets;
}

// The most recently pushed row of the lowest non-empty bucket, taken out of it;
// 0 when every bucket is empty.
int Solver::PopMinDegreeRow() {
    SparseFactorWork& w = *factorWork;
    if (w.rowsInBuckets == 0) return 0;
    while (w.bucketHead[std::size_t(w.lowestBucket)] == 0) ++w.lowestBucket;
    const int row = w.bucketHead[std::size_t(w.lowestBucket)];
    removeRowFromBucket(w, row);
    return row;
}

// Picks the pivot column of `row` among its unpivoted columns up to the present
// column block's end (the walk stops at the first element beyond it). First
// pass: the largest magnitude, later elements winning ties. Unless u is 1: the
// sparsest column (shortest column list, at most the ceiling, later winning
// ties) among elements of at least u times that magnitude, rounded to single
// precision, and not negligible. Returns the column (0 = none) and keeps the
// candidate's element, magnitude and value in factorWork.
int Solver::ChoosePivotColumn(SparseMatrixState* matrix, int row, const IntVector* columnToStep) {
    SparseFactorWork& w = *factorWork;
    const int* columnStep = columnToStep->items.data();
    const int columnLimit = w.columnLimit;
    SparseElement* const head = matrix->rowHeads[std::size_t(row)];
    w.storeActiveValues(row);  // the row's elements take their present values
    if (w.activeInListOrder && columnLimit >= matrix->columns && w.longRowSlot[std::size_t(row)] == 0)
        return choosePivotColumnOfSegment(*this, row);

    SparseElement* largest = nullptr;
    double largestMagnitude = -1.0;
    for (SparseElement* e = head; e != nullptr; e = e->nextInRow) {
        if (e->column > columnLimit) break;
        if (columnStep[e->column] != 0) continue;
        const double magnitude = std::fabs(e->value);
        if (magnitude >= largestMagnitude) {
            largest = e;
            largestMagnitude = magnitude;
        }
    }
    if (largest == nullptr) return 0;

    SparseElement* candidate = largest;
    if (w.threshold != 1.0) {
        const float threshold = static_cast<float>(w.threshold * largestMagnitude);
        int bestCount = SparseFactorWork::columnCountCeiling;
        const int* columnCount = w.columnCount.data();
        for (SparseElement* e = head; e != nullptr; e = e->nextInRow) {
            if (e->column > columnLimit) break;
            if (columnStep[e->column] != 0) continue;
            const double magnitude = std::fabs(e->value);
            if (magnitude >= threshold && !IsNegligible(magnitude) &&
                columnCount[e->column] <= bestCount) {
                candidate = e;
                bestCount = columnCount[e->column];
            }
        }
    }
    w.candidate = candidate;
    w.candidateMagnitude = std::fabs(candidate->value);
    w.candidateValue = candidate->value;
    return candidate->column;
}

namespace {
// ChoosePivotColumn over the row's active segment, which holds its elements
// in unpivoted columns, and only those, with their list orders (every row
// with an element in a column loses its entry when the column is pivoted):
// the same choice (the later in list order wins a tie) without a walk of the
// row's pivoted part. Needs no column limit below the last column.
int choosePivotColumnOfSegment(Solver& solver, int row) {
    SparseFactorWork& w = *solver.factorWork;
    const std::size_t first = w.activeStart[std::size_t(row)];
    const std::int32_t* columns = w.activeStore.column() + first;
    const std::int32_t* orders = w.activeStore.order() + first;
    const double* values = w.activeStore.value() + first;
    const std::uint32_t count = w.activeCount[std::size_t(row)];

    const int* columnCount = w.columnCount.data();
    const bool sparsestPass = w.threshold != 1.0;
    std::uint32_t largest = count;
    double largestMagnitude = -1.0;
    for (std::uint32_t t = 0; t < count; ++t) {
        if (sparsestPass) __builtin_prefetch(columnCount + columns[t]);  // read by the second pass
        const double magnitude = std::fabs(values[t]);
        if (magnitude > largestMagnitude || (magnitude == largestMagnitude && orders[t] > orders[largest])) {
            largest = t;
            largestMagnitude = magnitude;
        }
    }
    if (largest == count) return 0;

    std::uint32_t candidate = largest;
    if (sparsestPass) {
        const float threshold = static_cast<float>(w.threshold * largestMagnitude);
        int bestCount = SparseFactorWork::columnCountCeiling;
        std::uint32_t sparsest = count;
        for (std::uint32_t t = 0; t < count; ++t) {
            const double magnitude = std::fabs(values[t]);
            if (!(magnitude >= threshold) || solver.IsNegligible(magnitude)) continue;
            const int columnLength = columnCount[columns[t]];
            if (columnLength < bestCount ||
                (columnLength == bestCount && (sparsest == count || orders[t] > orders[sparsest]))) {
                sparsest = t;
                bestCount = columnLength;
            }
        }
        if (sparsest != count) candidate = sparsest;
    }
    SparseElement* const element = w.activeStore.element()[first + candidate];
    w.candidate = element;
    w.candidateMagnitude = std::fabs(element->value);
    w.candidateValue = element->value;
    return element->column;
}
}  // namespace
