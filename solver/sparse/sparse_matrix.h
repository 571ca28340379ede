// The sparse LU package as the other folders call it: the matrix elements and
// the matrix with its row and column lists, the permutation vectors and the
// row/column block bounds that restrict the pivot order, and the inline
// assembly call. All indices are 1-based; entry 0 of every array holds
// nothing. The package's own bookkeeping is in sparse_internals.h.
#ifndef SPARSE_MATRIX_H
#define SPARSE_MATRIX_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "solver.h"
// One stored position of a SparseMatrix. Before the first factorization row and
// column are equation and unknown numbers; afterwards they are pivot steps.
struct SparseElement {
    std::int32_t row = 0;
    std::int32_t column = 0;
    double value = 0.0;
    SparseElement* nextInRow = nullptr;
    SparseElement* nextInColumn = nullptr;
};

// A 1-based vector of integers (a permutation or a map). `items` has at least
// count+1 entries; callers may lower `count` to use a shorter prefix.
struct IntVector {
    int count = 0;
    std::vector<int> items;
};

// Restriction of the pivot order: ends[0] = 0 and ends ascending; row block b
// holds rows ends[b-1]+1 .. ends[b], column block b allows columns up to ends[b].
struct BlockBounds {
    int count = 0;
    std::vector<int> ends;
};

// The sparse Jacobian. `rows` is the current order (kept equal to `columns`);
// the head arrays are sized once for the largest order the matrix will take.
// The matrix owns its elements; ClearMatrix frees them and empties the heads.
// Made by NewSparseMatrix: the package keeps its bookkeeping behind it.
struct SparseMatrix {
    SparseMatrix(const SparseMatrix&) = delete;
    SparseMatrix& operator=(const SparseMatrix&) = delete;
    virtual ~SparseMatrix();

    int rows = 0;
    int columns = 0;
    std::vector<SparseElement*> rowHeads;
    std::vector<SparseElement*> columnHeads;

    // Kept by the package, read by the inline assembly call only. The elements
    // met by the AddToElement calls since the last restart of the trace, in
    // call order. The next assembly replays them: an entry whose row and
    // column match the call is taken without a search. Valid while
    // storageGeneration equals traceGeneration.
    std::vector<SparseElement*> assemblyTrace;
    std::size_t traceCursor = 0;
    std::uint64_t traceGeneration = 0;
    // Changes whenever an entry of the trace is written or the trace emptied.
    std::uint64_t traceRevision = 0;
    // Changes whenever the element storage is released: an element pointer
    // taken under one generation is valid while the generation stays.
    std::uint64_t storageGeneration = 0;

protected:
    // order: the present rows and columns; capacity: the largest order ever used.
    SparseMatrix(int order, int capacity);
};

// A matrix of `order` rows and columns whose heads have room for `capacity`;
// throws std::bad_alloc.
std::unique_ptr<SparseMatrix> NewSparseMatrix(int order, int capacity);

// The stored index of an equation or unknown number: its map item, or the
// number itself while the map holds 0 (nothing ordered yet).
inline int MappedMatrixIndex(const IntVector* map, int number) {
    if (map == nullptr || number < 0 || std::size_t(number) >= map->items.size()) return number;
    const int mapped = map->items[std::size_t(number)];
    return mapped != 0 ? mapped : number;
}

// An element of one column: its stored row and its value.
struct ColumnValue {
    std::int32_t row;
    double value;
};

// Keeps every element value as it stands (the values an assembly left,
// which the package copies before anything writes over them: a
// refactorization that puts its factors into the elements, a reassembly, a
// new order), and copies the elements of stored column `column` (0: none)
// with their values in row order for KeptColumnValues. Only for compact
// rows: otherwise nothing is kept and the result is false. The values are
// kept for the elements they were taken from until AddAssembledProducts uses
// them or ClearMatrix releases them.
bool KeepAssembledValues(SparseMatrix* matrix, int column);

// The column named at the last KeepAssembledValues, as it was then.
const std::vector<ColumnValue>& KeptColumnValues(const SparseMatrix* matrix);

// With a copy kept for the present elements: for each row in ascending
// order and each of its nonzero kept values v along the row (column c),
// p = v * x[c] is added to residual[row] and |p| to size[row], and the copy
// is released. False (and nothing added) when no copy is kept for the present
// elements.
bool AddAssembledProducts(SparseMatrix* matrix, const double* x, double* residual, double* size);

// How many calls ahead a replay asks for the element of a traced call: the
// elements lie in pivot order, the calls come in bus order, so each would
// otherwise wait for memory on its own.
inline constexpr std::size_t kTraceLookAhead = 16;

inline void Solver::AddToMappedElement(SparseMatrix* matrix, int row, int column, int r, int c, double value) {
    const std::size_t at = matrix->traceCursor;
    const std::size_t traced = matrix->assemblyTrace.size();
    if (freezingActive == 0 && at < traced && matrix->traceGeneration == matrix->storageGeneration) {
        SparseElement* const* trace = matrix->assemblyTrace.data();
        if (at + kTraceLookAhead < traced) __builtin_prefetch(trace[at + kTraceLookAhead], 1);
        SparseElement* e = trace[at];
        if (e->row == r && e->column == c) {
            matrix->traceCursor = at + 1;
            e->value += value;
            return;
        }
    }
    AddToTracedElement(matrix, row, column, r, c, value);
}

#endif
