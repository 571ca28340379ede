// The numbering of equations and unknowns shared by every builder, step
// routine, limit check and analysis, and the storage sized by it.
#include "solver.h"
#include "records/type_codes.h"
#include "sparse/sparse_matrix.h"

namespace {

const char* const kGeneratorEquations[11] = {"dPg", "dQg", "dEq", "dEd", "dVd", "dVq",
                                             "dId", "dIq", "dVr", "dVi", "dIa"};

// An equation's bus and kind.
struct EquationName {
    int busNumber = 0;
    std::string equation;
};

// The owner and kind of equation `row`, for the reasons of failures: bus 7 and
// "Q equation"; busNumber stays 0 for device and unknown rows.
EquationName nameEquation(const Solver& solver, int row) {
    if (solver.network) {
        for (Bus* bus = solver.network->busList; bus; bus = bus->next) {
            const int f = solver.busIndex[bus->index];
            const int number = bus->number;
            if (row == f) return {number, "P equation"};
            if (row == f + 1) return {number, "Q equation"};
            int next = f + 2;
            if (solver.areaControl && hasAnyLetter(bus->type, "A")) {
                if (row == next) return {number, "area interchange equation"};
                ++next;
            }
            if (solver.flowControl && row >= next && row < next + bus->regulatorCount)
                return {number, "flow-control equation"};
            if (bus->generator && row > bus->generator->firstRow && row <= bus->generator->firstRow + 11)
                return {number, std::string("generator equation ") + kGeneratorEquations[row - bus->generator->firstRow - 1]};
        }
    }
    if (row > solver.busUnknownCount && row <= solver.PowerFlowOrder())
        return {0, "device equation " + std::to_string(row)};
    return {0, "equation " + std::to_string(row)};
}

// The Newton system of the layout: a matrix of `order` with head arrays for
// `capacity`, four zeroed permutations of that capacity counting `order`, and
// the row and column block bounds.
void allocateSystem(Solver& solver, int order, int capacity, const std::vector<int>& rowEnds,
                    const std::vector<int>& columnEnds) {
    solver.jacobian = NewSparseMatrix(order, capacity);
    std::unique_ptr<IntVector>* permutations[] = {&solver.rowToStep, &solver.stepToRow, &solver.columnToStep,
                                                  &solver.stepToColumn};
    for (auto* permutation : permutations) {
        *permutation = Solver::NewIntVector(capacity);
        (*permutation)->count = order;
    }
    solver.rowBlocks = Solver::NewBlockBounds(rowEnds);
    solver.columnBlocks = Solver::NewBlockBounds(columnEnds);
    solver.rowMap = solver.rowToStep.get();
    solver.columnMap = solver.columnToStep.get();
}

}  // namespace

// Numbers the unknowns bus by bus in list order (then the device blocks), sets
// busIndex, busUnknownCount and each generator model's firstRow, and sizes the
// matrix, the permutations, the blocks and the work vectors for the run's mode.
void Solver::NumberVariables() {
    // ---- Fresh vectors ----
    step.clear();
    mismatch.clear();
    savedState.clear();
    energyState.clear();
    tangent.clear();
    frozen.clear();
    monitoredList = nullptr;
    criticalBusList = nullptr;

    // ---- Bus block ----
    busIndex.assign(static_cast<size_t>(busCount) + 1, 0);
    int last = 0;
    for (Bus* bus = network->busList; bus; bus = bus->next) {
        const int first = last + 1;
        busIndex[bus->index] = first;
        last = first + 1;
        if (areaControl && hasAnyLetter(bus->type, "A")) ++last;
        if (flowControl) last += bus->regulatorCount;
        if (bus->generator) {
            bus->generator->firstRow = last;
            last += 11;
        }
    }
    busUnknownCount = last;

    // ---- Device blocks and the size of the system ----
    const int n = PowerFlowOrder();
    int order = n, capacity = n;
    std::vector<int> rowEnds{n}, columnEnds{n};
    if (continuationRun) {
        order = capacity = n + 1;
        rowEnds = {n, n + 1};
        columnEnds = {n + 1};
        savedState.assign(static_cast<size_t>(n) + 2, 0.0);
        energyState.assign(static_cast<size_t>(n) + 2, 0.0);
        tangent.assign(static_cast<size_t>(n) + 2, 0.0);
    } else if (collapseRun) {
        capacity = 2 * n + 1;
        savedState.assign(static_cast<size_t>(n) + 1, 0.0);
        tangent.assign(static_cast<size_t>(n) + 1, 0.0);
    }
    step.assign(static_cast<size_t>(capacity) + 2, 0.0);
    mismatch.assign(static_cast<size_t>(capacity) + 2, 0.0);
    allocateSystem(*this, order, capacity, rowEnds, columnEnds);
}

// N, the number of power-flow equations: the bus block and the device blocks.
int Solver::PowerFlowOrder() const {
    return busUnknownCount + 11 * (dcConverterCount / 2) + 3 * svcCount + tcscUnknownCount + 7 * statcomCount;
}

// The first bus of the bus list whose index is `index`, or null.
Bus* Solver::FindBusByIndex(int index) {
    for (Bus* bus = network->busList; bus; bus = bus->next)
        if (bus->index == index) return bus;
    return nullptr;
}

// "the Q equation of bus 7".
std::string Solver::DescribeEquation(int row) {
    const EquationName name = nameEquation(*this, row);
    if (name.busNumber == 0) return "the " + name.equation;
    return "the " + name.equation + " of bus " + std::to_string(name.busNumber);
}

// "bus 7 (Q equation)".
std::string Solver::EquationPlace(int row) {
    const EquationName name = nameEquation(*this, row);
    if (name.busNumber == 0) return name.equation;
    return "bus " + std::to_string(name.busNumber) + " (" + name.equation + ")";
}

int Solver::jacobianOrder() const { return jacobian ? jacobian->rows : 0; }

// The unknowns of the bus angles but the system slacks' and of the free bus
// voltages, in bus-list order: slots whose meaning no limit changes, and the
// part of the state that turns at a nose (the slack and reactive generations
// grow with the load all along the curve and would hide that).
std::vector<int> Solver::BusStateSlots() const {
    std::vector<int> slots;
    for (const Bus* bus = network->busList; bus; bus = bus->next) {
        const int slot = busIndex[bus->index];
        if (!hasAnyLetter(bus->type, "S")) slots.push_back(slot);
        if (bus->voltageBus) slots.push_back(slot + 1);
    }
    return slots;
}

