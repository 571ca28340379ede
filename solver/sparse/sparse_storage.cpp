// Storage of the sparse package: the element pool, the exact position lookup,
// the matrix and vector records and the element constructor.
#include <algorithm>
#include <cmath>
#include <new>

#include "storage/large_blocks.h"
#include "solver.h"
#include "sparse/sparse_internals.h"

namespace {
constexpr std::size_t firstChunkSize = 1024;
constexpr std::size_t largestChunkSize = std::size_t{1} << 20;

// Mixes a (row, column) pair into a slot number of a power-of-two table.
inline std::size_t slotOf(std::int32_t row, std::int32_t column, std::size_t mask) {
    std::uint64_t key = (std::uint64_t(std::uint32_t(row)) << 32) | std::uint32_t(column);
    key ^= key >> 31;
    key *= 0x9E3779B97F4A7C15ull;
    key ^= key >> 29;
    return std::size_t(key) & mask;
}
}  // namespace

void ElementStorageRelease::operator()(SparseElement* block) const noexcept { ReleaseLargeBlock(block); }

void LargeArrayRelease::operator()(void* block) const noexcept { ReleaseLargeBlock(block); }

void* NewLargeArrayStorage(std::size_t count, std::size_t size, std::size_t alignment) {
    if (count > std::size_t(-1) / size) throw std::bad_alloc();
    return AllocateLargeBlock(std::max<std::size_t>(count * size, 1), alignment);
}

ElementBlock NewElementBlock(std::size_t count) {
    if (count > std::size_t(-1) / sizeof(SparseElement)) throw std::bad_alloc();
    return ElementBlock(static_cast<SparseElement*>(AllocateLargeBlock(count * sizeof(SparseElement), alignof(SparseElement))));
}

// (an empty pool has usedInLast == lastSize == 0)
void SparseElementPool::addChunk() {
    std::size_t size = chunks.empty() ? firstChunkSize : std::min(lastSize * 2, largestChunkSize);
    chunkSizes.reserve(chunks.size() + 1);
    chunks.push_back(NewElementBlock(size));
    chunkSizes.push_back(size);
    lastSize = size;
    usedInLast = 0;
    capacity += size;
}

void SparseElementPool::clear() {
    const std::size_t released = bytes();
    ++*storageGeneration;
    chunks.clear();
    chunkSizes.clear();
    usedInLast = lastSize = count = capacity = 0;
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
    usedInLast = lastSize = count = capacity = blockCount;
}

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
    if ((used + 1) * 3 > slots.size() * 2) grow(std::max<std::size_t>(64, slots.size() * 2));  // at most 2/3 full
    const std::size_t mask = slots.size() - 1;
    std::size_t s = slotOf(element->row, element->column, mask);
    while (slots[s].element != nullptr) s = (s + 1) & mask;
    slots[s] = {element->row, element->column, element};
    ++used;
}

void SparseElementLookup::reserve(std::size_t elements) {
    std::size_t size = 64;
    while (size * 2 < elements * 3) size *= 2;
    if (size > slots.size()) grow(size);
}

void SparseElementLookup::grow(std::size_t size) {
    std::vector<Slot> old(size, Slot{0, 0, nullptr});
    old.swap(slots);
    used = 0;
    const std::size_t mask = slots.size() - 1;
    for (const Slot& slot : old)
        if (slot.element != nullptr) {
            std::size_t s = slotOf(slot.row, slot.column, mask);
            while (slots[s].element != nullptr) s = (s + 1) & mask;
            slots[s] = slot;
            ++used;
        }
}

void SparseElementLookup::clear() {
    std::vector<Slot>().swap(slots);
    used = 0;
    valid = false;
    rowsHeld.clear();
}

void SparseElementLookup::markRowHeld(std::int32_t row) {
    if (std::size_t(row) >= rowsHeld.size()) rowsHeld.resize(std::size_t(row) + 1, 0);
    rowsHeld[std::size_t(row)] = 1;
}

SparseMatrix::SparseMatrix(int order, int capacity)
    : rows(order), columns(order),
      rowHeads(std::size_t(std::max(order, capacity)) + 2, nullptr),
      columnHeads(std::size_t(std::max(order, capacity)) + 2, nullptr) {}

SparseMatrix::~SparseMatrix() = default;

std::unique_ptr<SparseMatrix> NewSparseMatrix(int order, int capacity) {
    return std::make_unique<SparseMatrixState>(order, capacity);
}

void Solver::FactorWorkDelete::operator()(SparseFactorWork* work) const noexcept { delete work; }

void SparseFactorWork::appendActive(int row, std::int32_t column, SparseElement* element, double value,
                                    std::int32_t order) {
    const std::size_t r = std::size_t(row);
    if (activeCount[r] == activeCapacity[r]) {
        const std::uint32_t capacity = activeCapacity[r] * 2 + 4;
        if (activeStore.size() + capacity > activeStore.capacity()) {
            // Full: when at least half of it is free (segments of pivoted rows,
            // room left behind by moved ones), the segments in use move to the
            // front in their order instead of the store growing.
            std::size_t live = 0;
            std::vector<std::uint32_t> inUse;
            for (std::size_t i = 1; i < activeCapacity.size(); ++i)
                if (activeCapacity[i] != 0) {
                    live += activeCapacity[i];
                    inUse.push_back(std::uint32_t(i));
                }
            if (2 * live <= activeStore.size()) {
                std::sort(inUse.begin(), inUse.end(),
                          [&](std::uint32_t a, std::uint32_t b) { return activeStart[a] < activeStart[b]; });
                std::size_t at = 0;
                for (const std::uint32_t i : inUse) {
                    activeStore.move(activeStart[i], activeCount[i], at);
                    activeStart[i] = at;
                    at += activeCapacity[i];
                }
                activeStore.resize(at);
            }
        }
        const std::size_t start = activeStore.size();
        activeStore.resize(start + capacity);
        activeStore.move(activeStart[r], activeCount[r], start);
        activeStart[r] = start;
        activeCapacity[r] = capacity;
    }
    activeStore.set(activeStart[r] + activeCount[r]++, column, order, element, value);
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

void SparseFactorWork::reserveColumnRows(std::size_t size) {
    columnRows = NewLargeArray<std::int32_t>(size);
    columnRowsSize = size;
    columnRowsUsed = 0;
}

void SparseFactorWork::moveColumnRows(std::size_t j) {
    const std::uint32_t capacity = columnRowCapacity[j] * 2 + 4;
    if (columnRowsUsed + capacity > columnRowsSize) {
        const std::size_t size = std::max(columnRowsUsed + capacity, 2 * columnRowsSize);
        LargeArray<std::int32_t> grown = NewLargeArray<std::int32_t>(size);
        std::copy_n(columnRows.get(), columnRowsUsed, grown.get());
        columnRows = std::move(grown);
        columnRowsSize = size;
    }
    std::copy_n(columnRows.get() + columnRowStart[j], columnRowCount[j], columnRows.get() + columnRowsUsed);
    columnRowStart[j] = columnRowsUsed;
    columnRowCapacity[j] = capacity;
    columnRowsUsed += capacity;
}

void SparseFactorWork::storeActiveValues(int row) {
    const std::size_t first = activeStart[std::size_t(row)];
    SparseElement* const* elements = activeStore.element() + first;
    const double* values = activeStore.value() + first;
    const std::uint32_t count = activeCount[std::size_t(row)];
    for (std::uint32_t t = 0; t < count; ++t) elements[t]->value = values[t];
}

void SparseFactorWork::storeUnpivotedActiveValues(const int* rowStep) {
    for (std::size_t r = 1; r < activeCount.size(); ++r)
        if (rowStep[r] == 0) storeActiveValues(int(r));
}

void SparseFactorWork::release() {
    *this = SparseFactorWork();
}

std::unique_ptr<IntVector> Solver::NewIntVector(int n) {
    auto v = std::make_unique<IntVector>();
    v->count = std::max(n, 0);
    v->items.assign(std::size_t(v->count) + 1, 0);
    return v;
}

std::unique_ptr<BlockBounds> Solver::NewBlockBounds(const std::vector<int>& ends) {
    auto b = std::make_unique<BlockBounds>();
    b->count = int(ends.size());
    b->ends.reserve(ends.size() + 1);
    b->ends.push_back(0);
    b->ends.insert(b->ends.end(), ends.begin(), ends.end());
    return b;
}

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

int Solver::IsNegligible(double x) {
    return (std::isnan(x) || std::fabs(x) < 1e-20) ? 1 : 0;
}
