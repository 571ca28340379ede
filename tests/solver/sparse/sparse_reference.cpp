// Plain rendering of the sparse package's algorithms (see sparse_reference.h).
#include "sparse_reference.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "sparse/sparse_internals.h"

namespace sparse_reference {
namespace {

// Orders and factors a sparse matrix held as linked row and column lists, then refactors it or
// solves with it. Elements enter through addToElement, sortElementLists orders them, and
// orderAndFactor picks one pivot per step and renumbers the elements to steps. Another sort must
// follow, because refactorMatrix and solveFactored take row list i to be step i. The factors stay
// in the matrix: multipliers below the diagonal, reciprocal pivots on it, and above it values
// already divided by the pivot of their row. Numbering is 1-based, so 0 means none or not yet
// pivoted.
bool isNegligible(double x) { return std::isnan(x) || std::fabs(x) < 1e-20; }

// Sets only the element's own links; the caller must then make it the head of both lists.
SparseElement* newElement(SparseMatrix& matrix, int row, int column, double value,
                          SparseElement* nextInRow, SparseElement* nextInColumn) {
    SparseElement* e = StateOf(&matrix)->pool.allocate();
    e->row = row;
    e->column = column;
    e->value = value;
    e->nextInRow = nextInRow;
    e->nextInColumn = nextInColumn;
    return e;
}

// Working state of one factorization.
struct Work {
    SparseMatrix* matrix = nullptr;
    IntVector* rowToStep = nullptr;
    IntVector* columnToStep = nullptr;
    IntVector* stepToRow = nullptr;
    IntVector* stepToColumn = nullptr;
    const BlockBounds* columnBlocks = nullptr;
    // Nonzero while a row scattered into work has that column, which tells a stored zero from a
    // missing element. Both vectors are zero again between rows.
    std::vector<int> marker;
    std::vector<double> work;
    std::vector<int> degree, nextInBucket, prevInBucket, bucketHead;
    std::vector<char> inBucket;
    int maxDegree = 0;
    int rowsInBuckets = 0;
    int step = 0;
    int stepLimit = 0;
    int first = 0, last = 0;
    int columnBlock = 1;
    double candidateMagnitude = 0.0;
    double candidateValue = 0.0;
    double u = 0.0;

    bool rowPivoted(int r) const { return rowToStep->items[r] != 0; }
    bool columnPivoted(int c) const { return columnToStep->items[c] != 0; }

    // The cap keeps the result a valid index into bucketHead.
    int rowDegree(int r) const {
        int d = 0;
        for (SparseElement* e = matrix->rowHeads[r]; e; e = e->nextInRow)
            if (!columnPivoted(e->column)) ++d;
        return std::min(d, maxDegree);
    }
    int columnLength(int c) const {
        int n = 0;
        for (SparseElement* e = matrix->columnHeads[c]; e; e = e->nextInColumn) ++n;
        return n;
    }
    // Prepends, so among rows of equal degree the last one pushed is popped first: rows 4 and 7
    // pushed in that order come out as 7, then 4.
    void push(int r) {
        int d = degree[r];
        nextInBucket[r] = bucketHead[d];
        prevInBucket[r] = 0;
        if (bucketHead[d]) prevInBucket[bucketHead[d]] = r;
        bucketHead[d] = r;
        inBucket[r] = 1;
        ++rowsInBuckets;
    }
    // Finds the bucket through degree[r], so it must run before that degree is changed.
    void remove(int r) {
        int d = degree[r];
        if (prevInBucket[r])
            nextInBucket[prevInBucket[r]] = nextInBucket[r];
        else
            bucketHead[d] = nextInBucket[r];
        if (nextInBucket[r]) prevInBucket[nextInBucket[r]] = prevInBucket[r];
        inBucket[r] = 0;
        --rowsInBuckets;
    }
    int popMinDegreeRow() {
        for (int d = 0; d <= maxDegree; ++d)
            if (bucketHead[d]) {
                int r = bucketHead[d];
                remove(r);
                return r;
            }
        return 0;
    }
    int columnLimit() const { return columnBlocks->ends[columnBlock]; }

    // Finds the largest magnitude, then, unless u is 1, prefers the shortest column among elements
    // of at least u times that magnitude. With u = 0.01 and a largest value of 20, an element of
    // 0.5 passes the threshold of 0.2 and wins if its column is shorter. Ties go to the later
    // element in the list. NaN fails the comparisons and is passed over.
    int choosePivotColumn(int row) {
        SparseElement* best = nullptr;
        double bestMagnitude = -1.0;
        for (SparseElement* e = matrix->rowHeads[row]; e; e = e->nextInRow) {
            if (e->column > columnLimit()) break;
            if (columnPivoted(e->column)) continue;
            if (std::fabs(e->value) >= bestMagnitude) {
                best = e;
                bestMagnitude = std::fabs(e->value);
            }
        }
        if (!best) return 0;
        SparseElement* candidate = best;
        if (u != 1.0) {
            float threshold = float(u * bestMagnitude);
            // A column of more than 1001 elements cannot displace the largest element.
            int bestCount = 1001;
            for (SparseElement* e = matrix->rowHeads[row]; e; e = e->nextInRow) {
                if (e->column > columnLimit()) break;
                if (columnPivoted(e->column)) continue;
                int count = columnLength(e->column);
                if (std::fabs(e->value) >= threshold && !isNegligible(std::fabs(e->value)) &&
                    count <= bestCount) {
                    candidate = e;
                    bestCount = count;
                }
            }
        }
        candidateMagnitude = std::fabs(candidate->value);
        candidateValue = candidate->value;
        return candidate->column;
    }

    // Row e and column d must already be marked as pivoted: that skips row e itself and keeps the
    // multiplier in work[d] out of the update. With pivot 4, an element 2 in column d gives m =
    // 0.5; a pivot-row value of 6 then turns 5 into 2, and a missing element into -3. Unpivoted
    // rows of later blocks are updated too.
    void eliminatePivot(int e, int d, double pivot) {
        for (SparseElement* c = matrix->columnHeads[d]; c; c = c->nextInColumn) {
            int r = c->row;
            if (rowPivoted(r)) continue;
            for (SparseElement* x = matrix->rowHeads[r]; x; x = x->nextInRow) {
                work[x->column] = x->value;
                marker[x->column] = 1;
            }
            double m = work[d] / pivot;
            work[d] = m;
            for (SparseElement* p = matrix->rowHeads[e]; p; p = p->nextInRow) {
                int j = p->column;
                if (columnPivoted(j)) continue;
                if (!marker[j]) {
                    // Column j is unpivoted and so differs from d; prepending to it does not
                    // disturb the outer walk.
                    SparseElement* f = newElement(*matrix, r, j, 0.0, matrix->rowHeads[r], matrix->columnHeads[j]);
                    matrix->rowHeads[r] = f;
                    matrix->columnHeads[j] = f;
                    marker[j] = 1;
                    work[j] = 0;
                }
                work[j] = work[j] - m * p->value;
            }
            for (SparseElement* x = matrix->rowHeads[r]; x; x = x->nextInRow) {
                x->value = work[x->column];
                marker[x->column] = 0;
                work[x->column] = 0;
            }
        }
    }

    // Only rows with an element in column d can have changed degree. A row popped and rejected
    // earlier returns to the buckets here if it is one of them, since its values may have become
    // usable.
    void updateColumnDegrees(int d) {
        for (SparseElement* c = matrix->columnHeads[d]; c; c = c->nextInColumn) {
            int r = c->row;
            if (r < first || r > last || rowPivoted(r)) continue;
            if (inBucket[r]) remove(r);
            degree[r] = rowDegree(r);
            push(r);
        }
    }

    int factorRowBlock() {
        for (int k = first; k <= last; ++k) stepToRow->items[k] = stepToColumn->items[k] = 0;
        for (int r = first; r <= last; ++r) degree[r] = rowDegree(r);
        std::fill(bucketHead.begin(), bucketHead.end(), 0);
        std::fill(inBucket.begin(), inBucket.end(), 0);
        rowsInBuckets = 0;
        for (int r = first; r <= last; ++r) push(r);

        int limit = std::min({last, matrix->rows, matrix->columns});
        while (step < limit) {
            ++step;
            if (columnBlock < columnBlocks->count && step > columnBlocks->ends[columnBlock]) ++columnBlock;
            int row = 0, column = 0;
            for (int tries = 0; tries < matrix->rows + 1; ++tries) {
                if (rowsInBuckets == 0) return 1;
                row = popMinDegreeRow();
                column = choosePivotColumn(row);
                // A row without an eligible element ends the factorization, whereas a merely tiny
                // candidate leads to the next row.
                if (column == 0) return 1;
                if (candidateMagnitude > 1e-20) break;
                // Reached only with a magnitude of at most 1e-20. On the last try exactly 1e-20 is
                // still accepted, because isNegligible compares strictly.
                if (rowsInBuckets == 0 || tries + 1 == matrix->rows + 1) {
                    if (isNegligible(candidateMagnitude)) return 1;
                    break;
                }
            }
            // Must precede the two calls below, which recognize pivoted rows and columns by these
            // entries.
            rowToStep->items[row] = step;
            stepToRow->items[step] = row;
            columnToStep->items[column] = step;
            stepToColumn->items[step] = column;
            eliminatePivot(row, column, candidateValue);
            updateColumnDegrees(column);
        }
        return 0;
    }

    // Rows and columns without a pivot get the steps after the last one, in ascending order. With
    // step = 2 and rows 1 and 3 of 4 unpivoted, these become steps 3 and 4.
    void completePermutations() {
        int next = step;
        for (int r = 1; r <= matrix->rows; ++r)
            if (!rowToStep->items[r]) rowToStep->items[r] = ++next;
        for (int r = 1; r <= matrix->rows; ++r) stepToRow->items[rowToStep->items[r]] = r;
        next = step;
        for (int c = 1; c <= matrix->columns; ++c)
            if (!columnToStep->items[c]) columnToStep->items[c] = ++next;
        for (int c = 1; c <= matrix->columns; ++c) stepToColumn->items[columnToStep->items[c]] = c;
    }

    // Needs the completed permutations: a column still at step 0 would be left unscaled. The pivot
    // may stand anywhere in its unsorted row, so one walk finds it and a second scales the later
    // columns.
    void scaleFactors() {
        for (int k = 1; k <= stepLimit; ++k) {
            int e = stepToRow->items[k];
            double reciprocal = 0.0;
            bool found = false;
            for (SparseElement* x = matrix->rowHeads[e]; x; x = x->nextInRow)
                if (columnToStep->items[x->column] == k) {
                    x->value = 1.0 / x->value;
                    reciprocal = x->value;
                    found = true;
                }
            if (!found) continue;
            for (SparseElement* x = matrix->rowHeads[e]; x; x = x->nextInRow)
                if (columnToStep->items[x->column] > k) x->value = x->value * reciprocal;
        }
    }
};

}  // namespace

// Freezing is tested on the unmapped numbers, and one beyond the vector's end counts as not
// frozen. With variable 3 frozen, (3, 3) is set to 1 and an existing (3, 5) to 0, however often
// they are added to.
void addToElement(SparseMatrix& matrix, const IntVector* rowMap, const IntVector* columnMap,
                  int row, int column, double value, bool freezingActive,
                  const std::vector<int>* frozen) {
    int r = (rowMap && rowMap->items[row]) ? rowMap->items[row] : row;
    int c = (columnMap && columnMap->items[column]) ? columnMap->items[column] : column;
    auto isFrozen = [&](int k) { return frozen && k < int(frozen->size()) && (*frozen)[k]; };
    bool frozenVariable = freezingActive && (isFrozen(row) || isFrozen(column));
    for (SparseElement* e = matrix.rowHeads[r]; e; e = e->nextInRow)
        if (e->row == r && e->column == c) {
            if (frozenVariable)
                e->value = row == column ? 1.0 : 0.0;
            else
                e->value += value;
            return;
        }
    if (frozenVariable && row != column) return;
    SparseElement* e = newElement(matrix, r, c, frozenVariable ? 1.0 : value, matrix.rowHeads[r],
                                  matrix.columnHeads[c]);
    matrix.rowHeads[r] = e;
    matrix.columnHeads[c] = e;
}

// The first pass threads the row lists into column lists; the second reads the columns from last
// to first and prepends, which leaves each row ascending by column. Column lists follow the order
// of the row heads read, which right after orderAndFactor is still the old row numbering.
void sortElementLists(SparseMatrix& matrix) {
    for (int j = 1; j <= matrix.columns; ++j) matrix.columnHeads[j] = nullptr;
    for (int i = matrix.rows; i >= 1; --i)
        for (SparseElement* e = matrix.rowHeads[i]; e; e = e->nextInRow) {
            e->nextInColumn = matrix.columnHeads[e->column];
            matrix.columnHeads[e->column] = e;
        }
    for (int i = 1; i <= matrix.rows; ++i) matrix.rowHeads[i] = nullptr;
    for (int j = matrix.columns; j >= 1; --j)
        for (SparseElement* e = matrix.columnHeads[j]; e; e = e->nextInColumn) {
            e->nextInRow = matrix.rowHeads[e->row];
            matrix.rowHeads[e->row] = e;
        }
}

// rowToStep and columnToStep must come in as zeros, since a nonzero item counts as pivoted and
// nothing here clears them. A return of 1 leaves the matrix partly eliminated and the permutations
// incomplete.
int orderAndFactor(SparseMatrix& matrix, double u, const BlockBounds& rowBlocks,
                   const BlockBounds& columnBlocks, IntVector& rowToStep, IntVector& columnToStep,
                   IntVector& stepToRow, IntVector& stepToColumn) {
    // The negated test also turns NaN into 0.
    if (!(u >= 0)) u = 0;
    if (u > 1) u = 1.0;
    Work w;
    w.matrix = &matrix;
    w.rowToStep = &rowToStep;
    w.columnToStep = &columnToStep;
    w.stepToRow = &stepToRow;
    w.stepToColumn = &stepToColumn;
    w.columnBlocks = &columnBlocks;
    w.u = u;
    w.maxDegree = std::max(matrix.rows, matrix.columns);
    w.stepLimit = std::min(matrix.rows, matrix.columns);
    w.marker.assign(matrix.columns + 1, 0);
    w.work.assign(matrix.columns + 1, 0.0);
    w.degree.assign(matrix.rows + 1, 0);
    w.nextInBucket.assign(matrix.rows + 1, 0);
    w.prevInBucket.assign(matrix.rows + 1, 0);
    w.inBucket.assign(matrix.rows + 1, 0);
    w.bucketHead.assign(w.maxDegree + 1, 0);
    for (int b = 1; b <= rowBlocks.count; ++b) {
        w.first = rowBlocks.ends[b - 1] + 1;
        w.last = rowBlocks.ends[b];
        if (w.factorRowBlock()) return 1;
    }
    w.completePermutations();
    w.scaleFactors();
    // The elements get step numbers but stay on the heads of their old rows until the next sort.
    for (int i = 1; i <= matrix.rows; ++i)
        for (SparseElement* e = matrix.rowHeads[i]; e; e = e->nextInRow) {
            e->row = rowToStep.items[e->row];
            e->column = columnToStep.items[e->column];
        }
    return 0;
}

// Works without pivoting on a square matrix in step numbering. Updates to a column the row lacks
// are dropped, so the fill-in positions must already exist. -1 is returned before any value
// changes, 1 after earlier rows have been overwritten.
int refactorMatrix(SparseMatrix& matrix) {
    const int n = matrix.rows;
    std::vector<double> work(n + 1, 0.0);
    std::vector<SparseElement*> diagonal(n + 1, nullptr);
    for (int i = 1; i <= n; ++i) {
        for (SparseElement* e = matrix.rowHeads[i]; e; e = e->nextInRow)
            if (e->column == i) diagonal[i] = e;
        if (!diagonal[i]) return -1;
    }
    for (int i = 1; i <= n; ++i) {
        for (SparseElement* e = matrix.rowHeads[i]; e; e = e->nextInRow) work[e->column] = e->value;
        for (SparseElement* e = matrix.rowHeads[i]; e; e = e->nextInRow) {
            int k = e->column;
            // Rows must ascend by column, so that work[k] has received its earlier updates before
            // it is used. Row k is already divided by its pivot, so work[k] is applied first and
            // becomes the multiplier afterwards: with pivot 4, a 6 stored as 1.5 and work[k] = 2,
            // the update is 3, the same as 0.5 * 6.
            if (k < i) {
                for (SparseElement* u = matrix.rowHeads[k]; u; u = u->nextInRow)
                    if (u->column > k) work[u->column] = work[u->column] - work[k] * u->value;
                work[k] = work[k] * diagonal[k]->value;
            }
        }
        for (SparseElement* e = matrix.rowHeads[i]; e; e = e->nextInRow) {
            e->value = work[e->column];
            work[e->column] = 0;
        }
        double d = diagonal[i]->value;
        if (isNegligible(d)) return 1;
        double reciprocal = 1.0 / d;
        diagonal[i]->value = reciprocal;
        for (SparseElement* e = matrix.rowHeads[i]; e; e = e->nextInRow)
            if (e->column > i) e->value = e->value * reciprocal;
    }
    return 0;
}

// x comes in ordered by row and leaves ordered by column. Each row must hold a diagonal element.
int solveFactored(const SparseMatrix& matrix, double* x, const IntVector& stepToRow,
                  const IntVector& columnToStep) {
    const int n = matrix.rows;
    std::vector<SparseElement*> diagonal(n + 1, nullptr);
    for (int i = 1; i <= n; ++i)
        for (SparseElement* e = matrix.rowHeads[i]; e; e = e->nextInRow)
            if (e->row == e->column) {
                diagonal[i] = e;
                break;
            }
    std::vector<double> work(n + 1, 0.0);
    for (int k = 1; k <= n; ++k) work[k] = x[stepToRow.items[k]];
    for (int i = 1; i <= n; ++i)
        for (SparseElement* e = matrix.rowHeads[i]; e; e = e->nextInRow)
            if (e->column < i) work[i] = work[i] - work[e->column] * e->value;
    int sign = 1;
    for (int i = 1; i <= n; ++i) {
        work[i] = work[i] * diagonal[i]->value;
        // A reciprocal has the sign of its pivot, so two negative pivots give +1. Row and column
        // exchanges are not counted.
        if (diagonal[i]->value < 0) sign = -sign;
    }
    for (int i = n; i >= 1; --i)
        for (SparseElement* e = matrix.rowHeads[i]; e; e = e->nextInRow)
            if (e->column > i) work[i] = work[i] - work[e->column] * e->value;
    for (int j = 1; j <= n; ++j) x[j] = work[columnToStep.items[j]];
    return sign;
}

}  // namespace sparse_reference
