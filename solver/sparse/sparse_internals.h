// The sparse package's own records, which only the package's files include:
// the element storage and its lookup, the factors' working form, the matrix
// with its bookkeeping (SparseMatrixState) and the working state of one
// OrderAndFactor. Everything here may change with the package; the other
// folders see sparse_matrix.h.
#ifndef SPARSE_INTERNALS_H
#define SPARSE_INTERNALS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

#include "sparse/sparse_matrix.h"


// Storage for elements that nothing initializes: whoever takes an element from
// it writes every field before anything reads one, so untouched pages stay
// unmapped and no zeroing pass runs.
struct ElementStorageRelease {
    void operator()(SparseElement* block) const noexcept;
};
using ElementBlock = std::unique_ptr<SparseElement[], ElementStorageRelease>;
// Room for `count` elements; throws std::bad_alloc.
ElementBlock NewElementBlock(std::size_t count);

// Sorts distinct keys ascending: short runs (the common rows) by insertion,
// longer ones by std::sort.
inline void SortDistinctKeys(std::uint64_t* first, std::uint64_t* last) {
    if (last - first < 2) return;  // (also an empty run, whose pointers may be null)
    if (last - first <= 24) {
        for (std::uint64_t* k = first + 1; k < last; ++k) {
            const std::uint64_t moved = *k;
            std::uint64_t* hole = k;
            while (hole > first && hole[-1] > moved) {
                *hole = hole[-1];
                --hole;
            }
            *hole = moved;
        }
        return;
    }
    std::sort(first, last);
}

// Uninitialised storage of the large-block kind for arrays of plain values,
// released as a whole.
struct LargeArrayRelease {
    void operator()(void* block) const noexcept;
};
template <class T>
using LargeArray = std::unique_ptr<T[], LargeArrayRelease>;
// Room for `count` values of T; throws std::bad_alloc.
void* NewLargeArrayStorage(std::size_t count, std::size_t size, std::size_t alignment);
template <class T>
LargeArray<T> NewLargeArray(std::size_t count) {
    return LargeArray<T>(static_cast<T*>(NewLargeArrayStorage(count, sizeof(T), alignof(T))));
}
// Gives `array` (room for *room values) room for at least `need`: storage too
// small goes before the new comes; the values are not kept. Throws
// std::bad_alloc (then the array is empty).
template <class T>
void KeepRoomFor(LargeArray<T>& array, std::size_t* room, std::size_t need) {
    if (need <= *room) return;
    array.reset();
    *room = 0;
    array = NewLargeArray<T>(need);
    *room = need;
}

// A growing array of plain values in large-block storage (huge pages once it
// reaches their size), for working stores that take megabytes and are reached
// at random: a std::vector's storage would be faulted in page by page and
// spread over thousands of address translations. Growth keeps the values
// below the size; new places are left uninitialised.
template <class T>
class LargeVector {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    T* data() { return items.get(); }
    const T* data() const { return items.get(); }
    T* begin() { return items.get(); }
    T& operator[](std::size_t i) { return items[i]; }
    const T& operator[](std::size_t i) const { return items[i]; }
    std::size_t size() const { return count; }
    std::size_t capacity() const { return room; }
    void clear() { count = 0; }
    // Empties it with room for at least n values; storage too small is given
    // up before the new room is taken, so the two are never held together.
    // Throws std::bad_alloc.
    void clearFor(std::size_t n) {
        count = 0;
        if (n <= room) return;
        items.reset();
        room = 0;
        reserve(n);
    }
    // Throws std::bad_alloc.
    void reserve(std::size_t n) {
        if (n <= room) return;
        LargeArray<T> grown = NewLargeArray<T>(n);
        if (count != 0) std::memcpy(static_cast<void*>(grown.get()), items.get(), count * sizeof(T));
        items = std::move(grown);
        room = n;
    }
    // Beyond the capacity it at least doubles; throws std::bad_alloc.
    void resize(std::size_t n) {
        if (n > room) reserve(std::max(n, 2 * room));
        count = n;
    }

private:
    LargeArray<T> items;
    std::size_t count = 0;
    std::size_t room = 0;
};

// Element storage of one matrix: elements live in chunks and are released all
// at once. SortElementLists may move the elements into one block in row order
// (element pointers do not survive it); nothing else moves them.
class SparseElementPool {
public:
    // `generation` is the counter the pool changes (the matrix's storageGeneration).
    explicit SparseElementPool(std::uint64_t& generation) : storageGeneration(&generation) {}
    // An element whose fields the caller must all set; throws std::bad_alloc
    // when memory is exhausted.
    SparseElement* allocate() {
        if (usedInLast == lastSize) [[unlikely]] addChunk();
        ++count;
        return &chunks.back()[usedInLast++];
    }
    // Releases every element.
    void clear();
    // Releases every element but keeps the storage of the largest chunk as
    // the pool's only one, for the elements to come (a reassembly of the same
    // system and its fill-ins take it again instead of fresh pages).
    void reset();
    // The first chunk's storage and size (null and 0 for an empty pool).
    SparseElement* firstChunk() { return chunks.empty() ? nullptr : chunks.front().get(); }
    std::size_t firstChunkRoom() const { return chunks.empty() ? 0 : chunkSizes.front(); }
    // Releases every element and every chunk but the first, which then holds
    // `used` elements (at most its size), all in use.
    void keepFirstChunk(std::size_t used);
    // Releases every element and takes `block` (count elements, all in use) as
    // the only storage.
    void adopt(ElementBlock block, std::size_t blockCount);
    std::size_t size() const { return count; }
    std::size_t bytes() const { return capacity * sizeof(SparseElement); }
    // Changes whenever storage is released (clear, adopt): an element pointer
    // taken under one generation is valid while the generation stays.
    std::uint64_t generation() const { return *storageGeneration; }
    // Calls visit(element) for every element in allocation order.
    template <class Visit>
    void forEach(Visit&& visit) {
        for (std::size_t k = 0; k < chunks.size(); ++k) {
            const std::size_t used = k + 1 == chunks.size() ? usedInLast : chunkSizes[k];
            SparseElement* chunk = chunks[k].get();
            for (std::size_t t = 0; t < used; ++t) visit(chunk[t]);
        }
    }

private:
    // A new last chunk, twice as large as the one before (up to a ceiling).
    void addChunk();
    std::vector<ElementBlock> chunks;
    std::vector<std::size_t> chunkSizes;
    std::size_t usedInLast = 0;
    std::size_t lastSize = 0;
    std::size_t count = 0;
    std::size_t capacity = 0;
    std::uint64_t* storageGeneration;
};

// Exact (row, column) -> element lookup for assembly. It mirrors the stored
// row and column fields and is rebuilt when they are renumbered or exchanged.
class SparseElementLookup {
public:
    SparseElement* find(std::int32_t row, std::int32_t column) const;
    // Adds an element known to be absent; throws std::bad_alloc.
    void insert(SparseElement* element);
    // Sizes the table for `elements` entries (a hint; throws std::bad_alloc).
    void reserve(std::size_t elements);
    void clear();
    bool valid = false;
    std::size_t bytes() const { return slots.size() * sizeof(Slot); }
    // While not valid, the table may still hold every element of some rows:
    // those marked here (clear drops the marks).
    bool holdsRow(std::int32_t row) const {
        return valid || (std::size_t(row) < rowsHeld.size() && rowsHeld[std::size_t(row)] != 0);
    }
    void markRowHeld(std::int32_t row);

private:
    // The key is kept beside the element, so a probe reads the table only.
    struct Slot {
        std::int32_t row;
        std::int32_t column;
        SparseElement* element;  // null = empty
    };
    void grow(std::size_t size);
    std::vector<Slot> slots;  // power-of-two size
    std::size_t used = 0;
    std::vector<std::uint8_t> rowsHeld;
};

// The factors as refactorization and solution work on them: per step row its
// lower part, its pivot and its upper part, each part in ascending column order
// as 32-bit columns and values, the parts of all rows one after another in two
// arrays of their own. Made from compact rows together with the diagonals and
// dropped with them, so it always has the structure of the elements; the
// values are those of the last factorization.
struct SparseFactorForm {
    bool built = false;
    // The values are the factors of the last factorization or refactorization
    // (false after a refactorization stopped at a negligible pivot, which
    // leaves them in the elements, partly refactored).
    bool valuesCurrent = false;
    // A refactorization that went through leaves its factors here alone: the
    // elements keep the values assembled for it (StoreFactorsInElements
    // gives them the factors).
    bool elementsBehind = false;
    // Row i's lower part: positions lowerStart[i] .. lowerStart[i+1]-1; the same
    // for the upper part.
    std::vector<std::uint32_t> lowerStart;
    std::vector<std::int32_t> lowerColumn;
    std::vector<double> lowerValue;
    std::vector<std::uint32_t> upperStart;
    std::vector<std::int32_t> upperColumn;
    std::vector<double> upperValue;
    std::vector<double> pivot;  // the stored (reciprocal) pivot of each row
    // 1 for step k when row k's upper part is column k+1 followed by the
    // columns of row k+1's upper part (the two rows of one bus, most often).
    std::vector<std::uint8_t> pairedWithNext;
    // The trailing steps first..n, when their rows and columns are dense
    // enough, also held as dense arrays (0 = no such block). Every step of
    // the block has its upper part in it; its lower part is the entries from
    // position blockLowerStart[i - first] on.
    int denseFirst = 0;
    int denseOrder = 0;
    // Row-major: denseUpper[(i - first) * order + (j - first)] = U(i, j) for
    // j > i, 0 where the structure holds no entry.
    std::vector<double> denseUpper;
    // Column-major lower part: denseLower[(k - first) * order + (i - first)]
    // = L(i, k) for i > k, 0 where the structure holds no entry.
    std::vector<double> denseLower;
    std::vector<std::uint32_t> blockLowerStart;
    // Refactorization's working rows of the block (row-major like
    // denseUpper) and whether each row's entries in the block hold no -0.
    std::vector<double> denseWork;
    std::vector<std::uint8_t> plainRow;
    // Whether each row's upper part in denseUpper holds finite values only.
    std::vector<std::uint8_t> upperFinite;
    // The block's rows in groups of groupRows from its first on, which the
    // rows before the block eliminate together, each row in a lane of
    // laneWork (column c of lane r at c * groupRows + r, kept +0 between
    // uses): per group the ascending union of its rows' lower columns
    // before the block, groupColumn[groupStart[g] .. groupStart[g + 1] - 1].
    int groupRows = 0;
    std::vector<std::uint32_t> groupStart;
    std::vector<std::int32_t> groupColumn;
    std::vector<double> laneWork;
    // Per step before the block, whether its upper part holds finite values
    // only (set by each refactorization).
    std::vector<std::uint8_t> stepUpperFinite;
    // Per four upper rows of the block k .. k+3 (k = first + 4g), the column
    // stretches from k+4 on where they hold entries:
    // fourRowRuns[fourRowRunStart[g] .. fourRowRunStart[g + 1] - 1].
    struct ColumnRun {
        std::size_t from;
        std::size_t to;
    };
    std::vector<std::uint32_t> fourRowRunStart;
    std::vector<ColumnRun> fourRowRuns;
    void clear() { *this = SparseFactorForm(); }
    // Not built any more: the arrays emptied, their storage kept for the
    // next build (which gives back what is far beyond its need).
    void drop() {
        built = false;
        valuesCurrent = false;
        elementsBehind = false;
        denseFirst = denseOrder = 0;
        lowerStart.clear();
        lowerColumn.clear();
        lowerValue.clear();
        upperStart.clear();
        upperColumn.clear();
        upperValue.clear();
        pivot.clear();
        pairedWithNext.clear();
        denseUpper.clear();
        denseLower.clear();
        blockLowerStart.clear();
        denseWork.clear();
        plainRow.clear();
        upperFinite.clear();
        groupRows = 0;
        groupStart.clear();
        groupColumn.clear();
        laneWork.clear();
        stepUpperFinite.clear();
        fourRowRunStart.clear();
        fourRowRuns.clear();
    }
};

// Empties v, giving its storage back when it has room for more than twice
// `need` values and 64 KB beyond it.
template <class T>
void EmptyFor(std::vector<T>& v, std::size_t need) {
    if (v.capacity() / 2 > need && (v.capacity() - need) * sizeof(T) >= (std::size_t{64} << 10))
        std::vector<T>().swap(v);
    else
        v.clear();
}

// Eliminates the row held in `work` by the finished rows lowerColumn[from..end-1]
// of the working form, in ascending order: each row's upper part is subtracted,
// scaled by the row's work entry, which then becomes its multiplier.
// Refactorization and the rows of a dense trailing block share it, so both
// make the same operations in the same order. Two rows k and k+1 marked in
// `paired` (row k's upper part is k+1 and then row k+1's columns) that follow
// each other in the list go through row k+1's columns once: k's update of
// column k+1 gives k+1's multiplier source, then each column takes k's
// product and k+1's in turn, as the two passes one after the other would.
inline void EliminateByFinishedRows(double* work, const std::int32_t* lowerColumn, std::uint32_t from,
                                    std::uint32_t end, const std::uint32_t* upperStart,
                                    const std::int32_t* upperColumn, const double* upperValue,
                                    const double* pivots, const std::uint8_t* paired) {
    for (std::uint32_t t = from; t < end; ++t) {
        const int k = lowerColumn[t];
        const double multiplierSource = work[k];
        const std::uint32_t kEnd = upperStart[k + 1];
        std::uint32_t u = upperStart[k];
        if (paired[k] && t + 1 < end && lowerColumn[t + 1] == k + 1) {
            work[k + 1] = work[k + 1] - multiplierSource * upperValue[u];
            const double nextSource = work[k + 1];
            const double* first = upperValue + u + 1;
            const std::uint32_t nextStart = kEnd, nextEnd = upperStart[k + 2];
            const std::int32_t* column = upperColumn + nextStart;
            const double* second = upperValue + nextStart;
            const std::uint32_t count = nextEnd - nextStart;
            std::uint32_t j = 0;
            for (; j + 2 <= count; j += 2) {
                const std::int32_t c0 = column[j], c1 = column[j + 1];
                work[c0] = (work[c0] - multiplierSource * first[j]) - nextSource * second[j];
                work[c1] = (work[c1] - multiplierSource * first[j + 1]) - nextSource * second[j + 1];
            }
            if (j < count) work[column[j]] = (work[column[j]] - multiplierSource * first[j]) - nextSource * second[j];
            work[k] = work[k] * pivots[k];
            work[k + 1] = work[k + 1] * pivots[k + 1];
            ++t;
            continue;
        }
        for (; u + 2 <= kEnd; u += 2) {
            const std::int32_t c0 = upperColumn[u], c1 = upperColumn[u + 1];
            const double v0 = upperValue[u], v1 = upperValue[u + 1];
            work[c0] = work[c0] - multiplierSource * v0;
            work[c1] = work[c1] - multiplierSource * v1;
        }
        if (u < kEnd) work[upperColumn[u]] = work[upperColumn[u]] - multiplierSource * upperValue[u];
        work[k] = work[k] * pivots[k];
    }
}

// The dense trailing block of a built form (sparse_dense_tail.cpp).
// Chooses the block: the trailing steps, at least `minimumOrder` of them,
// where the work saved is largest when a multiply-subtract over the dense
// arrays costs `costRatio` times one of the sparse walk (the dense walk also
// runs over the block's zeros) and each position of the square block costs
// `overhead` (filling and storing the dense rows); takes the form's values.
// Leaves no block when nothing is saved or memory does not suffice. The
// block's rows are eliminated by the rows before it in groups of as many as
// the processor's widest lanes hold, at most groupRows (0: no bound).
void BuildDenseTail(SparseFactorForm& form, int order, int minimumOrder, double costRatio, double overhead,
                    int groupRows);
// Copies the form's values of the block's rows into the dense arrays.
void LoadDenseTailValues(SparseFactorForm& form);
// After step row i of the block is finished in the form: its upper and lower
// parts into the dense arrays.
void StoreDenseTailRow(SparseFactorForm& form, int i);
// A value the dense walk must not meet (see sparse_dense_tail.cpp).
bool IsMinusZero(double v);
// Refactorization of the block's rows, once the rows before it are
// refactored: first each row eliminated by the rows before the block, then
// the block in step order over the dense arrays, four rows at a time (the
// same operations on every entry the structure holds, in the same order, as
// the sparse walk). Each finished row goes to the form; the row whose pivot
// is negligible (stored unscaled, the later rows left as they were), 0 when
// none is; *reciprocal is the reciprocal pivot of the last row finished.
int RefactorDenseTail(SparseFactorForm& form, SparseElement* const* heads, const std::uint32_t* length, double* work,
                      double* reciprocal);
// After a refactorization that went through, its factors into the elements
// as well (sparse_refactor.cpp; nothing when they hold them already).
struct SparseMatrixState;
void StoreFactorsInElements(SparseMatrixState* matrix);
// Forward substitution of the block's steps, once the lower entries outside
// the block are applied to `work`: column by column over the dense lower
// part.
void ForwardSubstituteDenseTail(const SparseFactorForm& form, double* work);

// The matrix as the package holds it: the part the other folders see and the
// bookkeeping no caller reads or writes. Every SparseMatrix is one
// (NewSparseMatrix makes them), so StateOf reaches it from the matrix.
struct SparseMatrixState final : SparseMatrix {
    SparseMatrixState(int order, int capacity) : SparseMatrix(order, capacity) {}

    SparseElementPool pool{storageGeneration};
    SparseElementLookup lookup;
    bool factored = false;          // the elements carry the steps of a factorization
    bool structureChanged = false;  // an element was created after that factorization
    // The diagonal element of each row, known while no list or element changed
    // since it was found (refactorization and solution use it).
    std::vector<SparseElement*> diagonal;
    bool diagonalsKnown = false;
    // While set, row list i is rowLength[i] consecutive elements from
    // rowHeads[i] in ascending column order (as SortElementLists leaves it).
    std::vector<std::uint32_t> rowLength;
    bool rowsCompact = false;
    // rowsCompact, and rowLength covers the present order (a caller may raise it).
    bool compactRows() const { return rowsCompact && rowLength.size() > std::size_t(rows); }
    // Elements the package itself created and linked into both their lists
    // since the last clear or compaction (when it equals pool.size(), every
    // element of the pool is in the lists).
    std::size_t linkedElements = 0;
    // Set by OrderAndFactor, which renumbers the elements but leaves them in
    // the lists of their former rows: row list i then holds the elements whose
    // row is rowOfList[i]. Cleared by every change of the lists.
    std::vector<int> rowOfList;
    bool rowListsRenamed = false;
    // The factors' working form, valid while the diagonals are known.
    SparseFactorForm factors;
    // The working form's dense trailing block: its least order, the cost of
    // a multiply-subtract over its dense arrays and of each of its positions
    // relative to a multiply-subtract of the sparse walk (see BuildDenseTail).
    int denseTailMinimumOrder = 64;
    double denseTailCostRatio = 0.25;
    double denseTailOverhead = 1.0;
    // The most rows of the block eliminated side by side (0: the lanes' width).
    int denseTailGroupRows = 0;
    // OrderAndFactor works on the active submatrix (unpivoted rows and
    // columns) as a dense array from the first step where it has at most
    // densePhaseMaximumRows rows and densePhaseMaximumEntries positions, at
    // least densePhaseMinimumRows rows, and at least densePhaseDensity of its
    // positions hold an element (see sparse_dense_phase.cpp).
    double densePhaseDensity = 0.08;
    int densePhaseMinimumRows = 300;
    int densePhaseMaximumRows = 1 << 30;
    std::size_t densePhaseMaximumEntries = std::size_t{1} << 20;
    // The step at which the last OrderAndFactor first began a dense phase (0 = none).
    int densePhaseStep = 0;
    // Every AddToElement call since the last restart is in the trace before
    // the cursor (the trace had room for all of them).
    bool traceComplete = true;
    // The nonzero values KeepAssembledValues copied along the compact rows
    // with their places (while assembledKept), for the elements of the
    // storage generation and count it saw, and the column it was asked for.
    struct AssembledValue {
        std::int32_t row;
        std::int32_t column;
        double value;
    };
    std::vector<AssembledValue> assembledValues;
    std::vector<ColumnValue> assembledColumn;
    std::uint64_t assembledGeneration = 0;
    std::size_t assembledCount = 0;
    bool assembledKept = false;
    // The kept values are still those of the elements (not copied yet).
    bool assembledInElements = false;
};
inline SparseMatrixState* StateOf(SparseMatrix* matrix) { return static_cast<SparseMatrixState*>(matrix); }
inline const SparseMatrixState* StateOf(const SparseMatrix* matrix) {
    return static_cast<const SparseMatrixState*>(matrix);
}
// Copies the values KeepAssembledValues left in the elements, before
// anything writes over them (sparse_assembly.cpp; nothing when none are left
// there).
void SaveKeptAssembledValues(SparseMatrixState* matrix);


// Places for the segments of a store whose segments move to new room when
// full. A room handed back is kept by its size class (the sizes 4, 6, 8, 12,
// 16, 24, ...: powers of two and one and a half times them) and taken again
// by the next request it is large enough for; otherwise a request takes room
// at the end, and the owner moves its live segments to the front when at
// least half of the places below the end are free. So the store holds about
// what its live segments need instead of every room they ever had.
class SegmentRooms {
public:
    static constexpr std::size_t none = std::size_t(-1);
    // A room handed back of at least *size places (at most 2^31): its first
    // place, and in *size the places it has; `none` when there is none.
    std::size_t takeFree(std::uint32_t* size);
    // Room of `size` places at the end: its first place.
    std::size_t takeAtEnd(std::uint32_t size) {
        const std::size_t start = used;
        used += size;
        return start;
    }
    // Hands back the room of `size` places from `start`. Throws std::bad_alloc.
    void give(std::size_t start, std::uint32_t size);
    // The end of the rooms taken so far, and the places handed back below it.
    std::size_t end() const { return used; }
    std::size_t freePlaces() const { return freeCount; }
    // Forgets the rooms handed back; the owner has laid out its rooms up to `end`.
    void restart(std::size_t end);

private:
    struct Room {
        std::size_t start;
        std::uint32_t size;
    };
    std::vector<std::vector<Room>> free;  // by the largest class size a room holds
    std::size_t used = 0;
    std::size_t freeCount = 0;
};

// Working state of OrderAndFactor: set up when it starts; when it ends (also
// on its failure return) its state is dropped, and the storage of its large
// stores kept for the next one (and lent to SortElementLists in between), so
// that the orderings of one run take the same pages again instead of fresh
// ones. Indexed by row, column or degree.
struct SparseFactorWork {
    // Columns longer than this never win the pivot choice's second pass.
    static constexpr int columnCountCeiling = 1001;
    std::vector<int> degree;         // unpivoted elements of each row
    std::vector<int> nextInBucket;   // degree-bucket links, 0 = none
    std::vector<int> prevInBucket;
    std::vector<int> bucketOf;       // bucket a row is in, -1 = none
    std::vector<int> bucketHead;     // first row of each degree, 0 = empty
    std::vector<int> columnCount;    // length of each column list
    // Scatter of the pivot row at hand: column -> 1 + its place in pivotColumns.
    std::vector<std::uint32_t> entryAt;
    // Per place in pivotColumns, 1 + the entry of the target row at hand in its
    // active segment that lies in that column (0 = none).
    std::vector<std::uint32_t> pivotMatch;
    // Per row, its elements that may still be in unpivoted columns, with their
    // columns and present values (in no particular order; elements of pivoted
    // columns are dropped as met): a segment of activeStore that moves to
    // other room (activeRooms) when it is full and is given up when its row
    // is pivoted. While a row is eliminated its values live here; they
    // are copied to the elements before anything reads the row's elements.
    // `order` follows the row list: an entry listed earlier has a smaller
    // one (the elements listed at the start count up from 0 in each row; each
    // fill-in, created at the head of its row, takes -1, -2, ... in turn).
    // The four fields lie in arrays of their own, so that the walk of a target
    // row, which reads its columns only, streams four bytes an entry. Made
    // without values (the store grows by whole segments, and only the entries
    // below a segment's count are ever read).
    class ActiveStore {
    public:
        std::int32_t* column() { return columns.data(); }
        std::int32_t* order() { return orders.data(); }
        SparseElement** element() { return elements.data(); }
        double* value() { return values.data(); }
        const std::int32_t* column() const { return columns.data(); }
        const std::int32_t* order() const { return orders.data(); }
        SparseElement* const* element() const { return elements.data(); }
        const double* value() const { return values.data(); }
        std::size_t size() const { return columns.size(); }
        // (the four may have different room: the sort borrows two of them)
        std::size_t capacity() const {
            return std::min({columns.capacity(), orders.capacity(), elements.capacity(), values.capacity()});
        }
        void clear() {
            columns.clear();
            orders.clear();
            elements.clear();
            values.clear();
        }
        // Emptied with room for n entries; throws std::bad_alloc.
        void clearFor(std::size_t n) {
            columns.clearFor(n);
            orders.clearFor(n);
            elements.clearFor(n);
            values.clearFor(n);
        }
        // The bytes of its storage.
        std::size_t bytes() const {
            return columns.capacity() * sizeof(std::int32_t) + orders.capacity() * sizeof(std::int32_t) +
                   elements.capacity() * sizeof(SparseElement*) + values.capacity() * sizeof(double);
        }
        // Between factorizations, the storage of the columns and the values
        // lent as n places of each (for the copy SortElementLists makes); the
        // store is empty afterwards. Throws std::bad_alloc.
        void lend(std::size_t n, std::int32_t** columnRoom, double** valueRoom) {
            columns.clearFor(n);
            values.clearFor(n);
            *columnRoom = columns.data();
            *valueRoom = values.data();
        }
        // Throws std::bad_alloc.
        void reserve(std::size_t n);
        // Beyond the capacity it at least doubles; throws std::bad_alloc.
        void resize(std::size_t n) {
            if (n > capacity()) reserve(std::max(n, 2 * capacity()));
            columns.resize(n);
            orders.resize(n);
            elements.resize(n);
            values.resize(n);
        }
        void set(std::size_t at, std::int32_t c, std::int32_t o, SparseElement* e, double v) {
            columns[at] = c;
            orders[at] = o;
            elements[at] = e;
            values[at] = v;
        }
        // Entries from..from+count-1 to to..to+count-1 (the ranges may overlap).
        void move(std::size_t from, std::size_t count, std::size_t to) {
            if (count == 0 || from == to) return;
            std::memmove(columns.data() + to, columns.data() + from, count * sizeof(std::int32_t));
            std::memmove(orders.data() + to, orders.data() + from, count * sizeof(std::int32_t));
            std::memmove(static_cast<void*>(elements.data() + to), elements.data() + from, count * sizeof(SparseElement*));
            std::memmove(values.data() + to, values.data() + from, count * sizeof(double));
        }

    private:
        LargeVector<std::int32_t> columns;
        LargeVector<std::int32_t> orders;
        LargeVector<SparseElement*> elements;
        LargeVector<double> values;
    };
    ActiveStore activeStore;
    std::vector<std::size_t> activeStart;
    std::vector<std::uint32_t> activeCount;
    std::vector<std::uint32_t> activeCapacity;
    SegmentRooms activeRooms;
    void appendActive(int row, std::int32_t column, SparseElement* element, double value, std::int32_t order = 0);
    // Gives up row's segment (it holds nothing afterwards).
    void releaseActive(int row);
    // Moves the segments in use to the front of the store, in their order.
    void compactActive();
    // The elements of each step's pivot row in the columns unpivoted when it
    // was pivoted (the pivot among them), which ScaleFactors scales: from
    // pivotedStart[k], pivotedCount[k] of them (none for a row walked along
    // its list, one with its own index).
    LargeVector<SparseElement*> pivotedElements;
    std::vector<std::size_t> pivotedStart;
    std::vector<std::uint32_t> pivotedCount;
    // Puts the segment of `row`, pivoted at `step`, into pivotedElements and
    // gives it up. Throws std::bad_alloc.
    void keepPivotedRow(int row, int step);
    // The same for an element of a row of the dense phase, one at a time.
    void keepPivotedElement(int step, SparseElement* element);
    // The order the next fill-in takes, and whether the orders of the active
    // entries still follow the lists (the dense phase makes its rows'
    // segments again without them).
    std::int32_t nextFillOrder = -1;
    bool activeInListOrder = true;
    // Takes an order for a fill-in at the head of a row list.
    std::int32_t takeFillOrder() {
        if (nextFillOrder == std::numeric_limits<std::int32_t>::min()) {
            activeInListOrder = false;
            return nextFillOrder;
        }
        return nextFillOrder--;
    }
    // Copies the active values of `row` to their elements.
    void storeActiveValues(int row);
    // The same for every row not pivoted (rowStep 0): a pivoted row's elements
    // took their values when it was chosen, and they do not change after.
    void storeUnpivotedActiveValues(const int* rowStep);
    std::vector<std::int32_t> pivotColumns;  // unpivoted columns of the pivot row, list order
    std::vector<double> pivotValues;
    std::vector<std::uint64_t> pivotOrderKeys;  // the pivot row's list orders and places, sorted
    std::vector<std::unique_ptr<SparseElement*[]>> longRowIndex;  // column -> element, long rows
    std::vector<int> longRowSlot;    // row -> 1 + index into longRowIndex, 0 = none
    std::size_t longRowEntries = 0;  // pointers held by longRowIndex
    std::vector<SparseElement*> pivotOfStep;  // the pivot element of each step
    // Per column, the rows of its list when the factorization started, in
    // list order (assembledRows from assembledStart[j]): that part of the list
    // never changes. The rows of the fill-ins created in each column since,
    // in order of creation: a segment of columnRows that moves to other room
    // (columnRooms) when full and is given up when its column is pivoted (the
    // store is left uninitialised beyond the segments' counts). The
    // column's list holds these fill-ins in reverse order, then the first part.
    std::vector<std::uint32_t> assembledStart;
    LargeArray<std::int32_t> assembledRows;
    std::size_t assembledRowsRoom = 0;
    LargeArray<std::int32_t> columnRows;
    std::size_t columnRowsSize = 0;
    std::vector<std::size_t> columnRowStart;
    std::vector<std::uint32_t> columnRowCount;
    std::vector<std::uint32_t> columnRowCapacity;
    SegmentRooms columnRooms;
    // Sizes the store for `size` entries (none in use); throws std::bad_alloc.
    void reserveColumnRows(std::size_t size);
    void appendColumnRow(int column, int row) {
        const std::size_t j = std::size_t(column);
        if (columnRowCount[j] == columnRowCapacity[j]) moveColumnRows(j);
        columnRows[columnRowStart[j] + columnRowCount[j]++] = row;
    }
    // Moves column j's full segment to room twice as large.
    void moveColumnRows(std::size_t j);
    // Gives up column j's segment once the column is pivoted.
    void releaseColumnRows(int column);
    // Moves the segments in use to the front of the store, in their order.
    void compactColumnRows();
    // The unpivoted rows of column j's list, in list order, into targets.
    void gatherColumnRows(int column, const int* rowStep) {
        targets.clear();
        const std::int32_t* rows = columnRows.get() + columnRowStart[std::size_t(column)];
        for (std::uint32_t t = columnRowCount[std::size_t(column)]; t-- > 0;)
            if (rowStep[rows[t]] == 0) targets.push_back(rows[t]);
        for (std::uint32_t t = assembledStart[std::size_t(column)]; t < assembledStart[std::size_t(column) + 1]; ++t)
            if (rowStep[assembledRows[t]] == 0) targets.push_back(assembledRows[t]);
    }
    // Unpivoted rows with an element in the last eliminated column, in the
    // column's list order (the list does not change while its rows are
    // eliminated).
    std::vector<int> targets;
    int targetsColumn = 0;
    bool poolInLists = false;  // every element of the pool was in rows 1..order at the start
    SparseElement* candidate = nullptr;       // pivot candidate of the present try
    // Elements of unpivoted rows in unpivoted columns (kept by the sparse steps).
    std::size_t activeEntries = 0;
    // The dense phase: the active submatrix as of its start, one row of
    // `stride` values per unpivoted row of then. The active columns sit at
    // positions 0 .. span-1 in ascending order of their columns, among the
    // places of columns pivoted since (holes, squeezed out now and then);
    // positions without an element hold +0. While it runs, the values of
    // active rows in active columns live here only; every other element holds
    // its value, and every fill-in is created in the lists at once.
    struct DensePhase {
        bool active = false;
        std::size_t stride = 0;                 // shrinks with the span when holes are squeezed out
        int span = 0;
        int holes = 0;
        LargeArray<double> values;
        LargeArray<std::uint8_t> present;       // 1 = the position holds an element
        // The element of each dense row and column, by the column's place at
        // the start (columnIndex), which does not move.
        LargeArray<SparseElement*> elements;
        std::size_t elementStride = 0;
        std::vector<int> localOf;               // row -> its dense row, -1 = none
        std::vector<int> rowOf;                 // dense row -> row
        std::vector<int> position;              // column -> its position, -1 = not active
        std::vector<int> columnAt;              // position -> column, 0 = a hole
        std::vector<int> columnIndex;           // column -> its place at the start
        std::vector<int> activeRows;            // dense rows not pivoted yet, any order
        std::vector<int> slotOf;                // dense row -> its place in activeRows
        std::vector<int> length;                // elements of each dense row in active columns
        // The columns of each dense row's elements in active columns (and some
        // pivoted since), in reverse list order.
        std::vector<std::vector<std::int32_t>> rowColumns;
        std::vector<double> pivotPlus;          // the pivot row over the span, +0 where it has no element
        std::vector<double> pivotMinus;         // the same with -0
        std::vector<std::uint8_t> pivotMask;    // 1 at the pivot row's positions
        std::vector<std::uint32_t> pivotPlace;  // position -> its place in the pivot row's list
        std::vector<int> pivotPositions;        // positions of the pivot row's elements, list order
        std::vector<double> multipliers;        // of the targets, in their order
        std::vector<std::uint32_t> missing;     // places in the pivot row where a target has no element
    };
    DensePhase dense;
    int rowsInBuckets = 0;
    int lowestBucket = 0;
    int step = 0;
    int blockFirstRow = 0;
    int blockLastRow = 0;
    int columnBlock = 1;
    int columnLimit = 0;
    double candidateMagnitude = 0.0;
    double candidateValue = 0.0;
    double threshold = 0.0;
    // The order of the last factorization ended, and whether the stores'
    // storage is kept (from the second factorization of one order on: a run
    // that factors once, or factors a larger system at its end, holds no
    // storage beside what comes after).
    int lastOrder = 0;
    bool keepStores = false;
    // Ends a factorization of `order`: every state as new, the large stores'
    // storage kept for the next (when keepStores) or given back.
    void release(int order);
    // Gives every store's storage back.
    void giveBack();
};

#endif
