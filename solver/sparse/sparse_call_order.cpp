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

// How many elements ahead the gather asks for the element it writes and the
// value it reads.
constexpr std::size_t kGatherLookAhead = 16;

bool callOrderOfTrace(const SparseMatrixState* matrix, const CallOrder& order) {
    return order.made && order.generation == matrix->traceGeneration && order.revision == matrix->traceRevision &&
           order.calls == matrix->assemblyTrace.size() && order.rows == matrix->rows &&
           order.elements == matrix->pool.size();
}

// The index of the present trace: each call's place; the calls of the
// elements met more than once; the elements met, with the value each takes.
// False when a traced element lies outside rows 1..rows or memory is short
// (no index then).
bool makeCallOrder(SparseMatrixState* matrix) {
    DropCallOrder(matrix);
    CallOrder& order = matrix->callOrder;
    const int rows = matrix->rows;
    const std::size_t calls = matrix->assemblyTrace.size();
    constexpr std::uint32_t none = UINT32_MAX, single = UINT32_MAX - 1;
    std::vector<std::uint32_t> rowStart;
    std::vector<std::uint32_t> elementOfCall;
    std::vector<std::uint32_t> valueOf;  // of each element: its calls counted, then its value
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
        if (calls >= UINT32_MAX / 4) return false;
        order.places = NewLargeArray<SparseMatrix::CallPlace>(calls);
        elementOfCall.resize(calls);
        valueOf.assign(elements, 0);
    } catch (const std::bad_alloc&) {
        return fail();
    }

    // ---- Each call's place and element, each element's calls counted ----
    SparseElement* const* trace = matrix->assemblyTrace.data();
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
        elementOfCall[k] = element;
        ++valueOf[element];
    }

    // ---- The layout: the elements met once take their call's value, the others a sum's ----
    std::size_t met = 0, repeated = 0, repeatedCalls = 0;
    for (std::uint32_t& v : valueOf) {
        if (v == 0) {
            v = none;
        } else if (v == 1) {
            v = single;
            ++met;
        } else {
            repeatedCalls += v;
            v = std::uint32_t(calls + 1 + repeated++);
            ++met;
        }
    }
    try {
        order.bytes = (calls + 1 + repeated) * sizeof(double) + met * (sizeof(SparseElement*) + sizeof(std::uint32_t)) +
                      (repeated + 1 + repeatedCalls) * sizeof(std::uint32_t);
        order.block = NewLargeArray<std::byte>(order.bytes);
    } catch (const std::bad_alloc&) {
        order.bytes = 0;
        return fail();
    }
    std::byte* at = order.block.get();
    order.values = reinterpret_cast<double*>(at);
    at += (calls + 1 + repeated) * sizeof(double);
    order.metElement = reinterpret_cast<SparseElement**>(at);
    at += met * sizeof(SparseElement*);
    order.metValue = reinterpret_cast<std::uint32_t*>(at);
    at += met * sizeof(std::uint32_t);
    order.repeatedStart = reinterpret_cast<std::uint32_t*>(at);
    at += (repeated + 1) * sizeof(std::uint32_t);
    order.repeatedCalls = reinterpret_cast<std::uint32_t*>(at);
    order.met = met;
    order.repeated = repeated;
    order.values[calls] = -0.0;

    // ---- Each repeated element's calls in call order ----
    // (counted into the next element's start; each start then moves on as
    // its calls are placed, to the next one's, and all go back one place)
    std::uint32_t* const start = order.repeatedStart;
    std::fill(start, start + repeated + 1, 0u);
    for (std::size_t k = 0; k < calls; ++k) {
        const std::uint32_t v = valueOf[elementOfCall[k]];
        if (v != single && v != none) ++start[v - calls];
    }
    for (std::size_t m = 1; m <= repeated; ++m) start[m] += start[m - 1];
    for (std::size_t k = 0; k < calls; ++k) {
        std::uint32_t& v = valueOf[elementOfCall[k]];
        if (v == single)
            v = std::uint32_t(k);
        else if (v > calls && v != none)
            order.repeatedCalls[start[v - calls - 1]++] = std::uint32_t(k);
    }
    for (std::size_t m = repeated; m > 0; --m) start[m] = start[m - 1];
    start[0] = 0;

    // ---- The elements met, in storage order ----
    std::size_t m = 0;
    const std::uint32_t* value = valueOf.data();
    for (int row = 1; row <= rows; ++row) {
        SparseElement* const e = matrix->rowHeads[std::size_t(row)];
        const std::uint32_t length = matrix->rowLength[std::size_t(row)];
        for (std::uint32_t t = 0; t < length; ++t)
            if (value[t] != none) {
                order.metElement[m] = e + t;
                order.metValue[m++] = value[t];
            }
        value += length;
    }
    order.bytes += calls * sizeof(SparseMatrix::CallPlace);
    order.othersZero = false;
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
// is), and +0.0 for those no call meets. The elements met more than once have
// their sums made first (a sum from 0.0 is never -0.0, so 0.0 plus it is the
// sum itself); then each element met takes 0.0 plus its value, in storage
// order. The others are zeroed only when they may hold something else.
void gatherCallValues(SparseMatrixState* matrix) {
    CallOrder& order = matrix->callOrder;
    // (Every change of the rows ends the reassembly first: see DropCallOrder.)
    if (!matrix->compactRows() || !callOrderOfTrace(matrix, order)) return;
    const std::size_t made = matrix->traceCursor;
    double* const values = order.values;
    for (std::size_t k = made; k < order.idleFrom; ++k) values[k] = -0.0;
    order.idleFrom = std::min(order.idleFrom, made);

    const std::uint32_t* calls = order.repeatedCalls;
    const std::uint32_t* start = order.repeatedStart;
    double* const sums = values + order.calls + 1;
    for (std::size_t m = 0; m < order.repeated; ++m) {
        double sum = 0.0;
        for (std::uint32_t s = start[m]; s < start[m + 1]; ++s) sum += values[calls[s]];
        sums[m] = sum;
    }
    if (!order.othersZero) {
        for (int row = 1; row <= matrix->rows; ++row) {
            SparseElement* const e = matrix->rowHeads[std::size_t(row)];
            const std::uint32_t length = matrix->rowLength[std::size_t(row)];
            for (std::uint32_t t = 0; t < length; ++t) e[t].value = 0.0;
        }
        order.othersZero = true;
    }
    SparseElement* const* element = order.metElement;
    const std::uint32_t* value = order.metValue;
    const std::size_t ahead = std::min(order.met, kGatherLookAhead);
    for (std::size_t m = 0; m < order.met - ahead; ++m) {
        __builtin_prefetch(element[m + kGatherLookAhead], 1);
        __builtin_prefetch(values + value[m + kGatherLookAhead]);
        element[m]->value = 0.0 + values[value[m]];
    }
    for (std::size_t m = order.met - ahead; m < order.met; ++m) element[m]->value = 0.0 + values[value[m]];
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
    // The elements keep what the last gather left them only while the last
    // refactorization went through (one that stopped, or the factors put
    // into the elements, wrote them).
    if (!matrix->factors.elementsBehind) order.othersZero = false;
    matrix->callPlaces = order.places.get();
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
    SaveKeptAssembledValues(matrix);
    EndCallOrderAssembly(matrix);
    CallOrder& order = matrix->callOrder;
    order.made = false;
    order.othersZero = false;
    matrix->callPlaces = nullptr;
    matrix->callValues = nullptr;
    if (!order.places) return;
    order.places.reset();
    order.block.reset();
    order.values = nullptr;
    order.metElement = nullptr;
    order.metValue = nullptr;
    order.repeatedStart = nullptr;
    order.repeatedCalls = nullptr;
    order.met = 0;
    order.repeated = 0;
    ReturnFreedMemory(order.bytes);
    order.bytes = 0;
}

void GatherAssembledValues(SparseMatrix* handle) {
    SparseMatrixState* const matrix = StateOf(handle);
    if (matrix->callsStored == 0 || matrix->callOrder.gatheredAt == matrix->traceCursor) return;
    gatherCallValues(matrix);
}
