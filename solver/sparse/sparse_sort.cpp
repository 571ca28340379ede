// Re-sorting of the element lists from the elements' own row and column fields.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "storage/large_blocks.h"
#include "solver.h"
#include "sparse/sparse_internals.h"

namespace {

// Rows at least this long that hold at least an eighth of the columns are
// put in order through a place per column instead of a comparison sort.
constexpr std::size_t bucketRowLength = 25;
bool bucketRow(std::size_t length, int columns) {
    return length >= bucketRowLength && length * 8 >= std::size_t(columns);
}
constexpr std::uint32_t noPlace = std::uint32_t(-1);

// Sorts the keys (column << 32 | place in the row) of one row ascending; the
// columns of a row are distinct, so this is the row's column order. A row
// with bucketRow goes through placeOfColumn (columns + 1 entries, all
// noPlace, and so left): each column's place marked in one pass, read out
// in column order in one pass over the columns (a column met twice, which
// a sorted matrix never has, sends the row to the comparison sort).
void sortRowKeys(std::uint64_t* first, std::uint64_t* last, std::uint32_t* placeOfColumn, int columns) {
    if (placeOfColumn != nullptr && bucketRow(std::size_t(last - first), columns)) {
        bool distinct = true;
        for (const std::uint64_t* k = first; k < last; ++k) {
            std::uint32_t& place = placeOfColumn[*k >> 32];
            distinct = distinct && place == noPlace;
            place = std::uint32_t(*k);
        }
        if (distinct) {
            std::uint64_t* out = first;
            for (int j = 1; j <= columns; ++j)
                if (placeOfColumn[j] != noPlace) {
                    *out++ = (std::uint64_t(j) << 32) | placeOfColumn[j];
                    placeOfColumn[j] = noPlace;
                }
            return;
        }
        for (const std::uint64_t* k = first; k < last; ++k) placeOfColumn[*k >> 32] = noPlace;
    }
    SortDistinctKeys(first, last);
}

// A number held in the bytes of a pointer that does not count while the
// compaction runs: the place of an element in its row link (the lists are
// linked anew), of a copy in its column link, of a trace entry's element in
// the entry (it is pointed at the copy again).
static_assert(sizeof(std::uint64_t) == sizeof(SparseElement*));
void holdNumber(SparseElement** slot, std::uint64_t number) { std::memcpy(slot, &number, sizeof number); }
std::uint64_t heldNumber(SparseElement* const* slot) {
    std::uint64_t number = 0;
    std::memcpy(&number, slot, sizeof number);
    return number;
}

// Rebuilds both list sets from the pool alone, without walking a list: the
// elements' columns and values are written, in allocation order, into the
// segments of a row-ordered copy that holds only them (12 bytes an element);
// the pool is released; the elements are made anew from that copy in one
// block (a new one, or the pool's first chunk when it fits), each segment in
// column order (its keys sorted, not the elements), and the lists are linked
// along the block (rows ascending by column, columns ascending by row). So
// the elements are never held twice, and the assembly trace follows them to
// their new places. The copy lies in the storage the factorization's store
// lends (its pages taken again from one sort to the next). Needs every pool
// element in the lists (linkedElements) with row and column within the
// order; false (nothing changed) otherwise or when memory is short.
bool compactFromPool(SparseMatrixState* matrix, SparseFactorWork::ActiveStore& lender) {
    const int rows = matrix->rows;
    const int columns = matrix->columns;
    const std::size_t elements = matrix->pool.size();
    if (elements == 0 || matrix->linkedElements != elements) return false;
    std::vector<SparseElement*>& trace = matrix->assemblyTrace;
    const bool carryTrace = matrix->traceGeneration == matrix->pool.generation() && !trace.empty() &&
                            elements <= std::numeric_limits<std::uint32_t>::max();

    // ---- Row segments of the block ----
    std::vector<std::size_t> start;
    try {
        start.assign(std::size_t(rows) + 2, 0);
        matrix->rowLength.reserve(std::size_t(rows) + 1);
    } catch (const std::bad_alloc&) {
        return false;
    }
    bool inRange = true;
    matrix->pool.forEach([&](const SparseElement& e) {
        if (e.row < 1 || e.row > rows || e.column < 1 || e.column > columns)
            inRange = false;
        else
            ++start[std::size_t(e.row) + 1];
    });
    if (!inRange) return false;
    for (int i = 1; i <= rows + 1; ++i) start[std::size_t(i)] += start[std::size_t(i) - 1];

    // ---- Everything the move needs, before anything changes ----
    // The elements go back into the pool's first chunk when it has room for
    // them and is not much larger (storage kept from an earlier assembly of
    // the system, which its fill-ins will use again); else into a new block.
    const std::size_t kept = matrix->pool.firstChunkRoom();
    const bool inPlace = kept >= elements && kept / 4 <= elements;
    ElementBlock block;
    std::vector<std::size_t> fill;
    // (large-block storage: it is written at random places, which huge pages
    // keep within a few address translations)
    std::uint32_t* columnAt = nullptr;  // later: the block place of each place
    double* valueAt = nullptr;
    std::vector<std::uint64_t> keys;  // one row's sort keys
    std::vector<std::uint32_t> placeOfColumn;  // for the rows sorted through their columns' places
    try {
        std::size_t longest = 0;
        for (int i = 1; i <= rows; ++i) longest = std::max(longest, start[std::size_t(i) + 1] - start[std::size_t(i)]);
        keys.resize(longest);
        if (bucketRow(longest, columns)) placeOfColumn.assign(std::size_t(columns) + 1, noPlace);
        fill.assign(start.begin(), start.end());
        std::int32_t* columnRoom = nullptr;
        lender.lend(elements, &columnRoom, &valueAt);
        columnAt = reinterpret_cast<std::uint32_t*>(columnRoom);
        if (!inPlace) block = NewElementBlock(elements);  // untouched until the elements arrive
    } catch (const std::bad_alloc&) {
        return false;
    }

    // ---- Columns and values in row segments, allocation order; the trace to places ----
    matrix->pool.forEach([&](SparseElement& e) {
        const std::size_t at = fill[std::size_t(e.row)]++;
        columnAt[at] = std::uint32_t(e.column);
        valueAt[at] = e.value;
        if (carryTrace) holdNumber(&e.nextInRow, at);
    });
    if (carryTrace)
        for (SparseElement*& e : trace) holdNumber(&e, heldNumber(&e->nextInRow));

    // ---- The pool released, the elements made anew in the block ----
    // (adopting cannot fail here: the pool's vectors already hold a chunk)
    SparseElement* const base = inPlace ? matrix->pool.firstChunk() : block.get();
    if (inPlace)
        matrix->pool.keepFirstChunk(elements);
    else
        matrix->pool.adopt(std::move(block), elements);
    // Each row's places sorted by column; the element of place t goes to
    // block place p, which the copy's column slot of t keeps for the trace.
    std::uint32_t* placeInBlock = columnAt;
    for (int i = 1; i <= rows; ++i) {
        const std::size_t first = start[std::size_t(i)], length = start[std::size_t(i) + 1] - first;
        for (std::size_t t = 0; t < length; ++t) keys[t] = (std::uint64_t(columnAt[first + t]) << 32) | t;
        sortRowKeys(keys.data(), keys.data() + length, placeOfColumn.empty() ? nullptr : placeOfColumn.data(), columns);
        for (std::size_t p = 0; p < length; ++p) {
            const std::size_t t = first + (keys[p] & 0xffffffffu);
            base[first + p] = SparseElement{i, std::int32_t(keys[p] >> 32), valueAt[t], nullptr, nullptr};
            placeInBlock[t] = std::uint32_t(first + p);
        }
    }
    if (carryTrace) {
        for (SparseElement*& e : trace) e = base + placeInBlock[heldNumber(&e)];
        matrix->traceGeneration = matrix->pool.generation();
    }
    // The old storage.
    ReturnFreedMemory(elements * sizeof(SparseElement));

    // ---- Lists along the block ----
    // Each column ascends by the row list its elements were in (the former
    // rows right after a factorization), the rows by column.
    SparseElement** rowHeads = matrix->rowHeads.data();
    SparseElement** columnHeads = matrix->columnHeads.data();
    for (int j = 1; j <= columns; ++j) columnHeads[j] = nullptr;
    const int* rowOfList = matrix->rowListsRenamed ? matrix->rowOfList.data() : nullptr;
    for (int list = rows; list >= 1; --list) {
        const int r = rowOfList != nullptr ? rowOfList[list] : list;
        for (std::size_t t = start[std::size_t(r)]; t < start[std::size_t(r) + 1]; ++t) {
            SparseElement& e = base[t];
            e.nextInColumn = columnHeads[e.column];
            columnHeads[e.column] = &e;
        }
    }
    matrix->rowLength.assign(std::size_t(rows) + 1, 0);
    for (int i = 1; i <= rows; ++i) {
        const std::size_t first = start[std::size_t(i)], end = start[std::size_t(i) + 1];
        rowHeads[i] = first < end ? base + first : nullptr;
        for (std::size_t t = first; t < end; ++t) base[t].nextInRow = t + 1 < end ? base + t + 1 : nullptr;
        matrix->rowLength[std::size_t(i)] = std::uint32_t(end - first);
    }
    matrix->lookup.clear();
    matrix->linkedElements = elements;
    matrix->rowsCompact = true;
    return true;
}

// Copies the elements into one block in row order (each row's list contiguous,
// ascending column, as the row lists are about to be built) and links both list
// sets there, the column lists in their present order. Needs column lists that
// hold every element of the matrix with rows in 1..rows; false (nothing moved)
// when memory is short.
bool compactInRowOrder(SparseMatrixState* matrix, std::size_t elements) {
    const int rows = matrix->rows;
    const int columns = matrix->columns;
    SparseElement** rowHeads = matrix->rowHeads.data();
    SparseElement** columnHeads = matrix->columnHeads.data();
    ElementBlock block;
    std::vector<std::size_t> start;
    try {
        block = NewElementBlock(elements);
        start.assign(std::size_t(rows) + 2, 0);
        matrix->rowLength.reserve(std::size_t(rows) + 1);
    } catch (const std::bad_alloc&) {
        return false;
    }

    // Row segments of the block.
    for (int j = 1; j <= columns; ++j)
        for (const SparseElement* e = columnHeads[j]; e != nullptr; e = e->nextInColumn) ++start[std::size_t(e->row) + 1];
    for (int i = 1; i <= rows + 1; ++i) start[std::size_t(i)] += start[std::size_t(i) - 1];
    std::vector<std::size_t> fill(start.begin(), start.end());

    // Copy, columns ascending, so every segment ascends by column; the old
    // element's row link (no longer needed) remembers its copy.
    for (int j = 1; j <= columns; ++j)
        for (SparseElement* e = columnHeads[j]; e != nullptr; e = e->nextInColumn) {
            SparseElement* copy = &block[fill[std::size_t(e->row)]++];
            *copy = SparseElement{e->row, e->column, e->value, nullptr, nullptr};
            e->nextInRow = copy;
        }

    // Column lists in the order of the old ones.
    for (int j = 1; j <= columns; ++j) {
        SparseElement* previous = nullptr;
        for (SparseElement* e = columnHeads[j]; e != nullptr; e = e->nextInColumn) {
            SparseElement* copy = e->nextInRow;
            if (previous != nullptr)
                previous->nextInColumn = copy;
            else
                columnHeads[j] = copy;
            previous = copy;
        }
        if (previous != nullptr) previous->nextInColumn = nullptr;
    }

    // Row lists along the segments.
    for (int i = 1; i <= rows; ++i) {
        const std::size_t first = start[std::size_t(i)], end = start[std::size_t(i) + 1];
        rowHeads[i] = first < end ? &block[first] : nullptr;
        for (std::size_t t = first; t < end; ++t) block[t].nextInRow = t + 1 < end ? &block[t + 1] : nullptr;
    }
    matrix->rowLength.assign(std::size_t(rows) + 1, 0);
    for (int i = 1; i <= rows; ++i)
        matrix->rowLength[std::size_t(i)] = std::uint32_t(start[std::size_t(i) + 1] - start[std::size_t(i)]);
    matrix->pool.adopt(std::move(block), elements);
    matrix->lookup.clear();
    matrix->linkedElements = elements;
    matrix->rowsCompact = true;
    return true;
}

}  // namespace

// Rebuilds all column lists, then all row lists. On lists that agree with their
// elements this leaves rows in ascending column order and columns in ascending
// row order; right after OrderAndFactor it re-keys both by step number (rows
// then ascend by step column, which refactorization and solution rely on).
// When the lists hold every element, the elements move into one block in row
// order, so that the row walks of factorization and solution are sequential.
void Solver::SortElementLists(SparseMatrix* handle) {
    SparseMatrixState* const matrix = StateOf(handle);
    SaveKeptAssembledValues(matrix);
    const int rows = matrix->rows;
    const int columns = matrix->columns;
    SparseElement** rowHeads = matrix->rowHeads.data();
    SparseElement** columnHeads = matrix->columnHeads.data();
    matrix->diagonalsKnown = false;
    matrix->rowsCompact = false;
    bool compacted = false;
    try {
        if (!factorWork) factorWork.reset(new SparseFactorWork());
        compacted = compactFromPool(matrix, factorWork->activeStore);
        if (!factorWork->keepStores) factorWork->giveBack();
    } catch (const std::bad_alloc&) {
        // (the lists are sorted where they are)
    }
    matrix->rowListsRenamed = false;
    if (compacted) return;

    // Column lists from the rows, last row first.
    for (int j = 1; j <= columns; ++j) columnHeads[j] = nullptr;
    std::size_t elements = 0;
    bool rowsInRange = true;
    for (int i = rows; i >= 1; --i)
        for (SparseElement* e = rowHeads[i]; e != nullptr; e = e->nextInRow) {
            e->nextInColumn = columnHeads[e->column];
            columnHeads[e->column] = e;
            ++elements;
            if (e->row < 1 || e->row > rows) rowsInRange = false;
        }
    if (elements > 0 && elements == matrix->pool.size() && rowsInRange &&
        compactInRowOrder(matrix, elements))
        return;

    // Row lists from the columns, last column first.
    for (int i = 1; i <= rows; ++i) rowHeads[i] = nullptr;
    for (int j = columns; j >= 1; --j)
        for (SparseElement* e = columnHeads[j]; e != nullptr; e = e->nextInColumn) {
            e->nextInRow = rowHeads[e->row];
            rowHeads[e->row] = e;
        }
}
