// The dense phase of the ordered factorization: once the active submatrix
// (unpivoted rows and columns) is dense enough, its values are worked on in a
// dense array instead of the rows' active segments. The pivots are chosen by
// the same rules in the same list orders, every entry sees the same
// operations, and fill-ins are created in the lists in the same order, so
// pivots, lists and factors are those of the sparse steps.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "sparse/scaled_subtract.h"
#include "solver.h"
#include "sparse/sparse_internals.h"

namespace {

// Writes to places[] the pivotPlace of every position below span where the
// pivot row has an element (mask 1) and the target none (present 0), in
// position order; returns their count. Reads sixteen positions a turn where
// the processor has the vector instructions, eight otherwise.
std::size_t missingPlaces(const std::uint8_t* mask, const std::uint8_t* present, std::size_t span,
                          const std::uint32_t* pivotPlace, std::uint32_t* places) {
    std::size_t count = 0;
    std::size_t t = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; t + 16 <= span; t += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + t));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(present + t));
        // 1 bits where the pivot row has an element and the target none.
        unsigned x = unsigned(_mm_movemask_epi8(_mm_cmpgt_epi8(_mm_andnot_si128(b, a), zero)));
        while (x != 0) {
            places[count++] = pivotPlace[t + std::size_t(__builtin_ctz(x))];
            x &= x - 1;
        }
    }
#endif
    for (; t + 8 <= span; t += 8) {
        std::uint64_t a, b;
        std::memcpy(&a, mask + t, 8);
        std::memcpy(&b, present + t, 8);
        std::uint64_t x = a & ~b;
        while (x != 0) {
            const std::size_t at = t + std::size_t(__builtin_ctzll(x) >> 3);
            places[count++] = pivotPlace[at];
            x &= x - 1;
        }
    }
    for (; t < span; ++t)
        if (mask[t] != 0 && present[t] == 0) places[count++] = pivotPlace[t];
    return count;
}

// Squeezes the holes out of the span: the active columns keep their order
// and move to positions 0 .. span-1, and the active rows, in ascending order
// of their dense rows, move to the narrower stride (each row moves to a
// place before its own, never over a row not yet moved).
void squeezeDenseHoles(SparseFactorWork::DensePhase& d) {
    std::vector<int>& from = d.pivotPositions;  // scratch: new place -> old place
    from.clear();
    for (int at = 0; at < d.span; ++at)
        if (d.columnAt[std::size_t(at)] != 0) from.push_back(at);
    const std::size_t kept = from.size();
    const std::size_t stride = std::max<std::size_t>(kept, 1);
    std::sort(d.activeRows.begin(), d.activeRows.end());
    for (std::size_t slot = 0; slot < d.activeRows.size(); ++slot) {
        const std::size_t local = std::size_t(d.activeRows[slot]);
        d.slotOf[local] = int(slot);
        const double* oldValues = d.values.get() + local * d.stride;
        const std::uint8_t* oldPresent = d.present.get() + local * d.stride;
        double* values = d.values.get() + local * stride;
        std::uint8_t* present = d.present.get() + local * stride;
        for (std::size_t t = 0; t < kept; ++t) {
            values[t] = oldValues[from[std::size_t(t)]];
            present[t] = oldPresent[from[std::size_t(t)]];
        }
    }
    for (std::size_t t = 0; t < kept; ++t) {
        const int column = d.columnAt[std::size_t(from[t])];
        d.columnAt[t] = column;
        d.position[std::size_t(column)] = int(t);
    }
    d.stride = stride;
    d.span = int(kept);
    d.holes = 0;
}

}  // namespace

// Whether the step about to start should begin the dense phase: the active
// submatrix is within the size bounds and dense enough, and the column limit
// already admits every column (so no row walk stops early).
bool Solver::DensePhaseDue(const SparseMatrixState* matrix) const {
    const SparseFactorWork& w = *factorWork;
    if (w.dense.active || w.columnLimit < matrix->columns) return false;
    const std::size_t rows = std::size_t(matrix->rows - w.step + 1);
    const std::size_t columns = std::size_t(matrix->columns - w.step + 1);
    if (rows > std::size_t(std::max(matrix->densePhaseMaximumRows, 0)) ||
        rows * columns > matrix->densePhaseMaximumEntries || rows == 0 || columns == 0 ||
        rows < std::size_t(std::max(matrix->densePhaseMinimumRows, 1)))
        return false;
    return double(w.activeEntries) >= matrix->densePhaseDensity * double(rows) * double(columns);
}

// Copies the active submatrix into the dense array: every unpivoted row, its
// elements in unpivoted columns. Their elements take their present values
// first; the rows' active segments and column indexes are emptied (the
// dense array holds the values from now on).
void Solver::EnterDensePhase(SparseMatrixState* matrix, const IntVector* rowToStep, const IntVector* columnToStep) {
    SparseFactorWork& w = *factorWork;
    SparseFactorWork::DensePhase& d = w.dense;
    const int* rowStep = rowToStep->items.data();
    const int* columnStep = columnToStep->items.data();
    w.activeInListOrder = false;  // the segments made again when it ends hold no list orders
    try {
        d.localOf.assign(std::size_t(matrix->rows) + 1, -1);
        d.position.assign(std::size_t(matrix->columns) + 1, -1);
        d.columnIndex.assign(std::size_t(matrix->columns) + 1, -1);
        d.columnAt.clear();
        for (int j = 1; j <= matrix->columns; ++j)
            if (columnStep[j] == 0) {
                d.position[std::size_t(j)] = int(d.columnAt.size());
                d.columnIndex[std::size_t(j)] = int(d.columnAt.size());
                d.columnAt.push_back(j);
            }
        d.rowOf.clear();
        for (int r = 1; r <= matrix->rows; ++r)
            if (rowStep[r] == 0) {
                d.localOf[std::size_t(r)] = int(d.rowOf.size());
                d.rowOf.push_back(r);
            }
        d.stride = d.columnAt.size();
        d.span = int(d.stride);
        d.holes = 0;
        const std::size_t rows = d.rowOf.size();
        d.activeRows.resize(rows);
        d.elementStride = d.stride;
        d.values = NewLargeArray<double>(rows * d.stride);
        d.present = NewLargeArray<std::uint8_t>(rows * d.stride);
        d.elements = NewLargeArray<SparseElement*>(rows * d.stride);
        std::fill_n(d.values.get(), rows * d.stride, 0.0);
        std::fill_n(d.present.get(), rows * d.stride, std::uint8_t{0});
        d.slotOf.resize(rows);
        d.length.assign(rows, 0);
        d.rowColumns.assign(rows, {});
        d.pivotPlus.assign(d.stride, 0.0);
        d.pivotMinus.assign(d.stride, -0.0);
        d.pivotMask.assign(d.stride, 0);
        d.pivotPlace.assign(d.stride, 0);
        d.pivotPositions.clear();
        d.pivotPositions.reserve(d.stride);
        d.missing.assign(d.stride, 0);
        d.multipliers.clear();
        d.multipliers.reserve(rows);

        for (std::size_t local = 0; local < rows; ++local) {
            const int r = d.rowOf[local];
            if (w.longRowSlot[std::size_t(r)] == 0) w.storeActiveValues(r);
            w.releaseActive(r);
            w.longRowSlot[std::size_t(r)] = 0;
            double* values = d.values.get() + local * d.stride;
            std::uint8_t* present = d.present.get() + local * d.stride;
            SparseElement** elements = d.elements.get() + local * d.elementStride;
            std::vector<std::int32_t>& columns = d.rowColumns[local];
            for (SparseElement* e = matrix->rowHeads[std::size_t(r)]; e != nullptr; e = e->nextInRow) {
                const int at = d.position[std::size_t(e->column)];
                if (at < 0) continue;
                values[at] = e->value;
                present[at] = 1;
                elements[d.columnIndex[std::size_t(e->column)]] = e;
                columns.push_back(e->column);
            }
            std::reverse(columns.begin(), columns.end());
            d.length[local] = int(columns.size());
            d.activeRows[local] = int(local);
            d.slotOf[local] = int(local);
        }
    } catch (const std::bad_alloc&) {
        ErrorExit("out of memory for the dense part of the factorization of order " + std::to_string(matrix->rows));
    }
    d.active = true;
    if (matrix->densePhaseStep == 0) matrix->densePhaseStep = w.step;
}

// ChoosePivotColumn on a row of the dense phase: the same two passes over
// the row's elements in active columns with their present values from the
// dense array. The columns run in reverse list order, so a tie goes to the
// first one met instead of the last (the same element); columns pivoted
// since are dropped on the way.
int Solver::ChooseDensePivotColumn(SparseMatrixState*, int row, const IntVector* columnToStep) {
    SparseFactorWork& w = *factorWork;
    SparseFactorWork::DensePhase& d = w.dense;
    const int* columnStep = columnToStep->items.data();
    const int* position = d.position.data();
    const int local = d.localOf[std::size_t(row)];
    const double* values = d.values.get() + std::size_t(local) * d.stride;
    std::vector<std::int32_t>& columns = d.rowColumns[std::size_t(local)];

    std::size_t kept = 0;
    std::size_t largest = std::size_t(-1);
    double largestMagnitude = -1.0;
    for (std::size_t t = 0; t < columns.size(); ++t) {
        const int column = columns[t];
        if (columnStep[column] != 0) continue;
        columns[kept] = column;
        const double magnitude = std::fabs(values[position[column]]);
        if (magnitude > largestMagnitude) {
            largest = kept;
            largestMagnitude = magnitude;
        }
        ++kept;
    }
    columns.resize(kept);
    if (largest == std::size_t(-1)) return 0;

    std::size_t candidate = largest;
    if (w.threshold != 1.0) {
        const float threshold = static_cast<float>(w.threshold * largestMagnitude);
        int bestCount = SparseFactorWork::columnCountCeiling + 1;
        const int* columnCount = w.columnCount.data();
        for (std::size_t t = 0; t < kept; ++t) {
            const int column = columns[t];
            const double magnitude = std::fabs(values[position[column]]);
            if (magnitude >= threshold && !IsNegligible(magnitude) && columnCount[column] < bestCount) {
                candidate = t;
                bestCount = columnCount[column];
            }
        }
    }
    const int column = columns[candidate];
    const double value = values[position[column]];
    w.candidate = d.elements[std::size_t(local) * d.elementStride + std::size_t(d.columnIndex[std::size_t(column)])];
    w.candidateMagnitude = std::fabs(value);
    w.candidateValue = value;
    return column;
}

// EliminatePivot in the dense phase. The pivot row's elements take their
// values (and are kept for ScaleFactors) and its dense
// row leaves the active ones; each target's entry in the pivot column
// becomes its multiplier m (in its element: the column's place becomes a
// hole); every target row then loses m times the pivot row over the span,
// where a position without a pivot row element (a hole too) holds a zero of
// m's sign, so that m times it is +0 and leaves the entry as it is. A
// non-finite m, or a pivot row sparse in the span, takes the pivot row's
// elements one by one. Fill-ins are created in the lists in the order of the
// sparse steps.
void Solver::EliminateDensePivot(SparseMatrixState* matrix, int pivotRow, int pivotColumn, double pivot,
                                 const IntVector* rowToStep, const IntVector*) {
    SparseFactorWork& w = *factorWork;
    SparseFactorWork::DensePhase& d = w.dense;
    const int* rowStep = rowToStep->items.data();
    SparseElement** rowHeads = matrix->rowHeads.data();
    SparseElement** columnHeads = matrix->columnHeads.data();
    int* position = d.position.data();
    const int* columnIndex = d.columnIndex.data();
    const std::size_t elementStride = d.elementStride;

    // The pivot row: its elements take their values; its other active columns
    // in list order, with their values.
    const int pivotLocal = d.localOf[std::size_t(pivotRow)];
    {
        const double* values = d.values.get() + std::size_t(pivotLocal) * d.stride;
        SparseElement* const* elements = d.elements.get() + std::size_t(pivotLocal) * elementStride;
        w.pivotColumns.clear();
        w.pivotValues.clear();
        std::vector<std::int32_t>& columns = d.rowColumns[std::size_t(pivotLocal)];
        // (each element asked for eight places ahead: they lie anywhere in the pool)
        constexpr std::size_t elementsAhead = 8;
        for (std::size_t t = columns.size(); t-- > 0;) {
            if (t >= elementsAhead) {
                const int ahead = columns[t - elementsAhead];
                if (position[ahead] >= 0) __builtin_prefetch(elements[columnIndex[ahead]], 1);
            }
            const int column = columns[t];
            const int at = position[column];
            if (at < 0) continue;
            SparseElement* e = elements[columnIndex[column]];
            e->value = values[at];
            w.keepPivotedElement(w.step, e);
            if (column != pivotColumn) {
                w.pivotColumns.push_back(column);
                w.pivotValues.push_back(values[at]);
            }
        }
        std::vector<std::int32_t>().swap(columns);
        const int slot = d.slotOf[std::size_t(pivotLocal)];
        const int moved = d.activeRows.back();
        d.activeRows[std::size_t(slot)] = moved;
        d.slotOf[std::size_t(moved)] = slot;
        d.activeRows.pop_back();
    }

    // The targets in the column's list order, and their multipliers.
    d.multipliers.clear();
    const int pivotAt = position[pivotColumn];
    w.gatherColumnRows(pivotColumn, rowStep);
    w.releaseColumnRows(pivotColumn);
    {
        const std::size_t pivotIndex = std::size_t(columnIndex[pivotColumn]);
        const std::size_t targetCount = w.targets.size();
        for (std::size_t t = 0; t < targetCount; ++t) {
            if (t + 8 < targetCount) {
                const std::size_t ahead = std::size_t(d.localOf[std::size_t(w.targets[t + 8])]);
                __builtin_prefetch(&d.values[ahead * d.stride + std::size_t(pivotAt)]);
                __builtin_prefetch(&d.elements[ahead * elementStride + pivotIndex]);
            }
            if (t + 4 < targetCount) {
                const std::size_t ahead = std::size_t(d.localOf[std::size_t(w.targets[t + 4])]);
                __builtin_prefetch(d.elements[ahead * elementStride + pivotIndex], 1);
            }
            const std::size_t local = std::size_t(d.localOf[std::size_t(w.targets[t])]);
            const double m = d.values[local * d.stride + std::size_t(pivotAt)] / pivot;
            d.elements[local * elementStride + pivotIndex]->value = m;
            d.multipliers.push_back(m);
        }
    }
    w.targetsColumn = pivotColumn;

    // The pivot column's place becomes a hole. The holes are squeezed out
    // when they are an eighth of the span and the pivot row is dense enough
    // to be taken over the span (a row taken element by element does not
    // see them); the rows then move together at the new span.
    position[pivotColumn] = -1;
    d.columnAt[std::size_t(pivotAt)] = 0;
    ++d.holes;
    const std::size_t pivotLength = w.pivotColumns.size();
    if (d.holes * 8 >= d.span && d.span >= 64 && pivotLength * 4 >= std::size_t(d.span - d.holes)) squeezeDenseHoles(d);
    const std::size_t stride = d.stride;
    const std::size_t span = std::size_t(d.span);

    // The pivot row over the span.
    d.pivotPositions.resize(pivotLength);
    for (std::size_t t = 0; t < pivotLength; ++t) {
        const int at = position[w.pivotColumns[t]];
        d.pivotPositions[t] = at;
        d.pivotPlus[std::size_t(at)] = w.pivotValues[t];
        d.pivotMinus[std::size_t(at)] = w.pivotValues[t];
        d.pivotMask[std::size_t(at)] = 1;
        d.pivotPlace[std::size_t(at)] = std::uint32_t(t);
    }
    // Entries by position when the pivot row is sparse in the span; the
    // places a target lacks found by a scan of the span, eight a turn, when
    // that reads less than the pivot row's places one by one.
    const bool byPosition = pivotLength * 4 < span;
    const bool scanForMissing = span < pivotLength * 6;

    // Each target row: the arithmetic, then the pivot row's places where it
    // has no element, in the pivot row's list order (a row with an element
    // in every active column has none).
    const std::size_t targetCount = w.targets.size();
    const int* pivotPositions = d.pivotPositions.data();
    const double* pv = w.pivotValues.data();
    std::uint32_t* missing = d.missing.data();
    const int activeColumns = d.span - d.holes;
    // A target taken by the pivot row's positions reads and writes its row at
    // those places only, which no stream makes the processor fetch ahead: the
    // places of the target two on are asked for along the present one's
    // (and its row of element marks whole).
    constexpr std::size_t targetsAhead = 2;
    for (std::size_t t = 0; t < targetCount; ++t) {
        const int r = w.targets[t];
        const int local = d.localOf[std::size_t(r)];
        double* values = d.values.get() + std::size_t(local) * stride;
        std::uint8_t* present = d.present.get() + std::size_t(local) * stride;
        const double m = d.multipliers[t];
        const bool full = d.length[std::size_t(local)] - 1 >= activeColumns;
        std::size_t count = 0;
        const double* aheadValues = values;
        if (byPosition && t + targetsAhead < targetCount) {
            const std::size_t aheadLocal = std::size_t(d.localOf[std::size_t(w.targets[t + targetsAhead])]);
            aheadValues = d.values.get() + aheadLocal * stride;
            const std::uint8_t* aheadPresent = d.present.get() + aheadLocal * stride;
            for (std::size_t at = 0; at < span; at += 64) __builtin_prefetch(aheadPresent + at);
        }
        if (byPosition || !std::isfinite(m)) {
            if (full || scanForMissing) {
                for (std::size_t k = 0; k < pivotLength; ++k) {
                    const std::size_t at = std::size_t(pivotPositions[k]);
                    __builtin_prefetch(aheadValues + at, 1);
                    values[at] = values[at] - m * pv[k];
                }
                if (!full) {
                    count = missingPlaces(d.pivotMask.data(), present, span, d.pivotPlace.data(), missing);
                    if (count > 1) std::sort(missing, missing + count);
                }
            } else {
                for (std::size_t k = 0; k < pivotLength; ++k) {
                    const std::size_t at = std::size_t(pivotPositions[k]);
                    __builtin_prefetch(aheadValues + at, 1);
                    values[at] = values[at] - m * pv[k];
                    missing[count] = std::uint32_t(k);
                    count += present[at] == 0 ? 1 : 0;
                }
            }
        } else {
            subtractScaled(values, std::signbit(m) ? d.pivotMinus.data() : d.pivotPlus.data(), m, span);
            if (!full) {
                count = missingPlaces(d.pivotMask.data(), present, span, d.pivotPlace.data(), missing);
                if (count > 1) std::sort(missing, missing + count);
            }
        }
        SparseElement** elements = d.elements.get() + std::size_t(local) * elementStride;
        for (std::size_t f = 0; f < count; ++f) {
            const std::size_t k = missing[f];
            const int j = w.pivotColumns[k];
            SparseElement* e = NewElement(matrix, r, j, 0.0, rowHeads[r], columnHeads[j]);
            rowHeads[r] = e;
            columnHeads[j] = e;
            ++matrix->linkedElements;
            present[pivotPositions[k]] = 1;
            elements[columnIndex[j]] = e;
            ++w.columnCount[std::size_t(j)];
            w.appendColumnRow(j, r);
            d.rowColumns[std::size_t(local)].push_back(j);
        }
        const int fills = int(count);
        d.length[std::size_t(local)] += fills - 1;
        w.degree[std::size_t(r)] += fills - 1;
    }

    // The pivot row's places in the buffers go back to zeros.
    for (std::size_t k = 0; k < pivotLength; ++k) {
        const std::size_t at = std::size_t(pivotPositions[k]);
        d.pivotPlus[at] = 0.0;
        d.pivotMinus[at] = -0.0;
        d.pivotMask[at] = 0;
    }
}


// Ends the dense phase: the active rows' elements take their values, their
// active segments are made again from them, and the dense storage is
// released.
void Solver::LeaveDensePhase(SparseMatrixState*, const IntVector*) {
    SparseFactorWork& w = *factorWork;
    SparseFactorWork::DensePhase& d = w.dense;
    if (!d.active) return;
    std::size_t entries = 0;
    for (const int local : d.activeRows) {
        const int r = d.rowOf[std::size_t(local)];
        w.activeCount[std::size_t(r)] = 0;
        for (const std::int32_t column : d.rowColumns[std::size_t(local)]) {
            const int at = d.position[std::size_t(column)];
            if (at < 0) continue;
            SparseElement* e =
                d.elements[std::size_t(local) * d.elementStride + std::size_t(d.columnIndex[std::size_t(column)])];
            e->value = d.values[std::size_t(local) * d.stride + std::size_t(at)];
            w.appendActive(r, column, e, e->value);
            ++entries;
        }
    }
    w.activeEntries = entries;
    d = SparseFactorWork::DensePhase();
}
