// Storage of the sparse package: the element pool, the exact position lookup,
// the matrix and vector records and the element constructor.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "storage/large_blocks.h"
#include "solver.h"
#include "sparse/sparse_internals.h"

namespace {
// Gives sparse elements fixed addresses and gives the factorization growable segments to eliminate
// in. Elements live in pool chunks that stay put when another is added, so the lists and the hash
// lookup hold plain pointers. During elimination the active rows and columns are segments of
// shared arrays, each known by start, count and capacity. A full segment moves to a larger room,
// from the free rooms first, else at the end, after compaction if the array would overflow while
// at least half of it is free. Pivoted rows are copied out and their rooms reused.
constexpr std::size_t firstChunkSize = 1024;
constexpr std::size_t largestChunkSize = std::size_t{1} << 20;

// Mixes a (row, column) pair into a slot number of a power-of-two table.
inline std::size_t slotOf(std::int32_t row, std::int32_t column, std::size_t mask) {
    // The 32-bit casts stop a negative column from sign-extending into the row half; row 2, column
    // 3 gives 0x0000000200000003.
    std::uint64_t key = (std::uint64_t(std::uint32_t(row)) << 32) | std::uint32_t(column);
    key ^= key >> 31;
    key *= 0x9E3779B97F4A7C15ull;
    key ^= key >> 29;
    // The mask is the table size less one, which works only for powers of two; 64 slots use mask
    // 63.
    return std::size_t(key) & mask;
}
}  // namespace

void ElementStorageRelease::operator()(SparseElement* block) const noexcept { ReleaseLargeBlock(block); }

void LargeArrayRelease::operator()(void* block) const noexcept { ReleaseLargeBlock(block); }

void* NewLargeArrayStorage(std::size_t count, std::size_t size, std::size_t alignment) {
    // Tests by division because the product itself could wrap; size must not be 0.
    if (count > std::size_t(-1) / size) throw std::bad_alloc();
    return AllocateLargeBlock(std::max<std::size_t>(count * size, 1), alignment);
}

// The block is raw storage with no field set, so whoever takes an element from it must fill every
// field, as NewElement does.
ElementBlock NewElementBlock(std::size_t count) {
    if (count > std::size_t(-1) / sizeof(SparseElement)) throw std::bad_alloc();
    return ElementBlock(static_cast<SparseElement*>(AllocateLargeBlock(count * sizeof(SparseElement), alignof(SparseElement))));
}

// (an empty pool has usedInLast == lastSize == 0)
void SparseElementPool::addChunk() {
    // Chunks hold 1024, 2048, 4096 and so on up to 1048576 elements; after reset or adopt the
    // doubling goes on from the kept block's size.
    std::size_t size = chunks.empty() ? firstChunkSize : std::min(lastSize * 2, largestChunkSize);
    // Room for the size is made first, so a failed allocation below leaves chunks and chunkSizes
    // equally long.
    chunkSizes.reserve(chunks.size() + 1);
    chunks.push_back(NewElementBlock(size));
    chunkSizes.push_back(size);
    lastSize = size;
    usedInLast = 0;
    capacity += size;
}

void SparseElementPool::clear() {
    const std::size_t released = bytes();
    // Raised wherever the pool drops chunks, here and in reset, keepFirstChunk and adopt, because
    // element pointers obtained before may now dangle; addChunk leaves it alone.
    ++*storageGeneration;
    chunks.clear();
    chunkSizes.clear();
    usedInLast = lastSize = count = capacity = 0;
    ReturnFreedMemory(released);
}

// Empties the pool but keeps its largest chunk for the next fill: of chunks of 1024, 2048 and 4096
// elements the last stays and the room of 3072 is released.
void SparseElementPool::reset() {
    ++*storageGeneration;
    if (chunks.empty()) return;
    std::size_t largest = 0;
    for (std::size_t k = 1; k < chunks.size(); ++k)
        if (chunkSizes[k] > chunkSizes[largest]) largest = k;
    const std::size_t released = bytes() - chunkSizes[largest] * sizeof(SparseElement);
    // Must be moved out before the vector is cleared, or it would be freed with the others.
    ElementBlock kept = std::move(chunks[largest]);
    const std::size_t keptSize = chunkSizes[largest];
    chunks.clear();
    chunkSizes.clear();
    chunks.push_back(std::move(kept));  // (the vectors keep their room: no allocation)
    chunkSizes.push_back(keptSize);
    usedInLast = count = 0;
    lastSize = capacity = keptSize;
    ReturnFreedMemory(released);
}

// Needs at least one chunk, with all elements still wanted already in the first used places of it;
// the other chunks are freed with whatever they hold.
void SparseElementPool::keepFirstChunk(std::size_t used) {
    ++*storageGeneration;
    const std::size_t released = bytes() - chunkSizes.front() * sizeof(SparseElement);
    chunks.resize(1);
    chunkSizes.resize(1);
    usedInLast = count = used;
    lastSize = capacity = chunkSizes.front();
    ReturnFreedMemory(released);
}

void SparseElementPool::adopt(ElementBlock block, std::size_t blockCount) {
    chunkSizes.reserve(1);  // may throw; nothing is changed before it
    chunks.reserve(1);
    ++*storageGeneration;
    chunks.clear();
    chunkSizes.clear();
    chunks.push_back(std::move(block));
    chunkSizes.push_back(blockCount);
    // The adopted block counts as completely filled, so its blockCount elements must all be set
    // and the next new element needs another chunk.
    usedInLast = lastSize = count = capacity = blockCount;
}

// Linear probing that ends at the first empty slot; insert keeps a third of the table empty, so
// the loop terminates. Slots carry their own copy of row and column, so changing an element's
// fields makes the table stale, which is why TransposeMatrix clears it.
SparseElement* SparseElementLookup::find(std::int32_t row, std::int32_t column) const {
    if (slots.empty()) return nullptr;
    const std::size_t mask = slots.size() - 1;
    for (std::size_t s = slotOf(row, column, mask);; s = (s + 1) & mask) {
        const Slot& slot = slots[s];
        if (slot.element == nullptr) return nullptr;
        if (slot.row == row && slot.column == column) return slot.element;
    }
}

void SparseElementLookup::insert(SparseElement* element) {
    // With 64 slots the 42nd entry still fits (126 <= 128), while the 43rd (129) doubles the table
    // first. An empty table starts at 64.
    if ((used + 1) * 3 > slots.size() * 2) grow(std::max<std::size_t>(64, slots.size() * 2));  // at most 2/3 full
    const std::size_t mask = slots.size() - 1;
    std::size_t s = slotOf(element->row, element->column, mask);
    while (slots[s].element != nullptr) s = (s + 1) & mask;
    // No check for an equal position is made: the caller must know that the element's position is
    // not in the table yet.
    slots[s] = {element->row, element->column, element};
    ++used;
}

// Uses the same 2/3 bound as insert, so this many entries in total go in without growing; 100
// elements need 256 slots, since 128 * 2 < 300.
void SparseElementLookup::reserve(std::size_t elements) {
    std::size_t size = 64;
    while (size * 2 < elements * 3) size *= 2;
    if (size > slots.size()) grow(size);
}

void SparseElementLookup::grow(std::size_t size) {
    // Allocated before the swap, so a failure leaves the old table whole.
    std::vector<Slot> old(size, Slot{0, 0, nullptr});
    old.swap(slots);
    used = 0;
    const std::size_t mask = slots.size() - 1;
    for (const Slot& slot : old)
        if (slot.element != nullptr) {
            // The mask has changed, so each entry must be placed afresh rather than copied to its
            // old slot.
            std::size_t s = slotOf(slot.row, slot.column, mask);
            while (slots[s].element != nullptr) s = (s + 1) & mask;
            slots[s] = slot;
            ++used;
        }
}

void SparseElementLookup::clear() {
    // Swapping with a temporary frees the slots; clearing the vector would keep its memory.
    std::vector<Slot>().swap(slots);
    used = 0;
    valid = false;
    rowsHeld.clear();
}

void SparseElementLookup::markRowHeld(std::int32_t row) {
    if (std::size_t(row) >= rowsHeld.size()) rowsHeld.resize(std::size_t(row) + 1, 0);
    rowsHeld[std::size_t(row)] = 1;
}

// Heads are indexed from 1, so entry 0 stays unused; order 10 with capacity 15 gives 17 entries,
// leaving room for the matrix to grow.
SparseMatrix::SparseMatrix(int order, int capacity)
    : rows(order), columns(order),
      rowHeads(std::size_t(std::max(order, capacity)) + 2, nullptr),
      columnHeads(std::size_t(std::max(order, capacity)) + 2, nullptr) {}

SparseMatrix::~SparseMatrix() = default;

// The object made is a SparseMatrixState behind its base pointer; NewElement and TransposeMatrix
// get the state back from the handle through StateOf.
std::unique_ptr<SparseMatrix> NewSparseMatrix(int order, int capacity) {
    return std::make_unique<SparseMatrixState>(order, capacity);
}

void Solver::FactorWorkDelete::operator()(SparseFactorWork* work) const noexcept { delete work; }

namespace {
// The class of the sizes 4, 6, 8, 12, ...: 2k for 4 << k, 2k + 1 for 6 << k.
// classBelow: the largest class whose size is at most n (n >= 4); classAbove:
// the smallest whose size is at least n.
int classBelow(std::uint32_t n) {
    // For n = 13, k = 1 and 12 <= 13, so the class is 3 (size 12); classAbove(13) then gives 4
    // (size 16).
    const int k = int(std::bit_width(n)) - 3;  // 4 << k <= n < 8 << k
    return 2 * k + (n >= (6u << k) ? 1 : 0);
}
int classAbove(std::uint32_t n) {
    if (n <= 4) return 0;
    const int below = classBelow(n);
    const int k = below / 2;
    const std::uint32_t size = (below % 2 == 0 ? 4u : 6u) << k;
    return size == n ? below : below + 1;
}
}  // namespace

// Rounds the request up while give rounds rooms down, so the last room of the class fits without a
// search. A request for 13 looks in class 4, where a room of 20 may lie, and *size becomes 20. On
// none, *size is unchanged.
std::size_t SegmentRooms::takeFree(std::uint32_t* size) {
    const std::size_t c = std::size_t(classAbove(*size));
    if (c >= free.size() || free[c].empty()) return none;
    const Room room = free[c].back();
    free[c].pop_back();
    freeCount -= room.size;
    *size = room.size;
    return room.start;
}

void SegmentRooms::give(std::size_t start, std::uint32_t size) {
    // Smaller rooms have no class; their places are regained only when the segments are compacted.
    if (size < 4) return;
    const std::size_t c = std::size_t(classBelow(size));
    if (free.size() <= c) free.resize(c + 1);
    free[c].push_back({start, size});
    freeCount += size;
}

void SegmentRooms::restart(std::size_t end) {
    free.clear();
    freeCount = 0;
    used = end;
}

namespace {
// Moves the segments in use (capacity not 0) to the front in the order of
// their starts, each keeping its capacity; move(from, count, to) moves the
// entries. Returns the end of the moved rooms.
template <class Move>
std::size_t compactSegments(std::vector<std::size_t>& start, const std::vector<std::uint32_t>& count,
                            const std::vector<std::uint32_t>& capacity, Move&& move) {
    std::vector<std::uint32_t> inUse;
    for (std::size_t i = 1; i < capacity.size(); ++i)
        if (capacity[i] != 0) inUse.push_back(std::uint32_t(i));
    // In order of start no segment moves to the right, so none overwrites one still waiting to
    // move.
    std::sort(inUse.begin(), inUse.end(), [&](std::uint32_t a, std::uint32_t b) { return start[a] < start[b]; });
    std::size_t at = 0;
    for (const std::uint32_t i : inUse) {
        // A segment may overlap its own target when the shift is short, so move must cope with
        // that.
        move(start[i], count[i], at);
        start[i] = at;
        at += capacity[i];
    }
    return at;
}
}  // namespace

// Appending can move this row and, through compaction, all others, so starts and pointers into
// activeStore read before the call must be read again.
void SparseFactorWork::appendActive(int row, std::int32_t column, SparseElement* element, double value,
                                    std::int32_t order) {
    const std::size_t r = std::size_t(row);
    if (activeCount[r] == activeCapacity[r]) {
        // Growth from nothing runs 4, 12, 28; takeFree may raise it further to the room's full
        // size.
        std::uint32_t capacity = activeCapacity[r] * 2 + 4;
        std::size_t start = activeRooms.takeFree(&capacity);
        if (start == SegmentRooms::none) {
            if (activeRooms.end() + capacity > activeStore.capacity() &&
                2 * activeRooms.freePlaces() >= activeRooms.end())
                compactActive();
            start = activeRooms.takeAtEnd(capacity);
            if (activeRooms.end() > activeStore.size()) activeStore.resize(activeRooms.end());
        }
        // Reads activeStart only now, since compactActive may have changed it; the old room is
        // given back after its entries have left it.
        activeStore.move(activeStart[r], activeCount[r], start);
        if (activeCapacity[r] != 0) activeRooms.give(activeStart[r], activeCapacity[r]);
        activeStart[r] = start;
        activeCapacity[r] = capacity;
    }
    activeStore.set(activeStart[r] + activeCount[r]++, column, order, element, value);
}

void SparseFactorWork::compactActive() {
    const std::size_t end = compactSegments(activeStart, activeCount, activeCapacity,
                                            [&](std::size_t from, std::uint32_t count, std::size_t to) {
                                                activeStore.move(from, count, to);
                                            });
    activeRooms.restart(end);
    activeStore.resize(end);
}

// Capacity 0 marks the row as holding no room: compaction skips it and a second release gives
// nothing back twice.
void SparseFactorWork::releaseActive(int row) {
    const std::size_t r = std::size_t(row);
    if (activeCapacity[r] != 0) activeRooms.give(activeStart[r], activeCapacity[r]);
    activeCount[r] = 0;
    activeCapacity[r] = 0;
}

// Copies only the element pointers. Values held in activeStore are not carried along, so
// storeActiveValues must come first if the elements are to have them.
void SparseFactorWork::keepPivotedRow(int row, int step) {
    const std::size_t r = std::size_t(row);
    const std::size_t at = pivotedElements.size();
    const std::uint32_t count = activeCount[r];
    pivotedElements.resize(at + count);
    std::copy_n(activeStore.element() + activeStart[r], count, pivotedElements.data() + at);
    pivotedStart[std::size_t(step)] = at;
    pivotedCount[std::size_t(step)] = count;
    releaseActive(row);
}

// A step's elements must lie side by side, so once a step has some, more may be added only while
// its run is the last in pivotedElements.
void SparseFactorWork::keepPivotedElement(int step, SparseElement* element) {
    const std::size_t at = pivotedElements.size();
    if (pivotedCount[std::size_t(step)] == 0) pivotedStart[std::size_t(step)] = at;
    pivotedElements.resize(at + 1);
    pivotedElements[at] = element;
    ++pivotedCount[std::size_t(step)];
}

// The arrays move one after the other, and the storage they leave goes back
// to the system at once: the four are small enough to come from the heap,
// where freed room would otherwise stay resident beside the grown arrays.
void SparseFactorWork::ActiveStore::reserve(std::size_t n) {
    if (n <= capacity()) return;
    const std::size_t released = capacity() * (2 * sizeof(std::int32_t) + sizeof(SparseElement*) + sizeof(double));
    columns.reserve(n);
    orders.reserve(n);
    elements.reserve(n);
    values.reserve(n);
    ReturnFreedMemory(released);
}

// Restarting at 0 forgets all rooms, so column starts and capacities from before no longer hold.
void SparseFactorWork::reserveColumnRows(std::size_t size) {
    KeepRoomFor(columnRows, &columnRowsSize, size);
    columnRooms.restart(0);
}

void SparseFactorWork::moveColumnRows(std::size_t j) {
    std::uint32_t capacity = columnRowCapacity[j] * 2 + 4;
    std::size_t start = columnRooms.takeFree(&capacity);
    if (start == SegmentRooms::none) {
        if (columnRooms.end() + capacity > columnRowsSize && 2 * columnRooms.freePlaces() >= columnRooms.end())
            compactColumnRows();
        start = columnRooms.takeAtEnd(capacity);
        if (columnRooms.end() > columnRowsSize) {
            // At least doubling keeps repeated growth cheap. Columns are known by offset, so their
            // starts survive the new array, but raw pointers into columnRows do not.
            const std::size_t size = std::max(columnRooms.end(), 2 * columnRowsSize);
            LargeArray<std::int32_t> grown = NewLargeArray<std::int32_t>(size);
            std::copy_n(columnRows.get(), start, grown.get());  // the rooms before the new one
            columnRows = std::move(grown);
            columnRowsSize = size;
        }
    }
    std::copy_n(columnRows.get() + columnRowStart[j], columnRowCount[j], columnRows.get() + start);
    if (columnRowCapacity[j] != 0) columnRooms.give(columnRowStart[j], columnRowCapacity[j]);
    columnRowStart[j] = start;
    columnRowCapacity[j] = capacity;
}

void SparseFactorWork::compactColumnRows() {
    std::int32_t* rows = columnRows.get();
    columnRooms.restart(compactSegments(columnRowStart, columnRowCount, columnRowCapacity,
                                        [&](std::size_t from, std::uint32_t count, std::size_t to) {
                                            if (count != 0 && from != to)
                                                std::memmove(rows + to, rows + from, count * sizeof(std::int32_t));
                                        }));
}

void SparseFactorWork::releaseColumnRows(int column) {
    const std::size_t j = std::size_t(column);
    if (columnRowCapacity[j] != 0) columnRooms.give(columnRowStart[j], columnRowCapacity[j]);
    columnRowCount[j] = 0;
    columnRowCapacity[j] = 0;
}

// Elimination values live in activeStore; the elements keep their older values until this writes
// them back.
void SparseFactorWork::storeActiveValues(int row) {
    const std::size_t first = activeStart[std::size_t(row)];
    SparseElement* const* elements = activeStore.element() + first;
    const double* values = activeStore.value() + first;
    const std::uint32_t count = activeCount[std::size_t(row)];
    for (std::uint32_t t = 0; t < count; ++t) elements[t]->value = values[t];
}

// A rowStep of 0 means the row has no pivot step yet; rowStep is indexed from 1 like the rows.
void SparseFactorWork::storeUnpivotedActiveValues(const int* rowStep) {
    for (std::size_t r = 1; r < activeCount.size(); ++r)
        if (rowStep[r] == 0) storeActiveValues(int(r));
}

// The long rows' indexes go back to the system at once (they are made anew
// for the rows of each factorization).
void SparseFactorWork::release(int order) {
    // The stores are kept only when the order equals that of the previous release: after a change
    // of order the first call gives everything back, the next with the same order keeps them.
    keepStores = order == lastOrder;
    if (!keepStores) {
        giveBack();
        lastOrder = order;
        return;
    }
    const std::size_t released = longRowEntries * sizeof(SparseElement*);
    // Only what is moved into kept survives; the assignment below resets every other member to its
    // initial state.
    SparseFactorWork kept;
    kept.lastOrder = lastOrder;
    kept.keepStores = keepStores;
    kept.activeStore = std::move(activeStore);
    kept.assembledRows = std::move(assembledRows);
    kept.assembledRowsRoom = assembledRowsRoom;
    kept.columnRows = std::move(columnRows);
    kept.columnRowsSize = columnRowsSize;
    kept.pivotedElements = std::move(pivotedElements);
    *this = std::move(kept);
    ReturnFreedMemory(released);
}

void SparseFactorWork::giveBack() {
    const std::size_t released = activeStore.bytes() + assembledRowsRoom * sizeof(std::int32_t) +
                                 columnRowsSize * sizeof(std::int32_t) +
                                 pivotedElements.capacity() * sizeof(SparseElement*) +
                                 longRowEntries * sizeof(SparseElement*);
    // Saved across the reset so that release can still compare orders.
    const int order = lastOrder;
    *this = SparseFactorWork();
    lastOrder = order;
    ReturnFreedMemory(released);
}

// One extra zeroed item allows indexing from 1; a negative n gives count 0 and a single item.
std::unique_ptr<IntVector> Solver::NewIntVector(int n) {
    auto v = std::make_unique<IntVector>();
    v->count = std::max(n, 0);
    v->items.assign(std::size_t(v->count) + 1, 0);
    return v;
}

// Ends {3, 7} become {0, 3, 7} with count 2, so the first block also has an end before it.
std::unique_ptr<BlockBounds> Solver::NewBlockBounds(const std::vector<int>& ends) {
    auto b = std::make_unique<BlockBounds>();
    b->count = int(ends.size());
    b->ends.reserve(ends.size() + 1);
    b->ends.push_back(0);
    b->ends.insert(b->ends.end(), ends.begin(), ends.end());
    return b;
}

// Sets the element's own links only; hooking it into the row and column lists is left to the
// caller.
SparseElement* Solver::NewElement(SparseMatrix* handle, int row, int column, double value,
                                  SparseElement* nextInRow, SparseElement* nextInColumn) {
    SparseMatrixState* const matrix = StateOf(handle);
    SparseElement* e = nullptr;
    try {
        e = matrix->pool.allocate();
    } catch (const std::bad_alloc&) {
        ErrorExit("out of memory for the sparse matrix (" + std::to_string(matrix->pool.size()) +
                  " elements)");
    }
    e->row = row;
    e->column = column;
    e->value = value;
    e->nextInRow = nextInRow;
    e->nextInColumn = nextInColumn;
    return e;
}

// NaN compares false with everything, so it is tested by itself; a NaN pivot thus makes
// RefactorRows return 1.
int Solver::IsNegligible(double x) {
    return (std::isnan(x) || std::fabs(x) < 1e-20) ? 1 : 0;
}
