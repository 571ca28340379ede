// Reassembly in call order: each call that replays the assembly trace checks
// its place against a copy of the traced places and stores its value, both
// in call order (the elements lie in pivot order and the calls come in bus
// order, so an add into each element would wait for memory once a call).
// One gather along the compact rows then gives each element zero plus its
// calls' values in call order: the additions of a zeroed reassembly, in the
// same order, and 0.0 for the elements no call meets.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "storage/large_blocks.h"
#include "solver.h"
#include "sparse/sparse_internals.h"

namespace {
using CallOrder = SparseMatrixState::CallOrder;

bool callOrderOfTrace(const SparseMatrixState* matrix, const CallOrder& order) {
    return order.made && order.generation == matrix->traceGeneration && order.revision == matrix->traceRevision &&
           order.calls == matrix->assemblyTrace.size() && order.rows == matrix->rows &&
           order.elements == matrix->pool.size();
}

// The index of the present trace: each call's place; each element's value
// slot, and the calls of the elements met more than once. False when a traced
// element lies outside rows 1..rows or memory is short (no index then).
bool makeCallOrder(SparseMatrixState* matrix) {
    DropCallOrder(matrix);
    CallOrder& order = matrix->callOrder;
    const int rows = matrix->rows;
    const std::size_t calls = matrix->assemblyTrace.size();
    std::vector<std::uint32_t> rowStart;
    std::vector<std::uint64_t> repeats;  // (element << 32 | call) of the elements met again
    std::size_t elements = 0;
    auto fail = [&]() {
        DropCallOrder(matrix);
        return false;
    };
    try {
        rowStart.resize(std::size_t(rows) + 1);
        for (int row = 1; row <= rows; ++row) {
            rowStart[std::size_t(row)] = std::uint32_t(elements);
            elements += matrix->rowLength[std::size_t(row)];
            if (elements >= UINT32_MAX / 2) return false;
        }
        if (calls >= UINT32_MAX / 2) return false;
        // the places (8 bytes a call) and the elements' value slots (4 an element)
        order.bytes = calls * sizeof(SparseMatrix::CallPlace) + elements * sizeof(std::uint32_t);
        order.block = NewLargeArray<std::byte>(order.bytes);
    } catch (const std::bad_alloc&) {
        order.bytes = 0;
        return false;
    }
    order.places = reinterpret_cast<SparseMatrix::CallPlace*>(order.block.get());
    order.valueSlot = reinterpret_cast<std::uint32_t*>(order.block.get() + calls * sizeof(SparseMatrix::CallPlace));
    std::uint32_t* const slot = order.valueSlot;
    std::fill(slot, slot + elements, std::uint32_t(calls));

    // ---- Each call's place, each element's first call ----
    SparseElement* const* trace = matrix->assemblyTrace.data();
    try {
        for (std::size_t k = 0; k < calls; ++k) {
            if (k + kTraceLookAhead < calls) __builtin_prefetch(trace[k + kTraceLookAhead]);
            const SparseElement* e = trace[k];
            const int row = e->row;
            if (row < 1 || row > rows) return fail();
            const std::uintptr_t offset = reinterpret_cast<std::uintptr_t>(e) -
                                          reinterpret_cast<std::uintptr_t>(matrix->rowHeads[std::size_t(row)]);
            const std::size_t place = offset / sizeof(SparseElement);
            if (offset % sizeof(SparseElement) != 0 || place >= matrix->rowLength[std::size_t(row)]) return fail();
            const std::uint32_t element = rowStart[std::size_t(row)] + std::uint32_t(place);
            order.places[k] = {e->row, e->column};
            if (slot[element] == calls) {
                slot[element] = std::uint32_t(k);
            } else {
                repeats.push_back(std::uint64_t(element) << 32 | slot[element]);
                repeats.push_back(std::uint64_t(element) << 32 | k);
            }
        }
    } catch (const std::bad_alloc&) {
        return fail();
    }

    // ---- The elements met again, each with its calls ascending and a slot for their sum ----
    // (an element's first call is entered with each later one: the copies go)
    std::sort(repeats.begin(), repeats.end());
    repeats.erase(std::unique(repeats.begin(), repeats.end()), repeats.end());
    try {
        order.repeatedCalls.resize(repeats.size());
        for (std::size_t t = 0; t < repeats.size(); ++t) {
            order.repeatedCalls[t] = std::uint32_t(repeats[t]);
            if (t == 0 || repeats[t] >> 32 != repeats[t - 1] >> 32) {
                slot[repeats[t] >> 32] = std::uint32_t(calls + 1 + order.repeatedStart.size());
                order.repeatedStart.push_back(std::uint32_t(t));
            }
        }
        order.repeatedStart.push_back(std::uint32_t(repeats.size()));
        const std::size_t values = calls + 1 + order.repeatedStart.size() - 1;
        order.valueStore = NewLargeArray<double>(values);
        order.bytes += values * sizeof(double);
    } catch (const std::bad_alloc&) {
        return fail();
    }
    order.values = order.valueStore.get();
    order.values[calls] = -0.0;
    order.made = true;
    order.generation = matrix->traceGeneration;
    order.revision = matrix->traceRevision;
    order.calls = calls;
    order.rows = rows;
    order.elements = matrix->pool.size();
    return true;
}

// Each element of rows 1..rows: 0.0 plus the values of its calls in call
// order, the calls not made yet counting -0.0 (which leaves every sum as it
// is). The elements met more than once have their sums made first, into
// their own slots (a sum from 0.0 is never -0.0, so 0.0 plus it is the sum
// itself); then each element takes 0.0 plus its slot (-0.0 for none) along
// the rows.
void gatherCallValues(SparseMatrixState* matrix) {
    CallOrder& order = matrix->callOrder;
    // (Every change of the rows ends the reassembly first: see DropCallOrder.)
    if (!matrix->compactRows() || !callOrderOfTrace(matrix, order)) return;
    const std::size_t made = matrix->traceCursor;
    double* const values = order.values;
    for (std::size_t k = made; k < order.idleFrom; ++k) values[k] = -0.0;
    order.idleFrom = std::min(order.idleFrom, made);

    const std::uint32_t* calls = order.repeatedCalls.data();
    const std::uint32_t* start = order.repeatedStart.data();
    double* const sums = values + order.calls + 1;
    for (std::size_t m = 0; m + 1 < order.repeatedStart.size(); ++m) {
        double sum = 0.0;
        for (std::uint32_t s = start[m]; s < start[m + 1]; ++s) sum += values[calls[s]];
        sums[m] = sum;
    }
    const std::uint32_t* slot = order.valueSlot;
    for (int row = 1; row <= matrix->rows; ++row) {
        SparseElement* const e = matrix->rowHeads[std::size_t(row)];
        const std::uint32_t length = matrix->rowLength[std::size_t(row)];
        for (std::uint32_t t = 0; t < length; ++t) e[t].value = 0.0 + values[slot[t]];
        slot += length;
    }
    order.gatheredAt = made;
}
}  // namespace

bool BeginCallOrderAssembly(SparseMatrixState* matrix) {
    matrix->callsStored = 0;
    if (!matrix->compactRows() || matrix->assemblyTrace.empty() ||
        matrix->traceGeneration != matrix->pool.generation())
        return false;
    CallOrder& order = matrix->callOrder;
    if (!callOrderOfTrace(matrix, order) && !makeCallOrder(matrix)) return false;
    matrix->callPlaces = order.places;
    matrix->callValues = order.values;
    matrix->callsStored = order.calls;
    order.gatheredAt = std::size_t(-1);
    order.idleFrom = order.calls;
    return true;
}

void EndCallOrderAssembly(SparseMatrixState* matrix) {
    if (matrix->callsStored == 0) return;
    GatherAssembledValues(matrix);
    matrix->callsStored = 0;
}

void DropCallOrder(SparseMatrixState* matrix) {
    EndCallOrderAssembly(matrix);
    CallOrder& order = matrix->callOrder;
    order.made = false;
    matrix->callPlaces = nullptr;
    matrix->callValues = nullptr;
    if (!order.block) return;
    order.block.reset();
    order.valueStore.reset();
    order.places = nullptr;
    order.values = nullptr;
    order.valueSlot = nullptr;
    std::vector<std::uint32_t>().swap(order.repeatedStart);
    std::vector<std::uint32_t>().swap(order.repeatedCalls);
    ReturnFreedMemory(order.bytes);
    order.bytes = 0;
}

void GatherAssembledValues(SparseMatrix* handle) {
    SparseMatrixState* const matrix = StateOf(handle);
    if (matrix->callsStored == 0 || matrix->callOrder.gatheredAt == matrix->traceCursor) return;
    gatherCallValues(matrix);
}
