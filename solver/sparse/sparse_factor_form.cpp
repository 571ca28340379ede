// The factors' working form: the compact rows' columns and values copied into
// arrays of their own, lower and upper parts apart, so that refactorization
// and solution stream through 12 bytes per entry of the part they need
// instead of whole elements.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>

#include "solver.h"
#include "sparse/sparse_internals.h"

// Needs the diagonals of the present structure in matrix->diagonal. With
// compact rows, fills matrix->factors in their order and takes their values;
// otherwise (or when memory or 32-bit positions do not suffice) leaves it
// unbuilt, and the callers walk the lists.
void Solver::BuildFactorForm(SparseMatrixState* matrix) {
    SparseFactorForm& f = matrix->factors;
    f.drop();
    if (!matrix->compactRows()) return;
    const int n = matrix->rows;
    const std::uint32_t* length = matrix->rowLength.data();
    SparseElement* const* heads = matrix->rowHeads.data();
    SparseElement* const* diagonals = matrix->diagonal.data();
    std::size_t lower = 0, total = 0;
    for (int i = 1; i <= n; ++i) {
        lower += std::size_t(diagonals[i] - heads[i]);
        total += length[i];
    }
    if (total >= std::numeric_limits<std::uint32_t>::max()) return;
    const std::size_t upper = total - lower - std::size_t(n);
    // (the storage of an earlier form taken again where it fits)
    EmptyFor(f.lowerColumn, lower);
    EmptyFor(f.lowerValue, lower);
    EmptyFor(f.upperColumn, upper);
    EmptyFor(f.upperValue, upper);
    EmptyFor(f.lowerStart, std::size_t(n) + 2);
    EmptyFor(f.upperStart, std::size_t(n) + 2);
    EmptyFor(f.pivot, std::size_t(n) + 1);
    EmptyFor(f.pairedWithNext, std::size_t(n) + 1);
    try {
        f.lowerStart.assign(std::size_t(n) + 2, 0);
        f.upperStart.assign(std::size_t(n) + 2, 0);
        f.lowerColumn.resize(lower);
        f.lowerValue.resize(lower);
        f.upperColumn.resize(upper);
        f.upperValue.resize(upper);
        f.pivot.assign(std::size_t(n) + 1, 0.0);
        f.pairedWithNext.assign(std::size_t(n) + 1, 0);
    } catch (const std::bad_alloc&) {
        f.clear();
        return;
    }
    std::uint32_t l = 0, u = 0;
    for (int i = 1; i <= n; ++i) {
        const SparseElement* e = heads[i];
        const SparseElement* const diagonal = diagonals[i];
        const SparseElement* const end = e + length[i];
        f.lowerStart[std::size_t(i)] = l;
        f.upperStart[std::size_t(i)] = u;
        for (; e != diagonal; ++e, ++l) {
            f.lowerColumn[l] = e->column;
            f.lowerValue[l] = e->value;
        }
        f.pivot[std::size_t(i)] = diagonal->value;
        for (e = diagonal + 1; e != end; ++e, ++u) {
            f.upperColumn[u] = e->column;
            f.upperValue[u] = e->value;
        }
    }
    f.lowerStart[std::size_t(n) + 1] = l;
    f.upperStart[std::size_t(n) + 1] = u;
    for (int k = 1; k < n; ++k) {
        const std::uint32_t* start = f.upperStart.data() + k;
        const std::uint32_t length = start[1] - start[0];
        const std::int32_t* column = f.upperColumn.data();
        f.pairedWithNext[std::size_t(k)] =
            length == start[2] - start[1] + 1 && column[start[0]] == k + 1 &&
            std::equal(column + start[1], column + start[2], column + start[0] + 1);
    }
    f.built = true;
    f.valuesCurrent = true;
    BuildDenseTail(f, n, matrix->denseTailMinimumOrder, matrix->denseTailCostRatio, matrix->denseTailOverhead,
                   matrix->denseTailGroupRows);
}

// Needs a built form of the present structure; afterwards its values are the
// elements'.
void Solver::LoadFactorFormValues(SparseMatrixState* matrix) {
    SparseFactorForm& f = matrix->factors;
    for (int i = 1; i <= matrix->rows; ++i) {
        const SparseElement* e = matrix->rowHeads[std::size_t(i)];
        const std::uint32_t lowerEnd = f.lowerStart[std::size_t(i) + 1];
        const std::uint32_t upperEnd = f.upperStart[std::size_t(i) + 1];
        for (std::uint32_t t = f.lowerStart[std::size_t(i)]; t < lowerEnd; ++t, ++e) f.lowerValue[t] = e->value;
        f.pivot[std::size_t(i)] = (e++)->value;
        for (std::uint32_t t = f.upperStart[std::size_t(i)]; t < upperEnd; ++t, ++e) f.upperValue[t] = e->value;
    }
    LoadDenseTailValues(f);
    f.valuesCurrent = true;
}
