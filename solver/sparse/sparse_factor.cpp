// The ordered LU factorization: pivot order chosen while eliminating, row block
// by row block, leaving the factors in step numbering (multipliers below the
// diagonal, reciprocal pivots on it, scaled upper entries above it).
#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include "solver.h"
#include "sparse/sparse_internals.h"

namespace {
// Releases the factorization's working state on every return.
struct FactorWorkRelease {
    std::unique_ptr<SparseFactorWork, Solver::FactorWorkDelete>& work;
    int order;
    ~FactorWorkRelease() {
        if (work) work->release(order);
    }
};

bool coversOrder(const IntVector* v, int n) {
    return v != nullptr && v->items.size() > std::size_t(n);
}

// Sizes the working state for the matrix and fills what it maintains from then
// on: the length of every column list and every row's active elements. An
// element outside the matrix order ends the run.
void allocateFactorWork(Solver& solver, SparseMatrixState* matrix, double u, bool columnsAscend) {
    if (!solver.factorWork) solver.factorWork.reset(new SparseFactorWork());
    SparseFactorWork& w = *solver.factorWork;
    const std::size_t rows = std::size_t(matrix->rows) + 1;
    const std::size_t columns = std::size_t(matrix->columns) + 1;
    solver.maxDegree = std::max(matrix->rows, matrix->columns);
    solver.stepLimit = std::min(matrix->rows, matrix->columns);

    w.degree.assign(rows, 0);
    w.nextInBucket.assign(rows, 0);
    w.prevInBucket.assign(rows, 0);
    w.bucketOf.assign(rows, -1);
    w.bucketHead.assign(std::size_t(solver.maxDegree) + 1, 0);
    w.columnCount.assign(columns, 0);
    w.entryAt.assign(columns, 0);
    w.longRowSlot.assign(rows, 0);
    w.longRowIndex.clear();
    w.longRowEntries = 0;
    w.pivotOfStep.assign(std::size_t(solver.stepLimit) + 1, nullptr);
    w.pivotColumns.clear();
    w.pivotValues.clear();
    w.rowsInBuckets = 0;
    w.lowestBucket = 0;
    w.step = 0;
    w.columnBlock = 1;
    w.threshold = u;

    // Column list lengths, counted along the rows: the sorted lists hold exactly
    // the elements whose fields name them, and the rows lie in memory in order.
    for (int i = 1; i <= matrix->rows; ++i)
        for (const SparseElement* e = matrix->rowHeads[std::size_t(i)]; e != nullptr; e = e->nextInRow) {
            if (e->column < 1 || e->column > matrix->columns || e->row != i)
                solver.ErrorExit("matrix element (" + std::to_string(e->row) + ", " + std::to_string(e->column) +
                          ") lies outside the order " + std::to_string(matrix->rows) + " or its row list");
            ++w.columnCount[std::size_t(e->column)];
        }
    w.activeStart.assign(rows, 0);
    w.activeCount.assign(rows, 0);
    w.activeCapacity.assign(rows, 0);
    std::size_t total = 0;
    std::size_t listed = 0;
    for (int i = 1; i <= matrix->rows; ++i) {
        int length = 0;
        for (const SparseElement* e = matrix->rowHeads[std::size_t(i)]; e != nullptr; e = e->nextInRow)
            ++length;
        w.activeStart[std::size_t(i)] = total;
        w.activeCapacity[std::size_t(i)] = std::uint32_t(length + length / 2 + 2);
        total += w.activeCapacity[std::size_t(i)];
        listed += std::size_t(length);
    }
    w.poolInLists = listed == matrix->pool.size();

    // The rows of the column lists as they stand, in list order (only
    // fill-ins join them, at their heads): lists as SortElementLists leaves
    // them ascend by row, so the rows give them in one pass; otherwise the
    // lists are walked. The rows of the fill-ins of each column come in
    // segments.
    w.assembledStart.assign(columns + 1, 0);
    if (columnsAscend) {
        for (int j = 1; j <= matrix->columns; ++j)
            w.assembledStart[std::size_t(j) + 1] = w.assembledStart[std::size_t(j)] + std::uint32_t(w.columnCount[std::size_t(j)]);
    } else {
        for (int j = 1; j <= matrix->columns; ++j) {
            std::uint32_t length = 0;
            for (const SparseElement* e = matrix->columnHeads[std::size_t(j)]; e != nullptr; e = e->nextInColumn) ++length;
            w.assembledStart[std::size_t(j) + 1] = w.assembledStart[std::size_t(j)] + length;
        }
    }
    KeepRoomFor(w.assembledRows, &w.assembledRowsRoom, std::size_t(w.assembledStart[columns]) + 1);
    if (columnsAscend) {
        std::vector<std::uint32_t>& next = w.columnRowCount;  // scratch: the next place of each column
        next.assign(w.assembledStart.begin(), w.assembledStart.end() - 1);
        for (int i = 1; i <= matrix->rows; ++i)
            for (const SparseElement* e = matrix->rowHeads[std::size_t(i)]; e != nullptr; e = e->nextInRow)
                w.assembledRows[next[std::size_t(e->column)]++] = i;
    } else {
        for (int j = 1; j <= matrix->columns; ++j) {
            std::uint32_t t = w.assembledStart[std::size_t(j)];
            for (const SparseElement* e = matrix->columnHeads[std::size_t(j)]; e != nullptr; e = e->nextInColumn)
                w.assembledRows[t++] = e->row;
        }
    }
    w.columnRowStart.assign(columns, 0);
    w.columnRowCount.assign(columns, 0);
    w.columnRowCapacity.assign(columns, 0);
    w.reserveColumnRows(listed / 2 + 1024);
    w.activeEntries = listed;
    w.activeStore.clearFor(total + total / 2);
    w.activeStore.resize(total);
    w.activeRooms.restart(total);
    w.pivotedElements.clearFor(listed);
    w.pivotedStart.assign(std::size_t(solver.stepLimit) + 1, 0);
    w.pivotedCount.assign(std::size_t(solver.stepLimit) + 1, 0);
    for (int i = 1; i <= matrix->rows; ++i) {
        const std::size_t first = w.activeStart[std::size_t(i)];
        std::uint32_t count = 0;
        for (SparseElement* e = matrix->rowHeads[std::size_t(i)]; e != nullptr; e = e->nextInRow) {
            w.activeStore.set(first + count, e->column, std::int32_t(count), e, e->value);
            ++count;
        }
        w.activeCount[std::size_t(i)] = count;
    }
}
}  // namespace


// Starts row block first..last: clears its steps, computes the degree of its
// rows and fills the (emptied) buckets with them in ascending order, so the
// highest row of a degree comes first.
void Solver::InitRowBlock(SparseMatrixState* matrix, int first, int last,
                          const IntVector* columnToStep, IntVector* stepToRow,
                          IntVector* stepToColumn) {
    SparseFactorWork& w = *factorWork;
    for (int k = first; k <= last; ++k) {
        stepToRow->items[std::size_t(k)] = 0;
        stepToColumn->items[std::size_t(k)] = 0;
    }
    for (int bucket = 0; bucket <= maxDegree; ++bucket) {
        for (int r = w.bucketHead[std::size_t(bucket)]; r != 0; r = w.nextInBucket[std::size_t(r)])
            w.bucketOf[std::size_t(r)] = -1;
        w.bucketHead[std::size_t(bucket)] = 0;
    }
    w.rowsInBuckets = 0;
    w.lowestBucket = maxDegree;
    w.blockFirstRow = first;
    w.blockLastRow = last;
    const int* columnStep = columnToStep->items.data();
    for (int r = first; r <= last; ++r) {
        int degree = 0;
        for (const SparseElement* e = matrix->rowHeads[std::size_t(r)]; e != nullptr; e = e->nextInRow)
            if (columnStep[e->column] == 0) ++degree;
        w.degree[std::size_t(r)] = degree;
        PushRowInBucket(r, degree);
    }
}

// Pivots the rows first..last. Each step tries rows lowest degree first: a
// candidate above 1e-20 is taken; a smaller one sets its row aside and the next
// row is tried; when no row is left the last candidate is taken unless it is
// negligible. 0 = block done, 1 = no acceptable pivot.
int Solver::FactorRowBlock(SparseMatrixState* matrix, int first, int last, BlockBounds* columnBlocks,
                           IntVector* rowToStep, IntVector* columnToStep, IntVector* stepToRow,
                           IntVector* stepToColumn) {
    SparseFactorWork& w = *factorWork;
    InitRowBlock(matrix, first, last, columnToStep, stepToRow, stepToColumn);
    const int limit = std::min({last, matrix->rows, matrix->columns});
    const int maxTries = matrix->rows + 1;
    // Every return leaves the dense phase first.
    auto leave = [&](int result) {
        LeaveDensePhase(matrix, columnToStep);
        return result;
    };

    while (w.step < limit) {
        // Next step and its column block.
        const int k = ++w.step;
        if (columnBlocks != nullptr && columnBlocks->count >= 1) {
            if (w.columnBlock < columnBlocks->count && k > columnBlocks->ends[std::size_t(w.columnBlock)])
                ++w.columnBlock;
            w.columnLimit = columnBlocks->ends[std::size_t(std::min(w.columnBlock, columnBlocks->count))];
        } else {
            w.columnLimit = matrix->columns;
        }
        if (DensePhaseDue(matrix)) EnterDensePhase(matrix, rowToStep, columnToStep);
        const bool dense = w.dense.active;

        // Tries: rows in order of degree until a pivot is found.
        int pivotRow = 0;
        int pivotColumn = 0;
        for (int tries = 1;; ++tries) {
            const int row = PopMinDegreeRow();
            if (row == 0) return leave(1);
            const int column = dense ? ChooseDensePivotColumn(matrix, row, columnToStep)
                                     : ChoosePivotColumn(matrix, row, columnToStep);
            if (column == 0) return leave(1);
            if (w.candidateMagnitude > 1e-20) {
                pivotRow = row;
                pivotColumn = column;
                break;
            }
            if (w.rowsInBuckets == 0 || tries >= maxTries) {
                if (IsNegligible(w.candidateMagnitude)) return leave(1);
                pivotRow = row;
                pivotColumn = column;
                break;
            }
        }

        // Record the step, eliminate, and re-bucket the rows the pivot column touched.
        rowToStep->items[std::size_t(pivotRow)] = k;
        stepToRow->items[std::size_t(k)] = pivotRow;
        columnToStep->items[std::size_t(pivotColumn)] = k;
        stepToColumn->items[std::size_t(k)] = pivotColumn;
        w.pivotOfStep[std::size_t(k)] = w.candidate;
        if (dense)
            EliminateDensePivot(matrix, pivotRow, pivotColumn, w.candidateValue, rowToStep, columnToStep);
        else
            EliminatePivot(matrix, pivotRow, pivotColumn, w.candidateValue, rowToStep, columnToStep);
        UpdateColumnDegrees(matrix, pivotColumn, rowToStep);
    }
    return leave(0);
}

// Gives rows and columns never pivoted the next free steps in ascending order
// and rebuilds stepToRow and stepToColumn as the inverses.
void Solver::CompletePermutations(SparseMatrixState* matrix, IntVector* rowToStep,
                                  IntVector* columnToStep, IntVector* stepToRow,
                                  IntVector* stepToColumn) {
    const int pivoted = factorWork->step;
    const struct {
        IntVector* toStep;
        IntVector* fromStep;
        int count;
    } sides[] = {{rowToStep, stepToRow, matrix->rows}, {columnToStep, stepToColumn, matrix->columns}};
    for (const auto& side : sides) {
        int next = pivoted;
        for (int i = 1; i <= side.count; ++i)
            if (side.toStep->items[std::size_t(i)] == 0) side.toStep->items[std::size_t(i)] = ++next;
        for (int i = 1; i <= side.count; ++i)
            side.fromStep->items[std::size_t(side.toStep->items[std::size_t(i)])] = i;
    }
}

// Stores the reciprocal of each step's pivot on it and scales the rest of the
// pivot row's upper part (columns pivoted later) by that reciprocal.
void Solver::ScaleFactors(SparseMatrixState* matrix, const IntVector* stepToRow,
                          const IntVector* columnToStep) {
    const SparseFactorWork& w = *factorWork;
    const int* columnStep = columnToStep->items.data();
    for (int k = 1; k <= stepLimit; ++k) {
        SparseElement* pivot = w.pivotOfStep[std::size_t(k)];
        if (pivot == nullptr) continue;  // a step left to CompletePermutations
        const double reciprocal = 1.0 / pivot->value;
        pivot->value = reciprocal;
        const int row = stepToRow->items[std::size_t(k)];
        if (w.longRowSlot[std::size_t(row)] == 0) {
            // The row's elements in the columns unpivoted when it was
            // pivoted, that is the pivot and the columns after it.
            SparseElement* const* elements = w.pivotedElements.data() + w.pivotedStart[std::size_t(k)];
            const std::uint32_t count = w.pivotedCount[std::size_t(k)];
            for (std::uint32_t t = 0; t < count; ++t)
                if (elements[t] != pivot) elements[t]->value = elements[t]->value * reciprocal;
            continue;
        }
        for (SparseElement* e = matrix->rowHeads[std::size_t(row)]; e != nullptr; e = e->nextInRow)
            if (columnStep[e->column] > k) e->value = e->value * reciprocal;
    }
}

// Chooses the pivot order while it eliminates (see FactorRowBlock and
// ChoosePivotColumn) and leaves the factors in step numbering; the lists stay
// keyed by the old numbers until the caller's SortElementLists. Needs sorted row
// lists and zeroed permutations. 0 = factored, 1 = no acceptable pivot (the
// matrix is left partly eliminated).
int Solver::OrderAndFactor(SparseMatrix* handle, double u, BlockBounds* rowBlocks,
                           BlockBounds* columnBlocks, IntVector* rowToStep,
                           IntVector* columnToStep, IntVector* stepToRow,
                           IntVector* stepToColumn) {
    SparseMatrixState* const matrix = StateOf(handle);
    SaveKeptAssembledValues(matrix);
    if (!(u >= 0.0)) u = 0.0;
    if (u > 1.0) u = 1.0;
    for (const IntVector* v : {rowToStep, columnToStep, stepToRow, stepToColumn})
        if (!coversOrder(v, std::max(matrix->rows, matrix->columns)))
            ErrorExit("the pivot order vectors are shorter than the matrix order " +
                      std::to_string(matrix->rows));

    FactorWorkRelease release{factorWork, matrix->rows};
    // Lists as SortElementLists leaves them (rows not renamed by a
    // factorization) have every column list in ascending row order.
    const bool columnsAscend = matrix->rowsCompact && !matrix->rowListsRenamed;
    matrix->lookup.clear();
    matrix->rowListsRenamed = false;
    matrix->factored = false;
    matrix->structureChanged = false;
    matrix->diagonalsKnown = false;
    matrix->factors.drop();
    matrix->rowsCompact = false;
    matrix->densePhaseStep = 0;
    try {
        // (stores kept for another order go back before this one's come)
        if (factorWork && factorWork->lastOrder != matrix->rows) factorWork->giveBack();
        allocateFactorWork(*this, matrix, u, columnsAscend);
    } catch (const std::bad_alloc&) {
        ErrorExit("out of memory for the factorization of order " + std::to_string(matrix->rows));
    }

    for (int b = 1; b <= rowBlocks->count; ++b) {
        const int first = rowBlocks->ends[std::size_t(b - 1)] + 1;
        const int last = rowBlocks->ends[std::size_t(b)];
        if (last > matrix->rows || last < first - 1)
            ErrorExit("row block " + std::to_string(b) + " (rows " + std::to_string(first) + " to " +
                      std::to_string(last) + ") lies outside the matrix order " +
                      std::to_string(matrix->rows));
        if (FactorRowBlock(matrix, first, last, columnBlocks, rowToStep, columnToStep, stepToRow,
                           stepToColumn) != 0) {
            factorWork->storeUnpivotedActiveValues(rowToStep->items.data());
            return 1;
        }
    }
    factorWork->storeUnpivotedActiveValues(rowToStep->items.data());
    CompletePermutations(matrix, rowToStep, columnToStep, stepToRow, stepToColumn);
    ScaleFactors(matrix, stepToRow, columnToStep);

    // Renumber into steps; the head arrays stay as they are. When the lists
    // hold the whole pool (fill-ins are always linked) it is renumbered in
    // memory order instead of list order.
    const int* rowStep = rowToStep->items.data();
    const int* columnStep = columnToStep->items.data();
    if (factorWork->poolInLists) {
        matrix->pool.forEach([&](SparseElement& e) {
            e.row = rowStep[e.row];
            e.column = columnStep[e.column];
        });
    } else {
        for (int i = 1; i <= matrix->rows; ++i)
            for (SparseElement* e = matrix->rowHeads[std::size_t(i)]; e != nullptr; e = e->nextInRow) {
                e->row = rowStep[e->row];
                e->column = columnStep[e->column];
            }
    }
    try {
        matrix->rowOfList.assign(rowStep, rowStep + matrix->rows + 1);
        matrix->rowListsRenamed = true;
    } catch (const std::bad_alloc&) {
        matrix->linkedElements = 0;  // the sort then walks the lists
    }
    matrix->factored = true;
    return 0;
}
