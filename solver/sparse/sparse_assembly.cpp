// Assembly into the sparse matrix: AddToElement, the one way in which the
// equation builders enter Jacobian entries, ZeroMatrixValues, the copy of
// the assembled values kept through a refactorization, and ClearMatrix.
#include <algorithm>
#include <cmath>
#include <functional>
#include <new>
#include <string>

#include "solver.h"
#include "sparse/sparse_internals.h"

namespace {
void addToSearchedElement(Solver& solver, SparseMatrix* handle, int row, int column, int r, int c, double value);

inline bool isFrozen(const std::vector<int>& frozen, int number) {
    return number >= 0 && std::size_t(number) < frozen.size() && frozen[std::size_t(number)] != 0;
}

// The element of column c in the compact row r, or null.
SparseElement* findInCompactRow(const SparseMatrixState* matrix, int r, int c) {
    SparseElement* first = matrix->rowHeads[std::size_t(r)];
    std::uint32_t count = matrix->rowLength[std::size_t(r)];
    while (count > 0) {
        const std::uint32_t half = count / 2;
        if (first[half].column < c) {
            first += half + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    const SparseElement* end = matrix->rowHeads[std::size_t(r)] + matrix->rowLength[std::size_t(r)];
    return (first != end && first->column == c) ? first : nullptr;
}

// Makes the position lookup agree with the elements' present fields.
void rebuildLookup(SparseMatrixState* matrix) {
    matrix->lookup.clear();
    // Room for what is there and a few elements per row more, so that a fresh
    // assembly seldom regrows the table.
    matrix->lookup.reserve(matrix->pool.size() + 4 * std::size_t(std::max(matrix->rows, 0)));
    for (std::size_t i = 1; i < matrix->rowHeads.size(); ++i)
        for (SparseElement* e = matrix->rowHeads[i]; e != nullptr; e = e->nextInRow)
            matrix->lookup.insert(e);
    matrix->lookup.valid = true;
}

// Rows up to this length are searched along their list in an assembly that
// no factorization has renumbered; longer ones go through the lookup.
constexpr int shortRow = 24;

// The element of column c in row r of a matrix whose lists agree with their
// elements' fields (no factorization since the last clear), or null: a short
// row is walked; a longer one has all its elements put into the lookup once
// and is found there. May throw std::bad_alloc.
SparseElement* findInFreshRow(SparseMatrixState* matrix, int r, int c) {
    SparseElementLookup& lookup = matrix->lookup;
    if (lookup.holdsRow(r)) return lookup.find(r, c);
    int walked = 0;
    for (SparseElement* e = matrix->rowHeads[std::size_t(r)]; e != nullptr; e = e->nextInRow) {
        if (e->column == c) return e;
        if (++walked > shortRow) break;
    }
    if (walked <= shortRow) return nullptr;
    lookup.reserve(std::size_t(2 * shortRow) + std::size_t(std::max(matrix->rows, 0)));
    for (SparseElement* e = matrix->rowHeads[std::size_t(r)]; e != nullptr; e = e->nextInRow) lookup.insert(e);
    lookup.markRowHeld(r);
    return lookup.find(r, c);
}

// Puts e at the cursor of the assembly trace (dropping a trace of released
// storage first) and moves the cursor on; a trace of four entries per element
// and some more stops growing. May throw std::bad_alloc. (Kept out of line,
// so that traceElement stays small enough to be inlined.)
[[gnu::noinline]] void traceElementAnew(SparseMatrixState* matrix, SparseElement* e) {
    ++matrix->traceRevision;
    if (matrix->traceGeneration != matrix->pool.generation()) {
        matrix->assemblyTrace.clear();
        matrix->traceCursor = 0;
        matrix->traceGeneration = matrix->pool.generation();
    }
    std::vector<SparseElement*>& trace = matrix->assemblyTrace;
    if (matrix->traceCursor < trace.size()) {
        trace[matrix->traceCursor] = e;
    } else if (trace.size() < 4 * matrix->pool.size() + 1024) {
        // A first trace takes room for twelve entries a row at once (a network
        // Jacobian has eight or nine), so that it is seldom moved while it grows.
        if (trace.capacity() == 0) trace.reserve(12 * std::size_t(std::max(matrix->rows, 0)) + 1024);
        trace.push_back(e);
    } else {
        matrix->traceComplete = false;
        return;
    }
    ++matrix->traceCursor;
}

// The same, with the common cases inline: a trace of the present storage
// taking e over an entry or at its end within its capacity and limit.
inline void traceElement(SparseMatrixState* matrix, SparseElement* e) {
    std::vector<SparseElement*>& trace = matrix->assemblyTrace;
    const std::size_t at = matrix->traceCursor;
    if (matrix->traceGeneration == matrix->pool.generation()) {
        if (at < trace.size()) {
            trace[at] = e;
            matrix->traceCursor = at + 1;
            ++matrix->traceRevision;
            return;
        }
        if (trace.size() < trace.capacity() && trace.size() < 4 * matrix->pool.size() + 1024) {
            trace.push_back(e);
            matrix->traceCursor = at + 1;
            ++matrix->traceRevision;
            return;
        }
    }
    traceElementAnew(matrix, e);
}

inline void addInto(SparseElement* e, bool frozenVariable, bool diagonal, double value) {
    if (frozenVariable)
        e->value = diagonal ? 1.0 : 0.0;
    else
        e->value += value;
}
}  // namespace

void Solver::RestartAssemblyTrace(SparseMatrix* handle) {
    SparseMatrixState* const matrix = StateOf(handle);
    SaveKeptAssembledValues(matrix);
    matrix->traceCursor = 0;
    matrix->traceComplete = true;
}

std::size_t Solver::ElementCount(const SparseMatrix* matrix) { return StateOf(matrix)->pool.size(); }

bool Solver::KeepsFactoredStructure(const SparseMatrix* handle) {
    const SparseMatrixState* const matrix = StateOf(handle);
    return matrix->factored && !matrix->structureChanged;
}

// The elements stay where they are while the storage generation stays, and
// the calls meet the same elements while the trace keeps its revision and
// length: then *kept, made from that very trace, is left as it is (each
// collapse pass would otherwise copy and sort the trace anew).
bool Solver::DistinctTracedElementsOfFactored(const SparseMatrix* handle, DistinctTracedElements* kept) {
    const SparseMatrixState* const matrix = StateOf(handle);
    if (!(matrix->factored && matrix->traceComplete && matrix->traceGeneration == matrix->pool.generation()))
        return false;
    if (kept->made && kept->generation == matrix->traceGeneration && kept->revision == matrix->traceRevision &&
        kept->calls == matrix->traceCursor)
        return true;
    std::vector<SparseElement*>& elements = kept->elements;
    elements.assign(matrix->assemblyTrace.begin(),
                    matrix->assemblyTrace.begin() + static_cast<std::ptrdiff_t>(matrix->traceCursor));
    std::sort(elements.begin(), elements.end(), std::less<SparseElement*>());
    elements.erase(std::unique(elements.begin(), elements.end()), elements.end());
    kept->made = true;
    kept->generation = matrix->traceGeneration;
    kept->revision = matrix->traceRevision;
    kept->calls = matrix->traceCursor;
    return true;
}

// Zeroes the value of every element in rows 1..rows and restarts the trace for
// a reassembly. Compact rows are runs of consecutive elements, zeroed along
// the storage; other rows along their lists.
void Solver::ZeroMatrixValues(SparseMatrix* handle) {
    SparseMatrixState* const matrix = StateOf(handle);
    RestartAssemblyTrace(matrix);
    if (matrix->compactRows()) {
        for (int row = 1; row <= matrix->rows; ++row) {
            SparseElement* e = matrix->rowHeads[std::size_t(row)];
            SparseElement* const end = e + matrix->rowLength[std::size_t(row)];
            for (; end - e >= 4; e += 4) {
                e[0].value = 0.0;
                e[1].value = 0.0;
                e[2].value = 0.0;
                e[3].value = 0.0;
            }
            for (; e != end; ++e) e->value = 0.0;
        }
        return;
    }
    for (int row = 1; row <= matrix->rows; ++row)
        for (SparseElement* e = matrix->rowHeads[std::size_t(row)]; e; e = e->nextInRow) e->value = 0.0;
}

// The column is found in each row. The other values stay in the elements
// until something is about to write them (SaveKeptAssembledValues).
bool KeepAssembledValues(SparseMatrix* handle, int column) {
    SparseMatrixState* const matrix = StateOf(handle);
    std::vector<ColumnValue>& columnValues = matrix->assembledColumn;
    columnValues.clear();
    std::vector<SparseMatrixState::AssembledValue>().swap(matrix->assembledValues);
    matrix->assembledKept = false;
    matrix->assembledInElements = false;
    if (!matrix->compactRows()) return false;
    if (column != 0) {
        try {
            for (int row = 1; row <= matrix->rows; ++row)
                if (const SparseElement* e = findInCompactRow(matrix, row, column))
                    columnValues.push_back({e->row, e->value});
        } catch (const std::bad_alloc&) {
            columnValues.clear();
            return false;
        }
    }
    matrix->assembledGeneration = matrix->pool.generation();
    matrix->assembledCount = matrix->pool.size();
    matrix->assembledKept = true;
    matrix->assembledInElements = true;
    return true;
}

void SaveKeptAssembledValues(SparseMatrixState* matrix) {
    if (!matrix->assembledInElements) return;
    matrix->assembledInElements = false;
    std::vector<SparseMatrixState::AssembledValue>& kept = matrix->assembledValues;
    if (matrix->assembledCount != matrix->pool.size() || matrix->assembledGeneration != matrix->pool.generation() ||
        !matrix->compactRows()) {
        matrix->assembledKept = false;
        return;
    }
    std::size_t total = 0;
    for (int row = 1; row <= matrix->rows; ++row) total += matrix->rowLength[std::size_t(row)];
    try {
        // Room for every element; only the nonzero ones are written.
        kept.reserve(total);
        for (int row = 1; row <= matrix->rows; ++row) {
            const SparseElement* const e = matrix->rowHeads[std::size_t(row)];
            const std::uint32_t length = matrix->rowLength[std::size_t(row)];
            for (std::uint32_t t = 0; t < length; ++t)
                if (e[t].value != 0.0) kept.push_back({e[t].row, e[t].column, e[t].value});
        }
    } catch (const std::bad_alloc&) {
        std::vector<SparseMatrixState::AssembledValue>().swap(kept);
        matrix->assembledKept = false;
    }
}

const std::vector<ColumnValue>& KeptColumnValues(const SparseMatrix* matrix) {
    return StateOf(matrix)->assembledColumn;
}

bool AddAssembledProducts(SparseMatrix* handle, const double* x, double* residual, double* size) {
    SparseMatrixState* const matrix = StateOf(handle);
    if (!matrix->assembledKept || matrix->assembledCount != matrix->pool.size() ||
        matrix->assembledGeneration != matrix->pool.generation() || !matrix->compactRows())
        return false;
    auto add = [&](std::int32_t row, std::int32_t column, double value) {
        const double product = value * x[column];
        residual[row] += product;
        size[row] += std::fabs(product);
    };
    if (matrix->assembledInElements) {
        for (int row = 1; row <= matrix->rows; ++row) {
            const SparseElement* const e = matrix->rowHeads[std::size_t(row)];
            const std::uint32_t length = matrix->rowLength[std::size_t(row)];
            for (std::uint32_t t = 0; t < length; ++t)
                if (e[t].value != 0.0) add(e[t].row, e[t].column, e[t].value);
        }
    } else {
        for (const SparseMatrixState::AssembledValue& e : matrix->assembledValues) add(e.row, e.column, e.value);
    }
    // The copy serves one residual: its storage goes back at once.
    std::vector<SparseMatrixState::AssembledValue>().swap(matrix->assembledValues);
    matrix->assembledKept = false;
    matrix->assembledInElements = false;
    return true;
}

// Adds value into element (row, column) through rowMap/columnMap, creating it at
// the head of both its lists when absent. A frozen variable's row and column
// keep 1.0 on the diagonal and 0.0 elsewhere, and gain no off-diagonal element.
// Creating an element in a factored structure marks it changed (RefactorMatrix
// then asks for a new order).
void Solver::AddToElement(SparseMatrix* handle, int row, int column, double value) {
    SparseMatrixState* const matrix = StateOf(handle);
    AddToTracedElement(matrix, row, column, MappedMatrixIndex(rowMap, row), MappedMatrixIndex(columnMap, column),
                       value);
}

void Solver::AddToTracedElement(SparseMatrix* handle, int row, int column, int r, int c, double value) {
    SparseMatrixState* const matrix = StateOf(handle);
    SaveKeptAssembledValues(matrix);
    // ---- The element this call met in the last assembly ----
    // (A traced element lies inside the matrix, so its place needs no check.)
    const std::size_t at = matrix->traceCursor;
    const std::size_t traced = matrix->assemblyTrace.size();
    if (at < traced && matrix->traceGeneration == matrix->pool.generation()) {
        if (at + kTraceLookAhead < traced) __builtin_prefetch(matrix->assemblyTrace[at + kTraceLookAhead], 1);
        SparseElement* e = matrix->assemblyTrace[at];
        if (e->row == r && e->column == c) {
            matrix->traceCursor = at + 1;
            const bool frozenVariable =
                freezingActive != 0 && (isFrozen(frozen, row) || isFrozen(frozen, column));
            addInto(e, frozenVariable, row == column, value);
            return;
        }
    }
    // ---- A fresh matrix without freezing: a short row walked, else a new element ----
    // (addToSearchedElement's search and creation for this case alone)
    if (freezingActive == 0 && !matrix->factored && !matrix->rowListsRenamed && !matrix->rowsCompact && r >= 1 &&
        c >= 1 && std::size_t(r) < matrix->rowHeads.size() && std::size_t(c) < matrix->columnHeads.size() &&
        !matrix->lookup.holdsRow(r)) {
        SparseElement* const head = matrix->rowHeads[std::size_t(r)];
        SparseElement* e = head;
        for (int walked = 0; e != nullptr && e->column != c; e = e->nextInRow)
            if (++walked > shortRow) {
                addToSearchedElement(*this, matrix, row, column, r, c, value);
                return;
            }
        if (e != nullptr) {
            e->value += value;
        } else {
            try {
                e = matrix->pool.allocate();
            } catch (const std::bad_alloc&) {
                ErrorExit("out of memory for the sparse matrix (" + std::to_string(matrix->pool.size()) +
                          " elements)");
            }
            *e = SparseElement{r, c, value, head, matrix->columnHeads[std::size_t(c)]};
            matrix->rowHeads[std::size_t(r)] = e;
            matrix->columnHeads[std::size_t(c)] = e;
            ++matrix->linkedElements;
            matrix->diagonalsKnown = false;
        }
        try {
            traceElement(matrix, e);
        } catch (const std::bad_alloc&) {
            ErrorExit("out of memory for the sparse matrix");
        }
        return;
    }
    addToSearchedElement(*this, matrix, row, column, r, c, value);
}

namespace {
// AddToElement where the trace holds no element for the call: checks the place,
// finds or creates the element (r, c are row and column mapped) and traces it.
void addToSearchedElement(Solver& solver, SparseMatrix* handle, int row, int column, int r, int c, double value) {
    SparseMatrixState* const matrix = StateOf(handle);
    if (r < 1 || c < 1 || std::size_t(r) >= matrix->rowHeads.size() ||
        std::size_t(c) >= matrix->columnHeads.size())
        solver.ErrorExit("matrix entry (" + std::to_string(row) + ", " + std::to_string(column) +
                         ") lies outside the equation system");
    const bool frozenVariable =
        solver.freezingActive != 0 && (isFrozen(solver.frozen, row) || isFrozen(solver.frozen, column));

    // ---- Search, or a new element ----
    try {
        SparseElement* e = nullptr;
        if (matrix->compactRows() && r <= matrix->rows) {
            e = findInCompactRow(matrix, r, c);
        } else if (!matrix->factored && !matrix->rowListsRenamed) {
            e = findInFreshRow(matrix, r, c);
        } else {
            if (!matrix->lookup.valid) rebuildLookup(matrix);
            e = matrix->lookup.find(r, c);
        }
        if (e != nullptr) {
            traceElement(matrix, e);
            addInto(e, frozenVariable, row == column, value);
            return;
        }
        if (frozenVariable && row != column) return;
        e = solver.NewElement(matrix, r, c, frozenVariable ? 1.0 : value,
                                      matrix->rowHeads[std::size_t(r)],
                                      matrix->columnHeads[std::size_t(c)]);
        matrix->rowHeads[std::size_t(r)] = e;
        matrix->columnHeads[std::size_t(c)] = e;
        // A new element in its own row list beside renamed ones: only the
        // list walk can sort that.
        if (matrix->rowListsRenamed) {
            matrix->rowListsRenamed = false;
            matrix->linkedElements = 0;
        } else {
            ++matrix->linkedElements;
        }
        if (matrix->lookup.holdsRow(r)) matrix->lookup.insert(e);
        traceElement(matrix, e);
        matrix->diagonalsKnown = false;
        matrix->rowsCompact = false;
        if (matrix->factored) matrix->structureChanged = true;
    } catch (const std::bad_alloc&) {
        solver.ErrorExit("out of memory for the sparse matrix");
    }
}
}  // namespace

// Frees every element (keeping the storage of the pool's largest chunk for
// the reassembly), empties every row and column head and zeroes the four
// permutations, so that the next factorization orders anew. All heads and all
// items are cleared, not only those of the present order, so that no stale
// pointer or step survives a later change of the order.
void Solver::ClearMatrix(SparseMatrix* handle, IntVector* rowToStep, IntVector* columnToStep,
                         IntVector* stepToRow, IntVector* stepToColumn) {
    SparseMatrixState* const matrix = StateOf(handle);
    matrix->assembledInElements = false;  // (the kept values go with the elements)
    std::fill(matrix->rowHeads.begin(), matrix->rowHeads.end(), nullptr);
    std::fill(matrix->columnHeads.begin(), matrix->columnHeads.end(), nullptr);
    matrix->pool.reset();
    matrix->linkedElements = 0;
    matrix->rowListsRenamed = false;
    matrix->lookup.clear();
    matrix->assemblyTrace.clear();
    matrix->traceCursor = 0;
    ++matrix->traceRevision;
    matrix->traceComplete = true;
    std::vector<SparseMatrixState::AssembledValue>().swap(matrix->assembledValues);
    std::vector<ColumnValue>().swap(matrix->assembledColumn);
    matrix->assembledKept = false;
    matrix->factored = false;
    matrix->structureChanged = false;
    matrix->diagonalsKnown = false;
    matrix->rowsCompact = false;
    for (IntVector* v : {rowToStep, columnToStep, stepToRow, stepToColumn})
        if (v != nullptr) std::fill(v->items.begin(), v->items.end(), 0);
}
